#!/bin/busybox sh
# /init of the line-check initramfs: runs the scenario named on the kernel
# command line (tkscenario=...) and reports on the serial console, then
# powers off. "SCENARIO PASS" / "SCENARIO FAIL" is the line the harness reads.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
export PATH=/bin TERM=vt100 HOME=/
for m in /lib/modules/*.ko; do insmod "$m"; done

scenario=$(sed -n 's/.*tkscenario=\([^ ]*\).*/\1/p' /proc/cmdline)
count=$(sed -n 's/.*tkcount=\([0-9]*\).*/\1/p' /proc/cmdline)
port=/sys/bus/serio/devices/serio0
driver() { basename "$(readlink $port/driver)"; }
echo "GUEST serio0 type $(cat $port/id/type) driver $(driver) scenario $scenario"

# The AT keyboard is back as an input device (atkbd bound, event node there).
keyboard_back() {
    [ "$(driver)" = atkbd ] && grep -q 'AT .*Set 2 keyboard' /proc/bus/input/devices
}

rc=1
case $scenario in
linecheck-serio) /bin/linecheck serio wire count ${count:-32} && rc=0 ;;
linecheck-evdev) /bin/linecheck evdev wire count ${count:-16} && rc=0 ;;
restore-serio)
    # A run killed by a signal gives the port back from its handler.
    /bin/linecheck serio hang &
    pid=$!
    sleep 1
    echo "GUEST while taken: driver $(driver)"
    taken=$(driver)
    kill -TERM $pid
    wait $pid
    sleep 0.3
    echo "GUEST after SIGTERM: driver $(driver)"
    # By hand: a port left with serio_raw goes back with the restore command.
    if [ "$taken" = serio_raw ] && keyboard_back; then
        echo -n serio_raw >$port/drvctl
        echo "GUEST left taken: driver $(driver)"
        /bin/linecheck restore && keyboard_back && rc=0
        echo "GUEST after restore: driver $(driver)"
        # The same through the tool, where it is in the initramfs.
        if [ -x /bin/tkldr ] && [ $rc = 0 ]; then
            rc=1
            echo -n serio_raw >$port/drvctl
            /bin/tkldr --restore-keyboard serio0 && keyboard_back && rc=0
            echo "GUEST after tkldr --restore-keyboard: driver $(driver)"
        fi
    fi
    ;;
restore-evdev)
    # A run ended by a signal gives the keyboard's own repeat rate back and
    # lets go of it; a stop lets go of it too, and continuing takes it again.
    # (Without job control the stop itself may be discarded by the kernel:
    # what counts is what the handlers give back and take again.)
    cd /stencil
    before=$(/bin/linecheck rate)
    /bin/tkldr --link evdev $(cat /etc/tkldr-args) </dev/console &
    pid=$!
    during=$before
    for i in $(seq 200); do
        sleep 0.1
        during=$(/bin/linecheck rate)
        [ "$during" != "$before" ] && break
    done
    sleep 1
    kill -TSTP $pid
    sleep 0.5
    /bin/linecheck grab && stopped=free || stopped=held
    kill -CONT $pid
    sleep 0.5
    /bin/linecheck grab && continued=free || continued=held
    kill -TERM $pid
    wait $pid
    after=$(/bin/linecheck rate)
    /bin/linecheck grab && ended=free || ended=held
    cd /
    echo "GUEST rate before $before, during $during, after SIGTERM $after;" \
        "grab while stopped $stopped, continued $continued, ended $ended"
    [ "$during" != "$before" ] && [ "$after" = "$before" ] && [ $stopped = free ] &&
        [ $continued = held ] && [ $ended = free ] && rc=0
    ;;
tkldr-verify-serio)
    # The tool's download with its read-back.
    cd /stencil
    /bin/tkldr --link serio --verify $(cat /etc/tkldr-args) </dev/console
    status=$?
    cd /
    echo "GUEST tkldr --verify exit status $status"
    [ $status = 0 ] && rc=0
    ;;
backup-serio)
    # The slot the player's touchpad holds, read back whole.
    /bin/backup serio $(cut -d' ' -f2 /etc/tkldr-args) 0 </dev/console && rc=0 ;;
backup-evdev)
    # Through the configuration block: slot 2 is empty.
    /bin/backup evdev 2 11 </dev/console && rc=0 ;;
press-uinput)
    # The tool types a key through a virtual keyboard; the events read from
    # its node go to the console, for the host to hold to the preview.
    cd /stencil
    /bin/events "TOLVERAN touchpad (emulated)" 30 >/tmp/events.log &
    pid=$!
    /bin/tkldr --press 1 press
    status=$?
    wait $pid
    events=$?
    cd /
    cat /tmp/events.log
    echo "GUEST tkldr --press exit status $status, events $events"
    [ $status = 0 ] && [ $events = 0 ] && rc=0
    ;;
tkldr-*)
    # The tool's own download of the stencil the harness put in /stencil
    # (its name and slot in /etc/tkldr-args).
    cd /stencil
    /bin/tkldr --link "${scenario#tkldr-}" $(cat /etc/tkldr-args) </dev/console
    status=$?
    cd /
    echo "GUEST tkldr exit status $status"
    [ $status = 0 ] && rc=0
    ;;
*) echo "GUEST unknown scenario '$scenario'" ;;
esac
keyboard_back || { echo "GUEST keyboard not given back: driver $(driver)"; rc=1; }
[ $rc = 0 ] && echo "SCENARIO PASS" || echo "SCENARIO FAIL"
poweroff -f
