#!/bin/sh
# Writes the editors' syntax file for stencils with the key names of the
# tool's own key tables, so that it highlights exactly the names the
# translator knows.
# Usage: syntax.sh KEY_TABLES_CPP SYNTAX_IN SYNTAX_OUT
set -eu
tables=$1 syntax_in=$2 syntax_out=$3
tmp=$syntax_out.tmp
trap 'rm -f "$tmp"' EXIT
# The names as one very-nomagic alternation: in \V only the backslash is
# special, and no name holds one; the control words have their own rule.
names=$(awk '
match($0, /^ *\{"[^"]+", *[0-9], *\{[^}]*\}\}, *\/\/ */) {
    key = substr($0, RSTART + RLENGTH)
    name = $0; sub(/^ *\{"/, "", name); sub(/".*/, "", name)
    n++
    if (key == "control word") next
    if (index(name, "\\") || index(name, "\"")) { print "syntax.sh: a name the pattern cannot hold: " name > "/dev/stderr"; exit 1 }
    list = list (list == "" ? "" : "\\|") name
}
END {
    if (n != 72) { printf "syntax.sh: read %d names; the table layout has changed\n", n > "/dev/stderr"; exit 1 }
    print "\\%(" list "\\)"
}' "$tables")
awk -v names="$names" '{ i = index($0, "@KEY_NAMES@"); if (i) $0 = substr($0, 1, i - 1) names substr($0, i + 11); print }' \
  "$syntax_in" >"$tmp"
mv "$tmp" "$syntax_out"
