#!/usr/bin/env bash
# The bash completion, run the way bash runs it: bash-completion loaded, the
# line split into COMP_WORDS as readline splits it, and the completion
# function asked for COMPREPLY, in a folder of stencils, other files and
# subfolders.
set -u
tool=${1:?usage: completion_test.sh TKLDR COMPLETION_FILE}
completion=${2:?usage: completion_test.sh TKLDR COMPLETION_FILE}
loader=/usr/share/bash-completion/bash_completion
[ -f "$loader" ] || { echo "SKIPPED: bash-completion is not installed"; exit 77; }

completion=$(cd "$(dirname "$completion")" && pwd)/$(basename "$completion")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=$work/files
mkdir -p "$work/bin" "$files/pads/deeper" "$files/notes.tpd"
ln -s "$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")" "$work/bin/tkldr"
touch "$files"/{keypad.tpd,editor.tpd,readme.txt,image.bin} "$files/pads"/{left.tpd,right.tpd}

cat >"$work/run.sh" <<'SCRIPT'
source "$1"
source "$2"
# Outside a real completion compopt refuses to run; its options are not
# what these cases look at.
compopt() { :; }
# LINE as readline splits it: at blanks, and '=' as a word of its own.
complete_line() {
    local line=$1 word
    local -a blank_words
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMP_WORDS=()
    read -ra blank_words <<<"$line"
    for word in "${blank_words[@]}"; do
        while [[ $word == *=* ]]; do
            [[ -n ${word%%=*} ]] && COMP_WORDS+=("${word%%=*}")
            COMP_WORDS+=("=")
            word=${word#*=}
        done
        [[ -n $word ]] && COMP_WORDS+=("$word")
    done
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tkldr tkldr "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort -u | tr '\n' ' ' | sed 's/ $//'
}
while IFS='|' read -r line expected; do
    got=$(complete_line "$line")
    if [[ $expected == '~'* ]]; then
        # Every word given must be among the completions.
        for word in ${expected#\~}; do
            [[ " $got " == *" $word "* ]] || echo "FAIL: '$line' does not offer $word (offers: $got)"
        done
    elif [[ $got != "$expected" ]]; then
        echo "FAIL: '$line' offers '$got', not '$expected'"
    fi
done
SCRIPT

# LINE|COMPLETIONS: exactly these, or with ~ at least these. Options
# complete in their long form, every one that --help names.
options=$("$tool" --help | grep -oE '(^|[[:space:],[|])--[[:alpha:]][[:alnum:]-]*' |
    sed -E 's/^[[:space:],[|]+//' | sort -u | tr '\n' ' ')
cases="tkldr |editor keypad notes.tpd pads
tkldr ke|keypad
tkldr pads/|pads/deeper pads/left pads/right
tkldr keypad |1 2
tkldr keypad 1 |
tkldr --check keypad |editor keypad notes.tpd pads
tkldr --check pads/l|pads/left
tkldr --image out.bin ed|editor
tkldr --image=out.bin -- ed|editor
tkldr --image |editor.tpd image.bin keypad.tpd notes.tpd pads readme.txt
tkldr --image=im|image.bin
tkldr --device r|readme.txt
tkldr --trace pads/|pads/deeper pads/left.tpd pads/right.tpd
tkldr --from-image i|image.bin
tkldr --from-device=i|image.bin
tkldr --from-image image.bin |1 2
tkldr --from-image image.bin --list |
tkldr --undo |1 2
tkldr --undo 1 |
tkldr --history |
tkldr --backup im|image.bin
tkldr --decompile keypad |
tkldr --decompile --list |editor keypad notes.tpd pads
tkldr --list keypad |editor keypad notes.tpd pads
tkldr keypad --device image.bin |1 2
tkldr keypad --device image.bin 2 |
tkldr --format |json sarif text
tkldr --preview --format |json text
tkldr --preview keypad --format=|json text
tkldr --lsp |
tkldr --device-size |32K 8K
tkldr --device-size=3|32K
tkldr --link |emulator evdev evdev= serio serio=
tkldr --link=s|serio serio=
tkldr --link serio=|serio0
tkldr --link=serio=ser|serio0
tkldr --slot |1 2
tkldr --restore-keyboard |serio0
tkldr --press 25 --device image.bin |
tkldr --press=25 ke|keypad
tkldr --ch|--check
tkldr --li|--link --list
tkldr --lin|--link
tkldr -|~$options
tkldr --|~$options"

# The uses that --help lists, which come from the tool's table of modes:
# tkldr(1)'s SYNOPSIS must be the same lines, and the completion must offer
# for the words behind each what the use takes there. Optional words are
# left out; of alternatives the first is taken; a value stands for each
# placeholder.
synopses=$("$tool" --help | sed -n '/^Usage: /,/^[^ U]/p' | sed '$d' | sed -E 's/^(Usage:)? +tkldr //')
man=${3:-$(dirname "$completion")/../doc/tkldr.1.scd}
synopsis_failed=false
if [ -f "$man" ]; then
    man_synopses=$(sed -n '/^# SYNOPSIS/,/^# /p' "$man" | grep '^\*tkldr\*' | tr -d '*_' |
        sed 's/^tkldr //')
    [ "$man_synopses" = "$synopses" ] || {
        echo "FAIL: tkldr(1)'s SYNOPSIS is not the uses of --help:"
        diff <(echo "$man_synopses") <(echo "$synopses")
        synopsis_failed=true
    }
fi
# The README's "Running it" shows the same uses.
readme=$(dirname "$man")/../README.md
if [ -f "$readme" ]; then
    readme_synopses=$(sed -n '/^## Running it/,/^[^ #]/p' "$readme" | grep '^    tkldr ' |
        sed 's/^    tkldr //')
    [ "$readme_synopses" = "$synopses" ] || {
        echo "FAIL: the README's Running it is not the uses of --help:"
        diff <(echo "$readme_synopses") <(echo "$synopses")
        synopsis_failed=true
    }
fi
stencils="editor keypad notes.tpd pads"
while read -r use; do
    line=tkldr depth=0 tail= skip_value=false
    for token in $use; do
        if $skip_value; then skip_value=false; continue; fi
        case $token in
            '[SLOT]' | '[PORT]') tail="${tail:+$tail }${token//[][]/}"; continue ;;
            STENCIL | STENCIL...) tail=$token; continue ;;
        esac
        if [[ $token == '['* ]] || ((depth > 0)); then
            # A stencil as the last of optional alternatives (--press).
            [[ $token == 'STENCIL]' ]] && tail=STENCIL
            [[ $token == '['* ]] && ((depth++))
            [[ $token == *']' || $token == *']...' ]] && ((depth--))
            continue
        fi
        case $token in
            *'|'*) line+=" ${token%%|*}"; [[ $token == *'--image' ]] && skip_value=true ;;
            FILE) line+=" image.bin" ;;
            OUT) line+=" out.img" ;;
            *) line+=" $token" ;;
        esac
    done
    case $tail in
        'STENCIL') cases+=$'\n'"$line |$stencils"$'\n'"$line keypad |" ;;
        'STENCIL...') cases+=$'\n'"$line |$stencils"$'\n'"$line keypad |$stencils" ;;
        'STENCIL SLOT') cases+=$'\n'"$line |$stencils"$'\n'"$line keypad |1 2" ;;
        SLOT) cases+=$'\n'"$line |1 2"$'\n'"$line 1 |" ;;
        PORT) ;;
        *) cases+=$'\n'"$line |" ;;
    esac
done <<<"$synopses"

# Without serio ports in sysfs, serio0 stands for them.
[ -e /sys/bus/serio/devices/serio0 ] && cases=$(grep -v 'serio0$' <<<"$cases")

output=$(cd "$files" && PATH="$work/bin:$PATH" bash --norc --noprofile "$work/run.sh" "$loader" \
    "$completion" <<<"$cases" 2>&1)
if [ -z "$output" ] && ! $synopsis_failed; then echo "completion: all $(wc -l <<<"$cases") cases passed"; exit 0; fi
echo "$output"
exit 1
