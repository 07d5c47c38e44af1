// Python classes of the waveform: VeskWaveform, VeskWaveformSeries and the
// maps VeskWaveformSeriesMap (per PMT) and VeskWaveformSeriesModuleMap (per
// module).

#include "bindings.h"

#include <velmor/VeskWaveform.h>

#include <dataclasses/ModuleKey.h>
#include <dataclasses/OMKey.h>
#include <dataclasses/VtFrameObject.h>
#include <kerrow/python/boost_serializable_pickle_suite.h>
#include <kerrow/python/copy_suite.h>
#include <kerrow/python/dataclass_suite.h>
#include <kerrow/python/frame_object.h>
#include <kerrow/python/list_indexing_suite.h>
#include <kerrow/python/sequence_converter.h>
#include <kerrow/python/setattr_with_dynamism_disabled.h>
#include <kerrow/python/std_map_indexing_suite.h>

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

namespace {

// The two waveform maps differ only in their key.
template <class Map>
void register_waveform_map(const char* name) {
  bp::class_<Map, bp::bases<VtFrameObject>, boost::shared_ptr<Map> >(name)
      .def(copy_suite<Map>())
      .def_pickle(boost_serializable_pickle_suite<Map>())
      .def(std_map_indexing_suite<Map>())
      .def("__eq__", &velmor_python::equal<Map>)
      .def("__setattr__", &setattr_with_dynamism_disabled);
}

}  // namespace

void register_VeskWaveform() {
  // No docstrings: neither written ones nor generated signatures.
  bp::docstring_options no_docstrings(false, false, false);

  bp::class_<VeskWaveform, boost::shared_ptr<VeskWaveform> >("VeskWaveform")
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
      .def_pickle(boost_serializable_pickle_suite<VeskWaveform>())
      .def("__eq__", &velmor_python::equal<VeskWaveform>)
      .def("__setattr__", &setattr_with_dynamism_disabled);

  bp::class_<VeskWaveformSeries, boost::shared_ptr<VeskWaveformSeries> > series(
      "VeskWaveformSeries");
  series.def(copy_suite<VeskWaveformSeries>())
      .def_pickle(boost_serializable_pickle_suite<VeskWaveformSeries>())
      .def(list_indexing_suite<VeskWaveformSeries>())
      .def(dataclass_suite<VeskWaveformSeries>());
  // A list of waveforms stands wherever a series is expected.
  register_sequence_converter<VeskWaveformSeries>();
  series.def("__eq__", &velmor_python::equal<VeskWaveformSeries>)
      .def("__setattr__", &setattr_with_dynamism_disabled);

  register_waveform_map<VeskWaveformSeriesMap>("VeskWaveformSeriesMap");
  register_waveform_map<VeskWaveformSeriesModuleMap>("VeskWaveformSeriesModuleMap");
  // So that a map made in Python can be put into a frame.
  register_frame_object_conversions<VeskWaveformSeriesMap>();
  register_frame_object_conversions<VeskWaveformSeriesModuleMap>();
}
