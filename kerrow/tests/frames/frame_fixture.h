#ifndef KERROW_TESTS_FRAMES_FRAME_FIXTURE_H_INCLUDED
#define KERROW_TESTS_FRAMES_FRAME_FIXTURE_H_INCLUDED

#include <dataclasses/VtCalibration.h>
#include <dataclasses/VtMCPE.h>
#include <dataclasses/VtMCPulse.h>
#include <dataclasses/VtMapModuleKeyString.h>
#include <dataclasses/VtModuleGeo.h>
#include <dataclasses/VtPhoton.h>
#include <kerrow/VtFrame.h>
#include <quarnel/UnitWriter.h>
#include <quarnel/open.h>
#include <vantor/serialization.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// A small run of frames with several object types: geometry, calibration,
// two DAQ frames, a frame of a stop of its own and an empty one.
inline std::vector<VtFramePtr> SampleFrames() {
  VtModuleGeoMapPtr geometry(new VtModuleGeoMap);
  (*geometry)[ModuleKey(1, 1)] =
      VtModuleGeo(VtPosition(0.0, 0.0, -500.0), VtOrientation(), 0.1651);
  (*geometry)[ModuleKey(1, 2)] =
      VtModuleGeo(VtPosition(0.0, 0.0, -517.0), VtOrientation(), 0.1651);
  VtMapModuleKeyStringPtr subdetectors(new VtMapModuleKeyString);
  (*subdetectors)[ModuleKey(1, 1)] = "Vesk";
  (*subdetectors)[ModuleKey(1, 2)] = "KLAV";

  VtCalibrationPtr calibration(new VtCalibration);
  calibration->domCal[OMKey(1, 1, 0)].relativeDomEff = 1.35;
  calibration->domCal[OMKey(1, 1, 0)].domNoiseRate = 7e-7;

  VtMCPESeriesMapPtr pes(new VtMCPESeriesMap);
  (*pes)[OMKey(1, 1, 3)].push_back(VtMCPE(VtParticleID{17, 4}, 12.5, 2));
  (*pes)[OMKey(1, 1, 3)].push_back(VtMCPE(13.0, 1));
  (*pes)[OMKey(1, 2, 0)].push_back(VtMCPE(-3.25, 5));
  VtMCPulseSeriesMapPtr pulses(new VtMCPulseSeriesMap);
  (*pulses)[OMKey(1, 1, 3)].push_back(VtMCPulse(12.75, 1.5f, VtMCPulse::PE));
  (*pulses)[OMKey(1, 1, 3)].push_back(VtMCPulse(40.0, 0.25f, VtMCPulse::AFTER_PULSE));

  VtPhotonSeriesMapPtr photons(new VtPhotonSeriesMap);
  VtPhoton photon;
  photon.SetID(9);
  photon.SetTime(1.0);
  photon.SetWavelength(400e-9);
  photon.SetPos(VtPosition(0.1, 0.0, -500.0));
  (*photons)[ModuleKey(1, 1)].push_back(photon);

  std::vector<VtFramePtr> frames;
  frames.push_back(VtFramePtr(new VtFrame(VtFrame::Geometry)));
  frames.back()->Put("VtModuleGeoMap", geometry);
  frames.back()->Put("Subdetectors", subdetectors);
  frames.push_back(VtFramePtr(new VtFrame(VtFrame::Calibration)));
  frames.back()->Put("VtCalibration", calibration);
  frames.push_back(VtFramePtr(new VtFrame(VtFrame::DAQ)));
  frames.back()->Put("MCPESeriesMap", pes);
  frames.back()->Put("MCPulseSeriesMap", pulses);
  frames.back()->Put("PropagatedPhotons", photons);
  frames.push_back(VtFramePtr(new VtFrame(VtFrame::Stream('X'))));
  frames.back()->Put("MCPESeriesMap", pes);
  frames.push_back(VtFramePtr(new VtFrame(VtFrame::DAQ)));
  return frames;
}

// An object's portable binary bytes: equal bytes, equal objects.
inline std::string Bytes(const VtFrameObjectConstPtr& object) {
  std::ostringstream out;
  {
    vantor::archive::portable_binary_oarchive archive(out);
    archive << object;
  }
  return out.str();
}

// The frame's own objects (stop, keys, contents) came back as they were, and
// as their own types.
inline void ExpectSameOwnObjects(const VtFrame& expected, const VtFrame& actual) {
  EXPECT_EQ(actual.GetStop(), expected.GetStop());
  std::vector<std::string> own;
  for (const std::string& key : expected.keys())
    if (!expected.IsForeign(key)) own.push_back(key);
  std::vector<std::string> actual_own;
  for (const std::string& key : actual.keys())
    if (!actual.IsForeign(key)) actual_own.push_back(key);
  ASSERT_EQ(actual_own, own);
  for (const std::string& key : own) {
    SCOPED_TRACE(key);
    const VtFrameObject& a = *actual.Get(key);
    const VtFrameObject& e = *expected.Get(key);
    EXPECT_EQ(typeid(a), typeid(e));
    EXPECT_EQ(Bytes(actual.Get(key)), Bytes(expected.Get(key)));
  }
}

inline std::string SaveAll(const std::vector<VtFramePtr>& frames) {
  std::ostringstream out;
  for (const VtFramePtr& frame : frames) frame->save(out);
  return out.str();
}

// Where a frame file cut short still ends cleanly: file sizes, each with the
// number of whole frames before it.
typedef std::map<size_t, size_t> CleanEnds;

// Writes a frame file as VtWriter does, each frame a unit of its own.
inline CleanEnds WriteFrames(const std::string& path, const std::vector<VtFramePtr>& frames) {
  Vt::quarnel::UnitWriter out(path);
  CleanEnds ends{{0, 0}};
  for (size_t i = 0; i < frames.size(); ++i) {
    std::ostringstream bytes;
    frames[i]->save(bytes);
    out.Write(bytes.str().data(), bytes.str().size());
    ends[std::filesystem::file_size(path)] = i + 1;
  }
  out.Close();
  return ends;
}

// Writes a frame file as one unit for the whole file (one gzip member, bzip2
// stream or zstd frame), the form of the files written before frames became
// units of their own.
inline CleanEnds WriteSingleUnit(const std::string& path, const std::vector<VtFramePtr>& frames) {
  {
    boost::iostreams::filtering_ostream out;
    Vt::quarnel::open(out, path);
    for (const VtFramePtr& frame : frames) frame->save(out);
  }
  return {{0, 0}, {std::filesystem::file_size(path), frames.size()}};
}

#endif
