// Passing frames along a tray: 10 C++ modules that push every frame on
// unchanged, over 100000 empty DAQ frames that the tray feeds in.  Beside it
// the same chain in the form the framework had before, when every step took
// the frame's shared pointer by value (a reference-count update each way),
// kept here as the reference.  per_module_frame is the time per module and
// frame.
#include <Python.h>

#include <kerrow/VtModule.h>
#include <kerrow/VtTray.h>

#include "python_main.h"

#include <benchmark/benchmark.h>
#include <boost/function.hpp>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kModules = 10;
const unsigned kFrames = 100000;

// Each iteration handles kModules times kFrames module-frame steps, 10 × 100000 = 1,000,000. The
// rate flag divides that by the iteration time, and kInvert turns it back into seconds per step,
// so 50 ms per iteration reports 50 ns.
void CountModuleFrames(benchmark::State& state) {
  state.counters["per_module_frame"] =
      benchmark::Counter(double(kModules) * kFrames,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

class PassOn : public VtModule {
 public:
  // Overrides nothing beyond declaring its out-box, so what is timed is VtModule's own handling of
  // each frame.
  explicit PassOn(const VtContext& context) : VtModule(context) { AddOutBox("OutBox"); }
};

void BM_TrayPassesFramesOn(benchmark::State& state) {
  for (auto _ : state) {
    // The tray and its modules are built inside the timed loop, so setup is part of every
    // iteration, as it is for the reference below.
    VtTray tray;
    for (int i = 0; i < kModules; ++i)
      tray.AddModule(VtModulePtr(new PassOn(tray.context())), "pass" + std::to_string(i));
    tray.Execute(kFrames);
  }
  CountModuleFrames(state);
}
BENCHMARK(BM_TrayPassesFramesOn)->Unit(benchmark::kMillisecond);

// The reference: the hand-off as it was, every step by value.
namespace before {

class Module {
 public:
  typedef boost::function<void(VtFramePtr)> OutBoxSink;
  virtual ~Module() {}

  // Every hook takes and passes the shared pointer by value, copying it at each call. The defaults
  // accept every frame and push it on.
  virtual bool ShouldDoProcess(VtFramePtr) { return true; }
  // An empty inbox yields a null pointer, which sets starved_ and skips dispatch.
  virtual void Process() {
    VtFramePtr frame = PopFrame();
    starved_ = !frame;
    if (frame) Dispatch(frame);
  }
  virtual void DAQ(VtFramePtr frame) { PushFrame(frame); }
  virtual bool ShouldDoDAQ(VtFramePtr) { return true; }
  virtual void Physics(VtFramePtr frame) { PushFrame(frame); }
  virtual bool ShouldDoPhysics(VtFramePtr) { return true; }
  virtual void OtherStops(VtFramePtr frame) { PushFrame(frame); }
  virtual bool ShouldDoOtherStops(VtFramePtr) { return true; }

  // Registers the box with an empty sink, so frames pushed to it before ConnectOutBox are dropped
  // rather than refused.
  void AddOutBox(const std::string& box) { outboxes_[box] = OutBoxSink(); }
  void ConnectOutBox(const std::string& box, OutBoxSink sink) { outboxes_[box] = sink; }
  void Enqueue(VtFramePtr frame) { inbox_.push_back(frame); }
  bool HasPendingFrames() const { return !inbox_.empty(); }
  size_t PendingFrames() const { return inbox_.size(); }
  bool Starved() const { return starved_; }

 protected:
  void Dispatch(VtFramePtr frame) {
    // A declined frame goes straight out. Otherwise the stop picks the hook, and a stop whose
    // ShouldDo check declines falls through to the plain push at the end.
    if (!ShouldDoProcess(frame)) {
      PushFrame(frame);
      return;
    }
    const VtFrame::Stream stop = frame->GetStop();
    if (stop == VtFrame::DAQ) {
      if (ShouldDoDAQ(frame)) return DAQ(frame);
    } else if (stop == VtFrame::Physics) {
      if (ShouldDoPhysics(frame)) return Physics(frame);
    } else if (ShouldDoOtherStops(frame)) {
      return OtherStops(frame);
    }
    PushFrame(frame);
  }
  void PushFrame(VtFramePtr frame) { PushFrame(frame, "OutBox"); }
  void PushFrame(VtFramePtr frame, const std::string& box) {
    std::map<std::string, OutBoxSink>::iterator it = outboxes_.find(box);
    // Pushing to a box never added is an error, while a box added but not connected silently drops
    // the frame.
    if (it == outboxes_.end()) throw std::logic_error("no out-box " + box);
    if (it->second) it->second(frame);
  }
  VtFramePtr PopFrame() {
    if (inbox_.empty()) return VtFramePtr();
    VtFramePtr frame = inbox_.front();
    inbox_.pop_front();
    return frame;
  }

 private:
  std::map<std::string, OutBoxSink> outboxes_;
  std::deque<VtFramePtr> inbox_;
  bool starved_ = false;
};

class PassOn : public Module {
 public:
  PassOn() { AddOutBox("OutBox"); }
};

// The tray's loop for a first module that the tray feeds.
void Run(std::vector<std::unique_ptr<Module> >& modules, unsigned n) {
  // Links module i-1's OutBox to module i's inbox, and only the link out of the first module also
  // mixes the frame. The last module stays unconnected, so frames leaving the chain are dropped.
  VtFrameMixer mixer;
  for (size_t i = 1; i < modules.size(); ++i) {
    Module* next = modules[i].get();
    const bool from_driver = i == 1;
    VtFrameMixer* mix = &mixer;
    modules[i - 1]->ConnectOutBox("OutBox", [next, from_driver, mix](VtFramePtr frame) {
      if (from_driver) mix->Mix(frame);
      next->Enqueue(frame);
    });
  }
  for (unsigned call = 0; call < n; ++call) {
    // One new DAQ frame per call; draining the modules in chain order carries it through all ten
    // before the next call starts.
    VtFramePtr frame(new VtFrame(VtFrame::DAQ));
    modules.front()->Enqueue(frame);
    modules.front()->Process();
    for (size_t i = 1; i < modules.size(); ++i) {
      Module& module = *modules[i];
      while (module.HasPendingFrames()) {
        const size_t pending = module.PendingFrames();
        module.Process();
        // A module that leaves its queue no shorter would make this loop spin forever, so it is
        // treated as an error.
        if (module.PendingFrames() >= pending) throw std::logic_error("module takes no frame");
      }
    }
  }
}

}  // namespace before

void BM_TrayPassesFramesOnReference(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::unique_ptr<before::Module> > modules;
    for (int i = 0; i < kModules; ++i) modules.emplace_back(new before::PassOn);
    before::Run(modules, kFrames);
  }
  CountModuleFrames(state);
}
BENCHMARK(BM_TrayPassesFramesOnReference)->Unit(benchmark::kMillisecond);

}  // namespace

VT_BENCHMARK_MAIN_WITH_PYTHON()
