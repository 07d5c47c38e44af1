/*
 * Tests VeskPMTSimulator, which turns each MCPE of an input map into one MCPulse. Its time is the
 * PE time plus the transit time plus one Gaussian draw with mean 0 and sigma TTS; its charge is
 * the PE count times the gain, rounded to float. A VtScriptedRandomService supplies the draws,
 * returning its scripted values as they are, whatever the arguments, and records each call. The
 * tests cover the default parameters, the order of draws, rounding and overflow of the charge, the
 * parameter checks, and the random service lookup in Configure.
 */
#include "test_electronics_fixtures.h"

#include <kerrow/VtRandomService.h>
#include <kerrow/testing/ModuleHarness.h>
#include <velmor/VeskPMTSimulator.h>

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>

using namespace electronics_test;
using kerrow::testing::ModuleHarness;

namespace {

// Scripts only Gaussian values; uniform draws get none.
boost::shared_ptr<VtScriptedRandomService> Draws(const std::vector<double>& gaussian) {
  return boost::make_shared<VtScriptedRandomService>(std::vector<double>(), gaussian);
}

// With defaults: 100 + (-0.5) + the transit time gives 109.5, so the default transit time
// contributes 10; 1 PE at the default gain gives 5e6; the draw is made with mean 0 and sigma 1.7.
TEST(PMTSimulator, WorkedExample) {
  ModuleHarness h("VeskPMTSimulator");
  boost::shared_ptr<VtScriptedRandomService> rng = Draws({-0.5});
  h.context().Put<VtRandomService>("VtRandomService", rng);
  VtMCPESeriesMapPtr pes = boost::make_shared<VtMCPESeriesMap>();
  (*pes)[OMKey(1, 1, 0)].push_back(VtMCPE(100.0, 1));
  VtFramePtr frame = DAQFrame();
  frame->Put("MCPESeriesMap", pes);

  std::vector<VtFramePtr> out = h.Push(frame);
  ASSERT_EQ(1u, out.size());
  VtMCPulseSeriesMapConstPtr pulses = out[0]->Get<VtMCPulseSeriesMap>("MCPulseSeriesMap");
  ASSERT_TRUE(pulses);
  ASSERT_EQ(1u, pulses->size());
  const std::vector<VtMCPulse>& series = pulses->at(OMKey(1, 1, 0));
  ASSERT_EQ(1u, series.size());
  EXPECT_EQ(109.5, series[0].time);
  EXPECT_EQ(5000000.0f, series[0].charge);
  EXPECT_EQ(10, series[0].source);
  ASSERT_EQ(1u, rng->GaussianCalls());
  EXPECT_EQ(std::make_pair(0.0, 1.7), rng->GaussianArguments()[0]);
  EXPECT_EQ(0u, rng->UniformCalls());
}

TEST(PMTSimulator, DrawsInKeyThenEntryOrderWithConfiguredParameters) {
  ModuleHarness h("VeskPMTSimulator");
  boost::shared_ptr<VtScriptedRandomService> rng = Draws({0.25, 0.5, 0.75, 1.0});
  h.context().Put<VtRandomService>("VtRandomService", rng);
  h.Set("Gain", 2.0).Set("TransitTime", 1.0).Set("TTS", 0.0);
  h.Set("Input", std::string("pes")).Set("Output", std::string("pulses"));
  VtMCPESeriesMapPtr pes = boost::make_shared<VtMCPESeriesMap>();
  // Inserted out of key order: the map's order decides the draws.
  (*pes)[OMKey(1, 2, 0)].push_back(VtMCPE(5.0, 1));
  (*pes)[OMKey(1, 1, 0)] = {VtMCPE(10.0, 3), VtMCPE(10.0, 0), VtMCPE(-50.0, 2)};
  (*pes)[OMKey(1, 3, 0)];
  VtFramePtr frame = DAQFrame();
  frame->Put("pes", pes);

  // Traced: (10, 3 PE) gives 10 + 1 + 0.25 = 11.25 and charge 6; (10, 0) gives 11.5 and 0; (-50,
  // 2) gives -48.25 and 4; then key (1,2,0): (5, 1) gives 5 + 1 + 1.0 = 7 and 2. The draws follow
  // key order, then entry order within each key.
  std::vector<VtFramePtr> out = h.Push(frame);
  ASSERT_EQ(1u, out.size());
  VtMCPulseSeriesMapConstPtr pulses = out[0]->Get<VtMCPulseSeriesMap>("pulses");
  ASSERT_TRUE(pulses);
  const std::vector<VtMCPulse> first = {VtMCPulse(11.25, 6.0f, VtMCPulse::PE),
                                        VtMCPulse(11.5, 0.0f, VtMCPulse::PE),
                                        VtMCPulse(-48.25, 4.0f, VtMCPulse::PE)};
  EXPECT_EQ(first, pulses->at(OMKey(1, 1, 0)));
  EXPECT_EQ(std::vector<VtMCPulse>{VtMCPulse(7.0, 2.0f, VtMCPulse::PE)},
            pulses->at(OMKey(1, 2, 0)));
  // A key without entries is kept, with no pulses.
  ASSERT_EQ(1u, pulses->count(OMKey(1, 3, 0)));
  EXPECT_TRUE(pulses->at(OMKey(1, 3, 0)).empty());
  // A spread of 0 still draws, once per entry, with sigma 0.
  ASSERT_EQ(4u, rng->GaussianCalls());
  for (const auto& args : rng->GaussianArguments()) EXPECT_EQ(std::make_pair(0.0, 0.0), args);
}

TEST(PMTSimulator, ChargeIsRoundedOnceToSinglePrecision) {
  // 3 * 0.1 in double, then to float: not the float sum of three 0.1f.
  VtScriptedRandomService rng({}, {0.0});
  const std::vector<VtMCPulse> pulses =
      Vesk::MakePulses({VtMCPE(0.0, 3)}, 0.1, 0.0, 1.0, rng);
  ASSERT_EQ(1u, pulses.size());
  // Only one rounding happens: the double product is narrowed once at the end.
  EXPECT_EQ(static_cast<float>(3.0 * 0.1), pulses[0].charge);
}

// Many photoelectrons at a gain that Configure takes may still pass the
// largest float: that entry stops the run instead of making an infinite pulse.
TEST(PMTSimulator, ChargeBeyondTheLargestFloatIsFatal) {
  // 3402823 × 1e32 ≈ 3.402823e38 stays under the largest float (about 3.4028235e38); 4000000 ×
  // 1e32 = 4e38 does not.
  const double gain = 1e32;
  // Two draws scripted, one for each MakePulses call.
  VtScriptedRandomService rng({}, {0.0, 0.0});
  const std::vector<VtMCPulse> pulses =
      Vesk::MakePulses({VtMCPE(0.0, 3402823)}, gain, 0.0, 1.0, rng);
  ASSERT_EQ(1u, pulses.size());
  EXPECT_TRUE(std::isfinite(pulses[0].charge));
  const Fatal fatal =
      ExpectFatal([&] { Vesk::MakePulses({VtMCPE(0.0, 4000000)}, gain, 0.0, 1.0, rng); });
  EXPECT_EQ(6, fatal.level);
  EXPECT_EQ("4000000 photoelectrons at a gain of 1e+32 give a charge of 4e+38, beyond the largest "
            "single-precision float.",
            fatal.text);
}

// A gain from 2^128 - 2^103 on rounds one photoelectron's charge to an
// infinite float; every gain below it, up to the largest float and a little
// beyond, keeps a finite charge and is taken as it is.
TEST(PMTSimulator, RefusesParametersThatNoPulseCanUse) {
  // The largest double below kOverflowingGain, which must still be taken.
  const double below_overflow = std::nextafter(Vesk::kOverflowingGain, 0.0);
  struct Case {
    const char* parameter;
    double value;
    const char* text;  // null: taken
  } cases[] = {
      {"Gain", kNaN, "Gain nan is not a positive finite number."},
      {"Gain", kInf, "Gain inf is not a positive finite number."},
      {"Gain", -kInf, "Gain -inf is not a positive finite number."},
      {"Gain", 0.0, "Gain 0 is not a positive finite number."},
      {"Gain", -0.0, "Gain -0 is not a positive finite number."},
      {"Gain", -5e6, "Gain -5e+06 is not a positive finite number."},
      {"Gain", 1e39,
       "Gain 1e+39 is too large: the charge of one photoelectron would overflow its "
       "single-precision float."},
      {"Gain", Vesk::kOverflowingGain,
       "Gain 3.40282e+38 is too large: the charge of one photoelectron would overflow its "
       "single-precision float."},
      {"Gain", below_overflow, nullptr},
      {"Gain", std::numeric_limits<float>::max(), nullptr},
      {"Gain", 5e-324, nullptr},
      {"TransitTime", kNaN, "TransitTime nan is not a finite number."},
      {"TransitTime", kInf, "TransitTime inf is not a finite number."},
      {"TransitTime", -kInf, "TransitTime -inf is not a finite number."},
      {"TransitTime", -1e300, nullptr},
      {"TTS", kNaN, "TTS nan is not a finite number at or above 0."},
      {"TTS", kInf, "TTS inf is not a finite number at or above 0."},
      {"TTS", -1.7, "TTS -1.7 is not a finite number at or above 0."},
      {"TTS", -5e-324, "TTS -4.94066e-324 is not a finite number at or above 0."},
      {"TTS", -0.0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parameter) + " " + std::to_string(c.value));
    // The module is named "pmt", so every message starts with "Module 'pmt': ".
    ModuleHarness h("VeskPMTSimulator", "pmt");
    // A service is present, so any fatal error here comes from the parameter checks.
    h.context().Put<VtRandomService>("VtRandomService", Draws({0.5}));
    h.Set(c.parameter, c.value);
    if (c.text) {
      const Fatal fatal = ExpectFatal([&] { h.Configure(); });
      const std::string text = std::string("Module 'pmt': ") + c.text;
      EXPECT_EQ(6, fatal.level);
      EXPECT_EQ("VtConditionalModule", fatal.unit);
      EXPECT_EQ(text, fatal.text);
      EXPECT_EQ(text + " (in virtual void VeskPMTSimulator::Configure())", fatal.thrown);
      continue;
    }
    VtMCPESeriesMapPtr pes = boost::make_shared<VtMCPESeriesMap>();
    (*pes)[OMKey(1, 1, 0)].push_back(VtMCPE(100.0, 1));
    VtFramePtr frame = DAQFrame();
    frame->Put("MCPESeriesMap", pes);
    std::vector<VtFramePtr> out = h.Push(frame);
    ASSERT_EQ(1u, out.size());
    const VtMCPulse& pulse =
        out[0]->Get<VtMCPulseSeriesMap>("MCPulseSeriesMap")->at(OMKey(1, 1, 0)).at(0);
    // Cases that do not set Gain run at the default 5e6, so one PE's charge is the gain rounded to
    // float.
    const double gain = std::string(c.parameter) == "Gain" ? c.value : 5000000.0;
    EXPECT_EQ(static_cast<float>(gain), pulse.charge);
    EXPECT_TRUE(std::isfinite(pulse.charge));
  }
  // The line itself: the last gain below it rounds to the largest float, and
  // it to infinity.
  EXPECT_EQ(std::numeric_limits<float>::max(), static_cast<float>(below_overflow));
  EXPECT_TRUE(std::isinf(static_cast<float>(Vesk::kOverflowingGain)));
}

TEST(PMTSimulator, MissingRandomServiceIsFatalInConfigure) {
  // Covers both no entry and an entry of another type under the service's name.
  for (bool wrong_type : {false, true}) {
    ModuleHarness h("VeskPMTSimulator");
    // Something else under the name counts as no service.
    if (wrong_type) h.context().PutAny("VtRandomService", boost::any(std::string("rng")));
    const Fatal fatal = ExpectFatal([&] { h.Configure(); });
    EXPECT_EQ(6, fatal.level);
    EXPECT_EQ("VtConditionalModule", fatal.unit);
    EXPECT_EQ("virtual void VeskPMTSimulator::Configure()", fatal.function);
    EXPECT_EQ("No VtRandomService installed.", fatal.text);
    EXPECT_EQ("No VtRandomService installed. (in virtual void VeskPMTSimulator::Configure())",
              fatal.thrown);
  }
}

}  // namespace
