#!/usr/bin/env bash
# Runs `fab-cfg check` over one case and compares what it prints, exactly;
# then runs the patterns that editors and CI use for compiler output over it.
#
#   run_check_case.sh CASE_DIR FAB_CFG
#
# CASE_DIR holds:
#   input/     files copied into a fresh working directory
#   args       the arguments after "check", one a line (optional)
#   setup.sh   run in the working directory first (optional)
#   status     the expected exit status
#   stderr     the exact diagnostics
#   stdout     the exact summary (or JSON document)
# The settings file in the output is named as in args (Settings.txt without).
set -uo pipefail
# Absolute, since setup.sh runs in the working directory.
case_dir=$(cd "$1" && pwd)
tool=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
work=$scratch/work
mkdir "$work"
[[ -d "$case_dir/input" ]] && cp -R "$case_dir/input/." "$work/"
if [[ -f "$case_dir/setup.sh" ]]; then
  (cd "$work" && bash "$case_dir/setup.sh")
fi
args=()
[[ -f "$case_dir/args" ]] && mapfile -t args < "$case_dir/args"

status=0
(cd "$work" && "$tool" check "${args[@]}" >"$scratch/stdout" 2>"$scratch/stderr") || status=$?

failed=0
complain() {
  echo "FAIL: $*"
  failed=1
}
expected_status=$(tr -d '[:space:]' < "$case_dir/status")
[[ "$status" == "$expected_status" ]] || complain "exit status $status, expected $expected_status"
for stream in stdout stderr; do
  if ! cmp -s "$case_dir/$stream" "$scratch/$stream"; then
    complain "$stream differs:"
    diff "$case_dir/$stream" "$scratch/$stream" | head -n 40
  fi
done

# The lines that are diagnostics: FILE:LINE:COLUMN: SEVERITY: ...
file=Settings.txt
for argument in "${args[@]}"; do
  [[ $argument == --* ]] || file=$argument
done
quoted=$(printf '%s' "$file" | sed 's/[][\.*^$/]/\\&/g')
cat "$scratch/stderr" "$scratch/stdout" > "$scratch/all"
grep -E "^$quoted:[0-9]+:[0-9]+: (error|warning|note): " "$scratch/all" > "$scratch/diagnostics"
grep -E "^$quoted:[0-9]+:[0-9]+: (error|warning): " "$scratch/all" > "$scratch/errors-and-warnings"

# An editor's "file:line:" pattern, as vim's %f:%l:%m reads it (a file name
# of any characters, the shortest first), and the gcc problem matcher of VS
# Code and GitHub Actions: they must find the diagnostics and nothing else.
grep -P '^(.+?):(\d+):' "$scratch/all" > "$scratch/editor" || true
grep -P '^(.*):(\d+):(\d+):\s+(warning|error):\s+(.*)$' "$scratch/all" > "$scratch/matcher" || true
cmp -s "$scratch/diagnostics" "$scratch/editor" ||
  complain "the file:line: pattern finds other lines: $(diff "$scratch/diagnostics" "$scratch/editor")"
cmp -s "$scratch/errors-and-warnings" "$scratch/matcher" ||
  complain "the gcc problem matcher finds other lines: $(diff "$scratch/errors-and-warnings" "$scratch/matcher")"
exit $failed
