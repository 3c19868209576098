#!/bin/sh
# Writes the language server's descriptions of the key names and characters
# from the comments of the tool's own key tables, so that a hover or a
# completion can never describe a key the tables do not have.
# Usage: key_descriptions.sh KEY_TABLES_CPP OUT
set -eu
tables=$1 out=$2
tmp=$out.tmp
trap 'rm -f "$tmp"' EXIT
awk '
function quote(s) { gsub(/\\/, "\\\\", s); gsub(/"/, "\\\"", s); return "\"" s "\"" }
BEGIN { print "// Made by key_descriptions.sh from the key tables; do not edit." }
match($0, /^ *\{"[^"]+", *[0-9], *\{[^}]*\}\}, *\/\/ */) {
    row = substr($0, RSTART, RLENGTH); key = substr($0, RSTART + RLENGTH)
    name = row; sub(/^ *\{"/, "", name); sub(/".*/, "", name)
    if (!n_keys++) print "constexpr KeyDescription key_descriptions[] = {"
    printf "    {%s, %s},\n", quote(name), quote(key)
    next
}
match($0, /^ *\{0x[0-9A-Fa-f]+, *(true|false)\}, *\/\/ *0x[0-9A-Fa-f]+ +/) {
    if (n_keys && !n_chars) print "};"
    row = substr($0, RSTART, RLENGTH); rest = substr($0, RSTART + RLENGTH)
    byte = row; sub(/.*\/\/ *0x/, "", byte); sub(/ +$/, "", byte)
    key = rest; sub(/^[^ ]+ +/, "", key)
    if (!n_chars++) print "constexpr CharDescription char_descriptions[] = {"
    printf "    {0x%s, %s},\n", byte, quote(key)
    next
}
END {
    print "};"
    if (n_keys != 72 || n_chars != 69) {
        printf "key_descriptions.sh: read %d names and %d characters; the table layout has changed\n", n_keys, n_chars > "/dev/stderr"
        exit 1
    }
}' "$tables" >"$tmp"
mv "$tmp" "$out"
