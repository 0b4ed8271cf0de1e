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
fab_set_compile(warned SETTINGS Warned.txt OUTPUT_DIRECTORY warned)
fab_set_compile(quiet SETTINGS Warned.txt OUTPUT_DIRECTORY quiet WARNINGS OFF)
get_target_property(declared configuration FAB_SET_OUTPUTS)
file(WRITE "${CMAKE_BINARY_DIR}/declared.txt" "${declared}")
EOF
printf '[FAB0001]\r\n:1:speed=100\r\n[FAB0002]\r\n:1:level=-1\r\n' > "$project/Settings.txt"
# A file fab-set takes, with a value that stores other than written.
printf '[FAB0001]\r\n:2:mask= 0x1F\r\n' > "$project/Warned.txt"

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

# Edits are a second after the last build: a build system compares times,
# and the file system's clock is coarser than a quick test.
edit() {
  sleep 1
  "$@"
}

build_project() {
  cmake --build "$binary" > "$scratch/log" 2>&1 || { cat "$scratch/log"; fail "$1: build"; }
}

cmake -S "$project" -B "$binary" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null ||
  { echo "FAIL: configure"; exit 1; }
build_project "first build"
expect_outputs "first build"
# The warnings of a file fab-set takes stand in the log, in the form editors
# read, unless they are turned off.
grep -q "Warned.txt:2:9: warning: a blank before \"0x\"" "$scratch/log" ||
  { cat "$scratch/log"; fail "first build: the warning is not in the log"; }
[[ $(grep -c "warning: a blank before" "$scratch/log") == 1 ]] ||
  fail "first build: WARNINGS OFF showed the warning too"
[[ -f "$binary/quiet/FAB0001.CFG" && -f "$binary/warned/FAB0001.CFG" ]] ||
  fail "first build: the warned settings were not compiled"
grep -q "FAB0002.CFG" "$binary/declared.txt" || fail "first build: FAB0002.CFG is not declared"

# A value changes: its module's CFG file is rewritten, the other stays, and
# CMake does not configure again: the set of outputs is the same.
touch -d '2020-01-01' "$binary/FAB0001.CFG" "$binary/FAB0002.CFG"
edit sed -i 's/level=-1/level=7/' "$project/Settings.txt"
build_project "after a changed value"
expect_outputs "after a changed value"
! grep -q "Configuring done" "$scratch/log" || fail "after a changed value: CMake configured again"
# A comment is added: fab-set runs, nothing is configured.
edit eval 'printf "# a comment\r\n" >> "$project/Settings.txt"'
build_project "after a new comment"
! grep -q "Configuring done" "$scratch/log" || fail "after a new comment: CMake configured again"
[[ $(stat -c %Y "$binary/FAB0001.CFG") == $(date -d 2020-01-01 +%s) ]] ||
  fail "after a changed value: FAB0001.CFG was touched"
[[ $(stat -c %Y "$binary/FAB0002.CFG") != $(date -d 2020-01-01 +%s) ]] ||
  fail "after a changed value: FAB0002.CFG was not rewritten"

# A module is added: its file is made, the list of outputs changes, and the
# next build configures again and declares it.
edit eval 'printf "[FAB0003]\r\n:2:gain=0x1F\r\n" >> "$project/Settings.txt"'
build_project "after a new module"
expect_outputs "after a new module"
build_project "the build after a new module"
grep -q "Configuring done" "$scratch/log" || fail "after a new module: CMake did not configure again"
[[ -f "$binary/FAB0003.CFG" ]] || fail "after a new module: no FAB0003.CFG"
grep -q "FAB0003.CFG" "$binary/declared.txt" || fail "after a new module: FAB0003.CFG is not declared"

# Nothing changes: fab-set does not run.
build_project "with nothing changed"
! grep -q "fab-set Settings.txt" "$scratch/log" || fail "with nothing changed: fab-set ran again"

# An output deleted by hand is made again by the next build.
rm "$binary/FAB0002.CFG"
build_project "after a deleted output"
expect_outputs "after a deleted output"

# A settings file that fab-set refuses: the build fails, and its log tells
# why in the form editors read.
cp "$project/Settings.txt" "$scratch/good.txt"
edit eval 'printf "[FAB0004]\r\n:300:x=1\r\n" >> "$project/Settings.txt"'
if cmake --build "$binary" > "$scratch/log" 2>&1; then
  fail "a failing settings file: the build succeeded"
fi
line=$(grep -c '' "$project/Settings.txt")
grep -q "Settings.txt:$line:2: error: tag 300 is outside 0 to 255" "$scratch/log" ||
  { cat "$scratch/log"; fail "a failing settings file: the log does not say why"; }
grep -q "fab-set stops with status 65" "$scratch/log" ||
  fail "a failing settings file: the log does not give fab-set's status"
# Without fab-cfg the log says how to get it.
mv "$prefix/bin/fab-cfg" "$scratch/fab-cfg.away"
cmake --build "$binary" > "$scratch/log" 2>&1
grep -q "fab-cfg, which tells why fab-set stops, is not installed" "$scratch/log" ||
  { cat "$scratch/log"; fail "without fab-cfg: the log does not say how to get the diagnostics"; }
mv "$scratch/fab-cfg.away" "$prefix/bin/fab-cfg"
edit cp "$scratch/good.txt" "$project/Settings.txt"
build_project "after the settings are mended"
expect_outputs "after the settings are mended"

# WARNINGS ERROR: a warning fails the build, and the next build tries again.
strict=$scratch/strict
mkdir -p "$strict"
cat > "$strict/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(strict NONE)
find_package(fab-set 1 REQUIRED)
fab_set_compile(configuration SETTINGS Settings.txt WARNINGS ERROR)
EOF
cp "$project/Warned.txt" "$strict/Settings.txt"
cmake -S "$strict" -B "$scratch/strict-build" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
  >/dev/null || fail "WARNINGS ERROR: configure"
for attempt in first second; do
  if cmake --build "$scratch/strict-build" > "$scratch/log" 2>&1; then
    fail "WARNINGS ERROR: the $attempt build succeeded"
  fi
  grep -q "Settings.txt:2:9: warning: a blank before" "$scratch/log" ||
    { cat "$scratch/log"; fail "WARNINGS ERROR: the $attempt build does not tell the warning"; }
done
edit eval 'printf "[FAB0001]\r\n:2:mask=0x1F\r\n" > "$strict/Settings.txt"'
cmake --build "$scratch/strict-build" > "$scratch/log" 2>&1 ||
  { cat "$scratch/log"; fail "WARNINGS ERROR: the build of a clean file failed"; }
exit $failed
