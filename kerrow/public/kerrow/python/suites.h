#ifndef KERROW_PYTHON_SUITES_H_INCLUDED
#define KERROW_PYTHON_SUITES_H_INCLUDED

// Every suite that an extension module uses for its data classes:
//
//   #include <kerrow/python/suites.h>
//
//   class_<VtMCPESeries, boost::shared_ptr<VtMCPESeries> >("VtMCPESeries")
//       .def(copy_suite<VtMCPESeries>())
//       .def_pickle(boost_serializable_pickle_suite<VtMCPESeries>())
//       .def(list_indexing_suite<VtMCPESeries>())
//       .def(dataclass_suite<VtMCPESeries>())
//       .def("__setattr__", &setattr_with_dynamism_disabled);
//   register_sequence_converter<VtMCPESeries>();
//
// Copy-suite docstrings carry no generated signatures; to have none on the
// rest of a module either, create a boost::python::docstring_options(true,
// false, false) at the top of its module body.

#include <kerrow/python/boost_serializable_pickle_suite.h>
#include <kerrow/python/copy_suite.h>
#include <kerrow/python/dataclass_suite.h>
#include <kerrow/python/frame_object.h>
#include <kerrow/python/list_indexing_suite.h>
#include <kerrow/python/sequence_converter.h>
#include <kerrow/python/setattr_with_dynamism_disabled.h>
#include <kerrow/python/std_map_indexing_suite.h>

#endif
