"""pinlark.Port on the simulated port: registers, pins, direction, the port's lifetime, errors."""

import errno
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import pytest

import pinlark
from conftest import BASE

# Pin, register, bit and inversion as the connector's description gives them (IEEE 1284), not as
# the kit's table holds them.
OUTPUT_PINS = [
    pytest.param(1, "control", 0, True, id="nStrobe"),
    pytest.param(2, "data", 0, False, id="D0"),
    pytest.param(9, "data", 7, False, id="D7"),
    pytest.param(14, "control", 1, True, id="nAutoFd"),
    pytest.param(16, "control", 2, False, id="nInit"),
    pytest.param(17, "control", 3, True, id="nSelectIn"),
]


@pytest.mark.parametrize("pin, register, bit, inverted", OUTPUT_PINS)
def test_set_pin_sets_its_register_bit_at_the_electrical_level(port, pin, register, bit, inverted):
    for level in (True, False):
        port.set_pin(pin, level)
        assert bool(getattr(port, register) >> bit & 1) == (level != inverted)
        assert port.pin(pin) is level


def test_set_pin_leaves_the_other_lines_of_its_register(port):
    port.data = 0b1010_0000
    port.set_pin(2, True)
    assert port.data == 0b1010_0001
    port.control = 0b0000_0100
    port.set_pin(17, False)  # nSelectIn low: bit 3 set
    assert port.control == 0b0000_1100


# With plug A in the simulated port, each status pin follows one data pin.
PLUG_A = [
    pytest.param(2, 15, id="D0-nFault"),
    pytest.param(3, 13, id="D1-Select"),
    pytest.param(4, 12, id="D2-PError"),
    pytest.param(5, 10, id="D3-nAck"),
    pytest.param(6, 11, id="D4-Busy"),
]


@pytest.mark.parametrize("out_pin, in_pin", PLUG_A)
def test_pin_reads_an_input_at_its_level_through_a_plug(monkeypatch, out_pin, in_pin):
    monkeypatch.setenv("VESKO_SIM_PLUG", "A")
    with pinlark.Port(BASE, access="sim") as port:
        for level in (True, False):
            port.set_pin(out_pin, level)
            assert port.pin(in_pin) is level


def test_busy_is_the_inverse_of_status_bit_7(monkeypatch):
    monkeypatch.setenv("VESKO_SIM_PLUG", "A")
    with pinlark.Port(BASE, access="sim") as port:
        port.set_pin(6, True)
        assert port.status & 0x80 == 0
        port.set_pin(6, False)
        assert port.status & 0x80 == 0x80


def test_registers_hold_what_is_written(port):
    port.data = 0xA5
    port.control = 0x0B
    assert (port.data, port.control) == (0xA5, 0x0B)


def test_status_is_read_only(port):
    with pytest.raises(AttributeError):
        port.status = 1


@pytest.mark.parametrize(
    "register, value",
    [
        pytest.param("data", -1, id="data-negative"),
        pytest.param("data", 256, id="data-past-a-byte"),
        pytest.param("control", 1000, id="control-past-a-byte"),
    ],
)
def test_a_value_outside_a_byte_is_a_value_error_and_changes_nothing(port, register, value):
    setattr(port, register, 7)
    with pytest.raises(ValueError, match="0 to 255"):
        setattr(port, register, value)
    assert getattr(port, register) == 7


@pytest.mark.parametrize(
    "call, message",
    [
        pytest.param(lambda p: p.set_pin(10, True), "input", id="set-status-pin"),
        pytest.param(lambda p: p.set_pin(18, True), "ground", id="set-ground-pin"),
        pytest.param(lambda p: p.pin(25), "ground", id="read-ground-pin"),
        pytest.param(lambda p: p.pin(0), "1 to 17", id="pin-zero"),
        pytest.param(lambda p: p.pin(26), "1 to 17", id="pin-past-the-connector"),
        pytest.param(lambda p: p.sensed(-3), "1 to 17", id="sensed-negative"),
        pytest.param(lambda p: setattr(p, "data_direction", "up"), "in", id="bad-direction"),
    ],
)
def test_bad_pins_and_options_are_value_errors(port, call, message):
    with pytest.raises(ValueError, match=message):
        call(port)


@pytest.mark.parametrize(
    "direction, pin, sensed",
    [
        pytest.param("out", 2, False, id="data-out-echoes"),
        pytest.param("in", 2, True, id="data-in-senses"),
        pytest.param("out", 10, True, id="status-senses"),
        pytest.param("out", 1, False, id="sim-control-echoes"),
    ],
)
def test_sensed_follows_access_and_direction(port, direction, pin, sensed):
    port.data_direction = direction
    assert port.sensed(pin) is sensed


def test_data_in_reads_what_the_device_drives_and_out_gives_the_latch_back(port, device):
    port.data = 0x11
    device.data = 0x5A
    port.data_direction = "in"
    assert port.data_direction == "in"
    assert port.data == 0x5A
    with pytest.raises(ValueError, match="input"):
        port.set_pin(3, True)
    port.data_direction = "out"
    assert port.data == 0x11


def test_with_block_puts_the_direction_back_and_closes_also_on_an_exception(device):
    device.data = 0x33
    with pytest.raises(KeyError):
        with pinlark.Port(BASE, access="sim") as port:
            port.data = 0x44
            port.data_direction = "in"
            raise KeyError("the script failed")
    assert port.closed
    with pinlark.Port(BASE, access="sim") as again:
        assert again.data_direction == "out"
        assert again.data == 0x44, "the data lines are outputs again, showing the latch"


def test_a_closed_port_refuses_every_access(port):
    port.close()
    port.close()  # twice is fine
    for call in (lambda: port.data, lambda: port.pin(2), lambda: port.pulse(1, 0.001)):
        with pytest.raises(ValueError, match="closed"):
            call()
    assert repr(port) == "<pinlark.Port closed>"


WHERE = [
    pytest.param(None, 888, id="none-is-LPT1"),
    pytest.param(888, 888, id="decimal"),
    pytest.param(0x278, 0x278, id="hexadecimal"),
    pytest.param("LPT1", 0x378, id="LPT1"),
    pytest.param("lpt2", 0x278, id="LPT2-any-case"),
    pytest.param("LPT3", 0x3BC, id="LPT3"),
    pytest.param("/dev/parport1", 0x278, id="device-number-on-the-simulation"),
]


@pytest.mark.parametrize("where, base", WHERE)
def test_where_names_a_base_address(where, base):
    with pinlark.Port(where, access="sim") as port:
        assert port.base == base
        assert port.access == "sim"


@pytest.mark.parametrize(
    "where, error",
    [
        pytest.param(-1, ValueError, id="negative"),
        pytest.param(65534, ValueError, id="control-past-the-last-port"),
        pytest.param(2**70, ValueError, id="huge"),
        pytest.param("LPT4", ValueError, id="LPT4"),
        pytest.param("COM1", ValueError, id="no-printer-port-name"),
        pytest.param("/dev/parport9", ValueError, id="past-the-simulated-ports"),
        pytest.param(True, TypeError, id="bool"),
        pytest.param(8.5, TypeError, id="float"),
    ],
)
def test_where_that_names_no_port_is_refused(where, error):
    with pytest.raises(error):
        pinlark.Port(where, access="sim")


def test_an_unknown_access_is_a_value_error_listing_the_valid_ones():
    with pytest.raises(ValueError, match='"ppdev"'):
        pinlark.Port(access="parallel")


def test_access_none_takes_the_users_choice(monkeypatch):
    monkeypatch.setenv("VESKO_PORT_ACCESS", "ppdev")
    with pytest.raises(pinlark.PortError):
        pinlark.Port("/dev/parport42")
    monkeypatch.setenv("VESKO_PORT_ACCESS", "sim")
    assert pinlark.Port().access == "sim"


def test_a_missing_port_is_a_file_not_found_error_with_the_kits_advice():
    with pytest.raises(pinlark.PortNotFoundError) as caught:
        pinlark.Port("/dev/parport42", access="ppdev")
    error = caught.value
    assert isinstance(error, FileNotFoundError)
    assert isinstance(error, pinlark.PortError)
    assert error.errno == errno.ENOENT
    assert "modprobe parport_pc" in str(error)


REFUSED_SCRIPT = """
import errno, pinlark
try:
    pinlark.Port(0x378, access="sim").data
except PermissionError as e:
    print(type(e).__name__, e.errno in (errno.EACCES, errno.EPERM), isinstance(e, pinlark.PortError),
          "VESKO_SIM_FILE" in str(e))
"""


@pytest.fixture
def own_folder():
    """A folder the account running the script owns, reachable by it (pytest's are root's)."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="pinlark-user."))
    yield folder
    shutil.rmtree(folder)


def test_a_port_space_the_user_may_not_open_is_a_permission_error(own_folder):
    """A simulated port space the user may not open (another account's private file, planted
    where the user's settings point) is refused with the kit's advice."""
    tmp_path = own_folder
    drop = []
    if os.geteuid() == 0:
        drop = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        os.chown(tmp_path, 65534, 65534)
    env = {"PATH": os.environ["PATH"], "HOME": str(tmp_path),
           "XDG_CONFIG_HOME": str(tmp_path / "config"), "XDG_RUNTIME_DIR": str(tmp_path),
           "PYTHONPATH": os.environ["PYTHONPATH"], "PYTHONDONTWRITEBYTECODE": "1"}
    planted = tmp_path / "ports.sim"
    planted.write_bytes(bytes(65536))
    os.chmod(planted, 0o600 if drop else 0)
    env["VESKO_SIM_FILE"] = str(planted)
    result = subprocess.run([*drop, sys.executable, "-c", REFUSED_SCRIPT], env=env,
                            capture_output=True, text=True, timeout=60)
    assert result.stdout == "PortPermissionError True True True\n", result.stderr


def test_the_port_is_shared_with_other_holders(port):
    other = pinlark.Port(BASE, access="sim")
    other.data = 0x77
    assert port.data == 0x77


def test_errors_print_nothing(capfd, port):
    for call in (lambda: port.pin(30), lambda: pinlark.Port(access="x"),
                 lambda: pinlark.Port("/dev/parport42", access="ppdev")):
        with pytest.raises(Exception):
            call()
    assert capfd.readouterr() == ("", "")
