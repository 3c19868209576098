#!/bin/bash
# End-to-end check of the real keyboard-line backends: boots Debian's kernel
# under QEMU with a busybox initramfs, runs the line check (and the tool,
# where it can download) against the serio_raw and evdev backends, while the
# player plays the touchpad from outside the guest.
#
# run-qemu.sh --player PATH --work DIR [--tkldr-build DIR]
#             [--stencil FILE.tpd] [--slot N] [SCENARIO...]
#   SCENARIO: NAME@BIOS, NAME one of linecheck-serio linecheck-evdev
#   restore-serio tkldr-serio tkldr-evdev tkldr-verify-serio backup-serio
#   backup-evdev press-uinput, BIOS seabios or qboot. --press-check PATH
#   holds the events that --press sent in the guest to the preview's.
# Exit 0 all passed, 1 a failure, 77 skipped (QEMU or Debian's packages not
# to be had here). TKLDR_GUEST_CMDLINE adds to the guest's kernel command
# line (tkcount=N: bytes the line check writes).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
player= work= tkldr_build= stencil=$repo/examples/keypad.tpd slot=1 press_check=
scenarios=()
while [ $# -gt 0 ]; do
    case $1 in
    --player) player=$2; shift 2 ;;
    --press-check) press_check=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --tkldr-build) tkldr_build=$2; shift 2 ;;
    --stencil) stencil=$2; shift 2 ;;
    --slot) slot=$2; shift 2 ;;
    *) scenarios+=("$1"); shift ;;
    esac
done
[ -n "$player" ] && [ -n "$work" ] || { echo "usage: $0 --player PATH --work DIR [SCENARIO...]" >&2; exit 2; }
[ ${#scenarios[@]} -gt 0 ] || scenarios=(linecheck-serio@seabios linecheck-serio@qboot
    linecheck-evdev@seabios restore-serio@qboot tkldr-serio@seabios tkldr-serio@qboot
    tkldr-evdev@seabios restore-evdev@seabios tkldr-verify-serio@qboot backup-serio@seabios
    backup-evdev@seabios press-uinput@seabios)

skip() { echo "SKIPPED: $*"; exit 77; }
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed (Debian package qemu-system-x86)"
qboot=$(dpkg -L qemu-system-data 2>/dev/null | grep '/qboot.rom$' | head -1)
[ -n "$qboot" ] && [ -f "$qboot" ] || skip "qboot.rom not found (Debian package qemu-system-data)"
for tool in dpkg-deb apt-get cmake ninja; do
    command -v $tool >/dev/null || skip "$tool is not installed"
done

mkdir -p "$work"
work=$(cd "$work" && pwd)
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
player=$(absolute "$player")
stencil=$(absolute "$stencil")
[ -n "$tkldr_build" ] && tkldr_build=$(cd "$tkldr_build" && pwd)
debs=$work/debs
mkdir -p "$debs"

# The QMP socket and the trace FIFO, where QEMU and the player meet, live in a
# short private folder: a Unix socket's path must fit in 108 bytes, which a
# socket under a deep build folder does not.
rendezvous_base=${TMPDIR:-/tmp}
[ ${#rendezvous_base} -le 40 ] && [ -d "$rendezvous_base" ] || rendezvous_base=/tmp
rendezvous=$(mktemp -d "$rendezvous_base/tkldr-qemu.XXXXXX") || exit 1
trap 'rm -rf "$rendezvous"' EXIT
trap 'exit 1' INT TERM HUP

# Debian's packages, from apt's cache or fetched once into the work folder.
fetch() { # package -> path of its .deb
    local deb
    deb=$(ls "$debs/$1"_*.deb /var/cache/apt/archives/"$1"_*.deb 2>/dev/null | head -1)
    if [ -z "$deb" ]; then
        (cd "$debs" && apt-get download "$1" >/dev/null 2>"$debs/$1.log") ||
            return 1
        deb=$(ls "$debs/$1"_*.deb | head -1)
    fi
    echo "$deb"
}
kernel_pkg=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/.*Depends: \(linux-image-[0-9].*\)/\1/p' | head -1)
[ -n "$kernel_pkg" ] || skip "no Debian kernel package known to apt (apt-get update?)"
kernel_deb=$(fetch "$kernel_pkg") || skip "cannot get $kernel_pkg: $(tail -1 "$debs/$kernel_pkg.log")"
busybox_deb=$(fetch busybox-static) || skip "cannot get busybox-static: $(tail -1 "$debs/busybox-static.log")"

echo "== kernel $(basename "$kernel_deb"), $(basename "$busybox_deb"), qboot $qboot"
kdir=$work/kernel
if [ ! -f "$kdir/vmlinux" ] || [ "$kernel_deb" -nt "$kdir/vmlinux" ]; then
    rm -rf "$kdir" && mkdir -p "$kdir/pkg"
    dpkg-deb -x "$kernel_deb" "$kdir/pkg" || exit 1
    "$here/extract-vmlinux.sh" "$kdir"/pkg/boot/vmlinuz-* "$kdir/vmlinux" || exit 1
fi

# Static guest programs: the line check, and the tool if it can download.
ninja_quiet() { ninja -C "$1" "${@:2}" >"$1/build.log" 2>&1 || { cat "$1/build.log"; return 1; }; }
cmake -G Ninja -S "$here/guest" -B "$work/guest" >/dev/null || exit 1
ninja_quiet "$work/guest" || exit 1
tkldr_static=
# The help read whole: grep -q stops reading at its match, and the tool's
# next write would die of SIGPIPE, which pipefail counts as no --link.
if [ -n "$tkldr_build" ] && grep -q -- '--link' <<<"$("$tkldr_build/tkldr" --help 2>&1)"; then
    cmake -G Ninja -S "$repo" -B "$work/tkldr-static" -DTKLDR_TESTS=OFF -DTKLDR_SANITIZE=OFF \
        -DTKLDR_LAYOUTS=OFF -DTKLDR_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_EXE_LINKER_FLAGS=-static >/dev/null || exit 1
    ninja_quiet "$work/tkldr-static" tkldr || exit 1
    tkldr_static=$work/tkldr-static/tkldr
    # What the device holds after the same download on the emulated line.
    name=$(basename "$stencil" .tpd)
    rm -f "$work/expected-ram.bin" "$work/expected.img"
    (cd "$(dirname "$stencil")" && echo Y | "$tkldr_build/tkldr" --device "$work/expected-ram.bin" \
        --image "$work/expected.img" "$name" "$slot" >"$work/expected-run.log" 2>&1) ||
        { echo "the emulated run failed:"; cat "$work/expected-run.log"; exit 1; }
fi

# The initramfs: busybox, the two modules the backends need, the programs.
root=$work/initramfs
rm -rf "$root" && mkdir -p "$root"/{bin,lib/modules,etc,proc,sys,dev,tmp}
dpkg-deb --fsys-tarfile "$busybox_deb" | tar -xO ./bin/busybox >"$root/bin/busybox" || exit 1
chmod +x "$root/bin/busybox"
for m in evdev serio_raw uinput; do
    ko=$(find "$kdir/pkg/lib/modules" -name "$m.ko*" | head -1)
    [ -n "$ko" ] || { echo "module $m not in $kernel_pkg" >&2; exit 1; }
    case $ko in
    *.xz) xz -dc "$ko" >"$root/lib/modules/$m.ko" ;;
    *.zst) zstd -qdc "$ko" >"$root/lib/modules/$m.ko" ;;
    *.gz) gzip -dc "$ko" >"$root/lib/modules/$m.ko" ;;
    *) cp "$ko" "$root/lib/modules/$m.ko" ;;
    esac
done
cp "$here/init.sh" "$root/init" && chmod +x "$root/init"
cp "$work/guest/linecheck" "$work/guest/backup" "$work/guest/events" "$root/bin/"
if [ -n "$tkldr_static" ]; then
    cp "$tkldr_static" "$root/bin/tkldr"
    mkdir -p "$root/stencil"
    cp "$stencil" "$here/press.tpd" "$root/stencil/"
    echo "$(basename "$stencil" .tpd) $slot" >"$root/etc/tkldr-args"
fi
(cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) >"$work/initramfs.cpio" || exit 1

# One boot: the player on the line, the guest's console in a file.
boot() { # scenario bios dir
    local scenario=$1 bios=$2 dir=$3
    rm -rf "$dir" && mkdir -p "$dir"
    local meet=$rendezvous/$scenario-$bios
    rm -rf "$meet" && mkdir -p "$meet"
    mkfifo "$meet/trace.fifo"
    local bios_args=()
    [ "$bios" = qboot ] && bios_args=(-bios "$qboot")
    # A read-back reads what the emulated download left.
    local load=()
    case $scenario in backup-*) load=(--load "$work/expected-ram.bin") ;; esac
    "$player" --trace "$meet/trace.fifo" --qmp "$meet/qmp.sock" --console "$dir/console.log" \
        --save "$dir/ram.bin" --wire "$dir/wire.log" --events "$dir/events.log" "${load[@]}" \
        >"$dir/player.log" 2>&1 &
    local player_pid=$!
    # A guest that waits for letters that never come would wait for good.
    local limit=90
    [ "$scenario" = tkldr-evdev ] && limit=240
    # About 0.13 s a byte read back over serio, 0.85 s over evdev.
    case $scenario in tkldr-verify-*|backup-*) limit=300 ;; esac
    timeout $limit qemu-system-x86_64 -machine pc,accel=tcg -m 256 -smp 1 "${bios_args[@]}" \
        -kernel "$kdir/vmlinux" -initrd "$work/initramfs.cpio" \
        -append "console=ttyS0 quiet panic=-1 tkscenario=$scenario ${TKLDR_GUEST_CMDLINE:-}" \
        -display none -monitor none -serial "file:$dir/console.log" -no-reboot \
        -qmp "unix:$meet/qmp.sock,server=on,wait=off" \
        -trace ps2_write_keyboard -D "$meet/trace.fifo" 2>"$dir/qemu.err"
    echo "qemu exit $?" >>"$dir/qemu.err"
    wait $player_pid
    echo $? >"$dir/player.rc"
    rm -rf "$meet"
}

# The bytes on the wire, in order, as "243 0 243 1 ..."
wire_values() { awk '{printf "%s ", $2}' "$1/wire.log"; }

check() { # scenario dir -> 0 pass
    local scenario=$1 dir=$2 ok=0
    grep -q 'SCENARIO PASS' "$dir/console.log" || { echo "   guest says it failed"; ok=1; }
    case $scenario in
    linecheck-*|tkldr-*|backup-*)
        [ "$(cat "$dir/player.rc")" = 0 ] || { echo "   player: faults while loading"; ok=1; } ;;
    esac
    case $scenario in
    linecheck-*)
        # Every parameter once, in order, nothing merged, dropped or doubled.
        local expected="" p
        for p in $(seq 0 127); do expected+="243 $p "; done
        wire_values "$dir" | grep -q -- "$expected" || { echo "   wire: settings 0x00-0x7F not all seen in order"; ok=1; }
        # The block the check wrote, in the player's RAM.
        local count i want=""
        count=$(sed -n 's/.*LINECHECK TIMING write \([0-9]*\) bytes.*/\1/p' "$dir/console.log")
        [ -n "$count" ] || count=0
        for i in $(seq 0 $((count - 1))); do want+=$(printf '%02x' $(((i * 37 + 5) & 255))); done
        local got
        got=$(od -An -tx1 -j 256 -N $count -v "$dir/ram.bin" | tr -d ' \n')
        [ "$got" = "$want" ] || { echo "   RAM at 0100: $got, expected $want"; ok=1; }
        ;;
    backup-serio)
        # The read-back is the image the emulated run translated.
        local image
        image=$(od -An -tx1 -v "$work/expected.img" | tr -d ' \n')
        tr -d '\r' <"$dir/console.log" | grep -qx "BACKUP IMAGE $image" ||
            { echo "   the image read back differs from the translated one"; ok=1; }
        cmp -s "$dir/ram.bin" "$work/expected-ram.bin" || { echo "   the read-back changed the device's RAM"; ok=1; }
        ;;
    backup-evdev)
        tr -d '\r' <"$dir/console.log" | grep -q "BACKUP STATUS 11 the touchpad: slot 2 is empty" ||
            { echo "   slot 2 not found empty through the configuration block"; ok=1; }
        ;;
    press-uinput)
        if [ -n "$press_check" ]; then
            "$press_check" "$here/press.tpd" 1 "$dir/console.log" us de >"$dir/press-check.log" 2>&1 ||
                { echo "   the events read in the guest are not the preview's:"; ok=1; }
            sed 's/^/   /' "$dir/press-check.log"
        fi
        ;;
    tkldr-verify-*)
        # Status 0 is the verify's verdict; the reads are the player's count.
        local reads want
        reads=$(sed -n 's/.*frames read \([0-9]*\).*/\1/p' "$dir/player.log")
        want=$(($(stat -c %s "$work/expected.img") + 2))
        [ "${reads:-0}" -ge "$want" ] || { echo "   $reads read frames, fewer than the $want bytes to verify"; ok=1; }
        ;&
    tkldr-*)
        grep -q 'DOWNLOAD SUCCESSFUL' "$dir/console.log" || { echo "   no DOWNLOAD SUCCESSFUL on the guest's screen"; ok=1; }
        cmp -s "$dir/ram.bin" "$work/expected-ram.bin" || { echo "   the device's RAM differs from the emulated run's"; ok=1; }
        ;;
    esac
    return $ok
}

failed=0
for s in "${scenarios[@]}"; do
    name=${s%@*} bios=${s#*@}
    [ "$bios" = "$s" ] && bios=seabios
    case $name in tkldr-*|backup-*|press-*) [ -n "$tkldr_static" ] || { echo "== $s: SKIPPED (tkldr has no --link yet)"; continue; } ;; esac
    dir=$work/runs/$name-$bios
    start=$SECONDS
    boot "$name" "$bios" "$dir"
    secs=$((SECONDS - start))
    if check "$name" "$dir"; then result=PASS; else result=FAIL; failed=1; fi
    echo "== $s: $result (${secs} s)"
    tr -d '\r' <"$dir/console.log" | grep -a -o -E '(GUEST|LINECHECK) .*' | sed 's/^/   /'
    sed 's/^/   /' "$dir/player.log"
    [ $result = PASS ] || { echo "   --- console:"; tail -30 "$dir/console.log" | sed 's/^/   /'; tail -5 "$dir/qemu.err" | sed 's/^/   /'; }
done
if [ $failed = 0 ]; then echo "hardware: all scenarios passed"; exit 0; fi
echo "hardware: FAILED"
exit 1
