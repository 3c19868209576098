#!/usr/bin/env bash
# The tool in a real terminal (tmux), the way an operator uses it: the live
# screen, keys without echo, the counters drawn as they run, the final screen
# left in place with the prompt below it, and the terminal's modes given back
# after a normal end, Ctrl-C, and Ctrl-Z with fg; messages for standard error
# where the operator sees them.
set -u
tool=${1:?usage: terminal_test.sh TKLDR [EXAMPLES_DIR]}
examples=${2:-$(dirname "$0")/../../examples}
command -v tmux >/dev/null || { echo "SKIPPED: tmux is not installed"; exit 77; }

work=$(mktemp -d)
socket="tkldr-test-$$"
t() { tmux -L "$socket" "$@"; }
cleanup() { t kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
screen() { t capture-pane -p -t op; }
# Waits until the screen shows TEXT (at most 10 s).
wait_for() {
  for _ in $(seq 100); do screen | grep -qF -- "$1" && return 0; sleep 0.1; done
  fail "the screen never showed '$1'"; screen; return 1
}
modes() { t send-keys -t op "stty -a > $work/$1" Enter; sleep 0.3; }

cp "$examples/keypad.tpd" "$work/"
t new-session -d -s op -x 80 -y 25 -c "$work" "env PS1='$ ' bash --norc --noprofile"
sleep 0.3
t pipe-pane -t op -o "cat >> $work/output.log"
modes before

# A normal run: a key typed ahead of the request is neither shown nor lost.
t send-keys -t op "clear; $tool --device dev.bin keypad 1; echo status=\$?" Enter
wait_for "PRESS (SHIFT + LOAD) ON THE TOLVERAN TO CONTINUE" || exit 1
t send-keys -t op "x"
sleep 0.2
screen | grep -q "x" && fail "a keystroke was echoed"
t send-keys -t op "y"
wait_for "status=0" || exit 1
expected="
ALVEX TOLVERAN (tm) CONFIGURATION SOFTWARE
VER 4.2  FOR 'AT'  PROGRAMMABLE  TOUCHPADS
LINK: EMULATED 32K dev.bin, SLOT 1, Y=LOAD

TRANSLATION IN PROGRESS
TRANSLATION LINE NUMBER: 39

PRESS (SHIFT + LOAD) ON THE TOLVERAN TO CONTINUE

COMPUTING ADDRESS       463
BYTES TRANSFERED        577

DOWNLOAD SUCCESSFUL
status=0"
got=$(screen | sed -n '1,15p' | sed 's/ *$//')
[ "$got" = "$expected" ] || { fail "final screen"; diff <(echo "$expected") <(echo "$got"); }

# Every counter value reached the terminal at its place as it was written.
printf -v esc '\033'
counters=$(grep -aoE "${esc}\[12;25H[0-9]+" "$work/output.log" | sed 's/.*H//' | tr '\n' ' ')
want=$(seq 464 577 | tr '\n' ' ')
[ "$counters" = "$want" ] || fail "row 12 counter was not drawn byte by byte: $counters"
rows=$(grep -aoE "${esc}\[11;25H[0-9]+" "$work/output.log" | wc -l)
[ "$rows" -eq 230 ] || fail "row 11 counter drawn $rows times, not 230"
modes after
cmp -s "$work/before" "$work/after" || fail "terminal modes changed by a normal run"

# Ctrl-C at the request ends the run and gives the modes back.
# (bash drops the rest of a command line whose job died of SIGINT, so the
# status is asked for on a line of its own.)
t send-keys -t op "clear; $tool keypad 1" Enter
wait_for "TO CONTINUE" || exit 1
t send-keys -t op C-c
sleep 0.3
t send-keys -t op "echo status=\$?" Enter
wait_for "status=130" || exit 1
modes after-interrupt
cmp -s "$work/before" "$work/after-interrupt" || fail "terminal modes not restored after Ctrl-C"

# Ctrl-Z gives the terminal back while stopped; fg takes it again, redraws,
# and the run goes on.
t send-keys -t op "clear; $tool keypad 2" Enter
wait_for "TO CONTINUE" || exit 1
t send-keys -t op C-z
wait_for "Stopped" || exit 1
modes while-stopped
cmp -s "$work/before" "$work/while-stopped" || fail "terminal modes not restored while stopped"
t send-keys -t op "clear; fg; echo status=\$?" Enter
wait_for "TO CONTINUE" || exit 1
t send-keys -t op "y"
wait_for "status=0" || exit 1
screen | grep -q "DOWNLOAD SUCCESSFUL" || fail "run after fg did not finish"
modes after-fg
cmp -s "$work/before" "$work/after-fg" || fail "terminal modes changed after Ctrl-Z and fg"

# Standard output in a file, the operator at the terminal: the request
# reaches him on standard error.
t send-keys -t op "clear; $tool keypad 1 > screen.txt; echo status=\$?" Enter
wait_for "tkldr: press y (Shift + Load on the emulated touchpad) to continue" || exit 1
t send-keys -t op "y"
wait_for "status=0" || exit 1
grep -q "DOWNLOAD SUCCESSFUL" "$work/screen.txt" || fail "the screen did not go to the file"

# A warning during a live run stands below the final screen, not inside it.
t send-keys -t op "clear; $tool keypad 1 --image x.bin; echo status=\$?" Enter
wait_for "TO CONTINUE" || exit 1
t send-keys -t op "y"
wait_for "status=0" || exit 1
got=$(screen | sed -n '14,15p' | sed 's/ *$//')
want="DOWNLOAD SUCCESSFUL
tkldr: '--image' is ignored: options come before the stencil name"
[ "$got" = "$want" ] || { fail "warning below the final screen"; screen; }

if [ "$failures" -eq 0 ]; then echo "terminal: all checks passed"; exit 0; fi
exit 1
