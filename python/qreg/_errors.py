"""The exceptions of qreg, mirroring the C++ family under qreg::Error.

The compiled module raises these; their messages are the C++ texts unchanged.
"""


class Error(Exception):
    """Base of every exception qreg raises (qreg::Error)."""


class ArgumentError(Error, ValueError):
    """An argument value a call refuses (qreg::ArgumentError).

    Also raised for the qubit arguments that the C++ gates ignore (a qubit
    outside the register, equal qubits where they must differ): qreg checks
    them with the C++ guard predicates before it calls the gate.
    """


class FatalError(Error):
    """One of the fixed fatal texts (qreg::FatalError).

    ``str(error)`` and ``error.text`` are the text exactly as the C++ library
    would print it, line end included.
    """

    @property
    def text(self):
        return self.args[0] if self.args else ""


class QubitCountError(FatalError, ValueError):
    """The fatal text of a qubit count outside 0..23
    ("nbq  =  30   is a wrong qubit-number !!")."""


class InputNotFoundError(FatalError, FileNotFoundError):
    """The fatal text of a missing input file ("Inputfile not found !!",
    "Input file: <psi.raw> not found!"); ``filename`` is the path."""

    def __init__(self, text, filename=None):
        FatalError.__init__(self, text)
        self.filename = filename

    def __str__(self):
        return self.args[0]


class FileError(Error, OSError):
    """A file that could not be read or written (qreg::FileError).

    ``filename`` is the path; the message names it and the reason, as in
    "cannot write <psi.txt>: No space left on device".
    """

    def __init__(self, message, filename=None):
        Error.__init__(self, message)
        self.filename = filename

    def __str__(self):
        return self.args[0]


class JournalError(Error):
    """An ensemble journal that belongs to another experiment, is damaged or
    is in use (qreg::JournalError); ``filename`` is the journal's path."""

    def __init__(self, message, filename=None):
        Error.__init__(self, message)
        self.filename = filename


class StuckRandomSource(Error, RuntimeError):
    """A random source that can never give a mixing gate its perturbation
    pair (qreg::StuckRandomSource), for example both seeds 0."""


__all__ = [
    "Error", "ArgumentError", "FatalError", "QubitCountError", "InputNotFoundError",
    "FileError", "JournalError", "StuckRandomSource",
]

for _cls in (Error, ArgumentError, FatalError, QubitCountError, InputNotFoundError, FileError,
             JournalError, StuckRandomSource):
    _cls.__module__ = "qreg"
del _cls
