"""Log messages from Python code, through the framework's logger.

    kerrow.log_info("read %d frames" % n, unit="MyModule")

Each message carries the caller's file, line and function.  log_fatal logs
at the fatal level, then raises RuntimeError with the framework's text.
"""

import sys as _sys

from ._kerrow import log_message as _log_message

TRACE, DEBUG, INFO, NOTICE, WARN, ERROR, FATAL = range(7)


def _bytes(text):
    """The text's UTF-8, with the bytes that a frame key or a file name
    holds escaped (errors="surrogateescape") back as they were; the log sink
    shows those as \\xNN."""
    return str(text).encode("utf-8", "surrogateescape")


def _log(level, text, unit, depth=2):
    caller = _sys._getframe(depth)
    code = caller.f_code
    _log_message(level, _bytes(unit), _bytes(code.co_filename), caller.f_lineno,
                 _bytes(code.co_name), _bytes(text))
    return code.co_name


def log_trace(text, unit="Python"):
    _log(TRACE, text, unit)


def log_debug(text, unit="Python"):
    _log(DEBUG, text, unit)


def log_info(text, unit="Python"):
    _log(INFO, text, unit)


def log_notice(text, unit="Python"):
    _log(NOTICE, text, unit)


def log_warn(text, unit="Python"):
    _log(WARN, text, unit)


def log_error(text, unit="Python"):
    _log(ERROR, text, unit)


def log_fatal(text, unit="Python"):
    function = _log(FATAL, text, unit)
    raise RuntimeError("%s (in %s)" % (text, function))
