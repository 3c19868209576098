#!/usr/bin/env bash
# Translation speed where a user feels it: `tkldr --check` of a full-size
# realistic stencil (230 keys, an image near 32K) against the tool's own
# start-up (`tkldr --version`), best of twenty each. Then, for information,
# throughput and memory: `tkldr --check` against `wc -l` on the same file in
# the same run, for four shapes of large stencil, with the ratio of the two
# speeds and the peak resident memory of each check.
#   comments  comment lines, <REM ...> of about 80 bytes each
#   blank     blank CR LF lines
#   long      one comment that runs over the whole file
#   rems      short comment tokens, <REM><rem=20> on every line
# Usage: bench/translate.sh [TKLDR] [MEGABYTES] [SHAPE]...
set -euo pipefail
tool=${1:-build/tkldr}
megabytes=${2:-100}
shift $(($# > 2 ? 2 : $#))
shapes=("$@")
[ ${#shapes[@]} -gt 0 ] || shapes=(comments blank long rems)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (Debian package time)"; exit 1; }

make_stencil() {  # shape, path
  python3 - "$1" "$2" "$megabytes" <<'PY'
import sys
shape, path, megabytes = sys.argv[1], sys.argv[2], int(sys.argv[3])
target = megabytes * 1000 * 1000
line = {
    "comments": b"<REM a comment line of the kind long stencils are full of, kept for the record>\r\n",
    "blank": b"\r\n",
    "rems": b"<REM><rem=20>\r\n",
}
with open(path, "wb") as f:
    f.write(b"<0>\r\n<DELAY=20>\r\n")
    if shape == "long":
        f.write(b"<REM ")
        f.write(b"x" * target)
        f.write(b">\r\n")
    else:
        block = line[shape] * (1048576 // len(line[shape]))
        written = 0
        while written < target:
            f.write(block)
            written += len(block)
    f.write(b"<1>the last key<ENTER>\r\n")
PY
}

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

full_size() {
  python3 "$(dirname "$0")/full_stencil.py" "$work/full.tpd"
  "$tool" --check "$work/full" | grep -q ': OK,' || { "$tool" --check "$work/full"; exit 1; }
  local start_s=999999 check_s=999999 s
  for _ in $(seq 20); do
    read -r s _ < <(measure "$tool" --version)
    awk "BEGIN{exit !($s < $start_s)}" && start_s=$s
    read -r s _ < <(measure "$tool" --check "$work/full")
    awk "BEGIN{exit !($s < $check_s)}" && check_s=$s
  done
  printf 'full-size stencil (%s): check %.1f ms, start-up %.1f ms, translation %.1f ms\n' \
    "$("$tool" --check "$work/full" | sed 's/.*OK, //')" \
    "$(awk "BEGIN{print $check_s*1000}")" "$(awk "BEGIN{print $start_s*1000}")" \
    "$(awk "BEGIN{print ($check_s-$start_s)*1000}")"
}
full_size
echo

printf '%-9s %8s %10s %10s %10s %8s %14s\n' shape MB "check s" "wc -l s" "check MB/s" "ratio" "peak RSS (KB)"
for shape in "${shapes[@]}"; do
  make_stencil "$shape" "$work/$shape.tpd"
  size=$(stat -c %s "$work/$shape.tpd")
  cat "$work/$shape.tpd" >/dev/null  # both runs read from the page cache
  read -r tool_s tool_kb < <(best "$tool" --check "$work/$shape")
  grep -q ': OK,' "$work/out" || { cat "$work/out"; exit 1; }
  read -r wc_s _ < <(best wc -l "$work/$shape.tpd")
  mb=$(awk "BEGIN{print $size/1e6}")
  printf '%-9s %8.1f %10.3f %10.3f %10.0f %7.2fx %14s\n' "$shape" "$mb" "$tool_s" "$wc_s" \
    "$(awk "BEGIN{print $mb/($tool_s>0?$tool_s:0.001)}")" \
    "$(awk "BEGIN{print ($wc_s>0?$wc_s:0.001)/($tool_s>0?$tool_s:0.001)}")" "$tool_kb"
  rm -f "$work/$shape.tpd"
done
