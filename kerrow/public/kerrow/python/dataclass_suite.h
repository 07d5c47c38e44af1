#ifndef KERROW_PYTHON_DATACLASS_SUITE_H_INCLUDED
#define KERROW_PYTHON_DATACLASS_SUITE_H_INCLUDED

// Printing of a series: its repr is the repr of the list of its elements.
//
//   class_<VtMCPESeries, ...>("VtMCPESeries")
//       .def(list_indexing_suite<VtMCPESeries>())
//       .def(dataclass_suite<VtMCPESeries>());
//
// The class must be iterable (list_indexing_suite gives that).

#include <boost/python.hpp>

template <class T>
class dataclass_suite : public boost::python::def_visitor<dataclass_suite<T> > {
 public:
  template <class Class>
  void visit(Class& cl) const {
    cl.def("__repr__", &repr);
  }

 private:
  static boost::python::object repr(const boost::python::object& self) {
    boost::python::list elements(self);
    return elements.attr("__repr__")();
  }
};

#endif
