#!/usr/bin/env bash
# What a keyboard layout costs where a user feels it: `tkldr --check
# --layout LAYOUT` of a full-size realistic stencil (bench/full_stencil.py:
# 230 keys, an image near 32K) against `tkldr --check` of the same stencil
# without a layout and against the tool's own start-up (`tkldr --version`),
# best of twenty each. The goal is within start-up + 10 ms. The keymap is
# compiled once per run; what is left is the translation through it.
# Usage: bench/layout.sh [TKLDR] [LAYOUT]
set -euo pipefail
tool=${1:-build/tkldr}
layout=${2:-de}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {  # prints the wall seconds (microsecond clock)
  local start end
  start=$EPOCHREALTIME
  "$@" >"$work/out" 2>&1 || { cat "$work/out"; exit 1; }
  end=$EPOCHREALTIME
  awk "BEGIN{print $end - $start}"
}

python3 "$(dirname "$0")/full_stencil.py" "$work/full.tpd"
"$tool" --check --layout "$layout" "$work/full" | grep -q ': OK,' ||
  { "$tool" --check --layout "$layout" "$work/full"; exit 1; }
start_s=999999 plain_s=999999 layout_s=999999
for _ in $(seq 20); do
  s=$(measure "$tool" --version)
  awk "BEGIN{exit !($s < $start_s)}" && start_s=$s
  s=$(measure "$tool" --check "$work/full")
  awk "BEGIN{exit !($s < $plain_s)}" && plain_s=$s
  s=$(measure "$tool" --check --layout "$layout" "$work/full")
  awk "BEGIN{exit !($s < $layout_s)}" && layout_s=$s
done
ms() { awk "BEGIN{printf \"%.1f\", $1*1000}"; }
echo "full-size stencil ($("$tool" --check "$work/full" | sed 's/.*OK, //'))"
echo "  start-up (--version):          $(ms "$start_s") ms"
echo "  --check without a layout:      $(ms "$plain_s") ms"
echo "  --check --layout $layout:$(printf '%*s' $((13 - ${#layout})) '')$(ms "$layout_s") ms" \
  "(start-up + $(ms "($layout_s - $start_s)") ms; goal start-up + 10 ms:" \
  "$(awk "BEGIN{print ($layout_s - $start_s <= 0.010) ? \"met\" : \"not met\"}"))"
