# What the tests in a real terminal share, sourced after setting SESSION
# (the tmux session the tool runs in) and WAIT_SECONDS (how long wait_for
# waits for a text): a tmux server of the test's own, a folder that goes
# away with it, failures counted, and waits that poll the screen.
command -v tmux >/dev/null || { echo "SKIPPED: tmux is not installed"; exit 77; }

work=$(mktemp -d)
socket="tkldr-$SESSION-$$"
t() { tmux -L "$socket" "$@"; }
cleanup() { t kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
screen() { t capture-pane -p -t "$SESSION"; }
# Waits until the screen shows TEXT.
wait_for() {
  for _ in $(seq $((WAIT_SECONDS * 10))); do screen | grep -qF -- "$1" && return 0; sleep 0.1; done
  fail "the screen never showed '$1'"; screen; return 1
}
