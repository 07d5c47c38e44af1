// Services, the context that holds them, logging and the project loader.

#include "bindings.h"

#include <kerrow/VtContext.h>
#include <kerrow/VtLogging.h>
#include <kerrow/VtParameter.h>
#include <kerrow/VtRandomService.h>
#include <kerrow/VtSummaryService.h>
#include <kerrow/load_project.h>
#include <kerrow/python/detail.h>
#include <quarnel/VtFileStager.h>

#include <boost/python.hpp>
#include <boost/python/raw_function.hpp>

#include <string>
#include <vector>

namespace bp = boost::python;
using kerrow::pybindings::numbers;
using kerrow::python::detail::raise;

namespace {

// --- random services ---


boost::shared_ptr<VtScriptedRandomService> make_scripted(const bp::object& uniform,
                                                         const bp::object& gaussian) {
  // Both lists go through numbers(), so a str or a non-number item raises TypeError. Both default
  // to empty lists in the registration below.
  return boost::shared_ptr<VtScriptedRandomService>(
      new VtScriptedRandomService(numbers(uniform, "uniform"), numbers(gaussian, "gaussian")));
}

// Builds a fresh list from the recorded upper bounds on each access, so Python gets a snapshot and
// not a view.
bp::list scripted_uniform_arguments(const VtScriptedRandomService& s) {
  bp::list result;
  for (double x : s.UniformArguments()) result.append(x);
  return result;
}
bp::list scripted_gaussian_arguments(const VtScriptedRandomService& s) {
  bp::list result;
  // Each recorded Gaussian argument is a pair, which is handed out as a (first, second) tuple.
  for (const auto& x : s.GaussianArguments()) result.append(bp::make_tuple(x.first, x.second));
  return result;
}

// --- summary service, dictionary-style ---

double summary_getitem(VtMapSummaryService& s, const std::string& name) {
  // find is used rather than ValueAt so that reading an absent name raises KeyError, as a dict
  // does. The registration documents ValueAt as starting a new name at 0.
  std::map<std::string, double>::const_iterator it = s.values().find(name);
  if (it == s.values().end()) {
    // The KeyError carries the name itself as its argument, as Python's dict does.
    PyErr_SetObject(PyExc_KeyError, bp::object(name).ptr());
    bp::throw_error_already_set();
  }
  return it->second;
}
void summary_setitem(VtMapSummaryService& s, const std::string& name, double value) {
  // Assigns through the reference ValueAt returns, which adds an absent name or overwrites an
  // existing one.
  s.ValueAt(name) = value;
}
void summary_delitem(VtMapSummaryService& s, const std::string& name) {
  // erase returns how many entries it removed, so zero means the name was absent.
  if (!s.values().erase(name)) {
    PyErr_SetObject(PyExc_KeyError, bp::object(name).ptr());
    bp::throw_error_already_set();
  }
}
bool summary_contains(const VtMapSummaryService& s, const std::string& name) {
  return s.values().count(name) != 0;
}
size_t summary_len(const VtMapSummaryService& s) { return s.values().size(); }
// values() is a std::map, so keys and items come out in sorted name order.
bp::list summary_keys(const VtMapSummaryService& s) {
  bp::list result;
  for (const auto& item : s.values()) result.append(item.first);
  return result;
}
bp::list summary_items(const VtMapSummaryService& s) {
  bp::list result;
  for (const auto& item : s.values()) result.append(bp::make_tuple(item.first, item.second));
  return result;
}
// fallback is None unless the caller gives a default, as set in the registration.
bp::object summary_get(const VtMapSummaryService& s, const std::string& name,
                       const bp::object& fallback) {
  std::map<std::string, double>::const_iterator it = s.values().find(name);
  return it == s.values().end() ? fallback : bp::object(it->second);
}
bp::object summary_iter(const VtMapSummaryService& s) {
  // Iterates over a list copied from the keys. Adding or deleting names during a Python loop
  // therefore never touches a live map iterator.
  return summary_keys(s).attr("__iter__")();
}
// Wraps ValueAt so that Python receives a plain double.
double summary_value_at(VtSummaryService& s, const std::string& name) { return s.ValueAt(name); }

// --- file stager ---

std::string staged_local_path(const VtStagedFile& f) { return f.GetLocalPath(); }

// --- the context: services by name ---

// A service is stored under the interface that modules look it up by;
// anything else is stored as the Python object itself.
template <class Interface>
bool put_as(VtContext& context, const std::string& name, const bp::object& value) {
  // Succeeds for any Python object whose class has Interface among its registered bases. For
  // example, a VtMT19937RandomService passes as VtRandomService.
  bp::extract<boost::shared_ptr<Interface> > x(value);
  if (!x.check()) return false;
  // The value is stored under the interface type, not the concrete class, so that get_as and
  // modules find it by the interface.
  context.Put<Interface>(name, x());
  return true;
}

void context_setitem(VtContext& context, const std::string& name, const bp::object& value) {
  // None is refused outright rather than stored, and the message points to del for removing an
  // entry.
  if (value.is_none()) raise(PyExc_TypeError, "the context holds no None: use del to remove '" + name + "'");
  // The alternatives are tried in order, and the first that matches stores the value. A value
  // matching none is kept as the Python object inside boost::any, and context_getitem finds it
  // again through Has<bp::object>.
  if (put_as<VtRandomService>(context, name, value)) return;
  if (put_as<VtSummaryService>(context, name, value)) return;
  if (put_as<VtFileStager>(context, name, value)) return;
  if (kerrow::pybindings::put_raylux_function(context, name, value)) return;
  context.PutAny(name, boost::any(value));
}

template <class Interface>
bool get_as(const VtContext& context, const std::string& name, bp::object& out) {
  // Checks the stored type as well as the name. A false result sends context_getitem on to its
  // next candidate.
  if (!context.Has<boost::shared_ptr<Interface> >(name)) return false;
  out = bp::object(context.Get<boost::shared_ptr<Interface> >(name));
  return true;
}

// Tries the same types in the same order as context_setitem, then plain Python objects. A name
// holding some other C++ type gets a KeyError that says so, and an absent name gets
// KeyError(name).
bp::object context_getitem(const VtContext& context, const std::string& name) {
  bp::object result;
  if (get_as<VtRandomService>(context, name, result) ||
      get_as<VtSummaryService>(context, name, result) ||
      get_as<VtFileStager>(context, name, result) ||
      kerrow::pybindings::get_raylux_function(context, name, result))
    return result;
  if (context.Has<bp::object>(name)) return context.Get<bp::object>(name);
  if (context.Has(name))
    raise(PyExc_KeyError, "the context item '" + name + "' is not a Python object");
  PyErr_SetObject(PyExc_KeyError, bp::object(name).ptr());
  bp::throw_error_already_set();
  // Never reached, because throw_error_already_set throws; it only satisfies the return type.
  return bp::object();
}

void context_delitem(VtContext& context, const std::string& name) {
  // Remove returns false when the name was absent, which becomes KeyError(name) as for a dict.
  if (!context.Remove(name)) {
    PyErr_SetObject(PyExc_KeyError, bp::object(name).ptr());
    bp::throw_error_already_set();
  }
}
bool context_contains(const VtContext& context, const std::string& name) { return context.Has(name); }
// Keys come in the order context.keys() yields them.
bp::list context_keys(const VtContext& context) {
  bp::list result;
  for (const std::string& key : context.keys()) result.append(key);
  return result;
}

// --- logging ---

// Hands every message to a Python callable (level, unit, file, line,
// function, text).  An error inside the callable is printed, never thrown
// into the code that logged.
class VtPythonLogSink : public VtLogSink {
 public:
  // Holds a reference to the callable, which keeps it alive for as long as this sink exists.
  explicit VtPythonLogSink(const bp::object& callback) : callback_(callback) {}
  void LogMessage(int level, const std::string& unit, const std::string& file, int line,
                  const std::string& function, const std::string& text) override {
    try {
      // The message text goes through detail::text before the call. The other fields use
      // Boost.Python's usual conversions.
      callback_(level, unit, file, line, function, kerrow::python::detail::text(text));
    } catch (const bp::error_already_set&) {
      // PyErr_Print reports and clears the Python error, so the code that logged carries on with
      // no error pending.
      PyErr_Print();
    }
  }

 private:
  bp::object callback_;
};

// Installs a sink: a VtLogSink, a Python callable, or None for the default
// sink.  Returns the sink it replaced.
VtLogSinkPtr set_log_sink(const bp::object& sink) {
  // An empty pointer asks SetKerrowLogger for the default sink. Like every branch, this returns
  // the sink that was replaced.
  if (sink.is_none()) return SetKerrowLogger(VtLogSinkPtr());
  // A VtLogSink passed from Python is installed as it is. It is checked before the callable test,
  // so it is never wrapped.
  bp::extract<VtLogSinkPtr> existing(sink);
  if (existing.check()) return SetKerrowLogger(existing());
  if (!PyCallable_Check(sink.ptr()))
    raise(PyExc_TypeError, "a log sink is a VtLogSink, a callable or None, not " +
                               kerrow::python::detail::type_name_of(sink));
  // Any other callable is wrapped. For example, set_log_sink(print) makes every message print as
  // level, unit, file, line, function and text.
  return SetKerrowLogger(VtLogSinkPtr(new VtPythonLogSink(sink)));
}

void log_message(int level, const std::string& unit, const std::string& file, int line,
                 const std::string& function, const std::string& text) {
  // The c_str pointers stay valid because the strings outlive the call.
  kerrow::detail::Log(level, unit.c_str(), file.c_str(), line, function.c_str(), text);
}

// A threshold given by its number or by its name ("info").
int log_level(const bp::object& value) {
  // A value that converts to text is treated only as a name. A negative result from
  // VtLogLevelFromName means no level has that name.
  std::string name;
  if (kerrow::parameter::Converter<std::string>::convert(value, name)) {
    const int level = VtLogLevelFromName(name);
    if (level < 0)
      raise(PyExc_ValueError, "'" + name + "' names no log level; use trace, debug, info, "
                              "notice, warn, error or fatal");
    return level;
  }
  int level = 0;
  if (!kerrow::parameter::Converter<int>::convert(value, level))
    raise(PyExc_TypeError, "a log level is a name or an int, not " +
                               kerrow::python::detail::type_name_of(value));
  // The upper end, VT_LOG_FATAL + 1, is the "nothing" level, which the error text calls 7. So 7
  // passes and 8 raises ValueError.
  if (level < VT_LOG_TRACE || level > VT_LOG_FATAL + 1)
    raise(PyExc_ValueError, "a log level is between 0 (trace) and 7 (nothing), not " +
                                std::to_string(level));
  return level;
}

// log_level validates first, so a bad level raises before anything changes and the current
// threshold stays in place.
void set_log_level(const bp::object& level) { SetKerrowLogThreshold(log_level(level)); }

void set_log_level_for_unit(const std::string& unit, const bp::object& level) {
  SetKerrowLogThresholdForUnit(unit, log_level(level));
}

}  // namespace

namespace kerrow {
namespace pybindings {

void register_services() {
  bp::class_<VtRandomService, VtRandomServicePtr, boost::noncopyable>(
      "VtRandomService", "Random numbers for modules.", bp::no_init)
      .def("UniformDeviate", &VtRandomService::UniformDeviate, bp::arg("upper"),
           "A uniform draw in [0, upper).")
      .def("GaussianDeviate", &VtRandomService::GaussianDeviate,
           (bp::arg("mean"), bp::arg("sigma")), "A Gaussian draw.");
  // Two constructors are offered: one with an explicit seed and one with none.
  bp::class_<VtMT19937RandomService, bp::bases<VtRandomService>,
             boost::shared_ptr<VtMT19937RandomService>, boost::noncopyable>(
      "VtMT19937RandomService", "A Mersenne twister: the same seed gives the same draws.",
      bp::init<uint32_t>(bp::arg("seed")))
      .def(bp::init<>());
  // Declared no_init with a make_constructor __init__, because the C++ constructor takes vectors.
  bp::class_<VtScriptedRandomService, bp::bases<VtRandomService>,
             boost::shared_ptr<VtScriptedRandomService>, boost::noncopyable>(
      "VtScriptedRandomService",
      "Returns the values it was given, in order; running out is a fatal error.", bp::no_init)
      .def("__init__",
           bp::make_constructor(&make_scripted, bp::default_call_policies(),
                                (bp::arg("uniform") = bp::list(), bp::arg("gaussian") = bp::list())))
      .add_property("uniform_calls", &VtScriptedRandomService::UniformCalls,
                    "How many uniform draws were made.")
      .add_property("gaussian_calls", &VtScriptedRandomService::GaussianCalls,
                    "How many Gaussian draws were made.")
      .add_property("uniform_arguments", &scripted_uniform_arguments,
                    "The upper bound of each uniform draw, in order.")
      .add_property("gaussian_arguments", &scripted_gaussian_arguments,
                    "The (mean, sigma) of each Gaussian draw, in order.");

  // The base exposes only ValueAt. The dictionary protocol belongs to the map subclass below.
  bp::class_<VtSummaryService, VtSummaryServicePtr, boost::noncopyable>(
      "VtSummaryService", "Numbers that modules report at the end of a run, by name.", bp::no_init)
      .def("ValueAt", &summary_value_at, bp::arg("name"),
           "The value under name; a new name starts at 0.");
  // Unlike its base, this class has no no_init, so VtMapSummaryService() builds one with its
  // default constructor.
  bp::class_<VtMapSummaryService, bp::bases<VtSummaryService>,
             boost::shared_ptr<VtMapSummaryService>, boost::noncopyable>(
      "VtMapSummaryService", "A summary service that is a dictionary of numbers.")
      .def("__getitem__", &summary_getitem, bp::arg("name"))
      .def("__setitem__", &summary_setitem, (bp::arg("name"), bp::arg("value")))
      .def("__delitem__", &summary_delitem, bp::arg("name"))
      .def("__contains__", &summary_contains, bp::arg("name"))
      .def("__len__", &summary_len)
      .def("__iter__", &summary_iter)
      .def("keys", &summary_keys, "The names, sorted.")
      .def("items", &summary_items, "The (name, value) pairs, sorted by name.")
      .def("get", &summary_get, (bp::arg("name"), bp::arg("default") = bp::object()));

  bp::class_<VtStagedFile, VtStagedFilePtr, boost::noncopyable>(
      "VtStagedFile", "A file made readable on the local disk.", bp::no_init)
      .add_property("local_path", &staged_local_path, "The path to read the file from.")
      .def("GetLocalPath", &staged_local_path, "The path to read the file from.");
  bp::class_<VtFileStager, VtFileStagerPtr, boost::noncopyable>(
      "VtFileStager", "Maps the names of input files to readable local paths.", bp::no_init)
      .def("WillReadLater", &VtFileStager::WillReadLater, bp::arg("path"),
           "Announces a file that will be read later.")
      .def("GetReadablePath", &VtFileStager::GetReadablePath, bp::arg("path"),
           "The file made readable (VtStagedFile).");
  // There is no Python constructor, so instances come only from the static create.
  bp::class_<VtTrivialFileStager, bp::bases<VtFileStager>, boost::shared_ptr<VtTrivialFileStager>,
             boost::noncopyable>("VtTrivialFileStager", "Every file is local already.", bp::no_init)
      .def("create", &VtTrivialFileStager::create, "A new trivial stager.")
      .staticmethod("create");

  // The function classes are registered here, among the services, so that VtRayluxFunction
  // conversions exist before any context item is set from Python.
  register_raylux();

  // Declared noncopyable and no_init, so Python cannot create a context and only works on existing
  // ones.
  bp::class_<VtContext, boost::noncopyable>(
      "VtContext", "Named services: context[name] = service.", bp::no_init)
      .def("__setitem__", &context_setitem, (bp::arg("name"), bp::arg("service")))
      .def("__getitem__", &context_getitem, bp::arg("name"))
      .def("__delitem__", &context_delitem, bp::arg("name"))
      .def("__contains__", &context_contains, bp::arg("name"))
      .def("keys", &context_keys, "The names, sorted.");

  // VtLogSink is registered so that set_log_sink can accept an existing sink and hand back the one
  // it replaced.
  bp::class_<VtLogSink, VtLogSinkPtr, boost::noncopyable>(
      "VtLogSink", "Receives every log message of the process.", bp::no_init);
  bp::def("set_log_sink", &set_log_sink, bp::arg("sink"),
          "Installs a log sink (a VtLogSink, a callable taking level, unit, file, line, "
          "function and text, or None for the default); returns the one it replaced.");
  bp::def("log_message", &log_message,
          (bp::arg("level"), bp::arg("unit"), bp::arg("file"), bp::arg("line"),
           bp::arg("function"), bp::arg("text")),
          "Hands one message to the framework's logger.");
  bp::def("set_log_level", &set_log_level, bp::arg("level"),
          "The lowest level that the default sink prints: a name ('trace', 'debug', 'info', "
          "'notice', 'warn', 'error', 'fatal') or a number (0 trace ... 6 fatal, 7 nothing).");
  bp::def("set_log_level_for_unit", &set_log_level_for_unit, (bp::arg("unit"), bp::arg("level")),
          "The lowest level that the default sink prints for one unit's messages (a module "
          "class such as 'VtTray', a project such as 'velmor', or 'Python'); it replaces the "
          "general level for them.");
  // GetKerrowLogThreshold is bound directly, returning the general threshold as a number and not
  // as a name.
  bp::def("get_log_level", &GetKerrowLogThreshold,
          "The lowest level that the default sink prints, as a number.");
  // verbose is true unless the caller passes False.
  bp::def("load_project", &load_project, (bp::arg("name"), bp::arg("verbose") = true),
          "Loads a project library (\"libvelmor\") so that its modules and classes register.");
}

}  // namespace pybindings
}  // namespace kerrow
