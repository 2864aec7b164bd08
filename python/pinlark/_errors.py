"""The exceptions of pinlark, for the errors of port access."""


class PortError(OSError):
    """A port access was refused, or the port choice cannot be opened.

    Derives from OSError and keeps its errno (None when the kit refused on
    a rule of its own, such as a port that is no printer port's register).
    str() is the kit's own sentence: what happened and what to do.

    Example:
        >>> try:
        ...     pinlark.Port(access="ppdev")
        ... except pinlark.PortError as e:
        ...     print(e.errno, e.strerror)
    """


class PortPermissionError(PortError, PermissionError):
    """The user may not reach the port (EACCES, EPERM), such as a ppdev
    device of the group lp when the user is not in it.

    Example:
        >>> try:
        ...     pinlark.Port(access="direct").data
        ... except PermissionError as e:
        ...     print(e)   # says to use ppdev and join the lp group
    """


class PortNotFoundError(PortError, FileNotFoundError):
    """The port or its device does not exist (ENOENT): no such parallel
    port, or its driver is not loaded.

    Example:
        >>> try:
        ...     pinlark.Port("/dev/parport7", access="ppdev")
        ... except FileNotFoundError as e:
        ...     print(e)
    """
