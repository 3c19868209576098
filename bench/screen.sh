#!/usr/bin/env bash
# The normal run's screen against translation alone: a stencil of two
# million lines (4 MB of CR LF line ends, an error on its last line, so the
# run ends after translation) run as `tkldr --check`, as a normal run with
# standard output on a pipe (the screen printed at the end), and as a normal
# run on a terminal of 80x25 (tmux), where the line counter is drawn live.
# Each is the best of five; the goals are relative to --check.
# Usage: bench/screen.sh [TKLDR] [LINES]
set -euo pipefail
tool=$(realpath "${1:-build/tkldr}")
lines=${2:-2000000}
work=$(mktemp -d)
socket=tkldr-bench-screen-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
command -v tmux >/dev/null || { echo "needs tmux (Debian package tmux)"; exit 1; }
cd "$work"

python3 - big.tpd "$lines" <<'PY'
import sys
path, lines = sys.argv[1], int(sys.argv[2])
head = b"<0>\r\n<DELAY=20>\r\n<1>a\r\n"
with open(path, "wb") as f:
    f.write(head + b"\r\n" * (lines - 4) + b">")
PY
cat big.tpd >/dev/null  # every run reads from the page cache
want="      ERROR LINE NUMBER: $lines"

seconds() {  # runs "$@" with output to files; prints wall seconds
    local start end
    start=$EPOCHREALTIME
    "$@" </dev/null >out 2>err || true
    end=$EPOCHREALTIME
    awk "BEGIN{print $end - $start}"
}
best() {  # best of five lines of seconds on standard input
    sort -g | head -n 1
}

check=$(for _ in 1 2 3 4 5; do seconds "$tool" --check big; done | best)
grep -q "big.tpd:$lines:" err || { echo "unexpected --check result:"; cat err; exit 1; }
piped=$(for _ in 1 2 3 4 5; do seconds "$tool" big 1; done | best)
grep -qx "$want" out || { echo "unexpected piped screen:"; cat out; exit 1; }

# On the terminal: the shell in tmux times the run itself, so that tmux's
# own start is not counted; the pane is captured at the end.
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
    "env PS1='$ ' bash --norc --noprofile"
for i in 1 2 3 4 5; do
    tmux -L "$socket" send-keys -t 0 "clear; s=\$EPOCHREALTIME; '$tool' big 1; e=\$EPOCHREALTIME; \
awk \"BEGIN{print \$e - \$s}\" >tty.$i; tmux -L $socket wait-for -S run" Enter
    timeout 60 tmux -L "$socket" wait-for run
done
tmux -L "$socket" capture-pane -p -t 0 >tty.screen
grep -qx "$want" <(sed 's/ *$//' tty.screen) || { echo "unexpected terminal screen:"; cat tty.screen; exit 1; }
terminal=$(cat tty.1 tty.2 tty.3 tty.4 tty.5 | best)

size=$(stat -c %s big.tpd)
awk -v lines="$lines" -v size="$size" -v check="$check" -v piped="$piped" -v terminal="$terminal" 'BEGIN {
    printf "stencil: %d lines, %.1f MB, an error on the last line\n", lines, size / 1048576
    printf "%-22s %9s %12s %12s\n", "", "seconds", "x --check", "goal (s)"
    printf "%-22s %9.3f\n", "tkldr --check", check
    printf "%-22s %9.3f %12.2f %12.3f\n", "normal run, piped", piped, piped / check, 1.3 * check + 0.050
    printf "%-22s %9.3f %12.2f %12.3f\n", "normal run, terminal", terminal, terminal / check,
        1.5 * check + 0.150
}'
