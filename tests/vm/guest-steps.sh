#!/usr/bin/env bash
# The checks the guest runs, as root, on Debian's kernel with its parport_pc, ppdev and lp drivers
# over QEMU's emulated ports at 888 (0x378) and 632 (0x278), with the host's built programs. Run by
# guest-init.sh through scripts/with-test-env.sh and scripts/with-xvfb.sh:
#
#   guest-steps.sh BIN_DIR SOURCE_DIR
#
# Each step is a function named in `steps`, run in a subshell of its own (what it starts, it ends)
# and printing one line per check: "PASS: ..." or "FAIL: ...". "PRINTED BASE HEX,HEX,... LABEL"
# records bytes printed through a port, in order; the host checks them against the file behind
# that port. A new check is a new function added to `steps`; the printer-driver step stays last,
# because a write the driver cannot finish slows the whole guest down.
set -uo pipefail

bin=$1
src=$2
# shellcheck disable=SC2034  # read by pinlark-ui.sh
probe=$bin/pinlark_pixelprobe
tools=${KIT_VM_TOOLS:-/run/kit-vm}
: "${XDG_CONFIG_HOME:?run through with-test-env.sh}" "${DISPLAY:?run through with-xvfb.sh}"
work=$(mktemp -d "${TMPDIR:-/tmp}/kit-vm-steps.XXXXXX")
# Qt and the kit's programs start slowly on an emulated processor.
export PINLARK_UI_WAIT=120
# shellcheck source=analyser/test/pinlark-ui.sh
. "$src/analyser/test/pinlark-ui.sh"

modes=(ppdev direct devport auto)
bases=(888 632)
# Another mode that reads the same register, to see the value on the port rather than in the
# writer's own view.
declare -A other=([ppdev]=direct [direct]=devport [devport]=ppdev [auto]=direct)
# The reader for the control register written through each mode. Not ppdev: every claim sets the
# control register to the claimant's own copy, which for a new process is the kernel's default
# (12), so a ppdev read in a second process shows 12 whatever the first one wrote.
declare -A raw=([ppdev]=direct [direct]=devport [devport]=direct [auto]=direct)

pass() { echo "PASS: $*"; }
# A failed check; the step goes on with its other checks and ends with status 1.
bad() {
    echo "FAIL: $*"
    step_failed=1
}
# A failure that ends the step (pinlark-ui.sh calls this one).
fail() {
    echo "FAIL: $*"
    [ -s "$work/stderr" ] && sed 's/^/  pinlark stderr: /' "$work/stderr"
    exit 1
}
note() { echo "NOTE: $*"; }

# portio through one access mode, bounded: a ppdev claim another process holds would wait forever.
pio() {
    local mode=$1
    shift
    VESKO_PORT_ACCESS=$mode timeout 20 "$bin/portio" "$@"
}

hex() { printf '0x%x' "$1"; }

# Bits 0-3 of a register read through one mode, or "refused".
low_bits() {
    local v
    v=$(pio "$1" get "$2" 2>/dev/null) && echo $((v & 15)) || echo refused
}

# /dev/parportN of the parallel port at a base address.
parport_of() {
    local f
    for f in /proc/sys/dev/parport/parport*/base-addr; do
        [ -e "$f" ] || continue
        if [ "$(awk '{ print $1 }' "$f")" = "$1" ]; then
            basename "$(dirname "$f")"
            return 0
        fi
    done
    return 1
}

stop_pinlark() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null
        sleep 1
        kill -KILL "$pid" 2>/dev/null
    fi
    pid=""
}

# pinlark watching the port at 888 (its default) through ppdev.
watch_lpt1() {
    rm -rf "$XDG_CONFIG_HOME/pinlark"
    VESKO_PORT_ACCESS=ppdev start_pinlark
    trap stop_pinlark EXIT
    locate_client
    # Wait for the first picture of the port: from then on the refresh runs, and pinlark has
    # claimed the port.
    local deadline=$(($(now_ms) + 60000))
    until [ -n "$(lit_pins)" ]; do
        [ "$(now_ms)" -lt "$deadline" ] || fail "pinlark shows no lit pin a minute after it started"
        sleep 0.5
    done
}

# ----- steps

step_ports() {
    local out base parport line
    out=$("$bin/portio" ports 2>&1)
    for base in "${bases[@]}"; do
        parport=$(parport_of "$base") || {
            bad "the kernel knows no parallel port at $base ($(hex "$base"))"
            continue
        }
        line=$(grep -E "^$parport  base $base \\($(hex "$base")\\)" <<<"$out")
        if [ -n "$line" ]; then
            pass "portio ports lists $parport at $base ($(hex "$base")): $line"
        else
            bad "portio ports does not list $parport at $base ($(hex "$base")); it printed: $out"
        fi
        # The modes and the interrupt the kernel gives, on the line after the port's own.
        local modes irq details want_irq
        modes=$(tr -d '\n' </proc/sys/dev/parport/"$parport"/modes)
        irq=$(tr -d '\n' </proc/sys/dev/parport/"$parport"/irq)
        want_irq="interrupt $irq"
        [ "$irq" -lt 0 ] && want_irq="interrupt none (the kernel polls the port)"
        details=$(grep -A3 -E "^$parport  base " <<<"$out")
        if grep -qxF "  modes $modes  $want_irq" <<<"$details" &&
            grep -q "^  drivers " <<<"$details" && grep -q "^  IEEE 1284 device ID " <<<"$details"; then
            pass "portio ports shows the modes and interrupt of $parport ($modes, interrupt $irq): $(tr '\n' '|' <<<"$details")"
        else
            bad "portio ports does not show modes '$modes' and interrupt $irq of $parport: $details"
        fi
    done
    # QEMU wires the port at 888 to interrupt 7 and the one at 632 to 3.
    if [ "$(grep -A1 -E '^parport[0-9]+  base 888 ' <<<"$out" | grep -o 'interrupt [0-9]*')" != "interrupt 7" ] ||
        [ "$(grep -A1 -E '^parport[0-9]+  base 632 ' <<<"$out" | grep -o 'interrupt [0-9]*')" != "interrupt 3" ]; then
        bad "the emulated ports at 888 and 632 interrupt on 7 and 3, but portio ports printed: $out"
    fi
    note "QEMU's pc machine serves nothing at 956 (0x3bc), so LPT3 cannot be tried here"
    local err rc
    err=$(pio auto get 956 2>&1 >/dev/null)
    rc=$?
    if [ "$rc" -eq 1 ] && grep -q "no register of a parallel port" <<<"$err"; then
        pass "auto refuses 956, where the kernel knows no parallel port: $err"
    else
        bad "auto on 956: status $rc, message '$err'"
    fi
    return "${step_failed:-0}"
}

# A data byte and each control bit 0-3, written through each mode on both ports, read back
# through the same mode and through another one.
step_registers() {
    local mode base i v want got readers r values err
    declare -A data=([ppdev]=165 [direct]=90 [devport]=195 [auto]=60)
    for mode in "${modes[@]}"; do
        for i in "${!bases[@]}"; do
            base=${bases[$i]}
            v=$((data[$mode] ^ (i * 255)))
            if ! err=$(pio "$mode" put "$base" "$v" 2>&1); then
                bad "$mode: data $v cannot be written to $base: $err"
                continue
            fi
            got=""
            for r in "$mode" "${other[$mode]}"; do
                got+="$(pio "$r" get "$base" 2>&1) "
            done
            if [ "$got" = "$v $v " ]; then
                pass "$mode: data $v written to $base is read back through $mode and ${other[$mode]}"
            else
                bad "$mode: data $v written to $base; $mode and ${other[$mode]} read: $got"
            fi

            readers=("${raw[$mode]}")
            [ "$mode" = ppdev ] || [ "$mode" = auto ] || readers=("$mode" "${readers[@]}")
            values="" want=""
            # 5 and 10 set each of bits 0-3 once and clear it once.
            for v in 5 10; do
                if ! err=$(pio "$mode" put $((base + 2)) "$v" 2>&1); then
                    bad "$mode: control $v cannot be written to $((base + 2)): $err"
                    continue 2
                fi
                for r in "${readers[@]}"; do
                    values+="$(low_bits "$r" $((base + 2)))/"
                    want+="$v/"
                done
                values="${values%/} " want="${want%/} "
            done
            if [ "$values" = "$want" ]; then
                pass "$mode: control bits 0-3 written to $((base + 2)) are read back through" \
                    "${readers[*]}"
            else
                bad "$mode: control 5 and 10 written to $((base + 2)); ${readers[*]} read (low 4" \
                    "bits) $values"
            fi
        done
    done
    return "${step_failed:-0}"
}

# Bytes printed with Strobe pulses the way a printer expects them: control 12, data, control 13,
# control 12. QEMU's port writes the data byte into its file on the rising Strobe edge.
step_print() {
    local mode base text c code hexes ok
    declare -A tag=([ppdev]=p [direct]=d [devport]=v [auto]=a)
    for mode in "${modes[@]}"; do
        for base in "${bases[@]}"; do
            text="${tag[$mode]}${base:0:1}"
            hexes="" ok=1
            pio "$mode" put $((base + 2)) 12 >/dev/null || ok=0
            for ((c = 0; c < ${#text}; c++)); do
                code=$(printf '%d' "'${text:c:1}")
                pio "$mode" put "$base" "$code" >/dev/null &&
                    pio "$mode" put $((base + 2)) 13 >/dev/null &&
                    pio "$mode" put $((base + 2)) 12 >/dev/null || ok=0
                hexes+="$(printf '%02x' "$code"),"
            done
            if [ "$ok" -eq 1 ]; then
                pass "$mode: \"$text\" printed through $base with strobe pulses"
                echo "PRINTED $base ${hexes%,} \"$text\" printed through $mode"
            else
                bad "$mode: printing \"$text\" through $base was refused"
            fi
        done
    done
    return "${step_failed:-0}"
}

# portio selftest on the emulated port at 888, which has no loopback plug, through ppdev and
# direct: status 2 and "no loopback plug", never a list of failed lines; the data and control
# registers hold what they held before (read through direct: a ppdev read would give the reader's
# own copy of control); and no byte reaches the printer, which the host checks in its file.
step_selftest() {
    local mode out rc data control
    for mode in ppdev direct; do
        # Control 12 is the idle value a new ppdev claimant puts on the lines, so both modes start
        # from the same state.
        if ! pio direct put 888 90 >/dev/null || ! pio direct put 890 12 >/dev/null; then
            bad "$mode: data 90 and control 12 cannot be set on 888 before the self-test"
            continue
        fi
        out=$(VESKO_PORT_ACCESS=$mode timeout 120 "$bin/portio" selftest --address 888 2>&1)
        rc=$?
        if [ "$rc" -eq 2 ] && grep -q "no loopback plug" <<<"$out" && ! grep -q FAIL <<<"$out"; then
            pass "$mode: portio selftest on 888 exits 2: $(head -n1 <<<"$out")"
        else
            bad "$mode: portio selftest on 888 exited $rc, expected 2 with \"no loopback plug\";" \
                "it printed: $out"
        fi
        data=$(pio direct get 888 2>&1)
        control=$(low_bits direct 890)
        if [ "$data" = 90 ] && [ "$control" = 12 ]; then
            pass "$mode: after the self-test 888 holds data 90 and control 12 as before"
        else
            bad "$mode: after the self-test 888 holds data $data and control $control, expected" \
                "90 and 12"
        fi
    done
    return "${step_failed:-0}"
}

# An account outside the lp group asks for the port: a clear refusal, an ordinary exit status.
step_refusals() {
    local home parport dev mode err rc want=()
    parport=$(parport_of 888) || fail "the kernel knows no parallel port at 888"
    dev=/dev/$parport
    # Debian's udev gives the ppdev nodes to the group lp; devtmpfs alone leaves them root's.
    chgrp lp /dev/parport* && chmod 660 /dev/parport*
    home=$(mktemp -d /tmp/nobody.XXXXXX)
    mkdir -p "$home/config" "$home/runtime"
    chmod 700 "$home/runtime"
    chown -R 65534:65534 "$home"
    as_nobody() {
        setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$home" \
            XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" \
            VESKO_SYSTEM_REGISTRY="$home/system-registry" "$@"
    }
    as_nobody "$bin/olereg" "$bin/VESKO.OCX" >/dev/null ||
        fail "uid 65534 cannot register VESKO.OCX for itself"
    pio direct put 888 33 >/dev/null
    for mode in ppdev direct devport; do
        # What the message has to name: the thing refused and the way to the permission.
        case $mode in
            ppdev) want=("$dev" "the lp group") ;;
            direct) want=("ioperm" "root") ;;
            devport) want=("/dev/port" "root") ;;
        esac
        err=$(as_nobody env VESKO_PORT_ACCESS=$mode timeout 20 "$bin/portio" put 888 99 2>&1)
        rc=$?
        local missing="" w
        for w in "${want[@]}"; do grep -qiF -- "$w" <<<"$err" || missing+="\"$w\" "; done
        if [ "$rc" -eq 1 ] && [ -z "$missing" ]; then
            pass "$mode: uid 65534 outside the lp group is refused with status 1: $err"
        else
            bad "$mode: uid 65534 got status $rc$([ "$rc" -gt 128 ] && echo " (signal $((rc - 128)))")," \
                "the message lacks ${missing:-nothing}: $err"
        fi
    done
    if [ "$(pio direct get 888)" = 33 ]; then
        pass "the refused writes left the data register alone"
    else
        bad "a refused write changed the data register to $(pio direct get 888)"
    fi
    return "${step_failed:-0}"
}

# A second program uses the port pinlark watches; a click in pinlark reaches the port.
step_pinlark() {
    local t0 dt rc got deadline base_ms
    pio direct put 888 0 >/dev/null
    watch_lpt1
    pass "pinlark runs on ppdev under Xvfb and shows the port at 888"

    t0=$(now_ms)
    pio direct get 888 >/dev/null
    base_ms=$(($(now_ms) - t0))
    t0=$(now_ms)
    VESKO_PORT_ACCESS=ppdev timeout 20 "$bin/portio" put 888 77 >"$work/put.out" 2>&1
    rc=$?
    dt=$(($(now_ms) - t0))
    # A portio run costs seconds on an emulated processor, so the second is counted beyond
    # what a run that needs no claim costs.
    if [ "$rc" -eq 0 ] && [ "$dt" -le $((base_ms + 1000)) ]; then
        pass "while pinlark watches, portio put 888 77 through ppdev returned in $dt ms, at" \
            "most a second more than the $base_ms ms of a portio run that needs no claim"
    elif [ "$rc" -eq 124 ]; then
        bad "while pinlark watches, portio put 888 77 through ppdev did not return within 20 s" \
            "(it waits for pinlark's claim of the port)"
    elif [ "$rc" -eq 0 ]; then
        bad "while pinlark watches, portio put 888 77 through ppdev took $dt ms, more than a" \
            "second beyond the $base_ms ms of a portio run that needs no claim"
    else
        bad "while pinlark watches, portio put 888 77 through ppdev: status $rc after $dt ms:" \
            "$(cat "$work/put.out")"
    fi
    got=$(pio direct get 888)
    if [ "$got" = 77 ]; then
        pass "the port then holds 77 (read through direct)"
    else
        bad "the port then holds $got, not 77 (read through direct)"
    fi

    # A toggle takes its direction from the picture, so the picture must show bit 3 clear first.
    pio direct put 888 0 >/dev/null
    deadline=$(($(now_ms) + 30000))
    until [ "$(colours "$(pin_point 5)")" != 00FF00 ]; do
        [ "$(now_ms)" -lt "$deadline" ] || fail "pin 5 stays lit after data 0 was written"
        sleep 0.2
    done
    click_data_bit3
    deadline=$(($(now_ms) + 30000))
    until [ "$(pio direct get 888)" = 8 ]; do
        if [ "$(now_ms)" -ge "$deadline" ]; then
            bad "a click on [3] in pinlark: the port holds $(pio direct get 888), not 8"
            return 1
        fi
        sleep 0.2
    done
    pass "a click on [3] in pinlark set data bit 3 on the port (8, read through direct)"
    stop_pinlark
    grep -q . "$work/stderr" && note "pinlark said: $(tr '\n' ' ' <"$work/stderr")"
    return "${step_failed:-0}"
}

# Writes a line to a printer device within 30 s; records what was printed for the host.
lp_print() {
    local device=$1 line=$2 while=$3 writer deadline rc hexes
    printf '%s\n' "$line" >"$device" 2>"$work/lp.err" &
    writer=$!
    deadline=$(($(now_ms) + 30000))
    while kill -0 "$writer" 2>/dev/null && [ "$(now_ms)" -lt "$deadline" ]; do
        sleep 0.5
    done
    if kill -0 "$writer" 2>/dev/null; then
        bad "writing a line to $device $while did not finish within 30 s"
        kill -KILL "$writer" 2>/dev/null
        wait "$writer" 2>/dev/null
        return 1
    fi
    wait "$writer"
    rc=$?
    if [ "$rc" -ne 0 ]; then
        bad "writing a line to $device $while failed (status $rc): $(cat "$work/lp.err")"
        return 1
    fi
    pass "the lp driver wrote \"$line\" to $device $while"
    hexes=$(printf '%s\n' "$line" | od -An -tx1 -v | tr -s ' \n' ',' | sed 's/^,//;s/,$//')
    echo "PRINTED 888 $hexes \"$line\" written to $device $while"
}

# The kernel's own printer driver prints through the port, alone and while pinlark watches it.
step_lp_driver() {
    local parport n
    "$tools/busybox" insmod "$tools/lp.ko" || fail "the lp module cannot be loaded"
    parport=$(parport_of 888) || fail "the kernel knows no parallel port at 888"
    n=${parport#parport}
    [ -c "/dev/lp$n" ] || fail "/dev/lp$n, the printer device of $parport, does not exist"
    # A write the driver cannot finish stalls the guest, so the host is asked to stop it in time.
    echo "DEADLINE 240"
    lp_print "/dev/lp$n" "kit lp alone" "with no other user of $parport" || return 1
    return "${step_failed:-0}"
}

# The kernel's printer driver prints while pinlark watches the port through ppdev: it prints
# between pinlark's claims, and all of its line arrives.
step_lp_shared() {
    local parport n
    parport=$(parport_of 888) || fail "the kernel knows no parallel port at 888"
    n=${parport#parport}
    [ -c "/dev/lp$n" ] || fail "/dev/lp$n does not exist; run step_lp_driver first"
    echo "DEADLINE 240"
    pio direct put 888 0 >/dev/null
    watch_lpt1
    lp_print "/dev/lp$n" "kit lp watched" "while pinlark watches $parport" || return 1
    stop_pinlark
    return "${step_failed:-0}"
}

# The capture through ppdev, direct and /dev/port: its benchmark against a bare loop of the same
# three reads through the same mode (the ratio is reported, not checked: an emulated processor
# and emulated ports show the ratio only, not real hardware's speed; one run of each varied from
# 0.5 to 1.3 between guests, so the medians of five interleaved runs are compared), then a
# capture of one second through ppdev that must give a complete file holding the levels that
# direct wrote.
step_capture() {
    local out rc file=$work/ppdev.vcd wires mode
    if [ -x "$bin/bench_capture" ]; then
        for mode in ppdev direct devport; do
            out=$(timeout 300 "$bin/bench_capture" --backend=$mode --address=888 \
                --benchmark_min_time=0.5 --benchmark_repetitions=5 \
                --benchmark_enable_random_interleaving=true --benchmark_color=false 2>&1)
            rc=$?
            if [ "$rc" -eq 0 ] && grep -q 'capture samples per second / bare loop' <<<"$out" &&
                grep -q '^capture intervals between samples, .*median .*99.99th percentile .*longest ' <<<"$out" &&
                grep -q '^bare loop intervals between samples, ' <<<"$out"; then
                pass "the capture benchmark ran on $mode: $(grep -o 'capture samples per second / bare loop.*' <<<"$out")"
                note "$(grep '^capture intervals between samples' <<<"$out")"
                note "$(grep '^bare loop intervals between samples' <<<"$out")"
            else
                bad "bench_capture on $mode: status $rc: $out"
            fi
        done
        note "emulated timings: these ratios show the proportion only, not real hardware's speed"
    else
        note "bench_capture is not built (KIT_BENCH off); its cases were not run"
    fi
    pio direct put 888 165 >/dev/null || bad "direct cannot write 165 to 888"
    out=$(VESKO_PORT_ACCESS=ppdev timeout 60 "$bin/portio" capture --duration 1 --output "$file" 2>&1)
    rc=$?
    if [ "$rc" -ne 0 ]; then
        bad "portio capture through ppdev: status $rc: $out"
        return 1
    fi
    # D0 to D7 are the wires '"' to ')' ; 165 is 10100101, D0 first.
    wires=$(awk '/^\$dumpvars/ { on = 1; next } /^\$end/ { on = 0 } on && /^[01]["#$%&'"'"'()]$/ { printf "%s", substr($0, 1, 1) }' "$file")
    if grep -q '^\$comment access mode ppdev \$end' "$file" &&
        grep -q '^\$comment achieved rate [0-9]* samples per second' "$file" &&
        [ "$(grep -c '^\$var wire 1 ' "$file")" -eq 17 ] &&
        grep -v '^\$comment gap ' "$file" | tail -n 1 | grep -q '^#[0-9]*$' &&
        [ "$wires" = "10100101" ]; then
        pass "portio capture through ppdev wrote a complete file with data 165 on D0-D7: $(sed -n 's/^\$comment \(achieved rate.*\) \$end$/\1/p' "$file" | tr -s ' ')"
    else
        bad "the ppdev capture file is incomplete or wrong (D0-D7 '$wires'): $(head -c 1500 "$file")"
    fi
    return "${step_failed:-0}"
}

# `portio capture --ack-irq` through ppdev, sampling slowly (--rate 50, a sample every 20 ms),
# while capture_driver strobes 40 bytes through direct, keeping the interrupt enable bit: the
# emulated port interrupts after each strobe, and every one of the 40 must be one nAck pulse in
# the file, though the polled samples could not see them. The port stays claimed
# meanwhile, and the summary says so. A pulse shorter than one register read cannot be made on
# the emulated port; the simulation's end-to-end test covers pulses no poll sees.
step_ack_irq() {
    local parport irq file=$work/ackirq.vcd pid rc falls n=40 out
    parport=$(parport_of 888) || fail "the kernel knows no parallel port at 888"
    irq=$(cat "/proc/sys/dev/parport/$parport/irq")
    [ "$irq" != none ] || fail "$parport runs without an interrupt (irq $irq); the guest loads parport_pc with one"
    pio direct put 890 12 >/dev/null || bad "direct cannot write 12 to 890"
    VESKO_PORT_ACCESS=ppdev timeout 120 "$bin/portio" capture --ack-irq --rate 50 --output "$file" 2>"$work/ackirq.err" &
    pid=$!
    for _ in $(seq 300); do
        [ -s "$file" ] && break
        sleep 0.1
    done
    [ -s "$file" ] || bad "the --ack-irq capture did not begin: $(cat "$work/ackirq.err")"
    # One strobe at a time, each after the kernel has handled the one before: an emulated
    # processor kept off the host's processor can hold an interrupt unhandled while more edges
    # arrive, and those the interrupt controller cannot queue are lost before any program could
    # count them; a printer, too, acknowledges one byte before it takes the next.
    irq_count() {
        awk -v irq="$irq:" '$1 == irq { s = 0; for (i = 2; i <= NF && $i ~ /^[0-9]+$/; i++) s += $i; print s }' /proc/interrupts
    }
    local i before handled=0
    for i in $(seq "$n"); do
        before=$(irq_count)
        VESKO_PORT_ACCESS=direct timeout 60 "$bin/portio_capture_driver" strobes 888 1 100 ||
            bad "capture_driver could not strobe through direct"
        for _ in $(seq 100); do
            [ "$(irq_count)" -gt "$before" ] && handled=$((handled + 1)) && break
            sleep 0.05
        done
    done
    # The emulated printer receives each strobed byte, 1 every time.
    echo "PRINTED 888 $(printf '01,%.0s' $(seq "$n") | sed 's/,$//') \"$n strobes\" through direct during the --ack-irq capture"
    [ "$handled" -eq "$n" ] || bad "the kernel handled $handled interrupts for the $n strobes"
    sleep 1
    kill -INT "$pid"
    wait "$pid"
    rc=$?
    pio direct put 890 12 >/dev/null
    [ "$rc" -eq 0 ] || bad "portio capture --ack-irq through ppdev: status $rc: $(cat "$work/ackirq.err")"
    falls=$(awk -v id="$(sed -n 's/^\$var wire 1 \(.\) nAck \$end$/\1/p' "$file")" '
        /^\$dumpvars/ { first = 1; next } first && /^\$end/ { first = 0; on = 1; next }
        on && $0 == "0" id { falls++ } END { print falls + 0 }' "$file")
    if [ "$falls" -eq "$n" ] && grep -q '^\$comment nAck is interrupt-timed' "$file"; then
        pass "all $n interrupts of $parport (irq $irq) are nAck pulses in the file sampled at 50 Hz: $(grep -o 'longest gap.*' "$work/ackirq.err" | head -n 1)"
    else
        bad "$n strobes, the --ack-irq file has $falls nAck pulses: $(cat "$work/ackirq.err"; grep -v '^\$var\|^\$comment [^ ]* \(sensed\|echoed\) \$end' "$file")"
    fi
    grep -q "claimed for the whole capture" "$work/ackirq.err" ||
        bad "the summary does not say the port stayed claimed: $(cat "$work/ackirq.err")"
    out=$(pio direct capture --ack-irq --duration 1 --output "$work/refused.vcd" 2>&1)
    rc=$?
    if [ "$rc" -ne 0 ] && grep -qi "use the ppdev access" <<<"$out" && [ ! -e "$work/refused.vcd" ]; then
        pass "--ack-irq through direct is refused and says what to do"
    else
        bad "--ack-irq through direct: status $rc: $out"
    fi
    return "${step_failed:-0}"
}

# `portio capture --data-in` through ppdev: while it runs the port's control register (read
# through /dev/port) has the direction bit 5 set and the data register reads the pins, not the
# latch; afterwards, at the end of the duration and after SIGTERM alike, bit 5 is clear, the
# control bits are as before and the data register reads the latch again.
step_data_in() {
    local signal file ctl data pid rc wires i
    # One byte of /dev/port, read at once: the component would take seconds on this processor,
    # and a capture with a duration could end between two reads.
    port_byte() { dd if=/dev/port bs=1 skip="$1" count=1 status=none | od -An -tu1 | tr -d ' '; }
    for signal in "" TERM; do
        file=$work/datain$signal.vcd
        pio direct put 888 165 >/dev/null && pio direct put 890 12 >/dev/null ||
            bad "direct cannot set up the port"
        if [ -n "$signal" ]; then
            VESKO_PORT_ACCESS=ppdev timeout 120 "$bin/portio" capture --data-in --output "$file" 2>"$work/datain.err" &
        else
            VESKO_PORT_ACCESS=ppdev timeout 120 "$bin/portio" capture --data-in --duration 4 --output "$file" 2>"$work/datain.err" &
        fi
        pid=$!
        ctl=
        for i in $(seq 200); do
            ctl=$(port_byte 890) && [ $((ctl & 32)) -ne 0 ] && break
            sleep 0.1
        done
        data=$(port_byte 888)
        if [ -n "$ctl" ] && [ $((ctl & 32)) -ne 0 ]; then
            pass "during the --data-in capture${signal:+ (ended by SIG$signal)} the control register reads $ctl (bit 5 set) and the data pins $data"
        else
            bad "the --data-in capture did not set bit 5 of the control register (it reads '$ctl'): $(cat "$work/datain.err")"
        fi
        [ -n "$signal" ] && kill -"$signal" "$pid"
        wait "$pid"
        rc=$?
        [ "$rc" -eq 0 ] || bad "portio capture --data-in${signal:+ after SIG$signal}: status $rc: $(cat "$work/datain.err")"
        ctl=$(port_byte 890)
        if [ "$((ctl & 47))" -eq 12 ] && [ "$(port_byte 888)" = 165 ]; then
            pass "after the capture${signal:+ and SIG$signal} the control register reads $ctl (bit 5 clear, bits 0-3 12) and the data register the latch 165"
        else
            bad "after the capture${signal:+ and SIG$signal} the control register reads '$ctl' and data $(port_byte 888)"
        fi
        wires=$(awk '/^\$dumpvars/ { on = 1; next } /^\$end/ { on = 0 } on && /^[01]["#$%&'"'"'()]$/ { printf "%s", substr($0, 1, 1) }' "$file")
        local want=""
        for i in 0 1 2 3 4 5 6 7; do want+=$(((data >> i) & 1)); done
        if [ "$wires" = "$want" ]; then
            pass "the file holds the pins' $data on D0-D7 (D0 first: $wires), not the latch 165"
        else
            bad "the --data-in file holds D0-D7 '$wires', the pins read $data ($want)"
        fi
    done
    # A port whose modes lack TRISTATE cannot be had here: both emulated ports have it.
    return "${step_failed:-0}"
}

# The Python module in Debian's interpreter, with the kernel's printer driver loaded: the classic
# interface writes a byte the port shows (it never claims the port exclusively, so lp does not
# stand in its way); a 2 ms pulse from Python, recorded by `portio capture`, lasts 2 ms on the
# wire; and a register write from Python costs what the same write through the port layer costs.
step_python() {
    local out rc file=$work/pulse.vcd pid got first widths
    local pypath=$bin/python
    [ -f "$pypath/pinlark/__init__.py" ] || fail "the Python module is not built ($pypath)"
    grep -q '^lp ' /proc/modules || "$tools/busybox" insmod "$tools/lp.ko" ||
        fail "the lp module cannot be loaded"
    # Parallel(0) is /dev/parport0, whichever base the kernel gave it.
    first=$(awk '{ print $1 }' /proc/sys/dev/parport/parport0/base-addr) ||
        fail "the kernel has no parport0"
    py() { PYTHONPATH=$pypath PYTHONDONTWRITEBYTECODE=1 VESKO_PORT_ACCESS=ppdev timeout 60 /usr/bin/python3 "$@"; }
    pio direct put "$first" 0 >/dev/null
    out=$(py -c 'from pinlark import Parallel
p = Parallel(0)
p.setData(0xA6)
print(p.getData())' 2>&1)
    got=$(pio direct get "$first")
    if [ "$out" = 166 ] && [ "$got" = 166 ]; then
        pass "pinlark.Parallel(0) wrote 166 to /dev/parport0 (base $first) through ppdev with lp loaded (lp loaded: $(grep -c '^lp ' /proc/modules); its devices: $(ls /proc/sys/dev/parport/parport0/devices 2>/dev/null | tr '\n' ' ')); the port reads $got through direct"
    else
        bad "pinlark.Parallel(0) with lp loaded: it printed '$out', the port at $first reads '$got'"
    fi
    pio direct put 888 0 >/dev/null
    VESKO_PORT_ACCESS=direct timeout 120 "$bin/portio" capture --trigger D0=rise --pre 0.01 \
        --duration 1.5 --timescale 1us --output "$file" 2>"$work/pulse.err" &
    pid=$!
    sleep 1
    # Pulses of 2 ms every 50 ms, from before the capture waits for its trigger until after it ends.
    out=$(py -c 'import pinlark, time
port = pinlark.Port(888)
said = []
for _ in range(60):
    said.append(port.pulse(1, 0.002))
    time.sleep(0.05)
print(" ".join(str(round(w * 1e6, 1)) for w in said))' 2>&1)
    wait "$pid"
    rc=$?
    [ "$rc" -eq 0 ] || bad "portio capture of the pulses: status $rc: $(cat "$work/pulse.err")"
    # The first pulse on the wire is the trigger's, held up while the capture starts its file on
    # the guest's two emulated processors, so it is not judged. A pulse whose edge ends a gap of
    # the capture longer than 100 us (no sample for a while) is not measured either: the edge may
    # lie anywhere in the gap. Shorter gaps are everywhere on an emulated processor and move an
    # edge little.
    widths=$(py -c 'import pinlark, sys
rec = pinlark.read_vcd(sys.argv[1])
t, v = list(rec.times("D0")), list(rec.values("D0"))
pulses = [(t[i], t[i + 1]) for i in range(len(v) - 1) if v[i] == 1][1:]
def unsure(x):
    return any(s < x <= e + 1 and (e - s) * rec.timescale > 100e-6 for s, e in rec.gaps)
clear = [(a, b) for a, b in pulses if not unsure(a) and not unsure(b)]
print(" ".join(str(round((b - a) * rec.timescale * 1e6, 1)) for a, b in clear))
print(len(pulses) - len(clear), file=sys.stderr)' "$file" 2>"$work/pulse.gapped")
    # The emulated processor now and then wakes a sleeper milliseconds late, and that pulse then
    # says so itself (the widths the pulses said are printed): at least five pulses on the wire
    # must be 2 ms +- 0.1 ms at their median.
    if [ -n "$widths" ] && awk -v ws="$widths" 'BEGIN {
            n = split(ws, w, " ")
            if (n < 5) exit 1
            for (i = 2; i <= n; i++)
                for (j = i; j > 1 && w[j - 1] > w[j]; j--) { t = w[j]; w[j] = w[j - 1]; w[j - 1] = t }
            median = n % 2 ? w[(n + 1) / 2] : (w[n / 2] + w[n / 2 + 1]) / 2
            exit !(median >= 1900 && median <= 2100) }'; then
        pass "pulses of 2 ms from Python lasted $widths us on the wire, 2 ms +- 0.1 ms at the median (portio capture through direct, $(cat "$work/pulse.gapped") pulses with an edge after a gap of the capture left out; the pulses said $out us)"
    else
        bad "pulses of 2 ms from Python lasted '$widths' us on the wire, not five or more of 2000 +- 100 at the median ($(cat "$work/pulse.gapped") with an edge after a gap left out, and the trigger's; the pulses said $out us)"
    fi
    if [ -x "$bin/bench_python_baseline" ]; then
        out=$(PYTHONPATH=$pypath timeout 300 /usr/bin/python3 "$src/bench/python/bench_pinlark.py" \
            --baseline "$bin/bench_python_baseline" --scratch "$work" --only write \
            --access ppdev --address 888 --writes 20000 2>&1)
        rc=$?
        if [ "$rc" -eq 0 ]; then
            pass "the Python write benchmark ran on ppdev: $out"
            note "emulated timings: the ratio shows the proportion only, not real hardware's speed"
        else
            bad "bench_pinlark.py on ppdev: status $rc: $out"
        fi
    else
        note "bench_python_baseline is not built (KIT_BENCH off); the write ratio was not measured"
    fi
    return "${step_failed:-0}"
}

steps=(step_ports step_data_in step_registers step_print step_refusals step_pinlark step_selftest step_capture step_ack_irq
    step_lp_driver step_lp_shared step_python)
if [ -n "${KIT_VM_STEPS:-}" ]; then
    read -ra steps <<<"$KIT_VM_STEPS"
fi

"$bin/olereg" "$bin/VESKO.OCX" >/dev/null || {
    echo "FAIL: olereg cannot register $bin/VESKO.OCX in the guest"
    exit 1
}
status=0
for step in "${steps[@]}"; do
    echo "STEP: $step"
    start=$(now_ms)
    (
        step_failed=0
        "$step"
    )
    rc=$?
    echo "STEP-END: $step status $rc, $((($(now_ms) - start) / 1000)) s"
    [ "$rc" -eq 0 ] || status=1
done
# How often each port interrupted: a storm of interrupts starves the guest until it stops.
grep parport /proc/interrupts | tr -s ' ' | sed 's/^/NOTE: interrupts of /'
rm -rf "$work"
exit $status
