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
# stream (out or err) that matches PATTERN; the other stream must be empty.
expect() {
  local status=$1 stream=$2 pattern=$3
  shift 4
  local got=0
  "$@" >out 2>err || got=$?
  local other=err
  [[ $stream == err ]] && other=out
  if [[ $got != "$status" ]] || ! grep -qE -- "$pattern" "$stream" || [[ -s $other ]]; then
    echo "FAIL: $* -> status $got (want $status), $stream should match: $pattern"
    echo "  out: $(head -c 300 out)"
    echo "  err: $(head -c 300 err)"
    failed=1
  fi
}

expect 0 out '^usage: fab-cfg check' -- "$tool" --help
expect 0 out '^fab-cfg [0-9]+\.[0-9]+\.[0-9]+$' -- "$tool" --version
expect 64 err '^usage:' -- "$tool"
expect 64 err '^usage:' -- "$tool" frobnicate
expect 64 err '^usage:' -- "$tool" dump
expect 66 err '^Settings.txt: cannot open' -- "$tool" check

printf '[FAB0001]\r\n:1:a=1\r\n:300:b=2\r\n' > 'my settings.txt'
expect 65 err '^my settings.txt:3: tag 300 is outside 0 to 255$' -- "$tool" check my settings.txt
printf '[FAB0001]\r\n:1:a=100\r\n' > Settings.txt
expect 0 out '^Settings.txt: ok, 1 module, 1 record$' -- "$tool" check
[[ ! -e fab9021.inc && ! -e FAB0001.CFG ]] || { echo "FAIL: check left outputs behind"; failed=1; }
printf 'd\0\0\1' > FAB0001.CFG
expect 0 out '^:1:p0=0x000064   # 100$' -- "$tool" dump FAB0001.CFG

exit $failed
