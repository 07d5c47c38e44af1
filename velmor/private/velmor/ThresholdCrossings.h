#ifndef VELMOR_THRESHOLDCROSSINGS_H_INCLUDED
#define VELMOR_THRESHOLDCROSSINGS_H_INCLUDED

#include <velmor/VeskToTRecord.h>
#include <velmor/VeskWaveform.h>

#include <vector>

namespace Vesk {

// FindThresholdCrossings as the straightforward loop over sample pairs, one
// pair at a time, each edge checked with IsOnResolutionGrid and snapped with
// ApplyResolution: the records that the faster pass reproduces, kept to check
// it against.
bool FindThresholdCrossingsReference(const VeskWaveform& waveform, double threshold,
                                     VeskToTRecord::Discriminator code, double resolution,
                                     std::vector<VeskToTRecord>& records, double& off_grid);

}  // namespace Vesk

#endif
