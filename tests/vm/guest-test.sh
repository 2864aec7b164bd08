#!/usr/bin/env bash
# The kit's built programs against Debian's own parallel-port drivers: boots the kernel of Debian's
# linux-image-amd64 in QEMU with two emulated printer ports (0x378 and 0x278, each writing what is
# printed on it into a file here), shares this machine's file tree read-only with the guest and runs
# guest-steps.sh there, as root, on the same absolute paths. The guest reports one PASS or FAIL
# line per check on its serial console; this script relays them, checks the printed bytes in the
# port files and exits 1 when any check failed or the guest did not finish.
#
#   guest-test.sh BIN_DIR CACHE_DIR
#
# BIN_DIR holds portio, olereg, VESKO.OCX, pinlark and pinlark_pixelprobe; CACHE_DIR keeps the
# unpacked kernel between runs (only the kernel and the few modules the guest loads are kept).
# Exits 77 (a skip) when the kernel package cannot be downloaded. KIT_VM_TIMEOUT bounds the guest
# in seconds (default 1500); KIT_VM_STEPS runs only the named guest steps (space-separated, as
# guest-steps.sh names them); KIT_VM_KEEP keeps the run's files.
set -uo pipefail

usage() {
    echo "usage: guest-test.sh BIN_DIR CACHE_DIR" >&2
    exit 2
}
[ $# -eq 2 ] || usage
bin=$(cd "$1" && pwd) || usage
mkdir -p "$2" && cache=$(cd "$2" && pwd) || usage
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
skip=77

die() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in qemu-system-x86_64 cpio gzip objcopy readelf dpkg-deb apt-get; do
    command -v "$tool" >/dev/null ||
        die "$tool is missing; install the kit's build packages with scripts/install-deps.sh"
done
busybox=/bin/busybox
[ -x "$busybox" ] && ! readelf -l "$busybox" 2>/dev/null | grep -q 'program interpreter' ||
    die "$busybox is not the static busybox the guest's start-up needs; install busybox-static"
for f in portio olereg VESKO.OCX pinlark pinlark_pixelprobe; do
    [ -x "$bin/$f" ] || [ -f "$bin/$f" ] || die "$bin/$f is missing; build the kit first"
done

# ----- the kernel: the package linux-image-amd64 points at, unpacked once into the cache
kpkg=$(apt-cache depends linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }')
if [ -z "$kpkg" ]; then
    echo "SKIP: apt knows no package linux-image-amd64, so Debian's kernel cannot be fetched;" \
        "run apt-get update (with network to a Debian mirror) and try again" >&2
    exit $skip
fi
kdir="$cache/$kpkg"
modules=(parport parport_pc ppdev lp virtio_pci 9pnet_virtio 9p overlay)

# Module name -> file in the unpacked tree; names use '_' where files may use '-'.
module_file() {
    local tree=$1 name=$2 alt=${2//_/-} f
    f=$(find "$tree" \( -name "$name.ko*" -o -name "$alt.ko*" \) -print -quit)
    [ -n "$f" ] || return 1
    echo "$f"
}

# The modules to load, dependencies first, read from each module's .modinfo (the package has no
# modules.dep).
load_order() {
    local tree=$1 order=() seen=" "
    visit() {
        local name=$1 f tmp deps d
        case "$seen" in *" $name "*) return 0 ;; esac
        seen+="$name "
        f=$(module_file "$tree" "$name") || die "the kernel package has no module $name"
        tmp=$(mktemp)
        case "$f" in
            *.xz) xz -dc "$f" >"$tmp" ;;
            *.zst) zstd -qdc "$f" >"$tmp" ;;
            *.gz) gzip -dc "$f" >"$tmp" ;;
            *) cp "$f" "$tmp" ;;
        esac
        deps=$(objcopy -O binary --only-section=.modinfo "$tmp" /dev/stdout | tr '\0' '\n' |
            sed -n 's/^depends=//p' | tr ',' ' ')
        rm -f "$tmp"
        for d in $deps; do visit "$d"; done
        order+=("$name")
    }
    for m in "${modules[@]}"; do visit "$m"; done
    echo "${order[@]}"
}

if [ ! -f "$kdir/ready" ]; then
    echo "guest-test: fetching $kpkg (once; kept in $kdir)"
    rm -rf "$kdir" "$cache/download"
    mkdir -p "$cache/download/tree"
    if ! (cd "$cache/download" && apt-get -q -o APT::Sandbox::User=root download "$kpkg"); then
        rm -rf "$cache/download"
        echo "SKIP: the kernel package $kpkg cannot be downloaded (no network to a Debian" \
            "mirror?); the guest test needs it once, then keeps it in $kdir" >&2
        exit $skip
    fi
    dpkg-deb -x "$cache"/download/*.deb "$cache/download/tree" || die "cannot unpack $kpkg"
    tree="$cache/download/tree"
    vmlinuz=$(find "$tree/boot" -name 'vmlinuz-*' -print -quit)
    [ -n "$vmlinuz" ] || die "$kpkg holds no kernel image under /boot"
    load=$(load_order "$tree/lib/modules") || exit 1
    mkdir -p "$kdir/modules"
    cp "$vmlinuz" "$kdir/vmlinuz"
    for m in $load; do
        f=$(module_file "$tree/lib/modules" "$m")
        case "$f" in
            *.xz) xz -dc "$f" ;;
            *.zst) zstd -qdc "$f" ;;
            *.gz) gzip -dc "$f" ;;
            *) cat "$f" ;;
        esac >"$kdir/modules/$m.ko" || die "cannot decompress $f"
    done
    echo "$load" >"$kdir/modules/order"
    touch "$kdir/ready"
    rm -rf "$cache/download"
fi

# ----- the initramfs: busybox, the modules and the start-up script
run=$(mktemp -d "${TMPDIR:-/tmp}/kit-vm.XXXXXX")
cleanup() {
    if [ -z "${KIT_VM_KEEP:-}" ]; then
        rm -rf "$run"
    else
        echo "guest-test: files of this run kept in $run" >&2
    fi
}
trap cleanup EXIT

initrd="$run/initrd"
mkdir -p "$initrd/bin" "$initrd/modules"
cp "$busybox" "$initrd/bin/busybox"
cp "$kdir"/modules/* "$initrd/modules/"
cp "$here/guest-init.sh" "$initrd/init"
chmod 755 "$initrd/init"
{
    printf 'KIT_SRC=%q\nKIT_BIN=%q\nKIT_STEPS=%q\n' "$src" "$bin" "${KIT_VM_STEPS:-}"
} >"$initrd/kit.conf"
(cd "$initrd" && find . | cpio -o -H newc --quiet | gzip -1) >"$run/initrd.gz" ||
    die "cannot pack the initramfs"

# ----- the guest
: >"$run/lpt-888.bin"
: >"$run/lpt-632.bin"
limit=${KIT_VM_TIMEOUT:-1500}
echo "guest-test: booting $kpkg under QEMU (emulated processor), at most $limit s"
start=$(date +%s)
: >"$run/console.raw"
# The second port's interrupt is 3, not the usual 5: QEMU's ACPI tables make 5 a level-triggered
# line for PCI, and its emulated port holds its interrupt until the status register is read. On a
# level line the guest's parport handler, which never reads it, was then called without end once a
# strobe had raised it, and the guest starved until it stopped.
timeout --kill-after=10 "$limit" qemu-system-x86_64 \
    -machine pc -accel tcg -m 1024 -smp 2 \
    -display none -monitor none -serial "file:$run/console.raw" -no-reboot \
    -kernel "$kdir/vmlinuz" -initrd "$run/initrd.gz" \
    -append "console=ttyS0 panic=-1 quiet loglevel=3" \
    -chardev "file,id=lpt1,path=$run/lpt-888.bin" -device isa-parallel,chardev=lpt1,iobase=0x378,irq=7 \
    -chardev "file,id=lpt2,path=$run/lpt-632.bin" -device isa-parallel,chardev=lpt2,iobase=0x278,irq=3 \
    -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
    </dev/null 2>"$run/qemu.err" &
qpid=$!
tail -n +1 -f --pid="$qpid" "$run/console.raw" | sed -u 's/\r$//' &
# A step may ask for a bound of its own ("DEADLINE SECONDS"): one the guest cannot keep by itself,
# because what it tries can stall the whole guest. The guest is stopped when the bound passes.
deadline=""
stopped=""
while kill -0 "$qpid" 2>/dev/null; do
    sleep 1
    if [ -z "$deadline" ]; then
        seconds=$(sed -n 's/^DEADLINE \([0-9]*\).*/\1/p' "$run/console.raw" | head -n1)
        [ -n "$seconds" ] && deadline=$(($(date +%s) + seconds))
    elif [ "$(date +%s)" -gt "$deadline" ] && ! grep -q '^KITVM-DONE' "$run/console.raw"; then
        stopped=$(sed -n 's/^STEP: \([^ \r]*\).*/\1/p' "$run/console.raw" | tail -n1)
        kill "$qpid" 2>/dev/null
        break
    fi
done
wait "$qpid"
qemu_rc=$?
wait
tr -d '\r' <"$run/console.raw" >"$run/console"
elapsed=$(($(date +%s) - start))
[ -s "$run/qemu.err" ] && grep -v 'terminating on signal' "$run/qemu.err" | sed 's/^/qemu: /'

# ----- the verdict
failures=0
fail_line() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
if [ -n "$stopped" ]; then
    fail_line "the guest was stopped: its step $stopped did not end within the bound it asked for"
elif [ "$qemu_rc" -eq 124 ] || [ "$qemu_rc" -eq 137 ]; then
    fail_line "the guest did not power off within $limit s (a step hung, or the machine is too slow)"
elif [ "$qemu_rc" -ne 0 ]; then
    fail_line "qemu ended with status $qemu_rc"
fi
done_status=$(sed -n 's/^KITVM-DONE //p' "$run/console" | head -n1)
if [ -z "$done_status" ] && [ -z "$stopped" ]; then
    fail_line "the guest did not finish its steps"
elif [ "$done_status" != 0 ] && ! grep -q '^STEP-END: ' "$run/console"; then
    fail_line "the guest's steps could not start (status $done_status; see the lines above)"
fi
failures=$((failures + $(grep -c '^FAIL' "$run/console")))
while read -r _ step _ rc _; do
    [ "$rc" = "0," ] || fail_line "the guest's step $step ended with status ${rc%,}"
done < <(grep '^STEP-END: ' "$run/console")

# What the guest printed through each port, in order, must be what arrived in that port's file.
while read -r _ base hex label; do
    file="$run/lpt-$base.bin"
    if [ ! -f "$file" ]; then
        fail_line "printed on port $base, which has no emulated printer"
        continue
    fi
    offset_var="offset_$base"
    offset=${!offset_var:-0}
    want=$(echo "$hex" | tr ',' ' ')
    count=$(wc -w <<<"$want")
    got=$(od -An -tx1 -v -j "$offset" -N "$count" "$file" | tr -s ' \n' ' ' | sed 's/^ //;s/ $//')
    if [ "$got" = "$want" ]; then
        echo "PASS: $label arrived in order in the host's file for port $base (bytes $want)"
    else
        fail_line "$label: the host's file for port $base holds '${got:-nothing}' at byte $offset," \
            "expected '$want'"
    fi
    printf -v "$offset_var" '%s' $((offset + count))
done < <(grep '^PRINTED ' "$run/console")
for base in 888 632; do
    offset_var="offset_$base"
    size=$(stat -c %s "$run/lpt-$base.bin")
    if [ "$size" -gt "${!offset_var:-0}" ]; then
        fail_line "the host's file for port $base holds $size bytes, more than the" \
            "${!offset_var:-0} printed: $(od -An -tx1 -v -j "${!offset_var:-0}" "$run/lpt-$base.bin" | head -c 200)"
    fi
done

echo "guest-test: the guest ran $elapsed s"
if [ "$failures" -ne 0 ]; then
    echo "guest-test: $failures check(s) failed"
    exit 1
fi
echo "guest-test: all checks passed"
