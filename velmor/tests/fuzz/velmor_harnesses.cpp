/*
 * Builds, once, a fixed list of named sample values of the readout classes, and the binary
 * harness, the XML harness and the seed list all read from that one list. Each map holds a single
 * entry made from the same sample waveform or record.
 */
#include "velmor_harnesses.h"

#include <velmor/VeskToTRecord.h>
#include <velmor/VeskWaveform.h>

namespace velmor {
namespace fuzz {

namespace {

VeskWaveform SomeWaveform() {
  VeskWaveform waveform;
  waveform.SetBinWidth(0.5);
  waveform.SetStartTime(-10.0);
  waveform.trace = {0.0, 0.25, 1.5, 0.75};
  return waveform;
}

VeskToTRecord SomeRecord() {
  VeskToTRecord record;
  record.SetDiscriminator(VeskToTRecord::DISC2);
  record.SetLeadingEdgeTime(12.5);
  record.SetTrailingEdgeTime(20.0);
  return record;
}

}  // namespace

const std::vector<kerrow::fuzz::ClassCase>& ReadoutClasses() {
  using kerrow::fuzz::Case;
  // The static lambda runs only on the first call, so every later call returns the same vector.
  static const std::vector<kerrow::fuzz::ClassCase> cases = [] {
    // The maps are held by pointer so that each can be a case by value and again wrapped as a
    // VtFrameObjectPtr.
    VeskWaveformSeriesMapPtr waveforms(new VeskWaveformSeriesMap);
    (*waveforms)[OMKey(1, 1, 0)].push_back(SomeWaveform());
    VeskWaveformSeriesModuleMapPtr module_waveforms(new VeskWaveformSeriesModuleMap);
    (*module_waveforms)[ModuleKey(1, 1)].push_back(SomeWaveform());
    VeskToTRecordSeriesMapPtr records(new VeskToTRecordSeriesMap);
    (*records)[OMKey(1, 1, 0)].push_back(SomeRecord());
    return std::vector<kerrow::fuzz::ClassCase>{
        Case("VeskWaveform", SomeWaveform()),
        Case("VeskToTRecord", SomeRecord()),
        Case("VeskWaveformSeriesMap", *waveforms),
        Case("VeskWaveformSeriesModuleMap", *module_waveforms),
        Case("VeskToTRecordSeriesMap", *records),
        Case("VtFrameObjectPtr-VeskWaveformSeriesMap", VtFrameObjectPtr(waveforms)),
        Case("VtFrameObjectPtr-VeskWaveformSeriesModuleMap", VtFrameObjectPtr(module_waveforms)),
        Case("VtFrameObjectPtr-VeskToTRecordSeriesMap", VtFrameObjectPtr(records)),
    };
  }();
  return cases;
}

bool ReadoutClassFromBinary(const uint8_t* data, size_t size) {
  // The flag passed here is the only difference from the XML harness below.
  return kerrow::fuzz::ReadClass(ReadoutClasses(), false, data, size);
}

bool ReadoutClassFromXml(const uint8_t* data, size_t size) {
  return kerrow::fuzz::ReadClass(ReadoutClasses(), true, data, size);
}

std::vector<kerrow::fuzz::Seed> ReadoutSeeds() {
  // These two names must match the harness keys used by the regression tests.
  return kerrow::fuzz::ClassSeeds(ReadoutClasses(), "readout_binary", "readout_xml");
}

}  // namespace fuzz
}  // namespace velmor
