#ifndef KERROW_VTPARAMETER_H_INCLUDED
#define KERROW_VTPARAMETER_H_INCLUDED

// Conversion of a parameter's Python value to the C++ type of the member that
// receives it.

#include <boost/python/extract.hpp>
#include <boost/python/object.hpp>
#include <boost/shared_ptr.hpp>
#include <limits>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

// A parameter value that has no conversion to the requested type.  Python
// sees it as TypeError.
class VtParameterTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace kerrow {
namespace parameter {

// Converts value to T.  Returns false, leaving out alone, when it cannot.
template <class T>
struct Converter {
  static bool convert(const boost::python::object& value, T& out) {
    boost::python::extract<T> x(value);
    if (!x.check()) return false;
    out = x();
    return true;
  }
};

template <>
struct Converter<boost::python::object> {
  static bool convert(const boost::python::object& value, boost::python::object& out) {
    out = value;
    return true;
  }
};

// Python has one integer type and one float type: refuse what would change
// the value's kind silently (a float for an integer, a string for a number).
bool IsPythonInteger(const boost::python::object& value);
bool IsPythonNumber(const boost::python::object& value);
bool IsPythonText(const boost::python::object& value);

// An int within T's range.
template <class T>
bool ConvertInteger(const boost::python::object& value, T& out) {
  if (!IsPythonInteger(value)) return false;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow > 0) {
    const unsigned long long u = PyLong_AsUnsignedLongLong(value.ptr());
    if (PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    if (u > static_cast<unsigned long long>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(u);
    return true;
  }
  if (overflow < 0 || (v == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return false;
  }
  if (v < 0 ? v < static_cast<long long>(std::numeric_limits<T>::min())
            : static_cast<unsigned long long>(v) >
                  static_cast<unsigned long long>(std::numeric_limits<T>::max()))
    return false;
  out = static_cast<T>(v);
  return true;
}

#define KERROW_INTEGER_CONVERTER(T)                                                \
  template <>                                                                      \
  struct Converter<T> {                                                            \
    static bool convert(const boost::python::object& value, T& out) {              \
      return ConvertInteger(value, out);                                           \
    }                                                                              \
  };
KERROW_INTEGER_CONVERTER(int)
KERROW_INTEGER_CONVERTER(unsigned int)
KERROW_INTEGER_CONVERTER(long)
KERROW_INTEGER_CONVERTER(unsigned long)
KERROW_INTEGER_CONVERTER(long long)
KERROW_INTEGER_CONVERTER(unsigned long long)
KERROW_INTEGER_CONVERTER(short)
KERROW_INTEGER_CONVERTER(unsigned short)
KERROW_INTEGER_CONVERTER(signed char)
KERROW_INTEGER_CONVERTER(unsigned char)
#undef KERROW_INTEGER_CONVERTER

// A Python number that fits a double (an int beyond its range does not).
bool ConvertFloat(const boost::python::object& value, double& out);

#define KERROW_FLOAT_CONVERTER(T)                                                  \
  template <>                                                                      \
  struct Converter<T> {                                                            \
    static bool convert(const boost::python::object& value, T& out) {              \
      double number = 0;                                                           \
      if (!ConvertFloat(value, number)) return false;                              \
      out = static_cast<T>(number);                                                \
      return true;                                                                 \
    }                                                                              \
  };
KERROW_FLOAT_CONVERTER(double)
KERROW_FLOAT_CONVERTER(float)
#undef KERROW_FLOAT_CONVERTER

// None is the null pointer.
template <class T>
struct Converter<boost::shared_ptr<T> > {
  static bool convert(const boost::python::object& value, boost::shared_ptr<T>& out) {
    if (value.is_none()) {
      out.reset();
      return true;
    }
    boost::python::extract<boost::shared_ptr<T> > x(value);
    if (!x.check()) return false;
    out = x();
    return true;
  }
};

template <>
struct Converter<bool> {
  static bool convert(const boost::python::object& value, bool& out);
};

template <>
struct Converter<std::string> {
  static bool convert(const boost::python::object& value, std::string& out);
};

// A list (or any iterable but a string) whose every element converts.
template <class T, class A>
struct Converter<std::vector<T, A> > {
  static bool convert(const boost::python::object& value, std::vector<T, A>& out) {
    boost::python::extract<std::vector<T, A> > registered(value);
    if (registered.check()) {
      out = registered();
      return true;
    }
    if (IsPythonText(value) || !PyObject_HasAttrString(value.ptr(), "__iter__")) return false;
    std::vector<T, A> result;
    boost::python::object iterator(boost::python::handle<>(PyObject_GetIter(value.ptr())));
    while (PyObject* item = PyIter_Next(iterator.ptr())) {
      boost::python::object element{boost::python::handle<>(item)};
      T converted;
      if (!Converter<T>::convert(element, converted)) return false;
      result.push_back(converted);
    }
    if (PyErr_Occurred()) boost::python::throw_error_already_set();
    out.swap(result);
    return true;
  }
};

// Text of a Python value for error messages: its repr and its type.
std::string Describe(const boost::python::object& value);
// Throws VtParameterTypeError naming the parameter, the value and the type.
[[noreturn]] void ThrowConversionError(const std::string& name,
                                       const boost::python::object& value,
                                       const std::type_info& type);
// The demangled name of a type.
std::string TypeName(const std::type_info& type);

}  // namespace parameter
}  // namespace kerrow

#endif
