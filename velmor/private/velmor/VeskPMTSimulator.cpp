/*
 * Turns photoelectrons into pulses, key by key: each photoelectron becomes one pulse at its time
 * plus the transit time plus a Gaussian jitter of width TTS, with a charge of npe times the gain.
 * Configure reads and checks the parameters and fetches the random service that DAQ then uses, so
 * it must run first. A frame without the input map is passed on unchanged.
 */
#include <velmor/VeskPMTSimulator.h>

#include <kerrow/VtFactory.h>

#include <boost/make_shared.hpp>
#include <boost/python/object.hpp>

#include <cmath>

namespace Vesk {

// Gives one pulse per photoelectron, in input order; an empty input gives an empty vector.
std::vector<VtMCPulse> MakePulses(const std::vector<VtMCPE>& pes, double gain,
                                  double transit_time, double tts, VtRandomService& random) {
  std::vector<VtMCPulse> pulses;
  pulses.reserve(pes.size());
  for (const VtMCPE& pe : pes) {
    // The sum comes first, then the jitter is added to it.
    double time = pe.time + transit_time;
    time += random.GaussianDeviate(0.0, tts);
    // Computed in double so that the overflow check comes before narrowing to float; for example,
    // 3 photoelectrons at a gain of 5e6 give 1.5e7.
    const double charge = static_cast<double>(pe.npe) * gain;
    // Configure keeps one photoelectron's charge finite; many at once may
    // still round to an infinite float.
    if (charge >= kOverflowingGain)
      log_fatal("%u photoelectrons at a gain of %g give a charge of %g, beyond the largest "
                "single-precision float.",
                pe.npe, gain, charge);
    pulses.push_back(VtMCPulse(time, static_cast<float>(charge), VtMCPulse::PE));
  }
  return pulses;
}

}  // namespace Vesk

VeskPMTSimulator::VeskPMTSimulator(const VtContext& context)
    : VtConditionalModule(context),
      gain_(5000000.0),
      input_("MCPESeriesMap"),
      output_("MCPulseSeriesMap"),
      transitTime_(10.0),
      tts_(1.7) {
  GetConfiguration().Add("Gain", "The PMT gain", boost::python::object(gain_));
  GetConfiguration().Add("Input", "Name of the input PEs", boost::python::object(input_));
  GetConfiguration().Add("Output", "Name of the output pulses", boost::python::object(output_));
  GetConfiguration().Add("TransitTime", "The PMT transit time",
                         boost::python::object(transitTime_));
  GetConfiguration().Add("TTS", "The PMT transit time spread", boost::python::object(tts_));
  AddOutBox("OutBox");
}

VeskPMTSimulator::~VeskPMTSimulator() {}

void VeskPMTSimulator::Configure() {
  GetParameter("Gain", gain_);
  GetParameter("Input", input_);
  GetParameter("Output", output_);
  GetParameter("TransitTime", transitTime_);
  GetParameter("TTS", tts_);
  if (!(gain_ > 0.0 && std::isfinite(gain_)))
    log_fatal("Module '%s': Gain %g is not a positive finite number.", GetName().c_str(), gain_);
  // With the gain below this bound, a single photoelectron's charge always passes the same check
  // in MakePulses.
  if (gain_ >= Vesk::kOverflowingGain)
    log_fatal(
        "Module '%s': Gain %g is too large: the charge of one photoelectron would overflow its "
        "single-precision float.",
        GetName().c_str(), gain_);
  if (!std::isfinite(transitTime_))
    log_fatal("Module '%s': TransitTime %g is not a finite number.", GetName().c_str(),
              transitTime_);
  if (!(tts_ >= 0.0 && std::isfinite(tts_)))
    log_fatal("Module '%s': TTS %g is not a finite number at or above 0.", GetName().c_str(),
              tts_);
  // DAQ dereferences random_ without a check, so this fatal test is what keeps it non-null.
  random_ = GetContext().Get<VtRandomServicePtr>("VtRandomService");
  if (!random_) log_fatal("No VtRandomService installed.");
}

void VeskPMTSimulator::DAQ(VtFramePtr frame) {
  VtMCPESeriesMapConstPtr pes = frame->Get<VtMCPESeriesMap>(input_);
  if (!pes) {
    PushFrame(frame);
    return;
  }
  VtMCPulseSeriesMapPtr pulses = boost::make_shared<VtMCPulseSeriesMap>();
  // Every input key gets an entry, even one whose series is empty.
  for (const auto& entry : *pes)
    (*pulses)[entry.first] = Vesk::MakePulses(entry.second, gain_, transitTime_, tts_, *random_);
  // An input map with no keys gives no output object, but the frame is still pushed.
  if (!pulses->empty()) frame->Put(output_, pulses);
  PushFrame(frame);
}

VT_MODULE(VeskPMTSimulator)
