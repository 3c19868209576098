#!/usr/bin/env bash
# What --preview costs where a user waits for it: the full-size realistic
# stencil's --preview (230 keys, every key's events and text on the US
# layout) against its --check, and the keymap's compile on its own (the
# preview of a one-key stencil less that stencil's check), with the tool's
# start-up (--version) for scale. The goal: the preview within the check
# plus the keymap.
#
# The commands take turns, round after round, and each figure is the
# median of its rounds: a machine busy with something else slows every
# command of a round alike, and a slow or a lucky round does not move a
# median.
# Usage: bench/preview.sh [TKLDR] [ROUNDS]
set -euo pipefail
tool=${1:-build/tkldr}
rounds=${2:-41}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$(dirname "$0")/full_stencil.py" "$work/full.tpd"
printf '<0>\r\n<DELAY=20>\r\n<1>a\r\n' >"$work/one.tpd"
"$tool" --check "$work/full" | grep -q ': OK,' || { "$tool" --check "$work/full"; exit 1; }

names=(start check preview json one_check one_preview)
commands=(
  "--version"
  "--check $work/full"
  "--preview $work/full"
  "--preview --format=json $work/full"
  "--check $work/one"
  "--preview $work/one"
)
for name in "${names[@]}"; do : >"$work/$name"; done
for _ in $(seq "$rounds"); do
  for i in "${!names[@]}"; do
    # shellcheck disable=SC2086 # the arguments are words
    start=$EPOCHREALTIME
    "$tool" ${commands[$i]} >/dev/null 2>&1
    end=$EPOCHREALTIME
    echo "$start $end" >>"$work/${names[$i]}"
  done
done
median() {  # of a file's runs, in ms
  awk '{printf "%.3f\n", ($2 - $1) * 1000}' "$work/$1" | sort -n |
    awk '{v[NR] = $1} END {printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
start=$(median start) check=$(median check) preview=$(median preview) json=$(median json)
keymap=$(awk "BEGIN{printf \"%.1f\", $(median one_preview) - $(median one_check)}")
echo "full-size stencil, median of $rounds rounds: start-up $start ms, --check $check ms," \
  "--preview $preview ms (--format=json $json ms), the keymap $keymap ms"
echo "preview less check: $(awk "BEGIN{printf \"%.1f\", $preview - $check}") ms;" \
  "goal: within the keymap's $keymap ms"
