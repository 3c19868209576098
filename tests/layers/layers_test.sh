#!/usr/bin/env bash
# The layers run one way: no file includes one of a higher folder, the
# emulator (the peer) includes nothing of the tool, and the include graph
# has no circle, folder by folder or file by file. An include is found as the
# compiler finds it: beside the file, then in src/, then in the build's
# generated files, then in the emulator; one found nowhere fails the test.
# Usage: layers_test.sh SOURCE_DIR [GENERATED_DIR]
set -euo pipefail
top=${1:?usage: layers_test.sh SOURCE_DIR [GENERATED_DIR]}
generated=${2:-}
cd "$top"

# Lowest first; a folder may include its own files and those of lower folders.
rank() {
    case $1 in
    src/base/*) echo 0 ;;
    src/stencil/*) echo 1 ;;
    src/platform/*) echo 2 ;;
    src/device/*) echo 3 ;;
    src/lsp/*) echo 4 ;;
    src/control/*) echo 5 ;;
    emulator/*) echo -1 ;;
    *) echo 99 ;;
    esac
}

# Where `#include "$2"` in file $1 leads, relative to the top; empty when
# nowhere. A generated header counts as the source folder's that it is made
# for (base/version.hpp from src/base/version.hpp.in).
resolve() {
    local dir
    dir=$(dirname "$1")
    for place in "$dir" src; do
        if [ -f "$place/$2" ]; then
            realpath -m --relative-to=. "$place/$2"
            return
        fi
    done
    if { [ -n "$generated" ] && [ -f "$generated/$2" ]; } || [ -f "src/$2.in" ]; then
        realpath -m --relative-to=. "src/$2"
        return
    fi
    [ -f "emulator/$2" ] && echo "emulator/$2"
    return 0
}

edges=$(mktemp)
folders=$(mktemp)
trap 'rm -f "$edges" "$folders"' EXIT
failed=0
while IFS= read -r file; do
    while IFS= read -r included; do
        target=$(resolve "$file" "$included")
        if [ -z "$target" ]; then
            echo "layers: $file includes \"$included\", which is found nowhere"
            failed=1
            continue
        fi
        echo "$file $target" >>"$edges"
        from=$(rank "$file") to=$(rank "$target")
        if [ "$from" -eq -1 ] && [ "$to" -ne -1 ]; then
            echo "layers: $file (the emulator) includes $target of the tool"
            failed=1
        elif [ "$to" -gt "$from" ] && [ "$from" -ne -1 ]; then
            echo "layers: $file includes $target of a higher folder"
            failed=1
        fi
        [ "$(dirname "$file")" = "$(dirname "$target")" ] || echo "$(dirname "$file") $(dirname "$target")" >>"$folders"
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find src emulator -name '*.cpp' -o -name '*.hpp' | sort)

for graph in "$edges" "$folders"; do
    if ! tsort "$graph" >/dev/null 2>"$graph.err"; then
        echo "layers: the include graph has a circle:"
        sort -u "$graph.err" | grep -v "input contains a loop"
        failed=1
    fi
    rm -f "$graph.err"
done
[ "$failed" -eq 0 ] && echo "layers: $(wc -l <"$edges") includes, all downward, no circle"
exit "$failed"
