"""Port.capture, read_vcd and Recording: the engine's recording as arrays, and the kit's files."""

import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import pinlark
from conftest import BASE, run_kit

np = pytest.importorskip("numpy")

LINES = ["nStrobe", "D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "nAck", "Busy", "PError",
         "Select", "nAutoFd", "nFault", "nInit", "nSelectIn"]
STATUS = ["nAck", "Busy", "PError", "Select", "nFault"]


def strobe_bytes(data, delay=0.05):
    """A host on another thread: each byte on D0-D7, then, after a set-up time, an nStrobe
    pulse. Without the set-up time a sample could read the data before the write and the control
    register after it, as a real port's reader could: a host must keep the set-up time."""
    def host():
        time.sleep(delay)
        with pinlark.Port(BASE, access="sim") as port:
            for byte in data:
                port.data = byte
                time.sleep(0.001)
                port.set_pin(1, False)
                time.sleep(0.003)
                port.set_pin(1, True)
                time.sleep(0.003)
    with pinlark.Port(BASE, access="sim") as port:
        port.set_pin(1, True)
    thread = threading.Thread(target=host)
    thread.start()
    return thread


def test_a_capture_records_the_bytes_another_thread_strobes(port):
    host = strobe_bytes(b"Hi!")
    rec = port.capture(0.3)
    host.join()
    ticks, data = rec.bytes()
    assert data == b"Hi!"
    assert list(ticks) == [t for t, v in zip(rec.times("nStrobe"), rec.values("nStrobe")) if v == 0]
    assert rec.names == LINES
    assert rec.timescale == pytest.approx(1e-9)
    assert rec.end * rec.timescale >= 0.3
    assert any("access mode sim" in c for c in rec.comments)


@pytest.mark.parametrize(
    "data_in, sensed",
    [
        pytest.param(False, STATUS, id="data-out"),
        pytest.param(True, LINES[1:9] + STATUS, id="data-in"),
    ],
)
def test_sensed_says_which_lines_the_capture_read_at_the_pins(port, data_in, sensed):
    rec = port.capture(0.01, data_in=data_in)
    assert sorted(rec.sensed) == sorted(sensed)
    assert port.data_direction == "out", "the data lines are put back after the capture"


def test_data_in_records_what_the_device_drives(port, device):
    port.data = 0x0F
    device.data = 0xF0
    rec = port.capture(0.01, data_in=True)
    assert [rec.level_at(f"D{bit}", 0) for bit in range(8)] == [0] * 4 + [1] * 4


def test_a_trigger_starts_the_recording_at_its_edge_and_pre_keeps_time_before(port):
    host = strobe_bytes(b"\x01\x02", delay=0.1)
    rec = port.capture(0.05, trigger="D1=rise", pre=0.05)
    host.join()
    assert any(c.startswith("trigger D1=rise at ") for c in rec.comments)
    d1 = rec.times("D1")
    assert list(rec.values("D1")[:2]) == [0, 1]
    assert rec.bytes()[1][:1] == b"\x01", "the byte before the trigger was kept"
    assert d1[1] > 0


def test_ctrl_c_stops_a_capture_waiting_for_its_trigger(tmp_path):
    script = textwrap.dedent(f"""
        import pinlark, sys
        port = pinlark.Port({BASE}, access="sim")
        print("waiting", flush=True)
        try:
            port.capture(1, trigger="nAck=fall", data_in=True)
        except KeyboardInterrupt:
            print("interrupted", port.data_direction, flush=True)
    """)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "waiting\n"
    time.sleep(0.2)
    child.send_signal(signal.SIGINT)
    out, _ = child.communicate(timeout=30)
    assert out == "interrupted out\n"


@pytest.mark.parametrize(
    "kwargs, message",
    [
        pytest.param({"seconds": 0}, "above 0", id="zero-seconds"),
        pytest.param({"seconds": float("nan")}, "above 0", id="nan-seconds"),
        pytest.param({"seconds": 1, "rate": 0}, "rate", id="zero-rate"),
        pytest.param({"seconds": 1, "trigger": "D9=1"}, "trigger", id="unknown-line"),
        pytest.param({"seconds": 1, "trigger": "D0=maybe"}, "trigger", id="unknown-edge"),
        pytest.param({"seconds": 1, "pre": 0.1}, "give a trigger", id="pre-without-trigger"),
        pytest.param({"seconds": 1, "trigger": "D0=1", "pre": -1}, "above 0", id="negative-pre"),
    ],
)
def test_bad_capture_options_are_value_errors(port, kwargs, message):
    with pytest.raises(ValueError, match=message):
        port.capture(**kwargs)


def test_arrays_are_read_only_views_that_keep_the_recording_alive(port):
    port.data = 1
    rec = port.capture(0.01)
    times, values = rec.times("D0"), rec.values("D0")
    assert times.dtype == np.uint64 and values.dtype == np.int8
    with pytest.raises(ValueError):
        values[0] = 0
    del rec
    assert values[0] == 1 and times[0] == 0


VCD = """$timescale 10 ps $end
$comment made by hand $end
$scope module top $end
$var wire 1 ! clk $end
$var wire 4 " bus $end
$var real 1 # volts $end
$upscope $end
$enddefinitions $end
#0
$dumpvars
0!
b0101 "
r1.5 #
$end
#100
1!
b01x1 "
#250
0!
r-2.25 #
#400
"""


@pytest.fixture
def vcd(tmp_path):
    path = tmp_path / "hand.vcd"
    path.write_text(VCD)
    return str(path)


def test_read_vcd_gives_each_signals_ticks_and_values(vcd):
    rec = pinlark.read_vcd(vcd)
    assert rec.names == ["clk", "bus", "volts"]
    assert rec.timescale == pytest.approx(1e-11)
    assert list(rec.times("clk")) == [0, 100, 250]
    assert list(rec.values("clk")) == [0, 1, 0]
    assert list(rec.values("bus")) == [5, -1]
    assert rec.values("bus").dtype == np.int64
    assert list(rec.values("volts")) == [1.5, -2.25]
    assert rec.comments == ["made by hand"]
    assert rec.sensed is None
    assert rec.end == 400


@pytest.mark.parametrize(
    "name, tick, level",
    [
        pytest.param("clk", 99, 0, id="wire-before-its-edge"),
        pytest.param("clk", 100, 1, id="wire-at-its-edge"),
        pytest.param("bus", 50, 5, id="vector"),
        pytest.param("bus", 300, None, id="vector-without-a-level"),
        pytest.param("volts", 260, -2.25, id="real"),
        pytest.param("clk", 10**12, 0, id="past-the-end"),
    ],
)
def test_level_at(vcd, name, tick, level):
    assert pinlark.read_vcd(vcd).level_at(name, tick) == level


def test_unknown_names_and_ticks_are_value_errors(vcd):
    rec = pinlark.read_vcd(vcd)
    with pytest.raises(ValueError, match="no signal"):
        rec.times("nope")
    with pytest.raises(ValueError):
        rec.level_at("clk", -1)


def test_a_missing_file_is_file_not_found_and_a_broken_one_a_value_error(tmp_path):
    with pytest.raises(FileNotFoundError):
        pinlark.read_vcd(str(tmp_path / "none.vcd"))
    bad = tmp_path / "bad.vcd"
    bad.write_text("$timescale 1 ns $end\n$enddefinitions $end\n#0\n1?\n")
    with pytest.raises(ValueError, match="bad.vcd"):
        pinlark.read_vcd(str(bad))


def test_to_vcd_writes_a_file_that_reads_back_the_same(vcd, tmp_path):
    rec = pinlark.read_vcd(vcd)
    out = str(tmp_path / "copy.vcd")
    rec.to_vcd(out)
    back = pinlark.read_vcd(out)
    assert back.names == rec.names
    for name in rec.names:
        assert list(back.times(name)) == list(rec.times(name))
        assert list(back.values(name)) == list(rec.values(name))


def test_to_csv_writes_a_row_per_change_and_one_at_the_end(port, tmp_path):
    host = strobe_bytes(b"\x03")
    rec = port.capture(0.15)
    host.join()
    out = tmp_path / "run.csv"
    rec.to_csv(str(out))
    rows = out.read_text().splitlines()
    assert rows[0] == "time_s," + ",".join(LINES)
    changes = {int(t) for name in LINES for t in rec.times(name)}
    assert len(rows) == 1 + len(changes) + 1
    # The last row holds the levels at the recording's end, so a reader sees how long it ran.
    end_s = float(rows[-1].split(",")[0])
    assert end_s == pytest.approx(rec.end * rec.timescale, abs=1e-9)
    assert end_s >= 0.15
    assert rows[-1].split(",")[1:] == rows[-2].split(",")[1:]


def test_writers_never_follow_a_planted_link(vcd, tmp_path):
    target = tmp_path / "victim"
    target.write_text("keep")
    link = tmp_path / "out.vcd"
    link.symlink_to(target)
    rec = pinlark.read_vcd(vcd)
    for write in (rec.to_vcd, rec.to_csv):
        with pytest.raises(OSError):
            write(str(link))
    assert target.read_text() == "keep"


def test_a_portio_capture_file_reads_with_its_sensed_lines(tmp_path):
    out = str(tmp_path / "portio.vcd")
    result = run_kit("PINLARK_TEST_PORTIO", "capture", "--duration", "0.02", "--data-in",
                     "--output", out)
    assert result.returncode == 0, result.stderr
    rec = pinlark.read_vcd(out)
    assert rec.names == LINES
    assert sorted(rec.sensed) == sorted(LINES[1:9] + STATUS)


def test_without_numpy_arrays_are_lists(vcd):
    script = textwrap.dedent(f"""
        import sys
        sys.modules["numpy"] = None
        import pinlark
        rec = pinlark.read_vcd({vcd!r})
        ticks, data = rec.bytes()
        print(type(rec.times("clk")).__name__, rec.times("clk"), rec.values("bus"),
              rec.values("volts"), type(ticks).__name__)
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            env=os.environ, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "list [0, 100, 250] [5, -1] [1.5, -2.25] list\n"
