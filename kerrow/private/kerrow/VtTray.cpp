/*
 * Holds an ordered chain of modules that share one context, and runs them. AddModule connects each
 * module's OutBox to the in-box of the next module, and frames leaving the first module are mixed
 * and counted. Execute configures the modules once, calls the first module's Process (or feeds it
 * empty DAQ frames) and drains the later modules after each call. Finish, or an error, calls
 * Finish once on each configured module. Stopwatch adds CPU and wall time to each module's usage
 * when the INFO summary would be logged.
 */
#include <kerrow/VtFactory.h>
#include <kerrow/VtTray.h>

#include "PythonError.h"

#include <boost/python/errors.hpp>
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <ctime>
#include <exception>
#include <utility>

namespace {

// The text of the exception being handled; a Python error is cleared.
std::string CurrentErrorText() {
  try {
    // Rethrows the exception being handled, so this must be called inside a catch block.
    throw;
  } catch (const boost::python::error_already_set&) {
    return kerrow::detail::TakePythonError();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

// Adds the CPU and wall time of its lifetime to a module's usage, when the
// tray is timing the run.
class VtTray::Stopwatch {
 public:
  // A null usage_ when not timing turns construction and destruction into no-ops; Configure sizes
  // usage_ before any stopwatch is made.
  Stopwatch(VtTray& tray, size_t module) : usage_(tray.timing_ ? &tray.usage_[module] : nullptr) {
    if (usage_) {
      cpu_ = Cpu();
      wall_ = std::chrono::steady_clock::now();
    }
  }
  ~Stopwatch() {
    if (!usage_) return;
    usage_->cpu += Cpu() - cpu_;
    usage_->wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
  }

 private:
  static double Cpu() {
    timespec t;
    // This clock counts only the calling thread's CPU time.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
  }
  Usage* usage_;
  double cpu_ = 0;
  std::chrono::steady_clock::time_point wall_;
};

VtTray::VtTray() : configured_modules_(0), configured_(false), finished_(false), timing_(false) {}

VtTray::~VtTray() {
  // Modules refer to the context; release them first.
  modules_.clear();
}

VtModulePtr VtTray::AddModule(const std::string& class_name, const std::string& instance) {
  const std::string name = instance.empty() ? UniqueName(class_name) : instance;
  return AddModule(VtFactory::Instance().Create(class_name, context_), name);
}

std::string VtTray::UniqueName(const std::string& base) const {
  std::string name = base;
  // If "Reader" and "Reader_1" are taken, the result is "Reader_2".
  for (unsigned i = 1; GetModule(name); ++i) name = base + "_" + std::to_string(i);
  return name;
}

VtModulePtr VtTray::AddModule(VtModulePtr module, const std::string& instance) {
  if (configured_) log_fatal("Cannot add the module '%s' after the run has begun.", instance.c_str());
  if (instance.empty()) log_fatal("A module needs an instance name.");
  if (GetModule(instance)) log_fatal("The tray already holds a module named '%s'.", instance.c_str());
  // The module must hold this very context object, compared by address.
  if (&module->GetContext() != &context_)
    log_fatal("The module '%s' was not made with this tray's context.", instance.c_str());
  module->SetName(instance);
  if (!modules_.empty()) {
    VtModulePtr previous = modules_.back();
    if (previous->HasOutBox("OutBox")) {
      VtModule* next = module.get();
      // True only when the previous module is the first one, so only frames leaving the first
      // module are mixed and counted.
      const bool from_driver = modules_.size() == 1;
      previous->ConnectOutBox("OutBox", [this, next, from_driver](VtFramePtr frame) {
        if (from_driver) {
          mixer_.Mix(frame);
          CountFrame(frame->GetStop());
        }
        // This only queues the frame; the next module processes it later, in Drain.
        next->Enqueue(std::move(frame));
      });
    }
  }
  modules_.push_back(module);
  return module;
}

void VtTray::SetParameter(const std::string& instance, const std::string& name,
                          const boost::python::object& value) {
  VtModulePtr module = GetModule(instance);
  if (!module) log_fatal("The tray holds no module named '%s'.", instance.c_str());
  module->GetConfiguration().Set(name, value);
}

VtModulePtr VtTray::GetModule(const std::string& instance) const {
  for (const VtModulePtr& module : modules_)
    if (module->GetName() == instance) return module;
  return VtModulePtr();
}

void VtTray::Configure() {
  // Returns at once after the first call, because Run calls it on every Execute.
  if (configured_) return;
  if (modules_.empty()) log_fatal("The tray holds no modules.");
  configured_ = true;
  // Timing is on only when the current sink would log the INFO usage summary.
  timing_ = GetKerrowLogger()->WillLog(VT_LOG_INFO, vt_log_unit_(vt_log_unit_tag()));
  usage_.assign(modules_.size(), Usage());
  try {
    for (size_t i = 0; i < modules_.size(); ++i) {
      Stopwatch watch(*this, i);
      modules_[i]->Configure_();
      // Counts the modules configured without error, so only those are finished; a module whose
      // Configure threw gets no Finish.
      ++configured_modules_;
    }
  } catch (...) {
    // Errors raised by Finish here are only logged, so the configure error is the one rethrown.
    FinishModules(true);
    throw;
  }
}

void VtTray::Execute() { Run(false, 0); }

void VtTray::Execute(unsigned n) { Run(true, n); }

void VtTray::Run(bool bounded, unsigned n) {
  if (finished_) log_fatal("The tray has already finished.");
  Configure();
  try {
    Drive(bounded, n);
  } catch (...) {
    // What the modules wrote so far is kept: writers close their files.
    FinishModules(true);
    throw;
  }
  Finish();
}

void VtTray::Drive(bool bounded, unsigned n) {
  VtModule& first = *modules_.front();
  bool feeding = false;  // the first module is not a driving module
  for (unsigned call = 0; !bounded || call < n; ++call) {
    if (feeding) {
      // Once the first module has proved not to drive the run, each call feeds it a new empty DAQ
      // frame.
      first.Enqueue(VtFramePtr(new VtFrame(VtFrame::DAQ)));
    }
    {
      Stopwatch watch(*this, 0);
      first.Process();
      ++usage_[0].calls;
    }
    if (!feeding && first.Starved()) {
      if (!bounded)
        log_fatal("The first module, '%s', is not a driving module: Execute needs a frame count.",
                  first.GetName().c_str());
      feeding = true;
      // The probe call does not count: --call and the loop's ++call cancel, so Execute(3) on a
      // non-driving module makes one probe and then three fed calls.
      --call;
      continue;
    }
    Drain();
    // Checked after Drain, so the last frame the first module pushed still passes through the
    // chain.
    if (first.SuspensionRequested()) break;
  }
}

void VtTray::Drain() {
  for (size_t i = 1; i < modules_.size(); ++i) {
    VtModule& module = *modules_[i];
    // Module i pushes only into module i+1, which is drained after it, so one pass in order
    // empties every in-box.
    while (module.HasPendingFrames()) {
      const size_t pending = module.PendingFrames();
      {
        Stopwatch watch(*this, i);
        module.Process();
        ++usage_[i].calls;
      }
      // Only the default Process takes frames from the in-box.
      if (module.PendingFrames() >= pending)
        log_fatal("The module '%s' takes no frame from its in-box: only the first module of a "
                  "tray may drive it with a Process of its own.",
                  module.GetName().c_str());
    }
  }
}

void VtTray::Finish() { FinishModules(false); }

void VtTray::FinishModules(bool after_error) {
  // Does nothing if the tray was never configured; finished_ is set first, so no module is
  // finished twice.
  if (finished_ || !configured_) return;
  finished_ = true;
  // The error that the caller will see, held while other modules finish: the
  // run's own (after_error), or else the first of a Finish.
  kerrow::detail::SavedPythonError python_error;
  std::exception_ptr first;
  for (size_t i = 0; i < configured_modules_; ++i) {
    try {
      Stopwatch watch(*this, i);
      modules_[i]->Finish();
    } catch (...) {
      // Only the first Finish error of a normal finish is kept and rethrown; later ones, and all
      // of them after an error, are logged, so every module still gets its Finish.
      if (!after_error && !first) {
        first = std::current_exception();
        python_error.Keep();
      } else {
        VT_LOG_AT_(VT_LOG_FATAL, "Finish of module '%s' failed: %s",
                   modules_[i]->GetName().c_str(), CurrentErrorText().c_str());
      }
    }
  }
  // The usage summary is logged only after a run without errors.
  if (timing_ && !after_error) LogUsage();
  if (first) std::rethrow_exception(first);
}

void VtTray::CountFrame(VtFrame::Stream stop) {
  // Stops are kept in the order they are first seen, e.g. "12 DAQ, 12 Physics" with a total of 24.
  for (auto& item : frames_) {
    if (item.first == stop) {
      ++item.second;
      return;
    }
  }
  frames_.emplace_back(stop, 1);
}

void VtTray::LogUsage() const {
  uint64_t total = 0;
  std::string stops;
  for (const auto& item : frames_) {
    total += item.second;
    stops += VtLoggingStringF("%s%" PRIu64 " %s", stops.empty() ? "" : ", ", item.second,
                              item.first.str().c_str());
  }
  // The column is at least as wide as its header "module".
  size_t width = 6;  // "module"
  for (const VtModulePtr& module : modules_) width = std::max(width, module->GetName().size());
  std::string text = VtLoggingStringF("Usage summary: %" PRIu64 " frames%s%s%s\n", total,
                                      stops.empty() ? "" : " (", stops.c_str(),
                                      stops.empty() ? "" : ")");
  text += VtLoggingStringF("  %-*s %10s %10s %10s  %s", static_cast<int>(width), "module",
                           "calls", "cpu [ms]", "wall [ms]", "class");
  for (size_t i = 0; i < modules_.size(); ++i)
    text += VtLoggingStringF("\n  %-*s %10" PRIu64 " %10.3f %10.3f  %s", static_cast<int>(width),
                             modules_[i]->GetName().c_str(), usage_[i].calls, 1e3 * usage_[i].cpu,
                             1e3 * usage_[i].wall, modules_[i]->GetClassName().c_str());
  // The text goes in as a %s argument, so a % in a module name is printed as it is.
  log_info("%s", text.c_str());
}
