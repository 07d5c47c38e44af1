/*
 * Turns the pending Python error into text and drops it, or sets it aside while more Python runs.
 * SavedPythonError holds the error's three references and makes it pending again on destruction.
 */
#include "PythonError.h"

namespace kerrow {
namespace detail {

std::string TakePythonError() {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  std::string text = "unknown Python error";
  if (PyObject* str = value ? PyObject_Str(value) : nullptr) {
    if (const char* utf8 = PyUnicode_AsUTF8(str)) text = utf8;
    Py_DECREF(str);
  }
  // Clears any error that PyObject_Str or PyUnicode_AsUTF8 raised in the meantime.
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return text;
}

SavedPythonError::~SavedPythonError() {
  if (type_) PyErr_Restore(type_, value_, traceback_);
}

void SavedPythonError::Keep() {
  // A program without an interpreter has no Python errors.
  if (!type_ && Py_IsInitialized() && PyErr_Occurred())
    PyErr_Fetch(&type_, &value_, &traceback_);
}

}  // namespace detail
}  // namespace kerrow
