/*
 * Binds a vector-like container to Python with list behaviour through a def_visitor whose visit
 * registers the element proxy conversion, nests an Iterator class, then adds the methods and
 * __value_type__. vector_access supplies the lookup, first/next stepping and item hooks that
 * detail's element_proxy and python_iterator call, so proxies and iterators hold a position rather
 * than a pointer and recheck it against the current size on each use. Every write that takes
 * several elements (construction, extend, slice assignment) first converts all of them into a
 * scratch std::vector, so a failing conversion leaves the series as it was. Slices are turned into
 * explicit positions through the CPython slice API.
 */
#ifndef KERROW_PYTHON_LIST_INDEXING_SUITE_H_INCLUDED
#define KERROW_PYTHON_LIST_INDEXING_SUITE_H_INCLUDED

// List-style access to a std::vector (or a VtVector) from Python.
//
//   class_<VtMCPESeries, boost::shared_ptr<VtMCPESeries> >("VtMCPESeries")
//       .def(list_indexing_suite<VtMCPESeries>());
//
// gives __len__, __getitem__, __setitem__ and __delitem__ (an index, negative
// ones counting from the end, or a slice with any step; a slice reads as a
// new series), __contains__ (when the elements have operator==), __iter__,
// __init__ from any iterable of elements, append, extend and the class
// attribute __value_type__.  Register the element class first.
//
// An element of class type comes back as a live view of its slot (see
// detail.h): `s[0].time = 1` changes the series.  Elements convert as
// Boost.Python converts them.

#include <kerrow/python/detail.h>

#include <boost/python.hpp>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace kerrow {
namespace python {
namespace detail {

template <class Container>
struct vector_access {
  // The index is a bare position, so a proxy made for s[2] always means whatever sits at position
  // 2 now; after deleting s[0] it reaches the element that used to be at 3.
  typedef std::size_t index_type;
  typedef typename Container::value_type value_type;

  static value_type* lookup(Container& c, index_type i) {
    // The size is read again on every call because the series may have shrunk since the proxy or
    // iterator recorded i.
    if (i >= c.size())
      raise(PyExc_IndexError, "the series no longer has an element at index " + std::to_string(i));
    return &c[i];
  }
  static bool first(Container& c, index_type& i) {
    i = 0;
    return !c.empty();
  }
  // Stops only once i reaches the size at that moment, so elements appended during iteration are
  // visited too.
  static bool next(Container& c, index_type& i) { return ++i < c.size(); }
  static bp::object item(const bp::object& container, index_type i) {
    // element_object picks a proxy or a copy according to use_proxy of the element type.
    return element_object<Container, vector_access>(container, i);
  }
};

}  // namespace detail
}  // namespace python
}  // namespace kerrow

template <class Container>
class list_indexing_suite : public boost::python::def_visitor<list_indexing_suite<Container> > {
  typedef typename Container::value_type value_type;
  typedef kerrow::python::detail::vector_access<Container> access;
  typedef kerrow::python::detail::python_iterator<Container, access> iterator;

 public:
  template <class Class>
  void visit(Class& cl) const {
    namespace bp = boost::python;
    using namespace kerrow::python::detail;
    // Done before any method is defined, since __getitem__ and the iterator may return proxies;
    // for numbers or strings this is a no-op.
    register_element_proxy_if<Container, access>(use_proxy<value_type>());
    {
      // The scope makes Iterator an attribute of the series class; define returns early when this
      // container type already has one.
      bp::scope inside(cl);
      iterator::define("Iterator");
    }
    // This is the one-argument __init__(elements); the no-argument one comes from the class_ the
    // suite is applied to.
    cl.def("__init__", bp::make_constructor(&construct, bp::default_call_policies(),
                                            bp::arg("elements")))
        .def("__len__", &size)
        .def("__getitem__", &get_item, bp::arg("index"))
        .def("__setitem__", &set_item, (bp::arg("index"), bp::arg("value")))
        .def("__delitem__", &del_item, bp::arg("index"))
        .def("__iter__", &iter)
        .def("append", &append, bp::arg("element"), "Adds the element at the end.")
        .def("extend", &extend, bp::arg("elements"),
             "Adds every element of an iterable at the end; nothing when one does not convert.");
    // Tag dispatch on has_equality: without operator== on the elements no __contains__ is defined
    // at all.
    define_contains(cl, has_equality<value_type>());
    // python_type_of gives None when the element class is not registered yet.
    cl.attr("__value_type__") = python_type_of<value_type>();
  }

 private:
  template <class Class>
  static void define_contains(Class& cl, std::true_type) {
    cl.def("__contains__", &contains, boost::python::arg("element"));
  }
  template <class Class>
  static void define_contains(Class&, std::false_type) {}

  static value_type to_value(const boost::python::object& value) {
    // On failure this raises TypeError such as "an element of this series must be float, not str".
    return kerrow::python::detail::convert<value_type>(value, "an element of this series");
  }

  // Every element of an iterable, converted; nothing is kept when one fails.
  static std::vector<value_type> convert_all(const boost::python::object& source) {
    namespace bp = boost::python;
    // A series of the same class is copied wholesale, skipping per-element Python conversion; the
    // copy is taken before any insertion, so s.extend(s) reads the old contents.
    bp::extract<const Container&> same(source);
    if (same.check()) return std::vector<value_type>(same().begin(), same().end());
    std::vector<value_type> result;
    // A non-iterable makes PyObject_GetIter return null with TypeError set, and the handle throws
    // it.
    bp::object iterator(bp::handle<>(PyObject_GetIter(source.ptr())));
    while (PyObject* raw = PyIter_Next(iterator.ptr()))
      result.push_back(to_value(bp::object(bp::handle<>(raw))));
    // PyIter_Next returns null both at the end and on error; this tells the two apart.
    if (PyErr_Occurred()) bp::throw_error_already_set();
    return result;
  }

  static boost::shared_ptr<Container> construct(const boost::python::object& source) {
    std::vector<value_type> elements = convert_all(source);
    boost::shared_ptr<Container> c(new Container);
    c->assign(elements.begin(), elements.end());
    return c;
  }

  static size_t size(const Container& c) { return c.size(); }

  // A Python index as a position in c, or IndexError.
  static std::size_t position(const Container& c, const boost::python::object& index) {
    namespace bp = boost::python;
    // PyIndex_Check accepts ints and objects with __index__, so a float index is a TypeError as
    // for a list.
    if (!PyIndex_Check(index.ptr()))
      kerrow::python::detail::raise(
          PyExc_TypeError, "series indices must be integers or slices, not " +
                               kerrow::python::detail::type_name_of(index));
    // Passing IndexError makes an index too large for Py_ssize_t raise IndexError rather than
    // OverflowError.
    Py_ssize_t i = PyNumber_AsSsize_t(index.ptr(), PyExc_IndexError);
    if (i == -1 && PyErr_Occurred()) bp::throw_error_already_set();
    const Py_ssize_t n = static_cast<Py_ssize_t>(c.size());
    // With n = 5, index -1 becomes 4, while -6 becomes -1 and is rejected below.
    if (i < 0) i += n;
    if (i < 0 || i >= n) kerrow::python::detail::raise(PyExc_IndexError, "series index out of range");
    return static_cast<std::size_t>(i);
  }

  // The positions that a slice selects, in slice order.
  static std::vector<std::size_t> slice_positions(const Container& c, PyObject* slice) {
    Py_ssize_t start, stop, step;
    if (PySlice_Unpack(slice, &start, &stop, &step) < 0) boost::python::throw_error_already_set();
    // AdjustIndices clamps to the size and returns the count; for size 5 and [::-2] it gives start
    // 4, step -2, count 3, so positions 4, 2, 0.
    Py_ssize_t count = PySlice_AdjustIndices(static_cast<Py_ssize_t>(c.size()), &start, &stop, step);
    std::vector<std::size_t> result;
    for (Py_ssize_t k = 0; k < count; ++k) result.push_back(static_cast<std::size_t>(start + k * step));
    return result;
  }

  static boost::python::object get_item(const boost::python::object& self,
                                        const boost::python::object& index) {
    Container& c = boost::python::extract<Container&>(self)();
    if (PySlice_Check(index.ptr())) {
      boost::shared_ptr<Container> part(new Container);
      for (std::size_t i : slice_positions(c, index.ptr())) part->push_back(c[i]);
      // The slice is a new, separate series, so changing it does not change the original.
      return boost::python::object(part);
    }
    // The proxy is built on self, the Python object, so it keeps the series alive.
    return kerrow::python::detail::element_object<Container, access>(self, position(c, index));
  }

  static void set_item(Container& c, const boost::python::object& index,
                       const boost::python::object& value) {
    if (!PySlice_Check(index.ptr())) {
      std::size_t i = position(c, index);
      c[i] = to_value(value);
      return;
    }
    // Converted before anything else so a bad value leaves c unchanged, and s[a:b] = s reads a
    // copy.
    std::vector<value_type> elements = convert_all(value);
    Py_ssize_t start, stop, step;
    if (PySlice_Unpack(index.ptr(), &start, &stop, &step) < 0)
      boost::python::throw_error_already_set();
    // A step-1 slice may change the length, as with a list: the range is erased and the new
    // elements are inserted in its place.
    if (step == 1) {
      PySlice_AdjustIndices(static_cast<Py_ssize_t>(c.size()), &start, &stop, step);
      // For size 5, s[3:1] = [x] gives start 3 and stop 1, raised to 3, so nothing is erased and x
      // is inserted at 3.
      if (stop < start) stop = start;
      c.erase(c.begin() + start, c.begin() + stop);
      c.insert(c.begin() + start, elements.begin(), elements.end());
      return;
    }
    std::vector<std::size_t> positions = slice_positions(c, index.ptr());
    // An extended slice keeps the length, so the counts must match exactly.
    if (positions.size() != elements.size())
      kerrow::python::detail::raise(
          PyExc_ValueError, "attempt to assign a sequence of size " +
                                std::to_string(elements.size()) + " to an extended slice of size " +
                                std::to_string(positions.size()));
    for (std::size_t k = 0; k < positions.size(); ++k) c[positions[k]] = elements[k];
  }

  static void del_item(Container& c, const boost::python::object& index) {
    if (!PySlice_Check(index.ptr())) {
      c.erase(c.begin() + position(c, index));
      return;
    }
    std::vector<std::size_t> positions = slice_positions(c, index.ptr());
    // Sorted ascending and erased from the back, so each erase shifts only positions already
    // handled; a negative step yields them descending.
    std::sort(positions.begin(), positions.end());
    for (std::size_t k = positions.size(); k-- > 0;) c.erase(c.begin() + positions[k]);
  }

  static bool contains(const Container& c, const boost::python::object& value) {
    // A value that does not convert is reported as absent instead of raising.
    boost::python::extract<value_type> x(value);
    return x.check() && std::find(c.begin(), c.end(), x()) != c.end();
  }

  // The iterator holds self, keeping the series alive while it iterates.
  static iterator iter(const boost::python::object& self) { return iterator(self); }

  static void append(Container& c, const boost::python::object& value) {
    c.push_back(to_value(value));
  }

  static void extend(Container& c, const boost::python::object& values) {
    std::vector<value_type> elements = convert_all(values);
    // All elements are converted before insertion, so a failing one adds nothing.
    c.insert(c.end(), elements.begin(), elements.end());
  }
};

#endif
