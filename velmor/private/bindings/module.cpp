// Entry point of the extension module velmor.  Importing it has the framework
// load libvelmor, so that its modules and serializers register, and defines
// the Python classes of the readout data.  It imports no Python module
// itself: the framework's classes (VtFrameObject, OMKey, ModuleKey) must have
// been registered by importing kerrow first.

#include "bindings.h"

#include <kerrow/load_project.h>
#include <kerrow/python/module.h>

#include <boost/python/docstring_options.hpp>

void init_module_velmor();

// The body: the framework loads the project, then the classes register.
VT_PYTHON_MODULE(velmor) { init_module_velmor(); }

void init_module_velmor() {
  // Docstrings as written, after the Python signatures (help() shows the
  // arguments); C++ signatures would only be noise.
  boost::python::docstring_options docstrings(true, true, false);
  load_project("libvelmor", false);
  register_VeskToTRecord();
  register_VeskWaveform();
}
