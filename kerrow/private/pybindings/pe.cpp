// Particle identifiers, photoelectrons and pulses, with their series and maps.

#include "bindings.h"
#include <kerrow/python/dataclass_helpers.h>

#include <dataclasses/VtMCPE.h>
#include <dataclasses/VtMCPulse.h>
#include <dataclasses/VtParticleID.h>

#include <boost/python.hpp>

#include <string>

namespace bp = boost::python;
using namespace kerrow::python;  // the data-class helpers

namespace {

// Prints the form the two-argument constructor takes: majorID 7 with minorID 2 gives
// VtParticleID(7, 2).
std::string particle_id_repr(const VtParticleID& id) {
  return "VtParticleID(" + std::to_string(id.majorID) + ", " + std::to_string(id.minorID) + ")";
}

// Python takes time first while the C++ constructor takes the ID first, hence this factory. With
// the keyword defaults below, VtMCPE(time=3.5) has npe 1 and a default-constructed VtParticleID.
boost::shared_ptr<VtMCPE> make_mcpe(double time, uint32_t npe, const VtParticleID& id) {
  return boost::shared_ptr<VtMCPE>(new VtMCPE(id, time, npe));
}
// The ID is printed through particle_id_repr, so the whole repr reads as nested constructor calls.
std::string mcpe_repr(const VtMCPE& pe) {
  return "VtMCPE(time=" + repr(pe.time) + ", npe=" + std::to_string(pe.npe) +
         ", ID=" + particle_id_repr(pe.ID) + ")";
}

std::string pulse_repr(const VtMCPulse& p) {
  return "VtMCPulse(time=" + repr(p.time) + ", charge=" + repr(p.charge) +
         ", source=" + repr(p.source) + ")";
}

}  // namespace

namespace kerrow {
namespace pybindings {

// Each class follows one sequence: element_class, constructors and special methods, member fields,
// finish_class, then its series and map.
void register_pe_classes() {
  auto id = element_class<VtParticleID>(
      "VtParticleID", "Identifies a particle: a major number unique per process, a minor one within it.");
  id.def(bp::init<uint64_t, int32_t>((bp::arg("majorID"), bp::arg("minorID"))))
      .def("__repr__", &particle_id_repr)
      .def(bp::self < bp::self);
  member(id, "majorID", &VtParticleID::majorID, "Unique per process (unsigned 64-bit).");
  member(id, "minorID", &VtParticleID::minorID, "Counts within the process (signed 32-bit).");
  finish_class(id);

  auto pe = element_class<VtMCPE>(
      "VtMCPE", "npe photoelectrons at one time, made by one particle: VtMCPE(time=..., npe=...).");
  pe.def("__init__", bp::make_constructor(&make_mcpe, bp::default_call_policies(),
                                          (bp::arg("time"), bp::arg("npe") = 1u,
                                           bp::arg("ID") = VtParticleID())))
      .def("__repr__", &mcpe_repr);
  member(pe, "time", &VtMCPE::time, "When the photoelectrons were made (ns).");
  member(pe, "npe", &VtMCPE::npe, "How many photoelectrons (unsigned 32-bit).");
  member(pe, "ID", &VtMCPE::ID, "The particle that made them (VtParticleID).");
  finish_class(pe);
  define_series<VtMCPESeries>("VtMCPESeries", "A list of VtMCPE: one PMT's photoelectrons.");
  define_map<VtMCPESeriesMap>("VtMCPESeriesMap",
                              "The photoelectrons of each PMT, by OMKey.");

  auto pulse = element_class<VtMCPulse>(
      "VtMCPulse", "One simulated PMT pulse: VtMCPulse(time, charge, source=VtMCPulse.PE).");
  {
    // Inside this scope the enum becomes VtMCPulse.PulseSource, and export_values also puts each
    // value on the class, so VtMCPulse.PE works as the docstring writes it. The scope ends at the
    // closing brace.
    bp::scope inside(pulse);
    bp::enum_<VtMCPulse::PulseSource>("PulseSource", "Where a pulse came from.")
        .value("UNKNOWN", VtMCPulse::UNKNOWN)
        .value("PE", VtMCPulse::PE)
        .value("RANDOM", VtMCPulse::RANDOM)
        .value("AFTER_PULSE", VtMCPulse::AFTER_PULSE)
        .value("PRE_PULSE", VtMCPulse::PRE_PULSE)
        .value("ELASTIC_LATE_PULSE", VtMCPulse::ELASTIC_LATE_PULSE)
        .value("INELASTIC_LATE_PULSE", VtMCPulse::INELASTIC_LATE_PULSE)
        .value("EARLY_AFTER_PULSE", VtMCPulse::EARLY_AFTER_PULSE)
        .export_values();
  }
  // This comes after the enum because the keyword default VtMCPulse::PE is converted to a Python
  // object as soon as it is assigned to bp::arg, which needs the enum's converter already
  // registered.
  pulse
      .def(bp::init<double, float, bp::optional<VtMCPulse::PulseSource> >(
          (bp::arg("time"), bp::arg("charge"), bp::arg("source") = VtMCPulse::PE)))
      .def("__repr__", &pulse_repr);
  member(pulse, "time", &VtMCPulse::time, "The pulse's time (ns).");
  // charge is a float, so a double from Python is rounded to single precision on assignment.
  member(pulse, "charge", &VtMCPulse::charge,
         "The charge in electrons: photoelectrons times gain (single precision).");
  member(pulse, "source", &VtMCPulse::source, "Where the pulse came from (VtMCPulse.PulseSource).");
  finish_class(pulse);
  define_series<VtMCPulseSeries>("VtMCPulseSeries", "A list of VtMCPulse: one PMT's pulses.");
  define_map<VtMCPulseSeriesMap>("VtMCPulseSeriesMap",
                                 "The pulses of each PMT, by OMKey.");
}

}  // namespace pybindings
}  // namespace kerrow
