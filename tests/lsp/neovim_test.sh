#!/bin/sh
# A real client: Neovim, headless, with the editor files as installed,
# against the language server. Skipped (77) where Neovim is missing.
# Usage: neovim_test.sh LSP_SERVER EDITORS_SOURCE_DIR SYNTAX_FILE
set -eu
server=$1 editors=$2 syntax=$3
command -v nvim >/dev/null || { echo "neovim: nvim is missing"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/site/ftdetect" "$dir/site/ftplugin" "$dir/site/syntax"
cp "$editors/ftdetect/tpd.vim" "$dir/site/ftdetect/"
cp "$editors/ftplugin/tpd.lua" "$dir/site/ftplugin/"
cp "$syntax" "$dir/site/syntax/"
export TKLDR_LSP_SERVER="$server" TKLDR_LSP_STATUS="$dir/status" TKLDR_LSP_DIR="$dir"
HOME=$dir XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/data XDG_STATE_HOME=$dir/state \
  timeout 60 nvim --headless -u NONE -i NONE --cmd "set rtp^=$dir/site" \
  -c "luafile $(dirname "$0")/neovim_test.lua" </dev/null
status=$(cat "$dir/status" 2>/dev/null || echo none)
if [ "$status" != 0 ]; then
  echo "neovim: the server ended with status $status, not 0"
  exit 1
fi
echo "neovim: line ends, diagnostics, hover on K, completion, a quick fix, a save, a rename and shutdown as a client sees them"
