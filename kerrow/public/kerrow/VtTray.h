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
  // Calls Finish of every configured module, once, in tray order.  A module
  // whose Finish fails does not keep the later ones from finishing; the first
  // such error then reaches the caller, later ones are logged at the fatal
  // level.  Then, when info messages of the unit "VtTray" are kept, logs the
  // usage summary: the frames that the driving module emitted per stop, and
  // per module its Process calls and the time spent in it (CPU and wall,
  // Configure and Finish included).
  //
  // When Configure, a Process or a stop handler fails, the tray stops and
  // finishes the modules configured so far in the same way, logging every
  // error of their Finish (and no usage summary), and the original error
  // reaches the caller as it was (a Python error too).  Finish again does
  // nothing.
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
  void Drive(bool bounded, unsigned n);
  void Drain();
  void CountFrame(VtFrame::Stream stop);
  void LogUsage() const;
  void FinishModules(bool after_error);

  VtContext context_;
  std::vector<VtModulePtr> modules_;
  VtFrameMixer mixer_;
  size_t configured_modules_;  // the first ones, whose Configure returned
  bool configured_;
  bool finished_;
  bool timing_;  // whether the usage summary will be logged
  std::vector<Usage> usage_;  // in module order
  std::vector<std::pair<VtFrame::Stream, uint64_t> > frames_;  // per stop, as first seen
};

#endif
