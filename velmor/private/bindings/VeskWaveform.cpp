// Python classes of the waveform: VeskWaveform, VeskWaveformSeries and the
// maps VeskWaveformSeriesMap (per PMT) and VeskWaveformSeriesModuleMap (per
// module).

#include "bindings.h"

#include <velmor/VeskWaveform.h>

#include <dataclasses/ModuleKey.h>
#include <dataclasses/OMKey.h>
#include <kerrow/python/dataclass_helpers.h>

#include <boost/python.hpp>
#include <sstream>
#include <string>

namespace bp = boost::python;

// The samples are read from Python as a fresh list: changing the list leaves
// the waveform as it was.
struct VeskWaveform_python_helper {
  static bp::list GetTrace(const VeskWaveform& waveform) {
    bp::list samples;
    for (double sample : waveform.trace) samples.append(sample);
    return samples;
  }
};

std::string veskwaveform_prettyprint(const VeskWaveform& waveform) {
  std::ostringstream s;
  s << "[ VeskWaveform start_time : " << waveform.GetStartTime() << '\n'
    << "                bin_width : " << waveform.GetBinWidth() << '\n'
    << "                   length : " << waveform.GetLength() << " samples\n"
    << "                    trace : [ ";
  for (size_t i = 0; i < waveform.trace.size(); ++i) {
    if (i > 0) s << ", ";
    s << waveform.trace[i];
  }
  s << " ]\n"
    << "]";
  return s.str();
}

void register_VeskWaveform() {
  bp::class_<VeskWaveform, boost::shared_ptr<VeskWaveform> > waveform(
      "VeskWaveform",
      "A digitised waveform: sample i is the amplitude at start_time + i * bin_width, in the "
      "unit of the discriminator thresholds.  VeskWaveform() has NaN times and no samples.");
  waveform
      .add_property("bin_width", &VeskWaveform::GetBinWidth, &VeskWaveform::SetBinWidth,
                    "Time from one sample to the next (ns).")
      .def("GetBinWidth", &VeskWaveform::GetBinWidth, "The bin width (ns).")
      .def("SetBinWidth", &VeskWaveform::SetBinWidth, bp::arg("w"), "Sets the bin width (ns).")
      .def("GetLength", &VeskWaveform::GetLength, "The number of samples.")
      .add_property("start_time", &VeskWaveform::GetStartTime, &VeskWaveform::SetStartTime,
                    "Time of the first sample (ns).")
      .def("GetStartTime", &VeskWaveform::GetStartTime, "The start time (ns).")
      .def("SetStartTime", &VeskWaveform::SetStartTime, bp::arg("t"), "Sets the start time (ns).")
      .add_property("trace", &VeskWaveform_python_helper::GetTrace,
                    "The samples, as a new list on every read (read only).")
      .def("GetTrace", &VeskWaveform_python_helper::GetTrace, "The samples, as a new list.")
      .def("__str__", &veskwaveform_prettyprint)
      .def(copy_suite<VeskWaveform>())
      .def_pickle(boost_serializable_pickle_suite<VeskWaveform>());
  kerrow::python::finish_class(waveform);

  // A list of waveforms stands wherever a series is expected.
  kerrow::python::define_series<VeskWaveformSeries>("VeskWaveformSeries",
                                                    "A list of VeskWaveform.");
  // So that a map made in Python can be put into a frame: the conversions of
  // both maps come after both classes.
  kerrow::python::define_map_class<VeskWaveformSeriesMap>(
      "VeskWaveformSeriesMap",
      "The waveforms of each PMT, by OMKey: what VeskFrontEndSimulator puts into a frame.");
  kerrow::python::define_map_class<VeskWaveformSeriesModuleMap>(
      "VeskWaveformSeriesModuleMap",
      "The summed waveforms of each module, by ModuleKey: what VeskWaveformAdder puts into a "
      "frame.");
  register_frame_object_conversions<VeskWaveformSeriesMap>();
  register_frame_object_conversions<VeskWaveformSeriesModuleMap>();
}
