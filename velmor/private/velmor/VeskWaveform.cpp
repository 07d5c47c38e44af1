// The waveform, its two maps and their registration with the serialization
// library: export keys, serializers for the four archives, casts to the
// frame-object base.
#include <velmor/VeskWaveform.h>

#include <kerrow/VtLogging.h>
#include <vantor/serialization.h>

#include <limits>

VeskWaveform::VeskWaveform()
    : bin_width(std::numeric_limits<double>::quiet_NaN()),
      start_time(std::numeric_limits<double>::quiet_NaN()) {}

VeskWaveform::~VeskWaveform() {}

template <class Archive>
void VeskWaveform::serialize(Archive& ar, unsigned int version) {
  const unsigned int running = vantor::serialization::version<VeskWaveform>::value;
  if (version > running)
    log_fatal("Attempting to read version %u from file but running version %u of VeskWaveform class.",
              version, running);
  ar & vantor::serialization::make_nvp("bin_width", bin_width);
  ar & vantor::serialization::make_nvp("start_time", start_time);
  // The trace carries no class information: a count, then the samples.
  ar & vantor::serialization::make_nvp("trace", trace);
}

VT_SERIALIZABLE(VeskWaveform)

VT_CLASS_EXPORT_IMPLEMENT(VeskWaveform)
VT_CLASS_EXPORT_IMPLEMENT(VeskWaveformSeriesMap)
VT_CLASS_EXPORT_IMPLEMENT(VeskWaveformSeriesModuleMap)
VT_FRAMEOBJECT_CAST(VeskWaveformSeriesMap)
VT_FRAMEOBJECT_CAST(VeskWaveformSeriesModuleMap)

// The XML renderings, compiled here once with the serializers they use.
template std::string AsXML(const VeskWaveform&);
template std::string AsXML(const boost::shared_ptr<VeskWaveform>&);
template std::string AsXML(const boost::shared_ptr<const VeskWaveform>&);
template std::string AsXML(const VeskWaveformSeriesMap&);
template std::string AsXML(const VeskWaveformSeriesMapPtr&);
template std::string AsXML(const VeskWaveformSeriesMapConstPtr&);
template std::string AsXML(const VeskWaveformSeriesModuleMap&);
template std::string AsXML(const VeskWaveformSeriesModuleMapPtr&);
template std::string AsXML(const VeskWaveformSeriesModuleMapConstPtr&);
