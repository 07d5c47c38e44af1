#ifndef KERROW_PYTHON_SETATTR_WITH_DYNAMISM_DISABLED_H_INCLUDED
#define KERROW_PYTHON_SETATTR_WITH_DYNAMISM_DISABLED_H_INCLUDED

// Freezes the attributes of a class, so that a misspelt property raises
// instead of creating a new attribute:
//
//   class_<VtMCPE, ...>("VtMCPE")
//       .add_property("time", ...)
//       .def("__setattr__", &setattr_with_dynamism_disabled);
//
// An attribute that the object already has (a property, a method, an
// instance attribute) is set as usual; any other raises AttributeError.

#include <boost/python.hpp>

#include <string>

inline void setattr_with_dynamism_disabled(const boost::python::object& self,
                                           const boost::python::object& name,
                                           const boost::python::object& value) {
  if (!PyUnicode_Check(name.ptr())) {
    PyErr_Format(PyExc_TypeError, "attribute name must be a string, not '%s'",
                 Py_TYPE(name.ptr())->tp_name);
    boost::python::throw_error_already_set();
  }
  int has = PyObject_HasAttr(self.ptr(), name.ptr());
  if (!has) {
    PyErr_Format(PyExc_AttributeError,
                 "'%s' object has no attribute '%U', and new attributes cannot be added",
                 Py_TYPE(self.ptr())->tp_name, name.ptr());
    boost::python::throw_error_already_set();
  }
  if (PyObject_GenericSetAttr(self.ptr(), name.ptr(), value.ptr()) < 0)
    boost::python::throw_error_already_set();
}

#endif
