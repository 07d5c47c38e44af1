#ifndef KERROW_TESTING_MODULEHARNESS_H_INCLUDED
#define KERROW_TESTING_MODULEHARNESS_H_INCLUDED

#include <kerrow/VtContext.h>
#include <kerrow/VtFrame.h>
#include <kerrow/VtModule.h>
#include <kerrow/testing/LogCapture.h>

#include <boost/python/object.hpp>
#include <map>
#include <string>
#include <vector>

namespace kerrow {
namespace testing {

// Builds one module by name as the framework does and drives it by hand.
//
//   ModuleHarness h("VeskPMTSimulator");
//   h.context().Put<VtRandomService>("VtRandomService", rng);
//   h.Set("Gain", 2.0).Configure();
//   std::vector<VtFramePtr> out = h.Push(frame);
class ModuleHarness {
 public:
  // instance defaults to the class name.
  explicit ModuleHarness(const std::string& class_name, const std::string& instance = "");
  ~ModuleHarness();
  // The module's out-boxes refer to the harness.
  ModuleHarness(const ModuleHarness&) = delete;
  ModuleHarness& operator=(const ModuleHarness&) = delete;

  VtContext& context() { return context_; }
  VtModule& module() { return *module_; }

  ModuleHarness& Set(const std::string& parameter, const boost::python::object& value);
  template <class T>
  ModuleHarness& Set(const std::string& parameter, const T& value) {
    return Set(parameter, boost::python::object(value));
  }

  ModuleHarness& Configure();
  // Hands the frame to the module; returns the frames that reached any of its
  // out-boxes, in the order pushed.
  std::vector<VtFramePtr> Push(VtFramePtr frame);
  // One call of a driving module's Process; returns what it pushed.
  std::vector<VtFramePtr> Process();
  // The frames that reached one out-box during the last Push or Process.
  std::vector<VtFramePtr> Output(const std::string& box) const;
  bool SuspensionRequested() const { return module_->SuspensionRequested(); }
  void Finish();

 private:
  std::vector<VtFramePtr> Collect();

  VtContext context_;  // outlives the module, which refers to it
  VtModulePtr module_;
  VtFrameMixer mixer_;
  std::vector<std::pair<std::string, VtFramePtr> > pushed_;
  std::vector<std::pair<std::string, VtFramePtr> > last_;
  bool configured_;
};

}  // namespace testing
}  // namespace kerrow

#endif
