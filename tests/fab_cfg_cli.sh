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

# Help and version, for fab-cfg and each command, with --help and -h.
expect 0 out '^Usage: fab-cfg \[OPTIONS\] SUBCOMMAND' -- "$tool" --help
expect 0 out '^  check  ' -- "$tool" -h
expect 0 out '^fab-cfg [0-9]+\.[0-9]+\.[0-9]+$' -- "$tool" --version
for command in check dump outputs explain; do
  expect 0 out "^Usage: fab-cfg $command \\[OPTIONS\\]" -- "$tool" $command --help
  expect 0 out "^Usage: fab-cfg $command \\[OPTIONS\\]" -- "$tool" $command -h
done
# Usage errors: one short line on what is wrong, and where help is.
expect 64 err '^fab-cfg: A subcommand is required' -- "$tool"
expect 64 err "^Run 'fab-cfg --help'" -- "$tool"
expect 64 err '^fab-cfg: no command is named "frobnicate"$' -- "$tool" frobnicate
expect 64 err '^fab-cfg: no command is named "chek"; did you mean "check"\?$' -- "$tool" chek
expect 64 err '^fab-cfg dump: FILE is required' -- "$tool" dump
expect 64 err '^fab-cfg check: --no-warn: nonsense not in \{bom,' -- "$tool" check --no-warn=nonsense
expect 64 err '^fab-cfg check: --color: sometimes not in \{auto,always,never\}' -- "$tool" check --color=sometimes
expect 64 err '^fab-cfg check: --format: yaml not in \{text,json,github,sarif\}' -- "$tool" check --format yaml
expect 64 err '^fab-cfg check: The following argument was not expected: --frobnicate' -- "$tool" check --frobnicate
expect 64 err "^Run 'fab-cfg check --help' for more information.$" -- "$tool" check --frobnicate
[[ $(wc -l < err) -le 2 ]] || { echo "FAIL: a usage error printed more than two lines"; failed=1; }
expect 66 err+ '^Settings.txt: error: cannot open' -- "$tool" check
expect 66 out+ '^Settings.txt: failed \(status 66\), 1 error$' -- "$tool" check

# A name with blanks is one word; several words are several files.
printf '[FAB0001]\r\n:1:a=1\r\n:300:b=2\r\n' > 'my settings.txt'
expect 65 err+ '^my settings.txt:3:2: error: tag 300 is outside 0 to 255$' -- "$tool" check 'my settings.txt'
# A file named like an option, after "--"; options after the file name.
cp 'my settings.txt' -- --frobnicate
expect 65 err+ '^--frobnicate:3:2: error: tag 300' -- "$tool" check -- --frobnicate
expect 65 out '^    "status": 65,$' -- "$tool" check 'my settings.txt' --format json
printf '[FAB0001]\r\n:1:a=100\r\n' > Settings.txt
expect 0 out '^Settings.txt: ok, 1 module, 1 record$' -- "$tool" check
expect 0 out '^    "status": 0,$' -- "$tool" check --format=json
expect 0 out '^    "status": 0,$' -- "$tool" check --format json
# Several files: each is told, the first failing one decides.
expect 65 out+ '^my settings.txt: failed \(status 65\), 1 error$' -- "$tool" check Settings.txt 'my settings.txt'
expect 65 out+ '^Settings.txt: ok, 1 module, 1 record$' -- "$tool" check Settings.txt 'my settings.txt'
expect 65 out '^    "file": "my settings.txt",$' -- "$tool" check --format=json Settings.txt 'my settings.txt'

# Standard input, a pipe and a FIFO read as the file does.
printf '[FAB0001]\r\n:1:a=12ab\r\n:2:b=1\r\n:300:c=1\r\n:3:d= 0x10\r\n:1:x\r\n' > several.txt
"$tool" check several.txt >from-file.out 2>from-file.err
"$tool" check - < several.txt >stdin.out 2>stdin.err
"$tool" check /dev/stdin < several.txt >devstdin.out 2>devstdin.err
"$tool" check <(cat several.txt) >pipe.out 2>pipe.err
for form in stdin devstdin pipe; do
  name=several.txt
  case $form in
    stdin) name='<stdin>' ;;
    devstdin) name=/dev/stdin ;;
    pipe) name=$(head -n 1 pipe.err | cut -d: -f1) ;;
  esac
  if ! diff <(sed "s|^several.txt|$name|" from-file.err) $form.err >/dev/null ||
    ! diff <(sed "s|^several.txt|$name|" from-file.out) $form.out >/dev/null; then
    echo "FAIL: check of $form differs from the file's"
    diff <(sed "s|^several.txt|$name|" from-file.err) $form.err | head -5
    failed=1
  fi
done
grep -q '^several.txt:6:5: error: parameter line has no "="$' from-file.err ||
  { echo "FAIL: the error after the first one is missing"; failed=1; }

# --werror: warnings fail a check that fab-set passes, with status 1.
printf '[FAB0001]\r\n:1:a=12ab\r\n' > Settings.txt
expect 0 out+ '^Settings.txt: ok, 1 module, 1 record, 1 warning$' -- "$tool" check
expect 1 out+ '^Settings.txt: failed \(status 1, --werror\), 1 warning$' -- "$tool" check --werror
expect 0 out '^Settings.txt: ok, 1 module, 1 record$' -- "$tool" check --werror --no-warn trailing-text
# --no-warn takes one name, in either form, and never the file after it;
# it may be given again.
printf '[FAB0001]\r\n:1:a=12ab\r\n:1:b=2.5\r\n' > S.txt
expect 0 out+ '^S.txt: ok, 1 module, 2 records, 1 warning$' -- "$tool" check --no-warn=duplicate-tag --no-warn trailing-text S.txt
expect 0 out '^S.txt: ok, 1 module, 2 records$' -- "$tool" check --werror --no-warn duplicate-tag --no-warn=fraction --no-warn trailing-text S.txt
# explain: every warning and every error by its name; a slip gets a "did you mean".
names=$("$tool" check --no-warn=nonsense 2>&1 | sed -n 's/.*not in {\(.*\)}.*/\1/p' | tr ',' ' ')
[[ -n $names ]] || { echo "FAIL: no warning names found"; failed=1; }
for name in $names parameter-before-header no-equals equals-before-colon hash-before-equals \
    tag-beyond-32-bits tag-out-of-range value-beyond-32-bits list-entry-beyond-32-bits \
    output-blocked write-failed settings-unreadable; do
  expect 0 out '^  write:    .+' -- "$tool" explain "$name"
  # Each is listed, with what it catches, by explain alone and by --list.
  expect 0 out "^  $name +[^ ]" -- "$tool" explain
  expect 0 out "^  $name +[^ ]" -- "$tool" explain --list
done
expect 0 out '^  silence:  --no-warn long-hex' -- "$tool" explain long-hex
expect 64 err '^fab-cfg explain: no warning or error is named "long-hx"; did you mean "long-hex"\?$' -- "$tool" explain long-hx
# CI's forms: GitHub's annotations, SARIF for code scanning, the status alone.
printf '[FAB0001]\r\n:2:m= 0x1F\r\n:300:x=1\r\n' > ci.txt
expect 65 out '^::warning file=ci.txt,line=2,col=6,endColumn=7,title=fab-cfg blank-before-0x::a blank before' -- "$tool" check --format github ci.txt
expect 65 out '^::error file=ci.txt,line=3,col=2,endColumn=5,title=fab-cfg tag-out-of-range::tag 300' -- "$tool" check --format=github ci.txt
expect 65 out '"version": "2.1.0"' -- "$tool" check --format sarif ci.txt S.txt
"$tool" check --format sarif ci.txt S.txt > sarif.json
python3 -c '
import json, sys
d = json.load(open("sarif.json"))
results = d["runs"][0]["results"]
assert [(r["ruleId"], r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"]) for r in results] == [
    ("blank-before-0x", "ci.txt"), ("tag-out-of-range", "ci.txt"), ("trailing-text", "S.txt"),
    ("fraction", "S.txt"), ("duplicate-tag", "S.txt")], results
assert sorted(r["id"] for r in d["runs"][0]["tool"]["driver"]["rules"]) == sorted(
    set(r["ruleId"] for r in results))
' || { echo "FAIL: the SARIF document"; failed=1; }
"$tool" check -q ci.txt > out 2> err; got=$?
[[ $got == 65 && ! -s out && ! -s err ]] || { echo "FAIL: check -q: status $got, printed $(cat out err)"; failed=1; }
expect 0 out '^$' -- bash -c '"$1" check --quiet S.txt; [[ $? == 0 ]] && echo' _ "$tool"
# --output-dir: the outputs judged where the build writes them.
mkdir -p built/FAB0001.CFG
expect 73 out+ '^S.txt: failed \(status 73\)' -- "$tool" check --output-dir built S.txt
expect 73 err+ '^S.txt:1:1: error: FAB0001.CFG cannot be created: a directory of that name is in the way$' -- "$tool" check --output-dir=built S.txt
expect 0 out+ '^S.txt: ok' -- "$tool" check S.txt
# Silenced in the file: for its line, or for the rest of the file.
printf '[FAB0001]\r\n:1:a=12ab # fab-cfg: no-warn=trailing-text\r\n:2:b=34cd\r\n' > Settings.txt
expect 0 err+ '^Settings.txt:3:6: warning: the value goes on' -- "$tool" check
expect 0 out+ '^Settings.txt: ok, 1 module, 2 records, 1 warning$' -- "$tool" check
printf '# fab-cfg: no-warn=trailing-text,long-hex\r\n[FAB0001]\r\n:1:a=12ab\r\n:2:b=0x1234567\r\n' > Settings.txt
expect 0 out '^Settings.txt: ok, 1 module, 2 records$' -- "$tool" check
printf '# fab-cfg: no-warn=trailing-txt\r\n' > Settings.txt
expect 0 err+ '^Settings.txt:1:20: warning: no warning is named "trailing-txt"' -- "$tool" check

# A line pasted back from an echo, word joiner and all, is told.
printf '[FAB0001]\r\n:\xe2\x81\xa01:b= 0x10\r\n' > Settings.txt
expect 0 err+ '^Settings.txt:2:2: warning: the tag holds an invisible U\+2060 WORD JOINER, which fab-cfg check.s echo puts' -- "$tool" check
"$tool" check 2>err >/dev/null
! grep -q 'is not a whole number' err || { echo "FAIL: the joiner is told as an odd tag too"; failed=1; }
printf '[FAB0001]\r\n:1:x=12ab\r\n' > Settings.txt
"$tool" check 2>err >/dev/null
grep -q $'^    2 | :\u20601:x=12ab$' err || { echo "FAIL: the echo lacks its joiner"; failed=1; }
"$tool" check --echo=verbatim 2>err >/dev/null
grep -q '^    2 | :1:x=12ab$' err || { echo "FAIL: --echo=verbatim is not the line as it stands"; failed=1; }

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
# "-" is standard input, as for check.
expect 0 out '^FAB0002.CFG$' -- bash -c '"$1" outputs - < Settings.txt' _ "$tool"
expect 64 err '^fab-cfg outputs: The following argument was not expected: --frobnicate' -- "$tool" outputs --frobnicate
expect 64 err '^fab-cfg dump: --module: a module name such as FAB0001 is needed' -- "$tool" dump --module=X1 a.bin
printf 'd\0\0\1' > FAB0001.CFG
expect 0 out '^:1:p0=0x000064   # 100$' -- "$tool" dump FAB0001.CFG
cp FAB0001.CFG backup.bin
expect 0 out '^\[FAB0007\]$' -- "$tool" dump --module=fab0007 backup.bin
expect 0 out '^\[FAB0007\]$' -- "$tool" dump --module fab0007 backup.bin

# git diff shows CFG files as parameter lines through fab-cfg dump, and only
# what changed: git hands textconv a temporary copy of another name.
if command -v git >/dev/null; then
  repo=$work/repo
  mkdir "$repo"
  (
    cd "$repo" && git init -q && git config user.email t@example.invalid && git config user.name t
    git config diff.fab-cfg.textconv "$tool dump"
    echo '*.CFG diff=fab-cfg' > .gitattributes
    printf 'd\0\0\1\37\0\0\2' > FAB0001.CFG
    git add . && git commit -qm one
    printf 'd\0\0\1\40\0\0\2' > FAB0001.CFG
    git diff > ../diff.txt
  )
  if ! grep -q '^-:2:p1=0x00001F   # 31$' diff.txt || ! grep -q '^+:2:p1=0x000020   # 32$' diff.txt ||
    [[ $(grep -c '^[-+][^-+]' diff.txt) != 2 ]]; then
    echo "FAIL: git diff through fab-cfg dump:"
    cat diff.txt
    failed=1
  fi
fi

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
