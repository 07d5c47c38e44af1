// The photon-propagation library's functions, and their place in the context.

#include "bindings.h"

#include <kerrow/python/detail.h>
#include <raylux/VtRayluxFunction.h>

#include <boost/python.hpp>

#include <string>
#include <vector>

namespace bp = boost::python;
using kerrow::pybindings::numbers;
using kerrow::python::detail::raise;

namespace {


// Copies the doubles into a new Python list in the same order, so Python receives a plain list
// rather than a wrapped C++ vector.
bp::list to_list(const std::vector<double>& values) {
  bp::list result;
  for (double v : values) result.append(v);
  return result;
}

// numbers() turns any iterable of numbers into the coefficient vector and raises TypeError before
// the constructor runs. Returning a shared_ptr lets make_constructor use this as __init__ for a
// class whose holder is a shared_ptr.
boost::shared_ptr<VtRayluxPolynomial> make_polynomial(const bp::object& coefficients) {
  return boost::shared_ptr<VtRayluxPolynomial>(
      new VtRayluxPolynomial(numbers(coefficients, "the coefficients")));
}
// xs is converted before ys, so a bad xs is reported first. Whether the two lengths agree is left
// to the VtRayluxTable constructor.
boost::shared_ptr<VtRayluxTable> make_table(const bp::object& xs, const bp::object& ys) {
  return boost::shared_ptr<VtRayluxTable>(new VtRayluxTable(numbers(xs, "xs"), numbers(ys, "ys")));
}
// All three getters return a fresh list on each call, so changing the list in Python leaves the
// function unchanged.
bp::list polynomial_coefficients(const VtRayluxPolynomial& p) { return to_list(p.GetCoefficients()); }
bp::list table_xs(const VtRayluxTable& t) { return to_list(t.GetXs()); }
bp::list table_ys(const VtRayluxTable& t) { return to_list(t.GetYs()); }
// The wrapped function, as its own Python class.
bp::object wrapped_function(const VtRayluxOpenCLOnly& f) {
  // GetWrapped yields a pointer to const. The const is cast away because the Python class is held
  // as VtRayluxFunctionPtr, and only that conversion is registered toward Python.
  return bp::object(boost::const_pointer_cast<VtRayluxFunction>(f.GetWrapped()));
}

}  // namespace

namespace kerrow {
namespace pybindings {

// Turns a Python iterable into a vector of doubles, naming the argument with what in every
// TypeError. A str is refused even though it is iterable, so that its characters are never taken
// one by one. For example, [1, 2.5] gives {1.0, 2.5}.
std::vector<double> numbers(const bp::object& values, const char* what) {
  if (PyUnicode_Check(values.ptr()) || !PyObject_HasAttrString(values.ptr(), "__iter__"))
    raise(PyExc_TypeError, std::string(what) + " must be a sequence of numbers, not " +
                               kerrow::python::detail::type_name_of(values));
  std::vector<double> result;
  // An object can have __iter__ and still fail in PyObject_GetIter. The handle then throws the
  // pending Python error instead of holding a null.
  bp::object iterator(bp::handle<>(PyObject_GetIter(values.ptr())));
  // PyIter_Next returns a new reference. The handle takes ownership of it, so each item is
  // released on the next pass or when raise throws.
  while (PyObject* raw = PyIter_Next(iterator.ptr())) {
    bp::object item{bp::handle<>(raw)};
    bp::extract<double> x(item);
    // The str test is a second guard on each item, on top of what extract<double> accepts.
    if (!x.check() || PyUnicode_Check(item.ptr()))
      raise(PyExc_TypeError, std::string(what) + " must hold numbers, not " +
                                 kerrow::python::detail::repr_of(item));
    result.push_back(x());
  }
  // A null from PyIter_Next means either the end or an error raised inside the iterator. This line
  // tells the two apart and rethrows only the error.
  if (PyErr_Occurred()) bp::throw_error_already_set();
  return result;
}

void register_raylux() {
  // The abstract base can't be built from Python (no_init). __call__ is bound to Evaluate as well,
  // so f(x) and f.Evaluate(x) give the same result.
  bp::class_<VtRayluxFunction, VtRayluxFunctionPtr, boost::noncopyable>(
      "VtRayluxFunction", "A function of one variable for the photon propagation.", bp::no_init)
      .def("Evaluate", &VtRayluxFunction::Evaluate, bp::arg("x"))
      .def("__call__", &VtRayluxFunction::Evaluate, bp::arg("x"))
      .def("HasNativeEvaluation", &VtRayluxFunction::HasNativeEvaluation,
           "Whether the function can be evaluated here, not only as device code.");
  // Modules take their functions as pointers to const.
  bp::implicitly_convertible<VtRayluxFunctionPtr, VtRayluxFunctionConstPtr>();

  // Every concrete function class names VtRayluxFunction in bases<>. Its instances therefore
  // extract as VtRayluxFunctionPtr, which put_raylux_function relies on.
  bp::class_<VtRayluxConstant, bp::bases<VtRayluxFunction>, boost::shared_ptr<VtRayluxConstant>,
             boost::noncopyable>("VtRayluxConstant", "The same value everywhere.",
                                 bp::init<double>(bp::arg("value")))
      .add_property("value", &VtRayluxConstant::GetValue, "The value.")
      .def("GetValue", &VtRayluxConstant::GetValue);
  // The class is declared no_init and given __init__ through make_constructor, because the C++
  // constructor takes a vector that Python can't pass directly.
  bp::class_<VtRayluxPolynomial, bp::bases<VtRayluxFunction>,
             boost::shared_ptr<VtRayluxPolynomial>, boost::noncopyable>(
      "VtRayluxPolynomial", "c0 + c1 x + c2 x^2 + ...: VtRayluxPolynomial([c0, c1, ...]).",
      bp::no_init)
      .def("__init__", bp::make_constructor(&make_polynomial, bp::default_call_policies(),
                                            bp::arg("coefficients")))
      .def("GetCoefficients", &polynomial_coefficients);
  bp::class_<VtRayluxTable, bp::bases<VtRayluxFunction>, boost::shared_ptr<VtRayluxTable>,
             boost::noncopyable>(
      "VtRayluxTable",
      "Linear interpolation between the points (xs[i], ys[i]); the end values hold beyond them.",
      bp::no_init)
      .def("__init__", bp::make_constructor(&make_table, bp::default_call_policies(),
                                            (bp::arg("xs"), bp::arg("ys"))))
      .def("GetXs", &table_xs)
      .def("GetYs", &table_ys);
  // Its constructor takes a pointer to const. The implicitly_convertible registration above is
  // what lets any of these Python function objects be passed here.
  bp::class_<VtRayluxOpenCLOnly, bp::bases<VtRayluxFunction>,
             boost::shared_ptr<VtRayluxOpenCLOnly>, boost::noncopyable>(
      "VtRayluxOpenCLOnly",
      "A function that exists only as device code: no native evaluation.",
      bp::init<VtRayluxFunctionConstPtr>(bp::arg("function")))
      .def("GetWrapped", &wrapped_function);
}

// Returns false and leaves the context unchanged when value is not a VtRayluxFunction or subclass,
// so that context_setitem goes on to its next alternative.
bool put_raylux_function(VtContext& context, const std::string& name, const bp::object& value) {
  bp::extract<VtRayluxFunctionPtr> x(value);
  if (!x.check()) return false;
  // The function is stored under the const type that modules take, which is the same type
  // get_raylux_function asks for.
  context.Put<const VtRayluxFunction>(name, VtRayluxFunctionConstPtr(x()));
  return true;
}

bool get_raylux_function(const VtContext& context, const std::string& name, bp::object& out) {
  // Has checks the stored type as well as the name. A name holding something else yields false,
  // and context_getitem then tries its other lookups.
  if (!context.Has<VtRayluxFunctionConstPtr>(name)) return false;
  out = bp::object(boost::const_pointer_cast<VtRayluxFunction>(
      context.Get<VtRayluxFunctionConstPtr>(name)));
  return true;
}

}  // namespace pybindings
}  // namespace kerrow
