// Python classes of the time-over-threshold record: VeskToTRecord with its
// enum Discriminator, VeskToTRecordSeries and VeskToTRecordSeriesMap.

#include "bindings.h"

#include <velmor/VeskToTRecord.h>

#include <dataclasses/OMKey.h>
#include <kerrow/python/dataclass_helpers.h>

#include <boost/python.hpp>
#include <sstream>
#include <string>

namespace bp = boost::python;

namespace {

// The name of a discriminator code; a code loaded from a file may be none of
// the five, and then has no name.
const char* discriminator_name(VeskToTRecord::Discriminator d) {
  switch (d) {
    case VeskToTRecord::DISC1: return "DISC1";
    case VeskToTRecord::DISC2: return "DISC2";
    case VeskToTRecord::DISC3: return "DISC3";
    case VeskToTRecord::DISC4: return "DISC4";
    case VeskToTRecord::UNKNOWN: return "UNKNOWN";
  }
  return "";
}

}  // namespace

std::string vesktotrecord_prettyprint(const VeskToTRecord& record) {
  std::ostringstream s;
  s << "[ VeskToTRecord disciminiator : " << discriminator_name(record.GetDiscriminator()) << '\n'
    << "            leading_edge_time : " << record.GetLeadingEdgeTime() << '\n'
    << "           trailing_edge_time : " << record.GetTrailingEdgeTime() << '\n'
    << "          time over threshold : " << record.GetToT() << '\n'
    << "]";
  return s.str();
}

void register_VeskToTRecord() {
  // No docstrings: neither written ones nor generated signatures.
  bp::docstring_options no_docstrings(false, false, false);

  bp::class_<VeskToTRecord, boost::shared_ptr<VeskToTRecord> > record("VeskToTRecord");
  record
      .add_property("discriminator", &VeskToTRecord::GetDiscriminator,
                    &VeskToTRecord::SetDiscriminator)
      .def("GetDiscriminator", &VeskToTRecord::GetDiscriminator)
      .def("SetDiscriminator", &VeskToTRecord::SetDiscriminator)
      .add_property("leading_edge_time", &VeskToTRecord::GetLeadingEdgeTime,
                    &VeskToTRecord::SetLeadingEdgeTime)
      .def("GetLeadingEdgeTime", &VeskToTRecord::GetLeadingEdgeTime)
      .def("SetLeadingEdgeTime", &VeskToTRecord::SetLeadingEdgeTime)
      .add_property("tot", &VeskToTRecord::GetToT)
      .def("GetToT", &VeskToTRecord::GetToT)
      .add_property("trailing_edge_time", &VeskToTRecord::GetTrailingEdgeTime,
                    &VeskToTRecord::SetTrailingEdgeTime)
      .def("GetTrailingEdgeTime", &VeskToTRecord::GetTrailingEdgeTime)
      .def("SetTrailingEdgeTime", &VeskToTRecord::SetTrailingEdgeTime)
      .def("__str__", &vesktotrecord_prettyprint)
      .def(copy_suite<VeskToTRecord>())
      .def_pickle(boost_serializable_pickle_suite<VeskToTRecord>());
  kerrow::python::finish_class(record);
  // The enum lives in the class, and its members are class attributes too:
  // VeskToTRecord.DISC3 is VeskToTRecord.Discriminator.DISC3.
  {
    bp::scope inside(record);
    bp::enum_<VeskToTRecord::Discriminator>("Discriminator")
        .value("DISC1", VeskToTRecord::DISC1)
        .value("DISC2", VeskToTRecord::DISC2)
        .value("DISC3", VeskToTRecord::DISC3)
        .value("DISC4", VeskToTRecord::DISC4)
        .value("UNKNOWN", VeskToTRecord::UNKNOWN)
        .export_values();
  }

  // A list of records stands wherever a series is expected, and a map made
  // in Python can be put into a frame.
  kerrow::python::define_series<VeskToTRecordSeries>("VeskToTRecordSeries");
  kerrow::python::define_map<VeskToTRecordSeriesMap>("VeskToTRecordSeriesMap");
}
