#!/usr/bin/env bash
# The man pages as man shows them: the formatter has nothing to warn about,
# every option that `tkldr --help` names stands in tkldr(1), and every
# environment variable that the sources read stands under ENVIRONMENT, so an
# option or a variable added without its documentation shows up here.
set -u
usage="usage: man_test.sh TKLDR PAGES_DIR SOURCE_DIR"
tool=${1:?$usage}
pages=${2:?$usage}
source=${3:?$usage}
command -v man >/dev/null || { echo "SKIPPED: man is not installed"; exit 77; }
[ -f "$pages/tkldr.1" ] || { echo "SKIPPED: the man pages were not built (scdoc is missing)"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for page in tkldr.1 tkldr-stencil.5; do
    for width in 80 200; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=$width man --warnings -l "$pages/$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man --warnings on $page at width $width: $warnings"
    done
done

# Unhyphenated and in plain ASCII, so an option reads as it is typed.
text=$(LC_ALL=C MANWIDTH=200 man --nh --nj -l "$pages/tkldr.1" 2>/dev/null | col -b)
[ -n "$text" ] || fail "tkldr(1) renders empty"
options=$("$tool" --help | grep -oE '(^|[[:space:],[|])--?[[:alpha:]][[:alnum:]-]*' |
    sed -E 's/^[[:space:],[|]+//' | sort -u)
[ -n "$options" ] || fail "tkldr --help names no option"
for option in $options; do
    grep -qE -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|$)" <<<"$text" ||
        fail "tkldr --help names $option, tkldr(1) does not"
done

# And the other way round: every option that tkldr(1) sets in bold is one
# that --help names, so an option taken away leaves no page behind.
for option in $(grep -oE '\*--?[a-z][a-z-]*' "$source/doc/tkldr.1.scd" | tr -d '*' | sort -u); do
    grep -qxF -- "$option" <<<"$options" || fail "tkldr(1) names $option, tkldr --help does not"
done

# Each getenv("NAME"), or getenv(CONSTANT) with the NAME the constant is
# defined as. The section runs to the next heading, which stands flush left.
environment=$(sed -n '/^ENVIRONMENT$/,/^[A-Z]/p' <<<"$text")
[ -n "$environment" ] || fail "tkldr(1) has no ENVIRONMENT section"
calls=$(grep -rhoE 'getenv\(("[A-Z_]+"|[A-Z_]+)\)' "$source/src" | sed -E 's/^getenv\((.*)\)$/\1/' | sort -u)
[ -n "$calls" ] || fail "no getenv found under $source/src"
for call in $calls; do
    case $call in
    \"*) name=${call//\"/} ;;
    *) name=$(grep -rhoE "\\b$call = \"[A-Z_]+\"" "$source/src" | sed -E 's/.*"(.*)"/\1/' | head -n 1) ;;
    esac
    [ -n "$name" ] || { fail "getenv($call): what $call names is not found"; continue; }
    grep -qE -- "(^|[^[:alnum:]_])${name}([^[:alnum:]_]|$)" <<<"$environment" ||
        fail "the tool reads \$$name, and tkldr(1)'s ENVIRONMENT does not name it"
done

if [ "$failures" -eq 0 ]; then echo "man pages: all checks passed"; exit 0; fi
exit 1
