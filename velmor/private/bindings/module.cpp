// Entry point of the extension module velmor.  Importing it has the framework
// load libvelmor, so that its modules and serializers register, and defines
// the Python classes of the readout data.  It imports no Python module
// itself: the framework's classes (VtFrameObject, OMKey, ModuleKey) must have
// been registered by importing kerrow first.

#include "bindings.h"

#include <kerrow/load_project.h>

#include <boost/python/module.hpp>

void init_module_velmor();

// What BOOST_PYTHON_MODULE(velmor) defines, with one addition: Boost.Python
// 1.74 hands back the module even when the body failed, and Python then
// replaces the body's error by a SystemError that has lost its text.
// Returning null instead lets the import fail with the body's own error.
extern "C" BOOST_SYMBOL_EXPORT PyObject* PyInit_velmor() {
  static PyModuleDef_Base initial_m_base = {PyObject_HEAD_INIT(NULL) 0, 0, 0};
  static PyMethodDef initial_methods[] = {{0, 0, 0, 0}};
  static PyModuleDef moduledef = {
      initial_m_base, "velmor", 0, -1, initial_methods, 0, 0, 0, 0,
  };
  PyObject* module = boost::python::detail::init_module(moduledef, init_module_velmor);
  if (module && PyErr_Occurred()) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}

void init_module_velmor() {
  load_project("libvelmor", false);
  register_VeskToTRecord();
  register_VeskWaveform();
}
