#ifndef KERROW_PYTHON_MODULE_H_INCLUDED
#define KERROW_PYTHON_MODULE_H_INCLUDED

// VT_PYTHON_MODULE(name) { body }: defines the extension module name, as
// BOOST_PYTHON_MODULE does, with one difference.  Boost.Python 1.74 hands the
// module back even when the body threw, and Python then replaces the body's
// error by a SystemError that has lost its text; here the import fails with
// the body's own error.

#include <boost/python/module.hpp>

#define VT_PYTHON_MODULE(name)                                                       \
  void BOOST_PP_CAT(vt_init_module_, name)();                                        \
  extern "C" BOOST_SYMBOL_EXPORT PyObject* BOOST_PP_CAT(PyInit_, name)() {           \
    static PyModuleDef_Base initial_m_base = {PyObject_HEAD_INIT(NULL) 0, 0, 0};     \
    static PyMethodDef initial_methods[] = {{0, 0, 0, 0}};                           \
    static PyModuleDef moduledef = {                                                 \
        initial_m_base, BOOST_PP_STRINGIZE(name), 0, -1, initial_methods, 0, 0, 0, 0, \
    };                                                                               \
    PyObject* module = boost::python::detail::init_module(                           \
        moduledef, BOOST_PP_CAT(vt_init_module_, name));                             \
    if (module && PyErr_Occurred()) {                                                \
      Py_DECREF(module);                                                             \
      return nullptr;                                                                \
    }                                                                                \
    return module;                                                                   \
  }                                                                                  \
  void BOOST_PP_CAT(vt_init_module_, name)()

#endif
