"""Helpers for testing modules.

    from kerrow.testing import ModuleHarness, capture_log

    h = ModuleHarness("VeskPMTSimulator", context={"VtRandomService": rng}, Gain=2.0)
    h.configure()
    with capture_log() as records:
        out = h.push(frame)          # the frames that reached its out-boxes
    assert records[0].level == 4
"""

import collections
import contextlib

from ._kerrow import ModuleHarnessCore, set_log_sink

LogRecord = collections.namedtuple("LogRecord", "level unit file line function text")


@contextlib.contextmanager
def capture_log():
    """Collects the log messages made inside the block, as LogRecord tuples
    (level, unit, file, line, function, text), in the list it yields."""
    records = []
    previous = set_log_sink(lambda *fields: records.append(LogRecord(*fields)))
    try:
        yield records
    finally:
        set_log_sink(previous)


class ModuleHarness:
    """Builds one module by its registered name, as the framework does, and
    drives it by hand.  The instance name is the class name unless instance
    says otherwise; context items are stored as tray.context stores them;
    keyword arguments set parameters."""

    def __init__(self, name, context=None, instance=None, **parameters):
        self._core = ModuleHarnessCore(name, instance or "")
        for key, value in (context or {}).items():
            self._core.context[key] = value
        for key, value in parameters.items():
            self._core.Set(key, value)

    @property
    def context(self):
        """The services that the module finds (a VtContext)."""
        return self._core.context

    @property
    def module(self):
        """The module."""
        return self._core.module

    def configure(self):
        self._core.Configure()
        return self

    def push(self, frame):
        """Hands the frame to the module (configuring it first if need be);
        returns the frames that reached any of its out-boxes, in order."""
        return list(self._core.Push(frame))

    def process(self):
        """One call of a driving module's Process; returns what it pushed."""
        return list(self._core.Process())

    def output(self, box):
        """The frames that reached one out-box during the last push or process."""
        return list(self._core.Output(box))

    @property
    def suspension_requested(self):
        """Whether the module asked to end the run."""
        return self._core.suspension_requested

    def finish(self):
        self._core.Finish()
