#!/usr/bin/env bash
# The pre-commit hook of .pre-commit-hooks.yaml with the real pre-commit, in
# a scratch repository: a settings file that fab-set refuses fails the
# commit's check and says why; a clean one passes; a warning fails it only
# with --werror. Skipped (77) where pre-commit or git is not installed.
#   pre_commit_hook.sh SOURCE_DIR FAB_CFG
set -uo pipefail
source_dir=$1
tool=$2
for program in pre-commit git; do
  command -v $program >/dev/null || { echo "skipped: $program is not installed"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
# The hooks' repository: this tree's hook file, committed in a copy (pre-commit
# takes a repository's committed hook file).
hooks=$scratch/hooks
mkdir "$hooks"
cp "$source_dir/.pre-commit-hooks.yaml" "$hooks/"
git -C "$hooks" init -q && git -C "$hooks" add . &&
  git -C "$hooks" -c user.name=t -c user.email=t@t commit -qm hooks || { echo "FAIL: hooks repo"; exit 1; }
export PATH="$(dirname "$tool"):$PATH" HOME=$scratch/home PRE_COMMIT_HOME=$scratch/cache
mkdir -p "$HOME"
project=$scratch/project
mkdir "$project" && cd "$project" && git init -q
printf '[FAB0001]\r\n:1:a=1\r\n' > Settings.txt
printf 'notes\r\n' > notes.txt
git add .
# run: the hook over the files named, as pre-commit runs it on a commit.
run() { pre-commit try-repo "$hooks" fab-cfg-check "$@" > "$scratch/log" 2>&1; }
run --files Settings.txt notes.txt || { cat "$scratch/log"; fail "a clean settings file fails"; }
printf '[FAB0001]\r\n:300:a=1\r\n' > Settings.txt
git add Settings.txt
if run --files Settings.txt; then fail "a settings file fab-set refuses passes"; fi
grep -q "Settings.txt:2:2: error: tag 300 is outside 0 to 255" "$scratch/log" ||
  { cat "$scratch/log"; fail "the hook does not say why"; }
printf '[FAB0001]\r\n:1:a= 0x10\r\n' > Settings.txt
git add Settings.txt
# A hook that passes shows its output with --verbose.
run --verbose --files Settings.txt || { cat "$scratch/log"; fail "a warning fails without --werror"; }
grep -q "Settings.txt:2:6: warning: a blank before" "$scratch/log" ||
  { cat "$scratch/log"; fail "the warning is not shown"; }
# The README's configuration, as it stands there: a local hook running the
# installed fab-cfg.
awk '/<!-- snippet: pre-commit -->/ { marker = 1; next }
     marker && !on && /^ *$/ { next }
     marker && /^    / { on = 1 }
     on && /^$/ { exit }
     on { sub(/^    /, ""); print }' "$source_dir/README.md" > .pre-commit-config.yaml
grep -q 'repo: local' .pre-commit-config.yaml || fail "the README has no pre-commit snippet"
printf '[FAB0001]\r\n:300:a=1\r\n' > Settings.txt
git add .
if pre-commit run --files Settings.txt notes.txt > "$scratch/log" 2>&1; then
  fail "the README's hook lets a settings file fab-set refuses pass"
fi
grep -q "Settings.txt:2:2: error: tag 300 is outside 0 to 255" "$scratch/log" ||
  { cat "$scratch/log"; fail "the README's hook does not say why"; }
printf '[FAB0001]\r\n:1:a=1\r\n' > Settings.txt
git add .
pre-commit run --files Settings.txt notes.txt > "$scratch/log" 2>&1 ||
  { cat "$scratch/log"; fail "the README's hook fails a clean settings file"; }
printf '[FAB0001]\r\n:1:a= 0x10\r\n' > Settings.txt
git add Settings.txt
# The hook's arguments come from a project's configuration.
cat > .pre-commit-config.yaml <<YAML
repos:
  - repo: $hooks
    rev: $(git -C "$hooks" rev-parse HEAD)
    hooks:
      - id: fab-cfg-check
        args: [--werror]
YAML
if pre-commit run --files Settings.txt > "$scratch/log" 2>&1; then
  fail "args: [--werror] lets a warning pass"
fi
grep -q "failed (status 1, --werror)" "$scratch/log" || { cat "$scratch/log"; fail "--werror: no summary"; }
exit $failed
