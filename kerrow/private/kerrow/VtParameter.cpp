/*
 * Turns Python values from steering scripts into C++ parameter values and describes the ones that
 * fail. A type check guards each converter, so a float is refused as a bool and bytes are refused
 * as a std::string. Describe and ParameterTypeName build the text of the VtParameterTypeError
 * thrown when no conversion fits.
 */
#include <kerrow/VtParameter.h>

#include <boost/python/str.hpp>
#include <cxxabi.h>
#include <cstdlib>
#include <utility>

namespace kerrow {
namespace parameter {

bool IsPythonInteger(const boost::python::object& value) {
  return PyLong_Check(value.ptr());  // bool is an int too, as in Python
}

bool IsPythonNumber(const boost::python::object& value) {
  // Ints, bools included, count as numbers, so 3 converts to a float.
  return PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr());
}

bool IsPythonText(const boost::python::object& value) {
  return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr());
}

bool ConvertFloat(const boost::python::object& value, double& out) {
  if (!IsPythonNumber(value)) return false;
  // -1.0 is also a valid result, so PyErr_Occurred separates it from a failure; an int such as
  // 10**400 overflows and gives false.
  const double number = PyFloat_AsDouble(value.ptr());
  if (number == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();  // OverflowError: the int is too large for a double
    return false;
  }
  out = number;
  return true;
}

bool Converter<bool>::convert(const boost::python::object& value, bool& out) {
  // Accepts bool and int only, and any nonzero int is true (2 gives true); 1.0 is refused.
  if (!PyBool_Check(value.ptr()) && !PyLong_Check(value.ptr())) return false;
  out = PyObject_IsTrue(value.ptr()) == 1;
  return true;
}

bool Converter<std::string>::convert(const boost::python::object& value, std::string& out) {
  // Only str is accepted here, although IsPythonText also accepts bytes.
  if (!PyUnicode_Check(value.ptr())) return false;
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  // Encoding to UTF-8 can fail, for example on a lone surrogate; the pending Python error is
  // raised as a C++ exception.
  if (!text) boost::python::throw_error_already_set();
  // The size is passed so embedded NULs are kept; CheckFileName rejects them in file names.
  out.assign(text, static_cast<size_t>(size));
  return true;
}

std::string TypeName(const std::type_info& type) {
  int status = 0;
  // The demangled name is allocated with malloc and freed below; if demangling fails, the mangled
  // name is used.
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string result = status == 0 && name ? name : type.name();
  std::free(name);
  return result;
}

std::string Describe(const boost::python::object& value) {
  PyObject* repr = PyObject_Repr(value.ptr());
  std::string text = "<unprintable>";
  if (repr) {
    const char* utf8 = PyUnicode_AsUTF8(repr);
    if (utf8) text = utf8;
    Py_DECREF(repr);
  }
  // repr or its UTF-8 conversion may raise; the error is cleared, and the text stays
  // "<unprintable>".
  if (PyErr_Occurred()) PyErr_Clear();
  return text + " (of Python type " + Py_TYPE(value.ptr())->tp_name + ")";
}

namespace {

// A parameter's type as a steering script knows it.
std::string ParameterTypeName(const std::type_info& type) {
  // Types are compared with ==, not by the address of their type_info.
  static const std::pair<const std::type_info*, const char*> known[] = {
      {&typeid(std::string), "a string"},
      {&typeid(double), "a float"},
      {&typeid(float), "a float"},
      {&typeid(bool), "a bool"},
      {&typeid(int), "an int"},
      {&typeid(unsigned int), "a non-negative int"},
      {&typeid(std::vector<double>), "a list of floats"},
      {&typeid(std::vector<std::string>), "a list of strings"},
      {&typeid(std::vector<int>), "a list of ints"},
  };
  for (const auto& item : known)
    if (*item.first == type) return item.second;
  // Any other type is named by its demangled C++ name.
  return TypeName(type);
}

}  // namespace

void ThrowConversionError(const std::string& name, const boost::python::object& value,
                          const std::type_info& type) {
  throw VtParameterTypeError("The value " + Describe(value) + " of the parameter '" + name +
                             "' cannot be converted to " + ParameterTypeName(type) +
                             ", nor does it name such an item of the context.");
}

}  // namespace parameter
}  // namespace kerrow
