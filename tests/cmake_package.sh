#!/usr/bin/env bash
# Installs fab-set from a build tree, then builds a small project that finds
# the installed CMake package and runs fab_set_compile(): once, after a value
# changed, after a module was added and once with nothing changed; the
# outputs are checked against a direct run of fab-set each time.
#
#   cmake_package.sh BUILD_DIR GENERATOR
set -uo pipefail
build=$1
generator=$2
if [[ $generator == Ninja ]] && ! command -v ninja >/dev/null; then
  echo "skipped: ninja is not installed (Debian: ninja-build)"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: install"; exit 1; }

project=$scratch/project
mkdir -p "$project"
cat > "$project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(consumer NONE)
find_package(fab-set 1 REQUIRED)
fab_set_compile(configuration SETTINGS Settings.txt)
fab_set_compile(elsewhere SETTINGS Settings.txt OUTPUT_DIRECTORY generated)
get_target_property(declared configuration FAB_SET_OUTPUTS)
file(WRITE "${CMAKE_BINARY_DIR}/declared.txt" "${declared}")
EOF
printf '[FAB0001]\r\n:1:speed=100\r\n[FAB0002]\r\n:1:level=-1\r\n' > "$project/Settings.txt"

binary=$scratch/build
# The outputs of a direct run over the project's settings, in REFERENCE.
expect_outputs() {
  local context=$1 reference=$scratch/reference
  rm -rf "$reference" && mkdir "$reference"
  (cd "$reference" && "$prefix/bin/fab-set" "$project/Settings.txt") || fail "$context: reference run"
  for directory in "$binary" "$binary/generated"; do
    for file in "$reference"/*; do
      cmp -s "$file" "$directory/$(basename "$file")" ||
        fail "$context: $(basename "$file") in $directory differs from fab-set's"
    done
  done
}

build_project() {
  cmake --build "$binary" > "$scratch/log" 2>&1 || { cat "$scratch/log"; fail "$1: build"; }
}

cmake -S "$project" -B "$binary" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null ||
  { echo "FAIL: configure"; exit 1; }
build_project "first build"
expect_outputs "first build"
grep -q "FAB0002.CFG" "$binary/declared.txt" || fail "first build: FAB0002.CFG is not declared"

# A value changes: its module's CFG file is rewritten, the other stays.
touch -d '2020-01-01' "$binary/FAB0001.CFG" "$binary/FAB0002.CFG"
sed -i 's/level=-1/level=7/' "$project/Settings.txt"
build_project "after a changed value"
expect_outputs "after a changed value"
[[ $(stat -c %Y "$binary/FAB0001.CFG") == $(date -d 2020-01-01 +%s) ]] ||
  fail "after a changed value: FAB0001.CFG was touched"
[[ $(stat -c %Y "$binary/FAB0002.CFG") != $(date -d 2020-01-01 +%s) ]] ||
  fail "after a changed value: FAB0002.CFG was not rewritten"

# A module is added: the project re-configures, and the new output is declared.
printf '[FAB0003]\r\n:2:gain=0x1F\r\n' >> "$project/Settings.txt"
build_project "after a new module"
expect_outputs "after a new module"
[[ -f "$binary/FAB0003.CFG" ]] || fail "after a new module: no FAB0003.CFG"
grep -q "FAB0003.CFG" "$binary/declared.txt" || fail "after a new module: FAB0003.CFG is not declared"

# Nothing changes: fab-set does not run.
build_project "with nothing changed"
! grep -q "fab-set Settings.txt" "$scratch/log" || fail "with nothing changed: fab-set ran again"
exit $failed
