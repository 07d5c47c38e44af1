#ifndef KERROW_PYTHON_DETAIL_H_INCLUDED
#define KERROW_PYTHON_DETAIL_H_INCLUDED

// Helpers shared by the container suites (std_map_indexing_suite.h,
// list_indexing_suite.h).  Nothing here is meant for direct use.
//
// Element access: an element of a class type (a series in a map, a record in
// a series) is handed to Python as an element_proxy, so that
// `m[key].append(x)` and `s[0].time = 1` change the container as they do a
// dict or a list.  A proxy keeps its container alive and finds its element
// again on every use (by key, or by index), so no later change of the
// container can leave it pointing at freed memory: once its element is gone,
// using it raises KeyError or IndexError.  Elements of other types (numbers,
// strings) are returned by value.

#include <boost/python.hpp>

#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace kerrow {
namespace python {
namespace detail {

namespace bp = boost::python;

// Whether elements of T are handed out as proxies rather than by value.
template <class T>
struct use_proxy
    : std::integral_constant<bool, std::is_class<T>::value &&
                                       !std::is_same<T, std::string>::value> {};

// Whether T has operator==.
template <class T, class = void>
struct has_equality : std::false_type {};
template <class T>
struct has_equality<T, decltype(void(std::declval<const T&>() == std::declval<const T&>()))>
    : std::true_type {};

// Text for Python: its UTF-8 as it is, any other byte as a \xNN escape, so
// that bytes quoted from a file never make the conversion itself fail.
inline bp::object text(const std::string& s) {
  return bp::object(bp::handle<>(PyUnicode_DecodeUTF8(s.data(), s.size(), "backslashreplace")));
}

[[noreturn]] inline void raise(PyObject* type, const std::string& message) {
  PyErr_SetObject(type, text(message).ptr());
  bp::throw_error_already_set();
  throw 0;  // not reached
}

inline std::string repr_of(const bp::object& o) {
  return bp::extract<std::string>(bp::str(o.attr("__repr__")()))();
}

inline std::string type_name_of(const bp::object& o) { return Py_TYPE(o.ptr())->tp_name; }

// The Python class that stands for the C++ type T, for __key_type__ and
// __value_type__: a builtin for numbers and text, the registered class
// otherwise, None when T has none (yet).
template <class T>
bp::object python_type_of() {
  PyObject* builtin = nullptr;
  if (std::is_same<T, bool>::value)
    builtin = reinterpret_cast<PyObject*>(&PyBool_Type);
  else if (std::is_integral<T>::value)
    builtin = reinterpret_cast<PyObject*>(&PyLong_Type);
  else if (std::is_floating_point<T>::value)
    builtin = reinterpret_cast<PyObject*>(&PyFloat_Type);
  else if (std::is_same<T, std::string>::value)
    builtin = reinterpret_cast<PyObject*>(&PyUnicode_Type);
  if (builtin) return bp::object(bp::handle<>(bp::borrowed(builtin)));
  const bp::converter::registration* r = bp::converter::registry::query(bp::type_id<T>());
  if (r && r->m_class_object)
    return bp::object(bp::handle<>(bp::borrowed(reinterpret_cast<PyObject*>(r->m_class_object))));
  return bp::object();
}

// Whether obj converts to T by value, as bp::extract<T>(obj).check() says:
// rvalue converters (a list for a series) count too.
template <class T>
bool convertible_to(PyObject* obj) {
  return bp::converter::rvalue_from_python_stage1(obj, bp::converter::registered<T>::converters)
             .convertible != nullptr;
}

// obj, which is convertible_to<T>, converted to T.  This is bp::extract<T>'s
// conversion written out: its temporary is read and destroyed on a path
// that, to the compiler, may never have constructed it, which GCC reports as
// a maybe-uninitialized read for every class with a virtual table.  Here the
// temporary is touched only after the converter has made it.
template <class T>
T converted(PyObject* obj) {
  namespace cv = bp::converter;
  cv::rvalue_from_python_storage<T> data;
  data.stage1 = cv::rvalue_from_python_stage1(obj, cv::registered<T>::converters);
  if (!data.stage1.construct) return *static_cast<T*>(data.stage1.convertible);  // a T already
  data.stage1.construct(obj, &data.stage1);
  struct Temporary {
    T* made;
    ~Temporary() { made->~T(); }
  } temporary{static_cast<T*>(data.stage1.convertible)};
  return *temporary.made;
}

// Converts a Python value to T, or raises TypeError naming what was expected.
template <class T>
T convert(const bp::object& value, const char* what) {
  if (!convertible_to<T>(value.ptr())) {
    std::string expected = bp::extract<std::string>(
        bp::str(python_type_of<T>().is_none() ? bp::object(typeid(T).name())
                                              : python_type_of<T>().attr("__name__")))();
    raise(PyExc_TypeError, std::string(what) + " must be " + expected + ", not " +
                               type_name_of(value));
  }
  return converted<T>(value.ptr());
}

// A reference to one element of a container, found again on every use.
// Access provides value_type, index_type and
// static value_type* lookup(Container&, const index_type&) (raising when the
// element is gone).
template <class Container, class Access>
class element_proxy {
 public:
  typedef typename Access::value_type element_type;
  typedef typename Access::index_type index_type;

  element_proxy(const bp::object& container, const index_type& index)
      : container_(container), index_(index) {}

  element_type* get() const {
    Container& c = bp::extract<Container&>(container_)();
    return Access::lookup(c, index_);
  }

 private:
  bp::object container_;  // keeps the container alive
  index_type index_;
};

template <class Container, class Access>
typename Access::value_type* get_pointer(const element_proxy<Container, Access>& p) {
  return p.get();
}

// Hands element index of the container object to Python: a proxy for class
// types, a copy otherwise.
template <class Container, class Access>
bp::object element_object(const bp::object& container, const typename Access::index_type& index,
                          std::true_type /*proxy*/) {
  return bp::object(element_proxy<Container, Access>(container, index));
}
template <class Container, class Access>
bp::object element_object(const bp::object& container, const typename Access::index_type& index,
                          std::false_type /*proxy*/) {
  Container& c = bp::extract<Container&>(container)();
  return bp::object(*Access::lookup(c, index));
}
template <class Container, class Access>
bp::object element_object(const bp::object& container, const typename Access::index_type& index) {
  return element_object<Container, Access>(
      container, index, use_proxy<typename Access::value_type>());
}

// Registers the to-Python conversion of the proxy type once.
template <class Container, class Access>
void register_element_proxy() {
  typedef element_proxy<Container, Access> proxy;
  if (!use_proxy<typename Access::value_type>::value) return;
  const bp::converter::registration* r = bp::converter::registry::query(bp::type_id<proxy>());
  if (r && r->m_to_python) return;
  bp::register_ptr_to_python<proxy>();
}

template <class Container, class Access>
void register_element_proxy_if(std::true_type) {
  register_element_proxy<Container, Access>();
}
template <class Container, class Access>
void register_element_proxy_if(std::false_type) {}

// A Python iterator over a container that steps by Access::next, which
// finds the next element from the last one handed out, so that changing the
// container while iterating is safe.  Access provides
// static bool first(Container&, index_type&) and
// static bool next(Container&, index_type&), and
// static bp::object item(const bp::object& container, const index_type&).
template <class Container, class Access>
class python_iterator {
 public:
  typedef typename Access::index_type index_type;

  explicit python_iterator(const bp::object& container)
      : container_(container), started_(false), done_(false) {}

  bp::object next() {
    if (!done_) {
      Container& c = bp::extract<Container&>(container_)();
      done_ = started_ ? !Access::next(c, index_) : !Access::first(c, index_);
      started_ = true;
    }
    if (done_) raise(PyExc_StopIteration, "");
    return Access::item(container_, index_);
  }

  // Defines the iterator class inside the current scope, once.
  static void define(const char* name) {
    const bp::converter::registration* r =
        bp::converter::registry::query(bp::type_id<python_iterator>());
    if (r && r->m_class_object) return;
    bp::class_<python_iterator>(
        name, "What iter() gives: it keeps up with changes to the container.", bp::no_init)
        .def("__iter__", &identity)
        .def("__next__", &python_iterator::next);
  }

 private:
  static bp::object identity(const bp::object& self) { return self; }

  bp::object container_;
  index_type index_;
  bool started_;
  bool done_;
};

}  // namespace detail
}  // namespace python
}  // namespace kerrow

namespace boost {
namespace python {
template <class Container, class Access>
struct pointee<kerrow::python::detail::element_proxy<Container, Access> > {
  typedef typename Access::value_type type;
};
}  // namespace python
}  // namespace boost

#endif
