"""Shows what a frame file holds.

    python3 -m kerrow.dump FILE [--load PROJECT]... [-v [--max N]]

One line per frame (index, stop, byte offset and size) and one per object
(key, export key, payload bytes); a file without frames is "0 frames".
Objects that a reader would carry in from the latest frame of another stop
are listed too, marked foreign.  Keys and export keys need no project: the
file holds them before each payload; bytes of export keys that are not UTF-8
are shown as \\xNN.  A key of plain text is shown as it is, any other quoted
as Python writes it: one with bytes that are not UTF-8 as those bytes
(b'a\\xff'), one with a character that does not print (a newline) as text
('a\\nb'); a key that starts as such a quoted form does, or ends in a space,
is quoted too, so that two keys never look alike.  With -v, each object's
contents follow it, which needs the projects that define the classes loaded
(--load velmor, once per project): a map's number of entries (and of the
elements of its series), then each entry as "key: value", a series as its
elements, one a line, each element or other value as it prints itself, and
an object that has no printed form of its own, or that has a field with more
than N elements (a long series that its printed form would show whole), as
its fields ("name: value").  At most N entries of each map and N elements of
each series are shown (10 unless --max says otherwise); a line "… 5 more
entries" stands for the rest.  A damaged file is an error, logged by the
framework, and the exit status is then 1.
"""

import argparse
import itertools
import os
import sys

from .files import frames
from .registry import load
from ._kerrow import VtFrameFile


def count(n, one, many):
    return "%d %s" % (n, one if n == 1 else many)


def is_map(obj):
    return hasattr(obj, "keys") and hasattr(obj, "values")


def is_series(obj):
    return (hasattr(obj, "__len__") and hasattr(obj, "__iter__") and not is_map(obj)
            and not isinstance(obj, (str, bytes)))


def has_printed_form(obj):
    return type(obj).__str__ is not object.__str__ or type(obj).__repr__ is not object.__repr__


def fields(obj):
    return [name for name in dir(obj)
            if not name.startswith("_") and not callable(getattr(obj, name))]


def shown_key(key):
    """How the table shows a frame key (a str from the frame's keys(), with
    bytes that are not UTF-8 as lone surrogates): plain text as it is, bytes
    and other text quoted as Python writes them."""
    if key.isprintable() and key and not key.endswith(" ") and not key.startswith(
            ("'", '"', "b'", 'b"')):
        return key
    try:
        key.encode("utf-8")
    except UnicodeEncodeError:  # bytes that are not UTF-8
        return repr(key.encode("utf-8", "surrogateescape"))
    return repr(key)


def more(n, one, many):
    return ["\u2026 " + count(n, "more " + one, "more " + many)] if n > 0 else []


def labelled(label, lines):
    """lines under a label: "label: " before the first, the rest indented."""
    return [label + ": " + lines[0]] + ["  " + line for line in lines[1:]]


def contents(obj, limit):
    """What -v prints of one value, as lines (see the module's text)."""
    if is_map(obj):
        keys, values = list(obj.keys()), list(obj.values())
        head = count(len(values), "entry", "entries")
        if values and all(is_series(v) for v in values):
            head += ", " + count(sum(len(v) for v in values), "element", "elements")
        lines = [head]
        for key, value in zip(keys[:limit], values[:limit]):
            lines += labelled(str(key), contents(value, limit))
        return lines + more(len(values) - limit, "entry", "entries")
    if is_series(obj):
        lines = [line for element in itertools.islice(obj, limit)
                 for line in contents(element, limit)]
        lines += more(len(obj) - limit, "element", "elements")
        return [count(len(obj), "element", "elements")] + ["  " + line for line in lines]
    names = fields(obj)
    # A printed form shows every element of a series (a waveform's samples);
    # its fields show at most limit of them.
    if names and (not has_printed_form(obj) or any(
            is_series(value) and len(value) > limit
            for value in (getattr(obj, name) for name in names))):
        return [line for name in names
                for line in labelled(name, contents(getattr(obj, name), limit))]
    return (repr(obj) if isinstance(obj, str) else str(obj)).split("\n")


def dump(path, verbose, out, limit=10):
    listings = VtFrameFile(path)
    loaded = frames(path) if verbose else None
    listed = False
    while True:
        listing = listings.NextListing()
        if listing is None:
            if not listed:
                print("0 frames", file=out)
            return
        listed = True
        index, stop, offset, size, entries = listing
        frame, failure = None, None
        if verbose:
            try:
                frame = next(loaded)
            except RuntimeError as error:  # still show what the frame holds
                failure = error
        print("frame %d: %s at byte offset %d, %d bytes" % (index, stop, offset, size), file=out)
        key_width = max([len(shown_key(e[0])) for e in entries], default=0)
        export_width = max([len(e[1]) for e in entries], default=0)
        for key, export_key, payload, origin, foreign in entries:
            line = "  %-*s  %-*s  %8d bytes" % (key_width, shown_key(key), export_width,
                                                export_key, payload)
            if foreign:
                line += "  foreign, from the latest %s frame" % origin
            print(line, file=out)
            if frame is not None and not foreign:
                for text in contents(frame[key], limit):
                    print("      " + text, file=out)
        if failure:
            raise failure


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m kerrow.dump",
                                     description=__doc__.splitlines()[0])
    parser.add_argument("file", metavar="FILE", help="frame file (.vt, .vt.gz, .vt.bz2, .vt.zst)")
    parser.add_argument("--load", metavar="PROJECT", action="append", default=[],
                        help="a project to load first (velmor); once per project")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="print each object's contents")
    parser.add_argument("--max", metavar="N", type=int, default=10,
                        help="with -v, the entries of a map and the elements of a series shown "
                        "(default 10)")
    args = parser.parse_args(argv)
    if args.max < 0:
        parser.error("--max must not be negative")
    try:
        for project in args.load:
            load(project)
        dump(args.file, args.verbose, sys.stdout, args.max)
    except RuntimeError:  # the framework has logged what is wrong
        return 1
    except BrokenPipeError:  # the output's reader has had enough (| head)
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    return 0


if __name__ == "__main__":
    sys.exit(main())
