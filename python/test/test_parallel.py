"""pinlark.Parallel: the classic method names, with pin levels, on the simulated port."""

import pytest

import pinlark
from conftest import BASE

SETTERS = [
    pytest.param("setDataStrobe", 1, id="setDataStrobe-pin1"),
    pytest.param("setAutoFeed", 14, id="setAutoFeed-pin14"),
    pytest.param("setInitOut", 16, id="setInitOut-pin16"),
    pytest.param("setSelect", 17, id="setSelect-pin17"),
]


@pytest.mark.parametrize("method, pin", SETTERS)
def test_setters_put_their_pin_at_the_level(port, method, pin):
    p = pinlark.Parallel(0)
    for level in (1, 0):
        getattr(p, method)(level)
        assert port.pin(pin) is bool(level)


# Plug A joins each of these status pins to a data pin (D0-D4).
GETTERS = [
    pytest.param("getInError", 0, id="getInError-pin15"),
    pytest.param("getInSelected", 1, id="getInSelected-pin13"),
    pytest.param("getInPaperOut", 2, id="getInPaperOut-pin12"),
    pytest.param("getInAcknowledge", 3, id="getInAcknowledge-pin10"),
    pytest.param("getInBusy", 4, id="getInBusy-pin11"),
]


@pytest.mark.parametrize("method, data_bit", GETTERS)
def test_getters_read_their_pins_level(monkeypatch, method, data_bit):
    monkeypatch.setenv("VESKO_SIM_PLUG", "A")
    p = pinlark.Parallel(0)
    p.setData(1 << data_bit)
    assert getattr(p, method)() is True
    p.setData(0xFF & ~(1 << data_bit))
    assert getattr(p, method)() is False


def test_set_data_and_get_data(port):
    p = pinlark.Parallel()
    p.setData(0x99)
    assert p.getData() == 0x99 and port.data == 0x99
    with pytest.raises(ValueError):
        p.setData(300)


def test_set_data_dir_false_reads_the_device(port, device):
    device.data = 0x3C
    with pinlark.Parallel(0) as p:
        p.setDataDir(False)
        assert p.getData() == 0x3C
        p.setDataDir(True)
        assert p.getData() == 0
    assert port.data_direction == "out"


@pytest.mark.parametrize(
    "number, base",
    [
        pytest.param(0, 0x378, id="0-is-LPT1"),
        pytest.param(1, 0x278, id="1-is-LPT2"),
        pytest.param("/dev/parport2", 0x3BC, id="device-path"),
    ],
)
def test_the_port_number_or_path_names_the_port(number, base):
    with pinlark.Parallel(number) as p:
        p.setData(0x12)
    assert pinlark.Port(base, access="sim").data == 0x12


@pytest.mark.parametrize(
    "number, error",
    [
        pytest.param(-1, ValueError, id="negative"),
        pytest.param(3, ValueError, id="past-the-simulated-ports"),
        pytest.param(True, TypeError, id="bool"),
        pytest.param(0.0, TypeError, id="float"),
    ],
)
def test_bad_port_numbers(number, error):
    with pytest.raises(error):
        pinlark.Parallel(number)


def test_two_holders_use_the_port_at_once():
    first, second = pinlark.Parallel(0), pinlark.Parallel(0)
    first.setData(0x0A)
    assert second.getData() == 0x0A
    second.setDataStrobe(0)
    assert pinlark.Port(BASE, access="sim").pin(1) is False
