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
#   publish_e2e.sh hostile FAB_SET FAB_CFG
#                                      a table of hostile directories: no file
#                                      handle left, settings named like the work
#                                      directory, leftovers of another user, an
#                                      output of another user in a sticky
#                                      directory; each run keeps its input and
#                                      ends as the README says, and fab-cfg check
#                                      agrees; the cases of a second user are
#                                      skipped (77) unless run as root with setpriv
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

# The files of a directory with their checksums, temporary files left out.
outputs() {
  (cd "$1" && find . -path './.fab-set.tmp*' -prune -o -type f ! -name filler -exec cksum {} + |
    LC_ALL=C sort)
}
# The temporary files left, and the files in the work folders earlier releases left.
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
  # Where the file system has unnamed files, a killed run leaves nothing.
  if python3 -c 'import os, sys; os.close(os.open(sys.argv[1], os.O_TMPFILE | os.O_RDWR))' "$work" \
    2>/dev/null; then
    [[ $(leftovers "$work") == 0 ]] || fail "a killed run left files, though it wrote unnamed ones"
  fi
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
  # It has begun writing (under the lock) once it holds a new version: an
  # unnamed file, or a temporary one where the file system has none.
  writing() {
    has_leftovers "$work" && return 0
    local fd
    for fd in /proc/$first/fd/*; do
      [[ $(readlink "$fd" 2>/dev/null) == "$work"/*' (deleted)' ]] && return 0
    done
    return 1
  }
  await writing || fail "the first run never started"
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
hostile)
  chmod 755 "$scratch"
  crlf() { printf '%s\r\n' "$@"; }
  # Runs fab-set (and fab-cfg check) in a fresh directory DIR after SETUP,
  # with the settings path SETTINGS; STATUS is what both must end with, and
  # the settings file must keep its bytes. RUNNER, if given, runs them.
  hostile_case() {
    local name=$1 setup=$2 settings=$3 want=$4 runner=${5:-}
    local dir=$scratch/case-$name
    mkdir "$dir"
    chmod 755 "$dir"
    (cd "$dir" && eval "$setup") || { fail "$name: setup"; return; }
    local kept
    kept=$(cksum < "$dir/$settings")
    local before
    before=$(outputs "$dir")
    local status=0
    (cd "$dir" && $runner "$tool" "$settings") || status=$?
    [[ $status == "$want" ]] || fail "$name: fab-set ended with $status, not $want"
    [[ -f "$dir/$settings" && "$(cksum < "$dir/$settings")" == "$kept" ]] ||
      fail "$name: the settings file $settings was removed or changed"
    if [[ $want != 0 ]]; then
      [[ "$(outputs "$dir")" == "$before" ]] || fail "$name: a failed run changed the outputs"
    fi
    if [[ -n "$checker" && $want != 74 ]]; then
      status=0
      (cd "$dir" && $runner "$checker" check -- "$settings" >/dev/null 2>&1) || status=$?
      [[ $status == "$want" ]] || fail "$name: fab-cfg check ended with $status, not $want"
    fi
    echo "$name: done"
  }
  # 0, 1 and 2, the settings file and the lock leave no handle for listing
  # the directory or comparing the first output: the run must not take that
  # for a name to replace (it is the settings file here).
  # (Handles the test runner left open are closed first.)
  few_handles() {
    local fd
    for fd in /proc/$BASHPID/fd/*; do
      fd=${fd##*/}
      [[ $fd -gt 2 ]] && eval "exec $fd>&-" 2>/dev/null
    done
    ulimit -n 5
    "$@"
  }
  hostile_case no-file-handle-left 'crlf "[FAB0001]" ":1:a=1" > FAB0001.CFG' FAB0001.CFG 74 \
    few_handles
  # More outputs than open files allowed (the hard limit too): the pending
  # versions beyond the limit go to named temporary files.
  sixty_four_handles() {
    ulimit -n 64
    "$@"
  }
  hostile_case more-outputs-than-open-files \
    'settings 4000 1 3 > S.txt' S.txt 0 sixty_four_handles
  [[ $(ls "$scratch/case-more-outputs-than-open-files" | grep -c 'CFG$') == 4000 ]] ||
    fail "more-outputs-than-open-files: not every CFG file was made"
  hostile_case settings-named-like-the-work-directory \
    'crlf "[FAB0001]" ":1:a=1" > .fab-set.tmp' .fab-set.tmp 0
  # The user's other files beside it stay, *.tmp or not.
  hostile_case settings-in-a-left-work-directory \
    'mkdir .fab-set.tmp && crlf "[FAB0001]" ":1:a=1" > .fab-set.tmp/7-1.tmp &&
     echo mine > .fab-set.tmp/notes.tmp' .fab-set.tmp/7-1.tmp 0
  [[ -f "$scratch/case-settings-in-a-left-work-directory/.fab-set.tmp/notes.tmp" ]] ||
    fail "a file beside the settings in a left work directory was removed"
  # Settings named like a temporary file, where the run clears leftovers (a
  # left work folder makes it), and at the first name a run would take.
  hostile_case settings-named-like-a-temporary-file \
    'crlf "[FAB0001]" ":1:a=1" > .fab-set.tmp-1.tmp && mkdir .fab-set.tmp && echo x > .fab-set.tmp/1.tmp' \
    .fab-set.tmp-1.tmp 0
  [[ ! -e "$scratch/case-settings-named-like-a-temporary-file/.fab-set.tmp" ]] ||
    fail "the left work folder was not cleared"
  hostile_case settings-at-a-temporary-name-of-the-include-file \
    'crlf "[FAB0001]" ":1:a=1" > .fab-set.tmp-fab9021.inc-1.tmp && mkdir .fab-set.tmp' \
    .fab-set.tmp-fab9021.inc-1.tmp 0
  hostile_case settings-hard-linked-into-a-left-work-directory \
    'mkdir .fab-set.tmp-7 && crlf "[FAB0001]" ":1:a=1" > S.txt && ln S.txt .fab-set.tmp-7/7-1.tmp' \
    S.txt 0
  [[ -f "$scratch/case-settings-hard-linked-into-a-left-work-directory/.fab-set.tmp-7/7-1.tmp" ]] ||
    fail "a hard link of the settings file in a left work directory was removed"
  if [[ $(id -u) != 0 ]] || ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
    echo "skipped: the cases of a second user need root, setpriv and the user nobody"
    [[ $failed == 0 ]] && exit 77
    exit $failed
  fi
  as_nobody="setpriv --reuid=nobody --regid=$(id -g nobody) --clear-groups"
  # A killed root run left its temporary files (and earlier releases their work
  # folders); the directory's own user must still be able to publish.
  hostile_case leftovers-of-another-user \
    'crlf "[FAB0001]" ":1:a=1" > S.txt && mkdir .fab-set.tmp-1 .fab-set.tmp &&
     echo x > .fab-set.tmp-1/1-1.tmp && echo x > .fab-set.tmp/1-1.tmp &&
     chown nobody . S.txt' S.txt 0 "$as_nobody"
  [[ -d "$scratch/case-leftovers-of-another-user/.fab-set.tmp-1" ]] ||
    fail "root's leftovers vanished (the test is wrong)"
  # In a sticky directory, one earlier output is another user's: nothing is
  # replaced, since one of them cannot be.
  hostile_case sticky-directory-with-another-users-output \
    'chmod 1777 . && crlf "[FAB0001]" ":1:a=1" "[FAB0002]" ":1:b=2" > S.txt &&
     "$tool" S.txt && chown nobody fab9021.inc FAB0001.CFG S.txt &&
     crlf "[FAB0001]" ":1:a=3" "[FAB0002]" ":1:b=4" > S.txt && chown nobody S.txt' \
    S.txt 73 "$as_nobody"
  # The same directory where the other user's output keeps its bytes: the
  # run replaces only what it may, and succeeds.
  hostile_case sticky-directory-other-users-output-unchanged \
    'chmod 1777 . && crlf "[FAB0001]" ":1:a=1" "[FAB0002]" ":1:b=2" > S.txt &&
     "$tool" S.txt && chown nobody fab9021.inc FAB0001.CFG S.txt &&
     crlf "[FAB0001]" ":1:a=3" "[FAB0002]" ":1:b=2" > S.txt && chown nobody S.txt' \
    S.txt 0 "$as_nobody"
  # A directory this user may write but not read cannot be locked: the run
  # ends before any output, and a settings file named like an output in it
  # is never replaced by its own output.
  hostile_case write-only-directory \
    'crlf "[FAB0001]" ":1:a=1" > Settings.txt && chown nobody . Settings.txt && chmod 300 .' \
    Settings.txt 73 "$as_nobody"
  hostile_case settings-named-like-an-output-in-a-write-only-directory \
    'crlf "[FAB0001]" ":1:a=1" > FAB0001.CFG && chown nobody . FAB0001.CFG && chmod 300 .' \
    FAB0001.CFG 73 "$as_nobody"
  # In a sticky directory, the include file is another user's and keeps its
  # bytes; the one CFG file that changes is the runner's: the update is
  # allowed, and made.
  hostile_case sticky-directory-include-of-another-user-unchanged \
    'chmod 1777 . && crlf "[FAB0001]" ":1:a=1" "[FAB0002]" ":1:b=2" > S.txt &&
     "$tool" S.txt && chown nobody FAB0001.CFG S.txt &&
     crlf "[FAB0001]" ":1:a=3" "[FAB0002]" ":1:b=2" > S.txt' S.txt 0 "$as_nobody"
  [[ "$(od -An -tx1 "$scratch/case-sticky-directory-include-of-another-user-unchanged/FAB0001.CFG")" == \
     " 03 00 00 01" ]] || fail "the allowed update of FAB0001.CFG was not made"
  # Another user's leftovers at every name of the first twenty a run would
  # take for each output (a killed run of root with this process's number,
  # say): the run takes the next ones.
  hostile_case foreign-leftovers-at-every-temporary-name \
    'chmod 1777 . && crlf "[FAB0001]" ":1:a=1" "[FAB0002]" ":1:b=2" > S.txt &&
     "$tool" S.txt && chown nobody FAB0001.CFG FAB0002.CFG fab9021.inc S.txt &&
     for output in fab9021.inc FAB0001.CFG FAB0002.CFG; do
       for n in $(seq 20); do echo x > .fab-set.tmp-$output-$n.tmp; done
     done &&
     crlf "[FAB0001]" ":1:a=3" "[FAB0002]" ":1:b=4" "[FAB0003]" ":1:c=5" > S.txt' \
    S.txt 0 "$as_nobody"
  [[ "$(od -An -tx1 "$scratch/case-foreign-leftovers-at-every-temporary-name/FAB0002.CFG")" == \
     " 04 00 00 01" ]] || fail "past foreign leftovers, FAB0002.CFG was not updated"
  # A dry run writes nothing: fab-cfg outputs in a read-only directory of
  # this user lists the outputs, and creates no file.
  dry=$scratch/dry-run-read-only
  mkdir "$dry"
  crlf "[FAB0001]" ":1:a=1" > "$dry/Settings.txt"
  chown nobody "$dry" "$dry/Settings.txt"
  chmod 555 "$dry"
  status=0
  listed=$(cd "$dry" && $as_nobody "$checker" outputs Settings.txt) || status=$?
  [[ $status == 0 && "$listed" == *FAB0001.CFG* ]] ||
    fail "fab-cfg outputs in a read-only directory ended with $status: $listed"
  [[ "$(ls -A "$dry")" == Settings.txt ]] || fail "a dry run created files: $(ls -A "$dry")"
  chmod 755 "$dry"
  echo "dry-run-read-only: done"
  ;;
*)
  echo "usage: $0 killed|concurrent|full-disk|read-only|hostile FAB_SET [FAB_CFG]" >&2
  exit 2
  ;;
esac
exit $failed
