#include <velmor/VeskDiscriminatorSimulator.h>

#include <kerrow/VtFactory.h>
#include <velmor/utility.h>

#include <boost/make_shared.hpp>
#include <boost/python/list.hpp>
#include <boost/python/object.hpp>

namespace Vesk {

void FindThresholdCrossings(const VeskWaveform& waveform, double threshold,
                            VeskToTRecord::Discriminator code, double resolution,
                            std::vector<VeskToTRecord>& records) {
  const std::vector<double>& s = waveform.trace;
  // Plain comparisons throughout: a pair that holds a NaN is neither a rise
  // nor a fall.
  bool rising = false;
  double leading_edge = 0.0;
  for (size_t i = 1; i < s.size(); ++i) {
    const double time = static_cast<double>(i) * waveform.bin_width + waveform.start_time;
    if (s[i - 1] <= threshold && s[i] > threshold) {
      rising = true;
      leading_edge = time;
    } else if (s[i - 1] > threshold && s[i] <= threshold && rising) {
      VeskToTRecord record;
      record.discriminator = code;
      record.leading_edge = ApplyResolution(leading_edge, resolution);
      record.trailing_edge = ApplyResolution(time, resolution);
      records.push_back(record);
      rising = false;
    }
  }
}

void Discriminate(const VeskWaveform& waveform, const std::vector<double>& thresholds,
                  double resolution, std::vector<VeskToTRecord>& records) {
  static const VeskToTRecord::Discriminator codes[] = {
      VeskToTRecord::DISC1, VeskToTRecord::DISC2, VeskToTRecord::DISC3, VeskToTRecord::DISC4};
  for (size_t i = 0; i < thresholds.size() && i < 4; ++i)
    FindThresholdCrossings(waveform, thresholds[i], codes[i], resolution, records);
}

}  // namespace Vesk

VeskDiscriminatorSimulator::VeskDiscriminatorSimulator(const VtContext& context)
    : VtConditionalModule(context),
      input_("VeskPMTWaveforms"),
      output_("VeskToTRecords"),
      resolution_(1.0) {
  GetConfiguration().Add("Input", "Name of the input PMT waveforms",
                         boost::python::object(input_));
  GetConfiguration().Add("Output", "Name of the output ToT records",
                         boost::python::object(output_));
  GetConfiguration().Add("Resolution", "Time resolution of the generated leading edges and ToTs",
                         boost::python::object(resolution_));
  GetConfiguration().Add("Thresholds", "A list of different threshold levels",
                         boost::python::list());
  AddOutBox("OutBox");
}

VeskDiscriminatorSimulator::~VeskDiscriminatorSimulator() {}

void VeskDiscriminatorSimulator::Configure() {
  GetParameter("Input", input_);
  GetParameter("Output", output_);
  GetParameter("Resolution", resolution_);
  GetParameter("Thresholds", thresholds_);
  if (thresholds_.size() != 4)
    log_fatal("VeskDiscriminatorSimulator expects exactly four threshold values for now.");
}

void VeskDiscriminatorSimulator::DAQ(VtFramePtr frame) {
  VeskWaveformSeriesMapConstPtr waveforms = frame->Get<VeskWaveformSeriesMap>(input_);
  if (!waveforms) {
    PushFrame(frame);
    return;
  }
  VeskToTRecordSeriesMapPtr records = boost::make_shared<VeskToTRecordSeriesMap>();
  for (const auto& entry : *waveforms) {
    VeskToTRecordSeries& series = (*records)[entry.first];
    for (const VeskWaveform& waveform : entry.second)
      Vesk::Discriminate(waveform, thresholds_, resolution_, series);
  }
  if (!records->empty()) frame->Put(output_, records);
  PushFrame(frame);
}

VT_MODULE(VeskDiscriminatorSimulator)
