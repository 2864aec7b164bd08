#!/bin/busybox sh
# The guest's first process (the initramfs's /init), run by busybox: loads the parallel-port and
# file-sharing drivers, mounts the host's tree read-only with a throw-away writable layer on top,
# runs guest-steps.sh inside it and powers the machine off. Everything it says goes to the serial
# console, where the host reads it.
/bin/busybox --install -s /bin
export PATH=/bin

mkdir -p /proc /sys /dev /tmp /host /layer /root
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev

. /kit.conf

say() { echo "$@" >/dev/console; }
halt() {
    sync
    poweroff -f
    echo o >/proc/sysrq-trigger
}

# The printer driver lp is loaded by its own step, last.
for m in $(cat /modules/order); do
    [ "$m" = lp ] && continue
    if ! insmod "/modules/$m.ko" 2>/tmp/insmod.err; then
        say "FAIL: the guest could not load the kernel module $m: $(cat /tmp/insmod.err)"
        halt
    fi
done

if ! mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose host /host; then
    say "FAIL: the host's tree cannot be mounted in the guest"
    halt
fi
mount -t tmpfs -o mode=755 layer /layer
mkdir -p /layer/upper /layer/work /layer/root
if ! mount -t overlay -o lowerdir=/host,upperdir=/layer/upper,workdir=/layer/work overlay \
    /layer/root; then
    say "FAIL: the writable layer over the host's tree cannot be mounted"
    halt
fi
r=/layer/root
mount -t proc proc $r/proc
mount -t sysfs sys $r/sys
mount -t devtmpfs dev $r/dev
mkdir -p $r/dev/pts $r/dev/shm
mount -t devpts devpts $r/dev/pts
# The guest's /tmp is a fresh tmpfs, which would hide a checkout or build tree that lives under
# the host's /tmp: those are held aside first and put back on the same paths.
# move_tmp_trees hold|restore: binds each such tree to a place of its own under /layer, or back.
move_tmp_trees() {
    i=0
    for p in "$KIT_SRC" "$KIT_BIN"; do
        case "$p" in
        /tmp | /tmp/*)
            i=$((i + 1))
            from="$r$p" to="/layer/held$i"
            [ "$1" = restore ] && from="/layer/held$i" to="$r$p"
            mkdir -p "$to"
            mount -o bind "$from" "$to" || {
                say "FAIL: $p cannot be kept visible in the guest"
                halt
            }
            ;;
        esac
    done
}
move_tmp_trees hold
mount -t tmpfs -o mode=1777 tmp $r/tmp
move_tmp_trees restore
mount -t tmpfs -o mode=1777 shm $r/dev/shm
mount -t tmpfs -o mode=755 run $r/run
# What a step loads later (the printer driver) comes with busybox's insmod.
mkdir -p $r/run/kit-vm
cp /bin/busybox /modules/lp.ko $r/run/kit-vm/

chroot $r /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    TERM=dumb KIT_VM_TOOLS=/run/kit-vm KIT_VM_STEPS="$KIT_STEPS" KIT_XVFB_WAIT=120 \
    /bin/bash "$KIT_SRC/scripts/with-test-env.sh" "$KIT_SRC/scripts/with-xvfb.sh" \
    /bin/bash "$KIT_SRC/tests/vm/guest-steps.sh" "$KIT_BIN" "$KIT_SRC" >/dev/console 2>&1
say "KITVM-DONE $?"
halt
