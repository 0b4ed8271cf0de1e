#!/usr/bin/env bash
# The fab-cfg command line: its words, its streams and its statuses.
#   fab_cfg_cli.sh FAB_CFG
set -uo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0

# expect STATUS STREAM PATTERN -- COMMAND...: the status, and a line of the
# stream (out or err) that matches PATTERN; the other stream must be empty,
# unless STREAM is out+ or err+.
expect() {
  local status=$1 stream=${2%+} pattern=$3 quiet=1
  [[ $2 == *+ ]] && quiet=0
  shift 4
  local got=0
  "$@" >out 2>err || got=$?
  local other=err
  [[ $stream == err ]] && other=out
  if [[ $got != "$status" ]] || ! grep -qE -- "$pattern" "$stream" ||
    [[ $quiet == 1 && -s $other ]]; then
    echo "FAIL: $* -> status $got (want $status), $stream should match: $pattern"
    echo "  out: $(head -c 300 out)"
    echo "  err: $(head -c 300 err)"
    failed=1
  fi
}

expect 0 out '^usage: fab-cfg COMMAND' -- "$tool" --help
expect 0 out '^  check \[--format=text\|json\]' -- "$tool" --help
expect 0 out '^fab-cfg [0-9]+\.[0-9]+\.[0-9]+$' -- "$tool" --version
expect 64 err '^usage:' -- "$tool"
expect 64 err '^fab-cfg: no command is named "frobnicate"' -- "$tool" frobnicate
expect 64 err '^usage:' -- "$tool" dump
expect 64 err '^fab-cfg: no warning is named "nonsense"' -- "$tool" check --no-warn=nonsense
expect 64 err '^fab-cfg: check has no option --frobnicate' -- "$tool" check --frobnicate
expect 66 err+ '^Settings.txt: error: cannot open' -- "$tool" check
expect 66 out+ '^Settings.txt: failed \(status 66\), 1 error$' -- "$tool" check

printf '[FAB0001]\r\n:1:a=1\r\n:300:b=2\r\n' > 'my settings.txt'
expect 65 err+ '^my settings.txt:3:2: error: tag 300 is outside 0 to 255$' -- "$tool" check my settings.txt
# A file named like an option, after "--".
cp 'my settings.txt' -- --frobnicate
expect 65 err+ '^--frobnicate:3:2: error: tag 300' -- "$tool" check -- --frobnicate
printf '[FAB0001]\r\n:1:a=100\r\n' > Settings.txt
expect 0 out '^Settings.txt: ok, 1 module, 1 record$' -- "$tool" check
expect 0 out '^  "status": 0,$' -- "$tool" check --format=json

# Colour: only on a terminal unless asked for, never with --color=never.
printf '[FAB0001]\r\n:1:a=12ab\r\n' > Settings.txt
expect 0 err+ $'^\e\\[1mSettings.txt:2:6:\e\\[m \e\\[1;35mwarning:' -- "$tool" check --color=always
"$tool" check --color=never 2>err >/dev/null
! grep -q $'\e' err || { echo "FAIL: colour with --color=never"; failed=1; }
"$tool" check 2>err >/dev/null
! grep -q $'\e' err || { echo "FAIL: colour when not on a terminal"; failed=1; }
if command -v script >/dev/null; then
  # On a terminal: coloured, unless NO_COLOR is set.
  script -qec "$tool check" /dev/null > tty.txt 2>&1 || true
  grep -q $'\e\\[1;35mwarning' tty.txt || { echo "FAIL: no colour on a terminal"; failed=1; }
  NO_COLOR=1 script -qec "$tool check" /dev/null > tty.txt 2>&1 || true
  ! grep -q $'\e\\[1;35m' tty.txt || { echo "FAIL: colour despite NO_COLOR"; failed=1; }
fi
[[ ! -e fab9021.inc && ! -e FAB0001.CFG ]] || { echo "FAIL: check left outputs behind"; failed=1; }
printf '[FAB0002]\r\n:1:a=1\r\n[FAB0001]\r\n' > Settings.txt
expect 0 out '^FAB0002.CFG$' -- "$tool" outputs
expect 0 out '^fab9021.inc FAB0002.CFG FAB0001.CFG: Settings.txt$' -- "$tool" outputs --depfile
expect 64 err '^fab-cfg: outputs has no option --frobnicate' -- "$tool" outputs --frobnicate
expect 64 err '^fab-cfg: --module needs a module name' -- "$tool" dump --module=X1 a.bin
printf 'd\0\0\1' > FAB0001.CFG
expect 0 out '^:1:p0=0x000064   # 100$' -- "$tool" dump FAB0001.CFG
cp FAB0001.CFG backup.bin
expect 0 out '^\[FAB0007\]$' -- "$tool" dump --module=fab0007 backup.bin

# Output that cannot be written (a full disk, a closed stream) is a failure,
# whatever the command: a build must never read an empty depfile as success.
if [[ -w /dev/full ]]; then
  printf '[FAB0001]\r\n:1:a=1\r\n' > Settings.txt
  for command in "outputs" "outputs --depfile" "check" "check --format=json" "dump FAB0001.CFG" \
    "--help" "--version"; do
    got=0
    $tool $command >/dev/full 2>err || got=$?
    if [[ $got != 74 ]] || ! grep -q '^fab-cfg: cannot write to standard output' err; then
      echo "FAIL: $command > /dev/full -> status $got, err: $(head -c 200 err)"
      failed=1
    fi
    got=0
    $tool $command >&- 2>err || got=$?
    [[ $got == 74 ]] || { echo "FAIL: $command with standard output closed -> status $got"; failed=1; }
  done
fi

exit $failed
