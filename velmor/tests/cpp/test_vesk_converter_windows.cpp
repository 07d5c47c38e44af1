// The multi-PMT converter's window table against the straightforward forms
// it replaced: the same PMTs, path lengths and scales to the bit, the same
// messages in the same order, and for whole frames the same photoelectrons.
#include "test_electronics_fixtures.h"
#include "vesk_converter_reference.h"

#include <kerrow/testing/ModuleHarness.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace electronics_test;
namespace ref = vesk_converter_reference;

namespace {

// Compares the stored bytes, so two NaNs with the same bits count as equal and 0.0 differs from
// -0.0; the trace outputs are often NaN, where == would always fail.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What one call did: its result, outputs, messages and error.
struct Outcome {
  int pmt;
  double pathLengthInOM, pathLengthInGlass, qeScale;
  std::vector<VtLogRecord> messages;
  std::string thrown;
};

template <class F>
Outcome Record(F f) {
  // Outputs start as NaN and the PMT as -2, so a call that throws keeps -2, which stays apart from
  // the -1 of a miss; messages are collected whether or not it throws, including those logged
  // before a fatal stop.
  Outcome o{-2, kNaN, kNaN, kNaN, {}, ""};
  kerrow::testing::ScopedLogCapture capture;
  try {
    o.pmt = f(o.pathLengthInOM, o.pathLengthInGlass, o.qeScale);
  } catch (const std::runtime_error& e) {
    o.thrown = e.what();
  }
  o.messages = capture.records();
  return o;
}

// Messages equal in level and text, and in unit and function where `where`.
::testing::AssertionResult SameMessages(const std::vector<VtLogRecord>& expected,
                                        const std::vector<VtLogRecord>& actual, bool where) {
  // Sizes are checked first so that the loop below can index both vectors.
  if (expected.size() != actual.size())
    return ::testing::AssertionFailure()
           << expected.size() << " messages expected, " << actual.size() << " made";
  for (size_t i = 0; i < expected.size(); ++i) {
    const VtLogRecord& e = expected[i];
    const VtLogRecord& a = actual[i];
    // With where false, unit and function are not compared; the frame comparison passes false
    // because the module and the reference log from different functions.
    const bool same_place = !where || (e.unit == a.unit && e.function == a.function);
    if (e.level != a.level || e.text != a.text || !same_place)
      return ::testing::AssertionFailure() << "message " << i << ": expected \"" << e.text
                                           << "\" at " << e.level << ", got \"" << a.text
                                           << "\" at " << a.level << " from " << a.function;
  }
  return ::testing::AssertionSuccess();
}

// Geometry faults that a photon meets only when it reaches them.
struct Fault {
  const char* what;
  ref::Spread spread;
  double glassThickness;
  // PMT numbers on the drawn module to spoil with Spoil, or -1 to leave that fault out.
  int nanArea, stretched, missing;  // PMT numbers, or -1
};

std::vector<Fault> Faults() {
  ref::Spread plain;
  ref::Spread messy;
  // Twenty percent of the photons are off the sphere, ten percent travel outwards and two percent
  // have NaN directions.
  messy.offSurface = 0.2;
  messy.leaving = 0.1;
  messy.nanDirection = 0.02;
  ref::Spread oversized = messy;
  oversized.oversize = 2.0;
  ref::Spread overlapping = messy;
  overlapping.windowRadius = 0.12;  // neighbours overlap: second intersections
  ref::Spread shallow = plain;
  shallow.pmtDepth = 0.195;  // windows inside the glass
  return {
      {"plain", plain, 0.01, -1, -1, -1},
      {"off the sphere, leaving, NaN directions", messy, 0.01, -1, -1, -1},
      {"oversize 2", oversized, 0.01, -1, -1, -1},
      {"overlapping windows", overlapping, 0.01, -1, -1, -1},
      {"NaN area", messy, 0.01, 7, -1, -1},
      {"rotation that stretches", messy, 0.01, -1, 11, -1},
      {"listed PMT without geometry", messy, 0.01, -1, -1, 23},
      {"glass thicker than the module", plain, 0.3, -1, -1, -1},
      {"windows inside the glass", shallow, 0.01, -1, -1, -1},
  };
}

// Applies the fault's spoilings to one module's PMTs after the detector is drawn. Each one stays
// listed, so the trace reaches the bad entry only when it looks that PMT up.
void Spoil(ref::Detector& d, const Fault& f, const ModuleKey& module) {
  const auto key = [&](int pmt) {
    return OMKey(module.GetString(), module.GetOM(), static_cast<uint8_t>(pmt));
  };
  if (f.nanArea >= 0) (*d.pmts)[key(f.nanArea)].area = kNaN;
  if (f.stretched >= 0) {
    // o refers to the entry being replaced; every component is read into the new quaternion before
    // the assignment writes over it. Scaling by 1.01 makes the rotation stretch vectors by about 2
    // %, far past the allowance.
    const VtOrientation& o = (*d.pmts)[key(f.stretched)].orientation;
    (*d.pmts)[key(f.stretched)].orientation = VtOrientation::FromQuaternion(
        o.GetQuatW() * 1.01, o.GetQuatX() * 1.01, o.GetQuatY() * 1.01, o.GetQuatZ() * 1.01);
  }
  if (f.missing >= 0) d.pmts->erase(key(f.missing));
}

TEST(VeskWindowTable, TracesEveryPhotonAsTheStraightforwardTrace) {
  // A fixed seed makes each run draw the same detectors and photons. One generator serves every
  // case, so each case's draws depend on the cases before it.
  boost::random::mt19937 rng(2024);
  for (const Fault& f : Faults()) {
    for (const double oversize : {1.0, 2.0}) {
      SCOPED_TRACE(::testing::Message() << f.what << ", oversize factor " << oversize);
      ref::Detector d = ref::MakeDetector(rng, 1, 24, f.spread);
      const ModuleKey module = d.modules->begin()->first;
      const VtModuleGeo& moduleGeo = d.modules->begin()->second;
      std::vector<unsigned char> pmts;
      for (int p = 0; p < 24; ++p) pmts.push_back(static_cast<unsigned char>(p));
      Spoil(d, f, module);
      const VtPhotonSeriesMapPtr photons = ref::MakePhotons(rng, d, 2000, f.spread);
      // Built once from the spoiled geometry, then reused for every photon of both oversize
      // factors' traces in this case.
      const Vesk::ModuleWindows windows(module, moduleGeo, *d.pmts, pmts);
      size_t hits = 0, messages = 0, fatal = 0;
      for (const VtPhoton& photon : photons->begin()->second) {
        const Outcome expected = Record([&](double& om, double& glass, double& scale) {
          return Vesk::TracePhotonToPMT(photon.GetPos(), photon.GetDir(), module, moduleGeo,
                                        *d.pmts, pmts, oversize, f.glassThickness, om, glass,
                                        scale);
        });
        const Outcome actual = Record([&](double& om, double& glass, double& scale) {
          const int i = windows.Trace(photon.GetPos(), photon.GetDir(), oversize,
                                      f.glassThickness, om, glass, scale);
          // Trace returns an index into the table, which is mapped to its PMT number to match
          // TracePhotonToPMT; negative results pass through unchanged.
          return i < 0 ? i : windows[i].pmt;
        });
        // ASSERT stops this case at the first photon that differs, so one mismatch does not flood
        // the output.
        ASSERT_EQ(expected.pmt, actual.pmt);
        ASSERT_TRUE(SameBits(expected.pathLengthInOM, actual.pathLengthInOM));
        ASSERT_TRUE(SameBits(expected.pathLengthInGlass, actual.pathLengthInGlass));
        ASSERT_TRUE(SameBits(expected.qeScale, actual.qeScale));
        ASSERT_TRUE(SameMessages(expected.messages, actual.messages, true));
        ASSERT_EQ(expected.thrown, actual.thrown);
        hits += expected.pmt >= 0;
        messages += expected.messages.size();
        fatal += !expected.thrown.empty();
      }
      // Each case reaches what it is about.
      EXPECT_GT(hits + fatal, 0u);
      // Off-sphere photons log distance warnings, thick glass and NaN areas log errors or fatal
      // messages; the other faults need not log anything in 2000 photons.
      if (f.spread.offSurface > 0 || f.glassThickness > 0.1 || f.nanArea >= 0) {
        EXPECT_GT(messages, 0u);
      }
    }
  }
}

// Runs the real converter module in a harness seeded with 3. The geometry goes into the frame next
// to the photons; on a runtime error the text is returned through thrown and the result is null.
VtMCPESeriesMapConstPtr ConvertWithModule(const ref::Detector& d, const VtFramePtr& frame,
                                          const ref::Settings& s, std::string& thrown) {
  kerrow::testing::ModuleHarness h("VtPhotonToMCHitConverterForVESKs");
  ref::Configure(h, s, 3);
  frame->Put("VtModuleGeoMap", d.modules);
  frame->Put("VtOMGeoMap", d.pmts);
  try {
    const std::vector<VtFramePtr> out = h.Push(frame);
    return out.at(0)->Get<VtMCPESeriesMap>("MCHitSeriesMap");
  } catch (const std::runtime_error& e) {
    thrown = e.what();
    return VtMCPESeriesMapConstPtr();
  }
}

::testing::AssertionResult SameHits(const VtMCPESeriesMap& expected,
                                    const VtMCPESeriesMap& actual) {
  // Both maps are keyed by PMT, so matching sizes plus finding each expected key in actual means
  // the same PMTs.
  if (expected.size() != actual.size())
    return ::testing::AssertionFailure() << expected.size() << " PMTs expected, got "
                                         << actual.size();
  for (const auto& entry : expected) {
    const auto found = actual.find(entry.first);
    if (found == actual.end() || found->second.size() != entry.second.size())
      return ::testing::AssertionFailure() << "series of " << entry.first << " differs";
    for (size_t i = 0; i < entry.second.size(); ++i) {
      const VtMCPE& e = entry.second[i];
      const VtMCPE& a = found->second[i];
      // Times are compared by bits, counts and particle IDs by value, in the series' time order.
      if (!SameBits(e.time, a.time) || e.npe != a.npe || e.ID != a.ID)
        return ::testing::AssertionFailure() << "photoelectron " << i << " of " << entry.first;
    }
  }
  return ::testing::AssertionSuccess();
}

// The text of a fatal error without the function it names.
std::string Text(const std::string& thrown) { return thrown.substr(0, thrown.find(" (in ")); }

// The reference's random service gets the same seed, 3, as Configure gives the module, so both
// draw the same deviates only while they test the same photons in the same order; any extra or
// missing draw shows up as differing hits.
template <class PhotonMapPtr>
void ExpectConversionsAlike(const ref::Detector& d, const PhotonMapPtr& photons,
                            const ref::Settings& s) {
  std::string thrown;
  std::vector<VtLogRecord> messages;
  VtMCPESeriesMapConstPtr hits;
  {
    kerrow::testing::ScopedLogCapture capture;
    VtFramePtr frame = DAQFrame();
    frame->Put("PropagatedPhotons", photons);
    hits = ConvertWithModule(d, frame, s, thrown);
    messages = capture.records();
  }
  std::string expected_thrown;
  std::vector<VtLogRecord> expected_messages;
  VtMCPESeriesMap expected;
  {
    kerrow::testing::ScopedLogCapture capture;
    VtMT19937RandomService random(3);
    uint32_t undersize = 0;
    try {
      expected = ref::Convert(*d.modules, *d.pmts, *photons, s, random, undersize);
    } catch (const std::runtime_error& e) {
      expected_thrown = e.what();
    }
    expected_messages = capture.records();
  }
  // The module logs the configuration's info line first.
  if (!messages.empty() && messages.front().level == VT_LOG_INFO) messages.erase(messages.begin());
  EXPECT_TRUE(SameMessages(expected_messages, messages, false));
  EXPECT_EQ(Text(expected_thrown), Text(thrown));
  // When the reference stops with an error there is no result to compare, only the texts above.
  if (expected_thrown.empty()) {
    ASSERT_TRUE(hits);
    EXPECT_TRUE(SameHits(expected, *hits));
  }
}

TEST(VeskWindowTable, ConvertsFramesAsTheStraightforwardConversion) {
  boost::random::mt19937 rng(77);
  for (const Fault& f : Faults()) {
    for (const double oversize : {1.0, 2.0}) {
      SCOPED_TRACE(::testing::Message() << f.what << ", oversize factor " << oversize);
      ref::Detector d = ref::MakeDetector(rng, 3, 24, f.spread);
      // Only the last module is spoiled, so the earlier modules convert normally before its fault
      // is met.
      Spoil(d, f, d.modules->rbegin()->first);
      ref::Settings s = ref::StandardSettings();
      s.glassThickness = f.glassThickness;
      s.oversizeFactor = oversize;
      ref::Spread spread = f.spread;
      spread.heavy = f.missing >= 0 ? 0.001 : 0.0;  // a probability above one, once in a while
      spread.nanDirection = 0.0;  // the module refuses such a photon before its trace
      // 1500 photons for each of the three modules, drawn after the spoiling.
      const VtPhotonSeriesMapPtr photons = ref::MakePhotons(rng, d, 1500, spread);
      {
        SCOPED_TRACE("full photons");
        ExpectConversionsAlike(d, photons, s);
      }
      {
        SCOPED_TRACE("compact photons");
        // Compress turns each photon into its compact form, and the reference reads it back
        // through Values, so both sides see the same values.
        ExpectConversionsAlike(d, ref::Compress(*photons), s);
      }
    }
  }
}

}  // namespace
