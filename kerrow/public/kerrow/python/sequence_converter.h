#ifndef KERROW_PYTHON_SEQUENCE_CONVERTER_H_INCLUDED
#define KERROW_PYTHON_SEQUENCE_CONVERTER_H_INCLUDED

// Lets any Python sequence (a list, a tuple, ...) whose every element
// converts to T stand wherever a series of T is expected:
//
//   register_sequence_converter<VtMCPESeries>();
//   m[OMKey(1, 2, 0)] = [VtMCPE(time=1, npe=1)]    # now accepted
//
// Text is not taken for a sequence.  Registering the same series twice
// does nothing the second time.

#include <kerrow/python/detail.h>

#include <boost/python.hpp>

#include <vector>

namespace kerrow {
namespace python {
namespace detail {

template <class Container>
struct sequence_converter {
  typedef typename Container::value_type value_type;

  static void* convertible(PyObject* obj) {
    if (PyUnicode_Check(obj) || PyBytes_Check(obj) || !PySequence_Check(obj)) return nullptr;
    Py_ssize_t n = PySequence_Size(obj);
    if (n < 0) {
      PyErr_Clear();
      return nullptr;
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* item = PySequence_GetItem(obj, i);
      if (!item) {
        PyErr_Clear();
        return nullptr;
      }
      const bool ok = convertible_to<value_type>(item);
      Py_DECREF(item);
      if (!ok) return nullptr;
    }
    return obj;
  }

  static void construct(PyObject* obj,
                        boost::python::converter::rvalue_from_python_stage1_data* data) {
    void* storage =
        reinterpret_cast<boost::python::converter::rvalue_from_python_storage<Container>*>(data)
            ->storage.bytes;
    Container* c = new (storage) Container;
    data->convertible = storage;
    Py_ssize_t n = PySequence_Size(obj);
    for (Py_ssize_t i = 0; i < n; ++i) {
      boost::python::object item(boost::python::handle<>(PySequence_GetItem(obj, i)));
      c->push_back(converted<value_type>(item.ptr()));
    }
  }
};

}  // namespace detail
}  // namespace python
}  // namespace kerrow

template <class Container>
void register_sequence_converter() {
  typedef kerrow::python::detail::sequence_converter<Container> converter;
  static bool done = false;
  if (done) return;
  done = true;
  boost::python::converter::registry::push_back(&converter::convertible, &converter::construct,
                                                boost::python::type_id<Container>());
}

#endif
