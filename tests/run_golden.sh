#!/usr/bin/env bash
# Runs fab-set over one golden case and compares every file it leaves, byte
# for byte, with the case's expected files.
#
#   run_golden.sh [--emulated] CASE_DIR COMMAND...
#
# CASE_DIR holds:
#   input/     files copied into a fresh working directory (optional)
#   args       the arguments, one a line (optional; no file means none)
#   setup.sh   run in the working directory before the tool, for cases that
#              need links, directories or pipes (optional)
#   posix-only present when the case needs POSIX special files (/dev/full, a FIFO)
#   status     the expected exit status
#   expected/  every file the run must leave besides the unchanged inputs;
#              one named like an input is what that input must become
# The run must print nothing.
#
# --emulated: COMMAND runs a Windows build under an emulator (wine). Cases
# that need POSIX special files are skipped (exit 77). Wine now and then fails
# to start a program at all: it exits 1, prints nothing and the program never
# runs. fab-set never exits 1, so such a start is tried again (twice at most),
# and said so in the test's log.
set -euo pipefail

emulated=0
if [[ "${1:-}" == --emulated ]]; then
  emulated=1
  shift
fi
# Absolute, since setup.sh runs in the working directory.
case_dir=$(cd "$1" && pwd)
shift
command=("$@")

if [[ -f "$case_dir/posix-only" && $emulated == 1 ]]; then
  echo "skipped: $case_dir needs POSIX links or special files"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
work=$scratch/work

# A fresh working directory holding the case's inputs.
prepare_work() {
  rm -rf "$work"
  mkdir "$work"
  if [[ -d "$case_dir/input" ]]; then
    cp -R "$case_dir/input/." "$work/"
  fi
  if [[ -f "$case_dir/setup.sh" ]]; then
    (cd "$work" && bash "$case_dir/setup.sh")
  fi
}

list_files() {
  if [[ -d "$1" ]]; then
    (cd "$1" && find . -type f | LC_ALL=C sort)
  fi
}

# Every file of the working directory with a checksum of its bytes.
snapshot() { (cd "$work" && find . -type f -exec cksum {} + | LC_ALL=C sort); }

args=()
if [[ -f "$case_dir/args" ]]; then
  mapfile -t args < "$case_dir/args"
fi

attempt=1
while :; do
  prepare_work
  before=$(snapshot)
  status=0
  (cd "$work" && timeout 120 "${command[@]}" "${args[@]}" >"$scratch/stdout" 2>"$scratch/stderr") ||
    status=$?
  if [[ $emulated == 1 && $status == 1 && $attempt -lt 3 && ! -s "$scratch/stdout" &&
        ! -s "$scratch/stderr" && "$(snapshot)" == "$before" ]]; then
    echo "note: the emulator exited 1 before the program ran (attempt $attempt); trying again"
    attempt=$((attempt + 1))
    continue
  fi
  break
done

failed=0
complain() {
  echo "FAIL: $*"
  failed=1
}

expected_status=$(tr -d '[:space:]' < "$case_dir/status")
[[ "$status" == "$expected_status" ]] || complain "exit status $status, expected $expected_status"
[[ ! -s "$scratch/stdout" ]] || complain "printed on stdout: $(head -c 300 "$scratch/stdout")"
[[ ! -s "$scratch/stderr" ]] || complain "printed on stderr: $(head -c 300 "$scratch/stderr")"

left_temporary=$(cd "$work" && find . -maxdepth 1 -name ".fab-set.tmp-*")
[[ -z "$left_temporary" ]] || complain "the run left temporary files: $left_temporary"
# The work folders of earlier releases go whole, not only emptied.
left_folders=$(cd "$work" && find . -maxdepth 1 -name ".fab-set.tmp*" -type d)
[[ -z "$left_folders" ]] || complain "the run left work folders: $left_folders"

# Each file left is an expected one, or an input that stays as it was; an
# expected file may replace an input (a stale CFG file, say).
left=$(list_files "$work")
wanted=$(LC_ALL=C sort -u <(list_files "$case_dir/input") <(list_files "$case_dir/expected"))
if [[ "$left" != "$wanted" ]]; then
  complain "files left: [$(echo $left)], expected: [$(echo $wanted)]"
fi
while IFS= read -r file; do
  [[ -n "$file" && -f "$work/$file" ]] || continue
  reference=$case_dir/expected/$file
  [[ -f "$reference" ]] || reference=$case_dir/input/$file
  if ! cmp -s "$reference" "$work/$file"; then
    complain "$file differs from ${reference#"$case_dir/"}"
    cmp "$reference" "$work/$file" | head -n 3 || true
  fi
done <<< "$wanted"

exit $failed
