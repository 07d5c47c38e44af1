// What users ask of the framework outside a run: the registered modules and
// their parameters, and the frames of a file without a tray.

#include "bindings.h"

#include <kerrow/VtFactory.h>
#include <kerrow/VtFrameFile.h>
#include <kerrow/python/detail.h>

#include <boost/python.hpp>

#include <string>

namespace bp = boost::python;

namespace {

bp::list module_names() {
  bp::list names;
  for (const std::string& name : VtFactory::Instance().Names()) names.append(name);
  return names;
}

std::string module_project(const std::string& name) {
  return VtFactory::Instance().GetProject(name);
}

// (name, default, help) of each parameter, in declaration order, from a
// module made for the purpose and never configured.
bp::list module_parameters(const std::string& name) {
  VtContext context;
  bp::list result;
  {
    VtModulePtr module = VtFactory::Instance().Create(name, context);
    for (const VtConfiguration::Parameter& p : module->GetConfiguration().parameters())
      result.append(bp::make_tuple(p.name, p.default_value, p.help));
  }  // the module goes before its context
  return result;
}

VtFramePtr next_frame(VtFrameFile& file) {
  VtFramePtr frame = file.Next();
  if (!frame) {
    PyErr_SetNone(PyExc_StopIteration);
    bp::throw_error_already_set();
  }
  return frame;
}

// (index, stop, offset, bytes, [(key, export key, payload bytes, stop,
// foreign), ...]), or None at the end of the file.  Keys that are not UTF-8
// come escaped.
bp::object next_listing(VtFrameFile& file) {
  VtFrameListing listing;
  if (!file.NextListing(listing)) return bp::object();
  bp::list entries;
  for (const VtFrameListing::Entry& e : listing.entries)
    entries.append(bp::make_tuple(kerrow::python::detail::text(e.key),
                                  kerrow::python::detail::text(e.export_key), e.bytes, e.stop,
                                  e.foreign));
  return bp::make_tuple(listing.index, listing.stop, listing.offset, listing.bytes, entries);
}

bp::object identity(const bp::object& self) { return self; }

}  // namespace

namespace kerrow {
namespace pybindings {

void register_tools() {
  bp::def("_module_names", &module_names, "The registered module class names, sorted.");
  bp::def("_module_project", &module_project, bp::arg("name"),
          "The project that registered the module class.");
  bp::def("_module_parameters", &module_parameters, bp::arg("name"),
          "(name, default, help) of each parameter of the module class, in declaration order.");

  bp::class_<VtFrameFile, boost::shared_ptr<VtFrameFile>, boost::noncopyable>(
      "VtFrameFile",
      "The frames of a frame file, read without a tray (kerrow.frames(path) makes one).",
      bp::init<std::string>(bp::arg("path")))
      .def("__iter__", &identity)
      .def("__next__", &next_frame)
      .def("NextListing", &next_listing,
           "The next frame as its bytes list it, without deserialising its objects: (index, "
           "stop, offset, bytes, [(key, export key, payload bytes, stop, foreign), ...]); None "
           "at the end of the file.");
}

}  // namespace pybindings
}  // namespace kerrow
