"""The framework's Python layer.

Importing kerrow registers the framework's classes (data classes and their
maps and series, frames, services, modules) so that extension modules of
projects, imported afterwards, can build on them:

    import kerrow
    from kerrow import VtTray, VtFrame, OMKey, ModuleKey
    import velmor

    tray = VtTray()
    tray.context["VtRandomService"] = kerrow.VtMT19937RandomService(seed=1)
    tray.AddModule("VtReader", "reader", Filename="gcd.vt.gz")
    tray.AddModule(my_function, "look")
    tray.Execute()
"""

import atexit as _atexit
import sys as _sys

from . import _kerrow
from ._kerrow import *  # noqa: F401,F403  the framework's classes
from ._kerrow import load_project, set_log_level, set_log_level_for_unit, get_log_level, set_log_sink
from .logging import log_trace, log_debug, log_info, log_notice, log_warn, log_error, log_fatal
from .tray import VtTray
from .registry import modules, parameters
from .files import frames
from . import raylux  # noqa: F401
from . import testing  # noqa: F401

# A Python log sink must not outlive the interpreter.
_atexit.register(set_log_sink, None)
