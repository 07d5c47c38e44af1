// The dual-PMT converter as the framework drives it: parameters, stops,
// conversion of both photon forms and the summary entry.
#include <dataclasses/VtCalibration.h>
#include <dataclasses/VtCompressedPhoton.h>
#include <dataclasses/VtDetectorStatus.h>
#include <dataclasses/VtMCPE.h>
#include <dataclasses/VtModuleGeo.h>
#include <dataclasses/VtOMGeo.h>
#include <dataclasses/VtPhoton.h>
#include <kerrow/VtRandomService.h>
#include <kerrow/VtSummaryService.h>
#include <kerrow/testing/LogCapture.h>
#include <kerrow/testing/ModuleHarness.h>
#include <raylux/VtRayluxFunction.h>

#include <boost/make_shared.hpp>
#include <boost/python.hpp>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace bp = boost::python;
using kerrow::testing::ModuleHarness;
using kerrow::testing::ScopedLogCapture;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Infinity feeds the factor, radius and photon-position checks. The expected messages print these
// values as "inf" and "-inf", and NaN as "nan", even when the NaN is negated.
const double kRadius = 0.1651;
// Every ModuleHarness is built from this class name. kUnit holds the same text, and each log
// record, fatal ones included, is expected to carry it as its unit.
const char* const kClass = "VtPhotonToMCPEConverterForKLAV";
const std::string kUnit = "VtPhotonToMCPEConverterForKLAV";
// These are the full function signatures expected in fatal records and in the thrown text.
// kConvertFull and kConvertCompact differ only in the photon series type, so a test picks one from
// its Form.
const std::string kConfigure = "virtual void VtPhotonToMCPEConverterForKLAV::Configure()";
const std::string kDAQ = "virtual void VtPhotonToMCPEConverterForKLAV::DAQ(VtFramePtr)";
const std::string kConvertFull =
    "VtMCPESeriesMapPtr VtPhotonToMCPEConverterForKLAV::Convert(VtFramePtr) [with PhotonMapType "
    "= VtMap<ModuleKey, VtVector<VtPhoton> >; VtMCPESeriesMapPtr = "
    "boost::shared_ptr<VtMap<OMKey, std::vector<VtMCPE> > >; VtFramePtr = "
    "boost::shared_ptr<VtFrame>]";
const std::string kConvertCompact =
    "VtMCPESeriesMapPtr VtPhotonToMCPEConverterForKLAV::Convert(VtFramePtr) [with PhotonMapType "
    "= VtMap<ModuleKey, VtVector<VtCompressedPhoton> >; VtMCPESeriesMapPtr = "
    "boost::shared_ptr<VtMap<OMKey, std::vector<VtMCPE> > >; VtFramePtr = "
    "boost::shared_ptr<VtFrame>]";

// --- builders -------------------------------------------------------------

// Module and PMT geometry.  Every module looks down (the identity
// orientation); its PMT 1 sits 0.1 below the centre, looking down too.
struct Geometry {
  // The maps are shared pointers, so a test can clear or overwrite entries after Add, as the
  // geometry cases do. PutInto then stores these same objects in the frame.
  VtOMGeoMapPtr pmts = boost::make_shared<VtOMGeoMap>();
  VtModuleGeoMapPtr modules = boost::make_shared<VtModuleGeoMap>();

  // Add registers the module and only its PMT 1. PMT 0 never gets a geometry entry, yet the
  // conversion tests expect hits on PMT 0. A map holding only PMT 0 is refused with "OM (21/7/1)
  // not found". The PMT position is centre plus pmtOffset, so an offset of (0,0,-0.2471) moves it
  // outside the range the check accepts. Add returns *this, so calls chain.
  Geometry& Add(const ModuleKey& key, const VtPosition& centre,
                const VtPosition& pmtOffset = VtPosition(0, 0, -0.1),
                const VtOrientation& pmtOrientation = VtOrientation()) {
    (*modules)[key] = VtModuleGeo(centre, VtOrientation(), kRadius);
    (*pmts)[OMKey(key.GetString(), key.GetOM(), 1)] =
        VtOMGeo(centre + pmtOffset, pmtOrientation, 0.01);
    return *this;
  }
  // Geometry is stored under the two keys the converter reads. The geometry-check test relies on
  // these key names when it leaves one out or puts the wrong type under it.
  void PutInto(VtFrame& frame) const {
    frame.Put("VtOMGeoMap", pmts);
    frame.Put("VtModuleGeoMap", modules);
  }
};

// The wavelength is fixed at 400 nm, which appears in messages as "(wavelength 400nm)". The
// default speed of 0.25 turns extra path into time in the oversize test. The particle ID (id, 7)
// is what the expected VtMCPE values are built from.
VtPhoton Photon(const VtPosition& pos, const VtDirection& dir, double time, uint64_t id,
                double weight = 1.0, double speed = 0.25) {
  VtPhoton p;
  p.SetPos(pos);
  p.SetDir(dir);
  p.SetTime(time);
  p.SetWeight(weight);
  p.SetSpeed(speed);
  p.SetWavelength(400e-9);
  p.SetParticleID(VtParticleID(id, 7));
  return p;
}

// Photons on the sphere of a module centred at c: coming from below (the
// side that PMT 1 looks at), from above, and from the side.
VtPhoton FromBelow(const VtPosition& c, double t, uint64_t id, double w = 1.0) {
  // Each builder places the photon exactly kRadius from the centre, aimed straight at it. All
  // three therefore pass the on-sphere check under the default radius and oversize factor 1.
  return Photon(c + VtPosition(0, 0, -kRadius), VtDirection(0.0, 0.0, 1.0), t, id, w);
}
VtPhoton FromAbove(const VtPosition& c, double t, uint64_t id, double w = 1.0) {
  return Photon(c + VtPosition(0, 0, kRadius), VtDirection(0.0, 0.0, -1.0), t, id, w);
}
VtPhoton FromSide(const VtPosition& c, double t, uint64_t id, double w = 1.0) {
  return Photon(c + VtPosition(kRadius, 0, 0), VtDirection(-1.0, 0.0, 0.0), t, id, w);
}

// An ordered list of module keys, each with its photon list, that PhotonMap turns into either map
// form. An entry with an empty list still creates the module's key in the map. Tests use this to
// have a module's geometry checked with no photons.
typedef std::vector<std::pair<ModuleKey, std::vector<VtPhoton> > > Photons;

// kForms drives the loops that run a test once per photon form. Name labels each run in
// SCOPED_TRACE.
enum Form { kFull, kCompact };
const Form kForms[] = {kFull, kCompact};
const char* Name(Form f) { return f == kFull ? "full photons" : "compact photons"; }

// Both branches walk the list in the same order and key each series by its ModuleKey. The compact
// form converts each photon through VtCompressedPhoton(p), so the two maps hold the same photons
// in different series types.
VtFrameObjectConstPtr PhotonMap(const Photons& photons, Form form) {
  if (form == kFull) {
    VtPhotonSeriesMapPtr map = boost::make_shared<VtPhotonSeriesMap>();
    for (const auto& entry : photons)
      (*map)[entry.first].assign(entry.second.begin(), entry.second.end());
    return map;
  }
  VtCompressedPhotonSeriesMapPtr map = boost::make_shared<VtCompressedPhotonSeriesMap>();
  for (const auto& entry : photons) {
    VtVector<VtCompressedPhoton>& series = (*map)[entry.first];
    for (const VtPhoton& p : entry.second) series.push_back(VtCompressedPhoton(p));
  }
  return map;
}

// A null geometry or photon list leaves those keys out of the frame. key lets a test put the
// photons under a configured name, or under a name the converter does not read.
VtFramePtr DAQFrame(const Geometry* geometry, const Photons* photons, Form form = kFull,
                    const std::string& key = "PropagatedPhotons") {
  VtFramePtr frame = boost::make_shared<VtFrame>(VtFrame::DAQ);
  if (geometry) geometry->PutInto(*frame);
  if (photons) frame->Put(key, PhotonMap(*photons, form));
  return frame;
}

// Only PMTs 0 and 1 of module (21,7) get an entry. Tests push this frame only to satisfy the
// converter's need for a calibration object.
VtFramePtr CalibrationFrame(double efficiency = 1.0) {
  VtFramePtr frame = boost::make_shared<VtFrame>(VtFrame::Calibration);
  VtCalibrationPtr calibration = boost::make_shared<VtCalibration>();
  calibration->domCal[OMKey(21, 7, 0)].relativeDomEff = efficiency;
  calibration->domCal[OMKey(21, 7, 1)].relativeDomEff = efficiency;
  frame->Put("VtCalibration", calibration);
  return frame;
}

// The default is an empty status map. It satisfies the need for a status frame while listing no
// PMT at all.
VtFramePtr StatusFrame(const std::map<OMKey, VtDOMStatus>& entries = {}) {
  VtFramePtr frame = boost::make_shared<VtFrame>(VtFrame::DetectorStatus);
  VtDetectorStatusPtr status = boost::make_shared<VtDetectorStatus>();
  status->domStatus = entries;
  frame->Put("VtDetectorStatus", status);
  return frame;
}

typedef boost::shared_ptr<VtScriptedRandomService> ScriptedPtr;

// The context of every test: acceptance functions under "wlen", "ang"
// (0.25 + 0.25 c: 0.5 from below, 0 from above, 0.25 from the side) and
// "device" (no native evaluation), and a random service with these draws.
ScriptedPtr Prepare(ModuleHarness& h, const std::vector<double>& draws = {}) {
  // The tests count draws through UniformCalls. A count of zero proves that a check stopped the
  // conversion before any random number was used.
  ScriptedPtr rng = boost::make_shared<VtScriptedRandomService>(draws, std::vector<double>());
  VtContext& c = h.context();
  c.Put<VtRandomService>("VtRandomService", rng);
  // "half" is used only by the probability test. "ang" is the polynomial 0.25 + 0.25x. "device"
  // wraps a native constant in a function that lacks native evaluation, which Configure refuses.
  c.Put<const VtRayluxFunction>("wlen", boost::make_shared<VtRayluxConstant>(1.0));
  c.Put<const VtRayluxFunction>("half", boost::make_shared<VtRayluxConstant>(0.5));
  c.Put<const VtRayluxFunction>(
      "ang", boost::make_shared<VtRayluxPolynomial>(std::vector<double>{0.25, 0.25}));
  c.Put<const VtRayluxFunction>(
      "device", boost::make_shared<VtRayluxOpenCLOnly>(boost::make_shared<VtRayluxConstant>(1.0)));
  // Only the two acceptances are set here, and every other parameter keeps its default. A DAQ
  // frame therefore needs a calibration frame first, unless the test turns on
  // ReplaceRelativeDOMEfficiencyWithDefault.
  h.Set("WavelengthAcceptance", std::string("wlen"));
  h.Set("AngularAcceptance", std::string("ang"));
  return rng;
}

// A configured converter that needs no calibration frame.
ScriptedPtr PrepareConfigured(ModuleHarness& h, const std::vector<double>& draws = {}) {
  ScriptedPtr rng = Prepare(h, draws);
  // Replacing the efficiency removes the need for a calibration frame. The quiet capture swallows
  // the kNoRandomLine record that Configure logs when RandomService is unset.
  h.Set("ReplaceRelativeDOMEfficiencyWithDefault", true);
  ScopedLogCapture quiet;
  h.Configure();
  return rng;
}

// What a call logged and threw.
struct Outcome {
  // records holds every non-fatal record in logging order, so tests compare whole message
  // sequences.
  std::vector<VtLogRecord> records;  // all but the fatal one
  std::string fatalText, fatalUnit, fatalFunction;
  std::string thrown;  // empty: nothing thrown
};

// Only std::runtime_error is caught, and any other exception escapes and fails the test. If
// several fatal records were logged, the last one fills the fatal fields.
Outcome Observe(const std::function<void()>& f) {
  Outcome o;
  ScopedLogCapture capture;
  try {
    f();
  } catch (const std::runtime_error& e) {
    o.thrown = e.what();
  }
  for (const VtLogRecord& r : capture.records()) {
    if (r.level == VT_LOG_FATAL) {
      o.fatalText = r.text;
      o.fatalUnit = r.unit;
      o.fatalFunction = r.function;
    } else {
      o.records.push_back(r);
    }
  }
  return o;
}

// A fatal failure with exactly this text, from this function.
void ExpectFatal(const Outcome& o, const std::string& text, const std::string& function) {
  // ExpectFatal checks both the log record and the exception. The thrown text must be the logged
  // text plus " (in <function>)", for example "Photon with negative weight found. (in " followed
  // by kConvertFull and ")".
  EXPECT_EQ(text, o.fatalText);
  EXPECT_EQ(kUnit, o.fatalUnit);
  EXPECT_EQ(function, o.fatalFunction);
  EXPECT_EQ(text + " (in " + function + ")", o.thrown);
}

// A DAQ frame of geometry and photons in form stops the run with text before
// any draw, logging nothing else and pushing nothing.
void ExpectDAQFrameStops(ModuleHarness& h, const Geometry& geometry, const Photons& photons,
                         Form form, const ScriptedPtr& rng, const std::string& text) {
  // Beyond the fatal record, this demands no other log records, zero draws and no frame pushed on.
  // Together these show the refusal happens before any photon reaches the random draw.
  std::vector<VtFramePtr> out;
  const Outcome o = Observe([&] { out = h.Push(DAQFrame(&geometry, &photons, form)); });
  ExpectFatal(o, text, form == kFull ? kConvertFull : kConvertCompact);
  EXPECT_TRUE(o.records.empty());
  EXPECT_EQ(0u, rng->UniformCalls());
  EXPECT_TRUE(out.empty());
}

// Only level and text are kept, so expected lists ignore unit and function. Tests check those
// separately where they matter.
std::vector<std::pair<int, std::string> > Messages(const std::vector<VtLogRecord>& records) {
  std::vector<std::pair<int, std::string> > m;
  for (const VtLogRecord& r : records) m.push_back(std::make_pair(r.level, r.text));
  return m;
}

// Python's repr gives the form the expected table uses: quoted strings such as
// 'PropagatedPhotons', None, False and 1.0.
std::string Repr(const bp::object& o) {
  return bp::extract<std::string>(bp::import("builtins").attr("repr")(o));
}

// Configure logs this at level 2 whenever RandomService is unset, whether or not the context holds
// a service.
const char* const kNoRandomLine =
    "No random service provided as a parameter, trying to get one from the context..";

// --- the module ------------------------------------------------------------

TEST(KLAVConverter, DeclaresItsParametersInOrder) {
  // defaultRepr is the Python repr of the declared default, compared as text so that None and
  // False stay distinct from 0.
  struct Declared {
    std::string name, help, defaultRepr;
  };
  const std::vector<Declared> expected = {
      {"RandomService", "A random number generating service (derived from VtRandomService).",
       "None"},
      {"InputPhotonSeriesMapName", "Name of the input VtPhotonSeriesMap frame object.",
       "'PropagatedPhotons'"},
      {"OutputMCPESeriesMapName", "Name of the output VtMCPESeries frame object.",
       "'MCPESeriesMap'"},
      {"WavelengthAcceptance",
       "Wavelength acceptance of the (D)OM as a VtWlenDependedValue object.", "None"},
      {"AngularAcceptance", "Angular acceptance of the (D)OM as a VtWlenDependedValue object.",
       "None"},
      {"DOMOversizeFactor",
       "Specifiy the \"oversize factor\" (i.e. DOM radius scaling factor) you used during the "
       "Raylux run.\nThe photon arrival times will be corrected. In practice this means your "
       "large spherical DOMs will\nbecome ellipsoids.",
       "1.0"},
      {"DOMPancakeFactor",
       "Specifiy the \"pancake factor\" of a DOM. This is the factor a DOM has been *shrunk* "
       "again\n(in the direction of the photon) after oversizing. You should set this to "
       "whatever\nvalue you used during running VtRayluxModule. And most of the time this is "
       "the same as the\noversize factor.",
       "1.0"},
      {"DOMRadiusWithoutOversize",
       "Specifiy the DOM radius. Do not include oversize factors here.", "0.1651"},
      {"DefaultRelativeDOMEfficiency",
       "Default relative efficiency. This value is used if no entry is available from "
       "VtCalibration.",
       "1.0"},
      {"ReplaceRelativeDOMEfficiencyWithDefault",
       "Always use the default relative efficiency, ignore other values from VtCalibration.",
       "False"},
      {"IgnoreDOMsWithoutDetectorStatusEntry",
       "Do not generate hits for OMKeys not found in the VtDetectorStatus.VtDOMStatusMap",
       "False"},
      {"IgnoreVantorDOMs", "Do not generate hits for OMKeys for Vantor", "False"},
      {"OnlyWarnAboutInvalidPhotonPositions",
       "Make photon position/radius check a warning only (instead of a fatal condition)",
       "False"},
  };
  ModuleHarness h(kClass);
  std::vector<Declared> own;
  // The harness lists an "If" parameter beside the module's own. Skipping it leaves the thirteen
  // expected here, compared in declaration order.
  for (const VtConfiguration::Parameter& p : h.module().GetConfiguration().parameters())
    if (p.name != "If") own.push_back({p.name, p.help, Repr(p.default_value)});
  // The size is asserted before the loop, so a missing or extra parameter stops the test before it
  // indexes out of range.
  ASSERT_EQ(expected.size(), own.size());
  for (size_t i = 0; i < own.size(); ++i) {
    EXPECT_EQ(expected[i].name, own[i].name);
    EXPECT_EQ(expected[i].help, own[i].help) << expected[i].name;
    EXPECT_EQ(expected[i].defaultRepr, own[i].defaultRepr) << expected[i].name;
  }
  // The converter offers a single out box named "OutBox".
  EXPECT_EQ(std::vector<std::string>{"OutBox"}, h.module().GetOutBoxes());
}

TEST(KLAVConverter, ConfigureChecksItsParametersInOrder) {
  const std::string differ =
      "You chose \"DOMOversizeFactor\" and \"DOMPancakeFactor\" to be different. Be sure you "
      "know whot you are doing! You probably don't want this.";
  const std::string nanEfficiency =
      "You need to set \"DefaultRelativeDOMEfficiency\" to a value other than NaN if you "
      "enabled \"ReplaceRelativeDOMEfficiencyWithDefault\"";
  const std::string negative = "The \"DefaultRelativeDOMEfficiency\" parameter must not be < 0!";
  const std::string noWlen = "The \"WavelengthAcceptance\" parameter must not be empty.";
  const std::string noAng = "The \"AngularAcceptance\" parameter must not be empty.";
  const std::string wlenDevice =
      "The wavelength acceptance function must have a native (i.e. non-OpenCL) implementation!";
  const std::string angDevice =
      "The angular acceptance function must have a native (i.e. non-OpenCL) implementation!";
  const std::string noRandom =
      "No random service provided using the \"RandomService\" parameter (and there is none "
      "installed on the context).";
  const auto badRadius = [](const char* shown) {
    return std::string("Module 'VtPhotonToMCPEConverterForKLAV': DOMRadiusWithoutOversize ") +
           shown + " is not a positive finite number.";
  };
  const auto badFactor = [](const char* name, const char* shown) {
    return std::string("Module 'VtPhotonToMCPEConverterForKLAV': ") + name + " " + shown +
           " is not a positive finite number.";
  };
  typedef std::vector<std::pair<std::string, bp::object> > Settings;
  const bp::object none;
  // Read together, the cases fix the order of Configure's checks. The oversize factor comes before
  // the pancake factor, since both NaN reports the oversize one. The warning for differing factors
  // precedes the radius and efficiency fatals. Emptiness of the wavelength, then angular, function
  // comes before either native-evaluation test. The random-service lookup comes after all of
  // these, since no fatal case logs kNoRandomLine. A NaN default efficiency passes unless
  // replacing is on, and 0 and -0.0 pass the "< 0" test.
  struct Case {
    const char* what;
    Settings settings;
    bool randomInContext;
    std::vector<std::pair<int, std::string> > messages;  // before any fatal one
    std::string fatal;                                     // empty: configures
  } cases[] = {
      {"service from the context", {}, true, {{2, kNoRandomLine}}, ""},
      {"service named by the parameter", {{"RandomService", bp::object("VtRandomService")}},
       true, {}, ""},
      {"no service anywhere", {}, false, {{2, kNoRandomLine}}, noRandom},
      {"oversize differs", {{"DOMOversizeFactor", bp::object(1.2)}}, true,
       {{4, differ}, {2, kNoRandomLine}}, ""},
      {"both factors NaN",
       {{"DOMOversizeFactor", bp::object(kNaN)}, {"DOMPancakeFactor", bp::object(kNaN)}}, true,
       {}, badFactor("DOMOversizeFactor", "nan")},
      {"NaN oversize", {{"DOMOversizeFactor", bp::object(kNaN)}}, true, {},
       badFactor("DOMOversizeFactor", "nan")},
      {"NaN pancake", {{"DOMPancakeFactor", bp::object(kNaN)}}, true, {},
       badFactor("DOMPancakeFactor", "nan")},
      {"negative NaN pancake", {{"DOMPancakeFactor", bp::object(-kNaN)}}, true, {},
       badFactor("DOMPancakeFactor", "nan")},
      {"infinite oversize",
       {{"DOMOversizeFactor", bp::object(kInf)}, {"DOMPancakeFactor", bp::object(kInf)}}, true,
       {}, badFactor("DOMOversizeFactor", "inf")},
      {"zero oversize", {{"DOMOversizeFactor", bp::object(0.0)}}, true, {},
       badFactor("DOMOversizeFactor", "0")},
      {"negative pancake, valid oversize",
       {{"DOMOversizeFactor", bp::object(2.0)}, {"DOMPancakeFactor", bp::object(-1.0)}}, true,
       {}, badFactor("DOMPancakeFactor", "-1")},
      {"both factors 1.2",
       {{"DOMOversizeFactor", bp::object(1.2)}, {"DOMPancakeFactor", bp::object(1.2)}}, true,
       {{2, kNoRandomLine}}, ""},
      {"NaN efficiency, not replacing", {{"DefaultRelativeDOMEfficiency", bp::object(kNaN)}},
       true, {{2, kNoRandomLine}}, ""},
      {"NaN efficiency, replacing",
       {{"DefaultRelativeDOMEfficiency", bp::object(kNaN)},
        {"ReplaceRelativeDOMEfficiencyWithDefault", bp::object(true)}},
       true, {}, nanEfficiency},
      {"negative efficiency", {{"DefaultRelativeDOMEfficiency", bp::object(-0.5)}}, true, {},
       negative},
      {"negative efficiency, replacing",
       {{"DefaultRelativeDOMEfficiency", bp::object(-0.5)},
        {"ReplaceRelativeDOMEfficiencyWithDefault", bp::object(true)}},
       true, {}, negative},
      {"NaN radius", {{"DOMRadiusWithoutOversize", bp::object(kNaN)}}, true, {},
       badRadius("nan")},
      {"infinite radius", {{"DOMRadiusWithoutOversize", bp::object(kInf)}}, true, {},
       badRadius("inf")},
      {"zero radius", {{"DOMRadiusWithoutOversize", bp::object(0.0)}}, true, {}, badRadius("0")},
      {"negative radius", {{"DOMRadiusWithoutOversize", bp::object(-0.1651)}}, true, {},
       badRadius("-0.1651")},
      {"radius checked after the factors' warning",
       {{"DOMPancakeFactor", bp::object(2.0)}, {"DOMRadiusWithoutOversize", bp::object(kNaN)}},
       true, {{4, differ}}, badRadius("nan")},
      {"zero efficiency", {{"DefaultRelativeDOMEfficiency", bp::object(0.0)}}, true,
       {{2, kNoRandomLine}}, ""},
      {"negative zero efficiency", {{"DefaultRelativeDOMEfficiency", bp::object(-0.0)}}, true,
       {{2, kNoRandomLine}}, ""},
      {"warning comes before a fatal check",
       {{"DOMPancakeFactor", bp::object(2.0)}, {"DefaultRelativeDOMEfficiency", bp::object(-1.0)}},
       true, {{4, differ}}, negative},
      {"no functions", {{"WavelengthAcceptance", none}, {"AngularAcceptance", none}}, true, {},
       noWlen},
      {"no angular function", {{"AngularAcceptance", none}}, true, {}, noAng},
      {"device wavelength function, no angular one",
       {{"WavelengthAcceptance", bp::object("device")}, {"AngularAcceptance", none}}, true, {},
       noAng},
      {"device wavelength function", {{"WavelengthAcceptance", bp::object("device")}}, true, {},
       wlenDevice},
      {"both device functions",
       {{"WavelengthAcceptance", bp::object("device")},
        {"AngularAcceptance", bp::object("device")}},
       true, {}, wlenDevice},
      {"device angular function", {{"AngularAcceptance", bp::object("device")}}, true, {},
       angDevice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleHarness h(kClass);
    Prepare(h);
    // Prepare always installs a context service, so removing it is the only way to build the "no
    // service anywhere" case.
    if (!c.randomInContext) h.context().Remove("VtRandomService");
    for (const auto& s : c.settings) h.Set(s.first, s.second);
    const Outcome o = Observe([&] { h.Configure(); });
    EXPECT_EQ(c.messages, Messages(o.records));
    // Each non-fatal record must come from the converter, not from the harness.
    for (const VtLogRecord& r : o.records) EXPECT_EQ(kUnit, r.unit);
    if (c.fatal.empty())
      EXPECT_EQ("", o.thrown);
    else
      ExpectFatal(o, c.fatal, kConfigure);
  }
}

TEST(KLAVConverter, DrawsFromTheServiceItWasGiven) {
  // In both runs the scripted service "mine" must supply the one draw. When it is named by the
  // parameter, the context's default service must stay untouched.
  for (bool byParameter : {false, true}) {
    SCOPED_TRACE(byParameter ? "by parameter" : "from the context");
    ModuleHarness h(kClass);
    ScriptedPtr unused = Prepare(h);
    ScriptedPtr mine = boost::make_shared<VtScriptedRandomService>(std::vector<double>{0.1},
                                                                   std::vector<double>());
    if (byParameter) {
      h.context().Put<VtRandomService>("mine", mine);
      h.Set("RandomService", std::string("mine"));
    } else {
      h.context().Put<VtRandomService>("VtRandomService", mine);
    }
    h.Set("ReplaceRelativeDOMEfficiencyWithDefault", true);
    h.Configure();
    const VtPosition c(0, 0, 0);
    Geometry g;
    g.Add(ModuleKey(21, 7), c);
    const Photons photons = {{ModuleKey(21, 7), {FromBelow(c, 1.0, 1)}}};
    ASSERT_EQ(1u, h.Push(DAQFrame(&g, &photons)).size());
    EXPECT_EQ(1u, mine->UniformCalls());
    // The single draw is asked for with the argument 1.0, and its scripted value of 0.1 then lands
    // the photon on PMT 1.
    EXPECT_EQ(std::vector<double>{1.0}, mine->UniformArguments());
    if (byParameter) {
      EXPECT_EQ(0u, unused->UniformCalls());
    }
  }
}

TEST(KLAVConverter, DAQNeedsCalibrationAndStatusAsConfigured) {
  const std::string noCalibration = "no Calibration frame yet, but received a Physics frame.";
  const std::string noStatus = "no DetectorStatus frame yet, but received a Physics frame.";
  struct Case {
    // The table shows a calibration object is needed unless replace is set. A status object is
    // needed only when ignoreWithoutStatus is set. Calibration is tested first: with both required
    // and only status seen, the fatal still names the calibration.
    bool replace, ignoreWithoutStatus, calibrationSeen, statusSeen;
    std::string fatal;  // empty: the frame passes
  } cases[] = {
      {false, false, false, false, noCalibration}, {false, false, true, false, ""},
      {true, false, false, false, ""},             {true, true, false, false, noStatus},
      {true, true, false, true, ""},               {false, true, false, false, noCalibration},
      {false, true, false, true, noCalibration},   {false, true, true, false, noStatus},
      {false, true, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "replace=" << c.replace << " ignore="
                                      << c.ignoreWithoutStatus << " calibration="
                                      << c.calibrationSeen << " status=" << c.statusSeen);
    ModuleHarness h(kClass);
    Prepare(h);
    h.Set("ReplaceRelativeDOMEfficiencyWithDefault", c.replace);
    h.Set("IgnoreDOMsWithoutDetectorStatusEntry", c.ignoreWithoutStatus);
    {
      ScopedLogCapture quiet;
      h.Configure();
    }
    if (c.calibrationSeen) {
      ASSERT_EQ(1u, h.Push(CalibrationFrame()).size());
    }
    if (c.statusSeen) {
      ASSERT_EQ(1u, h.Push(StatusFrame()).size());
    }
    // Even a frame without photons is refused.
    VtFramePtr frame = DAQFrame(nullptr, nullptr);
    std::vector<VtFramePtr> out;
    const Outcome o = Observe([&] { out = h.Push(frame); });
    EXPECT_TRUE(o.records.empty());
    if (c.fatal.empty()) {
      EXPECT_EQ("", o.thrown);
      ASSERT_EQ(1u, out.size());
      EXPECT_EQ(frame, out[0]);
      // A passed frame gets no output key when it holds no photon map.
      EXPECT_TRUE(frame->keys().empty());
    } else {
      ExpectFatal(o, c.fatal, kDAQ);
      EXPECT_TRUE(out.empty());
    }
  }
}

TEST(KLAVConverter, CalibrationAndStatusFramesMustHoldTheirObject) {
  struct Case {
    const char* what;
    bool status;  // else calibration
    bool wrongType;
  } cases[] = {
      {"calibration absent", false, false},
      {"calibration of another type", false, true},
      {"status absent", true, false},
      {"status of another type", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleHarness h(kClass);
    Prepare(h);
    // Each requirement is on, so a DAQ frame shows whether the object is kept.
    h.Set("ReplaceRelativeDOMEfficiencyWithDefault", c.status);
    h.Set("IgnoreDOMsWithoutDetectorStatusEntry", c.status);
    {
      ScopedLogCapture quiet;
      h.Configure();
    }
    // This first push stores a valid object. The bad frame that follows then tests whether that
    // object survives.
    ASSERT_EQ(1u, h.Push(c.status ? StatusFrame() : CalibrationFrame()).size());

    const std::string key = c.status ? "VtDetectorStatus" : "VtCalibration";
    VtFramePtr bad =
        boost::make_shared<VtFrame>(c.status ? VtFrame::DetectorStatus : VtFrame::Calibration);
    // In the absent case the frame has no object at all. In the wrong-type case, the other
    // service's object is stored under the expected key, and both must be refused alike.
    if (c.wrongType)
      bad->Put(key, c.status ? VtFrameObjectConstPtr(boost::make_shared<VtCalibration>())
                             : VtFrameObjectConstPtr(boost::make_shared<VtDetectorStatus>()));
    std::vector<VtFramePtr> out;
    const Outcome o = Observe([&] { out = h.Push(bad); });
    if (c.status)
      ExpectFatal(o, "detector status frame does not have an VtDetectorStatus entry",
                  "virtual void VtPhotonToMCPEConverterForKLAV::DetectorStatus(VtFramePtr)");
    else
      ExpectFatal(o, "calibration frame does not have an VtCalibration entry",
                  "virtual void VtPhotonToMCPEConverterForKLAV::Calibration(VtFramePtr)");
    EXPECT_TRUE(out.empty());
    // The object of the earlier frame is still kept.
    EXPECT_EQ(1u, h.Push(DAQFrame(nullptr, nullptr)).size());
  }
}

TEST(KLAVConverter, FramesWithoutAPhotonMapPassUnchanged) {
  const VtPosition c(0, 0, 0);
  Geometry g;
  g.Add(ModuleKey(21, 7), c);
  const Photons photons = {{ModuleKey(21, 7), {FromBelow(c, 1.0, 1)}}};
  struct Case {
    const char* what;
    std::function<VtFramePtr()> frame;
  } cases[] = {
      {"nothing under the key", [&] { return DAQFrame(&g, nullptr); }},
      {"photons under another key", [&] { return DAQFrame(&g, &photons, kFull, "Other"); }},
      {"another type under the key",
       [&] {
         VtFramePtr f = DAQFrame(&g, nullptr);
         f->Put("PropagatedPhotons", boost::make_shared<VtMCPESeriesMap>());
         return f;
       }},
      {"photons in a Physics frame",
       [&] {
         VtFramePtr f = boost::make_shared<VtFrame>(VtFrame::Physics);
         f->Put("PropagatedPhotons", PhotonMap(photons, kFull));
         return f;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleHarness h(kClass);
    ScriptedPtr rng = PrepareConfigured(h, {0.1});
    VtFramePtr frame = c.frame();
    const std::vector<std::string> keys = frame->keys();
    std::vector<VtFramePtr> out;
    const Outcome o = Observe([&] { out = h.Push(frame); });
    EXPECT_EQ("", o.thrown);
    EXPECT_TRUE(o.records.empty());
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(frame, out[0]);
    // Unchanged keys show no output map was added. Zero draws show no photon was looked at.
    EXPECT_EQ(keys, out[0]->keys());
    EXPECT_EQ(0u, rng->UniformCalls());
  }
}

// --- the conversion --------------------------------------------------------

TEST(KLAVConverter, ConvertsBothPhotonFormsAlike) {
  const ModuleKey a(21, 7), b(22, 1);
  const VtPosition ca(10.0, -20.0, -300.0), cb(0.0, 0.0, 0.0);
  Geometry g;
  g.Add(a, ca).Add(b, cb);
  // The test expects this photon's hit to keep a NaN time and to be listed after the 5.0 hit on
  // the same PMT.
  VtPhoton slow = FromAbove(cb, 1.0, 8);
  slow.SetSpeed(kNaN);  // as a generated photon carries
  const Photons photons = {
      {a,
       {FromBelow(ca, 50.0, 1), FromAbove(ca, 20.0, 2), FromSide(ca, 30.0, 3),
        FromBelow(ca, 40.0, 4), FromBelow(ca, 45.0, 5, 0.0)}},
      {b, {FromAbove(cb, 5.0, 6), slow}},
  };
  // a: down share 0.5 -> PMT 1; up 0.5 -> PMT 0; side 0.25/0.25 -> PMT 1;
  // 0.7 >= 0.5 -> nothing; weight 0 -> no draw.  b: PMT 0 twice.
  const std::vector<double> draws = {0.1, 0.3, 0.2, 0.7, 0.4, 0.45};
  for (Form form : kForms) {
    SCOPED_TRACE(Name(form));
    // The harness name "klav" becomes part of the summary key,
    // VtPhotonToMCPEConverter_klav_NumGeneratedHits.
    ModuleHarness h(kClass, "klav");
    ScriptedPtr rng = Prepare(h, draws);
    h.Configure();
    // The calibration's contents play no part.
    ASSERT_EQ(1u, h.Push(CalibrationFrame(0.0)).size());
    std::vector<VtFramePtr> out;
    const Outcome o = Observe([&] { out = h.Push(DAQFrame(&g, &photons, form)); });
    EXPECT_EQ("", o.thrown);
    EXPECT_TRUE(o.records.empty());
    ASSERT_EQ(1u, out.size());
    VtMCPESeriesMapConstPtr pes = out[0]->Get<VtMCPESeriesMap>("MCPESeriesMap");
    ASSERT_TRUE(pes);
    // Seven photons use six draws, because only the weight-0 photon is skipped without a draw.
    EXPECT_EQ(draws.size(), rng->UniformCalls());

    auto pe = [](double t, uint64_t id) { return VtMCPE(VtParticleID(id, 7), t, 1); };
    // Three PMTs have hits: (21,7,0), (21,7,1) and (22,1,0). A PMT with no hits gets no key, as
    // the count of (22,1,1) confirms.
    ASSERT_EQ(3u, pes->size());
    EXPECT_EQ(std::vector<VtMCPE>{pe(20.0, 2)}, pes->at(OMKey(21, 7, 0)));
    // The series is expected in time order, 30 before 50, even though photon 1 at 50 came first in
    // the input.
    EXPECT_EQ((std::vector<VtMCPE>{pe(30.0, 3), pe(50.0, 1)}), pes->at(OMKey(21, 7, 1)));
    const std::vector<VtMCPE>& up = pes->at(OMKey(22, 1, 0));
    ASSERT_EQ(2u, up.size());
    EXPECT_EQ(pe(5.0, 6), up[0]);
    EXPECT_TRUE(std::isnan(up[1].time));
    EXPECT_EQ(VtParticleID(8, 7), up[1].ID);
    EXPECT_EQ(0u, pes->count(OMKey(22, 1, 1)));

    auto summary = boost::make_shared<VtMapSummaryService>();
    h.context().Put<VtSummaryService>("VtSummaryService", summary);
    h.Finish();
    // Five hits in all: 1 on (21,7,0), 2 on (21,7,1) and 2 on (22,1,0). The photon whose draw of
    // 0.7 is not below its 0.5 share gives none, and the weight-0 photon gives none.
    EXPECT_EQ(5.0, summary->values().at("VtPhotonToMCPEConverter_klav_NumGeneratedHits"));
  }
}

TEST(KLAVConverter, EmptyPhotonMapGivesAnEmptyOutputUnderTheConfiguredKey) {
  for (Form form : kForms) {
    SCOPED_TRACE(Name(form));
    ModuleHarness h(kClass);
    Prepare(h);
    h.Set("ReplaceRelativeDOMEfficiencyWithDefault", true);
    // Custom input and output names show the converter reads and writes the configured keys. An
    // empty geometry passes because no module is visited.
    h.Set("InputPhotonSeriesMapName", std::string("in"));
    h.Set("OutputMCPESeriesMapName", std::string("out"));
    {
      ScopedLogCapture quiet;
      h.Configure();
    }
    Geometry g;
    const Photons none;
    std::vector<VtFramePtr> out = h.Push(DAQFrame(&g, &none, form, "in"));
    ASSERT_EQ(1u, out.size());
    VtMCPESeriesMapConstPtr pes = out[0]->Get<VtMCPESeriesMap>("out");
    ASSERT_TRUE(pes);
    EXPECT_TRUE(pes->empty());
  }
}

TEST(KLAVConverter, GeometryIsCheckedBeforeAModulesPhotons) {
  const ModuleKey key(21, 7);
  const VtPosition c(1.0, 2.0, 3.0);
  // "No geometry at all" reports VtOMGeoMap, so the PMT map is looked up before the module map. A
  // VtModuleGeoMap stored under the PMT key counts as missing. The remaining cases reject PMT 1's
  // offset, its sideways shift and its tilt.
  struct Case {
    const char* what;
    std::function<void(VtFrame&)> geometry;
    std::string fatal;
  } cases[] = {
      {"no geometry at all", [](VtFrame&) {}, "Missing geometry information! (No \"VtOMGeoMap\")"},
      {"no module geometry",
       [&](VtFrame& f) {
         Geometry g;
         g.Add(key, c);
         f.Put("VtOMGeoMap", g.pmts);
       },
       "Missing geometry information! (No \"VtModuleGeoMap\")"},
      {"PMT geometry of another type",
       [&](VtFrame& f) {
         Geometry g;
         g.Add(key, c);
         f.Put("VtOMGeoMap", g.modules);
         f.Put("VtModuleGeoMap", g.modules);
       },
       "Missing geometry information! (No \"VtOMGeoMap\")"},
      {"only PMT 0 in the geometry",
       [&](VtFrame& f) {
         Geometry g;
         g.Add(key, c);
         g.pmts->clear();
         (*g.pmts)[OMKey(21, 7, 0)] = VtOMGeo(c, VtOrientation(), 0.01);
         g.PutInto(f);
       },
       "OM (21/7/1) not found in the current geometry map!"},
      {"module missing",
       [&](VtFrame& f) {
         Geometry g;
         g.Add(key, c);
         g.modules->clear();
         g.Add(ModuleKey(21, 8), c);
         g.PutInto(f);
       },
       "ModuleKey (21/7) not found in the current geometry map!"},
      {"PMT 1 too far below the centre",
       [&](VtFrame& f) {
         Geometry g;
         g.Add(key, c, VtPosition(0, 0, -0.2471));
         g.PutInto(f);
       },
       "Module(21/7) has a PMT that is not in the center of the DOM!"},
      {"PMT 1 beside the axis",
       [&](VtFrame& f) {
         Geometry g;
         g.Add(key, c, VtPosition(0.001, 0, 0));
         g.PutInto(f);
       },
       "Module(21/7) has a PMT that is not in the center of the DOM!"},
      {"PMT 1 tilted",
       [&](VtFrame& f) {
         Geometry g;
         g.Add(key, c, VtPosition(0, 0, -0.1),
               VtOrientation(VtDirection(0.1, 0.0, -1.0), VtDirection(1.0, 0.0, 0.0)));
         g.PutInto(f);
       },
       "PMT and DOM directions are not aligned!"},
  };
  // The module has no photons: it is checked all the same.
  const Photons photons = {{key, {}}};
  for (Form form : kForms)
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(Name(form)) + ": " + k.what);
      ModuleHarness h(kClass);
      PrepareConfigured(h);
      VtFramePtr frame = DAQFrame(nullptr, &photons, form);
      k.geometry(*frame);
      std::vector<VtFramePtr> out;
      const Outcome o = Observe([&] { out = h.Push(frame); });
      ExpectFatal(o, k.fatal, form == kFull ? kConvertFull : kConvertCompact);
      EXPECT_TRUE(out.empty());
      // A refused frame gets no output key, and it is not pushed on.
      EXPECT_FALSE(frame->Has("MCPESeriesMap"));
    }
  // On the axis at the edge of the allowed range, or at the centre, passes.
  for (double dz : {0.0, -0.247, 0.247}) {
    ModuleHarness h(kClass);
    PrepareConfigured(h);
    Geometry g;
    g.Add(key, c, VtPosition(0, 0, dz));
    EXPECT_EQ(1u, h.Push(DAQFrame(&g, &photons)).size()) << dz;
  }
}

TEST(KLAVConverter, ModuleFiltersSkipSilently) {
  const VtPosition c(0, 0, 0);
  // Only modules on string 87 and (30, 2) have geometry: a module reaching
  // the geometry check without it stops the conversion.
  Geometry g;
  g.Add(ModuleKey(87, 1), c).Add(ModuleKey(30, 2), c);
  std::map<OMKey, VtDOMStatus> status;
  status[OMKey(30, 2, 0)].pmtHV = 1300.0;
  status[OMKey(30, 2, 1)].pmtHV = 1300.0;
  status[OMKey(30, 3, 0)].pmtHV = 1300.0;
  status[OMKey(30, 3, 1)].pmtHV = 0.0;
  status[OMKey(30, 4, 1)].pmtHV = 1300.0;
  // In the Vantor case, strings -5, 1 and 86 are skipped and string 87 is kept. The skipped
  // modules have no geometry, so reaching the geometry check would have stopped the run. In the
  // status case only (30,2), with both PMTs at nonzero HV, is kept. (30,3) has PMT 1 at HV 0,
  // (30,4) lacks PMT 0 and (30,5) has no entry.
  struct Case {
    const char* what;
    bool vantor, status;
    Photons photons;
    std::vector<OMKey> hit;
  } cases[] = {
      {"strings 86 and below",
       true,
       false,
       {{ModuleKey(-5, 1), {FromBelow(c, 1, 1)}},
        {ModuleKey(1, 1), {FromBelow(c, 1, 2)}},
        {ModuleKey(86, 1), {FromBelow(c, 1, 3)}},
        {ModuleKey(87, 1), {FromBelow(c, 1, 4)}}},
       {OMKey(87, 1, 1)}},
      {"modules without a usable status",
       false,
       true,
       {{ModuleKey(30, 2), {FromBelow(c, 1, 1)}},
        {ModuleKey(30, 3), {FromBelow(c, 1, 2)}},
        {ModuleKey(30, 4), {FromBelow(c, 1, 3)}},
        {ModuleKey(30, 5), {FromBelow(c, 1, 4)}}},
       {OMKey(30, 2, 1)}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ModuleHarness h(kClass);
    ScriptedPtr rng = Prepare(h, {0.1});
    h.Set("ReplaceRelativeDOMEfficiencyWithDefault", true);
    h.Set("IgnoreVantorDOMs", k.vantor);
    h.Set("IgnoreDOMsWithoutDetectorStatusEntry", k.status);
    {
      ScopedLogCapture quiet;
      h.Configure();
    }
    ASSERT_EQ(1u, h.Push(StatusFrame(status)).size());
    std::vector<VtFramePtr> out;
    const Outcome o = Observe([&] { out = h.Push(DAQFrame(&g, &k.photons)); });
    EXPECT_EQ("", o.thrown);
    EXPECT_TRUE(o.records.empty());
    ASSERT_EQ(1u, out.size());
    VtMCPESeriesMapConstPtr pes = out[0]->Get<VtMCPESeriesMap>("MCPESeriesMap");
    ASSERT_TRUE(pes);
    std::vector<OMKey> hit;
    for (const auto& entry : *pes) hit.push_back(entry.first);
    EXPECT_EQ(k.hit, hit);
    // Only the kept module's photon uses a draw, so skipped modules use none.
    EXPECT_EQ(1u, rng->UniformCalls());
  }
}

TEST(KLAVConverter, PhotonWeights) {
  const VtPosition c(0, 0, 0);
  Geometry g;
  g.Add(ModuleKey(21, 7), c);
  struct Case {
    const char* what;
    double weight;
    size_t draws;
    std::vector<OMKey> hit;
    std::string fatal;
  } cases[] = {
      {"zero", 0.0, 0, {}, ""},
      {"negative zero", -0.0, 0, {}, ""},
      {"negative", -0.1, 0, {}, "Photon with negative weight found."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ModuleHarness h(kClass);
    ScriptedPtr rng = PrepareConfigured(h, {0.9});
    const Photons photons = {{ModuleKey(21, 7), {FromBelow(c, 1.0, 1, k.weight)}}};
    std::vector<VtFramePtr> out;
    const Outcome o = Observe([&] { out = h.Push(DAQFrame(&g, &photons)); });
    EXPECT_TRUE(o.records.empty());
    EXPECT_EQ(k.draws, rng->UniformCalls());
    if (!k.fatal.empty()) {
      ExpectFatal(o, k.fatal, kConvertFull);
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(1u, out.size());
    std::vector<OMKey> hit;
    for (const auto& entry : *out[0]->Get<VtMCPESeriesMap>("MCPESeriesMap"))
      hit.push_back(entry.first);
    EXPECT_EQ(k.hit, hit);
  }
}

TEST(KLAVConverter, ValuesThatAreNotNumbersStopTheRun) {
  // Each of these once decided a detection: a comparison with NaN is false,
  // so the photon passed every test and the draw (a NaN direction counted as
  // head-on, a NaN weight landed on PMT 0).
  const VtPosition c(0, 0, 0);
  Geometry g;
  g.Add(ModuleKey(21, 7), c);
  const std::string photon = "Module 'klav': a photon on ModuleKey(21,7) (wavelength 400nm) ";
  const std::string nanProbability =
      photon + "has a detection probability that is not a number: ";
  VtPhoton nanWavelength = FromBelow(c, 1.0, 1);
  nanWavelength.SetWavelength(kNaN);
  const VtDirection up(0.0, 0.0, 1.0);
  struct Case {
    const char* what;
    VtPhoton photon;
    const char* wavelengthAcceptance;
    const char* angularAcceptance;
    // The efficiency goes to DefaultRelativeDOMEfficiency while a calibration frame is present and
    // replacing is off. The test expects the NaN default to show up as the relative efficiency.
    double efficiency;  // used with a calibration frame, not replacing it
    std::string text;
  };
  // Every case expects a stop before the draw. The wavelength message prints the NaN as "nannm"
  // and drops the detection-probability wording. The direction built from (kNaN, 0.0) is expected
  // to print as all three components nan.
  const std::vector<Case> cases = {
      {"NaN weight", FromBelow(c, 1.0, 1, kNaN), "wlen", "ang", 1.0,
       nanProbability + "its weight is nan."},
      {"NaN wavelength", nanWavelength, "wlen", "ang", 1.0,
       "Module 'klav': a photon on ModuleKey(21,7) (wavelength nannm) has a wavelength that is "
       "not finite."},
      {"NaN position", Photon(VtPosition(0, 0, kNaN), up, 1.0, 1), "wlen", "ang", 1.0,
       photon + "has a position that is not finite: (0, 0, nan) m."},
      {"infinite position", Photon(VtPosition(0, 0, -kInf), up, 1.0, 1), "wlen", "ang", 1.0,
       photon + "has a position that is not finite: (0, 0, -inf) m."},
      {"NaN direction", Photon(VtPosition(0, 0, -kRadius), VtDirection(kNaN, 0.0), 1.0, 1),
       "wlen", "ang", 1.0, photon + "has a direction that is not finite: (nan, nan, nan)."},
      {"NaN wavelength acceptance", FromBelow(c, 1.0, 1), "nan", "ang", 1.0,
       nanProbability + "its wavelength acceptance is nan."},
      {"NaN angular acceptance", FromBelow(c, 1.0, 1), "wlen", "nan", 1.0,
       nanProbability + "its angular acceptance at the arrival cosine is nan."},
      {"NaN default efficiency", FromBelow(c, 1.0, 1), "wlen", "ang", kNaN,
       nanProbability + "its relative efficiency is nan."},
  };
  for (const Case& k : cases)
    for (Form form : kForms) {
      SCOPED_TRACE(k.what);
      SCOPED_TRACE(Name(form));
      ModuleHarness h(kClass, "klav");
      ScriptedPtr rng = Prepare(h, {0.9});
      // "nan" is an acceptance that returns NaN for any argument. Naming it in either parameter
      // makes that factor of the probability NaN.
      h.context().Put<const VtRayluxFunction>("nan", boost::make_shared<VtRayluxConstant>(kNaN));
      h.Set("WavelengthAcceptance", std::string(k.wavelengthAcceptance));
      h.Set("AngularAcceptance", std::string(k.angularAcceptance));
      h.Set("DefaultRelativeDOMEfficiency", k.efficiency);
      {
        ScopedLogCapture quiet;
        h.Configure();
      }
      // The calibration frame is needed because these runs do not replace the efficiency.
      h.Push(CalibrationFrame());
      const Photons photons = {{ModuleKey(21, 7), {k.photon}}};
      ExpectDAQFrameStops(h, g, photons, form, rng, k.text);
    }
}

TEST(KLAVConverter, ModuleGeometryThatIsNotFiniteStopsTheRun) {
  // The tests of PMT 1's place and direction let these pass; a NaN module
  // direction would then send every photon to PMT 1, a NaN centre give NaN
  // times.  The module is refused before any photon, and also without any.
  const VtPosition c(0, 0, 0);
  const VtPosition below(0, 0, -0.1);
  const VtOrientation down;
  // A zero direction vector is expected to be reported as (nan, nan, nan). This is how these cases
  // get a module or PMT direction that is not finite.
  const VtOrientation noDirection(VtDirection(0.0, 0.0, 0.0), VtDirection(1.0, 0.0, 0.0));
  const VtPosition nanCentre(kNaN, 0, 0);
  const VtPosition infiniteCentre(0, 0, kInf);  // PMT 1 too: their offset is NaN
  const std::string module = "Module 'klav': ModuleKey(21,7) has a ";
  struct Case {
    const char* what;
    VtPosition centre;
    VtOrientation orientation;
    VtPosition pmtPosition;
    VtOrientation pmtOrientation;
    bool photon;  // else the module's photon list is empty
    std::string text;
  };
  const std::vector<Case> cases = {
      {"NaN module direction", c, noDirection, below, down, true,
       module + "direction that is not finite: (nan, nan, nan)."},
      {"NaN module direction, no photons", c, noDirection, below, down, false,
       module + "direction that is not finite: (nan, nan, nan)."},
      {"NaN centre", nanCentre, down, below, down, true,
       module + "centre that is not finite: (nan, 0, 0) m."},
      {"infinite centre", infiniteCentre, down, infiniteCentre, down, true,
       module + "centre that is not finite: (0, 0, inf) m."},
      {"NaN PMT 1 position", c, down, VtPosition(0, kNaN, -0.1), down, true,
       module + "PMT 1 position that is not finite: (0, nan, -0.1) m."},
      {"NaN PMT 1 direction", c, down, below, noDirection, true,
       module + "PMT 1 direction that is not finite: (nan, nan, nan)."},
      {"NaN module and PMT 1 directions", c, noDirection, below, noDirection, true,
       module + "direction that is not finite: (nan, nan, nan)."},
  };
  for (const Case& k : cases)
    for (Form form : kForms) {
      SCOPED_TRACE(k.what);
      SCOPED_TRACE(Name(form));
      ModuleHarness h(kClass, "klav");
      ScriptedPtr rng = PrepareConfigured(h, {0.1});
      Geometry g;
      (*g.modules)[ModuleKey(21, 7)] = VtModuleGeo(k.centre, k.orientation, kRadius);
      (*g.pmts)[OMKey(21, 7, 1)] = VtOMGeo(k.pmtPosition, k.pmtOrientation, 0.01);
      Photons photons = {{ModuleKey(21, 7), {}}};
      // Cases with an empty photon list still stop the run. The module is checked before, and
      // regardless of, its photons.
      if (k.photon) photons[0].second.push_back(FromBelow(c, 1.0, 1));
      ExpectDAQFrameStops(h, g, photons, form, rng, k.text);
    }
}

TEST(KLAVConverter, PhotonsMustLieOnTheOversizedSphere) {
  const VtPosition c(0, 0, 0);
  Geometry g;
  g.Add(ModuleKey(21, 7), c);
  // With radius 0.03 and oversize 1 the sphere is 30 mm. A photon 60.1 mm from the centre is off
  // by 30.1 mm and refused. A photon at the centre is off by exactly 30 mm and accepted, so 30 mm
  // is the inclusive limit.
  const std::string off =
      "distance not 1.000000*30.000000=30.000000mm.. it is 60.100000mm (diff=30.1mm) "
      "(OMKey=(21,7) (photon @ pos=(0,0,-0.0601)m) (DOM @ pos=(0,0,0)m)";
  struct Case {
    const char* what;
    double distance, pancake;
    bool onlyWarn;
    std::string warning, fatal;
    bool hit;
  } cases[] = {
      {"off by exactly 30 mm", 0.0, 1.0, false, "", "", true},
      {"on the sphere", 0.03, 1.0, false, "", "", true},
      {"off by more", 0.0601, 1.0, false, "", off, false},
      {"off by more, warning only", 0.0601, 1.0, true, off, "", true},
      {"no test for a pancaked module", 5.0, 0.5, false, "", "", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ModuleHarness h(kClass);
    ScriptedPtr rng = Prepare(h, {0.1});
    h.Set("ReplaceRelativeDOMEfficiencyWithDefault", true);
    h.Set("DOMRadiusWithoutOversize", 0.03);
    // A pancake factor of 0.5 differs from the oversize factor of 1, and that case expects no
    // position test at all: even 5 m from the centre gives a hit. The differing-factors warning is
    // swallowed by the quiet capture during Configure.
    h.Set("DOMPancakeFactor", k.pancake);
    h.Set("OnlyWarnAboutInvalidPhotonPositions", k.onlyWarn);
    {
      ScopedLogCapture quiet;
      h.Configure();
    }
    const Photons photons = {{ModuleKey(21, 7),
                              {Photon(VtPosition(0, 0, -k.distance), VtDirection(0.0, 0.0, 1.0),
                                      1.0, 1)}}};
    std::vector<VtFramePtr> out;
    const Outcome o = Observe([&] { out = h.Push(DAQFrame(&g, &photons)); });
    if (k.warning.empty())
      EXPECT_TRUE(o.records.empty());
    else
      EXPECT_EQ((std::vector<std::pair<int, std::string> >{{4, k.warning}}), Messages(o.records));
    if (!k.fatal.empty()) {
      ExpectFatal(o, k.fatal, kConvertFull);
      EXPECT_TRUE(out.empty());
      EXPECT_EQ(0u, rng->UniformCalls());
      continue;
    }
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(k.hit ? 1u : 0u, out[0]->Get<VtMCPESeriesMap>("MCPESeriesMap")->count(OMKey(21, 7, 1)));
  }
}

TEST(KLAVConverter, ProbabilityAboveOneIsExplainedThenFatal) {
  const VtPosition c(0, 0, 0);
  Geometry g;
  g.Add(ModuleKey(21, 7), c);
  // Weight x 0.5 x 0.5, split 0.25 / 0.25 from the side.
  struct Case {
    double weight;
    std::vector<std::pair<int, std::string> > warnings;
    std::string fatal;
  } cases[] = {
      {8.0, {}, ""},  // a total of exactly 1
      {12.0,
       {{4, "hitProbability (up + down)==1.500000 > 1: your hit weights are too high. "
            "(hitProbability-1=0.500000)"},
        {4, "Photon (lambda=400.000000nm, angle=90.000000deg, dist=0.165100m) has weight 12, "
            "1/weight 0.0833333"},
        {4, "After wlen acceptance: prob=6 (wlen acceptance is 0.500000)"},
        {4, "After efficiency from calibration: prob=3 (efficiency_from_calibration=0.500000)"},
        {4, "After angular acceptance: prob=0.75d / 0.75u (angular acceptance is 0.250000d / "
            "0.250000u) (down / up)"}},
       "Hit Probability > 1!total: 3.000000, up: 0.750000, down :0.750000"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.weight);
    ModuleHarness h(kClass);
    ScriptedPtr rng = Prepare(h, {0.99});
    h.Set("ReplaceRelativeDOMEfficiencyWithDefault", true);
    h.Set("WavelengthAcceptance", std::string("half"));
    h.Set("DefaultRelativeDOMEfficiency", 0.5);
    {
      ScopedLogCapture quiet;
      h.Configure();
    }
    const Photons photons = {{ModuleKey(21, 7), {FromSide(c, 1.0, 1, k.weight)}}};
    std::vector<VtFramePtr> out;
    const Outcome o = Observe([&] { out = h.Push(DAQFrame(&g, &photons)); });
    EXPECT_EQ(k.warnings, Messages(o.records));
    // The explanation records come from Convert itself, not from a helper with another signature.
    for (const VtLogRecord& r : o.records) EXPECT_EQ(kConvertFull, r.function);
    if (k.fatal.empty()) {
      EXPECT_EQ("", o.thrown);
      ASSERT_EQ(1u, out.size());
      EXPECT_EQ(1u, rng->UniformCalls());
      EXPECT_EQ(1u, out[0]->Get<VtMCPESeriesMap>("MCPESeriesMap")->count(OMKey(21, 7, 0)));
    } else {
      ExpectFatal(o, k.fatal, kConvertFull);
      EXPECT_EQ(0u, rng->UniformCalls());
    }
  }
}

TEST(KLAVConverter, OversizedModuleShiftsTheTime) {
  // The photon arrives 0.33 from the centre of a sphere twice the radius,
  // heading straight in: half of that path lies outside the real module.
  const VtPosition c(0, 0, 0);
  Geometry g;
  g.Add(ModuleKey(21, 7), c);
  for (Form form : kForms) {
    SCOPED_TRACE(Name(form));
    ModuleHarness h(kClass);
    Prepare(h, {0.1});
    h.Set("ReplaceRelativeDOMEfficiencyWithDefault", true);
    h.Set("DOMOversizeFactor", 2.0);
    {
      ScopedLogCapture quiet;
      h.Configure();
    }
    // The photon lies 0.33 from the centre, within 30 mm of the oversized 0.3302 sphere. Half of
    // 0.33 is 0.165 m, which at speed 0.25 adds 0.66, so the expected time is 10.66. The compact
    // form is allowed a looser tolerance.
    VtPhoton p = Photon(VtPosition(0, 0, -0.33), VtDirection(0.0, 0.0, 1.0), 10.0, 1, 1.0, 0.25);
    const Photons photons = {{ModuleKey(21, 7), {p}}};
    std::vector<VtFramePtr> out = h.Push(DAQFrame(&g, &photons, form));
    ASSERT_EQ(1u, out.size());
    const std::vector<VtMCPE>& pes =
        out[0]->Get<VtMCPESeriesMap>("MCPESeriesMap")->at(OMKey(21, 7, 1));
    ASSERT_EQ(1u, pes.size());
    EXPECT_NEAR(10.0 + 0.165 / 0.25, pes[0].time, form == kFull ? 1e-12 : 1e-6);
  }
}

TEST(KLAVConverter, FinishWritesTheRunsCount) {
  const VtPosition c(0, 0, 0);
  Geometry g;
  g.Add(ModuleKey(21, 7), c).Add(ModuleKey(21, 8), c);
  const Photons good = {{ModuleKey(21, 7), {FromBelow(c, 1, 1), FromAbove(c, 2, 2)}}};
  // The first module completes before the second one fails.
  const Photons failing = {{ModuleKey(21, 7), {FromBelow(c, 3, 3)}},
                           {ModuleKey(21, 8), {FromBelow(c, 4, 4, -1.0)}}};
  // The harness name "my converter", space included, forms the summary key.
  const std::string entry = "VtPhotonToMCPEConverter_my converter_NumGeneratedHits";
  struct Case {
    const char* what;
    int goodFrames;
    bool thenFailing;
    double expected;
  } cases[] = {
      {"no frames", 0, false, 0.0},
      {"two frames", 2, false, 4.0},
      {"a failed frame keeps its finished modules", 1, true, 3.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ModuleHarness h(kClass, "my converter");
    PrepareConfigured(h, std::vector<double>(10, 0.1));
    for (int i = 0; i < k.goodFrames; ++i) ASSERT_EQ(1u, h.Push(DAQFrame(&g, &good)).size());
    if (k.thenFailing) {
      ScopedLogCapture quiet;
      EXPECT_THROW(h.Push(DAQFrame(&g, &failing)), std::runtime_error);
    }
    auto summary = boost::make_shared<VtMapSummaryService>();
    // A preset value must be replaced, not added to, by Finish.
    summary->ValueAt(entry) = 99.0;  // overwritten
    h.context().Put<VtSummaryService>("VtSummaryService", summary);
    const Outcome o = Observe([&] { h.Finish(); });
    EXPECT_TRUE(o.records.empty());
    // The summary must hold exactly this one entry, even when no frame was converted (0.0).
    EXPECT_EQ((std::map<std::string, double>{{entry, k.expected}}), summary->values());
  }
  // Without a summary service nothing happens.
  ModuleHarness h(kClass);
  PrepareConfigured(h);
  const Outcome o = Observe([&] { h.Finish(); });
  EXPECT_EQ("", o.thrown);
  EXPECT_TRUE(o.records.empty());
}

}  // namespace

// Acceptances may keep state, so the order of their calls is part of the result.
class RecordingAcceptance : public VtRayluxFunction {
 public:
  // The calls vector is not owned. It must outlive the function, as the local vector in the test
  // below does.
  RecordingAcceptance(const std::string& name, double value, std::vector<std::string>* calls)
      : name_(name), value_(value), calls_(calls) {}
  // Each call is recorded as name(x), with x printed by std::to_string to six decimals. A constant
  // value is then returned, so the order of calls is visible without changing the result.
  double Evaluate(double x) const override {
    calls_->push_back(name_ + "(" + std::to_string(x) + ")");
    return value_;
  }
  // Reporting native evaluation lets Configure accept this function in place of an OpenCL-only
  // one.
  bool HasNativeEvaluation() const override { return true; }

 private:
  std::string name_;
  double value_;
  std::vector<std::string>* calls_;
};

TEST(KLAVConverter, EvaluatesWavelengthThenAngleAtCosineThenAtItsNegative) {
  const ModuleKey key(21, 7);
  const VtPosition centre(0.0, 0.0, 0.0);
  Geometry g;
  g.Add(key, centre);
  const Photons photons = {{key, {FromBelow(centre, 1.0, 1)}}};
  std::vector<std::string> calls;
  ModuleHarness h(kClass, "klav");
  // Both PMTs get 0.25, so the draw of 0.9 gives no hit. The acceptances are still evaluated, and
  // that evaluation is all this test inspects.
  Prepare(h, {0.9});
  h.context().Put<const VtRayluxFunction>(
      "recorded wlen", boost::make_shared<RecordingAcceptance>("wlen", 1.0, &calls));
  h.context().Put<const VtRayluxFunction>(
      "recorded ang", boost::make_shared<RecordingAcceptance>("ang", 0.25, &calls));
  h.Set("WavelengthAcceptance", std::string("recorded wlen"));
  h.Set("AngularAcceptance", std::string("recorded ang"));
  h.Set("ReplaceRelativeDOMEfficiencyWithDefault", true);
  {
    ScopedLogCapture quiet;
    h.Configure();
  }
  // Clearing after Configure leaves only the calls made while converting the one photon.
  calls.clear();
  h.Push(DAQFrame(&g, &photons));
  ASSERT_EQ(3u, calls.size());
  auto argument = [](const std::string& call) {
    // The text after '(' is parsed, and std::stod stops at the closing ')'.
    return std::stod(call.substr(call.find('(') + 1));
  };
  EXPECT_EQ(0u, calls[0].rfind("wlen(", 0)) << calls[0];
  EXPECT_EQ(0u, calls[1].rfind("ang(", 0)) << calls[1];
  EXPECT_EQ(0u, calls[2].rfind("ang(", 0)) << calls[2];
  // A nonzero cosine makes the sign check meaningful. With 0, the value and its negative would
  // compare equal.
  EXPECT_NE(0.0, argument(calls[1]));
  EXPECT_EQ(-argument(calls[1]), argument(calls[2]));
}
