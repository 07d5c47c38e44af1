"""Checks of the examples' command-line options, made before a run starts, so
that an option that cannot work is a usage error and nothing is written."""

import os

UINT32_MAX = 2 ** 32 - 1  # seeds and photon counts are 32-bit unsigned numbers


def same_file(a, b):
    """Whether two names are one file, by any path or link, existing or not."""
    if os.path.realpath(a) == os.path.realpath(b):
        return True
    return os.path.exists(a) and os.path.exists(b) and os.path.samefile(a, b)


def check_range(parser, option, value, top=UINT32_MAX):
    """A usage error unless 0 <= value <= top."""
    if not 0 <= value <= top:
        parser.error("%s must be from 0 to %d" % (option, top))


def check_file_to_write(parser, option, path):
    """A usage error unless path names a file that can be written: not empty,
    not a folder, in a folder that exists."""
    if not path:
        parser.error("%s must name a file" % option)
    folder = os.path.dirname(path) or "."
    if not os.path.isdir(folder):
        parser.error("%s: there is no folder '%s'" % (option, folder))
    if os.path.isdir(path):
        parser.error("%s: '%s' is a folder" % (option, path))
