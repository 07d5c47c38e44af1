#ifndef KERROW_PYTHON_DATACLASS_HELPERS_H_INCLUDED
#define KERROW_PYTHON_DATACLASS_HELPERS_H_INCLUDED

// The pattern that the data classes of an extension follow: held by
// boost::shared_ptr, copyable, picklable through its serialization, equal
// by its operator==, attributes frozen; series are list-like and accept any
// Python sequence; maps are dict-like frame objects.
//
//   kerrow::python::define_series<VtMCPESeries>("VtMCPESeries");
//   kerrow::python::define_map<VtMCPESeriesMap>("VtMCPESeriesMap");
//
// The members come in a fixed order, which extensions may rely on:
//   series: __init__(), the copy suite (__copy__, __deepcopy__,
//     __init__(other)), the pickle suite, list_indexing_suite,
//     dataclass_suite's __repr__, __eq__, __setattr__; then the sequence
//     converter;
//   map: __init__(), the copy suite, the pickle suite, std_map_indexing_suite,
//     __eq__, __setattr__; then (define_map) the frame-object conversions.
// The translation unit must see the serialize functions of what it defines.

#include <dataclasses/VtFrameObject.h>
#include <kerrow/python/suites.h>
#include <vantor/serialization.h>

#include <boost/python.hpp>
#include <boost/shared_ptr.hpp>

#include <sstream>
#include <string>
#include <type_traits>

namespace kerrow {
namespace python {

namespace bp = boost::python;

// repr(value) of anything Boost.Python converts.
template <class T>
std::string repr(const T& value) {
  return kerrow::python::detail::repr_of(bp::object(value));
}

// A read-write property of a data member, read by value: a reference into
// an element of a series would dangle once the series grows.
template <class Class, class C, class M>
Class& member(Class& cl, const char* name, M C::*pm, const char* doc = nullptr) {
  cl.add_property(name, bp::make_getter(pm, bp::return_value_policy<bp::return_by_value>()),
                  bp::make_setter(pm), doc);
  return cl;
}

// Finishes a class: equality (when T has it) and frozen attributes.  Call
// it after the last property.
template <class Class>
Class& finish_class(Class& cl) {
  cl.def(bp::self == bp::self);
  cl.def("__setattr__", &setattr_with_dynamism_disabled);
  return cl;
}

// An element class: class_<T, boost::shared_ptr<T> > with the copy and
// pickle suites.
template <class T>
bp::class_<T, boost::shared_ptr<T> > element_class(const char* name, const char* doc) {
  bp::class_<T, boost::shared_ptr<T> > cl(name, doc, bp::init<>());
  cl.def(copy_suite<T>()).def_pickle(boost_serializable_pickle_suite<T>());
  return cl;
}

// A getter that returns a copy of the const reference it gets.
inline bp::return_value_policy<bp::copy_const_reference> by_copy() {
  return bp::return_value_policy<bp::copy_const_reference>();
}

// A frame-object class: a Python subclass of VtFrameObject whose pointers
// convert to the frame's.
template <class T>
bp::class_<T, bp::bases<VtFrameObject>, boost::shared_ptr<T> > frame_object_class(
    const char* name, const char* doc) {
  bp::class_<T, bp::bases<VtFrameObject>, boost::shared_ptr<T> > cl(name, doc, bp::init<>());
  cl.def(copy_suite<T>()).def_pickle(boost_serializable_pickle_suite<T>());
  register_frame_object_conversions<T>();
  return cl;
}

// A series class: a list of elements, printed as a list.  Bases is
// bp::bases<VtFrameObject> for a VtVector.
template <class Series, class Bases = bp::bases<> >
void define_series(const char* name, const char* doc = nullptr) {
  bp::class_<Series, Bases, boost::shared_ptr<Series> > cl(name, doc, bp::init<>());
  cl.def(copy_suite<Series>())
      .def_pickle(boost_serializable_pickle_suite<Series>())
      .def(list_indexing_suite<Series>())
      .def(dataclass_suite<Series>());
  finish_class(cl);
  register_sequence_converter<Series>();
  if constexpr (std::is_base_of<VtFrameObject, Series>::value) register_frame_object_conversions<Series>();
}

// A plain std::map (a member of a frame object), dict-like.
template <class Map>
void define_plain_map(const char* name, const char* doc = nullptr) {
  bp::class_<Map, boost::shared_ptr<Map> > cl(name, doc, bp::init<>());
  cl.def(copy_suite<Map>())
      .def_pickle(boost_serializable_pickle_suite<Map>())
      .def(std_map_indexing_suite<Map>());
  finish_class(cl);
}

// A map class: a dict-like frame object, without its pointer conversions
// (register_frame_object_conversions), for an extension that registers
// those of several maps after all of them.
template <class Map>
void define_map_class(const char* name, const char* doc = nullptr) {
  bp::class_<Map, bp::bases<VtFrameObject>, boost::shared_ptr<Map> > cl(name, doc, bp::init<>());
  cl.def(copy_suite<Map>())
      .def_pickle(boost_serializable_pickle_suite<Map>())
      .def(std_map_indexing_suite<Map>());
  finish_class(cl);
}

// A map class with its pointer conversions: a frame object that Python code
// can make and put into frames.
template <class Map>
void define_map(const char* name, const char* doc = nullptr) {
  define_map_class<Map>(name, doc);
  register_frame_object_conversions<Map>();
}

}  // namespace python
}  // namespace kerrow

#endif
