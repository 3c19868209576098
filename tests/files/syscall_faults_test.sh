#!/usr/bin/env bash
# The tool's writes with each system call failing in turn: every call of
# each kind that a run makes fails once (strace's fault injection), one run
# per call. After each run every file the tool replaces (the device file,
# --image, the history, a stencil that --fix or --fmt -i rewrites) is its
# old content or its new one, never a mix; no temporary file is left; a
# status of 0 means every file is new; and what the run claims (DOWNLOAD
# SUCCESSFUL, a fix made) is so. A signal that ends a run while a file is
# being replaced leaves it whole and no temporary file.
# Skipped (77) where strace is missing or may not trace, and for a
# sanitizer build.
set -u
tool=${1:?usage: syscall_faults_test.sh TKLDR [EXAMPLES_DIR]}
examples=${2:-$(dirname "$0")/../../examples}
tool=$(realpath "$tool")
examples=$(realpath "$examples")
command -v strace >/dev/null || { echo "SKIPPED: strace is not installed"; exit 77; }
strace -f -o /dev/null true 2>/dev/null || { echo "SKIPPED: strace may not trace here"; exit 77; }
export TKLDR_EMULATOR_PAUSE_SCALE=0
# A sanitizer's runtime makes system calls of its own (it probes memory
# with writes into a pipe) and dies where one of them fails: the faults
# would strike it, not the tool.
if nm "$tool" 2>/dev/null | grep -q -e __asan_init -e __ubsan_handle; then
  echo "SKIPPED: a sanitizer build's runtime would take the faults"
  exit 77
fi

w=$(mktemp -d /tmp/tkldr-faults-XXXXXX)
trap 'rm -rf "$w"' EXIT
cd "$w" || exit 1
export XDG_STATE_HOME=$w/state

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
leftovers() { find . -name '*.tkldr-tmp' | sort | tr '\n' ' '; }
# old, new, or torn: what FILE holds against FILE.old and FILE.new.
content() {
  if cmp -s "$1" "$1.old"; then echo old; elif cmp -s "$1" "$1.new"; then echo new; else echo torn; fi
}
# How many calls of SYSCALL a run of `setup; tkldr ARGS...` makes.
calls() {
  local syscall=$1
  shift
  setup
  printf y | strace -f -qq -o "$w/.calls" -e trace="$syscall" "$tool" "$@" >/dev/null 2>&1
  grep -c "$syscall(" "$w/.calls"
}

syscalls="openat write fsync rename ftruncate fallocate flock fchmod"

echo "== a download into a device file, with --image and the history"
cp "$examples/keypad.tpd" "$examples/editor.tpd" .
printf y | "$tool" --device dev.bin --image out.img keypad 1 >/dev/null 2>&1 || fail "no first download"
cp dev.bin dev.bin.old && cp out.img out.img.old && cp -a state state.old
printf y | "$tool" --device dev.bin --image out.img editor 1 >/dev/null 2>&1 || fail "no second download"
cp dev.bin dev.bin.new && cp out.img out.img.new && cp state/tkldr/history history.new
cp state.old/tkldr/history history.old
setup() {
  cp dev.bin.old dev.bin && cp out.img.old out.img
  rm -rf state && cp -a state.old state
}
for syscall in $syscalls; do
  for error in ENOSPC EIO; do
    n=$(calls "$syscall" --device dev.bin --image out.img editor 1)
    for when in $(seq 1 "$n"); do
      setup
      at="$syscall $error $when/$n"
      out=$(printf y | strace -f -qq -o /dev/null -e trace="$syscall" \
        -e inject="$syscall:error=$error:when=$when" \
        "$tool" --device dev.bin --image out.img editor 1 2>.err)
      rc=$?
      cp state/tkldr/history history 2>/dev/null || cp history.old history
      for file in dev.bin out.img; do
        [ "$(content $file)" = torn ] && fail "$at: $file is torn"
      done
      # The history is the old one, or the old one and this run's record.
      case $(content history) in
        old | new) ;;
        *) cmp -s history.old <(head -n "$(wc -l <history.old)" history) &&
          [ $(($(wc -l <history) - $(wc -l <history.old))) -eq 1 ] ||
          fail "$at: the history lost a record" ;;
      esac
      grep -q "the run is not recorded" .err && [ "$(content history)" != old ] &&
        fail "$at: 'the run is not recorded', but the history holds a record of it"
      [ -z "$(leftovers)" ] || fail "$at: left $(leftovers)"
      if [ $rc -eq 0 ]; then
        [ "$(content dev.bin)" = new ] && [ "$(content out.img)" = new ] ||
          fail "$at: status 0, but the device file is $(content dev.bin), the image $(content out.img)"
      fi
      case $out in
        *"DOWNLOAD SUCCESSFUL"*)
          [ $rc -eq 0 ] && [ "$(content dev.bin)" = new ] ||
            fail "$at: DOWNLOAD SUCCESSFUL with status $rc and the device file $(content dev.bin)" ;;
      esac
    done
  done
done

echo "== a stencil rewritten in place by --check --fix and --fmt -i"
printf '<0>\r\n<DELAY=20>\r\n<1>abc<ENTR>\r\n<2>x\r\n' >fix.tpd.old
printf '<0>\r\n<DELAY=20>\r\n<1>abc<enter>\r\n<2>x\r\n' >fmt.tpd.old
for mode in fix fmt; do
  if [ $mode = fix ]; then set -- --check --fix fix; else set -- --fmt -i fmt; fi
  cp $mode.tpd.old $mode.tpd && chmod 0640 $mode.tpd
  "$tool" "$@" >/dev/null 2>&1
  cp $mode.tpd $mode.tpd.new
  cmp -s $mode.tpd.old $mode.tpd.new && fail "$mode: the stencil was not rewritten"
  setup() { cp $mode.tpd.old $mode.tpd && chmod 0640 $mode.tpd; }
  for syscall in $syscalls; do
    n=$(calls "$syscall" "$@")
    for when in $(seq 1 "$n"); do
      setup
      at="$* with $syscall ENOSPC $when/$n"
      strace -f -qq -o /dev/null -e trace="$syscall" -e inject="$syscall:error=ENOSPC:when=$when" \
        "$tool" "$@" >/dev/null 2>.err
      rc=$?
      now=$(content $mode.tpd)
      [ "$now" = torn ] && fail "$at: the stencil is torn"
      [ "$(stat -c %a $mode.tpd)" = 640 ] || fail "$at: the mode became $(stat -c %a $mode.tpd)"
      [ -z "$(leftovers)" ] || fail "$at: left $(leftovers)"
      [ $rc -eq 0 ] && [ "$now" != new ] && fail "$at: status 0, but the stencil is $now"
      grep -q ": fixed: " .err && [ "$now" != new ] && fail "$at: a fix is claimed, but the stencil is $now"
    done
  done
done

echo "== a signal while a file is replaced, in the modes without the line's handlers"
# The first fsync (the temporary file's) is slowed, and the run is ended
# once the temporary file is there: the file is whole, old or new, and no temporary file is left.
cp out.img.old sig.img.old && cp out.img.new sig.img.new
for args in "--check --fix fix" "--fmt -i fmt" "--check --image sig.img editor"; do
  for signal in INT TERM; do
    cp fix.tpd.old fix.tpd && cp fmt.tpd.old fmt.tpd && cp sig.img.old sig.img
    # shellcheck disable=SC2086
    strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:delay_enter=400000:when=1 \
      env --default-signal=INT,TERM "$tool" $args >/dev/null 2>&1 &
    tracer=$!
    for _ in $(seq 250); do [ -n "$(leftovers)" ] && break; sleep 0.02; done
    [ -n "$(leftovers)" ] || fail "SIG$signal during $args: no temporary file came"
    kill -"$signal" "$(pgrep -P $tracer)" 2>/dev/null
    wait $tracer
    at="SIG$signal during $args"
    for file in fix.tpd fmt.tpd sig.img; do
      [ "$(content $file)" = torn ] && fail "$at: $file is torn"
    done
    [ -z "$(leftovers)" ] || fail "$at: left $(leftovers)"
    rm -f ./*.tkldr-tmp
  done
done

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all system call faults passed"
