"""Port.pulse: the data lines held, put back, measured, with the interpreter free meanwhile."""

import math
import threading

import pytest

import pinlark
from conftest import BASE


def test_pulse_holds_the_value_then_writes_rest_and_returns_the_width(port):
    width = port.pulse(0x05, 0.002, rest=0x80)
    assert port.data == 0x80
    # Never shorter than asked by more than the halves of two port accesses; how much longer a
    # loaded machine makes it is the benchmark's business.
    assert width >= 0.002 - 1e-5
    assert isinstance(width, float)


def test_the_wire_shows_the_pulse_at_its_value(port):
    recorder = pinlark.Port(BASE, access="sim")
    made = []
    worker = threading.Thread(target=lambda: made.append(recorder.capture(0.3, trigger="D0=rise")))
    worker.start()
    while worker.is_alive() and not made:
        port.pulse(0x03, 0.02)
        worker.join(0.05)
    worker.join()
    rec = made[0]
    assert list(rec.values("D0")[:3]) == [0, 1, 0]
    assert rec.level_at("D1", int(rec.times("D0")[1])) == 1
    rise, fall = int(rec.times("D0")[1]), int(rec.times("D0")[2])
    width = (fall - rise) * rec.timescale
    # An edge that ends a gap of the capture (no sample for a while, on a loaded machine) may
    # have come anywhere in that gap, so the width is known only to within those gaps.
    unsure = sum(e - s for s, e in rec.gaps if s < rise <= e + 1 or s < fall <= e + 1)
    assert width >= 0.02 - 1e-4 - unsure * rec.timescale


def test_other_threads_run_while_a_pulse_holds(port):
    watcher = pinlark.Port(BASE, access="sim")
    seen_during = []
    worker = threading.Thread(target=lambda: port.pulse(0x5A, 0.3))
    worker.start()
    while worker.is_alive():
        if watcher.data == 0x5A:
            seen_during.append(True)
            break
    worker.join()
    assert seen_during, "this thread never ran while the pulse held the lines"
    assert watcher.data == 0


def test_a_short_call_waits_for_another_threads_pulse(port):
    worker = threading.Thread(target=lambda: port.pulse(0x21, 0.1))
    worker.start()
    while worker.is_alive() and pinlark.Port(BASE, access="sim").data != 0x21:
        pass
    # The pulse holds the port's lock: this read comes after it, not in the middle of it.
    assert port.data == 0
    worker.join()


@pytest.mark.parametrize(
    "value, seconds, rest, message",
    [
        pytest.param(256, 0.001, 0, "0 to 255", id="value-past-a-byte"),
        pytest.param(1, 0.001, -1, "0 to 255", id="rest-negative"),
        pytest.param(1, 0, 0, "more than 0", id="zero-seconds"),
        pytest.param(1, -0.5, 0, "more than 0", id="negative-seconds"),
        pytest.param(1, math.nan, 0, "more than 0", id="nan"),
        pytest.param(1, math.inf, 0, "more than 0", id="infinite"),
        pytest.param(1, 61, 0, "at most 60", id="past-a-minute"),
    ],
)
def test_bad_pulses_are_value_errors_and_write_nothing(port, value, seconds, rest, message):
    port.data = 0x42
    with pytest.raises(ValueError, match=message):
        port.pulse(value, seconds, rest)
    assert port.data == 0x42


def test_a_pulse_on_input_data_lines_is_refused(port):
    port.data_direction = "in"
    with pytest.raises(ValueError, match='"out"'):
        port.pulse(1, 0.001)
