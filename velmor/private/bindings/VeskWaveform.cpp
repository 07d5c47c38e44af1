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
  // No docstrings: neither written ones nor generated signatures.
  bp::docstring_options no_docstrings(false, false, false);

  bp::class_<VeskWaveform, boost::shared_ptr<VeskWaveform> > waveform("VeskWaveform");
  waveform
      .add_property("bin_width", &VeskWaveform::GetBinWidth, &VeskWaveform::SetBinWidth)
      .def("GetBinWidth", &VeskWaveform::GetBinWidth)
      .def("SetBinWidth", &VeskWaveform::SetBinWidth)
      .def("GetLength", &VeskWaveform::GetLength)
      .add_property("start_time", &VeskWaveform::GetStartTime, &VeskWaveform::SetStartTime)
      .def("GetStartTime", &VeskWaveform::GetStartTime)
      .def("SetStartTime", &VeskWaveform::SetStartTime)
      .add_property("trace", &VeskWaveform_python_helper::GetTrace)
      .def("GetTrace", &VeskWaveform_python_helper::GetTrace)
      .def("__str__", &veskwaveform_prettyprint)
      .def(copy_suite<VeskWaveform>())
      .def_pickle(boost_serializable_pickle_suite<VeskWaveform>());
  kerrow::python::finish_class(waveform);

  // A list of waveforms stands wherever a series is expected.
  kerrow::python::define_series<VeskWaveformSeries>("VeskWaveformSeries");
  // So that a map made in Python can be put into a frame: the conversions of
  // both maps come after both classes.
  kerrow::python::define_map_class<VeskWaveformSeriesMap>("VeskWaveformSeriesMap");
  kerrow::python::define_map_class<VeskWaveformSeriesModuleMap>("VeskWaveformSeriesModuleMap");
  register_frame_object_conversions<VeskWaveformSeriesMap>();
  register_frame_object_conversions<VeskWaveformSeriesModuleMap>();
}
