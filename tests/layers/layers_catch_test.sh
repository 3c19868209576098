#!/usr/bin/env bash
# The layers test fails where it must: on a copy of the sources, an upward
# include written from src/ and an include found nowhere each make it fail,
# and the copy as it is passes.
# Usage: layers_catch_test.sh SOURCE_DIR
set -euo pipefail
top=${1:?usage: layers_catch_test.sh SOURCE_DIR}
layers=$top/tests/layers/layers_test.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

copy() {
    rm -rf "$work/tree"
    mkdir "$work/tree"
    cp -r "$top/src" "$top/emulator" "$work/tree/"
}

# $1: what the case is; $2: the line added to src/stencil/image.cpp; $3:
# what the test must say.
expect_failure() {
    copy
    echo "$2" >>"$work/tree/src/stencil/image.cpp"
    if "$layers" "$work/tree" >"$work/out" 2>&1; then
        echo "layers_catch: $1 passed the layers test"
        failed=1
    elif ! grep -qF "$3" "$work/out"; then
        echo "layers_catch: $1 failed it without saying \"$3\":"
        cat "$work/out"
        failed=1
    fi
}

copy
if ! "$layers" "$work/tree" >"$work/out" 2>&1; then
    echo "layers_catch: the untouched copy fails the layers test:"
    cat "$work/out"
    failed=1
fi
expect_failure "an upward include from src/" '#include "control/modes.hpp"' \
    "src/stencil/image.cpp includes src/control/modes.hpp of a higher folder"
expect_failure "an upward include beside the file" '#include "../control/modes.hpp"' \
    "src/stencil/image.cpp includes src/control/modes.hpp of a higher folder"
expect_failure "an include found nowhere" '#include "stencil/no_such_header.hpp"' \
    "src/stencil/image.cpp includes \"stencil/no_such_header.hpp\", which is found nowhere"
[ "$failed" -eq 0 ] && echo "layers_catch: the layers test fails on each"
exit "$failed"
