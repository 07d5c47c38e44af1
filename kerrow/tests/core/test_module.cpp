/*
 * Tests the module framework: creating modules by class name, reading and converting their
 * parameters, the records that logging produces, frames and the frame mixer, running chains of
 * modules in a tray, and the random and summary services. The test modules below are driven either
 * alone through ModuleHarness, whose Push returns what a module emits, or as a chain in a VtTray
 * that runs until its source suspends. Collected() and Finished() are function-local statics that
 * outlive each tray, so the tests using them clear them first. The tests count log records, so an
 * added log call in a test module can break them.
 */
#include <kerrow/VtConditionalModule.h>
#include <kerrow/VtFactory.h>
#include <kerrow/VtRandomService.h>
#include <kerrow/VtSummaryService.h>
#include <kerrow/VtTray.h>
#include <kerrow/load_project.h>
#include <kerrow/testing/LogCapture.h>
#include <kerrow/testing/ModuleHarness.h>

#include <boost/python.hpp>
#include <gtest/gtest.h>

namespace bp = boost::python;
using kerrow::testing::ModuleHarness;
using kerrow::testing::ScopedLogCapture;

// The test modules live at namespace scope so that their names print plainly.
struct Payload : VtFrameObject {
  // The value records which count or frame index produced the payload, so tests can check where a
  // key came from.
  explicit Payload(int v = 0) : value(v) {}
  int value;
};
struct OtherPayload : VtFrameObject {};

// Reads one parameter of each kind and records what it read.
class ParameterProbe : public VtConditionalModule {
 public:
  // These defaults are exactly what Parameters.DefaultsAreRead expects; "Random" has no default,
  // so Configure leaves random null.
  explicit ParameterProbe(const VtContext& context) : VtConditionalModule(context) {
    GetConfiguration().Add("Real", "a double", 1.5);
    GetConfiguration().Add("Flag", "a bool", false);
    GetConfiguration().Add("Count", "an integer", 3);
    GetConfiguration().Add("Small", "an unsigned byte", 7);
    GetConfiguration().Add("Name", "a text", std::string("Default"));
    GetConfiguration().Add("Reals", "a list of doubles", bp::list());
    GetConfiguration().Add("Names", "a list of texts", bp::list());
    GetConfiguration().Add("Random", "a random service");
    GetConfiguration().Add("Fail", "fail fatally in Configure", false);
    AddOutBox("OutBox");
  }

  // Reads every parameter in declaration order; a wrong value makes GetParameter log once and
  // throw VtParameterTypeError, so nothing after it is read. The single log_info is the one record
  // Logging.MessagesCarryUnitFileLineAndSignature expects.
  void Configure() override {
    GetParameter("Real", real);
    GetParameter("Flag", flag);
    GetParameter("Count", count);
    GetParameter("Small", small);
    GetParameter("Name", name);
    GetParameter("Reals", reals);
    GetParameter("Names", names);
    GetParameter("Random", random);
    bool fail = false;
    GetParameter("Fail", fail);
    // log_fatal logs at level 6 and throws, so log_info below is never reached; with the default
    // count this reads "Probe failed with 3.".
    if (fail) log_fatal("Probe failed with %d.", count);
    log_info("configured %s", name.c_str());
  }

  // Handles only DAQ frames; frames of any other stop pass through without a "Seen" key, as
  // Modules.StopsWithoutAHandlerPassUnchanged checks.
  void DAQ(VtFramePtr frame) override {
    frame->Put("Seen", boost::make_shared<Payload>(count));
    PushFrame(frame);
  }

  double real = 0;
  // Starts at values that differ from the defaults (flag true, count 0), so a test sees whether
  // Configure really read them.
  bool flag = true;
  int count = 0;
  unsigned char small = 0;
  std::string name;
  std::vector<double> reals;
  std::vector<std::string> names;
  VtRandomServicePtr random;
};

// Emits frames of the stops it is given, then asks to stop.
class StopSource : public VtModule {
 public:
  explicit StopSource(const VtContext& context) : VtModule(context) {
    // Each character becomes the stop of one frame; the tray tests set other strings such as
    // "GQCQ".
    GetConfiguration().Add("Stops", "one character per frame", std::string("GQQ"));
    AddOutBox("OutBox");
  }
  void Configure() override { GetParameter("Stops", stops_); }
  // Emits one frame per call and suspends once every stop is used. Each frame gets "Index" plus
  // its stop character, holding its position: for "GQCQ" these are IndexG 0, IndexQ 1, IndexC 2,
  // IndexQ 3.
  void Process() override {
    if (next_ >= stops_.size()) {
      RequestSuspension();
      return;
    }
    VtFramePtr frame(new VtFrame(VtFrame::Stream(stops_[next_])));
    frame->Put("Index" + std::string(1, stops_[next_]), boost::make_shared<Payload>(next_));
    ++next_;
    PushFrame(frame);
  }

 private:
  std::string stops_;
  size_t next_ = 0;
};

// Collects what reaches the end of a tray.
std::vector<VtFramePtr>& Collected() {
  // One vector shared by all tests and trays; a test must clear it before it runs a tray.
  static std::vector<VtFramePtr> frames;
  return frames;
}
class Collector : public VtModule {
 public:
  explicit Collector(const VtContext& context) : VtModule(context) {}
  void Process() override {
    // PopFrame can return null, and only real frames are kept; Collector declares no outbox and
    // ends the chain.
    if (VtFramePtr frame = PopFrame()) Collected().push_back(frame);
  }
};

// Overrides Process without taking frames: fit only to drive a tray.
class Sleeper : public VtModule {
 public:
  explicit Sleeper(const VtContext& context) : VtModule(context) { AddOutBox("OutBox"); }
  // Never pops a frame; Tray.ALaterModuleThatTakesNoFrameStopsTheRunInsteadOfHanging expects the
  // run to throw an error naming this module.
  void Process() override {}
};

// Its default is of a type that Python does not know.
struct Unconvertible {};
class BadDefault : public VtModule {
 public:
  explicit BadDefault(const VtContext& context) : VtModule(context) {
    // Creating this module must fail with a runtime_error that names the class and Boost.Python's
    // "No to_python" conversion error.
    GetConfiguration().Add("Thing", "cannot be a Python object", Unconvertible());
  }
};

// Every Finish call of a Failer, in order.
std::vector<std::string>& Finished() {
  // Names in the order Finish was called, so tests can check tray order and that each module
  // finishes once.
  static std::vector<std::string> names;
  return names;
}
// A type of its own, so the tray test can check by typeid that a handler's exception reaches the
// caller unchanged.
struct ModuleFailure : std::logic_error {
  using std::logic_error::logic_error;
};
// Passes frames on, and fails where it is told to.
class Failer : public VtModule {
 public:
  explicit Failer(const VtContext& context) : VtModule(context) {
    GetConfiguration().Add("FailIn", "Configure, DAQ or Finish; empty: nowhere", std::string());
    AddOutBox("OutBox");
  }
  void Configure() override {
    GetParameter("FailIn", fail_in_);
    // log_fatal throws, so later modules are never configured: in the "a Configure fails" case
    // only 'a' finishes.
    if (fail_in_ == "Configure") log_fatal("'%s' fails in Configure.", GetName().c_str());
  }
  // At the second DAQ frame, with an exception of its own type.
  void DAQ(VtFramePtr frame) override {
    // The && keeps daq_frames_ counting only when failing in DAQ; the first DAQ frame passes and
    // the second throws, so with "GQQQ" the third never reaches 'b'.
    if (fail_in_ == "DAQ" && ++daq_frames_ == 2) throw ModuleFailure(GetName() + " fails");
    PushFrame(frame);
  }
  void Finish() override {
    // Recorded before the possible failure, so a failing Finish still shows as called.
    Finished().push_back(GetName());
    if (fail_in_ == "Finish") log_fatal("'%s' fails in Finish.", GetName().c_str());
  }

 private:
  std::string fail_in_;
  int daq_frames_ = 0;
};

// The Factory tests and VtTray::AddModule create these classes by their class names.
VT_MODULE(ParameterProbe);
VT_MODULE(Failer);
VT_MODULE(Sleeper);
VT_MODULE(BadDefault);
VT_MODULE(StopSource);
VT_MODULE(Collector);

TEST(Factory, CreatesRegisteredModulesByName) {
  EXPECT_TRUE(VtFactory::Instance().Has("ParameterProbe"));
  EXPECT_EQ(VtFactory::Instance().GetProject("ParameterProbe"), "kerrow");
  VtContext context;
  VtModulePtr module = VtFactory::Instance().Create("ParameterProbe", context);
  EXPECT_NE(dynamic_cast<ParameterProbe*>(module.get()), nullptr);
}

TEST(Factory, UnknownModuleNameIsAnErrorNamingIt) {
  VtContext context;
  try {
    VtFactory::Instance().Create("NoSuchModule", context);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("'NoSuchModule'"), std::string::npos) << e.what();
  }
}

TEST(Factory, APythonErrorInAConstructorBecomesAClearError) {
  VtContext context;
  ScopedLogCapture capture;
  try {
    VtFactory::Instance().Create("BadDefault", context);
    FAIL();
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("Cannot create a module of class 'BadDefault': No to_python"),
              std::string::npos)
        << what;
  }
  // The Python conversion error must be turned into the C++ exception and not left pending in the
  // interpreter.
  EXPECT_FALSE(PyErr_Occurred());
}

TEST(LoadProject, MissingLibraryIsAnErrorNamingIt) {
  ScopedLogCapture capture;
  try {
    load_project("libnosuchproject", false);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("libnosuchproject"), std::string::npos) << e.what();
  }
  EXPECT_THROW(load_project("../lib/libkerrow", false), std::runtime_error);
}

TEST(Parameters, DefaultsAreRead) {
  ModuleHarness h("ParameterProbe", "probe");
  h.Configure();
  ParameterProbe& m = dynamic_cast<ParameterProbe&>(h.module());
  EXPECT_EQ(m.real, 1.5);
  EXPECT_FALSE(m.flag);
  EXPECT_EQ(m.count, 3);
  EXPECT_EQ(m.small, 7);
  EXPECT_EQ(m.name, "Default");
  EXPECT_TRUE(m.reals.empty());
  EXPECT_FALSE(m.random);
}

TEST(Parameters, SetValuesOfEveryKindAreConverted) {
  ModuleHarness h("ParameterProbe", "probe");
  bp::list reals;
  reals.append(1);
  reals.append(2.5);
  bp::list names;
  names.append("a");
  names.append("b");
  // The int 2 becomes the double 2.0, and 255 is the top of unsigned char; the error test shows
  // 256 is refused.
  h.Set("Real", 2).Set("Flag", true).Set("Count", -4).Set("Small", 255).Set("Name", std::string("x"));
  h.Set("Reals", reals).Set("Names", names);
  h.Configure();
  ParameterProbe& m = dynamic_cast<ParameterProbe&>(h.module());
  EXPECT_EQ(m.real, 2.0);
  EXPECT_TRUE(m.flag);
  EXPECT_EQ(m.count, -4);
  EXPECT_EQ(m.small, 255);
  EXPECT_EQ(m.name, "x");
  EXPECT_EQ(m.reals, (std::vector<double>{1.0, 2.5}));
  EXPECT_EQ(m.names, (std::vector<std::string>{"a", "b"}));
}

TEST(Parameters, TextNamingAContextItemResolvesToIt) {
  ModuleHarness h("ParameterProbe", "probe");
  VtRandomServicePtr rng(new VtMT19937RandomService(3));
  // The text parameter "MyRandom" resolves to this same pointer, not a copy of the service.
  h.context().Put<VtRandomService>("MyRandom", rng);
  h.Set("Random", std::string("MyRandom")).Configure();
  EXPECT_EQ(dynamic_cast<ParameterProbe&>(h.module()).random, rng);
}

TEST(Parameters, WrongTypeLogsTheErrorAndRethrows) {
  struct Case {
    const char* parameter;
    bp::object value;
  };
  // An int that no double holds (10**400).
  const bp::object too_large(bp::handle<>(
      PyLong_FromString(("1" + std::string(400, '0')).c_str(), nullptr, 10)));
  // A list whose second element fails conversion must fail as a whole.
  bp::list reals_too_large;
  reals_too_large.append(1.0);
  reals_too_large.append(too_large);
  // Each value is the wrong kind or out of range: text for a double, 2.5 for an int, 256 for a
  // byte, an int for a text, text for a list, a name absent from the context.
  const std::vector<Case> cases = {
      {"Real", bp::object("fast")},   {"Count", bp::object(2.5)},
      {"Small", bp::object(256)},     {"Name", bp::object(3)},
      {"Reals", bp::object("1,2")},   {"Random", bp::object("NotInTheContext")},
      {"Real", too_large},            {"Reals", reals_too_large},
  };
  for (const Case& c : cases) {
    // A fresh harness per case, so an earlier Set does not carry over; the capture starts after
    // Set, so only Configure's records count.
    ModuleHarness h("ParameterProbe", "probe");
    h.Set(c.parameter, c.value);
    ScopedLogCapture capture;
    try {
      h.Configure();
      ADD_FAILURE() << c.parameter;
    } catch (const VtParameterTypeError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("parameter '") + c.parameter + "'"),
                std::string::npos)
          << e.what();
    }
    // Exactly one record: GetParameter's error at level 5 from unit VtModule, naming the module
    // class, instance and parameter.
    ASSERT_EQ(capture.records().size(), 1u) << c.parameter;
    const VtLogRecord& r = capture.records()[0];
    EXPECT_EQ(r.level, 5);
    EXPECT_EQ(r.unit, "VtModule");
    EXPECT_EQ(r.text, std::string("Error in ParameterProbe module 'probe', getting parameter '") +
                          c.parameter + "'");
  }
}

TEST(Parameters, UndeclaredParameterIsAnErrorNamingItAndTheModule) {
  ModuleHarness h("ParameterProbe", "probe");
  ScopedLogCapture capture;
  try {
    // Set itself throws for an undeclared name, before Configure runs.
    h.Set("Gian", 1.0);
    FAIL();
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("'Gian'"), std::string::npos) << what;
    EXPECT_NE(what.find("'probe'"), std::string::npos) << what;
  }
}

TEST(Logging, MessagesCarryUnitFileLineAndSignature) {
  ModuleHarness h("ParameterProbe", "probe");
  ScopedLogCapture capture;
  h.Configure();
  ASSERT_EQ(capture.records().size(), 1u);
  const VtLogRecord& r = capture.records()[0];
  // Level 2 is log_info's; the unit is VtConditionalModule, not this file's CoreTests, and
  // function is the full signature.
  EXPECT_EQ(r.level, 2);
  EXPECT_EQ(r.unit, "VtConditionalModule");
  EXPECT_EQ(r.text, "configured Default");
  EXPECT_NE(r.file.find("test_module.cpp"), std::string::npos);
  EXPECT_GT(r.line, 0);
  EXPECT_EQ(r.function, "virtual void ParameterProbe::Configure()");
}

TEST(Logging, FatalLogsAtSixAndThrowsWithTheSignature) {
  ModuleHarness h("ParameterProbe", "probe");
  h.Set("Fail", true);
  ScopedLogCapture capture;
  try {
    h.Configure();
    FAIL();
  } catch (const std::runtime_error& e) {
    // The thrown text is the logged text with " (in " plus the function signature appended.
    EXPECT_STREQ(e.what(),
                 "Probe failed with 3. (in virtual void ParameterProbe::Configure())");
  }
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].level, 6);
  EXPECT_EQ(capture.records()[0].text, "Probe failed with 3.");
}

// The free test function below expects its log_warn to report this unit.
VT_FILE_LOG_UNIT("CoreTests");

TEST(Logging, FileUnitAndFormatting) {
  ScopedLogCapture capture;
  log_warn("%d of %s at %.2f", 3, "x", 0.125);
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].unit, "CoreTests");
  // printf formatting: 0.125 with "%.2f" gives "0.12", and log_warn logs at level 4.
  EXPECT_EQ(capture.records()[0].text, "3 of x at 0.12");
  EXPECT_EQ(capture.records()[0].level, 4);
}

TEST(Modules, StopsWithoutAHandlerPassUnchanged) {
  ModuleHarness h("ParameterProbe", "probe");
  // Every stop but DAQ, including the unnamed 'X', comes out as the same frame with no keys added.
  for (VtFrame::Stream stop : {VtFrame::Geometry, VtFrame::Calibration, VtFrame::DetectorStatus,
                               VtFrame::Physics, VtFrame::Simulation, VtFrame::Stream('X')}) {
    VtFramePtr frame(new VtFrame(stop));
    std::vector<VtFramePtr> out = h.Push(frame);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], frame);
    EXPECT_EQ(frame->size(), 0u) << stop.str();
  }
  std::vector<VtFramePtr> out = h.Push(VtFramePtr(new VtFrame(VtFrame::DAQ)));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0]->Has("Seen"));
}

TEST(Frame, PutAndTypedGet) {
  VtFrame frame(VtFrame::DAQ);
  frame.Put("a", boost::make_shared<Payload>(5));
  EXPECT_EQ(frame.Get<Payload>("a")->value, 5);
  // A value of another type, or a missing key, gives a null pointer rather than an exception.
  EXPECT_FALSE(frame.Get<OtherPayload>("a"));
  EXPECT_FALSE(frame.Get<Payload>("missing"));
  EXPECT_TRUE(frame.Has("a"));
  EXPECT_EQ(frame.keys(), std::vector<std::string>{"a"});
  ScopedLogCapture capture;
  try {
    // A duplicate key throws, names the key, and leaves the first value (5) in place; a null
    // object is refused too.
    frame.Put("a", boost::make_shared<Payload>(6));
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("'a'"), std::string::npos);
  }
  EXPECT_EQ(frame.Get<Payload>("a")->value, 5);
  EXPECT_THROW(frame.Put("b", VtFrameObjectConstPtr()), std::runtime_error);
  frame.Delete("a");
  EXPECT_FALSE(frame.Has("a"));
}

// The mixer keeps the latest frame of each non-event stop: g2 replaces g1, so Geo is 2. Their keys
// are added to later frames and marked foreign, while DAQ contents never pass to a later DAQ
// frame, and Purge drops every foreign key.
TEST(Frame, MixerCarriesLatestNonEventStops) {
  VtFrameMixer mixer;
  VtFramePtr g1(new VtFrame(VtFrame::Geometry));
  g1->Put("Geo", boost::make_shared<Payload>(1));
  mixer.Mix(g1);
  VtFramePtr g2(new VtFrame(VtFrame::Geometry));
  g2->Put("Geo", boost::make_shared<Payload>(2));
  mixer.Mix(g2);
  VtFramePtr c(new VtFrame(VtFrame::Calibration));
  c->Put("Cal", boost::make_shared<Payload>(3));
  mixer.Mix(c);
  EXPECT_EQ(c->Get<Payload>("Geo")->value, 2);
  EXPECT_TRUE(c->IsForeign("Geo"));
  VtFramePtr q(new VtFrame(VtFrame::DAQ));
  q->Put("Hits", boost::make_shared<Payload>(4));
  mixer.Mix(q);
  EXPECT_EQ(q->Get<Payload>("Geo")->value, 2);
  EXPECT_EQ(q->Get<Payload>("Cal")->value, 3);
  EXPECT_FALSE(q->IsForeign("Hits"));
  EXPECT_EQ(q->GetStop("Geo"), VtFrame::Geometry);
  VtFramePtr q2(new VtFrame(VtFrame::DAQ));
  mixer.Mix(q2);
  EXPECT_FALSE(q2->Has("Hits"));  // events are not carried into events
  q->Purge();
  EXPECT_EQ(q->keys(), std::vector<std::string>{"Hits"});
}

// "GQCQ" gives four frames. Frame 1, the first DAQ, carries IndexG mixed in and the probe's Seen;
// frame 0, Geometry, has no Seen; frame 3 carries IndexC but not the earlier DAQ's IndexQ as
// foreign.
TEST(Tray, RunsTheChainAndMixesDriverFrames) {
  Collected().clear();
  VtTray tray;
  tray.AddModule("StopSource", "source");
  tray.AddModule("ParameterProbe", "probe");
  tray.AddModule("Collector", "end");
  tray.SetParameter("source", "Stops", bp::object("GQCQ"));
  tray.Execute();
  ASSERT_EQ(Collected().size(), 4u);
  EXPECT_EQ(Collected()[1]->GetStop(), VtFrame::DAQ);
  EXPECT_TRUE(Collected()[1]->Has("IndexG"));
  EXPECT_TRUE(Collected()[1]->Has("Seen"));
  EXPECT_TRUE(Collected()[3]->Has("IndexC"));
  EXPECT_FALSE(Collected()[3]->Has("IndexQ") && Collected()[3]->IsForeign("IndexQ"));
  EXPECT_FALSE(Collected()[0]->Has("Seen"));
}

TEST(Tray, FeedsEmptyDAQFramesToANonDrivingFirstModule) {
  Collected().clear();
  VtTray tray;
  tray.AddModule("ParameterProbe", "probe");
  tray.AddModule("Collector", "end");
  // With no driving module the tray feeds empty DAQ frames, three here; without a count, Execute
  // throws.
  tray.Execute(3);
  ASSERT_EQ(Collected().size(), 3u);
  EXPECT_TRUE(Collected()[2]->Has("Seen"));

  VtTray unbounded;
  unbounded.AddModule("ParameterProbe", "probe");
  ScopedLogCapture capture;
  EXPECT_THROW(unbounded.Execute(), std::runtime_error);
}

TEST(Tray, ALaterModuleThatTakesNoFrameStopsTheRunInsteadOfHanging) {
  VtTray tray;
  tray.AddModule("StopSource", "source");
  tray.AddModule("Sleeper", "sleeper");
  ScopedLogCapture capture;
  try {
    tray.Execute();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("'sleeper'"), std::string::npos) << e.what();
  }
}

// However a run ends, each module whose Configure returned finishes once, in
// tray order, and a failing Finish keeps no other module from finishing.  The
// error that reaches the caller is the run's own, or else the first of a
// Finish, as it was thrown and logged; a later Finish error is logged at the
// fatal level.  Finish again does nothing, and the tray does not run again.
TEST(Tray, EveryConfiguredModuleFinishesOnceHoweverTheRunEnds) {
  // One scenario per case: what each Failer does, the expected exception type and the prefix of
  // its text, the Finish order, and the prefixes of the fatal log records.
  struct Case {
    const char* name;
    std::vector<std::string> fail_in;  // of the Failers a, b, c after a StopSource
    const std::type_info* error;       // null: none
    std::string text;
    std::vector<std::string> finished;
    std::vector<std::string> fatal;  // the texts of the fatal log records
  } cases[] = {
      {"normal end", {"", "", ""}, nullptr, "", {"a", "b", "c"}, {}},
      {"a handler fails", {"", "DAQ", ""}, &typeid(ModuleFailure), "b fails", {"a", "b", "c"}, {}},
      {"a handler and a Finish fail",
       {"Finish", "DAQ", ""},
       &typeid(ModuleFailure),
       "b fails",
       {"a", "b", "c"},
       {"'a' fails in Finish.", "Finish of module 'a' failed: 'a' fails in Finish. (in "}},
      {"a Configure fails",
       {"", "Configure", ""},
       &typeid(std::runtime_error),
       "'b' fails in Configure. (in ",
       {"a"},
       {"'b' fails in Configure."}},
      {"two Finishes fail at the end",
       {"Finish", "Finish", ""},
       &typeid(std::runtime_error),
       "'a' fails in Finish. (in ",
       {"a", "b", "c"},
       {"'a' fails in Finish.", "'b' fails in Finish.",
        "Finish of module 'b' failed: 'b' fails in Finish. (in "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Finished().clear();
    VtTray tray;
    tray.AddModule("StopSource", "source");
    // Three DAQ frames, enough for a Failer set to "DAQ" to reach its failing second frame.
    tray.SetParameter("source", "Stops", bp::object("GQQQ"));
    for (size_t i = 0; i < c.fail_in.size(); ++i) {
      // The Failers are named 'a', 'b', 'c' from their index.
      const std::string name(1, char('a' + i));
      tray.AddModule("Failer", name);
      tray.SetParameter(name, "FailIn", bp::object(c.fail_in[i]));
    }
    ScopedLogCapture capture;
    try {
      tray.Execute();
      EXPECT_EQ(c.error, nullptr) << "no error";
    } catch (const std::exception& e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_EQ(typeid(e), *c.error) << e.what();
      // A prefix match, since a logged fatal error's text continues with the function signature.
      EXPECT_EQ(std::string(e.what()).find(c.text), 0u) << e.what();
    }
    EXPECT_EQ(Finished(), c.finished);
    std::vector<std::string> fatal;
    for (const auto& record : capture.records())
      if (record.level == VT_LOG_FATAL) fatal.push_back(record.text);
    ASSERT_EQ(fatal.size(), c.fatal.size());
    for (size_t i = 0; i < fatal.size(); ++i) EXPECT_EQ(fatal[i].find(c.fatal[i]), 0u) << fatal[i];

    // A second Finish must call no Finish again, and a finished tray refuses to Execute.
    tray.Finish();
    EXPECT_EQ(Finished(), c.finished);
    EXPECT_THROW(tray.Execute(), std::runtime_error);
  }
}

TEST(Tray, RepeatedInstanceNameIsAnError) {
  VtTray tray;
  tray.AddModule("ParameterProbe", "probe");
  ScopedLogCapture capture;
  EXPECT_THROW(tray.AddModule("ParameterProbe", "probe"), std::runtime_error);
  // SetParameter on an instance name that was never added is an error too.
  EXPECT_THROW(tray.SetParameter("nobody", "Real", bp::object(1.0)), std::runtime_error);
}

TEST(Services, ScriptedRandomReturnsItsValuesThenFails) {
  // The first list feeds UniformDeviate and the second GaussianDeviate, in order, whatever the
  // mean and width passed; the arguments are recorded. With two Gaussian values the third call
  // throws "only 2 values", and the second uniform call throws too.
  VtScriptedRandomService rng({0.25}, {-0.5, 1.5});
  EXPECT_EQ(rng.GaussianDeviate(0.0, 1.7), -0.5);
  EXPECT_EQ(rng.UniformDeviate(1.0), 0.25);
  EXPECT_EQ(rng.GaussianDeviate(3.0, 0.0), 1.5);
  EXPECT_EQ(rng.GaussianCalls(), 2u);
  EXPECT_EQ(rng.UniformCalls(), 1u);
  EXPECT_EQ(rng.GaussianArguments()[0], std::make_pair(0.0, 1.7));
  ScopedLogCapture capture;
  try {
    rng.GaussianDeviate(0.0, 1.0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("only 2 values"), std::string::npos) << e.what();
  }
  EXPECT_THROW(rng.UniformDeviate(1.0), std::runtime_error);
}

TEST(Services, MersenneTwisterIsReproducibleAndInRange) {
  // a and b share a seed and draw uniform, then Gaussian, in the same order, so they stay equal;
  // the mean of 1000 Gaussian draws must lie within 0.1 of 1.0, and seed 43 gives another draw.
  VtMT19937RandomService a(42), b(42), c(43);
  double sum = 0;
  for (int i = 0; i < 1000; ++i) {
    const double u = a.UniformDeviate(2.0);
    EXPECT_EQ(u, b.UniformDeviate(2.0));
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 2.0);
    sum += a.GaussianDeviate(1.0, 0.5);
    b.GaussianDeviate(1.0, 0.5);
  }
  EXPECT_NEAR(sum / 1000, 1.0, 0.1);
  EXPECT_NE(a.UniformDeviate(1.0), c.UniformDeviate(1.0));
  VtMapSummaryService summary;
  // ValueAt gives a reference to a value that starts at zero for a new key, so += 2.5 leaves 2.5.
  summary.ValueAt("x") += 2.5;
  EXPECT_EQ(summary.ValueAt("x"), 2.5);
}
