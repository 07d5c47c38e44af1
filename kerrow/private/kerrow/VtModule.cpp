/*
 * Base class for the modules of a tray: frames wait in an in-box queue, and the default Process
 * pops one and lets Dispatch hand it to the handler for its stop, or pass it on unchanged. Each
 * handler and ShouldDo hook defaults to forwarding or accepting, so a subclass overrides only the
 * stops it handles. Frames leave through named out-boxes, which must be declared with AddOutBox
 * before they are connected or pushed to. The starved_ flag records whether the last Process found
 * the in-box empty.
 */
#include <kerrow/VtModule.h>

#include <utility>

VtModule::VtModule(const VtContext& context)
    : context_(context), starved_(false), suspension_requested_(false) {}

VtModule::~VtModule() {}

void VtModule::Configure() {}

// The tray calls this wrapper, which runs the subclass's Configure.
void VtModule::Configure_() { Configure(); }

bool VtModule::ShouldDoProcess(const VtFramePtr&) { return true; }

void VtModule::Process() {
  VtFramePtr frame = PopFrame();
  // Set on every call; the tray reads it to learn whether the first module drives the run itself.
  starved_ = !frame;
  if (frame) Dispatch(std::move(frame));
}

void VtModule::Finish() {}

void VtModule::SetName(const std::string& name) {
  name_ = name;
  // Setting the name also labels the configuration with the module's name and class.
  configuration_.SetOwner("module '" + name + "' of class " + GetClassName());
}

void VtModule::Dispatch(VtFramePtr frame) {
  // ShouldDoProcess is checked before any stop-specific hook; a frame it declines goes on
  // untouched.
  if (!ShouldDoProcess(frame)) {
    PushFrame(std::move(frame));
    return;
  }
  const VtFrame::Stream stop = frame->GetStop();
  if (stop == VtFrame::DAQ) {
    // A handler that runs takes ownership of the frame; one that declines falls through to the
    // forward at the end.
    if (ShouldDoDAQ(frame)) return DAQ(std::move(frame));
  } else if (stop == VtFrame::Physics) {
    if (ShouldDoPhysics(frame)) return Physics(std::move(frame));
  } else if (stop == VtFrame::Geometry) {
    if (ShouldDoGeometry(frame)) return Geometry(std::move(frame));
  } else if (stop == VtFrame::Calibration) {
    if (ShouldDoCalibration(frame)) return Calibration(std::move(frame));
  } else if (stop == VtFrame::DetectorStatus) {
    if (ShouldDoDetectorStatus(frame)) return DetectorStatus(std::move(frame));
  } else if (stop == VtFrame::Simulation) {
    if (ShouldDoSimulation(frame)) return Simulation(std::move(frame));
  } else if (ShouldDoOtherStops(frame)) {
    return OtherStops(std::move(frame));
  }
  // Reached only when the stop's ShouldDo hook declined the frame.
  PushFrame(std::move(frame));
}

void VtModule::DAQ(VtFramePtr frame) { PushFrame(std::move(frame)); }
bool VtModule::ShouldDoDAQ(const VtFramePtr&) { return true; }
void VtModule::Physics(VtFramePtr frame) { PushFrame(std::move(frame)); }
bool VtModule::ShouldDoPhysics(const VtFramePtr&) { return true; }
void VtModule::Geometry(VtFramePtr frame) { PushFrame(std::move(frame)); }
bool VtModule::ShouldDoGeometry(const VtFramePtr&) { return true; }
void VtModule::Calibration(VtFramePtr frame) { PushFrame(std::move(frame)); }
bool VtModule::ShouldDoCalibration(const VtFramePtr&) { return true; }
void VtModule::DetectorStatus(VtFramePtr frame) { PushFrame(std::move(frame)); }
bool VtModule::ShouldDoDetectorStatus(const VtFramePtr&) { return true; }
void VtModule::Simulation(VtFramePtr frame) { PushFrame(std::move(frame)); }
bool VtModule::ShouldDoSimulation(const VtFramePtr&) { return true; }
void VtModule::OtherStops(VtFramePtr frame) { PushFrame(std::move(frame)); }
bool VtModule::ShouldDoOtherStops(const VtFramePtr&) { return true; }
void VtModule::Flush() {}

std::string VtModule::GetClassName() const {
  // A set class_name_ overrides the demangled name of the object's most-derived type.
  return class_name_.empty() ? kerrow::parameter::TypeName(typeid(*this)) : class_name_;
}

void VtModule::AddOutBox(const std::string& box) {
  // Declaring the same out-box twice is fatal.
  if (outboxes_.count(box))
    log_fatal("Module '%s' declares the out-box '%s' twice.", name_.c_str(), box.c_str());
  // A new out-box starts with an empty sink, so pushes to it drop the frame until it is connected.
  outboxes_[box] = OutBoxSink();
}

std::vector<std::string> VtModule::GetOutBoxes() const {
  std::vector<std::string> result;
  // outboxes_ is a std::map, so the names come back sorted.
  for (const auto& item : outboxes_) result.push_back(item.first);
  return result;
}

void VtModule::ConnectOutBox(const std::string& box, OutBoxSink sink) {
  std::map<std::string, OutBoxSink>::iterator it = outboxes_.find(box);
  if (it == outboxes_.end())
    log_fatal("Module '%s' has no out-box '%s'.", name_.c_str(), box.c_str());
  it->second = sink;
}

void VtModule::PushFrame(VtFramePtr frame) { PushFrame(std::move(frame), "OutBox"); }

void VtModule::PushFrame(VtFramePtr frame, const std::string& box) {
  std::map<std::string, OutBoxSink>::iterator it = outboxes_.find(box);
  if (it == outboxes_.end())
    log_fatal("Module '%s' pushed a frame to the out-box '%s', which it did not add.",
              name_.c_str(), box.c_str());
  // An unconnected out-box, such as that of the last module of a tray, drops the frame without a
  // message.
  if (it->second) it->second(std::move(frame));
}

VtFramePtr VtModule::PopFrame() {
  // An empty in-box yields a null frame, which Process counts as starved.
  if (inbox_.empty()) return VtFramePtr();
  VtFramePtr frame = std::move(inbox_.front());
  inbox_.pop_front();
  return frame;
}

void VtModule::CheckFileName(const std::string& parameter, const std::string& path) const {
  if (path.find('\0') == std::string::npos) return;
  std::string shown;  // as Python shows it: the text would end at the NUL
  // Each NUL is shown as \x00, so the message quotes the whole path.
  for (const char c : path) shown += c ? std::string(1, c) : "\\x00";
  log_fatal("Module '%s': %s '%s' holds a NUL character, which no file name can hold.",
            name_.c_str(), parameter.c_str(), shown.c_str());
}

void VtModule::LogParameterError(const std::string& name) const {
  log_error("Error in %s module '%s', getting parameter '%s'", GetClassName().c_str(),
            name_.c_str(), name.c_str());
}
