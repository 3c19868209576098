#!/usr/bin/env bash
# Translation throughput and memory: `tkldr --check` on a large stencil
# (mostly comments and line ends, keys up to the image's capacity) against
# `wc -l` on the same file in the same run, with peak resident memory.
# Usage: bench/translate.sh [TKLDR] [MEGABYTES]
set -euo pipefail
tool=${1:-build/tkldr}
megabytes=${2:-128}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (Debian package time)"; exit 1; }

python3 - "$work/big.tpd" "$megabytes" <<'PY'
import sys
path, megabytes = sys.argv[1], int(sys.argv[2])
comment = b"<REM a comment line of the kind long stencils are full of, kept for the record>\r\n"
key = lambda k: b"<%d>Key %d types this text, then Enter.<ENTER><DELAY=20>\r\n" % (k, k)
with open(path, "wb") as f:
    f.write(b"<0>\r\n<DELAY=20>\r\n")
    target = megabytes * 1024 * 1024
    lines = target // len(comment)
    every = max(1, lines // 230)
    written, k = 0, 1
    block = comment * every
    while written < target:
        f.write(block)
        written += len(block)
        if k <= 230:
            f.write(key(k))
            k += 1
    f.write(b"\r\n")
PY
size=$(stat -c %s "$work/big.tpd")
cat "$work/big.tpd" >/dev/null  # both runs read from the page cache

measure() {  # prints: wall seconds (microsecond clock), peak resident KB
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$work/time" "$@" >"$work/out" 2>&1 || { cat "$work/out"; exit 1; }
  end=$EPOCHREALTIME
  echo "$(awk "BEGIN{print $end - $start}") $(cat "$work/time")"
}
best() {  # best of five
  local best_s=999999 best_kb=0 s kb
  for _ in 1 2 3 4 5; do
    read -r s kb < <(measure "$@")
    if awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; best_kb=$kb; fi
  done
  echo "$best_s $best_kb"
}
read -r tool_s tool_kb < <(best "$tool" --check "$work/big")
result=$(cat "$work/out")
read -r wc_s wc_kb < <(best wc -l "$work/big.tpd")
mb=$(awk "BEGIN{print $size/1048576}")
printf 'stencil: %.1f MB, %s\n' "$mb" "$result"
printf '%-14s %10s %10s %14s\n' "" "seconds" "MB/s" "peak RSS (KB)"
printf '%-14s %10.3f %10.0f %14s\n' "tkldr --check" "$tool_s" "$(awk "BEGIN{print $mb/($tool_s>0?$tool_s:0.001)}")" "$tool_kb"
printf '%-14s %10.3f %10.0f %14s\n' "wc -l" "$wc_s" "$(awk "BEGIN{print $mb/($wc_s>0?$wc_s:0.001)}")" "$wc_kb"
printf 'tkldr speed / wc -l speed: %.2f\n' "$(awk "BEGIN{print ($wc_s>0?$wc_s:0.001)/($tool_s>0?$tool_s:0.001)}")"
