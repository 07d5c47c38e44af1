/*
 * Defines a simulated PMT pulse (time, charge, source) and the OMKey-keyed map of pulse series
 * that a frame holds. Pulse vectors serialize in bulk as a fixed layout, and the map is exported
 * so it can be read through a VtFrameObject pointer.
 */
#ifndef DATACLASSES_VTMCPULSE_H_INCLUDED
#define DATACLASSES_VTMCPULSE_H_INCLUDED

#include <dataclasses/OMKey.h>
#include <dataclasses/VtMap.h>

#include <boost/shared_ptr.hpp>
#include <stdint.h>
#include <vector>

// One simulated PMT pulse.
struct VtMCPulse {
  // Where the pulse came from.
  enum PulseSource : int32_t {
    UNKNOWN = 0,
    PE = 10,
    RANDOM = 20,
    AFTER_PULSE = 30,
    PRE_PULSE = 40,
    ELASTIC_LATE_PULSE = 50,
    INELASTIC_LATE_PULSE = 60,
    EARLY_AFTER_PULSE = 70
  };

  double time;
  float charge;
  PulseSource source;

  // A default pulse has zero time and zero charge with source UNKNOWN, while the two-argument
  // constructor assumes PE.
  VtMCPulse() : time(0.0), charge(0.0f), source(UNKNOWN) {}
  VtMCPulse(double t, float c, PulseSource s = PE) : time(t), charge(c), source(s) {}
  bool operator==(const VtMCPulse& o) const {
    return time == o.time && charge == o.charge && source == o.source;
  }
  bool operator!=(const VtMCPulse& o) const { return !(*this == o); }

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

// Stored as a fixed list of numbers: its vectors read and write in bulk.
VT_FIXED_LAYOUT(VtMCPulse)

typedef std::vector<VtMCPulse> VtMCPulseSeries;
typedef VtMap<OMKey, std::vector<VtMCPulse> > VtMCPulseSeriesMap;
typedef boost::shared_ptr<VtMCPulseSeriesMap> VtMCPulseSeriesMapPtr;
typedef boost::shared_ptr<const VtMCPulseSeriesMap> VtMCPulseSeriesMapConstPtr;

VT_CLASS_EXPORT_KEY(VtMCPulseSeriesMap)

#endif
