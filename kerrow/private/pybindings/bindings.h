#ifndef KERROW_PYBINDINGS_BINDINGS_H_INCLUDED
#define KERROW_PYBINDINGS_BINDINGS_H_INCLUDED

// The parts of the extension _kerrow, one translation unit each, so that the
// slow Boost.Python instantiations build in parallel.

#include <kerrow/VtContext.h>
#include <kerrow/VtFrame.h>

#include <boost/python.hpp>

#include <string>
#include <vector>

namespace kerrow {
namespace pybindings {

void register_keys_and_frame();   // OMKey, ModuleKey, VtFrameObject, VtFrame
void register_pe_classes();       // VtParticleID, VtMCPE, VtMCPulse and their maps
void register_geometry_classes(); // positions, directions, geometry, calibration, status
void register_photon_classes();   // photons, particles
void register_services();         // random, summary, file stager, raylux, context, logging
void register_modules();          // VtModule for Python, the tray, the harness
void register_tools();            // the module registry, frame files without a tray

// Raylux functions (raylux.cpp), used by register_services and the context.
void register_raylux();
// Stores a raylux function under name as boost::shared_ptr<VtRayluxFunction>;
// false when value is none.
bool put_raylux_function(VtContext& context, const std::string& name,
                         const boost::python::object& value);
// The raylux function under name, when there is one.
bool get_raylux_function(const VtContext& context, const std::string& name,
                         boost::python::object& out);

// The numbers of a Python sequence; a TypeError names what they are for.
std::vector<double> numbers(const boost::python::object& values, const char* what);

// A Python list of frames.
boost::python::list frame_list(const std::vector<VtFramePtr>& frames);

// A file name as Python's own file functions take it: a str (encoded as
// os.fsencode does), bytes or any path-like object; a TypeError otherwise.
std::string file_name(const boost::python::object& path);

// A frame key for Python: a str, with each byte that is not UTF-8 as a lone
// surrogate (errors="surrogateescape"), which the frame's methods take back.
boost::python::object frame_key(const std::string& key);

}  // namespace pybindings
}  // namespace kerrow

#endif
