/*
 * A digitised waveform (bin width, start time and sample trace), its field-by-field equality, and
 * the series and maps that frames carry, keyed by PMT through OMKey or by module through
 * ModuleKey. The class and both maps are registered with the serialization framework, the class at
 * version 1.
 */
#ifndef VELMOR_VESKWAVEFORM_H_INCLUDED
#define VELMOR_VESKWAVEFORM_H_INCLUDED

#include <dataclasses/ModuleKey.h>
#include <dataclasses/OMKey.h>
#include <dataclasses/VtMap.h>
#include <vantor/serialization.h>

#include <boost/shared_ptr.hpp>
#include <limits>
#include <stdint.h>
#include <vector>

// One digitised waveform.  Sample i covers the bin that starts at
// i * bin_width + start_time.
class VeskWaveform {
 public:
  VeskWaveform();
  virtual ~VeskWaveform();

  double GetBinWidth() const { return bin_width; }
  void SetBinWidth(double width) { bin_width = width; }
  double GetStartTime() const { return start_time; }
  void SetStartTime(double time) { start_time = time; }
  // The length is the trace's size, with no field of its own, so it always matches the samples
  // held.
  uint64_t GetLength() const { return trace.size(); }

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);

  double bin_width;
  double start_time;
  std::vector<double> trace;
};

// Field by field, the trace sample by sample; NaN is unequal to everything.
inline bool operator==(const VeskWaveform& a, const VeskWaveform& b) {
  if (!(a.bin_width == b.bin_width)) return false;
  if (!(a.start_time == b.start_time)) return false;
  // Comparing sizes first keeps the loop from indexing past the end of b's trace.
  if (a.trace.size() != b.trace.size()) return false;
  for (size_t i = 0; i < a.trace.size(); ++i)
    if (!(a.trace[i] == b.trace[i])) return false;
  return true;
}

typedef std::vector<VeskWaveform> VeskWaveformSeries;
typedef VtMap<OMKey, std::vector<VeskWaveform> > VeskWaveformSeriesMap;
// Keyed by module rather than by PMT; the adder tests read their summed output through this map.
typedef VtMap<ModuleKey, std::vector<VeskWaveform> > VeskWaveformSeriesModuleMap;
typedef boost::shared_ptr<VeskWaveformSeriesMap> VeskWaveformSeriesMapPtr;
typedef boost::shared_ptr<const VeskWaveformSeriesMap> VeskWaveformSeriesMapConstPtr;
typedef boost::shared_ptr<VeskWaveformSeriesModuleMap> VeskWaveformSeriesModuleMapPtr;
typedef boost::shared_ptr<const VeskWaveformSeriesModuleMap> VeskWaveformSeriesModuleMapConstPtr;

VT_CLASS_VERSION(VeskWaveform, 1)
VT_CLASS_EXPORT_KEY(VeskWaveform)
VT_CLASS_EXPORT_KEY(VeskWaveformSeriesMap)
VT_CLASS_EXPORT_KEY(VeskWaveformSeriesModuleMap)

// A waveform is a value inside a series.
VT_CLASS_UNTRACKED_VALUE(VeskWaveform)

#endif
