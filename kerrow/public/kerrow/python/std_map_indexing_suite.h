/*
 * Binds a std::map-like container to Python with dict behaviour through a def_visitor. map_access
 * looks entries up by key and steps through them in key order, and three subclasses differ only in
 * what the key, value and item iterators yield; detail's python_iterator and element_proxy call
 * these hooks, so iterators and proxies hold a copy of a key and search for it again on every use.
 * visit registers the proxy conversion and the entry class, nests the three iterator classes in
 * the map class, then defines the methods and the __key_type__ and __value_type__ attributes.
 * Construction and update share insert_all, which converts every pair into a scratch map before
 * the target map is written.
 */
#ifndef KERROW_PYTHON_STD_MAP_INDEXING_SUITE_H_INCLUDED
#define KERROW_PYTHON_STD_MAP_INDEXING_SUITE_H_INCLUDED

// Dictionary-style access to a std::map (or a VtMap) from Python.
//
//   class_<VtMCPESeriesMap, bases<VtFrameObject>, boost::shared_ptr<VtMCPESeriesMap> >(
//       "VtMCPESeriesMap")
//       .def(std_map_indexing_suite<VtMCPESeriesMap>());
//
// gives __len__, __getitem__, __setitem__, __delitem__, __contains__,
// __iter__ (the keys, in key order), construction from a dict, from a list of
// (key, value) pairs or from another map, keys, has_key, values, items,
// clear, copy, get, pop, popitem, fromkeys, update, iterkeys, itervalues,
// iteritems, and the class attributes __key_type__ and __value_type__.  It
// also defines, in the current scope, the entry class
// "std_map_indexing_suite_<class name>_entry" with key/first and
// data/second, which the construction and update accept in place of a
// tuple.  Register the key and value classes before the map, so that
// __key_type__ and __value_type__ name them.
//
// A value of class type comes back as a live view of the map's entry (see
// detail.h): `m[k].append(x)` changes the map.  pop and popitem return
// copies, as the entry is gone.  Keys and values convert as Boost.Python
// converts them, so a list is accepted for a series wherever a sequence
// converter (sequence_converter.h) is registered.

#include <kerrow/python/detail.h>

#include <boost/python.hpp>
#include <boost/shared_ptr.hpp>

#include <string>

namespace kerrow {
namespace python {
namespace detail {

// One (key, value) pair of a map, as the entry class holds it.
template <class Map>
struct map_entry {
  // Used by the entry class's no-argument constructor; value-initialization leaves numeric keys
  // and values at zero.
  map_entry() : first(), second() {}
  map_entry(const typename Map::key_type& k, const typename Map::mapped_type& v)
      : first(k), second(v) {}
  typename Map::key_type first;
  typename Map::mapped_type second;
};

template <class Map>
struct map_access {
  // The index is the key itself, so a proxy for m[k] survives insertions and erasures of other
  // keys and raises KeyError only once k is gone.
  typedef typename Map::key_type index_type;
  typedef typename Map::mapped_type value_type;

  static value_type* lookup(Map& m, const index_type& key) {
    typename Map::iterator it = m.find(key);
    // The key appears by its repr, so a missing key 7 gives "the map has no entry 7".
    if (it == m.end()) raise(PyExc_KeyError, "the map has no entry " + key_text(key));
    return &it->second;
  }
  static bool first(Map& m, index_type& key) {
    if (m.empty()) return false;
    // Iteration state is a key copy, not a map iterator, so erasing entries never invalidates it.
    key = m.begin()->first;
    return true;
  }
  // The entry after key, even when key itself has gone meanwhile.
  static bool next(Map& m, index_type& key) {
    // upper_bound finds the first key above the last one whether or not that key still exists:
    // with keys {1, 3, 5}, erasing 3 right after it was yielded still moves on to 5.
    typename Map::iterator it = m.upper_bound(key);
    if (it == m.end()) return false;
    key = it->first;
    return true;
  }
  static std::string key_text(const index_type& key) { return repr_of(bp::object(key)); }
};

template <class Map>
struct map_key_access : map_access<Map> {
  // Keys are yielded by value; the container is not needed.
  static bp::object item(const bp::object&, const typename Map::key_type& key) {
    return bp::object(key);
  }
};
template <class Map>
struct map_value_access : map_access<Map> {
  static bp::object item(const bp::object& map, const typename Map::key_type& key) {
    // Values are yielded as proxies for class types and as copies otherwise.
    return element_object<Map, map_access<Map> >(map, key);
  }
};
template <class Map>
struct map_item_access : map_access<Map> {
  static bp::object item(const bp::object& map, const typename Map::key_type& key) {
    // Each item pairs a key copy with the same proxy or copy that values gives.
    return bp::make_tuple(key, element_object<Map, map_access<Map> >(map, key));
  }
};

}  // namespace detail
}  // namespace python
}  // namespace kerrow

template <class Map>
class std_map_indexing_suite : public boost::python::def_visitor<std_map_indexing_suite<Map> > {
  typedef typename Map::key_type key_type;
  typedef typename Map::mapped_type value_type;
  typedef kerrow::python::detail::map_access<Map> access;
  typedef kerrow::python::detail::map_entry<Map> entry;
  typedef kerrow::python::detail::python_iterator<Map, kerrow::python::detail::map_key_access<Map> >
      key_iterator;
  typedef kerrow::python::detail::python_iterator<Map,
                                                  kerrow::python::detail::map_value_access<Map> >
      value_iterator;
  typedef kerrow::python::detail::python_iterator<Map,
                                                  kerrow::python::detail::map_item_access<Map> >
      item_iterator;

 public:
  template <class Class>
  void visit(Class& cl) const {
    namespace bp = boost::python;
    using namespace kerrow::python::detail;
    // As in the list suite, a no-op for values that are numbers or strings.
    register_element_proxy_if<Map, access>(use_proxy<value_type>());
    // The entry class lives in the current scope, not in the map class, and must exist before
    // insert_all can recognise entries.
    define_entry_class(cl);
    {
      // Each iterator class is nested in the map class and defined once per Map type.
      bp::scope inside(cl);
      key_iterator::define("KeyIterator");
      value_iterator::define("ValueIterator");
      item_iterator::define("ItemIterator");
    }
    cl.def("__init__", bp::make_constructor(&construct, bp::default_call_policies(),
                                            bp::arg("items")))
        .def("__len__", &size)
        .def("__getitem__", &get_item, bp::arg("key"))
        .def("__setitem__", &set_item, (bp::arg("key"), bp::arg("value")))
        .def("__delitem__", &del_item, bp::arg("key"))
        .def("__contains__", &contains, bp::arg("key"))
        .def("__iter__", &iterkeys)
        .def("keys", &keys, "The keys, in key order.")
        .def("has_key", &contains, bp::arg("key"))
        .def("values", &values, "The values, in key order.")
        .def("items", &items, "The (key, value) pairs, in key order.")
        .def("clear", &clear)
        .def("copy", &copy)
        .def("get", &get, (bp::arg("key"), bp::arg("default") = bp::object()))
        .def("pop", &pop, bp::arg("key"))
        .def("pop", &pop_default, (bp::arg("key"), bp::arg("default")))
        .def("popitem", &popitem, "Removes and returns the (key, value) pair of the smallest key.")
        .def("fromkeys", &fromkeys, (bp::arg("keys"), bp::arg("value") = bp::object()))
        .staticmethod("fromkeys")
        .def("update", &update, bp::arg("items"),
             "Adds the pairs of a map, a dict or an iterable of (key, value) pairs.")
        .def("iteritems", &iteritems)
        .def("iterkeys", &iterkeys)
        .def("itervalues", &itervalues);
    // Either attribute is None when its class was not registered before the map.
    cl.attr("__key_type__") = python_type_of<key_type>();
    cl.attr("__value_type__") = python_type_of<value_type>();
  }

 private:
  template <class Class>
  static void define_entry_class(Class& cl) {
    namespace bp = boost::python;
    // The registry is keyed by the entry type, so each Map type gets one entry class, named after
    // the first class that reaches this.
    const bp::converter::registration* r = bp::converter::registry::query(bp::type_id<entry>());
    if (r && r->m_class_object) return;
    // For a class named VtMCPESeriesMap this gives "std_map_indexing_suite_VtMCPESeriesMap_entry".
    std::string name = "std_map_indexing_suite_" +
                       bp::extract<std::string>(cl.attr("__name__"))() + "_entry";
    bp::class_<entry, boost::shared_ptr<entry> >(
        name.c_str(), "One (key, value) pair, accepted wherever a map takes a pair.")
        .def(bp::init<const key_type&, const value_type&>((bp::arg("key"), bp::arg("data"))))
        .add_property("key", &entry_key, &set_entry_key, "The key.")
        .add_property("first", &entry_key, &set_entry_key, "The key.")
        .add_property("data", &entry_data, &set_entry_data, "The value.")
        .add_property("second", &entry_data, &set_entry_data, "The value.")
        .def("__repr__", &entry_repr);
  }
  // The properties return copies, so changing a value read through data does not change the entry;
  // it must be assigned back.
  static key_type entry_key(const entry& e) { return e.first; }
  static void set_entry_key(entry& e, const key_type& k) { e.first = k; }
  static value_type entry_data(const entry& e) { return e.second; }
  static void set_entry_data(entry& e, const value_type& v) { e.second = v; }
  static std::string entry_repr(const entry& e) {
    using kerrow::python::detail::repr_of;
    namespace bp = boost::python;
    return "(" + repr_of(bp::object(e.first)) + ", " + repr_of(bp::object(e.second)) + ")";
  }

  static key_type to_key(const boost::python::object& key) {
    return kerrow::python::detail::convert<key_type>(key, "a key of this map");
  }
  static value_type to_value(const boost::python::object& value) {
    return kerrow::python::detail::convert<value_type>(value, "a value of this map");
  }

  // Inserts every pair of source, which is another map of this class, a dict,
  // or an iterable of (key, value) pairs or entries.  Everything converts
  // before the map changes.
  static void insert_all(Map& m, const boost::python::object& source) {
    namespace bp = boost::python;
    using kerrow::python::detail::raise;
    // A map of this class is copied before merging, so m.update(m) reads a stable source; existing
    // keys are overwritten.
    bp::extract<const Map&> other(source);
    if (other.check()) {
      Map copied(other());
      for (typename Map::const_iterator it = copied.begin(); it != copied.end(); ++it)
        m[it->first] = it->second;
      return;
    }
    Map converted;
    // A dict is read through items() so its pairs arrive as tuples; any other source must yield
    // pairs itself.
    bp::object pairs = PyDict_Check(source.ptr()) ? source.attr("items")() : source;
    // Checking __iter__ first gives a TypeError naming the source type; strings pass here and then
    // fail on their first character as a pair.
    if (!PyObject_HasAttrString(pairs.ptr(), "__iter__"))
      raise(PyExc_TypeError, "a map is made from a dict or from (key, value) pairs, not " +
                                 kerrow::python::detail::type_name_of(source));
    bp::object iterator(bp::handle<>(PyObject_GetIter(pairs.ptr())));
    while (PyObject* raw = PyIter_Next(iterator.ptr())) {
      bp::object item{bp::handle<>(raw)};
      bp::extract<const entry&> e(item);
      // An entry already holds typed key and value, so it is taken without conversion.
      if (e.check()) {
        converted[e().first] = e().second;
        continue;
      }
      // Only a tuple of length two counts as a pair; a two-element list is rejected.
      if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2)
        raise(PyExc_TypeError, "an item of a map must be a (key, value) pair, not " +
                                   kerrow::python::detail::repr_of(item));
      // A repeated key keeps its last value: [(1, a), (1, b)] leaves b.
      converted[to_key(item[0])] = to_value(item[1]);
    }
    // Separates the end of iteration from an error raised inside the iterator.
    if (PyErr_Occurred()) bp::throw_error_already_set();
    // Merging starts only after every item converted, so one bad item leaves m unchanged.
    for (typename Map::const_iterator it = converted.begin(); it != converted.end(); ++it)
      m[it->first] = it->second;
  }

  static boost::shared_ptr<Map> construct(const boost::python::object& source) {
    boost::shared_ptr<Map> m(new Map);
    insert_all(*m, source);
    return m;
  }

  static size_t size(const Map& m) { return m.size(); }

  static boost::python::object get_item(const boost::python::object& self,
                                        const boost::python::object& key) {
    Map& m = boost::python::extract<Map&>(self)();
    key_type k = to_key(key);
    // Checking first makes a missing key raise KeyError now, instead of returning a proxy that
    // would raise only on first use.
    access::lookup(m, k);  // raises KeyError when absent
    return kerrow::python::detail::element_object<Map, access>(self, k);
  }

  static void set_item(Map& m, const boost::python::object& key,
                       const boost::python::object& value) {
    key_type k = to_key(key);
    value_type v = to_value(value);
    // Both are converted before indexing, since operator[] inserts a default entry and a
    // conversion failing after it would leave that entry behind.
    m[k] = v;
  }

  static void del_item(Map& m, const boost::python::object& key) {
    key_type k = to_key(key);
    // Without this check, erase on a missing key would do nothing silently; dict raises KeyError.
    access::lookup(m, k);
    m.erase(k);
  }

  static bool contains(const Map& m, const boost::python::object& key) {
    // A key that does not convert is reported absent: "x" in a map keyed by int is False, not a
    // TypeError.
    boost::python::extract<key_type> k(key);
    return k.check() && m.count(k()) != 0;
  }

  static boost::python::list keys(const Map& m) {
    boost::python::list result;
    // The list is a snapshot of keys, unaffected by later changes to the map.
    for (typename Map::const_iterator it = m.begin(); it != m.end(); ++it) result.append(it->first);
    return result;
  }

  // Takes self as an object so each proxy can hold the map alive.
  static boost::python::list values(const boost::python::object& self) {
    Map& m = boost::python::extract<Map&>(self)();
    boost::python::list result;
    for (typename Map::const_iterator it = m.begin(); it != m.end(); ++it)
      result.append(kerrow::python::detail::element_object<Map, access>(self, it->first));
    return result;
  }

  static boost::python::list items(const boost::python::object& self) {
    Map& m = boost::python::extract<Map&>(self)();
    boost::python::list result;
    for (typename Map::const_iterator it = m.begin(); it != m.end(); ++it)
      result.append(boost::python::make_tuple(
          it->first, kerrow::python::detail::element_object<Map, access>(self, it->first)));
    return result;
  }

  static void clear(Map& m) { m.clear(); }

  // The result is a separate map; changes to either do not reach the other.
  static boost::shared_ptr<Map> copy(const Map& m) { return boost::shared_ptr<Map>(new Map(m)); }

  static boost::python::object get(const boost::python::object& self,
                                   const boost::python::object& key,
                                   const boost::python::object& fallback) {
    Map& m = boost::python::extract<Map&>(self)();
    boost::python::extract<key_type> k(key);
    // get never raises: a missing or unconvertible key returns the fallback, None by default.
    if (!k.check() || !m.count(k())) return fallback;
    return kerrow::python::detail::element_object<Map, access>(self, k());
  }

  static boost::python::object pop(Map& m, const boost::python::object& key) {
    key_type k = to_key(key);
    // The value is copied before erase frees it, and is returned as that copy, never as a proxy.
    value_type v = *access::lookup(m, k);
    m.erase(k);
    return boost::python::object(v);
  }

  static boost::python::object pop_default(Map& m, const boost::python::object& key,
                                           const boost::python::object& fallback) {
    boost::python::extract<key_type> k(key);
    // A missing or unconvertible key returns the fallback, as dict.pop(k, d) does.
    if (!k.check() || !m.count(k())) return fallback;
    return pop(m, key);
  }

  // Removes and returns the entry of the smallest key.
  static boost::python::tuple popitem(Map& m) {
    // As with dict, popitem on an empty map raises KeyError.
    if (m.empty()) kerrow::python::detail::raise(PyExc_KeyError, "popitem(): the map is empty");
    typename Map::iterator it = m.begin();
    // The tuple copies key and value before the entry is erased.
    boost::python::tuple result = boost::python::make_tuple(it->first, it->second);
    m.erase(it);
    return result;
  }

  // A new map with every key of keys and the value given, or else a
  // default-constructed one.
  static boost::shared_ptr<Map> fromkeys(const boost::python::object& keys,
                                         const boost::python::object& value) {
    namespace bp = boost::python;
    // None, given or defaulted, means a default-constructed value, so the values of a float map
    // come out as 0.0.
    value_type v = value.is_none() ? value_type() : to_value(value);
    boost::shared_ptr<Map> m(new Map);
    bp::object iterator(bp::handle<>(PyObject_GetIter(keys.ptr())));
    while (PyObject* raw = PyIter_Next(iterator.ptr())) (*m)[to_key(bp::object(bp::handle<>(raw)))] = v;
    // Separates the end of the keys from an error raised while iterating them.
    if (PyErr_Occurred()) bp::throw_error_already_set();
    return m;
  }

  // update follows the same rules as construction and changes nothing when a pair fails.
  static void update(Map& m, const boost::python::object& source) { insert_all(m, source); }

  // __iter__ and iterkeys share this key iterator.
  static key_iterator iterkeys(const boost::python::object& self) { return key_iterator(self); }
  static value_iterator itervalues(const boost::python::object& self) {
    return value_iterator(self);
  }
  static item_iterator iteritems(const boost::python::object& self) { return item_iterator(self); }
};

#endif
