"""The module classes that the loaded projects registered, and their parameters:

    import kerrow, velmor
    kerrow.modules()                       # ['VeskDiscriminatorSimulator', ...]
    for p in kerrow.parameters("VeskPMTSimulator"):
        print(p.name, p.default, p.help)

python3 -m kerrow.inspect prints the same as tables.
"""

import collections
import importlib
import os

from ._kerrow import _library_directory, _module_names, _module_parameters, load_project

Parameter = collections.namedtuple("Parameter", "name default help")


def modules():
    """The registered module class names, sorted: the framework's and those of
    every project loaded (import velmor, or kerrow.load_project)."""
    return list(_module_names())


def parameters(name):
    """The parameters of the registered module class name, in declaration
    order, as Parameter(name, default, help); the default is None for a
    parameter declared without one.  The module is made for the purpose but
    not configured."""
    return [Parameter(*p) for p in _module_parameters(name)]


def is_module_name(name):
    """Whether name can name a Python module (velmor, a.b): dotted identifiers."""
    return all(part.isidentifier() for part in name.split("."))


def library_project(name):
    """The project whose library kerrow.load_project loads for name: velmor,
    libvelmor and libvelmor.so all name velmor."""
    if name.startswith("lib"):
        name = name[3:]
    return name[:-3] if name.endswith(".so") else name


def load(project):
    """Loads a project by name for the command-line tools: its Python
    extension when there is one (velmor), so that its classes come too, or
    else its library (kerrow.load_project, which refuses a name that is no
    project library).  Returns the project's name as its modules register
    under it."""
    if is_module_name(project):
        try:
            importlib.import_module(project)
            return project
        except ModuleNotFoundError as missing:
            # Only the project itself, or a package of its dotted name, may be
            # missing; anything else is the extension's own fault.
            parts = project.split(".")
            if missing.name not in {".".join(parts[:i]) for i in range(1, len(parts) + 1)}:
                raise
        except ImportError as failed:
            # A project library (libvelmor) is no Python module.
            if not failed.path or os.path.dirname(failed.path) != _library_directory():
                raise
    load_project(project, False)
    return library_project(project)
