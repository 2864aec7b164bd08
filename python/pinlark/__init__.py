"""pinlark: the PC printer (parallel) port from Python.

The port's registers and pins, timed and measured trigger pulses, captures
of its 17 lines into NumPy arrays, VCD files, the port list and the
loopback self-test, over the same libraries as the kit's programs. The
port is shared with the kernel's printer driver and with other programs.

Example:
    >>> import pinlark
    >>> with pinlark.Port() as port:          # the user's port choice
    ...     width = port.pulse(5, 0.002)      # an EEG trigger code
    >>> from pinlark import Parallel          # the classic interface
"""

from ._errors import PortError, PortNotFoundError, PortPermissionError
from . import _pinlark

_pinlark._set_error_classes(PortError, PortPermissionError, PortNotFoundError)

from ._pinlark import (  # noqa: E402  (the error classes must be handed over first)
    ParallelPortInfo,
    PinPair,
    Port,
    Recording,
    SelfTestReport,
    UsbPrinterInfo,
    ports,
    read_vcd,
    selftest,
)
from ._parallel import Parallel  # noqa: E402

# help() and tracebacks name the classes as users import them.
for _cls in (Parallel, ParallelPortInfo, PinPair, Port, PortError, PortNotFoundError,
             PortPermissionError, Recording, SelfTestReport, UsbPrinterInfo):
    _cls.__module__ = __name__
del _cls

__all__ = [
    "Parallel",
    "ParallelPortInfo",
    "PinPair",
    "Port",
    "PortError",
    "PortNotFoundError",
    "PortPermissionError",
    "Recording",
    "SelfTestReport",
    "UsbPrinterInfo",
    "ports",
    "read_vcd",
    "selftest",
]
