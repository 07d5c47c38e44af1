// What the four electronics modules share: their names in the factory, their
// parameters, their out-box, and how they treat a frame without usable input.
#include "test_electronics_fixtures.h"

#include <dataclasses/VtMCPE.h>
#include <dataclasses/VtMCPulse.h>
#include <kerrow/VtFactory.h>
#include <kerrow/VtRandomService.h>
#include <kerrow/VtTray.h>
#include <kerrow/load_project.h>
#include <kerrow/testing/ModuleHarness.h>

#include <boost/python/extract.hpp>
#include <boost/python/import.hpp>
#include <gtest/gtest.h>
#include <functional>

using namespace electronics_test;
using kerrow::testing::ModuleHarness;
namespace bp = boost::python;

namespace {

// One parameter as declared: its name, its help text and the Python repr of its default.
struct Declared {
  std::string name, help, default_repr;
};

// The module name, its declared parameters in order, its default input and output keys, a builder
// for an empty input map, and a builder for a one-key map that gives output on a DAQ frame.
struct ModuleCase {
  std::string name;
  std::vector<Declared> parameters;
  std::string input, output;
  std::function<VtFrameObjectConstPtr()> empty_input;
  std::function<VtFrameObjectConstPtr()> one_key_input;
};

template <class Map>
VtFrameObjectConstPtr Empty() {
  return boost::make_shared<Map>();
}

VtFrameObjectConstPtr OnePE() {
  VtMCPESeriesMapPtr map = boost::make_shared<VtMCPESeriesMap>();
  (*map)[OMKey(1, 1, 0)].push_back(VtMCPE(1.0, 1));
  return map;
}

VtFrameObjectConstPtr OnePulse() {
  VtMCPulseSeriesMapPtr map = boost::make_shared<VtMCPulseSeriesMap>();
  (*map)[OMKey(1, 1, 0)].push_back(VtMCPulse(1.0, 1.0f));
  return map;
}

VtFrameObjectConstPtr OneWaveform() {
  VeskWaveformSeriesMapPtr map = boost::make_shared<VeskWaveformSeriesMap>();
  (*map)[OMKey(1, 1, 0)].push_back(Waveform(0.0, 0.5, {0, 5, 0}));
  return map;
}

// Built once on the first call and shared by every test below.
const std::vector<ModuleCase>& Modules() {
  static const std::vector<ModuleCase> modules = {
      {"VeskPMTSimulator",
       {{"Gain", "The PMT gain", "5000000.0"},
        {"Input", "Name of the input PEs", "'MCPESeriesMap'"},
        {"Output", "Name of the output pulses", "'MCPulseSeriesMap'"},
        {"TransitTime", "The PMT transit time", "10.0"},
        {"TTS", "The PMT transit time spread", "1.7"}},
       "MCPESeriesMap", "MCPulseSeriesMap", Empty<VtMCPESeriesMap>, OnePE},
      {"VeskFrontEndSimulator",
       {{"Input", "Name of the input pulses", "'MCPulseSeriesMap'"},
        {"Output", "Name of the output waveforms", "'VeskPMTWaveforms'"},
        {"Resolution", "Time resolution of the generated waveforms", "0.5"}},
       "MCPulseSeriesMap", "VeskPMTWaveforms", Empty<VtMCPulseSeriesMap>, OnePulse},
      {"VeskDiscriminatorSimulator",
       {{"Input", "Name of the input PMT waveforms", "'VeskPMTWaveforms'"},
        {"Output", "Name of the output ToT records", "'VeskToTRecords'"},
        {"Resolution", "Time resolution of the generated leading edges and ToTs", "1.0"},
        {"Thresholds", "A list of different threshold levels", "[]"}},
       "VeskPMTWaveforms", "VeskToTRecords", Empty<VeskWaveformSeriesMap>, OneWaveform},
      {"VeskWaveformAdder",
       {{"Input", "Name of the input PMT waveforms", "'VeskPMTWaveforms'"},
        {"Output", "Name of the output module waveforms", "'VeskModuleWaveforms'"},
        {"Resolution", "Time resolution of the generated waveforms", "4.0"}},
       "VeskPMTWaveforms", "VeskModuleWaveforms", Empty<VeskWaveformSeriesMap>, OneWaveform},
  };
  return modules;
}

// Uses Python's repr, so a string default compares with its quotes, as 'MCPESeriesMap', and an
// empty list as [].
std::string Repr(const bp::object& o) {
  return bp::extract<std::string>(bp::import("builtins").attr("repr")(o));
}

// A configured module whose random service has no draws: any draw fails.
void Configure(ModuleHarness& h, const std::string& name) {
  // With empty scripted draws, a module that draws on a frame it should pass along fails there
  // instead of passing silently.
  h.context().Put<VtRandomService>(
      "VtRandomService",
      boost::make_shared<VtScriptedRandomService>(std::vector<double>(), std::vector<double>()));
  // Configure refuses the discriminator's default Thresholds, so it gets four values.
  if (name == "VeskDiscriminatorSimulator") h.Set("Thresholds", PyList({1, 2, 3, 4}));
  h.Configure();
}

TEST(ElectronicsModules, DeclareTheirParametersInOrderThenTheOutBox) {
  for (const ModuleCase& m : Modules()) {
    SCOPED_TRACE(m.name);
    ModuleHarness h(m.name);
    std::vector<Declared> own;
    // 'If' is left out and only each module's own parameters are compared, by position, so their
    // order matters.
    for (const VtConfiguration::Parameter& p : h.module().GetConfiguration().parameters())
      if (p.name != "If") own.push_back({p.name, p.help, Repr(p.default_value)});
    ASSERT_EQ(m.parameters.size(), own.size());
    for (size_t i = 0; i < own.size(); ++i) {
      EXPECT_EQ(m.parameters[i].name, own[i].name);
      EXPECT_EQ(m.parameters[i].help, own[i].help);
      EXPECT_EQ(m.parameters[i].default_repr, own[i].default_repr);
    }
    EXPECT_EQ(std::vector<std::string>{"OutBox"}, h.module().GetOutBoxes());
  }
}

TEST(ElectronicsModules, PassFramesWithoutUsableInputOnUnchanged) {
  struct Input {
    const char* what;
    std::function<VtFrameObjectConstPtr(const ModuleCase&)> object;  // null: no input key
  } inputs[] = {
      {"absent", nullptr},
      {"another type", [](const ModuleCase&) { return Empty<VeskToTRecordSeriesMap>(); }},
      {"an empty map", [](const ModuleCase& m) { return m.empty_input(); }},
  };
  // Each module meets three unusable inputs: no input key, a map of the wrong type under its input
  // key, and an empty map of the right type.
  for (const ModuleCase& m : Modules())
    for (const Input& input : inputs) {
      SCOPED_TRACE(m.name + ", input " + input.what);
      ModuleHarness h(m.name);
      Configure(h, m.name);
      VtFramePtr frame = DAQFrame();
      // An unrelated key checks that the module leaves other objects alone.
      frame->Put("Other", Empty<VtMCPESeriesMap>());
      if (input.object) frame->Put(m.input, input.object(m));
      // Keys are taken before the push, so any key added or removed would show.
      const std::vector<std::string> keys = frame->keys();

      // No log record is allowed at all, not even a warning.
      kerrow::testing::ScopedLogCapture capture;
      std::vector<VtFramePtr> out = h.Push(frame);
      ASSERT_EQ(1u, out.size());
      // The same frame pointer must come out, not a copy.
      EXPECT_EQ(frame, out[0]);
      EXPECT_EQ(keys, out[0]->keys());
      EXPECT_FALSE(out[0]->Has(m.output));
      EXPECT_TRUE(capture.records().empty());
    }
}

TEST(ElectronicsModules, ActOnDAQFramesOnly) {
  for (const ModuleCase& m : Modules()) {
    SCOPED_TRACE(m.name);
    ModuleHarness h(m.name);
    Configure(h, m.name);
    // A Physics frame carrying input that would give output on a DAQ frame; the output key must
    // stay absent.
    VtFramePtr frame = boost::make_shared<VtFrame>(VtFrame::Physics);
    frame->Put(m.input, m.one_key_input());
    std::vector<VtFramePtr> out = h.Push(frame);
    ASSERT_EQ(1u, out.size());
    EXPECT_FALSE(out[0]->Has(m.output));
  }
}

// Both snap or sample on a grid of that step, so a step of 0, below 0 or not
// finite leaves no grid at all.  The message names the instance, so that one
// of two front ends in a tray can be told from the other.
TEST(ElectronicsModules, FrontEndAndDiscriminatorRefuseAResolutionThatIsNotPositiveAndFinite) {
  struct Value {
    double resolution;
    const char* shown;
  } values[] = {{0.0, "0"}, {-0.0, "-0"}, {-0.5, "-0.5"}, {kInf, "inf"}, {-kInf, "-inf"},
                {kNaN, "nan"}};
  for (const char* name : {"VeskFrontEndSimulator", "VeskDiscriminatorSimulator"})
    for (const Value& v : values) {
      SCOPED_TRACE(std::string(name) + ", Resolution " + v.shown);
      ModuleHarness h(name, "second");
      h.Set("Resolution", v.resolution);
      if (std::string(name) == "VeskDiscriminatorSimulator")
        h.Set("Thresholds", PyList({1, 2, 3, 4}));
      const Fatal fatal = ExpectFatal([&] { h.Configure(); });
      const std::string text = std::string("Module 'second': Resolution ") + v.shown +
                               " is not a positive finite number.";
      // Built from the class name, so each module's message is checked against its own Configure.
      const std::string function = std::string("virtual void ") + name + "::Configure()";
      EXPECT_EQ(6, fatal.level);
      EXPECT_EQ("VtConditionalModule", fatal.unit);
      EXPECT_EQ(function, fatal.function);
      EXPECT_EQ(text, fatal.text);
      EXPECT_EQ(text + " (in " + function + ")", fatal.thrown);
    }
}

}  // namespace

TEST(ElectronicsModules, AreMadeByNameAfterTheProjectLoads) {
  // The test expects loading the project to make each module known to the factory by name, as the
  // checks below require.
  load_project("libvelmor", false);
  VtTray tray;
  for (const ModuleCase& m : Modules()) {
    // The factory must report the velmor project for every module name.
    EXPECT_EQ(VtFactory::Instance().GetProject(m.name), "velmor") << m.name;
    EXPECT_EQ(tray.AddModule(m.name)->GetClassName(), m.name);
  }
}
