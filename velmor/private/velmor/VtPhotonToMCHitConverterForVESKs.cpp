/*
 * Converts propagated photons, full or compressed, into Monte Carlo photoelectrons per PMT. For
 * each module in the photon map, Convert builds a ModuleWindows table of its PMTs' geometry and
 * traces each photon from the module sphere to the nearest PMT window it crosses. It then keeps
 * the photon with a probability built from glass and gel transmission, wavelength and angular
 * acceptance, photon weight and a QE scale, using a draw from the random service.
 * ModuleWindows::Trace runs the window tests column-wise and hands any photon that would make
 * FindHitPMT log to that scalar routine, so both routes pick the same PMT. Configure reads and
 * checks every parameter and finds the random service before any frame arrives.
 */
#include <velmor/VtPhotonToMCHitConverterForVESKs.h>

#include <dataclasses/VtCompressedPhoton.h>
#include <dataclasses/VtMapModuleKeyString.h>
#include <dataclasses/VtPhoton.h>
#include <kerrow/VtFactory.h>
#include <velmor/utility.h>

#include "PhotonChecks.h"
#include "PhotonTrace.h"

#include <boost/make_shared.hpp>
#include <boost/python/list.hpp>
#include <boost/python/object.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <sstream>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kMillimetre = 0.001;  // metres
const double kNanometre = 1e-9;    // metres

// The scalar trace. It moves the photon onto the module sphere and tests each PMT window as a disc
// of area geo.area, lying in the plane through its position and normal to its rotated facing. It
// returns the PMT number of the nearest crossing, or -1 for none. pathLengthInOM is the distance
// along the path to that window, pathLengthInGlass the path through the glass shell, and qeScale
// the square of the factor that moved the photon onto the sphere.
int FindHitPMT(const VtPosition& photonPos, const VtDirection& photonDir,
               const ModuleKey& moduleKey, const VtModuleGeo& moduleGeo,
               const VtOMGeoMap& omGeoMap, const std::vector<unsigned char>& pmts,
               double oversizeFactor, double glassThickness, double& pathLengthInOM,
               double& pathLengthInGlass, double& qeScale) {
  const double R = moduleGeo.GetRadius();
  const VtPosition& C = moduleGeo.GetPos();
  const VtPosition D(photonDir.GetX(), photonDir.GetY(), photonDir.GetZ());
  VtPosition r = photonPos - C;

  // The propagation may have enlarged the module: keep the part of r along
  // the photon's direction and shrink the part across it by the factor.
  if (!(oversizeFactor == 1.0)) {
    const double h = r.Dot(D);
    // Removing a share k of the across-path part leaves 1/oversizeFactor of it: a factor of 5
    // gives k = 0.8, which shrinks that part to a fifth while h·D stays.
    const double k = (oversizeFactor - 1.0) / oversizeFactor;
    r -= (r - D * h) * k;
  }

  const double d = r.Magnitude();
  // The limit is 0.03 in the units of r, which the message prints as 30 mm; the photon is scaled
  // onto the sphere either way, and the warning only reports it.
  if (std::abs(d - R) > 0.03)
    log_warn("distance not %fmm.. it is %fmm (diff=%gmm, ratio=%g). correcting to DOM radius.",
             R / kMillimetre, d / kMillimetre, (d - R) / kMillimetre, d / R);

  // For example, a photon found at half the radius gives s = 2 and qeScale = 4; a photon on the
  // surface gives 1.
  const double s = R / d;
  r = r * s;
  qeScale = s * s;

  // u is the radial part of the direction at the surface point; a positive u means the photon
  // moves outward, and it returns before the path lengths are touched.
  const double u = D.Dot(r);
  if (u > 0.0) {
    log_warn("photon is leaving, dot=%f", u);
    return -1;
  }

  // Both path lengths stay NaN on every later return of -1.
  pathLengthInOM = kNaN;
  pathLengthInGlass = kNaN;
  if (pmts.empty()) return -1;

  int best = -1;
  double bestRho2 = kNaN;
  double bestQ2 = kNaN;
  for (const unsigned char pmt : pmts) {
    const OMKey key(moduleKey.GetString(), moduleKey.GetOM(), pmt);
    const VtOMGeoMap::const_iterator it = omGeoMap.find(key);
    if (it == omGeoMap.end())
      log_fatal("Internal error. OMKey(%i,%u,%u) should exist in VtOMGeoMap.", key.GetString(),
                key.GetOM(), static_cast<unsigned int>(pmt));
    const VtOMGeo& geo = it->second;
    if (std::isnan(geo.area))
      log_fatal("OMKey(%i,%u,%u) has NaN area!", key.GetString(), key.GetOM(),
                static_cast<unsigned int>(pmt));

    // The rotated reference direction as it comes, not renormalised, so that
    // a rotation that is not normalised shows up here.
    const VtPosition n = geo.orientation.Rotate(VtPosition(0.0, 0.0, -1.0));
    if (std::abs(n.Dot(n) - 1.0) > 1e-6)
      log_fatal("INTERNAL ERROR: rotation does change vector length!");

    // A negative V means the photon travels against the window's facing vector.
    const double V = D.Dot(n);
    if (V >= 1e-8) continue;  // the window does not face the photon
    // A path parallel to the window's plane never crosses it; the quotient
    // below would be infinite or not a number, which the tests after it pass.
    if (V == 0.0) continue;

    // w runs from the photon's surface point to the window centre. lambda is the distance along
    // the path to the window's plane, and q the miss from the centre within that plane, compared
    // with the squared disc radius area/pi.
    const VtPosition w = (geo.position - C) - r;
    const double lambda = n.Dot(w) / V;
    if (lambda < 0.0) continue;

    const double rho2 = geo.area / 3.141592653589793;
    const VtPosition q = w - D * lambda;
    const double q2 = q.Dot(q);
    if (q2 > rho2) continue;

    // The nearest crossing wins; an equal lambda keeps the earlier PMT, since only a strictly
    // shorter path replaces it.
    bool take = best == -1;
    if (!take) {
      log_warn("found another intersection! previousPMT=#%u, thisPMT=#%u",
               static_cast<unsigned int>(best), static_cast<unsigned int>(pmt));
      if (std::isnan(pathLengthInOM) || pathLengthInOM > lambda) {
        log_warn(" -> new intersection is closer than previous one. using it.");
        take = true;
      } else {
        log_warn(" -> new intersection is further away than previous one. keeping old one.");
      }
    }
    if (take) {
      best = pmt;
      pathLengthInOM = lambda;
      bestRho2 = rho2;
      bestQ2 = q2;
    }
  }
  if (best == -1) return -1;

  // The glass path runs from the surface point to the nearer crossing of
  // the inner sphere; of the two roots -u - sqrt(N) is always the smaller.
  const double Router = R;
  const double Rinner = R - glassThickness;
  // This solves |r + D·L|^2 = Rinner^2 with |r| = R and unit D: L^2 + 2uL + R^2 - Rinner^2 = 0,
  // and N is the quarter discriminant. For example, R = 1 and thickness 0.1 on a radial path (u =
  // -1) give N = 0.81 and L = 0.1, exactly the thickness; oblique paths give more.
  const double N = u * u - Router * Router + Rinner * Rinner;
  if (N < 0.0)
    log_fatal(
        "Path never enters the DOM. This could never have hit a PMT. Yet, it hit PMT %i, "
        "denom=%f, dot=%f, pathLengthInOM=%fmm",
        best, N, u, pathLengthInOM / kMillimetre);
  const double L = -u - std::sqrt(N);
  if (L < 0.0) log_fatal("Photon leaves DOM.");
  const VtPosition inner = r + D * L;
  if (std::abs(inner.Dot(inner) - Rinner * Rinner) > 1e-5) log_fatal("Internal error.");

  pathLengthInGlass = L;
  // A shortfall of more than 1e-4 is fatal; a smaller one is raised to the thickness in the branch
  // below.
  if (L - glassThickness < -1e-4) {
    const VtPosition crossing = r + D * pathLengthInOM;
    log_error("hr=%fmm, Rinner=%fmm, Router=%fmm, distFromPMTCenter=%fmm, pmtRadius=%fmm",
              crossing.Magnitude() / kMillimetre, Rinner / kMillimetre, Router / kMillimetre,
              std::sqrt(bestQ2) / kMillimetre, std::sqrt(bestRho2) / kMillimetre);
    log_fatal("Internal error: pathLengthInGlass=%fmm < glassThickness=%fmm, pathLengthInOM=%fmm",
              L / kMillimetre, glassThickness / kMillimetre, pathLengthInOM / kMillimetre);
  } else if (L < glassThickness) {
    // A rounding-sized shortfall: the path crosses at least the full glass.
    pathLengthInGlass = glassThickness;
  }
  return best;
}

bool MCHitTimeLess(const VtMCPE& a, const VtMCPE& b) { return a.time < b.time; }

// Orders one PMT's photoelectrons by time through the shared helper, with MCHitTimeLess as the
// order.
void SortByTime(std::vector<VtMCPE>& series) { Vesk::SortByTime(series, MCHitTimeLess); }

// The photon quantities the conversion uses, widened to double.
struct PhotonValues {
  VtPosition position;
  VtDirection direction;
  double time;
  double wavelength;
  double weight;
  VtParticleID particleID;
};

PhotonValues Values(const VtPhoton& p) {
  return PhotonValues{p.GetPos(),        p.GetDir(),    p.GetTime(),
                      p.GetWavelength(), p.GetWeight(), p.GetParticleID()};
}

// Compressed records hold the direction as zenith and azimuth, from which a VtDirection is built;
// the other fields are converted to double.
PhotonValues Values(const VtCompressedPhoton& p) {
  return PhotonValues{VtPosition(double(p.GetX()), double(p.GetY()), double(p.GetZ())),
                      VtDirection(double(p.GetZenith()), double(p.GetAzimuth())),
                      p.GetTime(),
                      double(p.GetWavelength()),
                      double(p.GetWeight()),
                      p.GetParticleID()};
}

}  // namespace

namespace Vesk {

// Exposes the scalar trace; it returns a PMT number, not a window index.
int TracePhotonToPMT(const VtPosition& position, const VtDirection& direction,
                     const ModuleKey& module, const VtModuleGeo& moduleGeo,
                     const VtOMGeoMap& pmtGeo, const std::vector<unsigned char>& pmts,
                     double oversizeFactor, double glassThickness, double& pathLengthInOM,
                     double& pathLengthInGlass, double& qeScale) {
  return FindHitPMT(position, direction, module, moduleGeo, pmtGeo, pmts, oversizeFactor,
                    glassThickness, pathLengthInOM, pathLengthInGlass, qeScale);
}

// Builds one row per PMT, in the order of pmts. windows_ holds the PMT number and direction, and
// the parallel columns hold the facing, the offset of the window centre from the module centre and
// the squared disc radius. A PMT missing from the geometry gets a window but no column row, so the
// columns line up with windows_ only while anyFaulty_ is false, the only case in which Trace reads
// them. A NaN area or a facing that is not of unit length also sets anyFaulty_.
ModuleWindows::ModuleWindows(const ModuleKey& module, const VtModuleGeo& moduleGeo,
                             const VtOMGeoMap& pmtGeo, const std::vector<unsigned char>& pmts)
    : module_(module), moduleGeo_(moduleGeo), pmtGeo_(pmtGeo), pmts_(pmts), anyFaulty_(false) {
  for (const unsigned char pmt : pmts) {
    const VtOMGeoMap::const_iterator it =
        pmtGeo.find(OMKey(module.GetString(), module.GetOM(), pmt));
    if (it == pmtGeo.end()) {
      anyFaulty_ = true;
      windows_.push_back(Window{pmt, VtDirection()});
      continue;
    }
    const VtOMGeo& geo = it->second;
    const VtPosition offset = geo.position - moduleGeo.GetPos();
    const VtPosition facing = geo.orientation.Rotate(VtPosition(0.0, 0.0, -1.0));
    anyFaulty_ = anyFaulty_ || std::isnan(geo.area) || std::abs(facing.Dot(facing) - 1.0) > 1e-6;
    windows_.push_back(Window{pmt, geo.GetDirection()});
    facingX_.push_back(facing.GetX());
    facingY_.push_back(facing.GetY());
    facingZ_.push_back(facing.GetZ());
    offsetX_.push_back(offset.GetX());
    offsetY_.push_back(offset.GetY());
    offsetZ_.push_back(offset.GetZ());
    rho2_.push_back(geo.area / 3.141592653589793);
  }
}

// The arithmetic of FindHitPMT step for step, on the table; wherever that
// would log, the photon is handed to it instead.
int ModuleWindows::Trace(const VtPosition& position, const VtDirection& direction,
                         double oversizeFactor, double glassThickness, double& pathLengthInOM,
                         double& pathLengthInGlass, double& qeScale) const {
  // Returns an index into windows_, or -1, with the same outputs FindHitPMT would give.
  const double R = moduleGeo_.GetRadius();
  const VtPosition D(direction.GetX(), direction.GetY(), direction.GetZ());
  VtPosition r = position - moduleGeo_.GetPos();
  // Same shrinking of the across-path offset as in FindHitPMT, in the same order of operations.
  if (!(oversizeFactor == 1.0)) {
    const double h = r.Dot(D);
    const double k = (oversizeFactor - 1.0) / oversizeFactor;
    r -= (r - D * h) * k;
  }
  const double d = r.Magnitude();
  // Wherever FindHitPMT would warn, TraceAgain redoes the whole trace there, so the message
  // appears and the result comes from that routine.
  if (std::abs(d - R) > 0.03)
    return TraceAgain(position, direction, oversizeFactor, glassThickness, pathLengthInOM,
                      pathLengthInGlass, qeScale);
  const double s = R / d;
  r = r * s;
  qeScale = s * s;
  const double u = D.Dot(r);
  if (u > 0.0)
    return TraceAgain(position, direction, oversizeFactor, glassThickness, pathLengthInOM,
                      pathLengthInGlass, qeScale);
  pathLengthInOM = kNaN;
  pathLengthInGlass = kNaN;
  // Every photon that gets here meets every window, so a faulty one stops it.
  if (anyFaulty_)
    return TraceAgain(position, direction, oversizeFactor, glassThickness, pathLengthInOM,
                      pathLengthInGlass, qeScale);

  // Each window's tests for a block of windows at once, in a loop the
  // compiler vectorises (each lane rounds as the scalar steps do), then the
  // hits in list order.
  const size_t kBlock = 32;
  const double Dx = D.GetX(), Dy = D.GetY(), Dz = D.GetZ();
  const double rx = r.GetX(), ry = r.GetY(), rz = r.GetZ();
  int best = -1;
  for (size_t begin = 0; begin < windows_.size(); begin += kBlock) {
    const size_t count = std::min(kBlock, windows_.size() - begin);
    const double* fx = facingX_.data() + begin;
    const double* fy = facingY_.data() + begin;
    const double* fz = facingZ_.data() + begin;
    const double* ox = offsetX_.data() + begin;
    const double* oy = offsetY_.data() + begin;
    const double* oz = offsetZ_.data() + begin;
    const double* rho2 = rho2_.data() + begin;
    // Per-lane results of one block. Lanes with V == 0 hold an infinite or NaN lambda, and the V
    // != 0 term excludes them.
    double lambdas[kBlock];
    double hits[kBlock];
    for (size_t j = 0; j < count; ++j) {
      const double V = Dx * fx[j] + Dy * fy[j] + Dz * fz[j];
      const double wx = ox[j] - rx, wy = oy[j] - ry, wz = oz[j] - rz;
      const double lambda = (fx[j] * wx + fy[j] * wy + fz[j] * wz) / V;
      const double qx = wx - Dx * lambda, qy = wy - Dy * lambda, qz = wz - Dz * lambda;
      const double q2 = qx * qx + qy * qy + qz * qz;
      lambdas[j] = lambda;
      // The & operator evaluates all four tests in every lane; each term is the negation of one
      // skip in FindHitPMT.
      hits[j] = (!(V >= 1e-8) & (V != 0.0) & !(lambda < 0.0) & !(q2 > rho2[j])) ? 1.0 : 0.0;
    }
    for (size_t j = 0; j < count; ++j) {
      if (hits[j] == 0.0) continue;
      // A second hit is where FindHitPMT warns and compares distances, so it decides instead; only
      // photons with a single hit are settled here.
      if (best != -1)
        return TraceAgain(position, direction, oversizeFactor, glassThickness, pathLengthInOM,
                          pathLengthInGlass, qeScale);
      best = static_cast<int>(begin + j);
      pathLengthInOM = lambdas[j];
    }
  }
  if (best == -1) return -1;

  // Same quadratic as in FindHitPMT. Each case that routine would stop on goes to TraceAgain, and
  // a rounding-sized shortfall is raised to the thickness here without a message, as it is there.
  const double Rinner = R - glassThickness;
  const double N = u * u - R * R + Rinner * Rinner;
  if (N < 0.0)
    return TraceAgain(position, direction, oversizeFactor, glassThickness, pathLengthInOM,
                      pathLengthInGlass, qeScale);
  const double L = -u - std::sqrt(N);
  const VtPosition inner = r + D * L;
  if (L < 0.0 || std::abs(inner.Dot(inner) - Rinner * Rinner) > 1e-5 ||
      L - glassThickness < -1e-4)
    return TraceAgain(position, direction, oversizeFactor, glassThickness, pathLengthInOM,
                      pathLengthInGlass, qeScale);
  pathLengthInGlass = L < glassThickness ? glassThickness : L;
  return best;
}

// Runs FindHitPMT, with its logging, and maps the PMT number it returns to the first window
// holding that number. -1 matches no unsigned char PMT number, so a miss stays -1.
int ModuleWindows::TraceAgain(const VtPosition& position, const VtDirection& direction,
                              double oversizeFactor, double glassThickness,
                              double& pathLengthInOM, double& pathLengthInGlass,
                              double& qeScale) const {
  const int pmt = FindHitPMT(position, direction, module_, moduleGeo_, pmtGeo_, pmts_,
                             oversizeFactor, glassThickness, pathLengthInOM, pathLengthInGlass,
                             qeScale);
  for (size_t i = 0; i < windows_.size(); ++i)
    if (windows_[i].pmt == pmt) return static_cast<int>(i);
  return -1;
}

}  // namespace Vesk

// GlassThickness defaults to NaN, which Configure reads as "not given"; the other defaults are
// used as they stand.
VtPhotonToMCHitConverterForVESKs::VtPhotonToMCHitConverterForVESKs(const VtContext& context)
    : VtConditionalModule(context),
      inputPhotonSeriesMapName_("PropagatedPhotons"),
      outputMCHitSeriesMapName_("MCHitSeriesMap"),
      glassThickness_(kNaN),
      DOMOversizeFactor_(1.0),
      undersizeWarningCount_(0) {
  AddOutBox("OutBox");
  // A null pointer member is declared with no default (None).
  GetConfiguration().Add("RandomService",
                         "A random number generating service (derived from VtRandomService).",
                         boost::python::object());
  GetConfiguration().Add("OutputMCHitSeriesMapName",
                         "Name of the output VtMCHitSeriesMap frame object",
                         boost::python::object(outputMCHitSeriesMapName_));
  GetConfiguration().Add("InputPhotonSeriesMapName",
                         "Name of the input VtPhotonSeriesMap frame object",
                         boost::python::object(inputPhotonSeriesMapName_));
  GetConfiguration().Add("IgnoreSubdetectors", "A list of subdetectors to ignore",
                         boost::python::list());
  GetConfiguration().Add("PMTWavelengthAcceptance",
                         "Wavelength acceptance of a PMT as a VtRayluxFunction object.",
                         boost::python::object());
  GetConfiguration().Add("DOMOversizeFactor",
                         "Size scaling applied to DOM during photon propagation",
                         boost::python::object(DOMOversizeFactor_));
  GetConfiguration().Add("PMTAngularAcceptance",
                         "Angular acceptance of a PMT as a VtRayluxFunction object.",
                         boost::python::object());
  GetConfiguration().Add("GlassAbsorptionLength",
                         "The absorption length of the DOM pressure housing glass.",
                         boost::python::object());
  GetConfiguration().Add(
      "GlassThickness",
      "The thickness of the DOM pressure housing glass (the module assumes that the rest of "
      "the path from the DOM surface to the PMT is in optical gel.",
      boost::python::object(glassThickness_));
  GetConfiguration().Add("GelAbsorptionLength",
                         "The absorption length of the optical gel between the DOM sphere and "
                         "the PMT.",
                         boost::python::object());
}

VtPhotonToMCHitConverterForVESKs::~VtPhotonToMCHitConverterForVESKs() {}

// Every acceptance and absorption function must be given. The oversize check also refuses values
// such as 1e-310, which are positive and finite but whose reciprocal overflows to infinity.
void VtPhotonToMCHitConverterForVESKs::Configure() {
  GetParameter("RandomService", randomService_);
  GetParameter("InputPhotonSeriesMapName", inputPhotonSeriesMapName_);
  GetParameter("OutputMCHitSeriesMapName", outputMCHitSeriesMapName_);
  GetParameter("IgnoreSubdetectors", ignoreSubdetectors_);
  GetParameter("PMTWavelengthAcceptance", pmtWavelengthAcceptance_);
  GetParameter("DOMOversizeFactor", DOMOversizeFactor_);
  GetParameter("PMTAngularAcceptance", pmtAngularAcceptance_);
  GetParameter("GlassAbsorptionLength", glassAbsorptionLength_);
  GetParameter("GlassThickness", glassThickness_);
  GetParameter("GelAbsorptionLength", gelAbsorptionLength_);

  if (!pmtWavelengthAcceptance_)
    log_fatal("The \"PMTWavelengthAcceptance\" parameter must not be empty.");
  if (!pmtAngularAcceptance_) log_fatal("The \"PMTAngularAcceptance\" parameter must not be empty.");
  if (!glassAbsorptionLength_)
    log_fatal("The \"GlassAbsorptionLength\" parameter must not be empty.");
  if (std::isnan(glassThickness_)) log_fatal("The \"GlassThickness\" parameter must not be empty.");
  if (!gelAbsorptionLength_) log_fatal("The \"GelAbsorptionLength\" parameter must not be empty.");
  // The trace divides the part of a photon's offset across its path by the
  // factor: where that quotient overflows, every photon's offset becomes
  // infinite or not a number.
  if (!(DOMOversizeFactor_ > 0.0 && std::isfinite(DOMOversizeFactor_) &&
        std::isfinite(1.0 / DOMOversizeFactor_)))
    log_fatal("Module '%s': DOMOversizeFactor %g is not a positive finite number with a finite "
              "reciprocal.",
              GetName().c_str(), DOMOversizeFactor_);

  // A configured service wins; the context is asked only when none was given.
  if (!randomService_) {
    log_info("No random service provided as a parameter, trying to get one from the context..");
    randomService_ = GetContext().Get<VtRandomServicePtr>("VtRandomService");
    if (!randomService_)
      log_fatal(
          "No random service provided using the \"RandomService\" parameter (and there is none "
          "installed on the context).");
  }
}

// A VtPhotonSeriesMap under the input name is taken first, and the compressed form only when there
// is none. The output map is put even when no photon was detected.
void VtPhotonToMCHitConverterForVESKs::DAQ(VtFramePtr frame) {
  VtMCPESeriesMapPtr hits;
  if (frame->Get<VtPhotonSeriesMap>(inputPhotonSeriesMapName_))
    hits = Convert<VtPhotonSeriesMap>(frame);
  else if (frame->Get<VtCompressedPhotonSeriesMap>(inputPhotonSeriesMapName_))
    hits = Convert<VtCompressedPhotonSeriesMap>(frame);
  else
    log_fatal("Frame does not contain an VtPhotonSeriesMap named \"%s\".",
              inputPhotonSeriesMapName_.c_str());
  frame->Put(outputMCHitSeriesMapName_, hits);
  PushFrame(frame, "OutBox");
}

template <class PhotonMapType>
VtMCPESeriesMapPtr VtPhotonToMCHitConverterForVESKs::Convert(VtFramePtr frame) {
  const VtModuleGeoMapConstPtr moduleGeoMap = frame->Get<VtModuleGeoMap>("VtModuleGeoMap");
  const VtOMGeoMapConstPtr omGeoMap = frame->Get<VtOMGeoMap>("VtOMGeoMap");
  if (!moduleGeoMap) log_fatal("Frame does not have VtModuleGeoMap");
  if (!omGeoMap) log_fatal("Frame does not have VtOMGeoMap");

  // Modules whose entry in Subdetectors names an ignored subdetector are left out of every later
  // step, photons included.
  std::set<ModuleKey> ignoredModules;
  if (!ignoreSubdetectors_.empty()) {
    const VtMapModuleKeyStringConstPtr subdetectors =
        frame->Get<VtMapModuleKeyString>("Subdetectors");
    if (!subdetectors)
      log_fatal(
          "You chose to ignore certain subdetectors, but your geometry is missing a "
          "\"Subdetectors\" object!");
    for (const auto& entry : *subdetectors)
      if (std::find(ignoreSubdetectors_.begin(), ignoreSubdetectors_.end(), entry.second) !=
          ignoreSubdetectors_.end())
        ignoredModules.insert(entry.first);
  }

  // Holds the PMT numbers per module in the order omGeoMap yields them; that order fixes the
  // window indices and which of two equally near windows wins.
  std::map<ModuleKey, std::vector<unsigned char> > modulePMTs;
  for (const auto& entry : *omGeoMap) {
    const OMKey& key = entry.first;
    const ModuleKey module = Vesk::GetModule(key);
    if (ignoredModules.count(module)) continue;
    if (!moduleGeoMap->count(module))
      log_fatal("OMKey(%i,%u,%u) does not have a corresponding ModuleKey(%i,%u)", key.GetString(),
                key.GetOM(), static_cast<unsigned int>(key.GetPMT()), module.GetString(),
                module.GetOM());
    modulePMTs[module].push_back(key.GetPMT());
  }
  // After this loop every non-ignored module in moduleGeoMap has an entry, so the lookup when
  // ModuleWindows is built below never adds one.
  for (const auto& entry : *moduleGeoMap) {
    const ModuleKey& module = entry.first;
    if (ignoredModules.count(module) || modulePMTs.count(module)) continue;
    log_warn("Your module ModuleKey(%i,%u) does not have any PMTs!", module.GetString(),
             module.GetOM());
    modulePMTs[module];
  }

  const boost::shared_ptr<const PhotonMapType> photonMap =
      frame->Get<PhotonMapType>(inputPhotonSeriesMapName_);
  // DAQ checks for the map first; this keeps a direct call from reading nothing.
  if (!photonMap)
    log_fatal("Frame does not contain an VtPhotonSeriesMap named \"%s\".",
              inputPhotonSeriesMapName_.c_str());
  VtMCPESeriesMapPtr result = boost::make_shared<VtMCPESeriesMap>();

  for (const auto& entry : *photonMap) {
    const ModuleKey& module = entry.first;
    if (ignoredModules.count(module)) continue;
    const VtModuleGeoMap::const_iterator moduleGeo = moduleGeoMap->find(module);
    if (moduleGeo == moduleGeoMap->end())
      log_fatal("Module (%i/%u) not found in the current geometry map!", module.GetString(),
                module.GetOM());
    // The table is rebuilt per module and per frame, since the geometry comes from the frame.
    const Vesk::ModuleWindows windows(module, moduleGeo->second, *omGeoMap, modulePMTs[module]);
    // Each window's series, made at its first photoelectron.
    std::vector<std::vector<VtMCPE>*> series(windows.size(), nullptr);

    for (const auto& record : entry.second) {
      const PhotonValues photon = Values(record);
      // A non-finite position, direction or wavelength stops the run before it reaches the trace
      // arithmetic.
      if (!Vesk::PhotonIsFinite(photon.position, photon.direction, photon.wavelength))
        log_fatal("%s", Vesk::NonFinitePhoton(GetName(), module, photon.position,
                                              photon.direction, photon.wavelength)
                            .c_str());

      double pathLengthInOM = kNaN;
      double pathLengthInGlass = kNaN;
      double qeScale = kNaN;
      const int hit = windows.Trace(photon.position, photon.direction, DOMOversizeFactor_,
                                    glassThickness_, pathLengthInOM, pathLengthInGlass, qeScale);
      if (hit < 0) continue;

      const OMKey key(module.GetString(), module.GetOM(), windows[hit].pmt);
      const VtDirection& n = windows[hit].direction;
      const VtDirection& d = photon.direction;
      // The incidence cosine against the window's stored direction; zero or negative means the
      // photon does not arrive against the window, and it is dropped without a draw.
      const double cosine = -(n.GetX() * d.GetX() + n.GetY() * d.GetY() + n.GetZ() * d.GetZ());
      if (cosine <= 0.0) continue;

      // The gel term below takes pathLengthInOM - glassThickness_; this check fails a window that
      // the path reaches while still inside the glass.
      if (pathLengthInGlass > pathLengthInOM)
        log_fatal(
            "A PMT window is inside the DOM glass sphere. pathLengthInsideOM=%fmm, "
            "pathLengthInsideGlass=%fmm, OMKey(%i,%u,%u)",
            pathLengthInOM / kMillimetre, pathLengthInGlass / kMillimetre, key.GetString(),
            key.GetOM(), static_cast<unsigned int>(key.GetPMT()));

      // The glass term takes the nominal thickness, the gel term the rest.
      const double w = photon.wavelength;
      const double glassLength = glassAbsorptionLength_->Evaluate(w);
      const double gelLength = gelAbsorptionLength_->Evaluate(w);
      // NaN lengths fail this test too; when both are bad, the glass is the one named.
      if (!(glassLength > 0.0 && gelLength > 0.0)) {
        const bool glass = !(glassLength > 0.0);
        log_fatal("%s", Vesk::BadAbsorptionLength(GetName(), module, w, glass ? "glass" : "gel",
                                                  glass ? glassLength : gelLength)
                            .c_str());
      }
      // For example, thickness 0.01 with glass length 0.1, and a path of 0.05 with gel length 0.4,
      // give exp(-0.1 - 0.1), about 0.82.
      const double transmission =
          std::exp(-glassThickness_ / glassLength - (pathLengthInOM - glassThickness_) / gelLength);

      // The counter is a member, so it runs across frames: the first 10 warnings print, the tenth
      // adds the suppression note, and later ones are only counted.
      if (std::abs(qeScale - 1.0) > 0.001) {
        if (undersizeWarningCount_ < 10) {
          std::ostringstream text;
          text << "A photon was not on the surface of the Vesk; scaling the QE by " << qeScale
               << " to account for secret undersizing. This is only correct if you are trying "
                  "to make Vesk PEs from photons on DOM-sized spheres";
          log_warn("%s", text.str().c_str());
        }
        ++undersizeWarningCount_;
        if (undersizeWarningCount_ == 10)
          log_warn("This was the 10th undersize warning; further warnings will be suppressed");
      }

      const double wavelengthAcceptance = pmtWavelengthAcceptance_->Evaluate(w);
      const double qe = qeScale * wavelengthAcceptance;
      const double angularAcceptance = pmtAngularAcceptance_->Evaluate(cosine);
      // cosine is positive here, so the absolute value leaves it unchanged; the quotient is capped
      // at 1.
      double angular = angularAcceptance / std::abs(cosine);
      if (angular > 1.0) angular = 1.0;
      const double measurement_prob = angular * ((transmission * photon.weight) * qe);
      // True also for a probability that is not a number, which the draw
      // below would count as a detection.
      if (!(measurement_prob <= 1.0)) {
        if (std::isnan(measurement_prob))
          log_fatal("%s", Vesk::NaNProbability(GetName(), module, w,
                                               {{"weight", photon.weight},
                                                {"wavelength acceptance", wavelengthAcceptance},
                                                {"incidence cosine", cosine},
                                                {"angular acceptance", angularAcceptance},
                                                {"QE scale", qeScale},
                                                {"path length in the module", pathLengthInOM},
                                                {"transmission", transmission}})
                              .c_str());
        log_fatal(
            "measurement_prob > 1 (it's %f): cannot continue. your hit weights are too high. "
            "(weight=%f, wlen=%fnm)",
            measurement_prob, photon.weight, w / kNanometre);
      }

      // The photon is kept when the deviate falls below measurement_prob: with a probability of
      // 0.25, only deviates under 0.25 record a photoelectron.
      if (randomService_->UniformDeviate(1.0) >= measurement_prob) continue;
      // The series is created in the result map only at the window's first detection, so PMTs
      // without a photoelectron get no key.
      if (!series[hit]) series[hit] = &(*result)[key];
      // One photoelectron per kept photon, at the photon's time and with its particle ID.
      series[hit]->push_back(VtMCPE(photon.particleID, photon.time, 1));
    }
  }

  // Photons arrive in record order, so each series is sorted once after all modules are done.
  for (auto& entry : *result) SortByTime(entry.second);
  return result;
}

void VtPhotonToMCHitConverterForVESKs::Finish() {}

VT_MODULE(VtPhotonToMCHitConverterForVESKs)
