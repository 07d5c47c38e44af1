// Photons (full and compact), particles and the particle tree.

#include "bindings.h"
#include <kerrow/python/dataclass_helpers.h>

#include <dataclasses/VtCompressedPhoton.h>
#include <dataclasses/VtMCTree.h>
#include <dataclasses/VtParticle.h>
#include <dataclasses/VtPhoton.h>

#include <boost/python.hpp>

#include <string>
#include <vector>

namespace bp = boost::python;
using namespace kerrow::python;  // the data-class helpers

namespace {

// Lists time, weight, wavelength, position, direction and the numeric id, but not speed or
// particleID.
std::string photon_repr(const VtPhoton& p) {
  return "VtPhoton(time=" + repr(p.GetTime()) + ", weight=" + repr(p.GetWeight()) +
         ", wavelength=" + repr(p.GetWavelength()) + ", pos=" + repr(p.GetPos()) +
         ", dir=" + repr(p.GetDir()) + ", id=" + std::to_string(p.GetID()) + ")";
}
// The same as the photon's repr, minus the id.
std::string compressed_photon_repr(const VtCompressedPhoton& p) {
  return "VtCompressedPhoton(time=" + repr(p.GetTime()) + ", weight=" + repr(p.GetWeight()) +
         ", wavelength=" + repr(p.GetWavelength()) + ", pos=" + repr(p.GetPos()) +
         ", dir=" + repr(p.GetDir()) + ")";
}
// Length and speed are left out.
std::string particle_repr(const VtParticle& p) {
  return "VtParticle(ID=" + repr(p.GetID()) + ", shape=" + repr(p.GetShape()) +
         ", type=" + repr(p.GetType()) + ", pos=" + repr(p.GetPos()) + ", dir=" + repr(p.GetDir()) +
         ", time=" + repr(p.GetTime()) + ", energy=" + repr(p.GetEnergy()) + ")";
}

// These free setters serve both as the particleID property's setter and as the SetParticleID
// method.
void photon_set_particle_id(VtPhoton& p, const VtParticleID& id) { p.SetParticleID(id); }
void compressed_set_particle_id(VtCompressedPhoton& p, const VtParticleID& id) {
  p.SetParticleID(id);
}

// Each particle is converted by value into a new Python object, so changing a list item leaves the
// tree untouched.
bp::list particle_list(const std::vector<VtParticle>& particles) {
  bp::list result;
  for (const VtParticle& p : particles) result.append(p);
  return result;
}
bp::list tree_primaries(const VtMCTree& tree) { return particle_list(tree.get_primaries()); }
// An ID that is not in the tree raises KeyError, quoting the ID's repr, before the tree is asked
// for children.
bp::list tree_children(const VtMCTree& tree, const VtParticleID& id) {
  if (!tree.contains(id))
    kerrow::python::detail::raise(PyExc_KeyError, "the tree has no particle " + repr(id));
  return particle_list(tree.children(id));
}
// Membership is checked first here too; for a present ID, an empty optional becomes None.
bp::object tree_parent(const VtMCTree& tree, const VtParticleID& id) {
  if (!tree.contains(id))
    kerrow::python::detail::raise(PyExc_KeyError, "the tree has no particle " + repr(id));
  boost::optional<VtParticle> parent = tree.parent(id);
  return parent ? bp::object(*parent) : bp::object();
}
// Takes any object so that `in` never raises: something that is not a VtParticleID, such as the
// string "a", is simply reported as absent.
bool tree_contains(const VtMCTree& tree, const bp::object& id) {
  bp::extract<VtParticleID> x(id);
  return x.check() && tree.contains(x());
}
// Every particle, primaries first, each followed by its descendants.
bp::list tree_particles(const VtMCTree& tree) {
  // The whole tree is copied into a vector and then into a list on every call.
  return particle_list(std::vector<VtParticle>(tree.begin(), tree.end()));
}
// The loop runs over that snapshot, so particles added to the tree mid-loop are not visited.
bp::object tree_iter(const VtMCTree& tree) { return tree_particles(tree).attr("__iter__")(); }
void tree_add_primary(VtMCTree& tree, const VtParticle& p) { VtMCTreeUtils::AddPrimary(tree, p); }
// The parent must exist, or KeyError is raised before AppendChild runs.
void tree_append_child(VtMCTree& tree, const VtParticleID& parent, const VtParticle& child) {
  if (!tree.contains(parent))
    kerrow::python::detail::raise(PyExc_KeyError, "the tree has no particle " + repr(parent));
  VtMCTreeUtils::AppendChild(tree, parent, child);
}

}  // namespace

namespace kerrow {
namespace pybindings {

// Each class follows one sequence: element_class (frame_object_class for the tree), properties and
// methods, finish_class, then its series and map.
void register_photon_classes() {
  auto photon = element_class<VtPhoton>(
      "VtPhoton", "A photon recorded on a module's surface; VtPhoton() has ID 0 and NaN values.");
  // Each value gets both a property and Get/Set methods bound to the same member functions. The
  // pos, dir and particleID getters go through the by_copy() policy, while plain numbers convert
  // directly.
  photon.add_property("time", &VtPhoton::GetTime, &VtPhoton::SetTime, "When it arrived (ns).")
      .add_property("weight", &VtPhoton::GetWeight, &VtPhoton::SetWeight,
                    "How many photons it stands for.")
      .add_property("wavelength", &VtPhoton::GetWavelength, &VtPhoton::SetWavelength,
                    "Its wavelength (m: 400 nm is 400e-9).")
      .add_property("pos", bp::make_function(&VtPhoton::GetPos, by_copy()), &VtPhoton::SetPos,
                    "Where it arrived (VtPosition, m).")
      .add_property("dir", bp::make_function(&VtPhoton::GetDir, by_copy()), &VtPhoton::SetDir,
                    "Its direction of travel (VtDirection).")
      .add_property("speed", &VtPhoton::GetSpeed, &VtPhoton::SetSpeed,
                    "Its speed (m/ns; NaN when not set).")
      .add_property("id", &VtPhoton::GetID, &VtPhoton::SetID, "The photon's number.")
      .add_property("particleID", bp::make_function(&VtPhoton::GetParticleID, by_copy()),
                    &photon_set_particle_id, "The particle that made it (VtParticleID).")
      .def("GetTime", &VtPhoton::GetTime)
      .def("SetTime", &VtPhoton::SetTime, bp::arg("time"))
      .def("GetWeight", &VtPhoton::GetWeight)
      .def("SetWeight", &VtPhoton::SetWeight, bp::arg("weight"))
      .def("GetWavelength", &VtPhoton::GetWavelength)
      .def("SetWavelength", &VtPhoton::SetWavelength, bp::arg("wavelength"))
      .def("GetPos", &VtPhoton::GetPos, by_copy())
      .def("SetPos", &VtPhoton::SetPos, bp::arg("pos"))
      .def("GetDir", &VtPhoton::GetDir, by_copy())
      .def("SetDir", &VtPhoton::SetDir, bp::arg("dir"))
      .def("GetSpeed", &VtPhoton::GetSpeed)
      .def("SetSpeed", &VtPhoton::SetSpeed, bp::arg("speed"))
      .def("GetID", &VtPhoton::GetID)
      .def("SetID", &VtPhoton::SetID, bp::arg("id"))
      .def("GetParticleID", &VtPhoton::GetParticleID, by_copy())
      .def("SetParticleID", &photon_set_particle_id, bp::arg("particleID"))
      .def("__repr__", &photon_repr);
  finish_class(photon);
  // With bp::bases<VtFrameObject>, Python treats a VtPhotonSeries as a VtFrameObject.
  define_series<VtPhotonSeries, bp::bases<VtFrameObject> >(
      "VtPhotonSeries", "A list of VtPhoton: the photons on one module.");
  define_map<VtPhotonSeriesMap>("VtPhotonSeriesMap", "The photons on each module, by ModuleKey.");

  auto compressed = element_class<VtCompressedPhoton>(
      "VtCompressedPhoton", "A photon in less room: single-precision values, no photon ID.");
  // Only pos, dir and particleID have Set methods. Time, weight, wavelength and speed can be set
  // only through their properties, and zenith, azimuth, x, y and z have no setter, so assigning to
  // them raises AttributeError.
  compressed.def(bp::init<const VtPhoton&>(bp::arg("photon")))
      .add_property("time", &VtCompressedPhoton::GetTime, &VtCompressedPhoton::SetTime,
                    "When it arrived (ns).")
      .add_property("weight", &VtCompressedPhoton::GetWeight, &VtCompressedPhoton::SetWeight,
                    "How many photons it stands for.")
      .add_property("wavelength", &VtCompressedPhoton::GetWavelength,
                    &VtCompressedPhoton::SetWavelength, "Its wavelength (m).")
      .add_property("speed", &VtCompressedPhoton::GetSpeed, &VtCompressedPhoton::SetSpeed,
                    "Its speed (m/ns).")
      .add_property("pos", &VtCompressedPhoton::GetPos, &VtCompressedPhoton::SetPos,
                    "Where it arrived (VtPosition, m).")
      .add_property("dir", &VtCompressedPhoton::GetDir, &VtCompressedPhoton::SetDir,
                    "Its direction of travel (VtDirection), made from zenith and azimuth.")
      .add_property("zenith", &VtCompressedPhoton::GetZenith,
                    "Zenith of its direction (radians; read only).")
      .add_property("azimuth", &VtCompressedPhoton::GetAzimuth,
                    "Azimuth of its direction (radians; read only).")
      .add_property("x", &VtCompressedPhoton::GetX, "x of where it arrived (m; read only).")
      .add_property("y", &VtCompressedPhoton::GetY, "y of where it arrived (m; read only).")
      .add_property("z", &VtCompressedPhoton::GetZ, "z of where it arrived (m; read only).")
      .add_property("particleID", bp::make_function(&VtCompressedPhoton::GetParticleID, by_copy()),
                    &compressed_set_particle_id, "The particle that made it (VtParticleID).")
      .def("GetTime", &VtCompressedPhoton::GetTime)
      .def("GetWeight", &VtCompressedPhoton::GetWeight)
      .def("GetWavelength", &VtCompressedPhoton::GetWavelength)
      .def("GetSpeed", &VtCompressedPhoton::GetSpeed)
      .def("GetPos", &VtCompressedPhoton::GetPos)
      .def("SetPos", &VtCompressedPhoton::SetPos, bp::arg("pos"))
      .def("GetDir", &VtCompressedPhoton::GetDir)
      .def("SetDir", &VtCompressedPhoton::SetDir, bp::arg("dir"))
      .def("GetParticleID", &VtCompressedPhoton::GetParticleID, by_copy())
      .def("SetParticleID", &compressed_set_particle_id, bp::arg("particleID"))
      .def("__repr__", &compressed_photon_repr);
  finish_class(compressed);
  // Like the full photon series, this one has VtFrameObject as its Python base.
  define_series<VtCompressedPhotonSeries, bp::bases<VtFrameObject> >(
      "VtCompressedPhotonSeries", "A list of VtCompressedPhoton: the photons on one module.");
  define_map<VtCompressedPhotonSeriesMap>("VtCompressedPhotonSeriesMap",
                                          "The compact photons on each module, by ModuleKey.");

  auto particle = element_class<VtParticle>(
      "VtParticle", "A simulated particle: VtParticle(shape, type); each new one gets a new ID.");
  {
    // This scope makes the enums VtParticle.ParticleShape and VtParticle.ParticleType. Neither
    // calls export_values, so values are reached only through the enum, such as
    // VtParticle.ParticleType.MuMinus, never as VtParticle.MuMinus.
    bp::scope inside(particle);
    bp::enum_<VtParticle::ParticleShape>(
        "ParticleShape", "The topology of a particle: primary, cascade, kind of track ...")
        .value("Null", VtParticle::Null)
        .value("Primary", VtParticle::Primary)
        .value("TopShower", VtParticle::TopShower)
        .value("Cascade", VtParticle::Cascade)
        .value("InfiniteTrack", VtParticle::InfiniteTrack)
        .value("StartingTrack", VtParticle::StartingTrack)
        .value("StoppingTrack", VtParticle::StoppingTrack)
        .value("ContainedTrack", VtParticle::ContainedTrack);
    bp::enum_<VtParticle::ParticleType>(
        "ParticleType",
        "What a particle is: Particle Data Group codes, the framework's own below 0.")
        .value("unknown", VtParticle::unknown)
        .value("Gamma", VtParticle::Gamma)
        .value("EPlus", VtParticle::EPlus)
        .value("EMinus", VtParticle::EMinus)
        .value("MuPlus", VtParticle::MuPlus)
        .value("MuMinus", VtParticle::MuMinus)
        .value("TauPlus", VtParticle::TauPlus)
        .value("TauMinus", VtParticle::TauMinus)
        .value("NuE", VtParticle::NuE)
        .value("NuEBar", VtParticle::NuEBar)
        .value("NuMu", VtParticle::NuMu)
        .value("NuMuBar", VtParticle::NuMuBar)
        .value("NuTau", VtParticle::NuTau)
        .value("NuTauBar", VtParticle::NuTauBar)
        .value("PPlus", VtParticle::PPlus)
        .value("Neutron", VtParticle::Neutron)
        .value("PhotonSource", VtParticle::PhotonSource);
  }
  // type may be omitted through bp::optional, leaving it to the C++ constructor. ID has only a
  // getter, so Python cannot reassign it.
  particle
      .def(bp::init<VtParticle::ParticleShape, bp::optional<VtParticle::ParticleType> >(
          (bp::arg("shape"), bp::arg("type"))))
      .add_property("ID", bp::make_function(&VtParticle::GetID, by_copy()),
                    "Its identifier (VtParticleID; read only).")
      .add_property("shape", &VtParticle::GetShape, &VtParticle::SetShape,
                    "Its shape (VtParticle.ParticleShape).")
      .add_property("type", &VtParticle::GetType, &VtParticle::SetType,
                    "What it is (VtParticle.ParticleType).")
      .add_property("pos", bp::make_function(&VtParticle::GetPos, by_copy()), &VtParticle::SetPos,
                    "Where it is (VtPosition, m).")
      .add_property("dir", bp::make_function(&VtParticle::GetDir, by_copy()), &VtParticle::SetDir,
                    "Its direction of travel (VtDirection).")
      .add_property("time", &VtParticle::GetTime, &VtParticle::SetTime, "When it is at pos (ns).")
      .add_property("energy", &VtParticle::GetEnergy, &VtParticle::SetEnergy, "Its energy.")
      .add_property("length", &VtParticle::GetLength, &VtParticle::SetLength,
                    "Its track length (m).")
      .add_property("speed", &VtParticle::GetSpeed, &VtParticle::SetSpeed, "Its speed (m/ns).")
      .def("GetID", &VtParticle::GetID, by_copy())
      .def("GetMajorID", &VtParticle::GetMajorID)
      .def("GetMinorID", &VtParticle::GetMinorID)
      .def("GetShape", &VtParticle::GetShape)
      .def("SetShape", &VtParticle::SetShape, bp::arg("shape"))
      .def("GetType", &VtParticle::GetType)
      .def("SetType", &VtParticle::SetType, bp::arg("type"))
      .def("GetPos", &VtParticle::GetPos, by_copy())
      .def("SetPos", &VtParticle::SetPos, bp::arg("pos"))
      .def("GetDir", &VtParticle::GetDir, by_copy())
      .def("SetDir", &VtParticle::SetDir, bp::arg("dir"))
      .def("GetTime", &VtParticle::GetTime)
      .def("SetTime", &VtParticle::SetTime, bp::arg("time"))
      .def("GetEnergy", &VtParticle::GetEnergy)
      .def("SetEnergy", &VtParticle::SetEnergy, bp::arg("energy"))
      .def("GetLength", &VtParticle::GetLength)
      .def("SetLength", &VtParticle::SetLength, bp::arg("length"))
      .def("GetSpeed", &VtParticle::GetSpeed)
      .def("SetSpeed", &VtParticle::SetSpeed, bp::arg("speed"))
      .def("__repr__", &particle_repr);
  finish_class(particle);

  // Registered through frame_object_class rather than element_class, unlike the other classes
  // here.
  auto tree = frame_object_class<VtMCTree>(
      "VtMCTree", "The simulated particles of an event: primaries and what they made.");
  // AddPrimary and AppendChild go through VtMCTreeUtils; only AppendChild checks its argument
  // first. len() is the tree's size, and iteration yields the primaries-first order of
  // tree_particles.
  tree.def("AddPrimary", &tree_add_primary, bp::arg("particle"),
           "Adds the particle as the last primary; one already in the tree is an error.")
      .def("AppendChild", &tree_append_child, (bp::arg("parent"), bp::arg("child")),
           "Adds child as the last daughter of the particle whose ID is parent.")
      .def("GetPrimaries", &tree_primaries, "The primaries, in order.")
      .def("children", &tree_children, bp::arg("id"), "The daughters of the particle, in order.")
      .def("parent", &tree_parent, bp::arg("id"),
           "The parent of the particle, or None for a primary.")
      .def("__contains__", &tree_contains, bp::arg("id"))
      .def("__len__", &VtMCTree::size)
      .def("__iter__", &tree_iter);
  finish_class(tree);
}

}  // namespace pybindings
}  // namespace kerrow
