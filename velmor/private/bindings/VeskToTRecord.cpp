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
  // Each of the five codes returns its own name. The switch has no default, so a code outside the
  // five, such as one loaded from a damaged file, falls out of it to the empty name below.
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

// Builds the text that Python's str() shows, exposed as __str__ below. It has one line per field:
// the discriminator's name, the two edge times, and the time over threshold. A code with no name
// prints as an empty name rather than failing.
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
  // Python objects of this class are held by a boost::shared_ptr. The same record can then pass
  // between C++ and Python without a copy of its own holder type.
  bp::class_<VeskToTRecord, boost::shared_ptr<VeskToTRecord> > record(
      "VeskToTRecord",
      "One time over threshold: a waveform rises above a discriminator's threshold at the "
      "leading edge and falls back to it or below at the trailing edge.  VeskToTRecord() is "
      "UNKNOWN with NaN times.");
  // Each field is reachable both as a Python property and through its Get and Set methods. The tot
  // property is given only a getter, so assigning to it from Python fails. It is always derived
  // from the two edge times.
  record
      .add_property("discriminator", &VeskToTRecord::GetDiscriminator,
                    &VeskToTRecord::SetDiscriminator,
                    "Which discriminator (VeskToTRecord.DISC1 ... DISC4, or UNKNOWN).")
      .def("GetDiscriminator", &VeskToTRecord::GetDiscriminator, "The discriminator.")
      .def("SetDiscriminator", &VeskToTRecord::SetDiscriminator, bp::arg("d"),
           "Sets the discriminator (a member of VeskToTRecord.Discriminator).")
      .add_property("leading_edge_time", &VeskToTRecord::GetLeadingEdgeTime,
                    &VeskToTRecord::SetLeadingEdgeTime,
                    "When the waveform rose above the threshold (ns).")
      .def("GetLeadingEdgeTime", &VeskToTRecord::GetLeadingEdgeTime, "The leading edge (ns).")
      .def("SetLeadingEdgeTime", &VeskToTRecord::SetLeadingEdgeTime, bp::arg("t"),
           "Sets the leading edge (ns).")
      .add_property("tot", &VeskToTRecord::GetToT,
                    "Time over threshold: trailing minus leading edge (ns; read only).")
      .def("GetToT", &VeskToTRecord::GetToT, "Trailing minus leading edge (ns).")
      .add_property("trailing_edge_time", &VeskToTRecord::GetTrailingEdgeTime,
                    &VeskToTRecord::SetTrailingEdgeTime,
                    "When it fell back to the threshold or below (ns).")
      .def("GetTrailingEdgeTime", &VeskToTRecord::GetTrailingEdgeTime, "The trailing edge (ns).")
      .def("SetTrailingEdgeTime", &VeskToTRecord::SetTrailingEdgeTime, bp::arg("t"),
           "Sets the trailing edge (ns).")
      .def("__str__", &vesktotrecord_prettyprint)
      .def(copy_suite<VeskToTRecord>())
      .def_pickle(boost_serializable_pickle_suite<VeskToTRecord>());
  kerrow::python::finish_class(record);
  // The enum lives in the class, and its members are class attributes too:
  // VeskToTRecord.DISC3 is VeskToTRecord.Discriminator.DISC3.
  {
    // While this scope object lives, Boost.Python defines new names inside the VeskToTRecord class
    // rather than in the module. Its destruction at the end of the block restores the module
    // scope, so the series and map below stay at module level.
    bp::scope inside(record);
    // export_values copies each enum member into the enclosing scope. Because that scope is the
    // class, VeskToTRecord.DISC3 and VeskToTRecord.Discriminator.DISC3 are the same object.
    bp::enum_<VeskToTRecord::Discriminator>(
        "Discriminator",
        "DISC1 (10) to DISC4 (40), by the position of the threshold in the list; UNKNOWN (99).")
        .value("DISC1", VeskToTRecord::DISC1)
        .value("DISC2", VeskToTRecord::DISC2)
        .value("DISC3", VeskToTRecord::DISC3)
        .value("DISC4", VeskToTRecord::DISC4)
        .value("UNKNOWN", VeskToTRecord::UNKNOWN)
        .export_values();
  }

  // A list of records stands wherever a series is expected, and a map made
  // in Python can be put into a frame.
  kerrow::python::define_series<VeskToTRecordSeries>("VeskToTRecordSeries",
                                                     "A list of VeskToTRecord.");
  kerrow::python::define_map<VeskToTRecordSeriesMap>(
      "VeskToTRecordSeriesMap",
      "The ToT records of each PMT, by OMKey: what VeskDiscriminatorSimulator puts into a frame.");
}
