// Frames written by VtFrame::save, with its payload buffer and the bulk forms
// of fixed-layout vectors, hold exactly the bytes of the straightforward
// writer (kerrow/testing/FrameReference.h), and read back.
#include <dataclasses/VtCompressedPhoton.h>
#include <dataclasses/VtMCPE.h>
#include <dataclasses/VtMCPulse.h>
#include <dataclasses/VtMCTree.h>
#include <dataclasses/VtModuleGeo.h>
#include <dataclasses/VtPhoton.h>
#include <kerrow/VtFrame.h>
#include <kerrow/testing/FrameReference.h>

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

VtPhoton Photon(int i) {
  VtPhoton p;
  p.SetID(i);
  p.SetTime(i % 5 ? 10.0 * i : kNaN);
  p.SetWeight(1.0 / (i + 1));
  p.SetWavelength(400e-9);
  p.SetPos(VtPosition(i, -i, 0.5));
  p.SetDir(VtDirection(0.1 * i, 0.2));
  p.SetSpeed(0.22);
  p.SetParticleID(VtParticleID(1000 + i, i % 3));
  return p;
}

// A frame with each fixed-layout series, series of every length from 0 to
// several thousand (a payload larger than one buffer block), and a class
// that is not of fixed layout.
VtFramePtr BusyFrame() {
  VtMCPESeriesMapPtr pes(new VtMCPESeriesMap);
  VtMCPulseSeriesMapPtr pulses(new VtMCPulseSeriesMap);
  VtPhotonSeriesMapPtr photons(new VtPhotonSeriesMap);
  VtCompressedPhotonSeriesMapPtr compressed(new VtCompressedPhotonSeriesMap);
  for (int key = 0; key < 6; ++key) {
    const int n = key < 4 ? key : 3000 * key;
    for (int i = 0; i < n; ++i) {
      (*pes)[OMKey(1, key, 0)].push_back(VtMCPE(VtParticleID(i, -i), i % 7 ? 0.5 * i : -0.0, i));
      (*pulses)[OMKey(2, key, 1)].push_back(
          VtMCPulse(i % 3 ? 1.0 * i : kNaN, 0.25f * i, VtMCPulse::PulseSource(i % 80)));
      (*photons)[ModuleKey(3, key)].push_back(Photon(i));
      (*compressed)[ModuleKey(4, key)].push_back(VtCompressedPhoton(Photon(i)));
    }
    (*pes)[OMKey(1, key, 0)];
  }
  VtMCTreePtr tree(new VtMCTree);
  VtMCTreeUtils::AddPrimary(*tree, VtParticle(VtParticle::Primary, VtParticle::MuMinus));
  VtFramePtr frame(new VtFrame(VtFrame::DAQ));
  frame->Put("MCPESeriesMap", pes);
  frame->Put("MCPulseSeriesMap", pulses);
  frame->Put("Photons", photons);
  frame->Put("CompressedPhotons", compressed);
  frame->Put("MCTree", tree);
  return frame;
}

std::string Saved(const VtFrame& frame, const std::vector<std::string>& skip = {}) {
  std::ostringstream out;
  frame.save(out, skip);
  return out.str();
}

TEST(FrameBytes, EqualTheStraightforwardWritersAndReadBack) {
  VtFrame geometry(VtFrame::Geometry);
  VtModuleGeoMapPtr modules(new VtModuleGeoMap);
  (*modules)[ModuleKey(1, 1)] = VtModuleGeo(VtPosition(0, 0, -500), VtOrientation(), 0.1651);
  geometry.Put("VtModuleGeoMap", modules);
  VtFramePtr mixed = BusyFrame();
  mixed->Merge(geometry);  // foreign objects are not written

  const std::vector<VtFramePtr> frames = {boost::make_shared<VtFrame>(VtFrame::DAQ),
                                          boost::make_shared<VtFrame>(VtFrame::Stream('x')), BusyFrame(), mixed};
  for (const VtFramePtr& frame : frames) {
    SCOPED_TRACE(frame->size());
    const std::string bytes = Saved(*frame);
    EXPECT_EQ(bytes, kerrow::testing::ReferenceFrameBytes(*frame));
    std::istringstream in(bytes);
    VtFrame back;
    ASSERT_TRUE(back.load(in));
    EXPECT_EQ(Saved(back), bytes);
  }

  VtFrame without(*mixed);
  without.Delete("Photons");
  without.Delete("MCTree");
  EXPECT_EQ(Saved(*mixed, {"Photons", "MCTree"}), kerrow::testing::ReferenceFrameBytes(without));
}

// Payloads of every length up to a few hundred bytes, which the checksum
// takes in pieces of every length and alignment.
TEST(FrameBytes, ChecksumsOfEveryLengthEqualTheStraightforwardWriters) {
  for (int n = 0; n < 80; ++n) {
    SCOPED_TRACE(n);
    VtMCPulseSeriesMapPtr pulses(new VtMCPulseSeriesMap);
    for (int i = 0; i < n; ++i) (*pulses)[OMKey(1, 1, i % 3)].push_back(VtMCPulse(i, 0.5f));
    VtFrame frame(VtFrame::DAQ);
    frame.Put(std::string(n % 7 + 1, 'k'), pulses);
    const std::string bytes = Saved(frame);
    EXPECT_EQ(bytes, kerrow::testing::ReferenceFrameBytes(frame));
    std::istringstream in(bytes);
    VtFrame back;
    EXPECT_TRUE(back.load(in));
  }
}

}  // namespace
