/*
 * Base for modules that act only on chosen frames. Configure_ reads "If", which must be None or a
 * Python callable, and then hands over to the subclass's Configure. ShouldDoProcess calls the
 * callable on each frame, and only a true result counts as yes.
 */
#include <kerrow/VtConditionalModule.h>

#include <boost/python/call.hpp>
#include <boost/python/extract.hpp>

VtConditionalModule::VtConditionalModule(const VtContext& context) : VtModule(context) {
  GetConfiguration().Add("If",
                         "A Python callable taking the frame: the module acts only on the "
                         "frames for which it returns true");
}

VtConditionalModule::~VtConditionalModule() {}

void VtConditionalModule::Configure_() {
  GetParameter("If", if_);
  if (!if_.is_none() && !PyCallable_Check(if_.ptr()))
    log_fatal("The parameter 'If' of module '%s' is not callable.", GetName().c_str());
  Configure();
}

bool VtConditionalModule::ShouldDoProcess(const VtFramePtr& frame) {
  if (if_.is_none()) return true;
  boost::python::object result = if_(frame);
  return PyObject_IsTrue(result.ptr()) == 1;
}
