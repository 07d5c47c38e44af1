// Positions, directions, orientations, geometry, calibration and detector
// status.

#include "bindings.h"
#include <kerrow/python/dataclass_helpers.h>

#include <dataclasses/VtCalibration.h>
#include <dataclasses/VtDetectorStatus.h>
#include <dataclasses/VtDirection.h>
#include <dataclasses/VtMapModuleKeyString.h>
#include <dataclasses/VtModuleGeo.h>
#include <dataclasses/VtOMGeo.h>
#include <dataclasses/VtOrientation.h>
#include <dataclasses/VtPosition.h>

#include <boost/python.hpp>

#include <map>
#include <string>

namespace bp = boost::python;
using namespace kerrow::python;  // the data-class helpers

namespace {

// Shaped as a call to the (x, y, z) constructor bound below.
std::string position_repr(const VtPosition& p) {
  return "VtPosition(" + repr(p.GetX()) + ", " + repr(p.GetY()) + ", " + repr(p.GetZ()) + ")";
}
// Uses the keyword form of the (zenith, azimuth) constructor, since the two angles alone set a
// direction.
std::string direction_repr(const VtDirection& d) {
  return "VtDirection(zenith=" + repr(d.GetZenith()) + ", azimuth=" + repr(d.GetAzimuth()) +
         ")";
}
// VtOrientation has no constructor from a quaternion, only from dir and up, so the text calls the
// static FromQuaternion with the components in w, x, y, z order.
std::string orientation_repr(const VtOrientation& o) {
  return "VtOrientation.FromQuaternion(" + repr(o.GetQuatW()) + ", " + repr(o.GetQuatX()) + ", " +
         repr(o.GetQuatY()) + ", " + repr(o.GetQuatZ()) + ")";
}
// Nests the position and orientation texts in the order of the (position, orientation, area)
// constructor.
std::string omgeo_repr(const VtOMGeo& g) {
  return "VtOMGeo(" + position_repr(g.position) + ", " + orientation_repr(g.orientation) + ", " +
         repr(g.area) + ")";
}
// Same shape for a module, with radius in place of area.
std::string modulegeo_repr(const VtModuleGeo& g) {
  return "VtModuleGeo(" + position_repr(g.GetPos()) + ", " + orientation_repr(g.GetOrientation()) +
         ", " + repr(g.GetRadius()) + ")";
}
// Shows the two fields by name, in the form name=value.
std::string dom_calibration_repr(const VtDOMCalibration& c) {
  return "VtDOMCalibration(relativeDomEff=" + repr(c.relativeDomEff) +
         ", domNoiseRate=" + repr(c.domNoiseRate) + ")";
}
// Same form as the calibration text: pmtHV and speThreshold by name.
std::string dom_status_repr(const VtDOMStatus& s) {
  return "VtDOMStatus(pmtHV=" + repr(s.pmtHV) + ", speThreshold=" + repr(s.speThreshold) + ")";
}

// SetDirection is overloaded in C++, so a member pointer to it would be ambiguous; the two
// wrappers give each overload its own function, and Python picks by argument count: two angles or
// three components.
void set_direction_angles(VtDirection& d, double zenith, double azimuth) {
  d.SetDirection(zenith, azimuth);
}
void set_direction_components(VtDirection& d, double x, double y, double z) {
  d.SetDirection(x, y, z);
}

// Map types for the per-PMT members of the calibration and the detector status, keyed by OMKey.
typedef std::map<OMKey, VtDOMCalibration> VtDOMCalibrationMap;
typedef std::map<OMKey, VtDOMStatus> VtDOMStatusMap;

// Returns the member itself; bound with return_internal_reference below, so the Python map refers
// into the calibration and keeps it alive. The setter replaces the whole map.
VtDOMCalibrationMap& calibration_map(VtCalibration& c) { return c.domCal; }
void set_calibration_map(VtCalibration& c, const VtDOMCalibrationMap& m) { c.domCal = m; }
VtDOMStatusMap& status_map(VtDetectorStatus& s) { return s.domStatus; }
// The status counterparts of the two above, bound the same way for domStatus.
void set_status_map(VtDetectorStatus& s, const VtDOMStatusMap& m) { s.domStatus = m; }

}  // namespace

namespace kerrow {
namespace pybindings {

// Classes come in the order their constructors use them: VtPosition, VtDirection and VtOrientation
// before VtOMGeo and VtModuleGeo, which take them as arguments.
void register_geometry_classes() {
  auto position = element_class<VtPosition>(
      "VtPosition", "A position in the detector, in m: VtPosition(x, y, z); VtPosition() is NaN.");
  // Both p * 2.0 and 2.0 * p are bound; division takes the number only on the right.
  position.def(bp::init<double, double, double>((bp::arg("x"), bp::arg("y"), bp::arg("z"))))
      .add_property("x", &VtPosition::GetX, &VtPosition::SetX, "x (m).")
      .add_property("y", &VtPosition::GetY, &VtPosition::SetY, "y (m).")
      .add_property("z", &VtPosition::GetZ, &VtPosition::SetZ, "z (m), up.")
      .def("GetX", &VtPosition::GetX)
      .def("GetY", &VtPosition::GetY)
      .def("GetZ", &VtPosition::GetZ)
      .def("SetX", &VtPosition::SetX, bp::arg("x"))
      .def("SetY", &VtPosition::SetY, bp::arg("y"))
      .def("SetZ", &VtPosition::SetZ, bp::arg("z"))
      .def("SetPosition", &VtPosition::SetPosition, (bp::arg("x"), bp::arg("y"), bp::arg("z")))
      .def("Magnitude", &VtPosition::Magnitude, "The distance from the origin (m).")
      .def("Dot", &VtPosition::Dot, bp::arg("other"), "The scalar product.")
      .def(bp::self + bp::self)
      .def(bp::self - bp::self)
      .def(-bp::self)
      .def(bp::self * double())
      .def(double() * bp::self)
      .def(bp::self / double())
      .def("__repr__", &position_repr);
  finish_class(position);

  auto direction = element_class<VtDirection>(
      "VtDirection",
      "A direction of travel: VtDirection(zenith, azimuth) comes from those angles; "
      "VtDirection(x, y, z) is the normalised vector.");
  // The two constructors differ only in argument count, two angles or three components. The five
  // properties have no setter; SetDirection changes a direction.
  direction
      .def(bp::init<double, double>((bp::arg("zenith"), bp::arg("azimuth"))))
      .def(bp::init<double, double, double>((bp::arg("x"), bp::arg("y"), bp::arg("z"))))
      .add_property("zenith", &VtDirection::GetZenith,
                    "Zenith of where it comes from (radians, 0 to pi): 0 travels straight down.")
      .add_property("azimuth", &VtDirection::GetAzimuth,
                    "Azimuth of where it comes from (radians), from x towards y.")
      .add_property("x", &VtDirection::GetX, "x of the unit vector of travel.")
      .add_property("y", &VtDirection::GetY, "y of the unit vector of travel.")
      .add_property("z", &VtDirection::GetZ, "z of the unit vector of travel.")
      .def("GetZenith", &VtDirection::GetZenith)
      .def("GetAzimuth", &VtDirection::GetAzimuth)
      .def("GetX", &VtDirection::GetX)
      .def("GetY", &VtDirection::GetY)
      .def("GetZ", &VtDirection::GetZ)
      .def("SetDirection", &set_direction_angles, (bp::arg("zenith"), bp::arg("azimuth")))
      .def("SetDirection", &set_direction_components, (bp::arg("x"), bp::arg("y"), bp::arg("z")))
      .def("CalcCarFromSph", &VtDirection::CalcCarFromSph, "Recomputes x, y, z from the angles.")
      .def("CalcSphFromCar", &VtDirection::CalcSphFromCar, "Recomputes the angles from x, y, z.")
      .def("__repr__", &direction_repr);
  finish_class(direction);

  auto orientation = element_class<VtOrientation>(
      "VtOrientation", "A rotation: VtOrientation(dir, up) looks along dir with up as close to up as dir allows.");
  // FromQuaternion is bound as a plain def and then made static; .staticmethod must follow the def
  // of that name, or Boost.Python has nothing to convert.
  orientation
      .def(bp::init<const VtDirection&, const VtDirection&>((bp::arg("dir"), bp::arg("up"))))
      .def(bp::init<double, double, double, double, double, double>(
          (bp::arg("dirX"), bp::arg("dirY"), bp::arg("dirZ"), bp::arg("upX"), bp::arg("upY"),
           bp::arg("upZ"))))
      .def("FromQuaternion", &VtOrientation::FromQuaternion,
           (bp::arg("w"), bp::arg("x"), bp::arg("y"), bp::arg("z")),
           "The rotation of the quaternion (w; x, y, z).")
      .staticmethod("FromQuaternion")
      .add_property("dir", &VtOrientation::GetDir,
                    "Where it looks (VtDirection); the identity looks down.")
      .add_property("up", &VtOrientation::GetUp, "Its up (VtDirection); the identity's is x.")
      .add_property("right", &VtOrientation::GetRight, "dir x up (VtDirection).")
      .def("GetDir", &VtOrientation::GetDir)
      .def("GetUp", &VtOrientation::GetUp)
      .def("GetRight", &VtOrientation::GetRight)
      .def("DoCalcDir", &VtOrientation::DoCalcDir)
      .def("DoCalcUp", &VtOrientation::DoCalcUp)
      .def("DoCalcRight", &VtOrientation::DoCalcRight)
      .def("GetQuatW", &VtOrientation::GetQuatW)
      .def("GetQuatX", &VtOrientation::GetQuatX)
      .def("GetQuatY", &VtOrientation::GetQuatY)
      .def("GetQuatZ", &VtOrientation::GetQuatZ)
      .def("Rotate", &VtOrientation::Rotate, bp::arg("v"), "The VtPosition v rotated.")
      .def("__repr__", &orientation_repr);
  finish_class(orientation);

  auto omgeo = element_class<VtOMGeo>("VtOMGeo", "One PMT's position, orientation and area.");
  // This (position, orientation, area) constructor is the one that omgeo_repr writes out.
  omgeo
      .def(bp::init<const VtPosition&, const VtOrientation&, double>(
          (bp::arg("position"), bp::arg("orientation"), bp::arg("area"))))
      .def("GetDirection", &VtOMGeo::GetDirection, "Where the PMT looks: orientation.dir.")
      .def("__repr__", &omgeo_repr);
  member(omgeo, "position", &VtOMGeo::position, "The PMT's position (VtPosition, m).");
  member(omgeo, "orientation", &VtOMGeo::orientation,
         "The PMT's orientation (VtOrientation); its dir is where the PMT looks.");
  member(omgeo, "area", &VtOMGeo::area, "The PMT's effective area (m^2).");
  finish_class(omgeo);
  define_map<VtOMGeoMap>("VtOMGeoMap", "The geometry of each PMT, by OMKey (\"VtOMGeoMap\").");

  auto modulegeo =
      element_class<VtModuleGeo>("VtModuleGeo", "One module's position, orientation and radius.");
  // Position and orientation go through getters and setters rather than fields, so assigning
  // module.position replaces it through SetPos.
  modulegeo
      .def(bp::init<const VtPosition&, const VtOrientation&, double>(
          (bp::arg("position"), bp::arg("orientation"), bp::arg("radius"))))
      .add_property("position", bp::make_function(&VtModuleGeo::GetPos, by_copy()),
                    &VtModuleGeo::SetPos, "The centre of the module's sphere (VtPosition, m).")
      .add_property("orientation", bp::make_function(&VtModuleGeo::GetOrientation, by_copy()),
                    &VtModuleGeo::SetOrientation,
                    "The module's orientation (VtOrientation); its dir is the module's direction.")
      .add_property("radius", &VtModuleGeo::GetRadius, &VtModuleGeo::SetRadius,
                    "The radius of the module's sphere (m).")
      .def("GetPos", &VtModuleGeo::GetPos, by_copy())
      .def("SetPos", &VtModuleGeo::SetPos, bp::arg("position"))
      .def("GetOrientation", &VtModuleGeo::GetOrientation, by_copy())
      .def("SetOrientation", &VtModuleGeo::SetOrientation, bp::arg("orientation"))
      .def("GetDir", &VtModuleGeo::GetDir, "The module's direction: orientation.dir.")
      .def("GetRadius", &VtModuleGeo::GetRadius)
      .def("SetRadius", &VtModuleGeo::SetRadius, bp::arg("radius"))
      .def("__repr__", &modulegeo_repr);
  finish_class(modulegeo);
  // Each module's VtModuleGeo is keyed by ModuleKey rather than OMKey, since a module has no PMT
  // number.
  define_map<VtModuleGeoMap>("VtModuleGeoMap",
                             "The geometry of each module, by ModuleKey (\"VtModuleGeoMap\").");

  // A map of text by ModuleKey, bound with the same helper as the geometry maps.
  define_map<VtMapModuleKeyString>(
      "VtMapModuleKeyString",
      "A text for each module, by ModuleKey: its subdetector (\"Subdetectors\").");

  auto dom_calibration =
      element_class<VtDOMCalibration>("VtDOMCalibration", "One PMT's calibration.");
  dom_calibration.def("__repr__", &dom_calibration_repr);
  member(dom_calibration, "relativeDomEff", &VtDOMCalibration::relativeDomEff,
         "Efficiency relative to the nominal one.");
  member(dom_calibration, "domNoiseRate", &VtDOMCalibration::domNoiseRate,
         "Dark-noise rate (per ns).");
  finish_class(dom_calibration);
  define_plain_map<VtDOMCalibrationMap>("VtDOMCalibrationMap",
                                        "The VtDOMCalibration of each PMT, by OMKey.");
  // VtCalibration is bound through frame_object_class, unlike the per-PMT VtDOMCalibration, which
  // goes through element_class.
  auto calibration = frame_object_class<VtCalibration>("VtCalibration", "The calibration of every PMT.");
  // The map is a member of the calibration: changes through it stay.
  calibration.add_property(
      "domCal", bp::make_function(&calibration_map, bp::return_internal_reference<>()),
      &set_calibration_map, "The calibration of each PMT (VtDOMCalibrationMap, by OMKey).");
  finish_class(calibration);

  // VtDOMStatus mirrors VtDOMCalibration: two plain fields, a name=value repr and a map by OMKey.
  auto dom_status = element_class<VtDOMStatus>("VtDOMStatus", "One PMT's status.");
  dom_status.def("__repr__", &dom_status_repr);
  member(dom_status, "pmtHV", &VtDOMStatus::pmtHV, "High voltage (V); 0 is switched off.");
  member(dom_status, "speThreshold", &VtDOMStatus::speThreshold,
         "Discriminator threshold (photoelectrons).");
  finish_class(dom_status);
  define_plain_map<VtDOMStatusMap>("VtDOMStatusMap", "The VtDOMStatus of each PMT, by OMKey.");
  // Same pattern as domCal: status.domStatus gives the detector status's own map, so changes made
  // through it stay in that status, and the map keeps the status alive.
  auto status = frame_object_class<VtDetectorStatus>("VtDetectorStatus", "The status of every PMT.");
  status.add_property("domStatus", bp::make_function(&status_map, bp::return_internal_reference<>()),
                      &set_status_map, "The status of each PMT (VtDOMStatusMap, by OMKey).");
  finish_class(status);
}

}  // namespace pybindings
}  // namespace kerrow
