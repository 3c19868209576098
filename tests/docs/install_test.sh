#!/usr/bin/env bash
# `cmake --install` into a DESTDIR, under two prefixes, and the Debian
# package that CPack makes, checked file by file: each file where it belongs,
# with the content it comes from, and nothing else.
set -u
build=${1:?usage: install_test.sh BUILD_DIR SOURCE_DIR}
source=${2:?usage: install_test.sh BUILD_DIR SOURCE_DIR}
build=$(cd "$build" && pwd)
source=$(cd "$source" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# What goes where, relative to the prefix, and where it comes from.
expected="bin/tkldr $build/tkldr
share/bash-completion/completions/tkldr $source/completions/tkldr
share/doc/tkldr/README.md $source/README.md
share/doc/tkldr/examples/editor.tpd $source/examples/editor.tpd
share/doc/tkldr/examples/keypad.tpd $source/examples/keypad.tpd
share/vim/vimfiles/ftdetect/tpd.vim $source/editors/ftdetect/tpd.vim
share/vim/vimfiles/syntax/tpd.vim $build/editors/syntax/tpd.vim
share/nvim/site/ftdetect/tpd.vim $source/editors/ftdetect/tpd.vim
share/nvim/site/syntax/tpd.vim $build/editors/syntax/tpd.vim
share/nvim/site/ftplugin/tpd.lua $source/editors/ftplugin/tpd.lua"
if [ -f "$build/doc/tkldr.1" ]; then
    expected+="
share/man/man1/tkldr.1 $build/doc/tkldr.1
share/man/man5/tkldr-stencil.5 $build/doc/tkldr-stencil.5"
else
    echo "note: the man pages were not built (scdoc is missing); the install has none"
fi

check_tree() { # ROOT PREFIX WHAT
    local root=$1 prefix=$2 what=$3 path origin
    local want got
    want=$(while read -r path origin; do echo "${prefix#/}/$path"; done <<<"$expected" | sort)
    got=$(cd "$root" && find . ! -type d | sed 's|^\./||' | sort)
    [ "$got" = "$want" ] || { fail "$what installs other files than it should"; diff <(echo "$want") <(echo "$got"); }
    while read -r path origin; do
        local file=$root$prefix/$path
        [ -f "$file" ] || continue
        cmp -s "$file" "$origin" || fail "$what: $prefix/$path differs from $origin"
    done <<<"$expected"
    [ -x "$root$prefix/bin/tkldr" ] || fail "$what: $prefix/bin/tkldr is not executable"
    # bash-completion finds the completion by itself under the prefix.
    local loader=/usr/share/bash-completion/bash_completion
    if [ -f "$loader" ]; then
        XDG_DATA_DIRS=$root$prefix/share bash --norc --noprofile -c \
            "source $loader; __load_completion tkldr && complete -p tkldr" >/dev/null 2>&1 ||
            fail "$what: bash-completion does not find the completion under $prefix/share"
    fi
    "$root$prefix/bin/tkldr" --version >/dev/null || fail "$what: the installed tool does not run"
    if [ -f "$root$prefix/share/man/man1/tkldr.1" ]; then
        local mode
        mode=$(stat -c %a "$root$prefix/share/man/man1/tkldr.1")
        [ "$mode" = 644 ] || fail "$what: tkldr.1 has mode $mode"
    fi
}

# The version has one source, project(VERSION) in CMakeLists.txt.
project_version=$(sed -nE 's/^project\(tkldr VERSION ([0-9.]+).*/\1/p' "$source/CMakeLists.txt")
[ -n "$project_version" ] || fail "CMakeLists.txt names no project version"
[ "$("$build/tkldr" --version)" = "tkldr $project_version" ] ||
    fail "tkldr --version says '$("$build/tkldr" --version)', the project is $project_version"

for prefix in /usr /opt/tkldr; do
    root=$work/destdir$(tr / - <<<"$prefix")
    if DESTDIR=$root cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
        check_tree "$root" "$prefix" "cmake --install --prefix $prefix"
    else
        fail "cmake --install --prefix $prefix failed"; cat "$work/install.log"
    fi
done

# The Debian package installs the same under /usr.
if command -v dpkg-deb >/dev/null && [ -f "$build/CPackConfig.cmake" ]; then
    if (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package") \
        >"$work/cpack.log" 2>&1; then
        deb=$(ls "$work"/package/*.deb 2>/dev/null | head -1)
        if [ -z "$deb" ]; then
            fail "cpack made no .deb"; cat "$work/cpack.log"
        else
            dpkg-deb -x "$deb" "$work/deb-root" && check_tree "$work/deb-root" /usr "the Debian package"
            [ "$(dpkg-deb -f "$deb" Package)" = tkldr ] || fail "the package is not named tkldr"
            [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "the package names no maintainer"
            [ "$(dpkg-deb -f "$deb" Version)" = "$("$build/tkldr" --version | awk '{print $NF}')" ] ||
                fail "the package's version is not the tool's"
        fi
    else
        fail "cpack -G DEB failed"; cat "$work/cpack.log"
    fi
else
    echo "note: no dpkg-deb; the Debian package is not checked"
fi

if [ "$failures" -eq 0 ]; then echo "install: all checks passed"; exit 0; fi
exit 1
