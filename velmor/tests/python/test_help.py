"""help() of every public class of kerrow and velmor tells a script's author
what the source would: what the class is, the arguments of each method and
what each property holds."""

import inspect
import pydoc
import re

import pytest

import kerrow
import kerrow.raylux
import kerrow.testing
import velmor

# pydoc shows "name(...)" for a function whose signature Python cannot read
# (every Boost.Python function); its docstring must then begin with one.
NO_SIGNATURE = re.compile(r"^(\w+)(?: = .*)?\(\.\.\.\)$")


def public_classes():
    """The classes of the modules, and those defined inside them (enums,
    VtFrame.Stream, iterators), each once."""
    found = {}

    def add(cls, name):
        if cls in found or cls.__module__.split(".")[0] not in ("kerrow", "velmor"):
            return
        found[cls] = name
        for attribute, value in vars(cls).items():
            if inspect.isclass(value) and not attribute.startswith("_"):
                add(value, name + "." + attribute)

    for module in (kerrow, kerrow.raylux, kerrow.testing, velmor):
        for name, value in vars(module).items():
            if inspect.isclass(value) and not name.startswith("_"):
                add(value, name)
    return [pytest.param(cls, id=name) for cls, name in found.items()]


def own_entries(cls):
    """{name: [heading, doc lines...]} of what help(cls) lists as defined in
    cls itself, not inherited."""
    entries, own, entry = {}, False, None
    for line in pydoc.render_doc(cls, renderer=pydoc.plaintext).splitlines():
        if not line.startswith(" |  "):
            continue
        body = line[4:]
        if body.endswith(":") and re.search(r" (defined here|inherited from .*):$", body):
            own, entry = body.endswith(" defined here:"), None
        elif own and body and not body.startswith((" ", "---")):
            entry = entries[re.match(r"\w+", body).group()] = [body]
        elif own and entry is not None and body.strip():
            entry.append(body.strip())
    return entries


@pytest.mark.parametrize("cls", public_classes())
def test_help_shows_what_the_class_is_its_arguments_and_its_fields(cls):
    assert (cls.__doc__ or "").strip(), "no class docstring"
    entries = own_entries(cls)
    bare = []
    for name, (heading, *doc) in entries.items():
        if NO_SIGNATURE.match(heading) and not (
                doc and (doc[0].startswith(name + "(") or
                         # Boost.Python's own __init__ of a class that Python cannot make
                         name == "__init__" and "cannot be instantiated" in " ".join(doc))):
            bare.append(name)
    assert not bare, "bare (...): %s" % bare
    properties = [name for name, value in vars(cls).items() if isinstance(value, property)]
    undocumented = [name for name in properties if len(entries.get(name, [])) < 2]
    assert not undocumented, "properties without a text: %s" % undocumented
