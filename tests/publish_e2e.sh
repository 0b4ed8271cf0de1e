#!/usr/bin/env bash
# End-to-end checks of how fab-set replaces its outputs, with the real binary:
#
#   publish_e2e.sh killed FAB_SET      a run held part-way by a stalled pipe and
#                                      killed with SIGKILL changes no output
#   publish_e2e.sh concurrent FAB_SET  a second run in the same directory waits
#                                      for the first, then runs
#   publish_e2e.sh full-disk FAB_SET   on a full file system (a small tmpfs in a
#                                      private mount namespace) a run ends with 74
#                                      and changes nothing; skipped (77) where
#                                      mounting is refused
#   publish_e2e.sh read-only FAB_SET FAB_CFG
#                                      in a read-only directory (a read-only bind
#                                      mount) both end with 73 and change nothing,
#                                      even where no output would change; skipped
#                                      (77) where mounting is refused
set -uo pipefail
mode=$1
tool=$(realpath "$2")
checker=${3:+$(realpath "$3")}
scratch=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# Settings with MODULES modules of LINES records each; SEED varies the values.
settings() {
  awk -v modules="$1" -v lines="$2" -v seed="$3" 'BEGIN {
    for (m = 1; m <= modules; m++) {
      printf "[FAB%04d]\r\n", m
      for (l = 0; l < lines; l++) printf ":%d:p%d=%d # value\r\n", l % 256, l, (m * 7 + l * seed) % 100000
    }
  }'
}

# The files of a directory with their checksums, the work directory left out.
outputs() {
  (cd "$1" && find . -path './.fab-set.tmp*' -prune -o -type f ! -name filler -exec cksum {} + |
    LC_ALL=C sort)
}
# The work directory, if left, and the files in it.
leftovers() { find "$1" -path "$1/.fab-set.tmp*" | wc -l; }
has_leftovers() { [[ $(leftovers "$1") -gt 0 ]]; }

# The outputs a run over SETTINGS gives in a directory of their own.
reference() {
  mkdir -p "$2"
  (cd "$2" && "$tool" "$1") || fail "reference run over $1"
}

# Waits (up to 60 s) until the command succeeds.
await() {
  for _ in $(seq 600); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Runs the rest of this script in a private mount namespace, where what it
# mounts goes away with it; exits 77 where there is none.
enter_namespace() {
  [[ -n "${FAB_SET_IN_NAMESPACE:-}" ]] && return
  if ! unshare -m --propagation private true 2>/dev/null; then
    echo "skipped: no private mount namespace here"
    exit 77
  fi
  FAB_SET_IN_NAMESPACE=1 exec unshare -m --propagation private "$BASH" "$0" "$@"
}

case $mode in
killed)
  settings 3000 20 3 > "$scratch/A.txt"
  settings 3000 20 5 > "$scratch/B.txt"
  reference "$scratch/B.txt" "$scratch/ref-B"
  work=$scratch/work
  mkdir "$work"
  (cd "$work" && "$tool" ../A.txt) || fail "first run"
  before=$(outputs "$work")
  mkfifo "$scratch/pipe"
  # Two thirds of B into the pipe, then the writer stalls with it open.
  size=$(stat -c %s "$scratch/B.txt")
  (head -c $((size * 2 / 3)) "$scratch/B.txt" && touch "$scratch/written" && exec sleep 120) \
    > "$scratch/pipe" &
  writer=$!
  (cd "$work" && exec "$tool" ../pipe) &
  run=$!
  await test -e "$scratch/written" || fail "the writer never got its bytes through"
  sleep 0.2
  kill -KILL $run
  wait $run 2>/dev/null
  kill $writer 2>/dev/null
  [[ "$(outputs "$work")" == "$before" ]] || fail "a killed run changed the outputs"
  echo "killed run: outputs as before, $(leftovers "$work") temporary file(s) left"
  (cd "$work" && "$tool" ../B.txt) || fail "the next run failed"
  [[ "$(outputs "$work")" == "$(outputs "$scratch/ref-B")" ]] ||
    fail "the next run did not give the exact outputs"
  [[ $(leftovers "$work") == 0 ]] || fail "the next run left temporary files"
  ;;
concurrent)
  settings 200 10 3 > "$scratch/A.txt"
  settings 300 10 5 > "$scratch/B.txt"
  reference "$scratch/A.txt" "$scratch/ref-A"
  reference "$scratch/B.txt" "$scratch/ref-B"
  work=$scratch/work
  mkdir "$work"
  # The first run reads A from a pipe that stays open: it holds the
  # directory until the writer lets go.
  mkfifo "$scratch/pipe"
  (cat "$scratch/A.txt" && exec sleep 120) > "$scratch/pipe" &
  writer=$!
  (cd "$work" && exec "$tool" ../pipe) &
  first=$!
  await has_leftovers "$work" || fail "the first run never started"
  (cd "$work" && exec "$tool" ../B.txt) &
  second=$!
  sleep 1
  kill -0 $second 2>/dev/null || fail "the second run did not wait for the first"
  kill $writer
  wait $first || fail "the first run failed"
  wait $second || fail "the second run failed"
  [[ "$(outputs "$work")" == "$(outputs "$scratch/ref-B")" ]] ||
    fail "after both runs the outputs are not the second run's"
  [[ $(leftovers "$work") == 0 ]] || fail "temporary files left"
  # Runs started together, many times: the directory always ends as one of
  # them leaves it, never a mix.
  for round in $(seq 10); do
    (cd "$work" && "$tool" ../A.txt) &
    (cd "$work" && "$tool" ../B.txt) &
    wait
    # B has modules that A lacks: those stay after A, so compare A's own.
    got=$(outputs "$work")
    if [[ "$got" != "$(outputs "$scratch/ref-B")" ]]; then
      for file in $(cd "$scratch/ref-A" && ls); do
        cmp -s "$scratch/ref-A/$file" "$work/$file" || fail "round $round: $file is a mix"
      done
    fi
  done
  ;;
full-disk)
  enter_namespace "$@"
  settings 4 10 3 > "$scratch/A.txt"
  settings 40 400 5 > "$scratch/B.txt"
  reference "$scratch/B.txt" "$scratch/ref-B"
  disk=$scratch/disk
  mkdir "$disk"
  if ! mount -t tmpfs -o size=256k tmpfs "$disk" 2>/dev/null; then
    echo "skipped: mounting a tmpfs is refused"
    exit 77
  fi
  (cd "$disk" && "$tool" ../A.txt) || fail "first run"
  before=$(outputs "$disk")
  # Fill the file system.
  dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null
  status=0
  (cd "$disk" && "$tool" ../B.txt) || status=$?
  [[ $status == 74 ]] || fail "a run on a full disk ended with $status, not 74"
  [[ "$(outputs "$disk")" == "$before" ]] || fail "a run on a full disk changed the outputs"
  [[ $(leftovers "$disk") == 0 ]] || fail "a run on a full disk left temporary files"
  rm "$disk/filler"
  (cd "$disk" && "$tool" ../B.txt) || fail "the run after freeing space failed"
  [[ "$(outputs "$disk")" == "$(outputs "$scratch/ref-B")" ]] ||
    fail "the run after freeing space did not give the exact outputs"
  umount "$disk"
  ;;
read-only)
  enter_namespace "$@"
  work=$scratch/work
  mkdir "$work"
  settings 3 4 3 > "$work/Settings.txt"
  (cd "$work" && "$tool") || fail "first run"
  before=$(outputs "$work")
  if ! mount --bind -o ro "$work" "$work" 2>/dev/null; then
    echo "skipped: a read-only bind mount is refused"
    exit 77
  fi
  for command in "$tool" "$checker check"; do
    status=0
    (cd "$work" && $command >/dev/null 2>&1) || status=$?
    [[ $status == 73 ]] || fail "$command in a read-only directory ended with $status, not 73"
  done
  [[ "$(outputs "$work")" == "$before" ]] || fail "the outputs changed"
  umount "$work"
  ;;
*)
  echo "usage: $0 killed|concurrent|full-disk|read-only FAB_SET [FAB_CFG]" >&2
  exit 2
  ;;
esac
exit $failed
