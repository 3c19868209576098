#!/usr/bin/env bash
# The tool's files under faults: device nodes, FIFOs and symlinks as
# outputs, hard links, owners, huge and badly named device files, a full
# filesystem, outputs that are inputs in every mode (standard output
# included), a failed write to standard output, a device file that another
# program changes during a run, two runs on one device file, and signals
# that end a run while its files are being written.
#
# Everything happens in a private mount namespace, on a tmpfs of its own, so
# that nothing of the machine is touched: /dev is a tmpfs of the namespace's
# own with copies of the few nodes the test uses (a tool that replaced
# /dev/stdout would replace only that copy), and the keyboard ports are a
# fake sysfs folder mounted over /sys/bus in the namespace only.
# Needs root and unshare; skipped (77) where either is missing.
set -u
tool=${1:?usage: files_test.sh TKLDR [EXAMPLES_DIR]}
examples=${2:-$(dirname "$0")/../../examples}
tool=$(realpath "$tool")
examples=$(realpath "$examples")
# The emulated line's pauses are not what these tests are about, and are
# taken out; the kill loop gives them back in part, so that its runs last
# long enough to be ended at every moment.
export TKLDR_EMULATOR_PAUSE_SCALE=0

if [ -z "${TKLDR_FILES_NAMESPACE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "SKIPPED: needs root for a mount namespace"; exit 77; }
  command -v unshare >/dev/null || { echo "SKIPPED: unshare is not installed"; exit 77; }
  unshare -m --propagation private true 2>/dev/null ||
    { echo "SKIPPED: mount namespaces are not available here"; exit 77; }
  TKLDR_FILES_NAMESPACE=1 exec unshare -m --propagation private "$0" "$@"
fi

w=$(mktemp -d /tmp/tkldr-files-XXXXXX)
cleanup() {
  # shellcheck disable=SC2046
  kill $(jobs -p) 2>/dev/null
  wait 2>/dev/null
  cd / && umount -R -l "$w" 2>/dev/null
  rmdir "$w"
}
trap cleanup EXIT
mount -t tmpfs -o size=64m,mode=0755 tkldr-files "$w" || { echo "SKIPPED: no tmpfs"; exit 77; }
cd "$w" || exit 1
null_major=$(stat -c %t /dev/null) null_minor=$(stat -c %T /dev/null)
full_major=$(stat -c %t /dev/full) full_minor=$(stat -c %T /dev/full)
zero_major=$(stat -c %t /dev/zero) zero_minor=$(stat -c %T /dev/zero)
mount -t tmpfs -o size=1m,mode=0755 tkldr-dev /dev || { echo "SKIPPED: no tmpfs for /dev"; exit 77; }
mknod -m 666 /dev/null c "0x$null_major" "0x$null_minor"
mknod -m 666 /dev/full c "0x$full_major" "0x$full_minor"
mknod -m 666 /dev/zero c "0x$zero_major" "0x$zero_minor"
for fd in 0:stdin 1:stdout 2:stderr; do ln -s "/proc/self/fd/${fd%%:*}" "/dev/${fd#*:}"; done
ln -s /proc/self/fd /dev/fd

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_eq() { [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"; }
# Until the run has made its temporary file: on a loaded machine a run may
# take seconds to start, so the wait is long and ends as soon as it is there.
wait_for_file() {
  for _ in $(seq 1500); do [ -e "$1" ] && return 0; sleep 0.02; done
  fail "$1 did not appear"
}
expect_in() { case $2 in *"$3"*) ;; *) fail "$1: '$3' not in '$2'" ;; esac; }

# tkldr ARGS... with "y" as the operator's answer; sets rc, out and err.
run() {
  out=$(cd "$w" && printf y | "$tool" "$@" 2>"$w/.err")
  rc=$?
  err=$(cat "$w/.err")
}
leftovers() { find "$w" -name '*.tkldr-tmp' | sort | tr '\n' ' '; }
kind() { stat -c %F "$1"; }

cp "$examples/keypad.tpd" "$w/"
printf y >y.txt
"$tool" --check --image "$w/reference.img" "$w/keypad" >/dev/null || { echo "no reference"; exit 1; }
run --device "$w/fresh.bin" keypad 1
[ "$rc" -eq 0 ] || { echo "no reference device: $err"; exit 1; }
mv fresh.bin reference.bin

echo "== outputs that are not regular files are written in place"
mknod nullnode c "0x$null_major" "0x$null_minor"
for mode in check run; do
  if [ $mode = check ]; then run --check --image nullnode keypad; else run --image nullnode keypad 1; fi
  expect_eq "$mode: --image onto a character device" "$rc" 0
  expect_eq "$mode: the node stays a node" "$(kind nullnode)" "character special file"
done
mkfifo image.fifo
timeout 10 cat image.fifo >from-fifo.img &
run --check --image image.fifo keypad
wait
expect_eq "--image onto a FIFO" "$rc" 0
cmp -s from-fifo.img reference.img || fail "the FIFO's reader did not get the image"
expect_eq "the FIFO stays a FIFO" "$(kind image.fifo)" "fifo"
bytes=$(cd "$w" && "$tool" --check --image /dev/stdout keypad 2>/dev/null | head -c "$(stat -c %s reference.img)" | cmp - reference.img && echo same)
expect_eq "--image /dev/stdout into a pipe" "$bytes" same
expect_eq "/dev/stdout stays a link" "$(kind /dev/stdout)" "symbolic link"

echo "== symlinks are followed, their targets replaced in their own folder"
mkdir -p elsewhere
cp reference.bin elsewhere/dev.bin
ln -s elsewhere/dev.bin lk.bin
inode=$(stat -c %i elsewhere/dev.bin)
run --device lk.bin keypad 2
expect_eq "--device through a symlink" "$rc" 0
expect_eq "the link stays a link" "$(kind lk.bin)" "symbolic link"
cmp -s elsewhere/dev.bin reference.bin && fail "the link's target kept its old content"
[ "$(stat -c %i elsewhere/dev.bin)" != "$inode" ] || fail "the target was not replaced whole"
expect_in "the notice names the link" "$out" "LINK: EMULATED 32K lk.bin, SLOT 2"
ln -s elsewhere/new.bin dangling.bin
run --device dangling.bin keypad 1
expect_eq "--device through a dangling symlink" "$rc" 0
cmp -s elsewhere/new.bin reference.bin || fail "the dangling link's target is not the new device"
expect_eq "the dangling link stays a link" "$(kind dangling.bin)" "symbolic link"
ln -s elsewhere/image.img image-link.img
ln -s ../missing.img elsewhere/chain.img
ln -s elsewhere/chain.img chain-link.img
for link in image-link.img chain-link.img; do
  run --check --image "$link" keypad
  expect_eq "--image through $link" "$rc" 0
  expect_eq "$link stays a link" "$(kind "$link")" "symbolic link"
done
cmp -s elsewhere/image.img reference.img || fail "--image through a symlink: target not written"
cmp -s missing.img reference.img || fail "--image through a chain of symlinks: target not written"
ln -s loop-b loop-a && ln -s loop-a loop-b
run --device loop-a keypad 1
expect_eq "--device on a symlink loop" "$rc" 8
expect_in "the loop is named" "$err" "symbolic links"

echo "== hard links, owner, group and mode"
cp reference.bin linked.bin && ln linked.bin linked-too.bin
run --device linked.bin keypad 2
expect_eq "a hard-linked device file is refused" "$rc" 8
expect_eq "nothing is sent for it" "$out" ""
expect_in "the reason is named" "$err" "2 hard links"
cmp -s linked.bin reference.bin && cmp -s linked-too.bin reference.bin || fail "a hard link was changed"
expect_eq "the two names stay one file" "$(stat -c %i linked.bin)" "$(stat -c %i linked-too.bin)"
cp reference.bin owned.bin && chown 4321:5432 owned.bin && chmod 0640 owned.bin
cp reference.img owned.img && chown 4321:5432 owned.img && chmod 0604 owned.img
run --device owned.bin --image owned.img keypad 2
expect_eq "a device file of another owner, as root" "$rc" 0
expect_eq "its owner, group and mode are kept" "$(stat -c %u:%g:%a owned.bin)" "4321:5432:640"
expect_eq "the image's owner, group and mode are kept" "$(stat -c %u:%g:%a owned.img)" "4321:5432:604"
cmp -s owned.bin reference.bin && fail "the owned device file was not saved"
# A user without the privilege loses the set-user-ID and set-group-ID bits
# of a file he writes; the replacement has them all the same.
if command -v setpriv >/dev/null; then
  mkdir user && cp reference.bin user/dev.bin && cp reference.img user/out.img && cp keypad.tpd user/
  chown -R 4321:5432 user && chmod 6750 user/dev.bin && chmod 4755 user/out.img
  (cd user && printf y | XDG_STATE_HOME="$w/user/state" setpriv --reuid 4321 --regid 5432 --clear-groups \
    "$tool" --device dev.bin --image out.img keypad 2 >/dev/null 2>"$w/.err")
  expect_eq "a download by a user without privilege" "$?" 0
  expect_eq "his device file keeps its mode" "$(stat -c %u:%a user/dev.bin)" "4321:6750"
  expect_eq "his image keeps its mode" "$(stat -c %u:%a user/out.img)" "4321:4755"
  cmp -s user/dev.bin reference.bin && fail "the user's device file was not saved"
  # A file whose mode keeps him from writing it is not replaced through
  # the folder he may write, whatever would replace it.
  # (LF line ends: both --fix and --fmt -i would rewrite it.)
  printf '<0>\n<DELAY=20>\n<1>abc\n' >user/ro.tpd
  cp reference.img user/ro.img && cp reference.img user/ro.bak && chown -R 4321:5432 user
  chmod 0444 user/ro.tpd user/ro.img user/ro.bak && cp user/ro.tpd ro.keep
  for args in "--check --image ro.img keypad" "--image ro.img keypad 1" "--check --fix ro" \
    "--fmt -i ro" "--device dev.bin --backup ro.bak keypad 1"; do
    # shellcheck disable=SC2086
    (cd user && printf y | XDG_STATE_HOME="$w/user/state" setpriv --reuid 4321 --regid 5432 \
      --clear-groups "$tool" $args >/dev/null 2>"$w/.err")
    rc=$?
    [ "$rc" -ne 0 ] || fail "$args onto a read-only file: status 0"
    expect_in "$args: the reason" "$(cat .err)" "Permission denied"
    cmp -s user/ro.tpd ro.keep && cmp -s user/ro.img reference.img && cmp -s user/ro.bak reference.img ||
      fail "$args: a read-only file was replaced"
    expect_eq "$args: no temporary file" "$(leftovers)" ""
  done
  rm -rf user ro.keep
fi

echo "== device files that are no regular file, or too large"
mkfifo dev.fifo
timeout 10 bash -c "printf y | '$tool' --device '$w/dev.fifo' '$w/keypad' 1 >'$w/.out' 2>'$w/.err'"
rc=$?
expect_eq "--device on a FIFO ends at once" "$rc" 8
expect_in "the FIFO is named" "$(cat .err)" "is not a regular file"
expect_eq "nothing is drawn for it" "$(cat .out)" ""
mknod devnode c "0x$null_major" "0x$null_minor"
run --device devnode keypad 1
expect_eq "--device on a character device" "$rc" 8
expect_eq "the node stays a node" "$(kind devnode)" "character special file"
cp reference.bin sized.bin
run --device sized.bin --device-size 8K keypad 1
expect_eq "--device-size of another size than the device file" "$rc" 8
expect_in "the file's size is named" "$err" \
  "device file sized.bin holds 32768 bytes (a 32K touchpad), not the 8192 that --device-size asks for"
expect_eq "nothing is drawn for it" "$out" ""
cmp -s sized.bin reference.bin || fail "--device-size of another size changed the device file"
run --device sized.bin --device-size 32K keypad 1
expect_eq "--device-size of the device file's own size" "$rc" 0
truncate -s 2G sparse.bin
# A whole read of it would not fit below this limit (not set under
# AddressSanitizer, whose shadow memory needs more address space).
limit=
nm "$tool" 2>/dev/null | grep -q __asan_init || limit="ulimit -v 400000;"
out=$(bash -c "$limit printf y | '$tool' --device '$w/sparse.bin' '$w/keypad' 1" 2>&1)
rc=$?
expect_eq "a 2 GB sparse device file" "$rc" 8
expect_in "its size is named" "$out" "holds 2147483648 bytes; a device file holds 8192 or 32768"
expect_eq "it is left alone" "$(stat -c %s sparse.bin)" 2147483648

echo "== names at NAME_MAX, and a full filesystem"
long=$(printf 'd%.0s' $(seq 255))
run --device "$long" keypad 1
expect_eq "a device file name at NAME_MAX (its temporary name is longer)" "$rc" 8
expect_in "the temporary name is the reason" "$err" "File name too long"
expect_eq "nothing is sent for it" "$out" ""
[ -e "$long" ] && fail "a device file was made for a name at NAME_MAX"
fits=$(printf 'f%.0s' $(seq $((255 - 10))))
run --device "$fits" keypad 1
expect_eq "a name whose temporary name is just at NAME_MAX" "$rc" 0
mkdir full && mount -t tmpfs -o size=64k tkldr-full full
head -c 40960 /dev/zero >full/filler
run --device full/dev.bin keypad 1
expect_eq "a new device file on a full filesystem" "$rc" 8
expect_eq "nothing is sent for it" "$out" ""
expect_in "the reason is named" "$err" "No space left on device"
expect_eq "nothing is left on the full filesystem" "$(ls full)" "filler"
# A trace that takes its first line and fills the filesystem later: the
# download's own screen stands, and the status and standard error say that
# the trace is not whole.
run --trace full/t.txt keypad 1
expect_eq "a trace cut short" "$rc" 1
expect_in "its run's screen stands" "$out" "DOWNLOAD SUCCESSFUL"
expect_in "standard error says so" "$err" \
  "the run succeeded, but the trace full/t.txt is cut short: No space left on device"
rm full/t.txt
# A save that fails after all (here: its folder is hidden by a mount while
# the run waits for the operator) is no success on the screen.
mkdir late && cp reference.bin late/dev.bin && mkfifo late.in
(printf y | { sleep 1; cat; } >late.in) &
"$tool" --device "$w/late/dev.bin" "$w/keypad" 1 <late.in >late.out 2>late.err &
pid=$!
wait_for_file late/dev.bin.tkldr-tmp
mount -t tmpfs -o size=64k tkldr-late late
wait $pid
rc=$?
umount late
# Its temporary file was hidden too: only a save that worked can remove it.
rm late/dev.bin.tkldr-tmp
expect_eq "a save that fails at the end" "$rc" 8
expect_in "the screen says the memory was not kept" "$(cat late.out)" "BYTES TRANSFERED  "
expect_in "the screen says the memory was not kept" "$(cat late.out)" "TOUCHPAD MEMORY NOT KEPT"
grep -q "DOWNLOAD SUCCESSFUL" late.out && fail "a lost save was called a success"
expect_in "standard error says why" "$(cat late.err)" "device file $w/late/dev.bin was not written"
cmp -s late/dev.bin reference.bin || fail "the failed save changed the old device file"

echo "== outputs that are the run's inputs"
cp keypad.tpd keypad.keep
ln -s keypad.tpd stencil-link
cp reference.bin input.bin
for args in "--trace keypad.tpd keypad 1" "--image keypad.tpd keypad 1" "--check --image keypad.tpd keypad" \
  "--check --image stencil-link keypad" "--image $w/keypad.tpd keypad 1" "--device keypad.tpd keypad 1" \
  "--trace t.txt --image t.txt keypad 1" "--device input.bin --image input.bin keypad 1" \
  "--device input.bin --trace input.bin keypad 1"; do
  touch t.txt
  # shellcheck disable=SC2086
  run $args
  expect_eq "$args" "$rc" 1
  expect_in "$args: the reason" "$err" "is the same file as"
  expect_eq "$args: nothing drawn" "$out" ""
done
cmp -s keypad.tpd keypad.keep || { fail "the stencil was changed"; cp keypad.keep keypad.tpd; }
cmp -s input.bin reference.bin || fail "the device file was changed"
echo "== outputs named like a temporary file of the run, and standard error as a file"
cp reference.img img.bin
ln -sf input.bin.tkldr-tmp tmp-link
for args in "--device input.bin --image input.bin.tkldr-tmp keypad 1" \
  "--device input.bin --trace input.bin.tkldr-tmp keypad 1" \
  "--from-touchpad --device input.bin --image input.bin.tkldr-tmp" \
  "--image img.bin --trace img.bin.tkldr-tmp keypad 1" "--device input.bin --image tmp-link keypad 1" \
  "--check --fix --image keypad.tpd.tkldr-tmp keypad"; do
  # shellcheck disable=SC2086
  run $args
  expect_eq "$args" "$rc" 1
  expect_in "$args: the reason" "$err" "is the temporary file of"
  expect_eq "$args: nothing drawn" "$out" ""
  expect_eq "$args: no file made" "$(leftovers)" ""
done
cmp -s input.bin reference.bin || fail "a temporary name as an output changed the device file"
cmp -s img.bin reference.img || fail "a temporary name as an output changed the image"
out=$(cd "$w" && printf y | "$tool" --device input.bin keypad 7 2<>input.bin)
expect_eq "standard error onto the device file" "$?" 1
expect_in "the refusal goes to standard output" "$out" \
  "standard error is the same file as --device input.bin; nothing was written"
cmp -s input.bin reference.bin || fail "standard error onto the device file wrote into it"
: >input.bin.tkldr-tmp
out=$(cd "$w" && printf y | "$tool" --device input.bin keypad 1 2>input.bin.tkldr-tmp)
expect_eq "standard error onto the device file's temporary file" "$?" 1
expect_in "it is named" "$out" "standard error is the temporary file of --device input.bin"
expect_eq "the temporary file stays empty" "$(stat -c %s input.bin.tkldr-tmp)" 0
rm input.bin.tkldr-tmp
cmp -s input.bin reference.bin || fail "standard error onto the temporary file changed the device file"

mknod fullnode c "0x$full_major" "0x$full_minor"
run --trace fullnode keypad 1
expect_eq "a trace that cannot be written" "$rc" 1
expect_in "it is refused before the run" "$err" "cannot write the trace to fullnode: No space left on device"
expect_eq "nothing is drawn for it" "$out" ""

echo "== outputs onto inputs, in every mode: by name, symlink and hard link"
cp reference.img in.img && ln -sf in.img in-link.img && ln -f in.img in-hard.img
cp reference.bin in.bin && ln -sf in.bin in-link.bin
ln -f keypad.tpd stencil-hard.tpd
for args in "--list --image stencil-link keypad" "--decompile --image stencil-hard.tpd keypad" \
  "--from-image in.img --image in.img" "--from-image in.img --list --image in-link.img" \
  "--from-image in.img --decompile --image in-hard.img" \
  "--from-device in.bin --image in.bin" "--from-device in.bin --image in-link.bin" \
  "--list --from-device in.bin --image $w/in.bin" \
  "--from-image in.img --device in.img" "--from-image in.img --trace in-link.img 2" \
  "--from-touchpad --device in.bin --image in-link.bin" \
  "--from-touchpad --device in.bin --trace in.bin --list" \
  "keypad 1 --image stencil-hard.tpd" "--trace stencil-hard.tpd keypad"; do
  # shellcheck disable=SC2086
  run $args
  expect_eq "$args" "$rc" 1
  expect_in "$args: the reason" "$err" "is the same file as"
  expect_eq "$args: nothing written" "$out" ""
done
cmp -s keypad.tpd keypad.keep || { fail "the stencil was changed"; cp keypad.keep keypad.tpd; }
cmp -s in.img reference.img || fail "the image was changed"
cmp -s in.bin reference.bin || fail "the device file was changed"
expect_eq "the hard links stay one file" "$(stat -c %h in.img)" 2
# Standard output as a file is an output too.
for args in "--list keypad" "--check keypad" "--decompile keypad" "keypad 1" \
  "--from-image keypad.tpd --list"; do
  # shellcheck disable=SC2086
  (cd "$w" && printf y | "$tool" $args >>keypad.tpd 2>"$w/.err")
  expect_eq "$args >> keypad.tpd" "$?" 1
  expect_in "$args >> keypad.tpd: the reason" "$(cat .err)" "standard output is the same file as"
  cmp -s keypad.tpd keypad.keep || { fail "$args >> keypad.tpd changed it"; cp keypad.keep keypad.tpd; }
done
ln -s /dev/zero zero.tpd
for args in "--check zero" "zero 1" "--list zero"; do
  # shellcheck disable=SC2086
  run $args
  expect_eq "$args: a character device as the stencil" "$rc" 1
  expect_in "$args: it is named" "$err" "cannot read zero.tpd: it is a device, not a stencil file"
done
# Standard input as the stencil '-' is refused alike where it is a device: it may never end.
for args in "--check -" "--list -" "--preview -"; do
  # shellcheck disable=SC2086
  err=$(cd "$w" && timeout 10 "$tool" $args </dev/zero 2>&1 >/dev/null)
  expect_eq "$args </dev/zero" "$?" 1
  expect_in "$args </dev/zero: the reason" "$err" "cannot read standard input: is a character device"
done

echo "== a failed write to standard output fails every mode"
cp reference.img full.img
for args in "--check keypad" "--list keypad" "--decompile keypad" "--list keypad keypad" \
  "keypad 1" "--from-image full.img --list" "--help" "--version" "--from-image full.img 1" \
  "--preview keypad" "--preview --format=json keypad" "--draw keypad"; do
  # shellcheck disable=SC2086
  (cd "$w" && printf y | "$tool" $args >/dev/full 2>"$w/.err")
  expect_eq "$args > /dev/full" "$?" 1
  expect_in "$args > /dev/full: the reason" "$(cat .err)" "No space left on device"
  expect_eq "$args > /dev/full: said once" "$(grep -c 'standard output' .err)" 1
done

echo "== a device file changed by another program during the run is kept"
for change in write rename delete truncate; do
  cp reference.bin changed.bin
  rm -f changed.in && mkfifo changed.in
  "$tool" --device "$w/changed.bin" "$w/keypad" 2 <changed.in >changed.out 2>changed.err &
  pid=$!
  exec 7>changed.in
  wait_for_file changed.bin.tkldr-tmp
  case $change in
    write) printf 'other' | dd of=changed.bin bs=1 seek=100 conv=notrunc status=none ;;
    rename) cp reference.img other.tmp && mv other.tmp changed.bin ;;
    delete) rm changed.bin ;;
    truncate) truncate -s 8192 changed.bin ;;
  esac
  [ -e changed.bin ] && cp changed.bin changed.expected
  (printf y >&7) 2>/dev/null
  exec 7>&-
  wait $pid
  expect_eq "$change: the run" "$?" 8
  expect_in "$change: the screen" "$(cat changed.out)" "TOUCHPAD MEMORY NOT KEPT"
  expect_in "$change: standard error says so" "$(cat changed.err)" "another program"
  if [ $change = delete ]; then
    [ -e changed.bin ] && fail "delete: the removed device file came back"
  else
    cmp -s changed.bin changed.expected || fail "$change: the other program's change was lost"
  fi
  rm -f changed.expected
done
[ -z "$(leftovers)" ] || fail "temporary files left: $(leftovers)"

echo "== a temporary file that another run or program takes during a run"
# The run renames and removes its temporary file only while the name is
# still the file it holds; a second tkldr may not write there at all.
for other in tkldr mv readback; do
  cp reference.bin taken.bin
  rm -f taken.in && mkfifo taken.in
  if [ $other = readback ]; then set -- --from-touchpad --list; else set -- "$w/keypad" 2; fi
  TKLDR_EMULATOR_PAUSE_SCALE=0 "$tool" --device "$w/taken.bin" "$@" <taken.in >taken.out 2>taken.err &
  pid=$!
  exec 7>taken.in
  wait_for_file taken.bin.tkldr-tmp
  if [ $other = tkldr ]; then
    run --check --image taken.bin.tkldr-tmp keypad
    expect_eq "a second run's --image onto the temporary file" "$rc" 1
    expect_in "the second run says why" "$err" "in use by another run"
  else
    cp reference.img other.tmp && mv other.tmp taken.bin.tkldr-tmp
  fi
  (printf y >&7) 2>/dev/null
  exec 7>&-
  wait $pid
  rc=$?
  case $other in
    tkldr)
      expect_eq "$other: the first run" "$rc" 0
      cmp -s taken.bin reference.bin && fail "$other: the first run's download was lost" ;;
    mv)
      expect_eq "$other: the run" "$rc" 8
      expect_in "$other: the screen" "$(cat taken.out)" "TOUCHPAD MEMORY NOT KEPT"
      expect_in "$other: standard error says so" "$(cat taken.err)" \
        "another program put another file at the temporary name $w/taken.bin.tkldr-tmp"
      cmp -s taken.bin reference.bin || fail "$other: the device file was changed" ;;
    readback)
      expect_eq "$other: the run" "$rc" 0
      cmp -s taken.bin reference.bin || fail "$other: the device file was changed" ;;
  esac
  if [ $other != tkldr ]; then
    cmp -s taken.bin.tkldr-tmp reference.img || fail "$other: the other program's file was not left"
    rm -f taken.bin.tkldr-tmp
  fi
  rm -f taken.in
done
[ -z "$(leftovers)" ] || fail "temporary files left: $(leftovers)"

echo "== two runs on one device file"
for start in existing missing; do
  rm -f shared.bin
  [ $start = existing ] && cp reference.bin shared.bin
  ln -sf shared.bin shared-link.bin
  mkfifo first.in
  "$tool" --device "$w/shared.bin" "$w/keypad" 1 <first.in >first.out 2>first.err &
  first=$!
  exec 7>first.in
  wait_for_file shared.bin.tkldr-tmp
  for name in shared.bin shared-link.bin; do
    run --device "$name" keypad 2
    expect_eq "$start: a second run on $name" "$rc" 8
    expect_eq "$start: the second run draws nothing" "$out" ""
    expect_in "$start: the second run says why" "$err" "is in use by another run"
  done
  (printf y >&7) 2>/dev/null
  exec 7>&-
  wait $first
  expect_eq "$start: the first run" "$?" 0
  cmp -s shared.bin reference.bin || fail "$start: the first run's download was lost"
  rm -f first.in
  run --device shared.bin keypad 2
  expect_eq "$start: a run after the first has ended" "$rc" 0
done

echo "== signals"
# A signal the caller ignores stays ignored (nohup, trap '' HUP).
mkfifo hup.in
env --ignore-signal=HUP "$tool" "$w/keypad" 1 <hup.in >hup.out 2>&1 &
pid=$!
exec 7>hup.in
sleep 0.3
kill -HUP $pid
sleep 0.2
# (A run that died of the hangup has no reader left for the answer.)
(printf y >&7) 2>/dev/null
exec 7>&-
wait $pid
expect_eq "a run whose caller ignores SIGHUP outlives a hangup" "$?" 0
rm -f hup.in
# Every signal that ends a run by default ends it as Ctrl-C does: the
# temporary file goes, the trace ends with a whole line naming it, standard
# error says so, and the run dies of the same signal.
cp reference.bin dev.bin
(cd "$w" && printf y | "$tool" --device dev.bin editor 7 2>&1 >/dev/null | true)
expect_eq "SIGPIPE on a warning leaves no temporary file" "$(leftovers)" ""
cp "$examples/editor.tpd" "$w/"
for signal in PIPE USR1 USR2 ALRM VTALRM PROF XCPU XFSZ RTMIN HUP; do
  rm -f sig.in sig.txt && mkfifo sig.in
  env --default-signal=INT "$tool" --device "$w/dev.bin" --trace "$w/sig.txt" "$w/keypad" 1 \
    <sig.in >/dev/null 2>sig.err &
  pid=$!
  exec 7>sig.in
  wait_for_file dev.bin.tkldr-tmp
  kill -"$signal" $pid || kill -KILL $pid
  wait $pid
  rc=$?
  exec 7>&-
  expect_eq "SIG$signal: the run dies of it" "$rc" $((128 + $(kill -l "$signal")))
  expect_in "SIG$signal: standard error says so" "$(cat sig.err)" "tkldr: the run was ended by SIG$signal"
  expect_in "SIG$signal: the trace's last line" "$(tail -n 1 sig.txt)" " ended by SIG$signal"
  [ "$(tail -c 1 sig.txt | od -An -c | tr -d ' ')" = '\n' ] || fail "SIG$signal: the trace ends in a partial line"
  expect_eq "SIG$signal: no temporary file" "$(leftovers)" ""
  cmp -s dev.bin reference.bin || fail "SIG$signal: the device file changed"
done
rm -f sig.in sig.txt sig.err
# A leftover of a run killed with no chance to clean up is taken over by
# the next run; one that is not plainly the user's own is not.
cp reference.bin dev.bin
env --default-signal=INT "$tool" --device "$w/dev.bin" "$w/keypad" 1 </dev/zero >/dev/null 2>&1 &
pid=$!
wait_for_file dev.bin.tkldr-tmp
kill -KILL $pid
wait $pid 2>/dev/null
expect_eq "kill -9 leaves the temporary file" "$(leftovers)" "$w/dev.bin.tkldr-tmp "
run --device dev.bin keypad 1
expect_eq "the next run takes the leftover over" "$rc" 0
expect_eq "and removes it" "$(leftovers)" ""
echo junk >dev.bin.tkldr-tmp && chown 4321 dev.bin.tkldr-tmp
run --device dev.bin keypad 1
expect_eq "a temporary file of another user's is not taken over" "$rc" 8
expect_eq "it is left alone" "$(cat dev.bin.tkldr-tmp)" junk
rm dev.bin.tkldr-tmp
ln -s /nonexistent dev.bin.tkldr-tmp
run --device dev.bin keypad 1
expect_eq "a symlink at the temporary name is not followed" "$rc" 8
[ -e /nonexistent ] && fail "the symlink at the temporary name was followed"
rm dev.bin.tkldr-tmp
# Ended at every moment of a run: no temporary file is left, and the
# device file is the old one or the new one, never a torn one.
export TKLDR_EMULATOR_PAUSE_SCALE=0.05
cp reference.bin old.bin
cp old.bin dev.bin
run --device dev.bin --image kill.img --trace kill.txt keypad 2
cp dev.bin new.bin
cmp -s old.bin new.bin && fail "the kill loop's run changes nothing"
start=$(date +%s%N)
cp old.bin dev.bin
run --device dev.bin --image kill.img --trace kill.txt keypad 2
length=$((($(date +%s%N) - start) / 1000000))
kept_old=0 kept_new=0
for i in $(seq 0 39); do
  cp old.bin dev.bin
  signal=$([ $((i % 2)) = 0 ] && echo INT || echo TERM)
  # A job started from a script ignores SIGINT unless told otherwise.
  rm -f kill.txt
  env --default-signal=INT,TERM "$tool" --device "$w/dev.bin" --image "$w/kill.img" \
    --trace "$w/kill.txt" "$w/keypad" 2 <y.txt >/dev/null 2>&1 &
  pid=$!
  sleep "$(awk -v i="$i" -v ms="$length" 'BEGIN { printf "%.3f", i * ms * 1.1 / 40 / 1000 }')"
  kill -"$signal" $pid 2>/dev/null
  wait $pid
  rc=$?
  # A trace begun before the signal ends with the line that records it,
  # unless it was already closed after the end frame.
  if [ $rc -gt 128 ] && [ -s kill.txt ]; then
    case $(tail -n 1 kill.txt) in
      *" ended by SIG$signal "* | *" end") ;;
      *) fail "SIG$signal after $i/40: the trace ends '$(tail -n 1 kill.txt)'" ;;
    esac
  fi
  left=$(leftovers)
  [ -z "$left" ] || fail "SIG$signal after $i/40 of a run left $left"
  if cmp -s dev.bin old.bin; then
    kept_old=$((kept_old + 1))
  elif cmp -s dev.bin new.bin; then
    kept_new=$((kept_new + 1))
  else
    fail "SIG$signal after $i/40 of a run tore the device file"
  fi
done
echo "kill loop: $kept_old old, $kept_new new"
[ $kept_old -gt 0 ] || fail "no signal came before the save"
export TKLDR_EMULATOR_PAUSE_SCALE=0

echo "== --restore-keyboard checks the port's type"
mount -t tmpfs -o size=1m tkldr-sysfs /sys/bus
mkdir -p /sys/bus/serio/devices/serio1/id
echo 02 >/sys/bus/serio/devices/serio1/id/type
: >/sys/bus/serio/devices/serio1/drvctl
out=$("$tool" --restore-keyboard serio1 2>&1)
rc=$?
expect_eq "--restore-keyboard on a mouse port" "$rc" 8
expect_in "the port's type is named" "$out" "serio1 is not an AT keyboard port (type 02)"
expect_eq "the mouse port's driver is left alone" "$(cat /sys/bus/serio/devices/serio1/drvctl)" ""
umount /sys/bus

expect_eq "no temporary file is left by any case" "$(leftovers)" ""
if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all file cases passed"
