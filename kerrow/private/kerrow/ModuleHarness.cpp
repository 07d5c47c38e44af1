/*
 * Drives one module outside a chain for tests. The constructor creates it by class name through
 * the factory and captures every frame it sends to any out-box, in order, in pushed_. Push and
 * Process configure it on first use, run it once and return the frames emitted during that run.
 * Collect moves them into last_, which Output filters by box until the next run. Process also
 * passes each captured frame through the mixer, so each one gains the objects of the latest
 * earlier frames from other streams.
 */
#include <kerrow/VtFactory.h>
#include <kerrow/testing/ModuleHarness.h>

namespace kerrow {
namespace testing {

ModuleHarness::ModuleHarness(const std::string& class_name, const std::string& instance)
    : configured_(false) {
  module_ = VtFactory::Instance().Create(class_name, context_);
  module_->SetName(instance.empty() ? class_name : instance);
  for (const std::string& box : module_->GetOutBoxes())
    module_->ConnectOutBox(box, [this, box](VtFramePtr frame) {
      pushed_.push_back(std::make_pair(box, frame));
    });
}

ModuleHarness::~ModuleHarness() { module_.reset(); }

ModuleHarness& ModuleHarness::Set(const std::string& parameter, const boost::python::object& value) {
  module_->GetConfiguration().Set(parameter, value);
  return *this;
}

ModuleHarness& ModuleHarness::Configure() {
  configured_ = true;
  module_->Configure_();
  return *this;
}

std::vector<VtFramePtr> ModuleHarness::Push(VtFramePtr frame) {
  if (!configured_) Configure();
  module_->Enqueue(frame);
  module_->Process();
  return Collect();
}

std::vector<VtFramePtr> ModuleHarness::Process() {
  if (!configured_) Configure();
  module_->Process();
  for (auto& item : pushed_) mixer_.Mix(item.second);
  return Collect();
}

std::vector<VtFramePtr> ModuleHarness::Collect() {
  last_.swap(pushed_);
  pushed_.clear();
  std::vector<VtFramePtr> frames;
  for (const auto& item : last_) frames.push_back(item.second);
  return frames;
}

std::vector<VtFramePtr> ModuleHarness::Output(const std::string& box) const {
  std::vector<VtFramePtr> frames;
  for (const auto& item : last_)
    if (item.first == box) frames.push_back(item.second);
  return frames;
}

void ModuleHarness::Finish() { module_->Finish(); }

}  // namespace testing
}  // namespace kerrow
