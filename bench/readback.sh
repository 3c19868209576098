#!/usr/bin/env bash
# The cost of a read-back: a verified download of a stencil (by default
# examples/keypad.tpd, 577 bytes) into the emulated touchpad with its real
# pauses, once on pipes and once on a terminal (tmux), where the screen shows
# the count and the time left at every read. Prints, for each, the read
# frames after the image's write frame and the ratio of their time to
# reads x 100 ms (the frame pause each read must keep); the goal is <= 1.02.
# Usage: bench/readback.sh [TKLDR [STENCIL.tpd]]
set -euo pipefail
tool=$(realpath "${1:-build/tkldr}")
stencil=$(realpath "${2:-$(dirname "$0")/../examples/keypad.tpd}")
command -v tmux >/dev/null || { echo "needs tmux (Debian package tmux)"; exit 1; }
[[ -z ${TKLDR_EMULATOR_PAUSE_SCALE:-} ]] || { echo "unset TKLDR_EMULATOR_PAUSE_SCALE: the bench takes the real pauses"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$stencil" s.tpd

printf y | "$tool" --verify --device pipe.bin --trace pipe.trace s 1 >pipe.out 2>&1 || { cat pipe.out; exit 1; }

socket=tkldr-readback-$$
tmux -L "$socket" -f /dev/null new-session -d -c "$work" -x 80 -y 25 \
    "'$tool' --verify --device tty.bin --trace tty.trace s 1 2>tty.err; echo \$? >tty.status; \
     tmux -L $socket capture-pane -p >tty.screen; tmux -L $socket wait-for -S done"
tmux -L "$socket" send-keys -l y
timeout 600 tmux -L "$socket" wait-for done
[[ $(cat tty.status) == 0 ]] || { echo "terminal run ended with $(cat tty.status)"; cat tty.err; exit 1; }
for screen in pipe.out tty.screen; do
    grep -q "DOWNLOAD SUCCESSFUL" $screen || { cat $screen; exit 1; }
done

# From the image's last byte on the line to the answer of the last read:
# the read frames, their pauses and their letters, nothing else.
ratio() {
    awk '$2 == "write" && $5 > 2 { image = 2 * $5; next }
         image && $2 == "setting" && --image == 0 { start = $1 }
         start && $2 == "read" { reads++; last = $1 }
         END { printf "%d reads in %.3f s: %.4f x (reads x 100 ms)\n", reads,
                      (last - start) / 1000, (last - start) / (reads * 100) }' "$1"
}
echo "piped:    $(ratio pipe.trace)"
echo "terminal: $(ratio tty.trace)"
