#!/usr/bin/env bash
# Keys typed on the terminal during an emulated download, or typed ahead
# before the run, are no answers of the touchpad: the download's result
# stays DOWNLOAD SUCCESSFUL and the device file holds the same bytes as a
# download with no stray keys.
set -u
tool=$(realpath "${1:?usage: typed_keys_test.sh TKLDR EXAMPLES_DIR}")
examples=${2:?usage: typed_keys_test.sh TKLDR EXAMPLES_DIR}
SESSION=keys WAIT_SECONDS=20
. "$(dirname "$0")/../support/tmux_harness.sh"

cp "$examples/keypad.tpd" "$work/"
(cd "$work" && printf y | "$tool" --device plain.bin keypad 1 >/dev/null) || fail "the plain download failed"

t new-session -d -s keys -x 80 -y 25 -c "$work" "env PS1='$ ' bash --norc --noprofile"
sleep 0.3

# Keys typed while the download runs (its frame pauses take over a second).
t send-keys -t keys "clear; $tool --device during.bin keypad 1; printf \"EN\"\"D=%d\\n\" \$?" Enter
wait_for "PRESS (SHIFT + LOAD)"
t send-keys -t keys y
t send-keys -t keys -l abc
wait_for "END="
screen | grep -qF "DOWNLOAD SUCCESSFUL" || { fail "keys typed during the download changed its result"; screen; }
screen | grep -qF "END=0" || fail "keys typed during the download changed its status"
cmp -s "$work/plain.bin" "$work/during.bin" || fail "keys typed during the download changed the touchpad's memory"

# Keys typed ahead, before the run starts: the Y among them still counts,
# what follows it is no answer.
t send-keys -t keys "clear; sleep 1; $tool --device ahead.bin keypad 1; printf \"EN\"\"D=%d\\n\" \$?" Enter
sleep 0.3
t send-keys -t keys -l yabc
wait_for "END="
screen | grep -qF "DOWNLOAD SUCCESSFUL" || { fail "keys typed ahead changed the result"; screen; }
cmp -s "$work/plain.bin" "$work/ahead.bin" || fail "keys typed ahead changed the touchpad's memory"


[ "$failures" -eq 0 ] && echo "PASS" || exit 1
