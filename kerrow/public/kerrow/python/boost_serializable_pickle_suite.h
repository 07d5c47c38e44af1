#ifndef KERROW_PYTHON_BOOST_SERIALIZABLE_PICKLE_SUITE_H_INCLUDED
#define KERROW_PYTHON_BOOST_SERIALIZABLE_PICKLE_SUITE_H_INCLUDED

// Pickling through the object's own serialization:
//
//   class_<VtMCPESeriesMap, ...>("VtMCPESeriesMap")
//       .def_pickle(boost_serializable_pickle_suite<VtMCPESeriesMap>());
//
// The state is the 2-tuple (instance __dict__, bytes), the bytes holding the
// object as vantor::archive::portable_binary_oarchive writes it.  Restoring
// reads the object into a fresh one first, so a malformed state (not such a
// tuple, or bytes that the archive cannot read) raises and leaves the object
// as it was.  T must be default-constructible, copy-assignable and
// serializable, and the including translation unit must see its serialize
// function (and those of what it holds).

#include <vantor/serialization.h>

#include <boost/python.hpp>

#include <exception>
#include <sstream>
#include <string>
#include <utility>

template <class T>
struct boost_serializable_pickle_suite : boost::python::pickle_suite {
  static boost::python::tuple getstate(const boost::python::object& self) {
    namespace bp = boost::python;
    const T& t = bp::extract<const T&>(self)();
    std::ostringstream os(std::ios::binary);
    {
      vantor::archive::portable_binary_oarchive oa(os);
      oa << t;
    }
    const std::string bytes = os.str();
    bp::object data(bp::handle<>(PyBytes_FromStringAndSize(bytes.data(), bytes.size())));
    return bp::make_tuple(self.attr("__dict__"), data);
  }

  static void setstate(const boost::python::object& self, const boost::python::object& state) {
    namespace bp = boost::python;
    const std::string name = Py_TYPE(self.ptr())->tp_name;
    if (!PyTuple_Check(state.ptr()) || PyTuple_GET_SIZE(state.ptr()) != 2) {
      PyErr_Format(PyExc_ValueError,
                   "%s.__setstate__: the state must be a 2-tuple (dict, bytes), not %R",
                   name.c_str(), state.ptr());
      bp::throw_error_already_set();
    }
    bp::object dict = state[0];
    bp::object data = state[1];
    if (!PyDict_Check(dict.ptr()) || !PyBytes_Check(data.ptr())) {
      PyErr_Format(PyExc_TypeError,
                   "%s.__setstate__: the state must be a 2-tuple (dict, bytes), not (%s, %s)",
                   name.c_str(), Py_TYPE(dict.ptr())->tp_name, Py_TYPE(data.ptr())->tp_name);
      bp::throw_error_already_set();
    }
    T& t = bp::extract<T&>(self)();
    T loaded;
    try {
      std::istringstream is(std::string(PyBytes_AS_STRING(data.ptr()), PyBytes_GET_SIZE(data.ptr())),
                            std::ios::binary);
      vantor::archive::portable_binary_iarchive ia(is);
      ia >> loaded;
    } catch (const std::exception& e) {
      PyErr_Format(PyExc_ValueError, "%s.__setstate__: cannot read the pickled object: %s",
                   name.c_str(), e.what());
      bp::throw_error_already_set();
    }
    bp::object own = self.attr("__dict__");
    own.attr("update")(dict);
    t = std::move(loaded);
  }

  static bool getstate_manages_dict() { return true; }
};

#endif
