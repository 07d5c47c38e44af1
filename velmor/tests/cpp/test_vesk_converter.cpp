// The multi-PMT converter module: parameters, its DAQ stop and the conversion
// of full and compact photon maps.
//
// The default detector has one module (1,1) of radius 1 m at the origin with
// three windows of area pi/4 (radius 0.5): PMT 0 at (0,0,0.5) facing up, PMT 1
// at (0,0,-0.5) facing down, and a small PMT 2 at (0,-0.5,0) facing up that a
// photon rising along +y at a slope of 5e-9 reaches from behind (the trace
// lets it through, at an incidence cosine below 0).
// With infinite absorption lengths, a wavelength acceptance of 0.5 and an
// angular acceptance of 0.25, a straight-in photon of weight 1 is detected
// with probability 0.125 exactly.
#include "test_electronics_fixtures.h"

#include <dataclasses/VtCompressedPhoton.h>
#include <dataclasses/VtMapModuleKeyString.h>
#include <dataclasses/VtModuleGeo.h>
#include <dataclasses/VtOMGeo.h>
#include <dataclasses/VtPhoton.h>
#include <kerrow/testing/ModuleHarness.h>
#include <velmor/VtPhotonToMCHitConverterForVESKs.h>

#include <gtest/gtest.h>

#include <boost/python.hpp>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace electronics_test;
using kerrow::testing::ModuleHarness;
namespace bp = boost::python;

namespace {

// Class name of the module: the harness creates the module by it, and every fatal or warning from
// the module is expected to carry it as its log unit.
const char* const kName = "VtPhotonToMCHitConverterForVESKs";
const double kPi = 3.141592653589793;
const double kInf = std::numeric_limits<double>::infinity();
// In the layout described at the top, the default orientation faces down and this quaternion turns
// a window to face up.
const VtOrientation kFacingUp = VtOrientation::FromQuaternion(0, 1, 0, 0);
const VtOrientation kFacingDown = VtOrientation();
const VtDirection kDown(0.0, 0.0, -1.0);
const VtDirection kUp(0.0, 0.0, 1.0);

// Fatal records carry the full signature of the Convert instantiation that raised them. This one
// is for full photon maps and the next for compact ones, and tests compare them character for
// character.
const char* const kConvertFull =
    "VtMCPESeriesMapPtr VtPhotonToMCHitConverterForVESKs::Convert(VtFramePtr) [with "
    "PhotonMapType = VtMap<ModuleKey, VtVector<VtPhoton> >; VtMCPESeriesMapPtr = "
    "boost::shared_ptr<VtMap<OMKey, std::vector<VtMCPE> > >; VtFramePtr = "
    "boost::shared_ptr<VtFrame>]";
const char* const kConvertCompact =
    "VtMCPESeriesMapPtr VtPhotonToMCHitConverterForVESKs::Convert(VtFramePtr) [with "
    "PhotonMapType = VtMap<ModuleKey, VtVector<VtCompressedPhoton> >; VtMCPESeriesMapPtr = "
    "boost::shared_ptr<VtMap<OMKey, std::vector<VtMCPE> > >; VtFramePtr = "
    "boost::shared_ptr<VtFrame>]";

// Geometry objects for a frame.
struct Detector {
  VtModuleGeoMapPtr modules = boost::make_shared<VtModuleGeoMap>();
  VtOMGeoMapPtr pmts = boost::make_shared<VtOMGeoMap>();

  // Adds or replaces the module entry with the default orientation; returning *this lets calls
  // chain, as in Standard(1, 1).Standard(2, 1, far).
  Detector& Module(const ModuleKey& key, const VtPosition& centre, double radius = 1.0) {
    (*modules)[key] = VtModuleGeo(centre, VtOrientation(), radius);
    return *this;
  }
  // The default area of pi/4 is a window of radius 0.5, the size the layout assumes for PMTs 0 and
  // 1.
  Detector& PMT(const OMKey& key, const VtPosition& pos, const VtOrientation& facing,
                double area = kPi / 4) {
    (*pmts)[key] = VtOMGeo(pos, facing, area);
    return *this;
  }
  // Module (s,o) at centre, with the three windows described above.
  Detector& Standard(int s, unsigned o, const VtPosition& c = VtPosition(0, 0, 0)) {
    Module(ModuleKey(s, o), c);
    PMT(OMKey(s, o, 0), c + VtPosition(0, 0, 0.5), kFacingUp);
    PMT(OMKey(s, o, 1), c + VtPosition(0, 0, -0.5), kFacingDown);
    // PMT 2 has a quarter of the other windows' area (pi/16) and sits on the -y side of the
    // centre.
    return PMT(OMKey(s, o, 2), c + VtPosition(0, -0.5, 0), kFacingUp, kPi / 16);
  }
  // Either geometry map can be left out to reach the module's missing-geometry fatals; each test
  // puts its own photons on the returned frame.
  VtFramePtr Frame(bool with_modules = true, bool with_pmts = true) const {
    VtFramePtr frame = DAQFrame();
    if (with_modules) frame->Put("VtModuleGeoMap", modules);
    if (with_pmts) frame->Put("VtOMGeoMap", pmts);
    return frame;
  }
};

// Every photon has a wavelength of 400e-9 m. This is why the recorded function calls show 4e-07
// and the messages show 400nm.
VtPhoton Photon(const VtPosition& pos, const VtDirection& dir, double time = 0.0,
                double weight = 1.0, VtParticleID id = VtParticleID(1, 2)) {
  VtPhoton p;
  p.SetPos(pos);
  p.SetDir(dir);
  p.SetTime(time);
  p.SetWeight(weight);
  p.SetWavelength(400e-9);
  p.SetParticleID(id);
  return p;
}

// Straight down onto PMT 0 of a module centred at c.
VtPhoton Top(double time = 0.0, double weight = 1.0, VtParticleID id = VtParticleID(1, 2),
             const VtPosition& c = VtPosition(0, 0, 0)) {
  // Starting 1 m above the centre puts the photon on the module's surface, 0.5 m above PMT 0. That
  // gives the path length of 0.5 in the module and the incidence cosine of 1 that the messages
  // report.
  return Photon(c + VtPosition(0, 0, 1), kDown, time, weight, id);
}

// A module listed with an empty vector still gets an entry, which the missing-geometry case relies
// on.
VtPhotonSeriesMapPtr Photons(const std::map<ModuleKey, std::vector<VtPhoton> >& photons) {
  VtPhotonSeriesMapPtr map = boost::make_shared<VtPhotonSeriesMap>();
  for (const auto& entry : photons)
    (*map)[entry.first] = VtPhotonSeries(entry.second.begin(), entry.second.end());
  return map;
}

// The same map in compact form, each photon built through VtCompressedPhoton's constructor;
// operator[] creates the entry even when the vector is empty.
VtCompressedPhotonSeriesMapPtr Compressed(
    const std::map<ModuleKey, std::vector<VtPhoton> >& photons) {
  VtCompressedPhotonSeriesMapPtr map = boost::make_shared<VtCompressedPhotonSeriesMap>();
  for (const auto& entry : photons) {
    VtCompressedPhotonSeries& series = (*map)[entry.first];
    for (const VtPhoton& p : entry.second) series.push_back(VtCompressedPhoton(p));
  }
  return map;
}

// Records its calls ("name(x)") into a shared list, and returns a constant.
class Recording : public VtRayluxFunction {
 public:
  // calls points at the owning Converter's list, so all four functions write into one shared
  // record in the order they are evaluated.
  Recording(const std::string& name, double value, std::vector<std::string>* calls)
      : name_(name), value_(value), calls_(calls) {}
  // Logs the argument with the stream's default six-digit formatting, so 400e-9 becomes 4e-07,
  // then returns the fixed value whatever x is.
  double Evaluate(double x) const override {
    std::ostringstream s;
    s << name_ << "(" << x << ")";
    calls_->push_back(s.str());
    return value_;
  }

 private:
  std::string name_;
  double value_;
  std::vector<std::string>* calls_;
};

struct Functions {
  // Each field is the constant returned by the function of the same role; tests change one at a
  // time to steer the detection probability.
  double wavelength = 0.5, angular = 0.25, glass = kInf, gel = kInf;
};

// A converter whose functions are given through the context under their
// parameter names, with 0.125 m of glass and the given draws.
struct Converter {
  ModuleHarness h;
  // Hands out the listed draws; the tests count them through UniformCalls and read their arguments
  // through UniformArguments.
  boost::shared_ptr<VtScriptedRandomService> rng;
  // Every function evaluation, in call order, filled by the Recording objects.
  std::vector<std::string> calls;

  explicit Converter(const std::vector<double>& draws, const Functions& f = Functions(),
                     const std::string& instance = "")
      : h(kName, instance),
        rng(boost::make_shared<VtScriptedRandomService>(draws, std::vector<double>())) {
    // Installed under the context key the module falls back to when its RandomService parameter is
    // unset.
    h.context().Put<VtRandomService>("VtRandomService", rng);
    Function("PMTWavelengthAcceptance", f.wavelength);
    Function("PMTAngularAcceptance", f.angular);
    Function("GlassAbsorptionLength", f.glass);
    Function("GelAbsorptionLength", f.gel);
    // Configure requires a thickness as well as the four functions. The transmission and
    // window-inside-glass tests measure against this 0.125 m.
    h.Set("GlassThickness", 0.125);
  }
  // The context key and the parameter value are both the parameter's name, so the module finds
  // each function by looking up that string.
  void Function(const std::string& parameter, double value) {
    h.context().Put<const VtRayluxFunction>(
        parameter, boost::make_shared<const Recording>(parameter, value, &calls));
    h.Set(parameter, parameter);
  }
  // Converts one frame; the single frame pushed.
  VtFramePtr Push(VtFramePtr frame) {
    std::vector<VtFramePtr> out = h.Push(frame);
    // Any other count fails the test. An empty result yields a null pointer, so the callers'
    // ASSERT_TRUE stops them.
    EXPECT_EQ(1u, out.size());
    return out.empty() ? VtFramePtr() : out[0];
  }
  VtMCPESeriesMapConstPtr Hits(VtFramePtr frame, const std::string& key = "MCHitSeriesMap") {
    VtFramePtr out = Push(frame);
    // Null when no frame came out; otherwise the output map is fetched under the given name.
    return out ? out->Get<VtMCPESeriesMap>(key) : VtMCPESeriesMapConstPtr();
  }
};

std::string Repr(const bp::object& o) {
  // Defaults are compared in Python repr form, so strings keep their quotes and an unset value
  // reads None.
  return bp::extract<std::string>(bp::import("builtins").attr("repr")(o));
}

// Keeps the records of one unit and level, in the order they were logged.
std::vector<std::string> Texts(const kerrow::testing::ScopedLogCapture& capture,
                               const std::string& unit, int level) {
  std::vector<std::string> texts;
  for (const VtLogRecord& r : capture.records())
    if (r.unit == unit && r.level == level) texts.push_back(r.text);
  return texts;
}

// Both vectors are compared whole, so the declaration order, every help text and every default
// must match.
TEST(VeskConverter, DeclaresTheOutBoxAndItsParametersInOrder) {
  ModuleHarness h(kName);
  const std::vector<std::vector<std::string> > expected = {
      {"RandomService", "A random number generating service (derived from VtRandomService).",
       "None"},
      {"OutputMCHitSeriesMapName", "Name of the output VtMCHitSeriesMap frame object",
       "'MCHitSeriesMap'"},
      {"InputPhotonSeriesMapName", "Name of the input VtPhotonSeriesMap frame object",
       "'PropagatedPhotons'"},
      {"IgnoreSubdetectors", "A list of subdetectors to ignore", "[]"},
      {"PMTWavelengthAcceptance", "Wavelength acceptance of a PMT as a VtRayluxFunction object.",
       "None"},
      {"DOMOversizeFactor", "Size scaling applied to DOM during photon propagation", "1.0"},
      {"PMTAngularAcceptance", "Angular acceptance of a PMT as a VtRayluxFunction object.",
       "None"},
      {"GlassAbsorptionLength", "The absorption length of the DOM pressure housing glass.",
       "None"},
      {"GlassThickness",
       "The thickness of the DOM pressure housing glass (the module assumes that the rest of the "
       "path from the DOM surface to the PMT is in optical gel.",
       "nan"},
      {"GelAbsorptionLength",
       "The absorption length of the optical gel between the DOM sphere and the PMT.", "None"},
  };
  std::vector<std::vector<std::string> > declared;
  for (const VtConfiguration::Parameter& p : h.module().GetConfiguration().parameters())
    if (p.name != "If") declared.push_back({p.name, p.help, Repr(p.default_value)});
  EXPECT_EQ(expected, declared);
  EXPECT_EQ(std::vector<std::string>{"OutBox"}, h.module().GetOutBoxes());
}

// The cases show the check order, which follows declaration order: wavelength acceptance, angular
// acceptance, glass absorption length, glass thickness, then gel absorption length. The first
// missing one is reported, even when all the later ones are set.
TEST(VeskConverter, ConfigureChecksTheFunctionsAndThicknessInOrder) {
  const std::vector<std::string> functions = {"PMTWavelengthAcceptance", "PMTAngularAcceptance",
                                              "GlassAbsorptionLength", "GelAbsorptionLength"};
  struct Case {
    std::vector<std::string> set;  // everything else keeps its default
    std::string text;
  } cases[] = {
      {{}, "The \"PMTWavelengthAcceptance\" parameter must not be empty."},
      {{"GlassThickness", "PMTAngularAcceptance", "GlassAbsorptionLength", "GelAbsorptionLength"},
       "The \"PMTWavelengthAcceptance\" parameter must not be empty."},
      {{"PMTWavelengthAcceptance"}, "The \"PMTAngularAcceptance\" parameter must not be empty."},
      {{"PMTWavelengthAcceptance", "PMTAngularAcceptance"},
       "The \"GlassAbsorptionLength\" parameter must not be empty."},
      {functions, "The \"GlassThickness\" parameter must not be empty."},
      {{"PMTWavelengthAcceptance", "PMTAngularAcceptance", "GlassAbsorptionLength",
        "GlassThickness"},
       "The \"GelAbsorptionLength\" parameter must not be empty."},
  };
  for (const Case& c : cases) {
    ModuleHarness h(kName);
    h.context().Put<VtRandomService>("VtRandomService",
                                     boost::make_shared<VtMT19937RandomService>(1));
    // One constant function under key f serves every function parameter a case sets; unset ones
    // keep their None default.
    h.context().Put<const VtRayluxFunction>("f", boost::make_shared<VtRayluxConstant>(1.0));
    for (const std::string& name : c.set) {
      SCOPED_TRACE(name);
      // GlassThickness takes a number, not a context key.
      if (name == "GlassThickness")
        h.Set(name, 0.01);
      else
        h.Set(name, std::string("f"));
    }
    // ExpectFatal yields the logged text, unit and function, plus the message of the exception
    // thrown with it.
    const Fatal fatal = ExpectFatal([&] { h.Configure(); });
    EXPECT_EQ(c.text, fatal.text);
    EXPECT_EQ(kName, fatal.unit);
    EXPECT_EQ("virtual void VtPhotonToMCHitConverterForVESKs::Configure()", fatal.function);
    // The thrown message is the text followed by the raising function in parentheses.
    EXPECT_EQ(c.text + " (in virtual void VtPhotonToMCHitConverterForVESKs::Configure())",
              fatal.thrown);
  }
}

// With the parameter set, the context is not consulted and nothing is logged at info. Without it,
// the module logs that it is looking, then either uses the context's service or fails fatally.
TEST(VeskConverter, TakesTheRandomServiceFromItsParameterElseTheContext) {
  const std::string looking =
      "No random service provided as a parameter, trying to get one from the context..";
  const std::string none =
      "No random service provided using the \"RandomService\" parameter (and there is none "
      "installed on the context).";
  struct Case {
    bool parameter, context;
    std::vector<std::string> infos;
    bool fatal;
  } cases[] = {
      {true, false, {}, false},
      {true, true, {}, false},
      {false, true, {looking}, false},
      {false, false, {looking}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    SCOPED_TRACE(c.context);
    // One draw is scripted, enough for the single photon pushed later.
    Converter conv({0.0});
    // The Converter constructor installs its service; removing it lets each case decide what the
    // context holds.
    conv.h.context().Remove("VtRandomService");
    boost::shared_ptr<VtScriptedRandomService> own =
        boost::make_shared<VtScriptedRandomService>(std::vector<double>{0.0}, std::vector<double>());
    if (c.parameter) {
      conv.h.context().Put<VtRandomService>("mine", own);
      conv.h.Set("RandomService", std::string("mine"));
    }
    // The context's service is the converter's own scripted one, so its draw count shows whether
    // it was used.
    if (c.context) conv.h.context().Put<VtRandomService>("VtRandomService", conv.rng);
    kerrow::testing::ScopedLogCapture capture;
    std::string thrown;
    // Configure fails by throwing; its message is kept to compare with the expected fatal.
    try {
      conv.h.Configure();
    } catch (const std::runtime_error& e) {
      thrown = e.what();
    }
    EXPECT_EQ(c.fatal ? none + " (in virtual void VtPhotonToMCHitConverterForVESKs::Configure())"
                      : std::string(),
              thrown);
    EXPECT_EQ(c.fatal ? std::vector<std::string>{none} : std::vector<std::string>(),
              Texts(capture, kName, VT_LOG_FATAL));
    // One straight-in photon takes exactly one draw, counted on whichever service Configure chose.
    if (!c.fatal) {
      Detector d;
      d.Standard(1, 1);
      VtFramePtr frame = d.Frame();
      frame->Put("PropagatedPhotons", Photons({{ModuleKey(1, 1), {Top()}}}));
      conv.Push(frame);
      // The parameter's service wins over the context's.
      EXPECT_EQ(c.parameter ? 1u : 0u, own->UniformCalls());
      EXPECT_EQ(c.parameter ? 0u : 1u, conv.rng->UniformCalls());
    }
    // The info line appears whenever the parameter is unset, whether or not the context has a
    // service.
    EXPECT_EQ(c.infos, Texts(capture, kName, VT_LOG_INFO));
  }
}

// A missing object and an object of the wrong type under the input key give the same fatal from
// DAQ.
TEST(VeskConverter, DAQNeedsAPhotonMapUnderItsInputKey) {
  struct Case {
    const char* what;
    VtFrameObjectConstPtr object;
  } cases[] = {
      {"absent", VtFrameObjectConstPtr()},
      {"another type", boost::make_shared<VtMCPESeriesMap>()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Converter conv({});
    conv.h.Set("InputPhotonSeriesMapName", std::string("photons"));
    Detector d;
    d.Standard(1, 1);
    VtFramePtr frame = d.Frame();
    if (c.object) frame->Put("photons", c.object);
    std::vector<VtFramePtr> out;
    // out keeps its empty value because Push throws.
    const Fatal fatal = ExpectFatal([&] { out = conv.h.Push(frame); });
    EXPECT_EQ("Frame does not contain an VtPhotonSeriesMap named \"photons\".", fatal.text);
    EXPECT_EQ(kName, fatal.unit);
    EXPECT_EQ("virtual void VtPhotonToMCHitConverterForVESKs::DAQ(VtFramePtr)", fatal.function);
    EXPECT_TRUE(out.empty());
    // The failure leaves no output map on the frame.
    EXPECT_FALSE(frame->Has("MCHitSeriesMap"));
  }
}

// G, C, D, P and S frames are passed on with their photons left unconverted; no draws are scripted
// for them.
TEST(VeskConverter, OtherStopsPassUnchanged) {
  for (char stop : {'G', 'C', 'D', 'P', 'S'}) {
    Converter conv({});
    VtFramePtr frame = boost::make_shared<VtFrame>(VtFrame::Stream(stop));
    frame->Put("PropagatedPhotons", Photons({{ModuleKey(1, 1), {Top()}}}));
    VtFramePtr out = conv.Push(frame);
    // Pointers are compared, so the module must forward the input frame object itself.
    EXPECT_EQ(frame, out);
    EXPECT_FALSE(frame->Has("MCHitSeriesMap"));
  }
}

// An empty photon map, and a map whose only module is ignored, both still push a frame. It holds
// an empty map under the configured output name, and no draws are used.
TEST(VeskConverter, EmptyOrIgnoredPhotonsGiveAnEmptyMapStillPushed) {
  for (bool ignored : {false, true}) {
    Converter conv({});
    conv.h.Set("OutputMCHitSeriesMapName", std::string("hits"));
    Detector d;
    d.Standard(1, 1);
    VtFramePtr frame = d.Frame();
    std::map<ModuleKey, std::vector<VtPhoton> > photons;
    if (ignored) {
      bp::list names;
      // Matches the Subdetectors entry of module (1,1) exactly.
      names.append("Vesk");
      conv.h.Set("IgnoreSubdetectors", names);
      VtMapModuleKeyStringPtr subdetectors = boost::make_shared<VtMapModuleKeyString>();
      (*subdetectors)[ModuleKey(1, 1)] = "Vesk";
      frame->Put("Subdetectors", subdetectors);
      photons[ModuleKey(1, 1)] = {Top()};
    }
    frame->Put("PropagatedPhotons", Photons(photons));
    VtMCPESeriesMapConstPtr hits = conv.Hits(frame, "hits");
    ASSERT_TRUE(hits);
    EXPECT_TRUE(hits->empty());
    EXPECT_EQ(0u, conv.rng->UniformCalls());
  }
}

// Detection needs the draw strictly below p. At draw = p = 0.125 nothing is detected. Weight 8
// gives p = 8 * 0.125 = 1, which fails only against a draw of 1. Weight 0 gives p = 0, which no
// draw, not even 0, is below.
TEST(VeskConverter, OneDrawPerCandidateDecidesDetection) {
  // p = 0.125 * weight for a straight-in photon.
  struct Case {
    const char* what;
    double weight, draw;
    bool detected;
  } cases[] = {
      {"draw below p", 1.0, 0.12499999, true},
      {"draw at p", 1.0, 0.125, false},
      {"p exactly 1", 8.0, 0.99999, true},
      {"p exactly 1, draw 1", 8.0, 1.0, false},
      {"zero weight, zero draw", 0.0, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Converter conv({c.draw});
    Detector d;
    d.Standard(1, 1);
    VtFramePtr frame = d.Frame();
    frame->Put("PropagatedPhotons", Photons({{ModuleKey(1, 1), {Top(3.0, c.weight)}}}));
    VtMCPESeriesMapConstPtr hits = conv.Hits(frame);
    ASSERT_TRUE(hits);
    EXPECT_EQ(c.detected ? 1u : 0u, hits->size());
    // Each case makes exactly one draw, requested with argument 1.0, whether or not the photon
    // ends detected.
    EXPECT_EQ(std::vector<double>{1.0}, conv.rng->UniformArguments());
  }
}

// Each invalid value is fatal before any draw, in both map forms. The message names the module
// instance, the photon's module and wavelength, and the offending value.
TEST(VeskConverter, ValuesThatAreNotNumbersStopTheRun) {
  // Each of these once decided a detection: a comparison with NaN is false,
  // so the photon passed every test and the draw.
  const std::string photon = "Module 'vesk': a photon on ModuleKey(1,1) (wavelength 400nm) ";
  const std::string nanProbability =
      photon + "has a detection probability that is not a number: ";
  // Copies the defaults and overrides the one field that the pointer to member names.
  const auto with = [](double Functions::*field, double value) {
    Functions f;
    f.*field = value;
    return f;
  };
  const auto wavelength = [](double w) {
    VtPhoton p = Top();
    p.SetWavelength(w);
    return p;
  };
  const Functions plain;
  struct Case {
    const char* what;
    Functions f;
    double oversize;
    VtPhoton photon;
    std::string text;  // empty: converts
  };
  // In the infinite-weight case, a glass absorption length of 1e-300 over the 0.125 m thickness
  // gives a transmission of exp(-1.25e299), which is 0, and inf * 0 is NaN although each factor is
  // a number. For the oversize factor, 5e-324 fails because 1 / 5e-324 overflows to infinity,
  // while 1e-300 has the finite reciprocal 1e300.
  const std::vector<Case> cases = {
      {"NaN wavelength", plain, 1.0, wavelength(kNaN),
       "Module 'vesk': a photon on ModuleKey(1,1) (wavelength nannm) has a wavelength that is "
       "not finite."},
      {"infinite wavelength", plain, 1.0, wavelength(kInf),
       "Module 'vesk': a photon on ModuleKey(1,1) (wavelength infnm) has a wavelength that is "
       "not finite."},
      {"NaN position", plain, 1.0, Photon(VtPosition(kNaN, 0, 1), kDown),
       photon + "has a position that is not finite: (nan, 0, 1) m."},
      {"infinite position", plain, 1.0, Photon(VtPosition(0, 0, kInf), kDown),
       photon + "has a position that is not finite: (0, 0, inf) m."},
      {"NaN direction", plain, 1.0, Photon(VtPosition(0, 0, 1), VtDirection(kNaN, 0.0)),
       photon + "has a direction that is not finite: (nan, nan, nan)."},
      {"NaN weight", plain, 1.0, Top(0.0, kNaN), nanProbability + "its weight is nan."},
      {"NaN wavelength acceptance", with(&Functions::wavelength, kNaN), 1.0, Top(),
       nanProbability + "its wavelength acceptance is nan."},
      {"NaN angular acceptance", with(&Functions::angular, kNaN), 1.0, Top(),
       nanProbability + "its angular acceptance is nan."},
      {"NaN glass absorption length", with(&Functions::glass, kNaN), 1.0, Top(),
       photon + "meets a glass absorption length of nan m, which is not a positive number."},
      {"negative glass absorption length", with(&Functions::glass, -0.1), 1.0, Top(),
       photon + "meets a glass absorption length of -0.1 m, which is not a positive number."},
      {"NaN gel absorption length", with(&Functions::gel, kNaN), 1.0, Top(),
       photon + "meets a gel absorption length of nan m, which is not a positive number."},
      {"zero gel absorption length", with(&Functions::gel, 0.0), 1.0, Top(),
       photon + "meets a gel absorption length of 0 m, which is not a positive number."},
      {"infinite weight through glass that passes nothing", with(&Functions::glass, 1e-300),
       1.0, Top(0.0, kInf),
       nanProbability +
           "each factor is a number, their product is not: weight inf, wavelength acceptance "
           "0.5, incidence cosine 1, angular acceptance 0.25, QE scale 1, path length in the "
           "module 0.5, transmission 0."},
      {"NaN oversize factor", plain, kNaN, Top(),
       "Module 'vesk': DOMOversizeFactor nan is not a positive finite number with a finite "
       "reciprocal."},
      {"infinite oversize factor", plain, kInf, Top(),
       "Module 'vesk': DOMOversizeFactor inf is not a positive finite number with a finite "
       "reciprocal."},
      {"zero oversize factor", plain, 0.0, Top(),
       "Module 'vesk': DOMOversizeFactor 0 is not a positive finite number with a finite "
       "reciprocal."},
      {"negative oversize factor", plain, -1.0, Top(),
       "Module 'vesk': DOMOversizeFactor -1 is not a positive finite number with a finite "
       "reciprocal."},
      // Its reciprocal overflows, so the correction makes every photon's
      // offset infinite or not a number.
      {"oversize factor 5e-324", plain, 5e-324, Top(),
       "Module 'vesk': DOMOversizeFactor 4.94066e-324 is not a positive finite number with a "
       "finite reciprocal."},
      // Tiny but usable: a photon whose offset lies along its path is not moved.
      {"oversize factor 1e-300", plain, 1e-300, Top(), ""},
  };
  // Every case runs on a full map and on a compact map.
  for (const Case& c : cases)
    for (bool compact : {false, true}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(compact);
      // A single draw of 0.1 lies below p = 0.125, so a case that converts yields one hit on PMT
      // 0. The instance name vesk appears in every message.
      Converter conv({0.1}, c.f, "vesk");
      conv.h.Set("DOMOversizeFactor", c.oversize);
      Detector d;
      d.Standard(1, 1);
      VtFramePtr frame = d.Frame();
      if (compact)
        frame->Put("PropagatedPhotons", Compressed({{ModuleKey(1, 1), {c.photon}}}));
      else
        frame->Put("PropagatedPhotons", Photons({{ModuleKey(1, 1), {c.photon}}}));
      if (c.text.empty()) {
        VtMCPESeriesMapConstPtr hits = conv.Hits(frame);
        ASSERT_TRUE(hits);
        EXPECT_EQ(1u, hits->count(OMKey(1, 1, 0)));
        continue;
      }
      std::vector<VtFramePtr> out;
      const Fatal fatal = ExpectFatal([&] { out = conv.h.Push(frame); });
      // Only the oversize factor is checked in Configure. A case that keeps the factor at 1.0
      // fails per photon inside the Convert instantiation for its map form.
      const std::string function =
          c.oversize == 1.0 ? (compact ? kConvertCompact : kConvertFull)
                            : "virtual void VtPhotonToMCHitConverterForVESKs::Configure()";
      EXPECT_EQ(c.text, fatal.text);
      EXPECT_EQ(kName, fatal.unit);
      EXPECT_EQ(function, fatal.function);
      EXPECT_EQ(c.text + " (in " + function + ")", fatal.thrown);
      // The checks run before the photon's draw, so none is used.
      EXPECT_EQ(0u, conv.rng->UniformCalls());
      EXPECT_TRUE(out.empty());
      EXPECT_FALSE(frame->Has("MCHitSeriesMap"));
    }
}

// At cos = 0.5 the angular factor is angular / 0.5, capped at 1, and it is multiplied by the
// wavelength acceptance of 0.5. In each pair of cases the draws lie just below and just above p.
TEST(VeskConverter, AngularFactorIsAcceptanceOverCosineCappedAtOne) {
  // A photon meeting PMT 0 at an incidence cosine of exactly 0.5.
  const double s = std::sqrt(0.75);
  // The start lies on the 1 m sphere, since 0.25 + 0.75 = 1. The direction reaches z = 0.5 at x of
  // about 0.13, inside PMT 0's window, at cosine 0.5 to its upward normal.
  const VtPhoton slanted = Photon(VtPosition(-0.5, 0, s), VtDirection(s, 0.0, -0.5));
  struct Case {
    double angular, draw;
    bool detected;
  } cases[] = {
      {0.9, 0.49, true},  // a = min(1.8, 1): p = 0.5
      {0.9, 0.51, false},
      {0.2, 0.19, true},  // a = 0.4: p = 0.2
      {0.2, 0.21, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angular);
    SCOPED_TRACE(c.draw);
    Functions f;
    f.angular = c.angular;
    f.wavelength = 0.5;
    Converter conv({c.draw}, f);
    Detector d;
    d.Standard(1, 1);
    VtFramePtr frame = d.Frame();
    frame->Put("PropagatedPhotons", Photons({{ModuleKey(1, 1), {slanted}}}));
    VtMCPESeriesMapConstPtr hits = conv.Hits(frame);
    ASSERT_TRUE(hits);
    EXPECT_EQ(c.detected ? 1u : 0u, hits->count(OMKey(1, 1, 0)));
    // The functions are evaluated once per photon, in this order: both absorption lengths and the
    // wavelength acceptance at the wavelength in metres, then the angular acceptance at the
    // incidence cosine.
    EXPECT_EQ(std::vector<std::string>(
                  {"GlassAbsorptionLength(4e-07)", "GelAbsorptionLength(4e-07)",
                   "PMTWavelengthAcceptance(4e-07)", "PMTAngularAcceptance(0.5)"}),
              conv.calls);
  }
}

TEST(VeskConverter, TransmissionTakesTheThicknessForGlassAndTheRestForGel) {
  // Slanted into the glass, so its glass path (0.163 m) exceeds the 0.125 m
  // thickness; the window lies 0.5 m along the path.  Glass 0.125 / 0.125
  // and gel 0.375 / 0.375 give exp(-2); with weight 100 and an angular factor
  // of 0.5, p = 50 exp(-2) = 6.766764 and the conversion stops.
  Functions f;
  f.wavelength = 1.0;
  f.angular = 0.5;
  f.glass = 0.125;
  f.gel = 0.375;
  Converter conv({}, f);
  Detector d;
  // 0.6^2 + 0.8^2 = 1, so the photon starts on the module's surface straight above this window.
  d.Module(ModuleKey(1, 1), VtPosition(0, 0, 0)).PMT(OMKey(1, 1, 0), VtPosition(0.6, 0, 0.3),
                                                     kFacingUp);
  VtFramePtr frame = d.Frame();
  frame->Put("PropagatedPhotons",
             Photons({{ModuleKey(1, 1), {Photon(VtPosition(0.6, 0, 0.8), kDown, 0.0, 100.0)}}}));
  // A probability above 1 is fatal and is caught before the draw; exactly 1 is allowed, as the
  // draw test shows.
  const Fatal fatal = ExpectFatal([&] { conv.h.Push(frame); });
  EXPECT_EQ(
      "measurement_prob > 1 (it's 6.766764): cannot continue. your hit weights are too high. "
      "(weight=100.000000, wlen=400.000000nm)",
      fatal.text);
  EXPECT_EQ(kName, fatal.unit);
  EXPECT_EQ(kConvertFull, fatal.function);
  EXPECT_EQ(0u, conv.rng->UniformCalls());
  EXPECT_FALSE(frame->Has("MCHitSeriesMap"));
}

// Five of (1,1)'s photons reach a window, draw 0.1 each and are detected. (2,1)'s single photon is
// drawn after them because the map iterates in key order; it draws 0.5 against p = 0.125 and is
// lost, so hits remain only on (1,1,0) and (1,1,1).
TEST(VeskConverter, DrawsFollowModuleThenPhotonOrderAndSeriesAreSortedByTime) {
  const VtPosition far(10, 0, 0);
  const std::map<ModuleKey, std::vector<VtPhoton> > photons = {
      // Inserted after (1,1) in the map's key order.
      {ModuleKey(2, 1), {Top(5.0, 1.0, VtParticleID(9, 9), far)}},
      {ModuleKey(1, 1),
       {Top(30.0, 1.0, VtParticleID(1, 1)),
        Photon(VtPosition(0, 0, -1), kUp, 10.0, 1.0, VtParticleID(1, 2)),  // PMT 1
        Photon(VtPosition(0, 0, 1), kUp, 11.0),                             // leaving: no draw
        Photon(VtPosition(0, -1, 0), VtDirection(0.0, 1.0, 0.0), 12.0),     // meets no window
        // PMT 2 from behind, at an incidence cosine below 0: no draw.
        Photon(VtPosition(0, -1, -2.5e-9), VtDirection(0.0, 1.0, 5e-9), 13.0),
        Top(20.0, 1.0, VtParticleID(1, 3)), Top(kNaN, 1.0, VtParticleID(1, 4)),
        Top(20.0, 1.0, VtParticleID(1, 5))}},
  };
  Converter conv({0.1, 0.1, 0.1, 0.1, 0.1, 0.5});
  Detector d;
  d.Standard(1, 1).Standard(2, 1, far);
  VtFramePtr frame = d.Frame();
  frame->Put("PropagatedPhotons", Photons(photons));
  kerrow::testing::ScopedLogCapture quiet;  // the trace's warnings on the odd photons
  VtMCPESeriesMapConstPtr hits = conv.Hits(frame);
  ASSERT_TRUE(hits);
  EXPECT_EQ(6u, conv.rng->UniformCalls());
  ASSERT_EQ(2u, hits->size());
  // PMT 0 receives the photons with times 30, 20, NaN and 20, which must come out ordered by time.
  const std::vector<VtMCPE>& top = hits->at(OMKey(1, 1, 0));
  ASSERT_EQ(4u, top.size());
  // Equal times may come in either order; a time that is not a number goes last.
  EXPECT_EQ(20.0, top[0].time);
  EXPECT_EQ(20.0, top[1].time);
  EXPECT_EQ(VtMCPE(VtParticleID(1, 1), 30.0, 1), top[2]);
  EXPECT_TRUE(std::isnan(top[3].time));
  EXPECT_EQ(VtParticleID(1, 4), top[3].ID);
  // The photon entering from below lands on PMT 1 alone.
  EXPECT_EQ(std::vector<VtMCPE>{VtMCPE(VtParticleID(1, 2), 10.0, 1)}, hits->at(OMKey(1, 1, 1)));
}

TEST(VeskConverter, PhotonsParallelToWindowsMeetNone) {
  // Both run parallel to the planes of all three windows, which were taken to
  // be crossed: the one grazing the top stopped the run (its path misses the
  // inner sphere), the other logged second intersections.
  Converter conv({});
  Detector d;
  d.Standard(1, 1);
  VtFramePtr frame = d.Frame();
  frame->Put("PropagatedPhotons",
             Photons({{ModuleKey(1, 1),
                       {Photon(VtPosition(0, 0, 1), VtDirection(1.0, 0.0, 0.0)),
                        Photon(VtPosition(0, -1, 0), VtDirection(0.0, 1.0, 0.0))}}}));
  kerrow::testing::ScopedLogCapture capture;
  VtMCPESeriesMapConstPtr hits;
  // Neither photon reaches a window, so no function is evaluated, no draw is made and every log
  // record stays below warning level.
  EXPECT_NO_THROW(hits = conv.Hits(frame));
  ASSERT_TRUE(hits);
  EXPECT_TRUE(hits->empty());
  EXPECT_TRUE(conv.calls.empty());
  EXPECT_EQ(0u, conv.rng->UniformCalls());
  for (const VtLogRecord& r : capture.records()) EXPECT_LT(r.level, VT_LOG_WARN) << r.text;
}

// The first photon carries a long time and a particle ID with a large first number through both
// forms. The second, entering from below, lands on PMT 1 at a negative time.
TEST(VeskConverter, FullAndCompactPhotonsConvertAlike) {
  const double time = 1234.5678901234567;  // kept as a double in both forms
  const VtParticleID id(123456789012345ull, -7);
  const std::map<ModuleKey, std::vector<VtPhoton> > photons = {
      {ModuleKey(1, 1),
       {Top(time, 1.0, id), Photon(VtPosition(0, 0, -1), VtDirection(kPi, 0.0), -3.25)}}};
  for (bool compact : {false, true}) {
    SCOPED_TRACE(compact);
    // Draws of 0 lie below any positive p, so both photons are detected.
    Converter conv({0.0, 0.0});
    Detector d;
    d.Standard(1, 1);
    VtFramePtr frame = d.Frame();
    if (compact)
      frame->Put("PropagatedPhotons", Compressed(photons));
    else
      frame->Put("PropagatedPhotons", Photons(photons));
    VtMCPESeriesMapConstPtr hits = conv.Hits(frame);
    ASSERT_TRUE(hits);
    ASSERT_EQ(2u, hits->size());
    EXPECT_EQ(std::vector<VtMCPE>{VtMCPE(id, time, 1)}, hits->at(OMKey(1, 1, 0)));
    EXPECT_EQ(std::vector<VtMCPE>{VtMCPE(VtParticleID(1, 2), -3.25, 1)},
              hits->at(OMKey(1, 1, 1)));
    // Four function calls per photon, as in the angular test, for two photons.
    EXPECT_EQ(8u, conv.calls.size());
  }
}

TEST(VeskConverter, UndersizeWarningsStopAfterTheTenthForTheModulesLife) {
  // Recorded on a sphere of 1.25 m: the scale is 0.64.  At 1.0004 m the
  // scale (0.9992) is within the 0.001 tolerance and counts for nothing.
  const std::string undersize =
      "A photon was not on the surface of the Vesk; scaling the QE by 0.64 to account for secret "
      "undersizing. This is only correct if you are trying to make Vesk PEs from photons on "
      "DOM-sized spheres";
  const std::string tenth =
      "This was the 10th undersize warning; further warnings will be suppressed";
  const VtPhoton outside = Photon(VtPosition(0, 0, 1.25), kDown);
  const VtPhoton close = Photon(VtPosition(0, 0, 1.0004), kDown);
  // Draws of 0.99 lie above any p here, so nothing is detected and each photon uses one draw: 8 in
  // the first frame plus 6 in the second gives 14.
  Converter conv(std::vector<double>(20, 0.99));
  Detector d;
  d.Standard(1, 1);
  std::vector<std::string> warnings;
  std::vector<std::string> functions;
  // Frame one holds seven far photons and frame two five, each with the close photon inserted at
  // index 2. That gives seven warnings, then three more, then the tenth-warning notice; the count
  // carries over between frames.
  for (int n : {7, 5}) {
    std::vector<VtPhoton> series(n, outside);
    series.insert(series.begin() + 2, close);
    VtFramePtr frame = d.Frame();
    frame->Put("PropagatedPhotons", Photons({{ModuleKey(1, 1), series}}));
    kerrow::testing::ScopedLogCapture capture;
    conv.Push(frame);
    for (const VtLogRecord& r : capture.records())
      if (r.unit == kName && r.level == VT_LOG_WARN) {
        warnings.push_back(r.text);
        functions.push_back(r.function);
      }
  }
  std::vector<std::string> expected(10, undersize);
  expected.push_back(tenth);
  EXPECT_EQ(expected, warnings);
  for (const std::string& f : functions) EXPECT_EQ(kConvertFull, f);
  // The warning changes nothing: every photon still drew.
  EXPECT_EQ(14u, conv.rng->UniformCalls());
}

// The scale is the square of 1 m over the photon's distance: 1/2 squared is 0.25, 1/1.21 prints as
// 0.826446 at six significant digits, and 1/1000 squared prints as 1e-06.
TEST(VeskConverter, UndersizeWarningUsesTheStreamsDefaultFormatting) {
  struct Case {
    double z;
    const char* scale;
  } cases[] = {{2.0, "0.25"}, {1.1, "0.826446"}, {1000.0, "1e-06"}};
  for (const Case& c : cases) {
    Converter conv({0.99});
    Detector d;
    d.Standard(1, 1);
    VtFramePtr frame = d.Frame();
    frame->Put("PropagatedPhotons",
               Photons({{ModuleKey(1, 1), {Photon(VtPosition(0, 0, c.z), kDown)}}}));
    kerrow::testing::ScopedLogCapture capture;
    conv.Push(frame);
    const std::vector<std::string> warnings = Texts(capture, kName, VT_LOG_WARN);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_NE(std::string::npos,
              warnings[0].find(std::string("scaling the QE by ") + c.scale + " to account"))
        << warnings[0];
  }
}

// Each problem is fatal inside Convert for both map forms, and nothing is pushed. Missing module
// geometry is reported before missing PMT geometry.
TEST(VeskConverter, GeometryProblemsAreFatal) {
  struct Case {
    const char* what;
    std::function<void(Converter&, Detector&)> setup;  // before the frame is made
    bool with_modules, with_pmts;
    std::map<ModuleKey, std::vector<VtPhoton> > photons;
    std::string text;
  };
  const auto nothing = [](Converter&, Detector&) {};
  const std::vector<Case> cases = {
      {"no module geometry (nor PMT geometry)", nothing, false, false, {},
       "Frame does not have VtModuleGeoMap"},
      {"no PMT geometry", nothing, true, false, {}, "Frame does not have VtOMGeoMap"},
      {"ignored subdetectors without Subdetectors",
       [](Converter& c, Detector&) {
         // Any non-empty ignore list makes the Subdetectors object required, even when the named
         // subdetector does not exist.
         bp::list names;
         names.append("Nowhere");
         c.h.Set("IgnoreSubdetectors", names);
       },
       true, true, {},
       "You chose to ignore certain subdetectors, but your geometry is missing a "
       "\"Subdetectors\" object!"},
      {"PMT of a module without geometry",
       [](Converter&, Detector& d) { d.PMT(OMKey(3, 4, 1), VtPosition(0, 0, 0), kFacingUp); },
       true, true, {}, "OMKey(3,4,1) does not have a corresponding ModuleKey(3,4)"},
      {"photons of a module without geometry, even none", nothing, true, true,
       {{ModuleKey(5, 6), {}}}, "Module (5/6) not found in the current geometry map!"},
      {"window inside the glass",
       [](Converter&, Detector& d) {
         // A window at 0.95 leaves 50 mm from the surface, less than the 125 mm of glass, so the
         // window counts as inside the glass.
         d.PMT(OMKey(1, 1, 0), VtPosition(0, 0, 0.95), kFacingUp);
       },
       true, true, {{ModuleKey(1, 1), {Top()}}},
       "A PMT window is inside the DOM glass sphere. pathLengthInsideOM=50.000000mm, "
       "pathLengthInsideGlass=125.000000mm, OMKey(1,1,0)"},
  };
  for (const Case& c : cases)
    for (bool compact : {false, true}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(compact);
      Converter conv({0.0});
      Detector d;
      d.Standard(1, 1);
      // The setup runs after Standard(1, 1), so it can add to the geometry or overwrite it, as the
      // window-inside-glass case does for PMT 0.
      c.setup(conv, d);
      VtFramePtr frame = d.Frame(c.with_modules, c.with_pmts);
      if (compact)
        frame->Put("PropagatedPhotons", Compressed(c.photons));
      else
        frame->Put("PropagatedPhotons", Photons(c.photons));
      std::vector<VtFramePtr> out;
      const Fatal fatal = ExpectFatal([&] { out = conv.h.Push(frame); });
      EXPECT_EQ(c.text, fatal.text);
      EXPECT_EQ(kName, fatal.unit);
      EXPECT_EQ(compact ? kConvertCompact : kConvertFull, fatal.function);
      EXPECT_TRUE(out.empty());
      EXPECT_FALSE(frame->Has("MCHitSeriesMap"));
    }
}

TEST(VeskConverter, IgnoredSubdetectorsAndModulesWithoutPMTs) {
  // (1,1) is "Vesk" and ignored; (2,1) is "vesk" (names match exactly, case
  // counts) and converted; (7,7) is ignored and has PMT geometry and photons
  // but no module geometry, which is fine; (3,1) has geometry but no PMTs.
  Converter conv({0.0, 0.0});
  bp::list names;
  names.append("Vesk");
  names.append("Other");
  conv.h.Set("IgnoreSubdetectors", names);
  Detector d;
  // (3,1)'s Subdetectors name carries a trailing space, so it is not ignored and is converted
  // despite having no PMTs.
  d.Standard(1, 1).Standard(2, 1, VtPosition(10, 0, 0)).Module(ModuleKey(3, 1), VtPosition(20, 0, 0));
  d.PMT(OMKey(7, 7, 0), VtPosition(0, 0, 0), kFacingUp);
  VtMapModuleKeyStringPtr subdetectors = boost::make_shared<VtMapModuleKeyString>();
  (*subdetectors)[ModuleKey(1, 1)] = "Vesk";
  (*subdetectors)[ModuleKey(2, 1)] = "vesk";
  (*subdetectors)[ModuleKey(3, 1)] = "Vesk ";
  (*subdetectors)[ModuleKey(7, 7)] = "Vesk";
  // Both frames use the same geometry, so the no-PMTs warning is repeated for each.
  for (int frame_number = 0; frame_number < 2; ++frame_number) {
    VtFramePtr frame = d.Frame();
    frame->Put("Subdetectors", subdetectors);
    frame->Put("PropagatedPhotons",
               Photons({{ModuleKey(1, 1), {Top()}},
                        {ModuleKey(2, 1), {Top(1.0, 1.0, VtParticleID(1, 2), VtPosition(10, 0, 0))}},
                        {ModuleKey(3, 1), {Top(2.0, 1.0, VtParticleID(1, 2), VtPosition(20, 0, 0))}},
                        {ModuleKey(7, 7), {Top()}}}));
    kerrow::testing::ScopedLogCapture capture;
    VtMCPESeriesMapConstPtr hits = conv.Hits(frame);
    ASSERT_TRUE(hits);
    ASSERT_EQ(1u, hits->size());
    EXPECT_EQ(1u, hits->count(OMKey(2, 1, 0)));
    // Once per frame.
    EXPECT_EQ(std::vector<std::string>{"Your module ModuleKey(3,1) does not have any PMTs!"},
              Texts(capture, kName, VT_LOG_WARN));
  }
  // One draw per frame, only for (2,1)'s photon; the ignored modules and the module without PMTs
  // use none.
  EXPECT_EQ(2u, conv.rng->UniformCalls());
}

}  // namespace
