// The multi-PMT converter's ray trace, driven through Vesk::TracePhotonToPMT
// and, where the window table must agree with it, through Vesk::ModuleWindows.
//
// Geometry in these tests: a module of radius 1 m at the origin with 0.125 m
// of glass, photons entering at the top (0, 0, 1) travelling straight down,
// and windows of area pi/4 (radius 0.5), so that the interesting comparisons
// (rim, zero distance, equal distances) are exact in floating point.
#include "test_electronics_fixtures.h"

#include <velmor/PhotonTrace.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace electronics_test;

namespace {

const double kPi = 3.141592653589793;
const ModuleKey kModule(1, 2);
const VtModuleGeo kModuleGeo(VtPosition(0, 0, 0), VtOrientation(), 1.0);
// Rotations that take the reference direction (0, 0, -1) exactly.
const VtOrientation kFacingUp = VtOrientation::FromQuaternion(0, 1, 0, 0);
const VtOrientation kFacingDown = VtOrientation();
const VtPosition kTop(0, 0, 1);
const VtDirection kDown(0.0, 0.0, -1.0);

struct Window {
  unsigned char pmt;
  VtPosition position;
  VtOrientation orientation;
  double area;
};

Window Up(unsigned char pmt, double x, double y, double z, double area = kPi / 4) {
  return Window{pmt, VtPosition(x, y, z), kFacingUp, area};
}

struct Trace {
  int pmt;
  double pathLengthInOM, pathLengthInGlass, qeScale;
  std::vector<std::string> warnings;  // texts at level 4, in order
};

// Runs the trace with the outputs preset to 7 (so untouched ones show): the
// straightforward one, or with `table` the module's window table.
Trace RunTrace(const VtPosition& pos, const VtDirection& dir, const std::vector<Window>& windows,
          double oversize = 1.0, double glass = 0.125,
          const VtModuleGeo& moduleGeo = kModuleGeo, bool table = false) {
  VtOMGeoMap geo;
  std::vector<unsigned char> pmts;
  for (const Window& w : windows) {
    geo[OMKey(kModule.GetString(), kModule.GetOM(), w.pmt)] =
        VtOMGeo(w.position, w.orientation, w.area);
    pmts.push_back(w.pmt);
  }
  Trace t{0, 7.0, 7.0, 7.0, {}};
  kerrow::testing::ScopedLogCapture capture;
  if (table) {
    const Vesk::ModuleWindows w(kModule, moduleGeo, geo, pmts);
    const int i =
        w.Trace(pos, dir, oversize, glass, t.pathLengthInOM, t.pathLengthInGlass, t.qeScale);
    t.pmt = i < 0 ? i : w[i].pmt;
  } else {
    t.pmt = Vesk::TracePhotonToPMT(pos, dir, kModule, moduleGeo, geo, pmts, oversize, glass,
                                   t.pathLengthInOM, t.pathLengthInGlass, t.qeScale);
  }
  for (const VtLogRecord& r : capture.records()) {
    EXPECT_EQ(VT_LOG_WARN, r.level) << r.text;
    EXPECT_EQ("velmor", r.unit);
    t.warnings.push_back(r.text);
  }
  return t;
}

// A trace without warnings or QE scaling that ends on pmt, with the given
// path length in the module and the 0.125 of glass, or on none (-1, NaN).
void ExpectQuietTrace(const Trace& t, int pmt, double pathLengthInOM) {
  EXPECT_EQ(pmt, t.pmt);
  EXPECT_EQ(1.0, t.qeScale);
  EXPECT_TRUE(t.warnings.empty());
  if (pmt < 0) {
    EXPECT_TRUE(std::isnan(t.pathLengthInOM));
    EXPECT_TRUE(std::isnan(t.pathLengthInGlass));
  } else {
    EXPECT_EQ(pathLengthInOM, t.pathLengthInOM);
    EXPECT_EQ(0.125, t.pathLengthInGlass);
  }
}

const char* const kSignature =
    "int {anonymous}::FindHitPMT(const VtPosition&, const VtDirection&, const ModuleKey&, "
    "const VtModuleGeo&, const VtOMGeoMap&, const std::vector<unsigned char>&, double, double, "
    "double&, double&, double&)";

TEST(VeskRayTrace, MapsThePhotonOntoTheNominalSphere) {
  const std::string off_by_half =
      "distance not 1000.000000mm.. it is 500.000000mm (diff=-500mm, ratio=0.5). correcting to "
      "DOM radius.";
  struct Case {
    const char* what;
    double radius, oversize;
    VtPosition pos;
    VtDirection dir;
    double qeScale;
    std::vector<std::string> warnings;
  } cases[] = {
      {"on the sphere", 1.0, 1.0, kTop, kDown, 1.0, {}},
      {"inside: moved out along the line through the centre", 1.0, 1.0, VtPosition(0, 0, 0.5),
       kDown, 4.0, {off_by_half}},
      // 0.155 - 0.125 is exactly the 0.03 tolerance; 0.28 - 0.25 is just above it.
      {"off by exactly the tolerance", 0.125, 1.0, VtPosition(0.155, 0, 0),
       VtDirection(-1.0, 0.0, 0.0), std::pow(0.125 / 0.155, 2), {}},
      {"off by just more", 0.25, 1.0, VtPosition(0.28, 0, 0), VtDirection(-1.0, 0.0, 0.0),
       std::pow(0.25 / 0.28, 2),
       {"distance not 250.000000mm.. it is 280.000000mm (diff=30mm, ratio=1.12). correcting to "
        "DOM radius."}},
      // Oversize 2: only the offset across the direction shrinks.  A grazing
      // photon (dot 0) still counts as entering.
      {"oversized, offset across the path", 1.0, 2.0, VtPosition(2, 0, 0), kDown, 1.0, {}},
      {"oversized, offset along the path", 1.0, 2.0, VtPosition(0, 0, 2), kDown, 0.25,
       {"distance not 1000.000000mm.. it is 2000.000000mm (diff=1000mm, ratio=2). correcting to "
        "DOM radius."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VtModuleGeo module(VtPosition(0, 0, 0), VtOrientation(), c.radius);
    const Trace t = RunTrace(c.pos, c.dir, {}, c.oversize, 0.125, module);
    EXPECT_EQ(-1, t.pmt);
    EXPECT_DOUBLE_EQ(c.qeScale, t.qeScale);
    EXPECT_TRUE(std::isnan(t.pathLengthInOM));
    EXPECT_TRUE(std::isnan(t.pathLengthInGlass));
    EXPECT_EQ(c.warnings, t.warnings);
  }
  // A NaN oversize factor is not 1: the correction runs and spoils the scale.
  EXPECT_TRUE(std::isnan(RunTrace(kTop, kDown, {}, kNaN).qeScale));
  // The module centre is subtracted first.
  const VtModuleGeo shifted(VtPosition(10, -20, 30), VtOrientation(), 1.0);
  EXPECT_EQ(1.0, RunTrace(VtPosition(10, -20, 31), kDown, {}, 1.0, 0.125, shifted).qeScale);
}

TEST(VeskRayTrace, LeavingPhotonWritesOnlyTheScale) {
  const Trace t = RunTrace(VtPosition(0, 0, 0.5), VtDirection(0.0, 0.0, 1.0), {Up(0, 0, 0, 0.5)});
  EXPECT_EQ(-1, t.pmt);
  EXPECT_EQ(4.0, t.qeScale);
  EXPECT_EQ(7.0, t.pathLengthInOM);
  EXPECT_EQ(7.0, t.pathLengthInGlass);
  ASSERT_EQ(2u, t.warnings.size());
  EXPECT_EQ("photon is leaving, dot=1.000000", t.warnings[1]);
}

TEST(VeskRayTrace, FindsTheWindowThePathEnters) {
  // Straight past the x axis at a small slope: the window facing down sees
  // the photon from behind at a cosine of exactly 5e-9 or 1e-8.
  const VtPosition side(-1, 0, 0);
  const Window low{4, VtPosition(-0.5, 0, -5e-9), kFacingDown, kPi / 4};
  struct Case {
    const char* what;
    VtPosition pos;
    VtDirection dir;
    Window window;
    int pmt;
    double pathLengthInOM;
  } cases[] = {
      {"centre", kTop, kDown, Up(5, 0, 0, 0.5), 5, 0.5},
      {"exactly on the rim", kTop, kDown, Up(5, 0.5, 0, 0.5), 5, 0.5},
      {"just outside the rim", kTop, kDown, Up(5, 0.5000001, 0, 0.5), -1, kNaN},
      {"window at the entry point", kTop, kDown, Up(5, 0, 0, 1), 5, 0.0},
      {"window behind the entry point", kTop, kDown, Up(5, 0, 0, 1.5), -1, kNaN},
      {"window facing away", kTop, kDown, Window{5, VtPosition(0, 0, 0.5), kFacingDown, kPi / 4},
       -1, kNaN},
      {"cosine just below the cut", side, VtDirection(1.0, 0.0, -5e-9), low, 4, 1.0},
      {"cosine at the cut", side, VtDirection(1.0, 0.0, -1e-8), low, -1, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectQuietTrace(RunTrace(c.pos, c.dir, {c.window}), c.pmt, c.pathLengthInOM);
  }
  const Trace none = RunTrace(kTop, kDown, {});
  EXPECT_EQ(-1, none.pmt);
  EXPECT_TRUE(std::isnan(none.pathLengthInOM));
}

TEST(VeskRayTrace, PathParallelToAWindowsPlaneDoesNotCrossIt) {
  // Equatorial windows looking along +y, their rotation built from that
  // direction, so that they face (0, 1, 0) exactly: photons along x or z run
  // parallel to their planes, beside them (y = 0.5) or within them (y = 0).
  const VtOrientation facingY(VtDirection(0.0, 1.0, 0.0), VtDirection(0.0, 0.0, 1.0));
  const Window beside{2, VtPosition(0, 0.5, 0), facingY, kPi / 4};
  const Window within{2, VtPosition(0, 0, 0), facingY, kPi / 4};
  const VtDirection alongX(1.0, 0.0, 0.0);
  struct Case {
    const char* what;
    VtDirection dir;
    std::vector<Window> windows;
    int pmt;
    double pathLengthInOM;
  } cases[] = {
      // The two grazing ones used to stop with "Path never enters the DOM".
      {"grazing the sphere, beside a window", alongX, {beside}, -1, kNaN},
      {"grazing the sphere, within a window's plane", alongX, {within}, -1, kNaN},
      {"entering, beside a window only", kDown, {beside}, -1, kNaN},
      // These used to log a second intersection.
      {"entering, beside a window listed before the hit", kDown, {beside, Up(5, 0, 0, 0.5)}, 5,
       0.5},
      {"entering, within a window's plane listed after the hit", kDown, {Up(5, 0, 0, 0.5), within},
       5, 0.5},
  };
  for (const Case& c : cases) {
    for (const bool table : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.what << (table ? ", window table" : ""));
      Trace t{0, 7.0, 7.0, 7.0, {}};
      EXPECT_NO_THROW(t = RunTrace(kTop, c.dir, c.windows, 1.0, 0.125, kModuleGeo, table));
      ExpectQuietTrace(t, c.pmt, c.pathLengthInOM);
    }
  }
}

TEST(VeskRayTrace, KeepsTheNearestWindowAndFirstOnTies) {
  const std::string another_3_7 = "found another intersection! previousPMT=#3, thisPMT=#7";
  const std::string closer = " -> new intersection is closer than previous one. using it.";
  const std::string further =
      " -> new intersection is further away than previous one. keeping old one.";
  struct Case {
    const char* what;
    std::vector<Window> windows;
    int pmt;
    double pathLengthInOM;
    std::vector<std::string> warnings;
  } cases[] = {
      {"equal distance", {Up(3, 0, 0, 0.5), Up(7, 0.25, 0, 0.5)}, 3, 0.5, {another_3_7, further}},
      {"nearer later", {Up(3, 0, 0, 0), Up(7, 0, 0, 0.5)}, 7, 0.5, {another_3_7, closer}},
      {"three hits",
       {Up(3, 0, 0, 0.5), Up(7, 0, 0, 0), Up(9, 0, 0, 0.75)},
       9,
       0.25,
       {another_3_7, further, "found another intersection! previousPMT=#3, thisPMT=#9", closer}},
      {"a miss between hits",
       {Up(3, 0, 0, 0), Up(7, 0.75, 0, 0.5), Up(9, 0, 0, 0.5)},
       9,
       0.5,
       {"found another intersection! previousPMT=#3, thisPMT=#9", closer}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Trace t = RunTrace(kTop, kDown, c.windows);
    EXPECT_EQ(c.pmt, t.pmt);
    EXPECT_EQ(c.pathLengthInOM, t.pathLengthInOM);
    EXPECT_EQ(c.warnings, t.warnings);
  }
}

TEST(VeskRayTrace, NaNDirectionPassesEveryTestAndEndsOnTheLastWindow) {
  const Trace t = RunTrace(kTop, VtDirection(kNaN, kNaN), {Up(3, 0, 0, 0.5), Up(7, 5, 5, 5)});
  EXPECT_EQ(7, t.pmt);
  EXPECT_EQ(1.0, t.qeScale);
  EXPECT_TRUE(std::isnan(t.pathLengthInOM));
  EXPECT_TRUE(std::isnan(t.pathLengthInGlass));
  EXPECT_EQ((std::vector<std::string>{
                "found another intersection! previousPMT=#3, thisPMT=#7",
                " -> new intersection is closer than previous one. using it."}),
            t.warnings);
}

TEST(VeskRayTrace, GlassPathIsAtLeastTheThickness) {
  struct Case {
    const char* what;
    VtPosition pos;
    Window window;
    double glass, pathLengthInGlass;
  } cases[] = {
      {"straight in", kTop, Up(0, 0, 0, 0.5), 0.125, 0.125},
      {"slanted", VtPosition(0.6, 0, 0.8), Up(0, 0.6, 0, 0.3), 0.125,
       0.8 - std::sqrt(0.8 * 0.8 - 1.0 + 0.875 * 0.875)},
      // Thicker than the radius: the path falls short by 8e-5, within the
      // 1e-4 allowance, and is raised to the thickness.
      {"short by less than the allowance", kTop, Up(0, 0, 0, 0.5), 1.00004, 1.00004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Trace t = RunTrace(c.pos, kDown, {c.window}, 1.0, c.glass);
    EXPECT_EQ(0, t.pmt);
    EXPECT_DOUBLE_EQ(0.5, t.pathLengthInOM);
    EXPECT_DOUBLE_EQ(c.pathLengthInGlass, t.pathLengthInGlass);
  }
}

TEST(VeskRayTrace, BadGeometryIsFatal) {
  const Window good = Up(0, 0, 0, 0.5);
  Window nan_area = good;
  nan_area.area = kNaN;
  Window stretched = good;
  stretched.orientation = VtOrientation::FromQuaternion(0, 1.001, 0, 0);
  // 0.96^2 + 0.28^2 is exactly 1: a shallow photon meeting a window in the glass.
  const VtDirection shallow(0.96, 0.0, -0.28);
  struct Case {
    const char* what;
    VtDirection dir;
    std::vector<Window> windows;
    std::vector<unsigned char> extra_pmts;  // listed but without geometry
    double glass;
    std::string text;
  } cases[] = {
      {"listed PMT without geometry", kDown, {good}, {4}, 0.125,
       "Internal error. OMKey(1,2,4) should exist in VtOMGeoMap."},
      {"NaN area", kDown, {nan_area}, {}, 0.125, "OMKey(1,2,0) has NaN area!"},
      {"rotation that is not normalised", kDown, {stretched}, {}, 0.125,
       "INTERNAL ERROR: rotation does change vector length!"},
      {"path that misses the inner sphere", shallow, {Up(6, 0.096, 0, 0.972)}, {}, 0.125,
       "Path never enters the DOM. This could never have hit a PMT. Yet, it hit PMT 6, "
       "denom=-0.155975, dot=-0.280000, pathLengthInOM=100.000000mm"},
      {"negative glass thickness", kDown, {good}, {}, -0.125, "Photon leaves DOM."},
      {"glass path far short of the thickness", kDown, {Up(0, 0.25, 0, 0.5)}, {}, 1.5,
       "Internal error: pathLengthInGlass=500.000000mm < glassThickness=1500.000000mm, "
       "pathLengthInOM=500.000000mm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VtOMGeoMap geo;
    std::vector<unsigned char> pmts;
    for (const Window& w : c.windows) {
      geo[OMKey(1, 2, w.pmt)] = VtOMGeo(w.position, w.orientation, w.area);
      pmts.push_back(w.pmt);
    }
    pmts.insert(pmts.end(), c.extra_pmts.begin(), c.extra_pmts.end());
    double in_om = kNaN, in_glass = kNaN, scale = kNaN;
    const Fatal fatal = ExpectFatal([&] {
      Vesk::TracePhotonToPMT(kTop, c.dir, kModule, kModuleGeo, geo, pmts, 1.0, c.glass, in_om,
                             in_glass, scale);
    });
    EXPECT_EQ(c.text, fatal.text);
    EXPECT_EQ("velmor", fatal.unit);
    EXPECT_EQ(kSignature, fatal.function);
    EXPECT_EQ(c.text + " (in " + kSignature + ")", fatal.thrown);
  }
}

TEST(VeskRayTrace, ShortGlassPathLogsTheGeometryBeforeTheFatalStop) {
  VtOMGeoMap geo;
  geo[OMKey(1, 2, 0)] = VtOMGeo(VtPosition(0.25, 0, 0.5), kFacingUp, kPi / 4);
  double in_om, in_glass, scale;
  kerrow::testing::ScopedLogCapture capture;
  EXPECT_THROW(Vesk::TracePhotonToPMT(kTop, kDown, kModule, kModuleGeo, geo, {0}, 1.0, 1.5, in_om,
                                      in_glass, scale),
               std::runtime_error);
  ASSERT_EQ(2u, capture.records().size());
  const VtLogRecord& error = capture.records()[0];
  EXPECT_EQ(VT_LOG_ERROR, error.level);
  EXPECT_EQ("velmor", error.unit);
  EXPECT_EQ(
      "hr=500.000000mm, Rinner=-500.000000mm, Router=1000.000000mm, "
      "distFromPMTCenter=250.000000mm, pmtRadius=500.000000mm",
      error.text);
  EXPECT_EQ(VT_LOG_FATAL, capture.records()[1].level);
}

TEST(VeskRayTrace, NearlyNormalisedRotationIsAccepted) {
  // Scales by 1 + 2e-7: within the 1e-6 allowance on the squared length.
  const Window w{0, VtPosition(0, 0, 0.5), VtOrientation::FromQuaternion(0, 1.00000005, 0, 0),
                 kPi / 4};
  EXPECT_EQ(0, RunTrace(kTop, kDown, {w}).pmt);
}

}  // namespace
