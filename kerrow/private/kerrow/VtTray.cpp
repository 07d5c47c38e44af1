#include <kerrow/VtFactory.h>
#include <kerrow/VtTray.h>

VtTray::VtTray() : configured_(false), finished_(false) {}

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
  for (unsigned i = 1; GetModule(name); ++i) name = base + "_" + std::to_string(i);
  return name;
}

VtModulePtr VtTray::AddModule(VtModulePtr module, const std::string& instance) {
  if (configured_) log_fatal("Cannot add the module '%s' after the run has begun.", instance.c_str());
  if (instance.empty()) log_fatal("A module needs an instance name.");
  if (GetModule(instance)) log_fatal("The tray already holds a module named '%s'.", instance.c_str());
  if (&module->GetContext() != &context_)
    log_fatal("The module '%s' was not made with this tray's context.", instance.c_str());
  module->SetName(instance);
  if (!modules_.empty()) {
    VtModulePtr previous = modules_.back();
    if (previous->HasOutBox("OutBox")) {
      VtModule* next = module.get();
      const bool from_driver = modules_.size() == 1;
      VtFrameMixer* mixer = &mixer_;
      previous->ConnectOutBox("OutBox", [next, from_driver, mixer](VtFramePtr frame) {
        if (from_driver) mixer->Mix(frame);
        next->Enqueue(frame);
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
  if (configured_) return;
  if (modules_.empty()) log_fatal("The tray holds no modules.");
  configured_ = true;
  for (const VtModulePtr& module : modules_) module->Configure_();
}

void VtTray::Execute() { Run(false, 0); }

void VtTray::Execute(unsigned n) { Run(true, n); }

void VtTray::Run(bool bounded, unsigned n) {
  if (finished_) log_fatal("The tray has already finished.");
  Configure();
  VtModule& first = *modules_.front();
  bool feeding = false;  // the first module is not a driving module
  for (unsigned call = 0; !bounded || call < n; ++call) {
    if (feeding) {
      VtFramePtr frame(new VtFrame(VtFrame::DAQ));
      first.Enqueue(frame);
    }
    first.Process();
    if (!feeding && first.Starved()) {
      if (!bounded)
        log_fatal("The first module, '%s', is not a driving module: Execute needs a frame count.",
                  first.GetName().c_str());
      feeding = true;
      --call;
      continue;
    }
    Drain();
    if (first.SuspensionRequested()) break;
  }
  Finish();
}

void VtTray::Drain() {
  for (size_t i = 1; i < modules_.size(); ++i) {
    VtModule& module = *modules_[i];
    while (module.HasPendingFrames()) {
      const size_t pending = module.PendingFrames();
      module.Process();
      // Only the default Process takes frames from the in-box.
      if (module.PendingFrames() >= pending)
        log_fatal("The module '%s' takes no frame from its in-box: only the first module of a "
                  "tray may drive it with a Process of its own.",
                  module.GetName().c_str());
    }
  }
}

void VtTray::Finish() {
  if (finished_ || !configured_) return;
  finished_ = true;
  for (const VtModulePtr& module : modules_) module->Finish();
}
