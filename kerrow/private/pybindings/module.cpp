// The extension _kerrow: the framework's classes for Python.  The package
// kerrow (kerrow/__init__.py) imports it and adds the pure-Python parts.

#include "bindings.h"

#include <kerrow/VtParameter.h>
#include <kerrow/python/detail.h>
#include <kerrow/python/module.h>

#include <boost/python.hpp>

namespace {

// The framework's errors are RuntimeError with their text, whatever bytes of
// a file they quote.
void translate_runtime_error(const std::runtime_error& e) {
  PyErr_SetObject(PyExc_RuntimeError, kerrow::python::detail::text(e.what()).ptr());
}

// A parameter value of the wrong type is a TypeError in Python.
void translate_parameter_type_error(const VtParameterTypeError& e) {
  PyErr_SetString(PyExc_TypeError, e.what());
}

}  // namespace

VT_PYTHON_MODULE(_kerrow) {
  namespace bp = boost::python;
  using namespace kerrow::pybindings;
  // Docstrings as written, after the Python signatures (help() shows the
  // arguments); C++ signatures would only be noise.
  bp::docstring_options docstrings(true, true, false);
  // The translator registered last is tried first.
  bp::register_exception_translator<std::runtime_error>(&translate_runtime_error);
  bp::register_exception_translator<VtParameterTypeError>(&translate_parameter_type_error);
  // Keys and VtFrameObject first: the maps name them.
  register_keys_and_frame();
  register_pe_classes();
  register_geometry_classes();
  register_photon_classes();
  register_services();
  register_modules();
  register_tools();
  // Boost.Python's pickling hook, one function that every class of every
  // extension shares, comes without a text of its own.
  bp::scope().attr("OMKey").attr("__reduce__").attr("__doc__") =
      "\n__reduce__( (object)arg1) -> tuple :\n"
      "    For pickle and copy: the class, its constructor arguments and the state.";
}
