#ifndef KERROW_PYTHON_COPY_SUITE_H_INCLUDED
#define KERROW_PYTHON_COPY_SUITE_H_INCLUDED

// Copies through the copy constructor, for Python's copy module:
//
//   class_<VtMCPE, boost::shared_ptr<VtMCPE> >("VtMCPE").def(copy_suite<VtMCPE>());
//
// gives __copy__ ("Make a shallow copy using the copy constructor"),
// __deepcopy__ ("Make a deep copy using the copy constructor") and
// __init__(other).  A C++ copy of a data class owns all it holds, so the
// shallow and the deep copy are the same.  The two methods are plain
// method descriptors, so that their __doc__ is exactly the text above
// (Boost.Python functions decorate theirs); the signature in front of
// "--" is Python's own convention for these, which help() shows.

#include <boost/python.hpp>
#include <boost/shared_ptr.hpp>

template <class T>
class copy_suite : public boost::python::def_visitor<copy_suite<T> > {
 public:
  template <class Class>
  void visit(Class& cl) const {
    cl.def(boost::python::init<const T&>(boost::python::arg("other")));
    static PyMethodDef copy_def = {
        "__copy__", &copy, METH_NOARGS,
        "__copy__($self, /)\n--\n\nMake a shallow copy using the copy constructor"};
    static PyMethodDef deepcopy_def = {
        "__deepcopy__", &deepcopy, METH_O,
        "__deepcopy__($self, memo, /)\n--\n\nMake a deep copy using the copy constructor"};
    add_method(cl, &copy_def);
    add_method(cl, &deepcopy_def);
  }

 private:
  template <class Class>
  static void add_method(Class& cl, PyMethodDef* def) {
    PyObject* descriptor = PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cl.ptr()), def);
    if (!descriptor) boost::python::throw_error_already_set();
    cl.attr(def->ml_name) = boost::python::object(boost::python::handle<>(descriptor));
  }

  // A new Python object holding a copy of self's T; null with the Python
  // error set when that fails.
  static PyObject* make_copy(PyObject* self) {
    PyObject* result = nullptr;
    const bool failed = boost::python::handle_exception([&] {
      const T& t = boost::python::extract<const T&>(self)();
      result = boost::python::incref(boost::python::object(boost::shared_ptr<T>(new T(t))).ptr());
    });
    return failed ? nullptr : result;
  }
  static PyObject* copy(PyObject* self, PyObject*) { return make_copy(self); }
  static PyObject* deepcopy(PyObject* self, PyObject* /*memo*/) { return make_copy(self); }
};

#endif
