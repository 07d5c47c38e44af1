// Photoelectrons through the whole electronics chain into a frame file, and
// back: every map is where the next module looks for it, and survives the file.
#include "test_electronics_fixtures.h"

#include <dataclasses/VtMCPE.h>
#include <dataclasses/VtMCPulse.h>
#include <kerrow/VtModule.h>
#include <kerrow/VtRandomService.h>
#include <kerrow/VtTray.h>
#include <kerrow/testing/ModuleHarness.h>

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace electronics_test;

namespace {

// Drives the tray: one prepared frame per call, then suspension.
class FrameSource : public VtModule {
 public:
  // The source takes its own copy of the frames and hands them out from that copy.
  FrameSource(const VtContext& context, std::vector<VtFramePtr> frames)
      : VtModule(context), frames_(frames) {
    AddOutBox("OutBox");
  }
  // Frames leave in the order given, oldest first; once none remain, each call asks for suspension
  // instead of pushing.
  void Process() override {
    if (frames_.empty()) {
      RequestSuspension();
      return;
    }
    PushFrame(frames_.front());
    frames_.erase(frames_.begin());
  }

 private:
  std::vector<VtFramePtr> frames_;
};

// Keeps every frame that passes.
class FrameRecorder : public VtModule {
 public:
  explicit FrameRecorder(const VtContext& context) : VtModule(context) { AddOutBox("OutBox"); }
  // Holding each frame's pointer keeps the frames alive after the tray is gone, so they can be
  // compared with what the file gives back.
  void DAQ(VtFramePtr frame) override {
    frames.push_back(frame);
    PushFrame(frame);
  }
  std::vector<VtFramePtr> frames;
};

// offset shifts every time so the two frames differ. (1,1,0) and (1,1,4) share module (1,1), and
// (2,1,0) has an empty series.
VtFramePtr PhotoelectronFrame(double offset) {
  VtMCPESeriesMapPtr pes = boost::make_shared<VtMCPESeriesMap>();
  (*pes)[OMKey(1, 1, 0)] = {VtMCPE(VtParticleID(7, 1), 100.0 + offset, 1),
                            VtMCPE(VtParticleID(7, 2), 160.0 + offset, 2)};
  (*pes)[OMKey(1, 1, 4)] = {VtMCPE(130.0 + offset, 1)};
  (*pes)[OMKey(1, 2, 0)] = {VtMCPE(400.0 + offset, 3)};
  (*pes)[OMKey(2, 1, 0)];
  VtFramePtr frame = DAQFrame();
  frame->Put("MCPESeriesMap", pes);
  return frame;
}

template <class Map>
void ExpectSameMap(const VtFrame& written, const VtFrame& read, const std::string& key) {
  SCOPED_TRACE(key);
  boost::shared_ptr<const Map> a = written.Get<Map>(key);
  boost::shared_ptr<const Map> b = read.Get<Map>(key);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  // Requiring a non-empty map keeps two empty maps from passing the comparison unnoticed.
  EXPECT_FALSE(a->empty());
  // Compares through map_type, the map under the frame object, using its element-wise ==.
  EXPECT_TRUE(static_cast<const typename Map::map_type&>(*a) ==
              static_cast<const typename Map::map_type&>(*b));
}

TEST(ElectronicsChain, PhotoelectronsToModuleWaveformsThroughAFile) {
  // mkdtemp replaces the XXXXXX in place, so dir_template then names the created directory.
  char dir_template[] = "/tmp/velmor-chain-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir_template));
  const std::string file = std::string(dir_template) + "/chain.vt";

  std::vector<VtFramePtr> written;
  {
    VtTray tray;
    // A VtRandomService is put in the context before the modules are added, for the modules that
    // draw from it.
    tray.context().Put<VtRandomService>("VtRandomService",
                                        boost::make_shared<VtMT19937RandomService>(1));
    tray.AddModule(boost::make_shared<FrameSource>(
                       tray.context(),
                       std::vector<VtFramePtr>{PhotoelectronFrame(0.0), PhotoelectronFrame(50.0)}),
                   "source");
    tray.AddModule("VeskPMTSimulator", "pmt");
    tray.AddModule("VeskFrontEndSimulator", "frontend");
    tray.AddModule("VeskDiscriminatorSimulator", "discriminator");
    // The discriminator's default Thresholds is an empty list, which Configure refuses, so four
    // values are set.
    tray.SetParameter("discriminator", "Thresholds", PyList({0.5e-12, 1e-12, 2e-12, 4e-12}));
    tray.AddModule("VeskWaveformAdder", "adder");
    boost::shared_ptr<FrameRecorder> recorder = boost::make_shared<FrameRecorder>(tray.context());
    // The recorder sits just before the writer, so the frames it keeps are the ones written.
    tray.AddModule(recorder, "recorder");
    tray.AddModule("VtWriter", "writer");
    tray.SetParameter("writer", "Filename", boost::python::object(file));
    tray.Execute();
    written = recorder->frames;
  }
  ASSERT_EQ(2u, written.size());

  std::vector<VtFramePtr> read;
  {
    kerrow::testing::ModuleHarness reader("VtReader");
    reader.Set("Filename", file);
    // Process is called until the reader asks for suspension; each call may yield zero or more
    // frames.
    while (!reader.SuspensionRequested())
      for (const VtFramePtr& frame : reader.Process()) read.push_back(frame);
    reader.Finish();
  }
  std::remove(file.c_str());
  rmdir(dir_template);
  ASSERT_EQ(written.size(), read.size());

  for (size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(i);
    // The expected keys are in alphabetical order, one map for each stage of the chain.
    EXPECT_EQ((std::vector<std::string>{"MCPESeriesMap", "MCPulseSeriesMap",
                                        "VeskModuleWaveforms", "VeskPMTWaveforms",
                                        "VeskToTRecords"}),
              read[i]->keys());
    ExpectSameMap<VtMCPESeriesMap>(*written[i], *read[i], "MCPESeriesMap");
    ExpectSameMap<VtMCPulseSeriesMap>(*written[i], *read[i], "MCPulseSeriesMap");
    ExpectSameMap<VeskWaveformSeriesMap>(*written[i], *read[i], "VeskPMTWaveforms");
    ExpectSameMap<VeskToTRecordSeriesMap>(*written[i], *read[i], "VeskToTRecords");
    ExpectSameMap<VeskWaveformSeriesModuleMap>(*written[i], *read[i], "VeskModuleWaveforms");

    // Every key reaches the end of the chain; the two PMTs of module (1, 1)
    // add into one waveform, and the PMT without photoelectrons keeps its key.
    VeskToTRecordSeriesMapConstPtr records = read[i]->Get<VeskToTRecordSeriesMap>("VeskToTRecords");
    ASSERT_TRUE(records);
    // Four PMT keys go in and four record keys come out: (1,1,0), (1,1,4), (1,2,0) and (2,1,0).
    EXPECT_EQ(4u, records->size());
    EXPECT_FALSE(records->at(OMKey(1, 1, 0)).empty());
    EXPECT_TRUE(records->at(OMKey(2, 1, 0)).empty());
    VeskWaveformSeriesModuleMapConstPtr sums =
        read[i]->Get<VeskWaveformSeriesModuleMap>("VeskModuleWaveforms");
    ASSERT_TRUE(sums);
    // Three modules come out: (1,1), (1,2) and (2,1).
    EXPECT_EQ(3u, sums->size());
    EXPECT_EQ(1u, sums->at(ModuleKey(1, 1)).size());
    EXPECT_TRUE(sums->at(ModuleKey(2, 1)).empty());
  }
}

}  // namespace
