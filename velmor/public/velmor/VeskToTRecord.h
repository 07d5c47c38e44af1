#ifndef VELMOR_VESKTOTRECORD_H_INCLUDED
#define VELMOR_VESKTOTRECORD_H_INCLUDED

#include <dataclasses/OMKey.h>
#include <dataclasses/VtMap.h>
#include <vantor/serialization.h>

#include <boost/shared_ptr.hpp>
#include <stdint.h>
#include <vector>

// One time-over-threshold record: which threshold a waveform crossed, when it
// rose above it and when it fell back.
class VeskToTRecord {
 public:
  enum Discriminator : int32_t { DISC1 = 10, DISC2 = 20, DISC3 = 30, DISC4 = 40, UNKNOWN = 99 };

  VeskToTRecord();
  virtual ~VeskToTRecord();

  Discriminator GetDiscriminator() const { return discriminator; }
  void SetDiscriminator(Discriminator d) { discriminator = d; }
  double GetLeadingEdgeTime() const { return leading_edge; }
  void SetLeadingEdgeTime(double t) { leading_edge = t; }
  double GetTrailingEdgeTime() const { return trailing_edge; }
  void SetTrailingEdgeTime(double t) { trailing_edge = t; }
  double GetToT() const { return trailing_edge - leading_edge; }

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);

  Discriminator discriminator;
  double leading_edge;
  double trailing_edge;
};

inline bool operator==(const VeskToTRecord& a, const VeskToTRecord& b) {
  return a.discriminator == b.discriminator && a.leading_edge == b.leading_edge &&
         a.trailing_edge == b.trailing_edge;
}

typedef std::vector<VeskToTRecord> VeskToTRecordSeries;
typedef VtMap<OMKey, std::vector<VeskToTRecord> > VeskToTRecordSeriesMap;
typedef boost::shared_ptr<VeskToTRecordSeriesMap> VeskToTRecordSeriesMapPtr;
typedef boost::shared_ptr<const VeskToTRecordSeriesMap> VeskToTRecordSeriesMapConstPtr;

VT_CLASS_VERSION(VeskToTRecord, 1)
VT_CLASS_EXPORT_KEY(VeskToTRecord)
VT_CLASS_EXPORT_KEY(VeskToTRecordSeriesMap)

// A record is a value inside a series.
VT_CLASS_UNTRACKED_VALUE(VeskToTRecord)
// Stored as a fixed list of numbers: its series read and write in bulk.
VT_FIXED_LAYOUT(VeskToTRecord)

#endif
