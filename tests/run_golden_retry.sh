#!/usr/bin/env bash
# The golden runner's retry under an emulator: a start the emulator failed
# (status 1, nothing printed, nothing written) is tried again, and nothing
# else ever is, so a retry cannot hide a fault of fab-set.
#   run_golden_retry.sh RUN_GOLDEN CASE_DIR FAB_SET
set -uo pipefail
runner=$1 case_dir=$2 tool=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# fake NAME BODY: an emulator script that counts its starts in NAME.count.
fake() {
  printf '#!/usr/bin/env bash\nn=$(( $(cat %q 2>/dev/null || echo 0) + 1 ))\necho $n > %q\n%s\n' \
    "$work/$1.count" "$work/$1.count" "$2" > "$work/$1"
  chmod +x "$work/$1"
}

# expect STATUS STARTS NAME [--emulated]: the runner's status and how often
# the emulator NAME was started.
expect() {
  local want=$1 starts=$2 name=$3
  shift 3
  local got=0
  bash "$runner" "$@" "$case_dir" "$work/$name" "$tool" > "$work/$name.log" 2>&1 || got=$?
  local count
  count=$(cat "$work/$name.count" 2>/dev/null || echo 0)
  if [[ $got != "$want" || $count != "$starts" ]]; then
    echo "FAIL: $name $*: runner status $got (want $want), $count starts (want $starts)"
    sed 's/^/  /' "$work/$name.log"
    failed=1
  fi
}

fake fails-once '[[ $n == 1 ]] && exit 1; exec "$@"'
expect 0 2 fails-once --emulated
fake always-fails 'exit 1'
expect 1 3 always-fails --emulated
# Without --emulated a failed start is a failure at once.
fake fails-once-native '[[ $n == 1 ]] && exit 1; exec "$@"'
expect 1 1 fails-once-native
# Something printed, or a file written: the program ran, so no retry.
fake prints 'echo oops >&2; exit 1'
expect 1 1 prints --emulated
fake writes 'touch fab9021.inc; exit 1'
expect 1 1 writes --emulated
fake changes-input 'echo x >> Settings.txt; exit 1'
expect 1 1 changes-input --emulated
# Any other status is the program's own.
fake exits-65 'exit 65'
expect 1 1 exits-65 --emulated

exit $failed
