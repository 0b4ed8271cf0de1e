#!/usr/bin/env bash
# fab-cfg diff: what changes in the configuration, between settings files,
# output directories and CFG files; its statuses; and as git's diff driver
# for settings files, with the real git in a scratch repository.
#   diff_command.sh FAB_CFG FAB_SET
set -uo pipefail
tool=$1
fabset=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
# expect STATUS PATTERN -- COMMAND...: the status, and a line of standard
# output that matches PATTERN (none for an empty one).
expect() {
  local status=$1 pattern=$2
  shift 3
  local got=0
  "$@" >out 2>err || got=$?
  if [[ $got != "$status" ]] || { [[ -n $pattern ]] && ! grep -qE -- "$pattern" out; }; then
    echo "FAIL: $* -> status $got (want $status), out should match: $pattern"
    echo "  out: $(head -c 400 out)"
    echo "  err: $(head -c 200 err)"
    failed=1
  fi
}

printf '# the panel\r\n[FAB0001]\r\n:1:speed=100\r\n:2:mask=0x1F\r\n[FAB0010]\r\n:1:level=-1\r\n' > old.txt
# Comments, blanks and indentation only: nothing changes.
printf '[FAB0001]\r\n\t:1:speed=100   # fast\r\n  :2:mask=0x1F\r\n\r\n[FAB0010]\r\n:1:level=-1\r\n' > same.txt
expect 0 '^the configuration is the same: every output byte stays as it is$' -- "$tool" diff old.txt same.txt
# A blank before 0x: the record changes, with the lines it comes from.
printf '# the panel\r\n[FAB0001]\r\n:1:speed=100\r\n:2:mask= 0x1F\r\n[FAB0010]\r\n:1:level=-1\r\n' > blank.txt
expect 1 '^FAB0001: changed tag 2 = 0x00001F \(31\) \(line 4: :2:mask=0x1F\) -> tag 2 = 0x000000 \(0\) \(line 4: :2:mask= 0x1F\)$' -- "$tool" diff old.txt blank.txt
# A module renamed: removed, added with its records, and the module list.
printf '[FAB0001]\r\n:1:speed=100\r\n:2:mask=0x1F\r\n[FAB0011]\r\n:1:level=-1\r\n' > renamed.txt
expect 1 '^FAB0010: module removed$' -- "$tool" diff old.txt renamed.txt
expect 1 '^FAB0011: added tag 1 = 0xFFFFFF \(-1\) \(line 5: :1:level=-1\)$' -- "$tool" diff old.txt renamed.txt
expect 1 '^the module list: FAB0010 0x000A removed from position 2$' -- "$tool" diff old.txt renamed.txt
expect 1 '^the module list: FAB0011 0x000B added at position 2$' -- "$tool" diff old.txt renamed.txt
# The same records in another order.
printf '[FAB0001]\r\n:2:mask=0x1F\r\n:1:speed=100\r\n[FAB0010]\r\n:1:level=-1\r\n' > reordered.txt
expect 1 '^FAB0001: reordered$' -- "$tool" diff old.txt reordered.txt
# A directory of outputs, a CFG file, standard input.
mkdir outputs && (cd outputs && "$fabset" ../old.txt) || fail "fab-set over old.txt"
expect 0 'is the same' -- "$tool" diff outputs old.txt
expect 1 '^FAB0001: changed tag 2 = 0x00001F \(31\) -> tag 2 = 0x000000 \(0\) \(line 4' -- "$tool" diff outputs/FAB0001.CFG blank.txt
expect 1 '^FAB0001: changed' -- bash -c '"$1" diff old.txt - < blank.txt' _ "$tool"
# A side fab-set stops on: compared as what it writes, the stop named.
printf '# the panel\r\n[FAB0001]\r\n:1:speed=100\r\n:2:mask=0x1F\r\n[FAB0010]\r\n:300:x=1\r\n' > stops.txt
expect 1 '^new: fab-set stops at line 6: tag 300 is outside 0 to 255$' -- "$tool" diff old.txt stops.txt
expect 1 '^FAB0010: removed tag 1' -- "$tool" diff old.txt stops.txt
# JSON, and the statuses of a side that cannot be read.
expect 1 '"change": "changed"' -- "$tool" diff --format json old.txt blank.txt
"$tool" diff --format=json old.txt same.txt > same.json || fail "json of the same configuration"
python3 -c 'import json,sys; d=json.load(open("same.json")); sys.exit(0 if d["same"] and d["changes"] == [] else 1)' ||
  fail "the JSON document of the same configuration"
"$tool" diff old.txt missing.txt > out 2> err; status=$?
[[ $status == 66 ]] && grep -q 'missing.txt: cannot open' err || fail "a missing side: status $status, $(cat err)"

# What stands at an output's name in a directory is never followed or
# waited on, and a CFG file the include names must be there: each gives
# status 66 and says why, never "the same".
mkdir planted && (cd planted && "$fabset" ../old.txt) || fail "fab-set over old.txt"
ln -sf /dev/zero planted/FAB0001.CFG
expect 66 '' -- timeout 20 "$tool" diff outputs planted
grep -q 'planted/FAB0001.CFG: cannot open: it is a symbolic link' err || fail "a link at a CFG name: $(cat err)"
rm planted/FAB0001.CFG && mkfifo planted/FAB0001.CFG
expect 66 '' -- timeout 20 "$tool" diff outputs planted
grep -q 'planted/FAB0001.CFG: cannot open: it is no regular file' err || fail "a FIFO at a CFG name: $(cat err)"
rm planted/FAB0001.CFG
expect 66 '' -- "$tool" diff outputs planted
grep -q 'planted/FAB0001.CFG: cannot open: No such file or directory (fab9021.inc includes FAB0001)' err ||
  fail "a CFG file gone: $(cat err)"
expect 66 '' -- "$tool" diff planted outputs
ln -s ../outputs/fab9021.inc planted/fab9021.inc.link && mv planted/fab9021.inc.link planted/fab9021.inc
expect 66 '' -- "$tool" diff outputs planted
grep -q 'planted/fab9021.inc: cannot open: it is a symbolic link' err || fail "a link at the include's name: $(cat err)"
# Two settings files are compiled detached: nothing in the temporary
# directory (another user may have made anything there) changes a verdict.
mkdir -p tmp/fab-cfg-diff-nowhere/none/FAB0001.CFG
expect 1 '^FAB0001: changed' -- env TMPDIR="$work/tmp" "$tool" diff old.txt blank.txt

# Over pairs of the golden cases' settings: diff's verdict is a byte
# comparison of the two runs' outputs.
cases=$here/golden
inputs=()
for input in "$cases"/*/input/*; do
  [[ -f $input && ! -L $input && $(basename "$input") != *.CFG ]] && inputs+=("$input")
done
compared=0
for ((i = 0; i < ${#inputs[@]}; i += 3)); do
  for ((j = 1; j < ${#inputs[@]}; j += 4)); do
    rm -rf runs && mkdir -p runs/a runs/b
    cp "${inputs[i]}" runs/a.txt && cp "${inputs[j]}" runs/b.txt
    (cd runs/a && "$fabset" ../a.txt >/dev/null 2>&1); sa=$?
    (cd runs/b && "$fabset" ../b.txt >/dev/null 2>&1); sb=$?
    [[ $sa == 66 || $sb == 66 ]] && continue
    same=1
    diff -r runs/a runs/b >/dev/null || same=0
    "$tool" diff runs/a.txt runs/b.txt >/dev/null 2>&1; verdict=$?
    if [[ $same == 1 && $verdict != 0 || $same == 0 && $verdict != 1 ]]; then
      fail "diff of ${inputs[i]} and ${inputs[j]}: status $verdict, outputs alike: $same"
    fi
    compared=$((compared + 1))
  done
done
[[ $compared -gt 50 ]] || fail "only $compared pairs compared"

# git's diff driver, as the README sets it up: the snippet as it stands
# there, the .gitattributes line and the git config command.
if command -v git >/dev/null; then
  repo=$work/repo
  mkdir "$repo" && cd "$repo" && git init -q
  awk '/<!-- snippet: git-diff-driver -->/ { marker = 1; next }
       marker && !on && /^ *$/ { next }
       marker && /^    / { on = 1 }
       on && /^$/ { exit }
       on { sub(/^    /, ""); print }' "$here/../README.md" > "$work/snippet"
  grep -A1 '^# .gitattributes' "$work/snippet" | tail -n 1 > .gitattributes
  sed -n '/^git config/,$p' "$work/snippet" > "$work/configure.sh"
  [[ -s .gitattributes && -s $work/configure.sh ]] || fail "the README has no diff driver snippet"
  cp ../old.txt Settings.txt
  git add . && git -c user.name=t -c user.email=t@t commit -qm first
  bash "$work/configure.sh" || fail "the README's git config command"
  cp ../blank.txt Settings.txt
  PATH="$(dirname "$tool"):$PATH" git diff > "$work/log" 2>&1 || fail "git diff failed: $(cat "$work/log")"
  grep -q '^FAB0001: changed tag 2 = 0x00001F' "$work/log" || fail "git diff: $(cat "$work/log")"
  grep -q '^+:2:mask= 0x1F' "$work/log" || fail "git diff without the text: $(cat "$work/log")"
  # A comment edited: the text changes, the configuration does not, and
  # the reviewer sees both.
  sed 's/# the panel/# the front panel/' ../old.txt > Settings.txt
  PATH="$(dirname "$tool"):$PATH" git diff > "$work/log" 2>&1 || fail "git diff failed: $(cat "$work/log")"
  grep -q '^+# the front panel' "$work/log" && grep -q 'is the same' "$work/log" ||
    fail "git diff of a comment edited: $(cat "$work/log")"
fi
exit $failed
