#!/usr/bin/env bash
# The README's Vim snippet for ALE, as it stands there, as the vimrc of a
# Vim without a terminal: the file type is fabset, ALE starts fab-cfg lsp
# for a settings file and its diagnostic reaches the location list. Skipped (77) where Vim 9 or ALE (Debian: vim,
# vim-ale) is missing.
#   vim_ale.sh README FAB_CFG EDITORS_DIR
set -uo pipefail
readme=$1 tool=$2 editors=$3
ale=/usr/share/vim-ale
command -v vim >/dev/null || { echo "skipped: Vim is not installed (Debian: vim)"; exit 77; }
[[ -f $ale/plugin/ale.vim ]] || { echo "skipped: ALE is not installed (Debian: vim-ale)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The snippet: the indented block after its marker in the README, used as
# the vimrc, with the install path of the editor files made this tree's
# (the one difference from what a user copies). ALE is Debian's optional
# package, found by the snippet's own packadd!.
awk '/<!-- snippet: vim-ale -->/ { marker = 1; next }
     marker && !on && /^ *$/ { next }
     marker && /^      / { on = 1 }
     on && /^$/ { exit }
     on { sub(/^      /, ""); print }' "$readme" |
  sed "s|/usr/share/fab-set/editors|$editors|" > "$work/vimrc"
[[ -s $work/vimrc ]] || { echo "FAIL: the README has no ALE snippet"; exit 1; }
cat > "$work/test.vim" <<VIM
edit $work/Settings.txt
let s:waited = 0
while s:waited < 150 && empty(getloclist(0))
  sleep 100m
  let s:waited += 1
endwhile
call writefile(map(getloclist(0), {_, e -> e.lnum . ':' . e.col . ':' . e.type . ':' . e.text}),
      \\ '$work/found.txt')
call writefile([&filetype], '$work/filetype.txt')
qa!
VIM
printf '[FAB0001]\r\n:2:mask= 0x1F\r\n' > "$work/Settings.txt"
(cd "$work" && HOME=$work PATH="$(dirname "$tool"):$PATH" timeout 60 vim -Nu "$work/vimrc" -i NONE \
  --not-a-term -S "$work/test.vim" </dev/null >/dev/null 2>&1)
[[ $(cat "$work/filetype.txt" 2>/dev/null) == fabset ]] ||
  { echo "FAIL: the file type is '$(cat "$work/filetype.txt" 2>/dev/null)', not fabset"; exit 1; }
found=$(cat "$work/found.txt" 2>/dev/null)
if [[ $found != "2:9:W:"*"a blank before \"0x\""* ]]; then
  echo "FAIL: ALE's location list: ${found:-nothing}"
  exit 1
fi
echo "1 passed, 0 failed"
