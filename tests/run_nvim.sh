#!/usr/bin/env bash
# Runs a Lua test in a headless Neovim with FAB_CFG, EDITORS and WORK (a
# fresh directory) set; skipped (77) where Neovim is not installed.
#   run_nvim.sh SCRIPT.lua FAB_CFG EDITORS_DIR
set -uo pipefail
script=$1 tool=$2 editors=$3
if ! command -v nvim >/dev/null; then
  echo "skipped: Neovim is not installed (Debian: neovim)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
timeout 120 nvim --headless --clean -i NONE -n \
  -c "lua FAB_CFG='$tool' EDITORS='$editors' WORK='$work'" -c "luafile $script" </dev/null
