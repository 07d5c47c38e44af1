#ifndef KERROW_VTTRAY_H_INCLUDED
#define KERROW_VTTRAY_H_INCLUDED

#include <kerrow/VtContext.h>
#include <kerrow/VtFrame.h>
#include <kerrow/VtModule.h>

#include <boost/python/object.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A chain of modules.  Each module's "OutBox" feeds the next module; the
// first module drives the run.  Frames that a driving module emits are mixed
// (VtFrameMixer) before they enter the chain.  When the first module is not a
// driving module, the tray feeds it empty DAQ frames, so Execute needs a count.
class VtTray {
  VT_LOG_UNIT("VtTray");

 public:
  VtTray();
  ~VtTray();

  VtContext& context() { return context_; }

  // Adds a module of a registered class.  An empty instance name becomes the
  // class name, numbered when needed.  An unknown class or a repeated
  // instance name is an error that names it.
  VtModulePtr AddModule(const std::string& class_name, const std::string& instance = "");
  // Adds a module made elsewhere (a Python module); it must have been built
  // with this tray's context.
  VtModulePtr AddModule(VtModulePtr module, const std::string& instance);
  // Sets a declared parameter; an undeclared one is an error naming it and
  // the module.
  void SetParameter(const std::string& instance, const std::string& name,
                    const boost::python::object& value);
  VtModulePtr GetModule(const std::string& instance) const;
  // base, or base_1, base_2 ...: the first that names no module yet.
  std::string UniqueName(const std::string& base) const;
  const std::vector<VtModulePtr>& modules() const { return modules_; }

  // Configures every module once, before the first frame.
  void Configure();
  // Runs until the driving module requests suspension, then finishes.
  void Execute();
  // Runs n calls of the driving module (or n frames when the tray feeds the
  // first module), then finishes.
  void Execute(unsigned n);
  // Calls Finish of every module, once.  Then, when info messages of the
  // unit "VtTray" are kept, logs the usage summary: the frames that the
  // driving module emitted per stop, and per module its Process calls and
  // the time spent in it (CPU and wall, Configure and Finish included).
  void Finish();

 private:
  // What one module of the chain cost.
  struct Usage {
    uint64_t calls = 0;
    double cpu = 0;   // seconds
    double wall = 0;  // seconds
  };
  class Stopwatch;

  void Run(bool bounded, unsigned n);
  void Drain();
  void CountFrame(VtFrame::Stream stop);
  void LogUsage() const;

  VtContext context_;
  std::vector<VtModulePtr> modules_;
  VtFrameMixer mixer_;
  bool configured_;
  bool finished_;
  bool timing_;  // whether the usage summary will be logged
  std::vector<Usage> usage_;  // in module order
  std::vector<std::pair<VtFrame::Stream, uint64_t> > frames_;  // per stop, as first seen
};

#endif
