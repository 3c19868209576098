#!/usr/bin/env bash
# What --preview costs where a user waits for it: the full-size realistic
# stencil's --preview (230 keys, every key's events and text on the US
# layout) against its --check, and the keymap's compile on its own (the
# preview of a one-key stencil less that stencil's check), best of twenty
# each, with the tool's start-up (--version) for scale. The goal: the
# preview within the check plus the keymap.
# Usage: bench/preview.sh [TKLDR]
set -euo pipefail
tool=${1:-build/tkldr}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$(dirname "$0")/full_stencil.py" "$work/full.tpd"
printf '<0>\r\n<DELAY=20>\r\n<1>a\r\n' >"$work/one.tpd"
"$tool" --check "$work/full" | grep -q ': OK,' || { "$tool" --check "$work/full"; exit 1; }

seconds() {  # the run's wall time, microsecond clock
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  awk "BEGIN{print $EPOCHREALTIME - $start}"
}
best() {  # best of twenty, in ms
  local best=999999 s
  for _ in $(seq 20); do
    s=$(seconds "$@")
    awk "BEGIN{exit !($s < $best)}" && best=$s
  done
  awk "BEGIN{printf \"%.1f\", $best * 1000}"
}

start=$(best "$tool" --version)
check=$(best "$tool" --check "$work/full")
preview=$(best "$tool" --preview "$work/full")
json=$(best "$tool" --preview --format=json "$work/full")
one_check=$(best "$tool" --check "$work/one")
one_preview=$(best "$tool" --preview "$work/one")
keymap=$(awk "BEGIN{printf \"%.1f\", $one_preview - $one_check}")
echo "full-size stencil: start-up $start ms, --check $check ms, --preview $preview ms" \
  "(--format=json $json ms), the keymap $keymap ms"
echo "preview less check: $(awk "BEGIN{printf \"%.1f\", $preview - $check}") ms;" \
  "goal: within the keymap's $keymap ms"
