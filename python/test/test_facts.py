"""pinlark.ports() and pinlark.selftest() against what portio shows."""

import os

import pytest

import pinlark
from conftest import run_kit


def test_ports_lists_what_portio_ports_shows():
    listed = pinlark.ports()
    result = run_kit("PINLARK_TEST_PORTIO", "ports")
    for entry in listed:
        assert isinstance(entry, (pinlark.ParallelPortInfo, pinlark.UsbPrinterInfo))
        assert entry.device in result.stdout
    # The kernel's ports are what ports() lists; with the simulation chosen, portio names the
    # simulated ports in their place.
    if os.environ.get("VESKO_PORT_ACCESS") == "sim":
        assert "simulated  base 888 (0x378)" in result.stdout
    elif not listed:
        assert "knows no parallel port" in result.stdout


SELFTESTS = [
    pytest.param({}, "auto", None, False, {}, None, id="no-plug"),
    pytest.param({"VESKO_SIM_PLUG": "A"}, "auto", "A", True, {}, None, id="plug-A-found"),
    pytest.param({"VESKO_SIM_PLUG": "B"}, "b", "B", True, {}, None, id="plug-B-named"),
    # None: some pairs fail, whichever way the other plug's wires make them.
    pytest.param({"VESKO_SIM_PLUG": "B"}, "A", "A", False, None, "B", id="wrong-plug-named"),
    pytest.param({"VESKO_SIM_PLUG": "A", "VESKO_SIM_STUCK": "13:1"}, "A", "A", False,
                 {(3, 13): "stuck high"}, None, id="stuck-line"),
    pytest.param({"VESKO_SIM_PLUG": "A", "VESKO_SIM_SHORT": "12-13"}, "A", "A", False,
                 {(3, 13): "shorted", (4, 12): "shorted"}, None, id="shorted-lines"),
    pytest.param({"VESKO_SIM_PLUG": "A", "VESKO_SIM_SHORT": "2-9"}, "A", "A", False,
                 {(2, 15): "shorted to unused"}, None, id="shorted-to-an-unused-line"),
]


@pytest.mark.parametrize("env, wiring, found, passed, faults, other", SELFTESTS)
def test_selftest_diagnoses_as_portio_selftest(monkeypatch, env, wiring, found, passed, faults,
                                                other):
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    report = pinlark.selftest("LPT1", wiring=wiring)
    assert report.wiring == found
    assert report.passed is passed
    assert report.no_plug is (found is None)
    assert report.other_wiring_passes == other
    got = {(p.out_pin, p.in_pin): p.fault for p in report.pairs if not p.passed}
    assert got == faults if faults is not None else got
    for pair in report.pairs:
        assert (pair.text == "") is pair.passed
        assert (pair.shorted_pin is not None) is (pair.fault == "shorted to unused")
    result = run_kit("PINLARK_TEST_PORTIO", "selftest", "--wiring", wiring, env=os.environ)
    assert result.stdout == str(report)


def test_selftest_refuses_an_unknown_wiring():
    with pytest.raises(ValueError, match='"C"'):
        pinlark.selftest(wiring="C")


def test_selftest_puts_the_port_back(port):
    port.data = 0x5A
    port.control = 0x04
    pinlark.selftest(0x378, wiring="A")
    assert (port.data, port.control) == (0x5A, 0x04)
