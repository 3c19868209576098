#!/usr/bin/env bash
# The tool in a real terminal (tmux), the way an operator uses it: the live
# screen, keys without echo, the counters drawn as they run, the final screen
# left in place with the prompt below it, the screen shown while a read
# waits, the terminal's modes given back after a normal end, Ctrl-C, a
# signal during the download (the keys typed meanwhile dropped), and
# Ctrl-Z with fg (also during a long translation, and of a download that a
# script started); warnings at the Shift + Load request and messages for
# standard error where the operator sees them; and terminals too plain or
# too small for the live screen.
set -u
tool=${1:?usage: terminal_test.sh TKLDR [EXAMPLES_DIR]}
examples=${2:-$(dirname "$0")/../../examples}
SESSION=op WAIT_SECONDS=10
# The emulated line's pauses are not what these tests are about; the
# session's shell inherits the knob that takes them out.
export TKLDR_EMULATOR_PAUSE_SCALE=0
. "$(dirname "$0")/../support/tmux_harness.sh"
modes() { t send-keys -t op "stty -a > $work/$1" Enter; sleep 0.3; }

cp "$examples/keypad.tpd" "$work/"
# The screen of a run through a pipe: its first six rows (the banner and the
# first caption) are those of every run of slot 1 on a new emulated touchpad.
piped=$(cd "$work" && printf y | "$tool" keypad 1)
banner=$(echo "$piped" | sed -n '1,6p')
# Counter values must never run into the remains of cursor addressing.
remnants() { screen | grep -E '[0-9];[0-9]+H|[0-9]H[0-9]'; }
t new-session -d -s op -x 80 -y 25 -c "$work" "env PS1='$ ' bash --norc --noprofile"
sleep 0.3
t pipe-pane -t op -o "cat >> $work/output.log"
modes before

# A normal run: a key typed ahead of the request is neither shown nor lost.
# The shell waits a moment before it speaks, so that the screen and the
# cursor can be seen as the run left them.
t send-keys -t op "clear; $tool --device dev.bin keypad 1; s=\$?; sleep 1; echo status=\$s" Enter
wait_for "PRESS (SHIFT + LOAD) ON THE TOLVERAN TO CONTINUE" || exit 1
t send-keys -t op "x"
sleep 0.2
screen | grep -q "x" && fail "a keystroke was echoed"
t send-keys -t op "y"
wait_for "DOWNLOAD SUCCESSFUL" || exit 1
cursor=$(t display-message -p -t op '#{cursor_x},#{cursor_y}')
[ "$cursor" = "0,14" ] || fail "the cursor was left at $cursor, not at column 1 of row 15"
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
modes after
cmp -s "$work/before" "$work/after" || fail "terminal modes changed by a normal run"

# A stencil that comes slowly through a FIFO: while the read waits, the
# screen shows everything written before it, the line counter included;
# the counter runs as lines come and lands on the right value.
head=$'<0>\r\n<DELAY=20>\r\n<1>a\r\n'
mkfifo "$work/slow.tpd"
t send-keys -t op "clear; $tool slow 1; echo status=\$?" Enter
exec 3>"$work/slow.tpd"  # returns once the tool has opened it
printf '%s\r\n\r\n' "$head" >&3
wait_for "TRANSLATION LINE NUMBER: 6" || exit 1
got=$(screen | sed -n '1,7p' | sed 's/ *$//')
[ "$got" = "$banner"$'\nTRANSLATION LINE NUMBER: 6' ] || { fail "screen while the read waits"; screen; }
line=6
seen=()
block=$(printf '\r\n%.0s' $(seq 1000))
for _ in $(seq 8); do
  printf '%s' "$block" >&3
  line=$((line + 1000))
  wait_for "TRANSLATION LINE NUMBER: $line" || break
  seen+=("$line")
done
printf '>' >&3
exec 3>&-
wait_for "status=2" || exit 1
[ "${#seen[@]}" -eq 8 ] || fail "the line counter did not run: it showed ${seen[*]}"
remnants && fail "remains of cursor addressing on the screen"
got=$(screen | sed -n '7,9p' | sed 's/ *$//')
want="TRANSLATION LINE NUMBER: $line

      ERROR LINE NUMBER: $line"
[ "$got" = "$want" ] || { fail "line counter at the end"; diff <(echo "$want") <(echo "$got"); }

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

# A signal during the download: keys typed meanwhile were meant for the
# run, so none reaches the shell (it would run "qqqecho" and never say the
# status), and the modes come back.
for signal in TERM INT HUP; do
  # The read-back's real pauses leave the time to type and to kill.
  t send-keys -t op "clear; sh -c 'echo \$\$ >tool.pid; TKLDR_EMULATOR_PAUSE_SCALE=1 exec $tool --verify keypad 1'" Enter
  wait_for "TO CONTINUE" || exit 1
  t send-keys -t op "y"
  wait_for "BYTES VERIFIED" || exit 1
  t send-keys -t op "qqq"
  sleep 0.2
  kill -"$signal" "$(cat "$work/tool.pid")"
  sleep 0.3
  t send-keys -t op "echo status=\$?" Enter
  wait_for "status=$((128 + $(kill -l "$signal")))" || exit 1
  screen | grep -q qqq && fail "SIG$signal: keys typed during the download reached the shell"
  screen | grep -q "tkldr: the run was ended by SIG$signal" || fail "SIG$signal: no message"
  modes "after-$signal"
  cmp -s "$work/before" "$work/after-$signal" || fail "SIG$signal: terminal modes not restored"
done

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

# Stopped, then ended by a signal before it was brought back (bash's kill
# continues a stopped job): the terminal is the shell's by then, so the
# tool's last words come below the shell's lines, not over them.
t send-keys -t op "clear; $tool keypad 1" Enter
wait_for "TO CONTINUE" || exit 1
t send-keys -t op C-z
wait_for "Stopped" || exit 1
t send-keys -t op "kill %1; sleep 0.5; echo killed=\$((6 * 7))" Enter
wait_for "killed=42" || exit 1
got=$(screen | grep -v '^$')
for line in "Stopped" "kill %1; sleep 0.5; echo killed" "tkldr: the run was ended by SIGTERM (Terminated)"; do
  echo "$got" | grep -qF -- "$line" || { fail "killed while stopped: '$line' is not on the screen"; echo "$got"; }
done
stopped=$(echo "$got" | grep -n Stopped | head -n 1 | cut -d: -f1)
ended=$(echo "$got" | grep -n 'ended by SIGTERM' | head -n 1 | cut -d: -f1)
[ "${stopped:-99}" -lt "${ended:-0}" ] ||
  { fail "killed while stopped: the tool's message stands above the shell's"; echo "$got"; }
modes after-kill-stopped
cmp -s "$work/before" "$work/after-kill-stopped" || fail "killed while stopped: terminal modes changed"

# Standard output in a file, the operator at the terminal: the request
# reaches him on standard error.
t send-keys -t op "clear; $tool keypad 1 > screen.txt; echo status=\$?" Enter
wait_for "tkldr: press y (Shift + Load on the emulated touchpad) to continue" || exit 1
t send-keys -t op "y"
wait_for "status=0" || exit 1
grep -q "DOWNLOAD SUCCESSFUL" "$work/screen.txt" || fail "the screen did not go to the file"

# Warnings, the stencil's and the command line's, stand below the request
# while the operator is asked, and are gone from those rows once he answers;
# after the run they stand below the final screen, not inside it.
printf '<0>\r\n<DELAY=20>\r\n<1><SHIFT>x\r\n' >"$work/warned.tpd"
t send-keys -t op "clear; $tool warned 3; echo status=\$?" Enter
wait_for "TO CONTINUE" || exit 1
got=$(screen | sed -n '9,25p')
echo "$got" | sed -n 1p | grep -q "^PRESS (SHIFT + LOAD) ON THE TOLVERAN TO CONTINUE" ||
  fail "the request left its row"
echo "$got" | grep -q "^tkldr: warning: the slot argument '3' means slot 1; write 1 or 2" ||
  { fail "the command line's warning is not shown at the request"; screen; }
echo "$got" | grep -q "^warned.tpd:3:4: warning: <SHIFT> presses Shift" ||
  { fail "the stencil's warning is not shown at the request"; screen; }
t send-keys -t op "y"
wait_for "status=0" || exit 1
got=$(screen | sed -n '9,16p' | sed 's/ *$//')
want="PRESS (SHIFT + LOAD) ON THE TOLVERAN TO CONTINUE

COMPUTING ADDRESS       463
BYTES TRANSFERED        467

DOWNLOAD SUCCESSFUL
tkldr: warning: the slot argument '3' means slot 1; write 1 or 2
warned.tpd:3:4: warning: <SHIFT> presses Shift, and nothing in the definition of"
[ "$got" = "$want" ] || { fail "final screen with warnings"; diff <(echo "$want") <(echo "$got"); }

# Ctrl-C at the request: the warnings, cut at the screen's edge there, are
# printed whole below the screen, as a run that ends by itself prints them.
t send-keys -t op "clear; $tool warned 1" Enter
wait_for "TO CONTINUE" || exit 1
t send-keys -t op C-c
wait_for "tkldr: the run was ended by SIGINT" || exit 1
got=$(t capture-pane -p -J -t op | sed 's/ *$//')
echo "$got" | grep -qF "warned.tpd:3:4: warning: <SHIFT> presses Shift, and nothing in the definition of key 1 gives <SHIFT> again to release it: Shift may stay held" ||
  { fail "Ctrl-C at the request: the warning is not printed whole"; echo "$got"; }

# A terminal resized during the run. Made too small while the operator is
# asked and large again during the verify (its pauses shortened, not
# taken out): the screen is drawn whole again, and the run ends as on a
# terminal that never changed. Still too small at the end: the final
# screen, which the small terminal could not hold in place, is printed
# whole below what it showed, with a note that says why.
t send-keys -t op "clear; TKLDR_EMULATOR_PAUSE_SCALE=0.05 $tool --verify keypad 1; echo status=\$?" Enter
wait_for "TO CONTINUE" || exit 1
t resize-window -t op -x 60 -y 12
sleep 0.3
t send-keys -t op "y"
wait_for "BYTES VERIFIED" || exit 1
t resize-window -t op -x 80 -y 25
wait_for "status=0" || exit 1
got=$(screen | sed -n '1,17p' | sed 's/ *$//')
want="$(echo "$expected" | sed -n '1,12p' | sed 's/ dev.bin,/,/')
VERIFIED 581 BYTES: THE TOLVERAN HOLDS WHAT WAS SENT

DOWNLOAD SUCCESSFUL
SLOT 1 HOLDS THE NEW STENCIL (VERIFIED)
tkldr: slot 1 holds the new stencil (verified)"
[ "$got" = "$want" ] || { fail "final screen after a resize"; diff <(echo "$want") <(echo "$got"); }
t send-keys -t op "clear; $tool keypad 1; echo status=\$?" Enter
wait_for "TO CONTINUE" || exit 1
t resize-window -t op -x 60 -y 12
sleep 0.3
t send-keys -t op "y"
wait_for "status=0" || exit 1
got=$(t capture-pane -p -J -t op | sed 's/ *$//' | grep -v '^$' | sed '/^status=/q' | tail -n 6)
want="PRESS (SHIFT + LOAD) ON THE TOLVERAN TO CONTINUE
COMPUTING ADDRESS       463
BYTES TRANSFERED        577
DOWNLOAD SUCCESSFUL
tkldr: the terminal was made 60x12 during the run, smaller than the 80x25 screen: the final screen is printed above
status=0"
[ "$got" = "$want" ] || { fail "final screen on a terminal made small"; diff <(echo "$want") <(echo "$got"); }
t resize-window -t op -x 80 -y 25
sleep 0.3

# Ctrl-Z and fg of a download that a shell script started, ten times over:
# the script's shell takes the terminal back before the tool gives its
# modes back, and the run must continue all the same every time.
printf '#!/bin/sh\n"%s" keypad 1\necho status=$?\n' "$tool" >"$work/load.sh"
chmod +x "$work/load.sh"
stuck=0
for round in $(seq 10); do
  t send-keys -t op "clear; ./load.sh" Enter
  wait_for "TO CONTINUE" || break
  t send-keys -t op C-z
  wait_for "Stopped" || break
  t send-keys -t op "clear; fg" Enter
  wait_for "TO CONTINUE" || { stuck=$((stuck + 1)); t send-keys -t op C-c; sleep 0.3; continue; }
  t send-keys -t op "y"
  wait_for "status=0" || { stuck=$((stuck + 1)); t send-keys -t op C-c; sleep 0.3; }
done
[ "$stuck" -eq 0 ] || fail "Ctrl-Z and fg of a script's download: stuck in $stuck of 10 rounds"

# Ctrl-Z and fg during a long translation, three times over: while the run
# is stopped, the shell's lines stand below the screen and the counter is
# whole; after fg the screen is drawn again, and the final screen is exact.
# The stencil comes through a FIFO, as fast as the tool takes it, until the
# test asks for its end.
mkfifo "$work/long.tpd"
t send-keys -t op "clear; $tool long 1; echo status=\$?" Enter
(
  exec 3>"$work/long.tpd"
  printf '%s' "$head" >&3
  lines=4
  block=$(printf '\r\n%.0s' $(seq 100000))
  while [ ! -e "$work/long.stop" ]; do
    printf '%s' "$block" >&3 || exit 1
    lines=$((lines + 100000))
  done
  printf '>' >&3
  echo "$lines" >"$work/long.lines"
) &
producer=$!
wait_for "TRANSLATION LINE NUMBER: " || exit 1
for round in 1 2 3; do
  sleep 0.3
  t send-keys -t op C-z
  wait_for "Stopped" || break
  row7=$(screen | sed -n 7p | sed 's/ *$//')
  [[ $row7 =~ ^TRANSLATION\ LINE\ NUMBER:\ [0-9]+$ ]] || fail "round $round: row 7 while stopped: '$row7'"
  stopped=$(screen | grep -n Stopped | head -n 1 | cut -d: -f1)
  [ "${stopped:-0}" -gt 7 ] || fail "round $round: the shell's Stopped line stands on row $stopped"
  modes stopped-translating
  cmp -s "$work/before" "$work/stopped-translating" ||
    fail "round $round: terminal modes not restored while stopped"
  t send-keys -t op "clear; fg; echo status=\$?" Enter
  wait_for "TRANSLATION IN PROGRESS" || break
done
touch "$work/long.stop"
wait "$producer" || fail "the long stencil was not delivered"
wait_for "status=2" || exit 1
line=$(cat "$work/long.lines")
want="$banner
TRANSLATION LINE NUMBER: $line

      ERROR LINE NUMBER: $line"
got=$(screen | sed -n '1,9p' | sed 's/ *$//')
[ "$got" = "$want" ] || { fail "final screen after Ctrl-Z and fg"; diff <(echo "$want") <(echo "$got"); }
remnants && fail "remains of cursor addressing on the screen"
modes after-long
cmp -s "$work/before" "$work/after-long" || fail "terminal modes changed after the long run"

# Terminals that cannot show the live screen (no cursor addressing, or too
# small for it): not one escape sequence, the final screen as through a
# pipe, and a note on standard error that says why. Each runs in a pane of
# its own without a shell's line editing, so that the pane's log holds only
# what the tool and a plain echo sent.
plain_case() {  # NAME COLUMNS ROWS ENV-ARGUMENTS NOTE
  local name=$1 note=$5
  t new-session -d -s "$name" -x "$2" -y "$3" -c "$work" \
    "sh -c 'while [ ! -e go.$name ]; do sleep 0.05; done; env $4 $tool keypad 1; echo status=\$?; sleep 60'"
  t pipe-pane -t "$name" -o "cat >> $work/$name.log"
  touch "$work/go.$name"
  for _ in $(seq 100); do grep -qF "$note" "$work/$name.log" 2>/dev/null && break; sleep 0.1; done
  t send-keys -t "$name" y
  for _ in $(seq 100); do grep -q "status=" "$work/$name.log" 2>/dev/null && break; sleep 0.1; done
  grep -q $'\e' "$work/$name.log" && fail "$name: escape sequences were sent"
  # The note comes first; other messages for the operator may come between.
  local got
  got=$(tr -d '\r\a' <"$work/$name.log")
  [ "$(echo "$got" | head -n 1)" = "tkldr: $note" ] || fail "$name: note: $(echo "$got" | head -n 1 | cut -c 1-100 | cat -v)"
  got=$(echo "$got" | grep -v '^tkldr: ')
  [ "$got" = "$piped"$'\nstatus=0' ] ||
    { fail "$name: screen"; diff <(echo "$piped"$'\nstatus=0') <(echo "$got"); }
}
printed="the screen is printed at the end of the run"
plain_case dumb 80 25 TERM=dumb "the terminal (TERM=dumb) cannot place the cursor: $printed"
plain_case unset 80 25 "-u TERM" "TERM is not set, so the cursor cannot be placed: $printed"
plain_case small 50 12 "" "the terminal is 50x12, smaller than the 80x25 screen: $printed"

if [ "$failures" -eq 0 ]; then echo "terminal: all checks passed"; exit 0; fi
exit 1
