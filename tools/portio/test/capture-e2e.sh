#!/usr/bin/env bash
# `portio capture` end to end on the simulated port (run through scripts/with-test-env.sh, so
# VESKO_SIM_FILE and VESKO_PORT_ACCESS=sim are set), with capture_driver as the other program:
#
#   capture-e2e.sh hello|handshake|trigger|long|toggles|keep|errors PORTIO DRIVER
#
#   hello    "HELLO" printed with strobe pulses is decoded by sigrok-cli's parallel decoder, clocked
#            on nStrobe's falling edge, to 48 45 4C 4C 4F (skipped when sigrok-cli is missing), and
#            gap comments at the end leave sigrok-cli's samples and bytes as they were
#   handshake  1,000 bytes, each set 100 ns before a strobe of 1 us, 10 us apart: sigrok-cli's
#            parallel decoder, with the README's options, decodes every one right from the file at
#            the default tick
#   trigger  the same, with the capture started by the first strobe (and with --pre): the trigger's
#            edge is an edge in the file, so the first byte decodes too
#   long     a 10 s capture at the default timescale stays within 1e8 ticks and sigrok-cli,
#            with its default options, decodes it
#   toggles  2,000 changes of D0, 200 us apart: every one the file lacks lies in a gap it reports
#   keep     nothing recorded is lost: SIGHUP ends a capture with a complete file, SIGKILL leaves
#            what was recorded up to a second before, and an earlier file is replaced only by a
#            recording (a trigger that never fires leaves it as it was)
#   errors   a duration, CSV, the progress line (only on a terminal), a port that cannot be read, a
#            file that cannot be written, bad arguments, and (as root) links, a fifo and files
#            planted by another account (uid 65534) at the output's name or on its way, against
#            root and against a plain account (uid 65533)
set -uo pipefail
what=$1
portio=$2
driver=$3

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

: "${VESKO_SIM_FILE:?run through scripts/with-test-env.sh}"
work=$(mktemp -d "${KIT_TEST_HOME:-${TMPDIR:-/tmp}}/capture-e2e.XXXXXX")
capture_pid=
shared=
rootdir=
simdir=
cleanup() {
    [ -n "$capture_pid" ] && kill "$capture_pid" 2>/dev/null
    rm -rf "$work"
    [ -n "$shared" ] && rm -rf "$shared"
    [ -n "$rootdir" ] && rm -rf "$rootdir"
    [ -n "$simdir" ] && rm -rf "$simdir"
}
trap cleanup EXIT

# On a machine busy with other work the capture, a program that never sleeps, is taken off the
# processor for milliseconds at a time, and whatever the lines do meanwhile is lost: that is the
# machine, not the capture. Where the kernel allows it the tests' captures get a real-time
# priority, so what they check is what the capture sees while it runs. The driver gets a higher
# one: it sleeps between its steps, and one kept waiting on a busy processor would stretch the
# capture past the kernel's real-time budget of 0.95 s per second, after which the kernel stops the
# capture for up to 50 ms. Each check also reads the longest gap of its file, and tries again only
# when a gap explains a loss.
rt=()
rt_driver=()
if chrt -f 1 true 2>/dev/null; then
    rt=(chrt -f 1)
    rt_driver=(chrt -f 2)
fi

# Starts a capture in the background; the next command of the caller runs while it samples. The
# capture needs a moment to open the port and take its first block; a driver that started earlier
# would lose its first pulse, which the checks below would show.
start_capture() {
    local output="" trigger="" arg earlier=""
    for arg in "$@"; do
        [ "$output" = next ] && output=$arg
        [ "$arg" = --output ] && output=next
        [ "$arg" = --trigger ] && trigger=1
    done
    # The file of an earlier attempt under that name does not count below: until the capture has
    # begun it would neither record what is played nor take a signal to stop.
    [ -n "$output" ] && [ -e "$output" ] && earlier=$(stat -c %i "$output")
    "${rt[@]}" "$portio" capture "$@" 2>"$work/capture.err" &
    capture_pid=$!
    if [ -n "$trigger" ] || [ -z "$output" ]; then
        sleep 0.2
        return
    fi
    # The file takes its name once the recording begins, header first; a loaded machine may
    # take a while to get there, and what is played before it would be missing (at most 30 s).
    for _ in $(seq 300); do
        grep -qs '^\$enddefinitions' "$output" &&
            [ "$(stat -c %i "$output" 2>/dev/null)" != "$earlier" ] && return
        kill -0 "$capture_pid" 2>/dev/null || return
        sleep 0.1
    done
}

# Ends the background capture with a signal; fails unless it exits 0.
stop_capture() {
    kill -"${1:-INT}" "$capture_pid" || fail "the capture ended early: $(cat "$work/capture.err")"
    wait "$capture_pid"
    local rc=$?
    capture_pid=
    [ $rc -eq 0 ] || fail "portio capture exited $rc after SIG${1:-INT}: $(cat "$work/capture.err")"
}

# A complete file: the header with the late comment filled in, the definitions, the initial
# levels and a last time stamp.
check_complete() {
    local file=$1
    grep -q '^\$comment achieved rate [0-9]* samples per second' "$file" ||
        fail "$file has no achieved rate in its header"
    grep -q '^\$enddefinitions \$end$' "$file" || fail "$file has no definitions"
    [ "$(grep -c '^\$var wire 1 ' "$file")" -eq 17 ] || fail "$file does not declare 17 wires"
    grep -q '^\$dumpvars$' "$file" || fail "$file has no initial levels"
    last_stamp "$file" | grep -q '^#[0-9][0-9]*$' || fail "$file does not end with a time stamp"
    # The header counts the long gaps, and how many of them are listed after the changes: those
    # of a tick or longer, at most 100,000 of them.
    local counted listed said
    counted=$(sed -n 's/.*ns, \([0-9]*\) gaps\{0,1\} longer than twice.*/\1/p' "$file")
    said=$(sed -n 's/.*; \([0-9]*\) listed).*/\1/p' "$file")
    listed=$(grep -c '^\$comment gap [0-9]* [0-9]* \$end$' "$file")
    [ -n "$counted" ] || fail "$file does not count its long gaps"
    [ "$listed" -eq "${said:-0}" ] && [ "$listed" -le "$counted" ] && [ "$listed" -le 100000 ] ||
        fail "$file lists $listed gaps, but its header counts ${counted} and says ${said:-none} listed"
    grep -q 'sampling interval [0-9]* ns' "$file" || fail "$file does not state its sampling interval"
}

# The last line before the gap and straddle comments at the end.
last_stamp() {
    grep -v '^\$comment \(gap\|straddle\) ' "$1" | tail -n 1
}

# The longest gap between two samples, from the header.
longest_gap() {
    sed -n 's/.*longest gap between samples \([0-9]*\) ns.*/\1/p' "$1"
}

# Decodes a file with sigrok-cli's parallel decoder clocked on nStrobe's falling edge, with the
# input's default options; prints the bytes as "48 45 ...".
decode() {
    sigrok-cli -I vcd -i "$1" \
        -P parallel:clk=nStrobe:d0=D0:d1=D1:d2=D2:d3=D3:d4=D4:d5=D5:d6=D6:d7=D7:clock_edge=falling \
        -A parallel=items >"$work/decoded" 2>"$work/sigrok.err"
    local rc=$?
    # libsigrokdecode 0.5.3 (Debian 12) drops a reference to Python's True or False and aborts
    # at interpreter shutdown, after all output is written (sigrok bug 1671, fixed upstream);
    # only that abort is forgiven.
    if [ $rc -ne 0 ] && ! { [ $rc -eq 134 ] && grep -q 'bool_dealloc' "$work/sigrok.err"; }; then
        fail "sigrok-cli exited $rc: $(cat "$work/sigrok.err")"
    fi
    awk '{ print toupper($2) }' "$work/decoded" | tr '\n' ' ' | sed 's/ $//'
}

need_sigrok() {
    command -v sigrok-cli >/dev/null ||
        { echo "sigrok-cli is missing (Debian package sigrok-cli); skipped"; exit 77; }
}

# The transitions of D0 (the wire with code '"', the second of the 17): every line for it after
# $dumpvars is one.
d0_transitions() {
    awk '/^\$dumpvars/ { dump = 1 } /^\$end/ { dump = 0; next }
         !dump && /^[01]"$/ { n++ } END { print n + 0 }' "$1"
}

# D0's last level in a file.
d0_last() {
    grep '^[01]"$' "$1" | tail -n 1 | cut -c1
}

case $what in
hello)
    need_sigrok
    # A busy machine can keep the capture off the processor for longer than a pulse; that shows
    # as a longest gap above the pulse width, and only then is the run tried again.
    for attempt in 1 2 3; do
        start_capture --output "$work/hello.vcd"
        "${rt_driver[@]}" "$driver" print 888 HELLO || fail "the driver failed"
        stop_capture INT
        check_complete "$work/hello.vcd"
        grep -q '^\$timescale 100 ns \$end$' "$work/hello.vcd" ||
            fail "the default timescale on the simulation is not 100 ns"
        decoded=$(decode "$work/hello.vcd")
        [ "$decoded" = "48 45 4C 4C 4F" ] && break
        gap=$(longest_gap "$work/hello.vcd")
        echo "attempt $attempt decoded '$decoded'; longest gap ${gap} ns"
        [ "${gap:-0}" -gt 25000000 ] || fail "sigrok-cli decoded '$decoded', not 48 45 4C 4C 4F"
    done
    [ "$decoded" = "48 45 4C 4C 4F" ] || fail "sigrok-cli decoded '$decoded' in three attempts"
    # The gap comments at the end change nothing for sigrok-cli: the same samples and bytes as
    # the file without them. Two are added, so the check holds on a run that had no long gap.
    grep -v '^\$comment gap ' "$work/hello.vcd" >"$work/plain.vcd"
    { cat "$work/hello.vcd"; echo '$comment gap 1 2 $end'; echo '$comment gap 3 9 $end'; } \
        >"$work/gaps.vcd"
    for form in plain gaps; do
        sigrok-cli -I vcd -i "$work/$form.vcd" -O binary 2>"$work/sigrok.err" | sha256sum \
            >"$work/$form.sum" || fail "sigrok-cli could not read $form.vcd: $(cat "$work/sigrok.err")"
    done
    cmp -s "$work/plain.sum" "$work/gaps.sum" ||
        fail "sigrok-cli reads other samples with the gap comments"
    [ "$(decode "$work/gaps.vcd")" = "48 45 4C 4C 4F" ] ||
        fail "with gap comments sigrok-cli decoded '$(decode "$work/gaps.vcd")'"
    echo "capture hello: sigrok-cli decoded $decoded, the same with gap comments"
    ;;
handshake)
    need_sigrok
    # The bytes the driver sends: i * 73 + 11, one a line, as sigrok-cli prints them.
    awk 'BEGIN { for (i = 0; i < 1000; i++) printf "%02x\n", (i * 73 + 11) % 256 }' >"$work/sent"
    # A run decodes every byte right, or else each byte it lacks lies where the file lists a gap
    # of at least 1 us (a strobe's width) between the bytes decoded around it: the machine kept
    # the capture off the processor there (its timer interrupts do, tens of microseconds each),
    # and the file says so. Bytes lacking at the end need gaps in the time they took after the
    # last byte decoded that add up to that time, less one period. A byte decoded wrong, or lost
    # with no gap to show for it, fails. A stall inside one clock reading's 256 samples is listed
    # at the reading's end and the samples around it are spread over the reading, so a gap may
    # lie up to its own length and 30 ticks (the 256 samples) after the bytes it hid.
    for attempt in 1 2 3; do
        start_capture --output "$work/handshake.vcd"
        "${rt_driver[@]}" "$driver" handshake 888 1000 || fail "the driver failed"
        stop_capture INT
        check_complete "$work/handshake.vcd"
        grep -q '^\$timescale 100 ns \$end$' "$work/handshake.vcd" ||
            fail "the handshake was not recorded at the simulation's default 100 ns"
        decode "$work/handshake.vcd" >/dev/null
        sigrok-cli -I vcd -i "$work/handshake.vcd" \
            -P parallel:clk=nStrobe:d0=D0:d1=D1:d2=D2:d3=D3:d4=D4:d5=D5:d6=D6:d7=D7:clock_edge=falling \
            -A parallel=items --protocol-decoder-samplenum 2>/dev/null |
            awk '{ split($1, at, "-"); print at[1], $3 }' >"$work/got"
        verdict=$(awk -v sent="$work/sent" -v got="$work/got" '
            BEGIN {
                while ((getline line < sent) > 0) want[n++] = line
                while ((getline line < got) > 0) { split(line, f, " "); at[m] = f[1]; byte[m++] = f[2] }
            }
            /^\$comment gap / && $4 - $3 >= 10 { gs[g] = $3; ge[g++] = $4 }
            END {
                i = 0; lost = 0; prev = 0
                for (j = 0; j < m && i < n; j++) {
                    k = i
                    while (k < n && k < i + 50 && want[k] != byte[j]) k++
                    if (k == n || want[k] != byte[j]) { print "wrong byte " byte[j] " at " at[j]; exit }
                    if (k > i) {
                        hidden = 0
                        for (x = 0; x < g; x++)
                            if (ge[x] >= prev && gs[x] - (ge[x] - gs[x]) - 30 <= at[j]) hidden = 1
                        if (!hidden) { print "bytes " i " to " k - 1 " lost before " at[j] " with no gap listed"; exit }
                        lost += k - i
                    }
                    prev = at[j]; i = k + 1
                }
                # The bytes after the last one decoded took 100 ticks each, from there on.
                if (n - i > 1) {
                    hidden = 0
                    for (x = 0; x < g; x++)
                        if (ge[x] >= prev && gs[x] <= prev + (n - i) * 100 + 30)
                            hidden += ge[x] - gs[x]
                    if (hidden < (n - i - 2) * 100) {
                        print (n - i) " bytes missing at the end, with gaps of " hidden \
                            " ticks listed in their time"
                        exit
                    }
                    lost += n - i
                }
                print "ok " lost
            }' "$work/handshake.vcd")
        case $verdict in
        "ok 0") break ;;
        ok*) echo "attempt $attempt: ${verdict#ok } bytes lost, each in a gap the file lists" ;;
        *) fail "sigrok-cli did not decode the handshake right: $verdict" ;;
        esac
    done
    echo "capture handshake: ${verdict#ok } of 1000 bytes lost in listed gaps (attempt $attempt);" \
        "$(grep -c '^\$comment straddle' "$work/handshake.vcd") straddles marked"
    ;;
trigger)
    need_sigrok
    for pre in "" "--pre 0.5"; do
        for attempt in 1 2 3; do
            # shellcheck disable=SC2086
            start_capture --trigger nStrobe=fall $pre --output "$work/trigger.vcd"
            "${rt_driver[@]}" "$driver" print 888 HELLO || fail "the driver failed"
            stop_capture INT
            check_complete "$work/trigger.vcd"
            grep -q '^\$comment trigger nStrobe=fall at [1-9][0-9]* ns' "$work/trigger.vcd" ||
                fail "the file does not say where the trigger is ($pre)"
            # Time 0 holds nStrobe high: the trigger's edge is a change.
            grep -q '^1!$' "$work/trigger.vcd" || fail "nStrobe is not high before the trigger ($pre)"
            decoded=$(decode "$work/trigger.vcd")
            [ "$decoded" = "48 45 4C 4C 4F" ] && break
            gap=$(longest_gap "$work/trigger.vcd")
            echo "attempt $attempt ($pre) decoded '$decoded'; longest gap ${gap} ns"
            [ "${gap:-0}" -gt 25000000 ] || fail "sigrok-cli decoded '$decoded' ($pre), not 48 45 4C 4C 4F"
        done
        [ "$decoded" = "48 45 4C 4C 4F" ] || fail "sigrok-cli decoded '$decoded' ($pre) in three attempts"
    done
    echo "capture trigger: the first strobed byte decodes, with and without --pre"
    ;;
long)
    need_sigrok
    "${rt[@]}" "$portio" capture --duration 10 --output "$work/long.vcd" 2>"$work/capture.err" &
    capture_pid=$!
    sleep 0.2
    "${rt_driver[@]}" "$driver" print 888 HELLO || fail "the driver failed"
    wait "$capture_pid" || fail "the 10 s capture failed: $(cat "$work/capture.err")"
    capture_pid=
    check_complete "$work/long.vcd"
    last=$(last_stamp "$work/long.vcd" | tr -d '#')
    [ "$last" -ge 10000000 ] && [ "$last" -le 100000000 ] ||
        fail "a 10 s file at the default timescale ends at tick $last, not within 1e7 to 1e8"
    # The test's timeout only keeps a hang from holding it; the time is shown, not judged.
    SECONDS=0
    decoded=$(decode "$work/long.vcd")
    [ "$decoded" = "48 45 4C 4C 4F" ] || fail "sigrok-cli decoded '$decoded' from the 10 s capture"
    echo "capture long: sigrok-cli decoded the 10 s capture ($last ticks) in about $SECONDS s"
    ;;
toggles)
    # How many transitions a capture keeps is the benchmark's business; what it must be is honest.
    # Each one it lacks lies in a gap between samples, and the file reports its longest gap: a loss
    # with no gap above the driver's 200 us would be a file that hides one. Transitions are lost in
    # pairs (a pulse falls between two samples), so D0 still ends at the driver's last level, and
    # none is invented.
    start_capture --output "$work/toggles.vcd"
    "${rt_driver[@]}" "$driver" toggle 888 2000 200 || fail "the driver failed"
    stop_capture TERM
    check_complete "$work/toggles.vcd"
    count=$(d0_transitions "$work/toggles.vcd")
    gap=$(longest_gap "$work/toggles.vcd")
    [ "$count" -le 2000 ] || fail "$count transitions of D0 in the file, more than the driver made"
    [ "$(d0_last "$work/toggles.vcd")" = 0 ] || fail "D0 does not end low, as 2000 changes leave it"
    if [ "$count" -lt 2000 ]; then
        [ "${gap:-0}" -gt 200000 ] ||
            fail "$count transitions of D0, not 2000, yet the longest gap reported is ${gap} ns"
    fi
    echo "capture toggles: $count of 2000 transitions of D0 recorded; longest gap ${gap} ns"
    ;;
keep)
    # SIGHUP (the terminal closed) ends a capture with a complete file, like SIGTERM.
    start_capture --output "$work/hup.vcd"
    "$driver" toggle 888 10 1000 || fail "the driver failed"
    stop_capture HUP
    check_complete "$work/hup.vcd"

    # SIGKILL: what was recorded more than a second before is in the file, which replaced the
    # earlier one. The driver's last change comes 1.5 s before the kill.
    echo "earlier recording" >"$work/killed.vcd"
    start_capture --output "$work/killed.vcd"
    "$driver" toggle 888 5 20000 || fail "the driver failed"
    sleep 1.5
    kill -KILL "$capture_pid"
    wait "$capture_pid" 2>/dev/null
    capture_pid=
    ! grep -q "earlier recording" "$work/killed.vcd" || fail "the killed capture's file is not in place"
    grep -q '^\$enddefinitions \$end$' "$work/killed.vcd" || fail "the killed capture's file has no header"
    [ "$(d0_last "$work/killed.vcd")" = 1 ] ||
        fail "D0's last change, 1.5 s before SIGKILL, is not in the file: $(tail -n 5 "$work/killed.vcd")"

    # An earlier file is replaced only when there is a recording: a trigger that never fires
    # leaves it as it was, and no file where there was none.
    echo "earlier recording" >"$work/never.vcd"
    for name in never.vcd none.vcd; do
        "$portio" capture --trigger nAck=rise --output "$work/$name" 2>"$work/err" &
        pid=$!
        sleep 0.3
        kill -TERM $pid
        wait $pid
        rc=$?
        [ $rc -eq 1 ] || fail "a trigger that never fired exits 1, got $rc"
        grep -q "the trigger nAck=rise never fired" "$work/err" || fail "no reason given: $(cat "$work/err")"
    done
    [ "$(cat "$work/never.vcd")" = "earlier recording" ] || fail "the earlier file was changed"
    [ ! -e "$work/none.vcd" ] || fail "a file was made although nothing was recorded"
    # Killed while it waits for its trigger, the capture leaves no name behind: where the kernel
    # offers files without a name, its file has none until the recording begins.
    "$portio" capture --trigger nAck=rise --output "$work/killed-waiting.vcd" 2>"$work/err" &
    pid=$!
    sleep 0.3
    kill -KILL $pid
    wait $pid 2>/dev/null
    [ ! -e "$work/killed-waiting.vcd" ] || fail "a killed capture that recorded nothing made a file"
    leftover=$(find "$work" -name '.*.vcd.*')
    [ -z "$leftover" ] || fail "temporary files were left behind: $leftover"
    echo "capture keep: SIGHUP, SIGKILL and a trigger that never fired lose nothing recorded"
    ;;
errors)
    # A duration ends the capture by itself; stderr is no terminal, so there is no progress line.
    "$portio" capture --duration 0.2 --output "$work/short.vcd" 2>"$work/err" ||
        fail "a capture with a duration failed: $(cat "$work/err")"
    check_complete "$work/short.vcd"
    ! grep -q $'\r' "$work/err" || fail "a progress line went to stderr that is no terminal"
    grep -q "^\$comment access mode sim \$end" "$work/short.vcd" || fail "no access mode in the header"
    grep -q "^\$comment portio capture of the printer port at 888 (0x378) \$end" "$work/short.vcd" ||
        fail "no port in the header"

    # On a terminal (script(1) gives it one) the progress line is redrawn a few times a second.
    script -qec "'$portio' capture --duration 0.8 --output '$work/tty.vcd'" /dev/null >"$work/tty" ||
        fail "a capture on a terminal failed: $(cat "$work/tty")"
    [ "$(tr -cd '\r' <"$work/tty" | wc -c)" -ge 3 ] && grep -q 'changes .* samples/s' "$work/tty" ||
        fail "no progress line on a terminal: $(od -c "$work/tty" | head)"

    # Levels are the pin's: control 0 puts nStrobe (inverted) high.
    "$portio" capture --address 632 --duration 0.05 --output "$work/lpt2.vcd" 2>/dev/null ||
        fail "capture at 632"
    grep -q '^1!$' "$work/lpt2.vcd" || fail "nStrobe is not high with control bit 0 clear"

    # CSV: a header row, then the first levels at time 0.
    "$portio" capture --format csv --duration 0.05 --output "$work/short.csv" 2>"$work/err" ||
        fail "a CSV capture failed: $(cat "$work/err")"
    head -n 1 "$work/short.csv" | grep -q '^time_s,nStrobe,D0,D1,D2,D3,D4,D5,D6,D7,nAck,Busy,PError,Select,nAutoFd,nFault,nInit,nSelectIn$' ||
        fail "no CSV header: $(head -n 1 "$work/short.csv")"
    sed -n 2p "$work/short.csv" | grep -q '^0\.0000000\(,[01]\)\{17\}$' ||
        fail "no first row at time 0: $(sed -n 2p "$work/short.csv")"
    # The last row is the recording's end, at its duration, with the levels of the row before.
    tail -n 1 "$work/short.csv" | grep -q '^0\.0500000\(,[01]\)\{17\}$' ||
        fail "the CSV does not end with a row at 0.05 s: $(tail -n 1 "$work/short.csv")"
    [ "$(tail -n 2 "$work/short.csv" | cut -d, -f2- | sort -u | wc -l)" -eq 1 ] ||
        fail "the CSV's end row changes levels: $(tail -n 2 "$work/short.csv")"

    # A chosen timescale, and the summary says how many lines were sensed: on the simulation, as
    # through ppdev, the status lines alone, and the data lines too once they are inputs.
    "$portio" capture --timescale 100ns --duration 0.05 --output "$work/fine.vcd" 2>"$work/err" ||
        fail "a capture at 100 ns failed"
    grep -q '^\$timescale 100 ns \$end$' "$work/fine.vcd" || fail "--timescale 100ns was not used"
    grep -q "5 of 17 lines sensed" "$work/err" || fail "no sensed lines in the summary: $(cat "$work/err")"
    grep -q '^\$comment Busy sensed \$end$' "$work/fine.vcd" || fail "Busy is not marked sensed"
    grep -q '^\$comment D0 echoed \$end$' "$work/fine.vcd" || fail "D0 is not marked echoed"
    "$portio" capture --data-in --duration 0.05 --output "$work/in.vcd" 2>"$work/err" ||
        fail "a capture with --data-in failed: $(cat "$work/err")"
    grep -q "13 of 17 lines sensed" "$work/err" || fail "--data-in: $(cat "$work/err")"
    grep -q '^\$comment D0 sensed \$end$' "$work/in.vcd" || fail "--data-in: D0 is not marked sensed"

    # A port the chosen backend cannot read: exit 1, a message, no file.
    err=$(VESKO_PORT_ACCESS=nonsense "$portio" capture --output "$work/none.vcd" 2>&1)
    rc=$?
    [ $rc -eq 1 ] || fail "an unusable backend exits 1, got $rc"
    echo "$err" | grep -q "cannot capture the port at 888" || fail "unclear message: $err"
    [ ! -e "$work/none.vcd" ] || fail "a file was left although the port could not be read"

    # A file that cannot be written.
    err=$("$portio" capture --duration 0.05 --output "$work/no/such/folder.vcd" 2>&1)
    rc=$?
    [ $rc -eq 1 ] || fail "an unwritable file exits 1, got $rc"
    echo "$err" | grep -q "Cannot write $work/no/such/folder.vcd" || fail "unclear message: $err"

    # Bad arguments: exit 2 with the reason and the usage.
    for bad in "--rate fast" "--timescale 5us" "--format xml" "--pre 1"; do
        # shellcheck disable=SC2086
        err=$("$portio" capture $bad --output "$work/x.vcd" 2>&1)
        rc=$?
        [ $rc -eq 2 ] || fail "bad arguments ($bad) exit 2, got $rc"
        echo "$err" | grep -q "usage: portio capture" || fail "no usage after $bad: $err"
        echo "$err" | grep -q -- "${bad%% *}" || fail "the reason does not name ${bad%% *}: $err"
    done

    if [ "$(id -u)" -ne 0 ]; then
        echo "capture errors passed; the planted-link cases need root to act as a second account"
        exit 77
    fi
    # Another account plants names in a shared sticky folder where root captures.
    shared=$(mktemp -d /tmp/capture-trust.XXXXXX)
    chmod 1777 "$shared"
    victim="$shared/root-only"
    echo "root's own text" >"$victim"
    chmod 600 "$victim"
    as_them() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
    as_them ln -s "$victim" "$shared/link.vcd" || fail "the other account cannot plant a link"
    as_them ln -s "$shared/made-by-link" "$shared/dangling.vcd" || fail "cannot plant a link"
    as_them mkfifo "$shared/fifo.vcd" || fail "the other account cannot plant a fifo"
    for name in link.vcd dangling.vcd fifo.vcd; do
        err=$(timeout 10 "$portio" capture --duration 0.05 --output "$shared/$name" 2>&1)
        rc=$?
        [ $rc -eq 1 ] || fail "root's capture into a planted $name exits 1, got $rc: $err"
        echo "$err" | grep -q "Cannot write $shared/$name" || fail "unclear refusal: $err"
    done
    [ "$(cat "$victim")" = "root's own text" ] || fail "root's file was written through a link"
    [ ! -e "$shared/made-by-link" ] || fail "a file was made where a planted link points"

    # refused VICTIM NAME REASON [ARG...]: the capture as VICTIM (a setpriv prefix, or nothing
    # for root) into NAME in the shared folder, with the further ARGs, exits 1 naming the file and
    # REASON.
    refused() {
        local -a victim_cmd=()
        [ -n "$1" ] && read -ra victim_cmd <<<"$1"
        err=$(timeout 10 "${victim_cmd[@]}" "$portio" capture --duration 0.05 \
            --output "$shared/$2" "${@:4}" 2>&1)
        rc=$?
        [ $rc -eq 1 ] || fail "a capture into $2 as ${1:-root} exits 1, got $rc: $err"
        echo "$err" | grep -q "Cannot write $shared/$2: .*$3" || fail "unclear refusal: $err"
    }
    # A regular file another account planted is that account's: never written, never given
    # root's bytes. The same for a hard link to root's file, and for a folder link on the way.
    as_them sh -c "printf theirs >'$shared/theirs.vcd' && chmod 666 '$shared/theirs.vcd'" ||
        fail "the other account cannot plant a file"
    refused "" theirs.vcd "belongs to uid 65534 in the sticky folder"
    [ "$(cat "$shared/theirs.vcd")" = theirs ] || fail "root wrote into the other account's file"
    [ "$(stat -c %u "$shared/theirs.vcd")" = 65534 ] || fail "the planted file changed hands"
    rootdir=$(mktemp -d /tmp/capture-root.XXXXXX)
    echo "root's registry" >"$rootdir/registry"
    as_them ln -s "$rootdir" "$shared/sub" || fail "cannot plant a folder link"
    refused "" sub/evil.vcd "$shared/sub is a symbolic link"
    refused "" sub/registry "$shared/sub is a symbolic link"
    [ "$(ls "$rootdir")" = registry ] || fail "a file was made through the planted folder link"
    [ "$(cat "$rootdir/registry")" = "root's registry" ] || fail "root's file was written"
    # The kernel's protected_hardlinks keeps the account from linking root's file here; where it
    # is off the account could, so root makes the link it would.
    # A capture never writes in place: the recording takes the name, and the other name keeps
    # root's file as it was.
    ln "$rootdir/registry" "$shared/twin.vcd"
    "$portio" capture --duration 0.05 --output "$shared/twin.vcd" 2>"$work/err" ||
        fail "a capture over a hard linked name failed: $(cat "$work/err")"
    [ "$(cat "$rootdir/registry")" = "root's registry" ] || fail "a hard linked file was written"
    [ "$(stat -c %h "$rootdir/registry")" = 1 ] || fail "twin.vcd still names root's file"
    grep -q '^\$enddefinitions' "$shared/twin.vcd" || fail "twin.vcd holds no recording"

    # The folder rule: nothing is made in a folder of the other account's, whatever its mode, as
    # its owner can always make it writable again and rename what root made there.
    as_them mkdir "$shared/ro" "$shared/st" || fail "the other account cannot make folders"
    chmod 555 "$shared/ro" && chmod 1777 "$shared/st" || fail "cannot set the folders' modes"
    for folder in ro st; do
        refused "" "$folder/out.vcd" "belongs to uid 65534, who may rename"
        refused "" "$folder/out.csv" "belongs to uid 65534, who may rename" --format csv
    done
    [ -z "$(ls -A "$shared/ro")" ] && [ -z "$(ls -A "$shared/st")" ] ||
        fail "a file was made in the other account's folder: $(ls -lA "$shared/ro" "$shared/st")"
    # In a folder every account may write without the sticky bit, another account's file is
    # neither replaced nor written in place.
    open=$(mktemp -d "$shared/open.XXXXXX")
    chmod 777 "$open"
    as_them sh -c "printf theirs >'$open/out.vcd' && chmod 666 '$open/out.vcd'" ||
        fail "the other account cannot plant a file in the open folder"
    refused "" "${open#"$shared/"}/out.vcd" "may be written by every user and is not sticky"
    [ "$(cat "$open/out.vcd")" = theirs ] || fail "root wrote into the other account's file"

    # A plain account (uid 65533) is kept out of the other account's file the same way; its
    # simulated port lives in a folder of its own.
    plain="setpriv --reuid=65533 --regid=65533 --clear-groups"
    simdir=$(mktemp -d /tmp/capture-plain.XXXXXX)
    chown 65533:65533 "$simdir"
    chmod 755 "$simdir"
    export VESKO_SIM_FILE="$simdir/ports.sim"
    refused "$plain" theirs.vcd "belongs to uid 65534 in the sticky folder"
    [ "$(cat "$shared/theirs.vcd")" = theirs ] || fail "the plain account wrote the other's file"
    $plain "$portio" capture --duration 0.05 --output "$shared/plain.vcd" 2>"$work/err" ||
        fail "the plain account cannot capture into a new name of its own: $(cat "$work/err")"
    check_complete "$shared/plain.vcd"
    echo "capture errors: all cases passed"
    ;;
*)
    fail "unknown part $what"
    ;;
esac
