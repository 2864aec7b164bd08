"""Fixtures of the module's tests. Every test run has its own simulated port space
(scripts/with-test-env.sh sets VESKO_SIM_FILE and VESKO_PORT_ACCESS=sim); each test starts with
the port's registers and the simulated device's byte at 0."""

import os
import subprocess

import pytest

import pinlark

BASE = 0x378
# The byte a simulated device drives on the data pins of the port at BASE (portio.h).
DEVICE = BASE + 0x400


def clear_port():
    with pinlark.Port(BASE, access="sim") as port:
        port.data = 0
        port.control = 0
    with pinlark.Port(DEVICE, access="sim") as device:
        device.data = 0


@pytest.fixture(autouse=True)
def fresh_port(monkeypatch):
    for name in ("VESKO_SIM_PLUG", "VESKO_SIM_STUCK", "VESKO_SIM_SHORT"):
        monkeypatch.delenv(name, raising=False)
    clear_port()
    yield
    clear_port()


@pytest.fixture
def port():
    with pinlark.Port(BASE, access="sim") as p:
        yield p


@pytest.fixture
def device():
    """The simulated device's side of the data lines."""
    with pinlark.Port(DEVICE, access="sim") as d:
        yield d


def kit_program(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.skip(variable + " names no program (run through ctest)")
    return path


def run_kit(variable, *args, env=None):
    return subprocess.run([kit_program(variable), *args], capture_output=True, text=True,
                          env=env, timeout=60)
