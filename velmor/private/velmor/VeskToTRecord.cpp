// The time-over-threshold record, its map and their registration with the
// serialization library: export keys, serializers for the four archives, the
// cast to the frame-object base.
#include <velmor/VeskToTRecord.h>

#include <kerrow/VtLogging.h>
#include <vantor/serialization.h>

#include <limits>

VeskToTRecord::VeskToTRecord()
    : discriminator(UNKNOWN),
      leading_edge(std::numeric_limits<double>::quiet_NaN()),
      trailing_edge(std::numeric_limits<double>::quiet_NaN()) {}

VeskToTRecord::~VeskToTRecord() {}

template <class Archive>
void VeskToTRecord::serialize(Archive& ar, unsigned int version) {
  const unsigned int running = vantor::serialization::version<VeskToTRecord>::value;
  if (version > running)
    log_fatal("Attempting to read version %u from file but running version %u of VeskToTRecord class.",
              version, running);
  // Through a plain integer: loading stores whatever number was written,
  // enumerator or not, and only once it has been read.
  int32_t disc = discriminator;
  ar & vantor::serialization::make_nvp("discriminator", disc);
  if constexpr (Archive::is_loading::value) discriminator = static_cast<Discriminator>(disc);
  ar & vantor::serialization::make_nvp("leading_edge", leading_edge);
  ar & vantor::serialization::make_nvp("trailing_edge", trailing_edge);
}

VT_FIXED_LAYOUT_SERIALIZABLE(VeskToTRecord)

VT_CLASS_EXPORT_IMPLEMENT(VeskToTRecord)
VT_CLASS_EXPORT_IMPLEMENT(VeskToTRecordSeriesMap)
VT_FRAMEOBJECT_CAST(VeskToTRecordSeriesMap)

// The XML renderings, compiled here once with the serializers they use.
template std::string AsXML(const VeskToTRecord&);
template std::string AsXML(const boost::shared_ptr<VeskToTRecord>&);
template std::string AsXML(const boost::shared_ptr<const VeskToTRecord>&);
template std::string AsXML(const VeskToTRecordSeriesMap&);
template std::string AsXML(const VeskToTRecordSeriesMapPtr&);
template std::string AsXML(const VeskToTRecordSeriesMapConstPtr&);
