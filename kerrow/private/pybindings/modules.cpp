// Modules written in Python (VtModule, VtConditionalModule), the tray and the
// test harness.

#include "bindings.h"

#include <kerrow/VtConditionalModule.h>
#include <kerrow/VtLogging.h>
#include <kerrow/VtModule.h>
#include <kerrow/VtTray.h>
#include <kerrow/python/detail.h>
#include <kerrow/testing/ModuleHarness.h>

#include <boost/python.hpp>

#include <string>
#include <vector>

namespace bp = boost::python;

namespace {

// Reaches VtModule's members for subclasses, which Python code calls on
// its own modules.  A pointer to a protected member named through a derived
// class may be applied to any VtModule.
struct ModuleAccess : VtModule {
  // Only a frame goes on: None would be a null frame, which crashes the
  // tray's frame mixer or is dropped by the next module.
  static VtFramePtr frame_of(const VtModule& m, const bp::object& frame) {
    // bp::extract only tests convertibility here; nothing is converted until x() is called.
    // Boost.Python's shared_ptr converter accepts None as an empty pointer, so check() alone would
    // let None through, hence the separate is_none test.
    bp::extract<VtFramePtr> x(frame);
    // Any other object, such as an int or a list of frames, gets a TypeError naming the module and
    // describing the object through kerrow::parameter::Describe.
    if (frame.is_none() || !x.check())
      kerrow::python::detail::raise(PyExc_TypeError,
                                    "Module '" + m.GetName() + "' can push only frames, not " +
                                        kerrow::parameter::Describe(frame) + ".");
    return x();
  }
  static void add_out_box(VtModule& m, const std::string& box) {
    // AddOutBox is protected in VtModule. Naming it through ModuleAccess is allowed inside this
    // class, and the result still has the type pointer-to-member-of-VtModule, so it can be applied
    // to m even though m is no ModuleAccess. Every wrapper below uses the same trick.
    void (VtModule::*f)(const std::string&) = &ModuleAccess::AddOutBox;
    (m.*f)(box);
  }
  static void push_frame(VtModule& m, const bp::object& frame, const std::string& box) {
    // The frame passes through frame_of first, so a None or non-frame argument raises TypeError
    // before PushFrame sees it; box picks the out-box.
    void (VtModule::*f)(VtFramePtr, const std::string&) = &ModuleAccess::PushFrame;
    (m.*f)(frame_of(m, frame), box);
  }
  static void request_suspension(VtModule& m) {
    void (VtModule::*f)() = &ModuleAccess::RequestSuspension;
    (m.*f)();
  }
  static VtFramePtr pop_frame(VtModule& m) {
    // An empty pointer, which the PopFrame docstring promises for an empty in-box, reaches Python
    // as None through Boost.Python's shared_ptr conversion.
    VtFramePtr (VtModule::*f)() = &ModuleAccess::PopFrame;
    return (m.*f)();
  }
  // A module that reads files itself notes them as VtReader does, so that a
  // writer of its tray refuses to truncate one, and refuses one itself that a
  // writer configured before it writes.  Names as file_name takes them; a
  // lone name is a list of one.
  static void set_input_files(const VtModule& m, const bp::object& paths) {
    // A str, bytes or os.PathLike object (anything with __fspath__) counts as one name, and
    // anything else is iterated; without this test, list("a.i3") would split the name into
    // letters. Example: "a.i3" gives ["a.i3"], while ("a.i3", "b.i3") gives two items. A
    // non-iterable such as 5 fails in bp::list with Python's TypeError.
    const bool one = PyUnicode_Check(paths.ptr()) || PyBytes_Check(paths.ptr()) ||
                     PyObject_HasAttrString(paths.ptr(), "__fspath__");
    bp::list items;
    if (one)
      items.append(paths);
    else
      items = bp::list(paths);
    std::vector<std::string> files;
    // CheckFileName is a const protected member, so this pointer has a const member-function type;
    // each name is checked under the label "SetInputFiles" before the writer lookup.
    void (VtModule::*check)(const std::string&, const std::string&) const =
        &ModuleAccess::CheckFileName;
    for (bp::stl_input_iterator<bp::object> it(items), end; it != end; ++it) {
      files.push_back(kerrow::pybindings::file_name(*it));
      (m.*check)("SetInputFiles", files.back());
      // A writer configured before this module has the file open already.
      const auto writer = VtContext::FindSameFile(m.GetContext().GetOutputFiles(), files.back());
      // FindSameFile returns a pair: first names the writing module and is empty when no output
      // file matches, and second is that writer's file, printed next to this module's spelling of
      // it.
      if (!writer.first.empty())
        log_fatal("Module '%s': SetInputFiles '%s' is the file '%s' that the module '%s' writes; "
                  "reading it would feed the run its own output without end.",
                  m.GetName().c_str(), files.back().c_str(), writer.second.c_str(),
                  writer.first.c_str());
    }
    // The whole list, in input order, is recorded under this module's name in one call after the
    // loop.
    m.GetContext().SetInputFiles(m.GetName(), files);
  }
  static bp::object get_parameter(const VtModule& m, const std::string& name) {
    // GetParameter is a member template; instantiating it with bp::object hands back the value as
    // a Python object, with no C++ type conversion. value starts as None and is filled by the
    // call.
    void (VtModule::*f)(const std::string&, bp::object&) const =
        &ModuleAccess::GetParameter<bp::object>;
    bp::object value;
    (m.*f)(name, value);
    return value;
  }
};

// The Python class object of VtModule, where the default handlers live.
PyTypeObject* module_class() {
  // Raises unless class_<VtModule> in register_modules has already registered the class; call()
  // reaches this only from a wrapper that a Python instance of that class created.
  return bp::converter::registered<VtModule>::converters.get_class_object();
}

// A module whose operations a Python subclass may override.  An operation
// that the subclass does not define behaves as in Base.
template <class Base>
class VtPythonModule : public Base, public bp::wrapper<Base> {
 public:
  // The Python object owns this one, so the back pointer is borrowed.
  VtPythonModule(PyObject* self, const VtContext& context) : Base(context) {
    // Stores self as the wrapper's owner, which get_owner in SetName and call() reads back; no
    // reference is taken.
    bp::detail::initialize_wrapper(self, this);
  }

  // Error texts name the Python class, not this wrapper.
  void SetName(const std::string& name) override {
    // With no owner, as for an object built in C++ alone, the class name is left as it was. A
    // Python subclass named MyFilter sets "MyFilter", since a class defined in Python has its bare
    // name as tp_name.
    if (PyObject* self = bp::detail::wrapper_base_::get_owner(*this))
      this->SetClassName(Py_TYPE(self)->tp_name);
    Base::SetName(name);
  }

  void Configure() override {
    // Every operation below follows this pattern: a Python method the subclass defines runs;
    // otherwise the C++ Base version runs.
    if (!call("Configure")) Base::Configure();
  }
  void Process() override {
    if (!call("Process")) Base::Process();
  }
  void Finish() override {
    if (!call("Finish")) Base::Finish();
  }
  void DAQ(VtFramePtr frame) override {
    if (!call("DAQ", frame)) Base::DAQ(frame);
  }
  void Physics(VtFramePtr frame) override {
    if (!call("Physics", frame)) Base::Physics(frame);
  }
  void Geometry(VtFramePtr frame) override {
    if (!call("Geometry", frame)) Base::Geometry(frame);
  }
  void Calibration(VtFramePtr frame) override {
    if (!call("Calibration", frame)) Base::Calibration(frame);
  }
  void DetectorStatus(VtFramePtr frame) override {
    if (!call("DetectorStatus", frame)) Base::DetectorStatus(frame);
  }
  void Simulation(VtFramePtr frame) override {
    if (!call("Simulation", frame)) Base::Simulation(frame);
  }
  void OtherStops(VtFramePtr frame) override {
    if (!call("OtherStops", frame)) Base::OtherStops(frame);
  }

 private:
  // Returns true only when a Python override was found and called; false sends the caller to Base.
  // A Python exception inside the method leaves through method(args...) as Boost.Python's
  // error_already_set, so Base does not run then.
  template <class... Args>
  bool call(const char* name, const Args&... args) {
    PyObject* self = bp::detail::wrapper_base_::get_owner(*this);
    if (!self) return false;
    // Returns a new reference or null; the handle built below takes over that reference.
    PyObject* raw = PyObject_GetAttrString(self, name);
    if (!raw) {
      // A missing attribute leaves an AttributeError set; clearing it keeps that error from
      // surfacing in a later, unrelated Python call.
      PyErr_Clear();
      return false;
    }
    bp::object method{bp::handle<>(raw)};
    // The default on VtModule itself is no override: it would call back here.
    PyObject* base = PyDict_GetItemString(module_class()->tp_dict, name);
    // A subclass that did not define the method yields a bound method whose function is the one
    // .def stored in VtModule's dict, while an override yields a different function.
    // PyDict_GetItemString gives a borrowed reference, or null when the name is absent, and then
    // nothing matches. An attribute that is not a bound method is always called.
    if (PyMethod_Check(raw) && PyMethod_GET_FUNCTION(raw) == base) return false;
    // The arguments are converted through their registered converters, and the return value is
    // dropped.
    method(args...);
    return true;
  }
};

// The default operations, as VtModule has them (called without virtual
// dispatch, since a subclass' override may call them).
void default_configure(VtModule& m) { m.VtModule::Configure(); }
void default_process(VtModule& m) { m.VtModule::Process(); }
void default_finish(VtModule& m) { m.VtModule::Finish(); }
// Every frame stop binds this as its Python default, so self.Physics(frame) on a module without an
// override runs VtModule::DAQ, not the stop's own C++ handler.
void default_handler(VtModule& m, VtFramePtr frame) { m.VtModule::DAQ(frame); }

void add_parameter(VtModule& m, const std::string& name, const std::string& help,
                   const bp::object& default_value) {
  // Both overloads share the name AddParameter, and Boost.Python tries the later .def first; a
  // three-argument call fails that one's arity and lands here.
  m.GetConfiguration().Add(name, help, default_value);
}
void add_parameter_without_default(VtModule& m, const std::string& name, const std::string& help) {
  m.GetConfiguration().Add(name, help);
}
void push_frame_default(VtModule& m, const bp::object& frame) {
  ModuleAccess::push_frame(m, frame, "OutBox");
}
std::string module_name(const VtModule& m) { return m.GetName(); }

// --- the tray ---

std::string tray_add_by_name(VtTray& tray, const std::string& class_name,
                             const std::string& instance) {
  return tray.AddModule(class_name, instance)->GetName();
}
std::string tray_add_module(VtTray& tray, VtModulePtr module, const std::string& instance) {
  return tray.AddModule(module, instance)->GetName();
}
bool tray_has_module(const VtTray& tray, const std::string& instance) {
  // True exactly when GetModule yields a non-empty pointer for that name, so an unknown name gives
  // False rather than an error.
  return static_cast<bool>(tray.GetModule(instance));
}
bp::list tray_module_names(const VtTray& tray) {
  bp::list names;
  for (const VtModulePtr& m : tray.modules()) names.append(m->GetName());
  return names;
}
void tray_execute(VtTray& tray) { tray.Execute(); }
void tray_execute_n(VtTray& tray, unsigned n) { tray.Execute(n); }

// --- the harness ---

typedef kerrow::testing::ModuleHarness Harness;

void harness_set(Harness& h, const std::string& name, const bp::object& value) { h.Set(name, value); }
void harness_configure(Harness& h) { h.Configure(); }
bp::list harness_push(Harness& h, VtFramePtr frame) {
  // Each harness call that yields frames passes its result through frame_list, so Python receives
  // a list.
  return kerrow::pybindings::frame_list(h.Push(frame));
}
bp::list harness_process(Harness& h) { return kerrow::pybindings::frame_list(h.Process()); }
bp::list harness_output(const Harness& h, const std::string& box) {
  return kerrow::pybindings::frame_list(h.Output(box));
}

}  // namespace

namespace kerrow {
namespace pybindings {

// Order matters: VtModule must be registered before VtConditionalModule names it in bp::bases, and
// before any module_class() lookup.
void register_modules() {
  typedef VtPythonModule<VtModule> PyModule;
  typedef VtPythonModule<VtConditionalModule> PyConditionalModule;
  // return_internal_reference<> keeps the first argument (the module, tray or harness) alive as
  // long as the returned reference lives.
  const bp::return_internal_reference<> internal;

  // The held type derives from VtModule, so Boost.Python passes the new Python object as the first
  // constructor argument, before the context, and each instance gets its owner that way. The free
  // functions take VtModule& and work on any instance.
  bp::class_<VtModule, boost::shared_ptr<PyModule>, boost::noncopyable>(
      "VtModule",
      "A module written in Python: derive from it, call VtModule.__init__(self, context), "
      "declare parameters and out-boxes, and define Configure, the stop handlers (DAQ, "
      "Physics, Geometry, Calibration, DetectorStatus, Simulation, OtherStops), Process for a "
      "driving module, and Finish as needed.  A handler that is not defined pushes the frame "
      "on.",
      bp::init<const VtContext&>(bp::arg("context")))
      .def("Configure", &default_configure, "Called once before the run: reads the parameters.")
      .def("Process", &default_process, "Called again and again in a driving module: makes frames.")
      .def("Finish", &default_finish, "Called once after the run.")
      .def("DAQ", &default_handler, bp::arg("frame"), "Handles a DAQ frame: pushes it on.")
      .def("Physics", &default_handler, bp::arg("frame"), "Handles a Physics frame: pushes it on.")
      .def("Geometry", &default_handler, bp::arg("frame"),
           "Handles a Geometry frame: pushes it on.")
      .def("Calibration", &default_handler, bp::arg("frame"),
           "Handles a Calibration frame: pushes it on.")
      .def("DetectorStatus", &default_handler, bp::arg("frame"),
           "Handles a DetectorStatus frame: pushes it on.")
      .def("Simulation", &default_handler, bp::arg("frame"),
           "Handles a Simulation frame: pushes it on.")
      .def("OtherStops", &default_handler, bp::arg("frame"),
           "Handles a frame of any other stop: pushes it on.")
      .def("AddParameter", &add_parameter, (bp::arg("name"), bp::arg("help"), bp::arg("default")),
           "Declares a parameter, in the constructor.")
      .def("AddParameter", &add_parameter_without_default, (bp::arg("name"), bp::arg("help")),
           "Declares a parameter without a default, in the constructor.")
      .def("GetParameter", &ModuleAccess::get_parameter, bp::arg("name"),
           "The value that the steering script set, or else the default.")
      .def("AddOutBox", &ModuleAccess::add_out_box, bp::arg("name"),
           "Declares an out-box besides \"OutBox\", in the constructor.")
      .def("PushFrame", &push_frame_default, bp::arg("frame"), "Sends the frame on to \"OutBox\".")
      .def("PushFrame", &ModuleAccess::push_frame, (bp::arg("frame"), bp::arg("box")),
           "Sends the frame on to the out-box box.")
      .def("PopFrame", &ModuleAccess::pop_frame, "The next frame of the in-box, or None.")
      .def("RequestSuspension", &ModuleAccess::request_suspension,
           "Ends the run of a driving module after this call of Process.")
      .def("SetInputFiles", &ModuleAccess::set_input_files, bp::arg("paths"),
           "Notes the files that this module reads (one name or a list), as VtReader notes "
           "its own: a VtWriter of the tray then refuses to write one of them, and a file "
           "that a VtWriter configured before this module writes is refused here.  Call it in "
           "Configure, with every file the module will read, before it opens one.")
      .def("GetName", &module_name, "The instance name that AddModule gave it.")
      .add_property("name", &module_name, "The instance name that AddModule gave it.")
      .add_property("context", bp::make_function(&VtModule::GetContext, internal),
                    "The services of the tray (VtContext).");

  // Its held wrapper applies the same override lookup over VtConditionalModule. It declares no
  // methods of its own and inherits all of VtModule's through bp::bases.
  bp::class_<VtConditionalModule, boost::shared_ptr<PyConditionalModule>, bp::bases<VtModule>,
             boost::noncopyable>(
      "VtConditionalModule",
      "A module that acts only on the frames for which its parameter 'If', a callable taking "
      "the frame, returns true; others pass on.",
      bp::init<const VtContext&>(bp::arg("context")));

  // The static_cast selects the non-const overload of context.
  bp::class_<VtTray, boost::shared_ptr<VtTray>, boost::noncopyable>(
      "VtTrayCore", "The C++ tray that kerrow.VtTray drives.", bp::init<>())
      .add_property("context", bp::make_function(
                                   static_cast<VtContext& (VtTray::*)()>(&VtTray::context), internal),
                    "The services that the modules find (VtContext).")
      .def("AddModuleByName", &tray_add_by_name, (bp::arg("class_name"), bp::arg("instance")))
      .def("AddModuleObject", &tray_add_module, (bp::arg("module"), bp::arg("instance")))
      .def("SetParameter", &VtTray::SetParameter,
           (bp::arg("instance"), bp::arg("name"), bp::arg("value")))
      .def("HasModule", &tray_has_module, bp::arg("instance"))
      .def("UniqueName", &VtTray::UniqueName, bp::arg("base"))
      .def("ModuleNames", &tray_module_names, "The instance names, in tray order.")
      .def("Configure", &VtTray::Configure)
      .def("Execute", &tray_execute, "Runs until the driving module ends the run.")
      .def("Execute", &tray_execute_n, bp::arg("n"), "Runs n frames of the driving module.")
      .def("Finish", &VtTray::Finish);

  // bp::optional lets ModuleHarnessCore(class_name) call the one-argument constructor.
  bp::class_<Harness, boost::shared_ptr<Harness>, boost::noncopyable>(
      "ModuleHarnessCore", "The C++ harness that kerrow.testing.ModuleHarness drives.",
      bp::init<std::string, bp::optional<std::string> >((bp::arg("class_name"), bp::arg("instance"))))
      .add_property("context", bp::make_function(&Harness::context, internal),
                    "The services that the module finds (VtContext).")
      .add_property("module", bp::make_function(&Harness::module, internal), "The module.")
      .add_property("suspension_requested", &Harness::SuspensionRequested,
                    "Whether the module asked to end the run.")
      .def("Set", &harness_set, (bp::arg("name"), bp::arg("value")))
      .def("Configure", &harness_configure)
      .def("Push", &harness_push, bp::arg("frame"))
      .def("Process", &harness_process)
      .def("Output", &harness_output, bp::arg("box"))
      .def("Finish", &Harness::Finish);
}

}  // namespace pybindings
}  // namespace kerrow
