#ifndef DATACLASSES_VTMCPE_H_INCLUDED
#define DATACLASSES_VTMCPE_H_INCLUDED

#include <dataclasses/OMKey.h>
#include <dataclasses/VtMap.h>
#include <dataclasses/VtParticleID.h>

#include <boost/shared_ptr.hpp>
#include <stdint.h>
#include <vector>

// One photoelectron entry: npe photoelectrons at one time, made by one
// particle.
struct VtMCPE {
  VtParticleID ID;
  double time;
  uint32_t npe;

  VtMCPE() : time(0.0), npe(0) {}
  VtMCPE(double t, uint32_t n) : time(t), npe(n) {}
  VtMCPE(const VtParticleID& id, double t, uint32_t n) : ID(id), time(t), npe(n) {}
  bool operator==(const VtMCPE& o) const { return ID == o.ID && time == o.time && npe == o.npe; }
  bool operator!=(const VtMCPE& o) const { return !(*this == o); }

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

// Stored as a fixed list of numbers: its vectors read and write in bulk.
VT_FIXED_LAYOUT(VtMCPE)

typedef std::vector<VtMCPE> VtMCPESeries;
typedef VtMap<OMKey, std::vector<VtMCPE> > VtMCPESeriesMap;
typedef boost::shared_ptr<VtMCPESeriesMap> VtMCPESeriesMapPtr;
typedef boost::shared_ptr<const VtMCPESeriesMap> VtMCPESeriesMapConstPtr;

VT_CLASS_EXPORT_KEY(VtMCPESeriesMap)

#endif
