/*
 * Tests the PhotonCreator module through a ModuleHarness, and the PhotonSource helpers it builds
 * on directly: counting and ordering the combinations of the five lists, placing one photon on a
 * module's sphere, and numbering photons. The module tests check parameter declaration and
 * validation, then the run itself: the frames of a prefix file are replayed first, then one DAQ
 * frame of photons per combination, then suspension for good. Prefix files are written into a
 * TempDir with WriteFrames, and several tests empty, cut, stage or misname them to check that each
 * error names the file. Fatal errors are caught with ExpectFatal and compared on level, unit, text
 * and thrown message.
 */
#include <dataclasses/VtCalibration.h>
#include <dataclasses/VtMCTree.h>
#include <dataclasses/VtModuleGeo.h>
#include <dataclasses/VtOMGeo.h>
#include <dataclasses/VtPhoton.h>
#include <gtest/gtest.h>
#include <kerrow/VtConfiguration.h>
#include <kerrow/VtTray.h>
#include <kerrow/testing/ModuleHarness.h>
#include <quarnel/VtFileStager.h>
#include <quarnel/open.h>
#include <velmor/PhotonCreator.h>
#include <velmor/util/PhotonSource.h>

#include <boost/make_shared.hpp>
#include <boost/python.hpp>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "test_electronics_fixtures.h"

using electronics_test::ExpectFatal;
using electronics_test::Fatal;
using electronics_test::kNaN;
using electronics_test::PyList;
using kerrow::testing::ModuleHarness;
namespace bp = boost::python;

namespace {

// The "ModuleKey" parameter is a Python object of the framework's class, so
// the framework's Python package must be loaded: it sits in lib/ beside bin/.
void LoadKerrowPython() {
  // Function-local flag so the import runs once per process; it is set only after both imports
  // succeed, so a failed import is tried again on the next call.
  static bool loaded = false;
  if (loaded) return;
  // /proc/self/exe resolves to the running test binary; the first parent_path gives its directory
  // and the second steps past bin/ to the directory that holds lib/.
  const std::filesystem::path lib =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib";
  try {
    // Inserted at index 0 so this lib/ is searched before any other kerrow on sys.path.
    bp::import("sys").attr("path").attr("insert")(0, lib.string());
    bp::import("kerrow");
  } catch (const bp::error_already_set&) {
    // Prints the pending Python error before the C++ exception takes its place, so the cause is
    // not lost.
    PyErr_Print();
    throw std::runtime_error("cannot import kerrow from " + lib.string());
  }
  loaded = true;
}

// Owns a fresh directory under the system temp path for one test; its destructor deletes the
// directory and everything written into it.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmor-photons-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX in place, so it needs the writable buffer of a
    // std::string rather than a literal.
    if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Reads the whole file as raw bytes; a file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // trunc drops the old content, so writing a shorter cut replaces the whole file.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

// Saves the frames in order; an empty vector gives a file that holds no frames. The stream is
// finished only when out is destroyed at the end of the function, so the file must not be read
// before this returns.
void WriteFrames(const std::string& path, const std::vector<VtFramePtr>& frames) {
  boost::iostreams::filtering_ostream out;
  Vt::quarnel::open(out, path);
  for (const VtFramePtr& frame : frames) frame->save(out);
}

// The one module key that MakeSource configures and that PhotonsOf expects to find in every photon
// map.
const ModuleKey kModule(7, 3);

VtModuleGeo Module(double x, double y, double z, double radius) {
  // A tilted module: the photons' positions must not depend on it.
  return VtModuleGeo(VtPosition(x, y, z), VtOrientation(0.0, 1.0, 0.0, 0.0, 0.0, 1.0), radius);
}

// With a null object the frame holds nothing but its stop.
VtFramePtr FrameWith(VtFrame::Stream stop, const std::string& key, VtFrameObjectConstPtr object) {
  VtFramePtr frame = boost::make_shared<VtFrame>(stop);
  if (object) frame->Put(key, object);
  return frame;
}

// A Geometry frame whose VtModuleGeoMap holds one module; passing another key builds a geometry
// that lacks kModule.
VtFramePtr GeometryFrame(const VtModuleGeo& module, ModuleKey key = kModule) {
  boost::shared_ptr<VtModuleGeoMap> map = boost::make_shared<VtModuleGeoMap>();
  (*map)[key] = module;
  return FrameWith(VtFrame::Geometry, "VtModuleGeoMap", map);
}

struct Source {
  std::unique_ptr<ModuleHarness> harness;
  // Runs Process until suspension, at most limit times; returns what it pushed.
  std::vector<VtFramePtr> Run(int limit = 100) {
    std::vector<VtFramePtr> all;
    // Stops at the first suspension or after limit calls; a call may push any number of frames,
    // and limit keeps a module that never suspends from hanging the test.
    for (int i = 0; i < limit && !harness->SuspensionRequested(); ++i)
      for (const VtFramePtr& f : harness->Process()) all.push_back(f);
    return all;
  }
};

// A PhotonCreator for kModule with one value in each list unless set otherwise.
Source MakeSource(const std::string& prefix = "") {
  // Must come before the harness is set up: the ModuleKey value is a Python object of the
  // framework's class.
  LoadKerrowPython();
  Source s{std::make_unique<ModuleHarness>("PhotonCreator")};
  // One value per list gives exactly one combination; tests override single lists. An empty Prefix
  // means no prefix file is read.
  s.harness->Set("ModuleKey", kModule)
      .Set("DirAzimuth", PyList({0.25}))
      .Set("DirZenith", PyList({1.5}))
      .Set("PosAzimuth", PyList({0.0}))
      .Set("PosZenith", PyList({0.0}))
      .Set("Wavelength", PyList({400e-9}))
      .Set("Prefix", prefix);
  return s;
}

// Returns a reference into the map held by the frame, so the frame must outlive it; anything other
// than a map with kModule as its only key is an error.
const VtPhotonSeries& PhotonsOf(const VtFramePtr& frame) {
  boost::shared_ptr<const VtPhotonSeriesMap> map =
      frame->Get<VtPhotonSeriesMap>("VtPhotonSeriesMap");
  if (!map || map->size() != 1 || map->begin()->first != kModule)
    throw std::runtime_error("no photon map with the one module");
  return map->begin()->second;
}

std::string Repr(const bp::object& o) {
  // Compares defaults by their Python repr, which also covers Python-side values such as
  // ModuleKey(0,0).
  return bp::extract<std::string>(bp::import("builtins").attr("repr")(o));
}

TEST(PhotonCreator, DeclaresItsParametersAndOutBox) {
  LoadKerrowPython();
  ModuleHarness h("PhotonCreator");
  struct Expected {
    const char* name;
    const char* help;
    const char* default_repr;
  } expected[] = {
      {"DirAzimuth", "List of azimuth angles of the photon direction", "[]"},
      {"DirZenith", "List of zenith angles of the photon direction", "[]"},
      {"ModuleKey", "Module key of module to illuminate", "ModuleKey(0,0)"},
      {"MCTreeName", "Name of (empty) MCTree to be generated to make raylux happy", "'VtMCTRee'"},
      {"NumPhotons", "Number of photons to generate", "1"},
      {"Output", "Name of the output photons", "'VtPhotonSeriesMap'"},
      {"PosAzimuth", "List of azimuth angles of the photon position", "[]"},
      {"PosZenith", "List of zenith angles of the photon position", "[]"},
      {"Prefix", "Path to Vt file with frames to prefix to the stream (e.g. GCD information)",
       "''"},
      {"Wavelength", "List of wavelengths of the photons", "[]"},
  };
  const std::vector<VtConfiguration::Parameter>& declared =
      h.module().GetConfiguration().parameters();
  // Asserting the count first keeps the index loop from running past the expected table.
  ASSERT_EQ(std::size(expected), declared.size());
  for (size_t i = 0; i < declared.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(expected[i].name, declared[i].name);
    EXPECT_EQ(expected[i].help, declared[i].help);
    // Compared in declaration order, so reordering the declarations fails this test just as
    // renaming one does.
    EXPECT_EQ(expected[i].default_repr, Repr(declared[i].default_value));
  }
  // The module declares exactly one out box.
  EXPECT_EQ(std::vector<std::string>{"OutBox"}, h.module().GetOutBoxes());
}

// CountCombinations multiplies the lengths and gives none when the product does not fit in 64
// bits. For example, 65536 × 65536 is 2^32, which fits, while 10000^5 = 10^20 is above 2^64 − 1
// and so gives none. Any zero length gives 0.
TEST(PhotonCreator, CountsCombinationsBeyondAnyFixedWidth) {
  const uint64_t kNoCount = ~uint64_t(0);  // stands for "does not fit"
  struct Case {
    std::vector<size_t> lengths;
    uint64_t count;
  } cases[] = {
      {{10000, 1, 1, 1, 1}, 10000},
      {{100, 101, 1, 1, 1}, 10100},
      {{65536, 65536, 1, 1, 1}, uint64_t(1) << 32},
      {{10000, 10000, 10000, 10000, 10000}, kNoCount},
      {{10000, 10000, 10000, 10000, 0}, 0},
      {{1, 0, 1, 1, 1}, 0},
  };
  for (const Case& c : cases) {
    const boost::optional<uint64_t> count = PhotonSource::CountCombinations(c.lengths);
    // Only the first two lengths go into the failure message; they tell the cases apart.
    EXPECT_EQ(c.count, count ? *count : kNoCount) << c.lengths[0] << " x " << c.lengths[1];
  }
}

// 2 × 3 × 2 × 2 × 3 = 72 specs. The nested loops run position azimuth slowest and wavelength
// fastest, in mixed radix. For example, a=1 with every other index 0 lands at ((1·2·2)·3)·3 = 36,
// the second half of the deque.
TEST(PhotonCreator, FormsCombinationsWavelengthFastestPositionAzimuthSlowest) {
  const std::vector<double> dirAz{10, 11}, dirZen{20, 21, 22}, posAz{30, 31}, posZen{40, 41},
      wl{50, 51, 52};
  const std::deque<PhotonSpec> specs =
      PhotonSource::MakeCombinations(dirAz, dirZen, posAz, posZen, wl);
  ASSERT_EQ(72u, specs.size());
  size_t n = 0;
  for (size_t a = 0; a < 2; ++a)
    for (size_t p = 0; p < 2; ++p)
      for (size_t d = 0; d < 2; ++d)
        for (size_t z = 0; z < 3; ++z)
          for (size_t w = 0; w < 3; ++w, ++n) {
            // The index is built from the list lengths 2, 2, 2, 3, 3 in loop order, matching the
            // bounds of the loops above.
            const PhotonSpec& s = specs[(((a * 2 + p) * 2 + d) * 3 + z) * 3 + w];
            EXPECT_EQ(posAz[a], s.posAzimuth) << n;
            EXPECT_EQ(posZen[p], s.posZenith) << n;
            EXPECT_EQ(dirAz[d], s.dirAzimuth) << n;
            EXPECT_EQ(dirZen[z], s.dirZenith) << n;
            EXPECT_EQ(wl[w], s.wavelength) << n;
          }
}

// The limit of 10000 applies to the product of all five lengths, not to any one list. The message
// gives the exact product, e.g. 2000³ = 8000000000, or "more than" 2^64 − 1 when the product does
// not fit, as with 10000^5.
TEST(PhotonCreator, RefusesMoreThanTenThousandCombinations) {
  struct Case {
    std::vector<size_t> lengths;  // position azimuth, position zenith, the rest
    const char* number;           // in the message; null: passes
  } cases[] = {
      {{10000, 1, 1}, nullptr},
      {{10001, 1, 1}, "10001"},
      {{100, 100, 1}, nullptr},
      {{100, 101, 1}, "10100"},
      {{2000, 2000, 2000}, "8000000000"},
      {{10000, 10000, 10000}, nullptr},  // with the other two lists as long
  };
  for (const Case& c : cases) {
    // A third length of 10000 marks the overflow case, where DirAzimuth and Wavelength are made
    // 10000 long too.
    const bool hugeRest = c.lengths[2] == 10000;
    SCOPED_TRACE(c.number ? c.number : "passes");
    Source s = MakeSource();
    s.harness->Set("PosAzimuth", PyList(std::vector<double>(c.lengths[0], 0.5)))
        .Set("PosZenith", PyList(std::vector<double>(c.lengths[1], 0.5)))
        .Set("DirZenith", PyList(std::vector<double>(c.lengths[2], 0.5)));
    if (hugeRest)
      s.harness->Set("DirAzimuth", PyList(std::vector<double>(10000, 0.5)))
          .Set("Wavelength", PyList(std::vector<double>(10000, 4e-7)));
    // An empty number means the case must configure without error.
    const std::string number = hugeRest   ? "more than 18446744073709551615"
                               : c.number ? c.number
                                          : "";
    if (number.empty()) {
      EXPECT_NO_THROW(s.harness->Configure());
      continue;
    }
    const Fatal f = ExpectFatal([&] { s.harness->Configure(); });
    const std::string text = "Trying to create " + number +
                             " items. Current max. is 10000. If you know what you are doing, "
                             "change source code.";
    EXPECT_EQ(6, f.level);
    EXPECT_EQ("VtModule", f.unit);
    EXPECT_EQ("virtual void PhotonCreator::Configure()", f.function);
    EXPECT_EQ(text, f.text);
    // The thrown text is the message followed by the function it came from in parentheses.
    EXPECT_EQ(text + " (in virtual void PhotonCreator::Configure())", f.thrown);
  }
}

// Any value of a list counts, also one that no combination would use.
TEST(PhotonCreator, RefusesAnAngleOrWavelengthThatNoPhotonCanHave) {
  const double kInf = electronics_test::kInf;
  struct Case {
    const char* parameter;
    double value;
    const char* text;
  } cases[] = {
      {"DirAzimuth", kNaN, "DirAzimuth holds nan, which is not a finite angle."},
      {"DirZenith", kInf, "DirZenith holds inf, which is not a finite angle."},
      {"PosAzimuth", -kInf, "PosAzimuth holds -inf, which is not a finite angle."},
      {"PosZenith", kNaN, "PosZenith holds nan, which is not a finite angle."},
      {"Wavelength", kNaN, "Wavelength holds nan, which is not a positive finite number."},
      {"Wavelength", kInf, "Wavelength holds inf, which is not a positive finite number."},
      {"Wavelength", 0.0, "Wavelength holds 0, which is not a positive finite number."},
      {"Wavelength", -0.0, "Wavelength holds -0, which is not a positive finite number."},
      {"Wavelength", -4e-7, "Wavelength holds -4e-07, which is not a positive finite number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Source s = MakeSource();
    // The bad value sits second, after a valid 0.5, so the check must look at every element, not
    // only the first.
    s.harness->Set(c.parameter, PyList({0.5, c.value}));
    // No combination at all, but for the list that holds the value.
    if (std::string(c.parameter) != "PosZenith") s.harness->Set("PosZenith", bp::list());
    const Fatal f = ExpectFatal([&] { s.harness->Configure(); });
    // Unlike the count message, these messages carry the module's name in front.
    const std::string text = std::string("Module 'PhotonCreator': ") + c.text;
    EXPECT_EQ(6, f.level);
    EXPECT_EQ("VtModule", f.unit);
    EXPECT_EQ(text, f.text);
    EXPECT_EQ(text + " (in virtual void PhotonCreator::Configure())", f.thrown);
  }
}

TEST(PhotonCreator, ReportsAParameterOfTheWrongType) {
  Source s = MakeSource();
  // A signed -1 where the other tests pass NumPhotons as an unsigned count.
  s.harness->Set("NumPhotons", -1);
  // The capture must be in place before Configure for its error record to be seen.
  kerrow::testing::ScopedLogCapture log;
  EXPECT_ANY_THROW(s.harness->Configure());
  ASSERT_FALSE(log.records().empty());
  EXPECT_EQ(5, log.records().back().level);
  EXPECT_EQ("Error in PhotonCreator module 'PhotonCreator', getting parameter 'NumPhotons'",
            log.records().back().text);
}

// The module's centre is (1, -2, 3) with radius 0.25, and the photon sits at centre + 0.25·(sinθ
// cosφ, sinθ sinφ, cosθ). At zenith 0 this gives z = 3.25 whatever the azimuth (2.0 here); at π/2
// and azimuth 0 it gives x = 1.25; at π it gives z = 2.75. The expected values use the same sin
// and cos so that rounding matches exactly.
TEST(PhotonCreator, PlacesThePhotonOnTheSphereWhateverTheOrientation) {
  const VtModuleGeo module = Module(1.0, -2.0, 3.0, 0.25);
  const VtParticle particle(VtParticle::Null, VtParticle::PhotonSource);
  struct Case {
    double posZenith, posAzimuth;
    double x, y, z;
  } cases[] = {
      {0.0, 0.0, 1.0, -2.0, 3.25},
      {0.0, 2.0, 1.0, -2.0, 3.25},
      {M_PI / 2, 0.0, 1.25, -2.0, 3.0 + 0.25 * std::cos(M_PI / 2)},
      {M_PI, 0.0, 1.0 + 0.25 * std::sin(M_PI), -2.0, 2.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.posZenith);
    const PhotonSpec spec{0.7, 2.1, c.posAzimuth, c.posZenith, 3.5e-7};
    const VtPhoton p = PhotonSource::MakePhoton(spec, module, particle);
    EXPECT_EQ(VtPosition(c.x, c.y, c.z), p.GetPos());
    // The direction is given zenith first, so the spec's 0.7 azimuth comes second, as with 1.5 and
    // 0.25 in the prefix test.
    EXPECT_EQ(VtDirection(2.1, 0.7), p.GetDir());
    EXPECT_EQ(0.0, p.GetTime());
    EXPECT_EQ(1.0, p.GetWeight());
    EXPECT_EQ(3.5e-7, p.GetWavelength());
    EXPECT_TRUE(std::isnan(p.GetSpeed()));
    EXPECT_EQ(particle.GetID(), p.GetParticleID());
    // MakePhoton leaves the ID at 0; IDs are given by NumberPhotons.
    EXPECT_EQ(0u, p.GetID());
  }
}

// NumberPhotons copies the photon count times with IDs counting up from next and leaves next one
// past the last. The counter is 32 bits and wraps: from 0xFFFFFFFE, three photons get 0xFFFFFFFE,
// 0xFFFFFFFF and 0, and next becomes 1. A count of 0 leaves next as it was.
TEST(PhotonCreator, NumbersPhotonsConsecutivelyAndWraps) {
  VtPhoton photon;
  photon.SetWeight(1.0);
  struct Case {
    uint32_t start, count;
    std::vector<uint32_t> ids;
    uint32_t next;
  } cases[] = {
      {0, 3, {0, 1, 2}, 3},
      {5, 0, {}, 5},
      {0xFFFFFFFEu, 3, {0xFFFFFFFEu, 0xFFFFFFFFu, 0}, 1},
  };
  for (const Case& c : cases) {
    uint32_t next = c.start;
    const std::vector<VtPhoton> photons = PhotonSource::NumberPhotons(photon, c.count, next);
    std::vector<uint32_t> ids;
    for (const VtPhoton& p : photons) {
      ids.push_back(p.GetID());
      // The weight set on the template shows up in each copy.
      EXPECT_EQ(1.0, p.GetWeight());
    }
    EXPECT_EQ(c.ids, ids);
    EXPECT_EQ(c.next, next);
  }
}

// The prefix frames come first, as loaded; then one photon frame per
// combination, IDs counting on across frames; then suspension, for good.
TEST(PhotonCreator, ReplaysThePrefixThenEmitsPhotonFramesThenSuspends) {
  TempDir dir;
  const std::string path = dir / "gcd.vt.gz";
  const VtModuleGeo module = Module(10.0, 20.0, -30.0, 0.5);
  // A map at the origin with radius 9: had it been taken as the geometry, the photons would not
  // sit at z = -29.5.
  boost::shared_ptr<VtModuleGeoMap> other = boost::make_shared<VtModuleGeoMap>();
  (*other)[kModule] = Module(0.0, 0.0, 0.0, 9.0);
  WriteFrames(
      path, {GeometryFrame(module),
             FrameWith(VtFrame::Calibration, "VtCalibration", boost::make_shared<VtCalibration>()),
             // Not a Geometry frame: its map is not the module geometry.
             FrameWith(VtFrame::DAQ, "VtModuleGeoMap", other)});

  Source s = MakeSource(path);
  // Three photons times two wavelengths gives two photon frames of three photons each.
  s.harness->Set("NumPhotons", 3u)
      .Set("Wavelength", PyList({300e-9, 500e-9}))
      .Set("PosZenith", PyList({0.0}))
      .Configure();

  std::vector<VtFramePtr> pushed;
  // Each prefix frame comes out of its own Process call.
  for (int i = 0; i < 3; ++i) {
    const std::vector<VtFramePtr> out = s.harness->Process();
    ASSERT_EQ(1u, out.size()) << i;
    pushed.push_back(out[0]);
  }
  EXPECT_EQ(VtFrame::Geometry, pushed[0]->GetStop());
  EXPECT_EQ(module, pushed[0]->Get<VtModuleGeoMap>("VtModuleGeoMap")->at(kModule));
  EXPECT_EQ(VtFrame::Calibration, pushed[1]->GetStop());
  EXPECT_TRUE(pushed[1]->Get<VtCalibration>("VtCalibration"));
  EXPECT_EQ(VtFrame::DAQ, pushed[2]->GetStop());
  EXPECT_EQ(*other, *pushed[2]->Get<VtModuleGeoMap>("VtModuleGeoMap"));

  const double wavelengths[] = {300e-9, 500e-9};
  // IDs continue across frames: 0, 1, 2 in the first and 3, 4, 5 in the second.
  uint32_t id = 0;
  for (double wavelength : wavelengths) {
    const std::vector<VtFramePtr> out = s.harness->Process();
    ASSERT_EQ(1u, out.size());
    const VtFramePtr& frame = out[0];
    EXPECT_EQ(VtFrame::DAQ, frame->GetStop());
    const VtPhotonSeries& photons = PhotonsOf(frame);
    boost::shared_ptr<const VtMCTree> tree = frame->Get<VtMCTree>("VtMCTRee");
    ASSERT_TRUE(tree);
    const std::vector<VtParticle> primaries = VtMCTreeUtils::GetPrimaries(*tree);
    ASSERT_EQ(1u, tree->size());
    ASSERT_EQ(1u, primaries.size());
    EXPECT_EQ(VtParticle::Null, primaries[0].GetShape());
    EXPECT_EQ(-2000002201, int32_t(primaries[0].GetType()));
    ASSERT_EQ(3u, photons.size());
    for (const VtPhoton& p : photons) {
      EXPECT_EQ(id++, p.GetID());
      // Zenith 0 puts the photon at the top of the sphere: -30 + 0.5 = -29.5.
      EXPECT_EQ(VtPosition(10.0, 20.0, -29.5), p.GetPos());
      EXPECT_EQ(VtDirection(1.5, 0.25), p.GetDir());
      EXPECT_EQ(wavelength, p.GetWavelength());
      EXPECT_EQ(0.0, p.GetTime());
      EXPECT_EQ(1.0, p.GetWeight());
      EXPECT_TRUE(std::isnan(p.GetSpeed()));
      EXPECT_EQ(primaries[0].GetID(), p.GetParticleID());
    }
  }
  // Suspension is requested again after it is cleared, with nothing pushed, so the module never
  // starts over.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(s.harness->Process().empty());
    EXPECT_TRUE(s.harness->SuspensionRequested());
    s.harness->module().ClearSuspension();
  }
}

// With zero photons per combination, each photon frame still holds the module's key with an empty
// series, and a tree with one particle; the Output and MCTreeName names are honoured.
TEST(PhotonCreator, ZeroPhotonsStillGiveTheModuleAndThePrimary) {
  TempDir dir;
  const std::string path = dir / "g.vt";
  WriteFrames(path, {GeometryFrame(Module(0, 0, 0, 1))});
  Source s = MakeSource(path);
  s.harness->Set("NumPhotons", 0u)
      .Set("Output", "Photons")
      .Set("MCTreeName", "Tree")
      .Set("Wavelength", PyList({1e-7, 2e-7}))
      .Configure();
  const std::vector<VtFramePtr> out = s.Run();
  // One prefix frame plus two combinations, one per wavelength.
  ASSERT_EQ(3u, out.size());
  for (size_t i = 1; i < 3; ++i) {
    boost::shared_ptr<const VtPhotonSeriesMap> photons = out[i]->Get<VtPhotonSeriesMap>("Photons");
    ASSERT_TRUE(photons);
    ASSERT_EQ(1u, photons->count(kModule));
    EXPECT_TRUE(photons->at(kModule).empty());
    ASSERT_TRUE(out[i]->Get<VtMCTree>("Tree"));
    EXPECT_EQ(1u, out[i]->Get<VtMCTree>("Tree")->size());
  }
}

TEST(PhotonCreator, AnEmptyListGivesOnlyThePrefixFrames) {
  TempDir dir;
  const std::string path = dir / "g.vt";
  WriteFrames(path, {GeometryFrame(Module(0, 0, 0, 1)), GeometryFrame(Module(1, 0, 0, 1))});
  Source s = MakeSource(path);
  // An empty DirZenith gives zero combinations, so only the two prefix frames are pushed before
  // suspension.
  s.harness->Set("DirZenith", bp::list()).Configure();
  EXPECT_EQ(2u, s.Run().size());
  EXPECT_TRUE(s.harness->SuspensionRequested());
}

// Where the geometry comes from: the last Geometry frame's "VtModuleGeoMap".
TEST(PhotonCreator, TakesTheModuleGeometryFromTheLastGeometryFrame) {
  const VtModuleGeo first = Module(1, 1, 1, 0.5), second = Module(2, 2, 2, 0.5);
  const VtFrameObjectConstPtr wrongType = boost::make_shared<VtPhotonSeriesMap>();
  const char* const kNoGeometry = "No VtModuleGeoMap found.";
  struct Case {
    const char* what;
    std::vector<VtFramePtr> prefix;  // empty: no prefix file at all
    const char* fatal;               // null: the photons sit on `second`
  } cases[] = {
      {"no prefix", {}, kNoGeometry},
      {"Geometry frame without the map",
       {FrameWith(VtFrame::Geometry, "VtOMGeoMap", boost::make_shared<VtOMGeoMap>())},
       kNoGeometry},
      {"map under another stop",
       {FrameWith(VtFrame::Calibration, "VtModuleGeoMap",
                  GeometryFrame(second)->Get("VtModuleGeoMap"))},
       kNoGeometry},
      {"later map of another type",
       {GeometryFrame(first), FrameWith(VtFrame::Geometry, "VtModuleGeoMap", wrongType)},
       kNoGeometry},
      {"module missing",
       {GeometryFrame(first, ModuleKey(7, 4))},
       "ModuleKey ModuleKey(7,3) not found in VtModuleGeo"},
      {"the last one counts",
       {GeometryFrame(first),
        FrameWith(VtFrame::Geometry, "VtOMGeoMap", boost::make_shared<VtOMGeoMap>()),
        GeometryFrame(second)},
       nullptr},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No prefix frames means an empty Prefix, not an empty file.
    const std::string path = c.prefix.empty() ? "" : dir / "prefix.vt";
    if (!path.empty()) WriteFrames(path, c.prefix);
    Source s = MakeSource(path);
    // Configure succeeds even without geometry; the failure comes with the first photon frame.
    s.harness->Configure();
    // Each prefix frame is still pushed on its own before the geometry is needed.
    for (size_t i = 0; i < c.prefix.size(); ++i) ASSERT_EQ(1u, s.harness->Process().size());
    if (!c.fatal) {
      // The module `second` has its centre at (2, 2, 2) and radius 0.5, so zenith 0 puts the
      // photon at z = 2.5.
      EXPECT_EQ(VtPosition(2, 2, 2.5), PhotonsOf(s.harness->Process().at(0)).at(0).GetPos());
      continue;
    }
    // The combination stays pending: the same failure comes again.
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::vector<VtFramePtr> out{boost::make_shared<VtFrame>()};
      const Fatal f = ExpectFatal([&] { out = s.harness->Process(); });
      EXPECT_EQ(6, f.level);
      EXPECT_EQ("VtModule", f.unit);
      EXPECT_EQ(c.fatal, f.text);
      EXPECT_EQ(std::string(c.fatal) + " (in virtual void PhotonCreator::Process())", f.thrown);
      // A failed photon frame does not request suspension.
      EXPECT_FALSE(s.harness->SuspensionRequested());
    }
  }
}

// Remembers what it was asked and hands out a path of its choosing.
class RecordingStager : public VtFileStager {
 public:
  explicit RecordingStager(const std::string& local) : local_(local) {}
  // Records each call in order, so the test can check both which calls were made and their
  // sequence.
  void WillReadLater(const std::string& path) override { calls.push_back("later " + path); }
  VtStagedFilePtr GetReadablePath(const std::string& path) override {
    calls.push_back("readable " + path);
    // Every request gets a staged file for local_, whatever path was asked for.
    return boost::make_shared<VtStagedFile>(local_);
  }
  std::vector<std::string> calls;

 private:
  std::string local_;
};

TEST(PhotonCreator, StagesThePrefixThroughTheContextStager) {
  TempDir dir;
  const std::string local = dir / "staged.vt";
  WriteFrames(local, {GeometryFrame(Module(0, 0, 0, 1))});
  // The empty prefix case checks that no stager call is made when there is no file to read.
  for (const std::string prefix : {"remote://gcd.vt", ""}) {
    SCOPED_TRACE(prefix);
    boost::shared_ptr<RecordingStager> stager = boost::make_shared<RecordingStager>(local);
    Source s = MakeSource(prefix);
    // The stager must be in the context before Configure, where the staging calls happen.
    s.harness->context().Put<VtFileStager>("VtFileStager", stager);
    s.harness->Configure();
    if (prefix.empty()) {
      EXPECT_TRUE(stager->calls.empty());
      EXPECT_EQ(2, stager.use_count());  // the test's and the context's: not kept
      continue;
    }
    EXPECT_EQ((std::vector<std::string>{"later remote://gcd.vt", "readable remote://gcd.vt"}),
              stager->calls);
    // Three owners: the test, the context and the module, which holds the stager while the prefix
    // is being read.
    EXPECT_EQ(3, stager.use_count());
    EXPECT_EQ(VtFrame::Geometry, s.harness->Process().at(0)->GetStop());
    EXPECT_EQ(2, stager.use_count());  // released at the end of the file
    // After the prefix, the photon frame follows with the default single photon.
    EXPECT_EQ(1u, PhotonsOf(s.harness->Process().at(0)).size());
  }
}

TEST(PhotonCreator, AMissingPrefixFileIsAnErrorNamingIt) {
  TempDir dir;
  const std::string path = dir / "missing.vt.gz";
  Source s = MakeSource(path);
  kerrow::testing::ScopedLogCapture log;
  try {
    s.harness->Configure();
    // FAIL ends the test when Configure returns instead of throwing.
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // The path must appear in single quotes in the message.
    EXPECT_NE(std::string(e.what()).find("'" + path + "'"), std::string::npos) << e.what();
  }
}

// The system would open the file named by the text before the NUL.
TEST(PhotonCreator, ANulInThePrefixIsAnErrorNamingIt) {
  TempDir dir;
  const std::string path = dir / "gcd.vt";
  WriteFrames(path, {GeometryFrame(Module(0, 0, 0, 1))});
  // The (pointer, length) constructor keeps the NUL byte; a plain literal would end at it.
  Source s = MakeSource(path + std::string("\0.gz", 4));
  const Fatal f = ExpectFatal([&] { s.harness->Configure(); });
  EXPECT_EQ(6, f.level);
  // The NUL is written as \x00 in the message so the full name shows.
  EXPECT_EQ("Module 'PhotonCreator': Prefix '" + path +
                "\\x00.gz' holds a NUL character, which no file name can hold.",
            f.text);
}

// An empty prefix, such as a killed writer can leave, is an error before
// anything is pushed: it would otherwise give an empty DAQ frame and no
// geometry.  The error stays for every later call.
TEST(PhotonCreator, APrefixFileWithoutFramesIsAnErrorNamingIt) {
  TempDir dir;
  // Zero-byte files, with and without a compression suffix; the "none" files are well-formed
  // streams holding no frames; /dev/null reads as empty.
  WriteFile(dir / "empty.vt", "");
  WriteFile(dir / "empty.vt.zst", "");
  WriteFrames(dir / "none.vt.zst", {});
  WriteFrames(dir / "none.vt.gz", {});
  for (const std::string& path :
       {dir / "empty.vt", dir / "empty.vt.zst", dir / "none.vt.zst", dir / "none.vt.gz",
        std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    Source s = MakeSource(path);
    s.harness->Configure();
    // A second attempt shows the error persists instead of the stream moving on.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const Fatal f = ExpectFatal([&] { s.harness->Process(); });
      const std::string text =
          "Module 'PhotonCreator': the prefix file '" + path + "' holds no frames.";
      EXPECT_EQ(6, f.level);
      EXPECT_EQ("VtModule", f.unit);
      EXPECT_EQ(text, f.text);
      EXPECT_EQ(text + " (in virtual void PhotonCreator::Process())", f.thrown);
      EXPECT_FALSE(s.harness->SuspensionRequested());
    }
  }
}

// The prefix is an input of the tray: a writer of the same tray would
// truncate it before its frames are read.
TEST(PhotonCreator, AWriterOfTheTrayRefusesThePrefixFile) {
  LoadKerrowPython();
  TempDir dir;
  const std::string path = dir / "gcd.vt.gz";
  WriteFrames(path, {GeometryFrame(Module(0, 0, 0, 1))});
  // Bytes taken before the tray runs, to show afterwards that the prefix file was not touched.
  const std::string bytes = ReadFile(path);
  VtTray tray;
  tray.AddModule("PhotonCreator", "source");
  tray.SetParameter("source", "Prefix", bp::object(path));
  tray.AddModule("VtWriter", "writer");
  tray.SetParameter("writer", "Filename", bp::object(path));
  const Fatal f = ExpectFatal([&] { tray.Execute(); });
  EXPECT_EQ("Module 'writer': Filename '" + path + "' is the file '" + path +
                "' that the module 'source' reads; writing it would destroy that input.",
            f.text);
  // Compared with == so a failure does not print the binary content.
  EXPECT_TRUE(bytes == ReadFile(path)) << "the prefix file changed";
}

// A prefix file cut anywhere, also where a compressed file ends right after a
// frame, is an error naming the file; it never passes for a shorter prefix.
TEST(PhotonCreator, ADamagedPrefixFileIsAnErrorNamingIt) {
  TempDir dir;
  const std::vector<VtFramePtr> frames = {
      GeometryFrame(Module(0, 0, 0, 1)),
      FrameWith(VtFrame::Calibration, "VtCalibration", boost::make_shared<VtCalibration>())};
  // An uncompressed file cut right after a frame is a good shorter file.
  WriteFrames(dir / "first.vt", {frames[0]});
  // The size of a one-frame uncompressed file; cutting the two-frame uncompressed file there gives
  // a valid one-frame file, so that one cut is skipped.
  const size_t firstFrame = ReadFile(dir / "first.vt").size();
  for (const std::string name : {"gcd.vt", "gcd.vt.gz", "gcd.vt.bz2", "gcd.vt.zst"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    WriteFrames(path, frames);
    const std::string bytes = ReadFile(path);
    // Every cut from 1 byte to one byte short of the full file.
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
      if (name == "gcd.vt" && cut == firstFrame) continue;
      SCOPED_TRACE(cut);
      WriteFile(path, bytes.substr(0, cut));
      kerrow::testing::ScopedLogCapture log;
      size_t pushed = 0;
      try {
        // Built inside the try so that an error from Configure or from any Process call is caught
        // the same way.
        Source s = MakeSource(path);
        s.harness->Configure();
        pushed = s.Run().size();
        ADD_FAILURE() << "no error; " << pushed << " frames pushed";
      } catch (const std::runtime_error& e) {
        // ASSERT stops at the first cut whose error does not name the file.
        ASSERT_NE(std::string(e.what()).find("'" + path + "'"), std::string::npos) << e.what();
      }
    }
  }
}

}  // namespace
