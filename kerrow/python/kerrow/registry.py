"""The module classes that the loaded projects registered, and their parameters:

    import kerrow, velmor
    kerrow.modules()                       # ['VeskDiscriminatorSimulator', ...]
    for p in kerrow.parameters("VeskPMTSimulator"):
        print(p.name, p.default, p.help)

python3 -m kerrow.inspect prints the same as tables.
"""

import collections
import importlib

from ._kerrow import _module_names, _module_parameters, load_project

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


def load(project):
    """Loads a project by name for the command-line tools: its Python
    extension when there is one (velmor), so that its classes come too, or
    else its library (kerrow.load_project).  Returns the project's name as
    its modules register under it."""
    try:
        importlib.import_module(project)
        return project
    except ModuleNotFoundError as missing:
        if missing.name != project:
            raise
    load_project(project, False)
    return project[3:] if project.startswith("lib") else project
