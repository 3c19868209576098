#!/bin/sh
# A second real client: Emacs with Eglot, headless, against the language
# server. Skipped (77) where Emacs or Eglot is missing.
# Usage: eglot_test.sh LSP_SERVER
set -eu
server=$1
command -v emacs >/dev/null || { echo "eglot: emacs is missing"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
if ! HOME=$dir emacs --batch --no-init-file --eval '(require (quote eglot))' >/dev/null 2>&1; then
  echo "eglot: Eglot is missing"
  exit 77
fi
HOME=$dir TKLDR_LSP_SERVER=$server timeout 90 emacs --batch --no-init-file \
  -l "$(dirname "$0")/eglot_test.el" </dev/null 2>"$dir/log" || { grep -v '^Loading' "$dir/log"; exit 1; }
echo "eglot: diagnostics at their place, hover, the quick fix, completion, formatting, the layout from initializationOptions, a rename and the line ends as Emacs sees them"
