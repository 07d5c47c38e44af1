#ifndef KERROW_VTMODULE_H_INCLUDED
#define KERROW_VTMODULE_H_INCLUDED

#include <kerrow/VtConfiguration.h>
#include <kerrow/VtContext.h>
#include <kerrow/VtFrame.h>
#include <kerrow/VtLogging.h>
#include <kerrow/VtParameter.h>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <deque>
#include <map>
#include <string>

// A module of a processing chain.  The framework constructs it with its
// context, sets its parameters, calls Configure once, then Process once per
// frame (a driving module: again and again until it requests suspension), and
// Finish at the end.  The default Process takes the next frame of the in-box
// and hands it to the handler of its stop; a handler that a module does not
// override pushes the frame on unchanged.
class VtModule {
  VT_LOG_UNIT("VtModule");

 public:
  typedef boost::function<void(VtFramePtr)> OutBoxSink;

  explicit VtModule(const VtContext& context);
  virtual ~VtModule();

  virtual void Configure();
  // Called by the framework; reads framework parameters, then Configure.
  virtual void Configure_();
  // Whether the frame reaches its stop handler or is pushed on untouched.
  // Frames go to the ShouldDo* tests by reference and move into the
  // handlers, so passing a frame on costs no reference-count updates.
  virtual bool ShouldDoProcess(const VtFramePtr& frame);
  virtual void Process();
  virtual void Finish();
  virtual void SetName(const std::string& name);

  virtual void DAQ(VtFramePtr frame);
  virtual bool ShouldDoDAQ(const VtFramePtr& frame);
  virtual void Physics(VtFramePtr frame);
  virtual bool ShouldDoPhysics(const VtFramePtr& frame);
  virtual void Geometry(VtFramePtr frame);
  virtual bool ShouldDoGeometry(const VtFramePtr& frame);
  virtual void Calibration(VtFramePtr frame);
  virtual bool ShouldDoCalibration(const VtFramePtr& frame);
  virtual void DetectorStatus(VtFramePtr frame);
  virtual bool ShouldDoDetectorStatus(const VtFramePtr& frame);
  virtual void Simulation(VtFramePtr frame);
  virtual bool ShouldDoSimulation(const VtFramePtr& frame);
  virtual void OtherStops(VtFramePtr frame);
  virtual bool ShouldDoOtherStops(const VtFramePtr& frame);
  virtual void Flush();

  const std::string& GetName() const { return name_; }
  // The module's class name: the demangled C++ name unless a module made
  // elsewhere (a Python class) set its own.
  std::string GetClassName() const;
  void SetClassName(const std::string& name) { class_name_ = name; }
  const VtContext& GetContext() const { return context_; }
  VtConfiguration& GetConfiguration() { return configuration_; }
  const VtConfiguration& GetConfiguration() const { return configuration_; }

  // --- for the framework (tray, harness) ---
  // Where the frames pushed to an out-box go; an unconnected out-box drops them.
  void ConnectOutBox(const std::string& box, OutBoxSink sink);
  bool HasOutBox(const std::string& box) const { return outboxes_.count(box) != 0; }
  std::vector<std::string> GetOutBoxes() const;
  void Enqueue(VtFramePtr frame) { inbox_.push_back(std::move(frame)); }
  bool HasPendingFrames() const { return !inbox_.empty(); }
  size_t PendingFrames() const { return inbox_.size(); }
  // True when the last Process call found nothing to process: the module is
  // not a driving module.
  bool Starved() const { return starved_; }
  bool SuspensionRequested() const { return suspension_requested_; }
  void ClearSuspension() { suspension_requested_ = false; }

 protected:
  void AddOutBox(const std::string& box);
  void PushFrame(VtFramePtr frame);
  void PushFrame(VtFramePtr frame, const std::string& box);
  void RequestSuspension() { suspension_requested_ = true; }
  // The next frame of the in-box, or null.
  VtFramePtr PopFrame();

  // Converts the configured value of the parameter to T.  Failing that, a
  // text value names an item of the context that is taken instead.  Failing
  // both, logs "Error in <class> module '<name>', getting parameter
  // '<parameter>'" at error level and re-throws.
  template <class T>
  void GetParameter(const std::string& name, T& value) const {
    try {
      boost::python::object configured = configuration_.Get(name);
      if (kerrow::parameter::Converter<T>::convert(configured, value)) return;
      std::string text;
      if (kerrow::parameter::Converter<std::string>::convert(configured, text) &&
          context_.Has<T>(text)) {
        value = context_.Get<T>(text);
        return;
      }
      kerrow::parameter::ThrowConversionError(name, configured, typeid(T));
    } catch (...) {
      LogParameterError(name);
      throw;
    }
  }

  // Dispatches a frame to the handler of its stop (after ShouldDoProcess).
  void Dispatch(VtFramePtr frame);

  // Fatal, naming the parameter, when the file name that it gave holds a NUL
  // character: the system would open the file named by the text before it.
  void CheckFileName(const std::string& parameter, const std::string& path) const;

 private:
  void LogParameterError(const std::string& name) const;

  const VtContext& context_;
  VtConfiguration configuration_;
  std::string name_;
  std::string class_name_;
  std::map<std::string, OutBoxSink> outboxes_;
  std::deque<VtFramePtr> inbox_;
  bool starved_;
  bool suspension_requested_;
};

typedef boost::shared_ptr<VtModule> VtModulePtr;

#endif
