"""Shows what a frame file holds.

    python3 -m kerrow.dump FILE [--load PROJECT ...] [-v]

One line per frame (index, stop, byte offset and size) and one per object
(key, export key, payload bytes).  Objects that a reader would carry in from
the latest frame of another stop are listed too, marked foreign.  Keys and
export keys need no project: the file holds them before each payload.  With
-v, each object's contents follow it (its printed form, or for a map its
entries and elements), which needs the projects that define the classes
loaded (--load velmor).  A damaged file is an error, logged by the framework,
and the exit status is then 1.
"""

import argparse
import os
import sys

from .files import frames
from .registry import load
from ._kerrow import VtFrameFile


def count(n, one, many):
    return "%d %s" % (n, one if n == 1 else many)


def contents(obj):
    """What -v prints of one object: a map's number of entries (and of the
    elements of its series), anything else's printed form."""
    if hasattr(obj, "keys") and hasattr(obj, "values"):
        values = list(obj.values())
        text = count(len(values), "entry", "entries")
        if values and all(hasattr(v, "__len__") and not isinstance(v, str) for v in values):
            text += ", " + count(sum(len(v) for v in values), "element", "elements")
        return text
    return str(obj)


def dump(path, verbose, out):
    listings = VtFrameFile(path)
    loaded = frames(path) if verbose else None
    while True:
        listing = listings.NextListing()
        if listing is None:
            return
        index, stop, offset, size, entries = listing
        frame, failure = None, None
        if verbose:
            try:
                frame = next(loaded)
            except RuntimeError as error:  # still show what the frame holds
                failure = error
        print("frame %d: %s at byte offset %d, %d bytes" % (index, stop, offset, size), file=out)
        key_width = max([len(e[0]) for e in entries], default=0)
        export_width = max([len(e[1]) for e in entries], default=0)
        for key, export_key, payload, origin, foreign in entries:
            line = "  %-*s  %-*s  %8d bytes" % (key_width, key, export_width, export_key, payload)
            if foreign:
                line += "  foreign, from the latest %s frame" % origin
            print(line, file=out)
            if frame is not None and not foreign:
                for text in contents(frame[key]).split("\n"):
                    print("      " + text, file=out)
        if failure:
            raise failure


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m kerrow.dump",
                                     description=__doc__.splitlines()[0])
    parser.add_argument("file", metavar="FILE", help="frame file (.vt, .vt.gz, .vt.bz2, .vt.zst)")
    parser.add_argument("--load", metavar="PROJECT", nargs="+", action="extend", default=[],
                        help="projects to load first (velmor)")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="print each object's contents")
    args = parser.parse_args(argv)
    try:
        for project in args.load:
            load(project)
        dump(args.file, args.verbose, sys.stdout)
    except RuntimeError:  # the framework has logged what is wrong
        return 1
    except BrokenPipeError:  # the output's reader has had enough (| head)
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    return 0


if __name__ == "__main__":
    sys.exit(main())
