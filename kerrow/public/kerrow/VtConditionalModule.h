#ifndef KERROW_VTCONDITIONALMODULE_H_INCLUDED
#define KERROW_VTCONDITIONALMODULE_H_INCLUDED

#include <kerrow/VtModule.h>

// A module that acts only on the frames for which its "If" parameter, a
// Python callable taking the frame, returns true; other frames pass on
// untouched.  Without "If" it acts on every frame.
class VtConditionalModule : public VtModule {
  VT_LOG_UNIT("VtConditionalModule");

 public:
  explicit VtConditionalModule(const VtContext& context);
  ~VtConditionalModule() override;

  void Configure_() override;
  bool ShouldDoProcess(const VtFramePtr& frame) override;

 private:
  boost::python::object if_;
};

#endif
