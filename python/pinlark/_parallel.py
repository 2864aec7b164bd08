"""The classic Parallel interface over pinlark.Port."""

from . import _pinlark


class Parallel:
    """A printer port with the classic method names, for scripts written
    for the classic Python parallel-port interface: change the import
    line only.

    Parallel(port=0): port is a number (0 is the first port:
    /dev/parport0 through ppdev, LPT1 on the simulation) or a device path
    such as "/dev/parport0". Levels are pin levels, not register bits:
    setDataStrobe(1) puts pin 1 high, getInBusy() is pin 11's level.

    What differs: the port is never claimed exclusively. The classic
    module claims it for its whole life, so it fails while the kernel's
    printer driver lp is loaded, and no other program can use the port.
    This one claims it only for each access, as pinlark, pinscope and
    portio do, so it works beside lp and beside them.

    Example:
        >>> from pinlark import Parallel
        >>> p = Parallel()
        >>> p.setData(0x55)
        >>> p.getInBusy()
        False
    """

    def __init__(self, port=0):
        if isinstance(port, bool) or not isinstance(port, (int, str)):
            raise TypeError("port takes a number or a device path such as /dev/parport0")
        where = _pinlark._numbered_port(port) if isinstance(port, int) else port
        self._port = _pinlark.Port(where)

    def close(self):
        """Gives the port up; the data lines become outputs again.

        Example:
            >>> p.close()
        """
        self._port.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def setData(self, value):
        """Sets the data lines D0-D7 (pins 2-9) to value, 0 to 255.

        Example:
            >>> p.setData(5)   # pins 2 and 4 high
        """
        self._port.data = value

    def getData(self):
        """The data register: what was written, or the pins when the data
        lines are inputs (setDataDir(False)).

        Example:
            >>> p.getData()
            5
        """
        return self._port.data

    def setDataStrobe(self, level):
        """Sets pin 1 (nStrobe) to level.

        Example:
            >>> p.setDataStrobe(0)   # the strobe
        """
        self._port.set_pin(1, bool(level))

    def setAutoFeed(self, level):
        """Sets pin 14 (nAutoFd) to level.

        Example:
            >>> p.setAutoFeed(1)
        """
        self._port.set_pin(14, bool(level))

    def setInitOut(self, level):
        """Sets pin 16 (nInit) to level; low resets a printer.

        Example:
            >>> p.setInitOut(1)
        """
        self._port.set_pin(16, bool(level))

    def setSelect(self, level):
        """Sets pin 17 (nSelectIn) to level.

        Example:
            >>> p.setSelect(0)
        """
        self._port.set_pin(17, bool(level))

    def setDataDir(self, out):
        """Makes the data lines outputs (out true) or inputs (out false). A
        port whose chip cannot turn them round is refused with PortError.

        Example:
            >>> p.setDataDir(False)   # read what a device drives
        """
        self._port.data_direction = "out" if out else "in"

    def getInError(self):
        """The level of pin 15 (nFault): low is an error.

        Example:
            >>> p.getInError()
            False
        """
        return self._port.pin(15)

    def getInSelected(self):
        """The level of pin 13 (Select).

        Example:
            >>> p.getInSelected()
            False
        """
        return self._port.pin(13)

    def getInPaperOut(self):
        """The level of pin 12 (PError): high is out of paper.

        Example:
            >>> p.getInPaperOut()
            False
        """
        return self._port.pin(12)

    def getInAcknowledge(self):
        """The level of pin 10 (nAck).

        Example:
            >>> p.getInAcknowledge()
            False
        """
        return self._port.pin(10)

    def getInBusy(self):
        """The level of pin 11 (Busy).

        Example:
            >>> p.getInBusy()
            False
        """
        return self._port.pin(11)
