#!/usr/bin/env bash
# fab-cfg format: the canonical layout, exactly; what it keeps (line ends,
# bytes outside ASCII, lines of no known kind, values as written); that it
# changes nothing fab-set makes of a file; --check, --diff, standard input;
# and that formatting twice gives the same file as once.
#   format_command.sh FAB_CFG FAB_SET CASES_DIR
set -uo pipefail
tool=$1
fabset=$2
cases=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

printf '# demo\r\n[FAB0001]\r\n  :1:speed=100   \r\n:2:mask=0x1F # low  \r\n\r\n\r\n\r\n# The panel\r\n[FAB0010]\r\n    :1:level=-1\r\n:2:x= 0x10\r\n\xcf\xf0\xe8 \r\n:3:y=5\r' > S.txt
printf '# demo\r\n[FAB0001]\r\n\t:1:speed=100\r\n\t:2:mask=0x1F # low\r\n\r\n# The panel\r\n[FAB0010]\r\n\t:1:level=-1\r\n\t:2:x= 0x10\r\n\xcf\xf0\xe8 \r\n\t:3:y=5\r' > want.txt
cp S.txt before.txt
"$tool" format --check S.txt > out; status=$?
[[ $status == 1 ]] && grep -qx 'S.txt: would be formatted' out || fail "--check of a file to format: $status $(cat out)"
cmp -s S.txt before.txt || fail "--check changed the file"
# --diff exits 1 when it shows a difference, as other formatters do; 0 for
# a file already laid out.
"$tool" format --diff S.txt > out; status=$?
[[ $status == 1 ]] || fail "--diff of a file to format: status $status"
grep -q '^@@ -1,13 +1,11 @@$' out || fail "--diff: $(cat out)"
"$tool" format --diff want.txt > out; status=$?
[[ $status == 0 && ! -s out ]] || fail "--diff of a file laid out: status $status, $(cat out)"
# A unified diff that patch(1) applies, to a file of LF line ends and to
# one of CR LF: each line of the diff ends as its line does.
if command -v patch >/dev/null; then
  tr -d '\r' < before.txt > lf.txt
  awk '{ printf "%s\r\n", $0 }' lf.txt > crlf.txt
  # The file's last line ending at a lone CR, as S.txt's does, is kept.
  cp before.txt last-cr.txt
  for file in lf.txt crlf.txt last-cr.txt; do
    "$tool" format --diff "$file" > "$file.diff"
    cp "$file" patched.txt
    patch -s --binary patched.txt < "$file.diff" || fail "--diff of $file is no patch: $(cat -A "$file.diff")"
    "$tool" format - < "$file" > formatted.txt
    cmp -s patched.txt formatted.txt || fail "--diff of $file, applied, is not the formatted file"
  done
fi
cmp -s S.txt before.txt || fail "--diff changed the file"
# A lone CR before more lines, which patch takes for no line end: no diff is
# shown, and the status says why (65).
printf '[FAB0001]\n  :1:a=1\r:2:b=2\n' > mid-cr.txt
"$tool" format --diff mid-cr.txt > out 2> err; status=$?
[[ $status == 65 && ! -s out ]] && grep -q 'lone CR, which patch takes for no line end' err ||
  fail "--diff over a lone CR: status $status, $(cat out) $(cat err)"
chmod 640 S.txt
"$tool" format S.txt || fail "format failed"
cmp -s S.txt want.txt || { fail "the layout"; od -c S.txt | head -20; }
[[ $(stat -c %a S.txt) == 640 ]] || fail "the file's permissions changed"
"$tool" format --check S.txt > out || fail "formatting twice changes the file: $(cat out)"
# What fab-set makes of it is the same: its outputs and check's verdict.
"$tool" diff before.txt S.txt | grep -q 'is the same' || fail "the configuration changed"
[[ $("$tool" check before.txt 2>&1 | tail -n 1 | sed 's/before/S/') == $("$tool" check S.txt 2>&1 | tail -n 1) ]] ||
  fail "check's verdict changed"
# Standard input to standard output; LF files stay LF.
printf '[FAB0001]\n   :1:a=1  \n' | "$tool" format - > out
printf '[FAB0001]\n\t:1:a=1\n' > want-lf.txt
cmp -s out want-lf.txt || fail "standard input: $(od -c out)"
# A file that cannot be read.
"$tool" format missing.txt 2> err; status=$?
[[ $status == 66 ]] && grep -q 'missing.txt: cannot open' err || fail "a missing file: $status $(cat err)"
# A link is not formatted: neither replaced nor written through.
ln -s want.txt link.txt
"$tool" format link.txt 2> err; status=$?
[[ $status == 73 && -L link.txt ]] && grep -q 'is a link' err || fail "a link: $status $(cat err)"
# Whatever stands at the names of format's temporary files (a link to
# another file, a second name of one, the next name taken too), format
# writes none of them: their files keep their bytes and modes, and the
# settings file is a regular file in the formatted layout, with its mode.
printf '[FAB0001]\n   :1:a=1  \n' > T.txt
printf 'secret\n' > target.txt && chmod 600 target.txt
printf 'other\n' > other.txt
ln -s target.txt .fab-cfg.tmp-T.txt-1.tmp
ln other.txt .fab-cfg.tmp-T.txt-2.tmp
ln -s target.txt T.txt.fab-cfg-format.tmp
chmod 604 T.txt
"$tool" format T.txt || fail "format beside planted temporary names"
[[ -f T.txt && ! -L T.txt ]] && cmp -s T.txt want-lf.txt || fail "planted names: T.txt is $(od -c T.txt | head -3)"
[[ $(stat -c %a T.txt) == 604 ]] || fail "planted names: T.txt's mode is $(stat -c %a T.txt)"
[[ $(cat target.txt) == secret && $(stat -c %a target.txt) == 600 && $(cat other.txt) == other ]] ||
  fail "format wrote through a planted name"
[[ -L .fab-cfg.tmp-T.txt-1.tmp && -L T.txt.fab-cfg-format.tmp && $(stat -c %h other.txt) == 2 ]] ||
  fail "format removed a planted name"
ls -a | grep -v -e '^\.fab-cfg\.tmp-T\.txt-[12]\.tmp$' | grep -q '^\.fab-cfg\.tmp' &&
  fail "format left a temporary file: $(ls -a)"
# A second name of the settings file keeps the old bytes (the file is
# replaced, never written in place), as fab-set's outputs are.
printf '[FAB0001]\n   :1:a=1  \n' > U.txt && ln U.txt U-second.txt
"$tool" format U.txt || fail "format of a file with two names"
cmp -s U.txt want-lf.txt && [[ $(cat U-second.txt) == "$(printf '[FAB0001]\n   :1:a=1  ')" ]] ||
  fail "a second name: $(od -c U-second.txt | head -3)"
# A FIFO is refused, not waited on.
mkfifo fifo.txt
timeout 10 "$tool" format fifo.txt 2> err; status=$?
[[ $status == 66 ]] && grep -q 'fifo.txt: cannot open: it is no regular file' err || fail "a FIFO: $status $(cat err)"
# A file fab-set stops on is formatted all the same when the layout only
# moves the line it stops at: the reason stays, its line number moves.
printf '[FAB0001]\n\n\n\n:1:a=1\n   :300:x=1\n' > stops.txt
printf '[FAB0001]\n\n\t:1:a=1\n\t:300:x=1\n' > stops-want.txt
"$tool" format stops.txt || fail "format of a file fab-set stops on"
cmp -s stops.txt stops-want.txt || fail "a file fab-set stops on: $(od -c stops.txt | head -3)"
# The same where the whole file is compiled before and after (a blank
# first line, which the layout removes).
printf '\n[FAB0001]\n\n\n\n:1:a=1\n   :300:x=1\n' > stops.txt
"$tool" format stops.txt || fail "format of a file fab-set stops on, checked whole"
cmp -s stops.txt stops-want.txt || fail "a file fab-set stops on, checked whole: $(od -c stops.txt | head -3)"
# Over every golden case's settings: fab-set's outputs are byte-identical
# before and after, and a second format changes nothing.
checked=0
for input in "$cases"/*/input/*; do
  [[ -f $input && ! -L $input ]] || continue
  rm -rf a b && mkdir a b
  cp "$input" a/S.txt
  "$tool" format - < a/S.txt > b/S.txt 2>/dev/null
  (cd a && "$fabset" S.txt >/dev/null 2>&1; echo $? > status)
  (cd b && "$fabset" S.txt >/dev/null 2>&1; echo $? > status)
  rm a/S.txt b/S.txt
  diff -r a b >/dev/null || fail "fab-set's outputs change with the layout of $input"
  "$tool" format - < "$input" > once.txt 2>/dev/null
  "$tool" format - < once.txt > twice.txt 2>/dev/null
  cmp -s once.txt twice.txt || fail "formatting $input twice changes it again"
  checked=$((checked + 1))
done
[[ $checked -gt 20 ]] || fail "only $checked golden cases formatted"
exit $failed
