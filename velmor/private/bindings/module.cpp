// Entry point of the extension module velmor.  Importing it has the framework
// load libvelmor, so that its modules and serializers register, and defines
// the Python classes of the readout data.  It imports no Python module
// itself: the framework's classes (VtFrameObject, OMKey, ModuleKey) must have
// been registered by importing kerrow first.

#include "bindings.h"

#include <kerrow/load_project.h>
#include <kerrow/python/module.h>

void init_module_velmor();

// The body: the framework loads the project, then the classes register.
VT_PYTHON_MODULE(velmor) { init_module_velmor(); }

void init_module_velmor() {
  load_project("libvelmor", false);
  register_VeskToTRecord();
  register_VeskWaveform();
}
