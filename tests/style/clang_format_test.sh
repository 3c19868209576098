#!/usr/bin/env bash
# Every C++ file of the repository is as the root .clang-format lays it
# out; the files that are not name themselves with clang-format's own
# warnings. `clang-format -i FILE` mends one.
# Usage: clang_format_test.sh SOURCE_DIR
set -euo pipefail
top=${1:?usage: clang_format_test.sh SOURCE_DIR}
command -v clang-format >/dev/null || { echo "skipped: no clang-format"; exit 77; }
cd "$top"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.hpp.in')
else
    mapfile -t files < <(find src emulator tests bench -name '*.cpp' -o -name '*.hpp')
fi
clang-format --dry-run --Werror "${files[@]}"
echo "${#files[@]} files as .clang-format lays them out"
