#!/bin/sh
# Writes the stencil page's source: the hand-written text with the key-name
# and character tables filled in from the tool's own key tables, so that the
# page can never name a key or a byte the tool does not have.
# Usage: key_tables_page.sh KEY_TABLES_CPP PAGE_IN PAGE_OUT
set -eu
tables=$1 page_in=$2 page_out=$3
tmp=$page_out.tmp
trap 'rm -f "$tmp" "$tmp.keys" "$tmp.chars"' EXIT

# The tables are literal blocks in columns, which the page shows as they
# are at 80 columns; in them scdoc still takes a backslash as an escape.
awk -v keys="$tmp.keys" -v chars="$tmp.chars" '
function esc(s) { gsub(/\\/, "\\\\", s); return s }
# A long description keeps what stands before its parenthesis; the page says
# the rest in its text.
function short(s) { if (length(s) > 40 && index(s, " (") > 0) s = substr(s, 1, index(s, " (") - 1); return s }
function hex_bytes(list,   n, parts, i, out) {
    n = split(list, parts, /[ ,]+/); out = ""
    for (i = 1; i <= n; i++) if (parts[i] != "") out = out (out == "" ? "" : " ") toupper(substr(parts[i], 3))
    return out
}
# A key-name row: {"NAME", LENGTH, {BYTES}}, // KEY
match($0, /^ *\{"[^"]+", *[0-9], *\{[^}]*\}\}, *\/\/ */) {
    row = substr($0, RSTART, RLENGTH); key = substr($0, RSTART + RLENGTH)
    name = row; sub(/^ *\{"/, "", name); sub(/".*/, "", name)
    bytes = row; sub(/^[^{]*\{[^{]*\{/, "", bytes); sub(/\}.*/, "", bytes)
    n_names++
    if (key == "control word") { n_controls++; next }
    token = name == "<" ? "<<>" : name == ">" ? "<>>" : "<" name ">"
    if (!n_keys++) printf "```\n%-10s%-10s%s\n", "Token", "Bytes", "Key" > keys
    printf "%-10s%-10s%s\n", esc(token), hex_bytes(bytes), esc(short(key)) > keys
    next
}
# A character row: {CODE, SHIFTED}, // 0xNN CHARACTER KEY
match($0, /^ *\{0x[0-9A-Fa-f]+, *(true|false)\}, *\/\/ *0x[0-9A-Fa-f]+ +/) {
    row = substr($0, RSTART, RLENGTH); rest = substr($0, RSTART + RLENGTH)
    split(row, f, /[{}, ]+/); code = toupper(substr(f[2], 3)); shifted = f[3] == "true"
    byte = row; sub(/.*\/\/ *0x/, "", byte); sub(/ +$/, "", byte)
    character = rest; sub(/ .*/, "", character)
    key = rest; sub(/^[^ ]+ +/, "", key)
    n_chars++
    if (code == "00") {
        # Neither is typed as text; their key names type them.
        bytes = "none"
        key = character == "<" ? "opens a token (type it as <<>)" : "an error (type it as <>>)"
    } else {
        bytes = shifted ? "12 " code " 12" : code
    }
    if (character ~ /^[A-Z]$/) character = character " or " tolower(character)
    if (n_chars == 1) printf "```\n%-7s%-12s%-10s%s\n", "Byte", "Character", "Bytes", "Key" > chars
    printf "%-7s%-12s%-10s%s\n", "0x" byte, esc(character), bytes, esc(short(key)) > chars
    next
}
END {
    # Every name of the table, and every printable character but the lower-case letters.
    print "```" > keys; print "```" > chars
    close(keys); close(chars)
    if (n_names != 72 || n_controls != 5 || n_chars != 69) {
        printf "key_tables_page.sh: read %d names (%d control words) and %d characters; the table layout has changed\n", n_names, n_controls, n_chars > "/dev/stderr"
        exit 1
    }
}' "$tables"

awk -v keys="$tmp.keys" -v chars="$tmp.chars" '
$0 == "@KEY_NAMES@" { while ((getline line < keys) > 0) print line; next }
$0 == "@CHARACTERS@" { while ((getline line < chars) > 0) print line; next }
{ print }' "$page_in" >"$tmp"
mv "$tmp" "$page_out"
