"""Prints the parameters of module classes: name, default and help text.

    python3 -m kerrow.inspect [PROJECT ...] [MODULE ...]

Each PROJECT (velmor, or a library that kerrow.load_project finds) is loaded
first.  Then every MODULE named is shown, or, with none named, every module of
the projects named, or, with no argument at all, every registered module.
"""

import argparse
import difflib
import importlib.util
import os
import sys

from ._kerrow import _library_directory, _module_project
from .registry import is_module_name, library_project, load, modules, parameters

PROGRAM = "python3 -m kerrow.inspect"


def table(name):
    """The lines that show one module class: its name and project, then one
    row per parameter with the help text's further lines under its first."""
    rows = [(p.name, repr(p.default), p.help.split("\n")) for p in parameters(name)]
    lines = ["%s (%s)" % (name, _module_project(name))]
    if not rows:
        return lines + ["  no parameters"]
    name_width = max(len("parameter"), *(len(row[0]) for row in rows))
    default_width = max(len("default"), *(len(row[1]) for row in rows))
    indent = " " * (2 + name_width + 2 + default_width + 2)
    for parameter, default, help_lines in [("parameter", "default", ["help"])] + rows:
        lines.append(("  %-*s  %-*s  %s" % (name_width, parameter, default_width, default,
                                            help_lines[0])).rstrip())
        lines.extend(indent + more for more in help_lines[1:])
    return lines


def project_libraries():
    """The projects whose libraries kerrow.load_project finds (velmor for
    libvelmor.so), sorted."""
    return sorted(library_project(entry) for entry in os.listdir(_library_directory())
                  if entry.startswith("lib") and entry.endswith(".so"))


def is_project(name):
    """Whether load(name) finds something to load: a Python module of that
    name, or a project library.  A name that is neither is not tried, so that
    the framework logs no failure for a name that is only misspelt."""
    if is_module_name(name):
        try:
            if importlib.util.find_spec(name) is not None:
                return True
        except ImportError:  # a package of the dotted name is missing, or no Python module
            pass
    return library_project(name) in project_libraries()


def unknown(name, projects, found=False):
    """Why name shows nothing, and what to try: the closest registered module
    classes (case aside), else, unless name was found as a project that then
    failed to load, the closest project not loaded yet, or, when no project
    was named, to name the module's project first, since its classes register
    only once it is loaded."""
    registered = modules()
    loaded = sorted({_module_project(m) for m in registered})
    text = ("'%s' is no project that loads, and no loaded project (%s) registers a module "
            "class of that name" % (name, ", ".join(loaded)))
    by_case = {m.lower(): m for m in registered}
    close = [by_case[m] for m in difflib.get_close_matches(name.lower(), list(by_case))]
    if close:
        quoted = ["'%s'" % m for m in close]
        if len(quoted) > 1:
            quoted = [", ".join(quoted[:-1]), quoted[-1]]
        return "%s; did you mean %s?" % (text, " or ".join(quoted))
    close = [] if found else difflib.get_close_matches(
        name, [p for p in project_libraries() if p not in projects], n=1)
    if close:
        return "no project %s; did you mean %s?" % (name, close[0])
    if not projects:
        return "%s; name its project first, as in: %s velmor %s" % (text, PROGRAM, name)
    return text


def main(argv=None):
    parser = argparse.ArgumentParser(prog=PROGRAM, description=__doc__.splitlines()[0])
    parser.add_argument("names", nargs="*", metavar="PROJECT|MODULE",
                        help="projects to load, then module classes to show")
    args = parser.parse_args(argv)
    projects, chosen = [], []
    for name in args.names:
        if name in modules():
            chosen.append(name)
            continue
        found = is_project(name)
        try:
            if found:
                projects.append(load(name))
                continue
        except RuntimeError:  # the framework has logged why the project did not load
            pass
        print("%s: %s" % (PROGRAM, unknown(name, projects, found)), file=sys.stderr)
        return 1
    if not chosen:
        chosen = [m for m in modules() if not projects or _module_project(m) in projects]
    if not chosen:
        print("%s: %s registered no module classes" % (PROGRAM, ", ".join(projects)),
              file=sys.stderr)
        return 1
    print("\n\n".join("\n".join(table(name)) for name in chosen))
    return 0


if __name__ == "__main__":
    sys.exit(main())
