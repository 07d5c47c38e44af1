// What users ask of the framework outside a run: the registered modules and
// their parameters, and the frames of a file without a tray.

#include "bindings.h"

#include <kerrow/VtFactory.h>
#include <kerrow/VtFrameFile.h>
#include <kerrow/load_project.h>
#include <kerrow/python/detail.h>

#include <boost/python.hpp>

#include <string>

namespace bp = boost::python;
using kerrow::python::detail::raise;
using kerrow::python::detail::repr_of;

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

boost::shared_ptr<VtFrameFile> open_frame_file(const bp::object& path) {
  const std::string file = kerrow::pybindings::file_name(path);
  // The system would open the file named by the text before the NUL.
  if (file.find('\0') != std::string::npos)
    raise(PyExc_ValueError,
          "The frame file name " + repr_of(bp::object(bp::handle<>(PyOS_FSPath(path.ptr())))) +
              " holds a NUL character, which no file name can hold.");
  return boost::shared_ptr<VtFrameFile>(new VtFrameFile(file));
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
// foreign), ...]), or None at the end of the file.  Keys come as the frame's
// keys() gives them, export keys escaped where they are not UTF-8.
bp::object next_listing(VtFrameFile& file) {
  VtFrameListing listing;
  if (!file.NextListing(listing)) return bp::object();
  bp::list entries;
  for (const VtFrameListing::Entry& e : listing.entries)
    entries.append(bp::make_tuple(kerrow::pybindings::frame_key(e.key),
                                  kerrow::python::detail::text(e.export_key), e.bytes, e.stop,
                                  e.foreign));
  return bp::make_tuple(listing.index, listing.stop, listing.offset, listing.bytes, entries);
}

bp::object identity(const bp::object& self) { return self; }

}  // namespace

namespace kerrow {
namespace pybindings {

std::string file_name(const bp::object& path) {
  bp::handle<> name(PyOS_FSPath(path.ptr()));
  bp::handle<> bytes(PyUnicode_Check(name.get()) ? PyUnicode_EncodeFSDefault(name.get())
                                                 : bp::incref(name.get()));
  return std::string(PyBytes_AS_STRING(bytes.get()), PyBytes_GET_SIZE(bytes.get()));
}

void register_tools() {
  bp::def("_module_names", &module_names, "The registered module class names, sorted.");
  bp::def("_module_project", &module_project, bp::arg("name"),
          "The project that registered the module class.");
  bp::def("_library_directory", &GetKerrowLibraryDirectory,
          "The directory in which load_project finds project libraries.");
  bp::def("_module_parameters", &module_parameters, bp::arg("name"),
          "(name, default, help) of each parameter of the module class, in declaration order.");

  bp::class_<VtFrameFile, boost::shared_ptr<VtFrameFile>, boost::noncopyable>(
      "VtFrameFile",
      "The frames of a frame file, read without a tray (kerrow.frames(path) makes one).",
      bp::no_init)
      .def("__init__", bp::make_constructor(&open_frame_file, bp::default_call_policies(),
                                            bp::arg("path")))
      .def("__iter__", &identity)
      .def("__next__", &next_frame)
      .def("NextListing", &next_listing,
           "The next frame as its bytes list it, without deserialising its objects: (index, "
           "stop, offset, bytes, [(key, export key, payload bytes, stop, foreign), ...]); None "
           "at the end of the file.");
}

}  // namespace pybindings
}  // namespace kerrow
