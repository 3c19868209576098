#!/usr/bin/env bash
# One download of the largest image that slot 1 of a new 32K touchpad takes
# (32,610 bytes, every key defined), into the emulated touchpad: once with
# standard input and output on pipes, once on a pseudo-terminal (tmux), where
# the screen is drawn live. Compares the wall time with the pauses the line
# must keep (100 ms before each command frame, 450 ms of tones) and estimates
# the same transfer on a real keyboard line.
# Usage: bench/download.sh [TKLDR]
set -euo pipefail
tool=$(realpath "${1:-build/tkldr}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (Debian package time)"; exit 1; }
command -v tmux >/dev/null || { echo "needs tmux (Debian package tmux)"; exit 1; }
cd "$work"

# 230 keys of letters; key 1 takes what is left up to 32,610 bytes:
# 463 bytes of header and key table, a KEY_MARK and the letters per key,
# the final KEY_MARK.
python3 - big.tpd <<'PY'
import sys
size, keys = 32610, 230
letters = size - 463 - keys - 1
each = letters // keys
with open(sys.argv[1], "wb") as f:
    f.write(b"<0>\r\n<DELAY=20>\r\n")
    for k in range(1, keys + 1):
        n = each + (letters - each * keys if k == 1 else 0)
        f.write(b"<%d>" % k + b"a" * n + b"\r\n")
PY
checked=$("$tool" --check big)
[[ $checked == "big.tpd: OK, 32610 bytes, 230 keys defined" ]] || { echo "unexpected: $checked"; exit 1; }

# Pipe run: the operator's 'y' waits on standard input.
printf y | /usr/bin/time -f "%e %U %S" -o pipe.time \
    "$tool" --device pipe.bin --trace pipe.trace big 1 >pipe.out 2>&1 || { cat pipe.out; exit 1; }

# Terminal run: tmux gives the tool a terminal of 80x25; the 'y' is typed
# ahead and read once the request is on the screen.
socket=tkldr-bench-$$
tmux -L "$socket" -f /dev/null new-session -d -c "$work" -x 80 -y 25 \
    "/usr/bin/time -f '%e %U %S' -o tty.time '$tool' --device tty.bin --trace tty.trace big 1 \
     2>tty.err; echo \$? >tty.status; tmux -L $socket capture-pane -p >tty.screen; \
     tmux -L $socket wait-for -S done"
tmux -L "$socket" send-keys -l y
timeout 120 tmux -L "$socket" wait-for done
status=$(cat tty.status)
[[ $status == 0 ]] || { echo "terminal run ended with $status"; cat tty.err; exit 1; }
for screen in pipe.out tty.screen; do
    grep -q "DOWNLOAD SUCCESSFUL" $screen || { cat $screen; exit 1; }
done
cmp -s pipe.bin tty.bin || { echo "the two runs left different devices"; exit 1; }

# frames, settings, faults of a trace, and the seconds from the image's
# write frame to the end frame less the end frame's pause: the image's
# bytes on the line.
count() {
    awk '$2 == "read" || $2 == "write" || $2 == "end" { f++ }
         $2 == "write" && $5 > 2 { image = $1 }
         $2 == "end" { end = $1 }
         $2 == "setting" { s++ }
         $2 == "fault:" { e++ }
         END { print f + 0, s + 0, e + 0, (end - image - 100) / 1000 }' "$1"
}
read -r frames settings faults transfer < <(count pipe.trace)
read -r tty_frames tty_settings tty_faults tty_transfer < <(count tty.trace)
[[ $faults == 0 && $tty_faults == 0 ]] || { echo "protocol faults in a trace"; exit 1; }
[[ $frames == "$tty_frames" && $settings == "$tty_settings" ]] || { echo "traces differ"; exit 1; }
read -r wall user sys <pipe.time
read -r tty_wall tty_user tty_sys <tty.time

awk -v frames="$frames" -v settings="$settings" -v wall="$wall" -v cpu="$(awk "BEGIN{print $user+$sys}")" \
    -v tty_wall="$tty_wall" -v tty_cpu="$(awk "BEGIN{print $tty_user+$tty_sys}")" \
    -v transfer="$transfer" -v tty_transfer="$tty_transfer" 'BEGIN {
    pauses = frames * 0.100 + 0.450
    # A typematic setting on the line: 0xF3, its acknowledgement 0xFA, the
    # parameter byte, its acknowledgement; 11 bits a byte frame.
    bits = settings * 4 * 11
    printf "image 32610 bytes, %d command frames, %d typematic settings (%d bytes on the link)\n",
        frames, settings, settings / 2
    printf "%-20s %10s %10s %12s %14s\n", "", "wall (s)", "CPU (s)", "wall/pauses", "image sent (s)"
    printf "%-20s %10.3f\n", "mandatory pauses", pauses
    printf "%-20s %10.3f %10.3f %12.3f %14.3f\n", "pipe", wall, cpu, wall / pauses, transfer
    printf "%-20s %10.3f %10.3f %12.3f %14.3f\n", "terminal (tmux)", tty_wall, tty_cpu,
        tty_wall / pauses, tty_transfer
    printf "terminal extra cost: wall %+.1f%%, CPU %+.3f s\n", (tty_wall - wall) / wall * 100,
        tty_cpu - cpu
    printf "%-20s %10s %15s\n", "real keyboard line", "line (s)", "with pauses (s)"
    n = split("10000 16700", clocks, " ")
    for (i = 1; i <= n; i++)
        printf "%-20s %10.1f %15.1f\n", sprintf("  at %.1f kHz", clocks[i] / 1000),
            bits / clocks[i], bits / clocks[i] + pauses
}'
