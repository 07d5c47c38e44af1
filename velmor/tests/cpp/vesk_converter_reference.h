// The multi-PMT conversion as the converter did it before it built a window
// table per module: every photon traced by Vesk::TracePhotonToPMT, which
// looks every PMT up and rotates its facing, and the hit PMT looked up again
// for its direction.  The straightforward reference that the converter's
// tests and its benchmark compare the module with.  Its own messages have the
// module's texts and levels; the trace's messages are the trace's own.
#ifndef VELMOR_TESTS_VESK_CONVERTER_REFERENCE_H_INCLUDED
#define VELMOR_TESTS_VESK_CONVERTER_REFERENCE_H_INCLUDED

#include <dataclasses/VtCompressedPhoton.h>
#include <dataclasses/VtModuleGeo.h>
#include <dataclasses/VtOMGeo.h>
#include <dataclasses/VtPhoton.h>
#include <kerrow/VtLogging.h>
#include <kerrow/VtRandomService.h>
#include <kerrow/testing/ModuleHarness.h>
#include <raylux/VtRayluxFunction.h>
#include <velmor/PhotonTrace.h>
#include <velmor/utility.h>

#include <boost/make_shared.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <vector>

namespace vesk_converter_reference {

struct Settings {
  VtRayluxFunctionConstPtr wavelengthAcceptance, angularAcceptance, glassAbsorption,
      gelAbsorption;
  double glassThickness;
  double oversizeFactor;
};

struct PhotonValues {
  VtPosition position;
  VtDirection direction;
  double time, wavelength, weight;
  VtParticleID particleID;
};

inline PhotonValues Values(const VtPhoton& p) {
  return PhotonValues{p.GetPos(),        p.GetDir(),    p.GetTime(),
                      p.GetWavelength(), p.GetWeight(), p.GetParticleID()};
}

inline PhotonValues Values(const VtCompressedPhoton& p) {
  return PhotonValues{VtPosition(double(p.GetX()), double(p.GetY()), double(p.GetZ())),
                      VtDirection(double(p.GetZenith()), double(p.GetAzimuth())),
                      p.GetTime(),
                      double(p.GetWavelength()),
                      double(p.GetWeight()),
                      p.GetParticleID()};
}

inline bool TimeLess(const VtMCPE& a, const VtMCPE& b) { return a.time < b.time; }

// Every module of the photon map, none ignored; every module that has
// photons has geometry and PMTs.
template <class PhotonMap>
VtMCPESeriesMap Convert(const VtModuleGeoMap& modules, const VtOMGeoMap& pmtGeo,
                        const PhotonMap& photons, const Settings& s, VtRandomService& random,
                        uint32_t& undersizeWarningCount) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::map<ModuleKey, std::vector<unsigned char> > modulePMTs;
  for (const auto& entry : pmtGeo)
    modulePMTs[Vesk::GetModule(entry.first)].push_back(entry.first.GetPMT());
  VtMCPESeriesMap result;
  for (const auto& entry : photons) {
    const ModuleKey& module = entry.first;
    const VtModuleGeo& moduleGeo = modules.at(module);
    const std::vector<unsigned char>& pmts = modulePMTs[module];
    for (const auto& record : entry.second) {
      const PhotonValues photon = Values(record);
      double pathLengthInOM = nan, pathLengthInGlass = nan, qeScale = nan;
      const int pmt = Vesk::TracePhotonToPMT(photon.position, photon.direction, module, moduleGeo,
                                             pmtGeo, pmts, s.oversizeFactor, s.glassThickness,
                                             pathLengthInOM, pathLengthInGlass, qeScale);
      if (pmt < 0) continue;
      const OMKey key(module.GetString(), module.GetOM(), static_cast<uint8_t>(pmt));
      const VtDirection n = pmtGeo.find(key)->second.GetDirection();
      const VtDirection& d = photon.direction;
      const double cosine = -(n.GetX() * d.GetX() + n.GetY() * d.GetY() + n.GetZ() * d.GetZ());
      if (cosine <= 0.0) continue;
      if (pathLengthInGlass > pathLengthInOM)
        log_fatal(
            "A PMT window is inside the DOM glass sphere. pathLengthInsideOM=%fmm, "
            "pathLengthInsideGlass=%fmm, OMKey(%i,%u,%u)",
            pathLengthInOM / 0.001, pathLengthInGlass / 0.001, key.GetString(), key.GetOM(),
            static_cast<unsigned int>(key.GetPMT()));
      const double w = photon.wavelength;
      const double glassLength = s.glassAbsorption->Evaluate(w);
      const double gelLength = s.gelAbsorption->Evaluate(w);
      const double transmission = std::exp(-s.glassThickness / glassLength -
                                            (pathLengthInOM - s.glassThickness) / gelLength);
      if (std::abs(qeScale - 1.0) > 0.001) {
        if (undersizeWarningCount < 10) {
          std::ostringstream text;
          text << "A photon was not on the surface of the Vesk; scaling the QE by " << qeScale
               << " to account for secret undersizing. This is only correct if you are trying "
                  "to make Vesk PEs from photons on DOM-sized spheres";
          log_warn("%s", text.str().c_str());
        }
        ++undersizeWarningCount;
        if (undersizeWarningCount == 10)
          log_warn("This was the 10th undersize warning; further warnings will be suppressed");
      }
      const double qe = qeScale * s.wavelengthAcceptance->Evaluate(w);
      double angular = s.angularAcceptance->Evaluate(cosine) / std::abs(cosine);
      if (angular > 1.0) angular = 1.0;
      const double measurement_prob = angular * ((transmission * photon.weight) * qe);
      if (measurement_prob > 1.0)
        log_fatal(
            "measurement_prob > 1 (it's %f): cannot continue. your hit weights are too high. "
            "(weight=%f, wlen=%fnm)",
            measurement_prob, photon.weight, w / 1e-9);
      if (random.UniformDeviate(1.0) >= measurement_prob) continue;
      result[key].push_back(VtMCPE(photon.particleID, photon.time, 1));
    }
  }
  for (auto& entry : result) Vesk::SortByTime(entry.second, TimeLess);
  return result;
}


// A frame's worth of multi-PMT modules and photons on them, drawn at random.
struct Detector {
  VtModuleGeoMapPtr modules = boost::make_shared<VtModuleGeoMap>();
  VtOMGeoMapPtr pmts = boost::make_shared<VtOMGeoMap>();
};

struct Spread {
  double radius = 0.2;           // module radius, metres
  double pmtDepth = 0.15;        // window centres' distance from the module centre
  double windowRadius = 0.04;
  double oversize = 1.0;         // photons recorded on a sphere this much larger
  double offSurface = 0.0;       // fraction of photons off the sphere by up to 10 %
  double leaving = 0.0;          // fraction travelling outwards
  double nanDirection = 0.0;     // fraction with a NaN direction
  double heavy = 0.0;            // fraction with weight 1e6
};

// Modules (1, 1), (1, 2), ... at random centres, each with `pmts` windows
// spread evenly over the sphere and facing out.
inline Detector MakeDetector(boost::random::mt19937& rng, int modules, int pmts,
                             const Spread& spread) {
  boost::random::uniform_real_distribution<double> uniform(-100.0, 100.0);
  Detector d;
  for (int m = 0; m < modules; ++m) {
    const ModuleKey key(1, static_cast<unsigned>(m + 1));
    const VtPosition centre(uniform(rng), uniform(rng), uniform(rng));
    (*d.modules)[key] = VtModuleGeo(centre, VtOrientation(), spread.radius);
    for (int p = 0; p < pmts; ++p) {
      // A spiral of even spacing: cos(zenith) steps evenly, the azimuth by the golden angle.
      const double z = 1.0 - (2.0 * p + 1.0) / pmts;
      const double a = 2.399963229728653 * p;
      const double s = std::sqrt(1.0 - z * z);
      const VtPosition out(s * std::cos(a), s * std::sin(a), z);
      const VtDirection up =
          std::abs(z) < 0.9 ? VtDirection(0.0, 0.0, 1.0) : VtDirection(1.0, 0.0, 0.0);
      (*d.pmts)[OMKey(key.GetString(), key.GetOM(), static_cast<uint8_t>(p))] =
          VtOMGeo(centre + out * spread.pmtDepth,
                  VtOrientation(VtDirection(out.GetX(), out.GetY(), out.GetZ()), up),
                  3.141592653589793 * spread.windowRadius * spread.windowRadius);
    }
  }
  return d;
}

// count photons per module of the detector: each on the (enlarged) sphere,
// travelling inwards within 60 degrees of the centre's direction.
inline VtPhotonSeriesMapPtr MakePhotons(boost::random::mt19937& rng, const Detector& d,
                                        size_t count, const Spread& spread) {
  boost::random::uniform_real_distribution<double> unit(0.0, 1.0);
  boost::random::normal_distribution<double> normal;
  VtPhotonSeriesMapPtr photons = boost::make_shared<VtPhotonSeriesMap>();
  uint64_t id = 0;
  for (const auto& module : *d.modules) {
    VtPhotonSeries& series = (*photons)[module.first];
    for (size_t i = 0; i < count; ++i) {
      VtPosition u(normal(rng), normal(rng), normal(rng));
      u = u / u.Magnitude();
      double scale = spread.oversize * module.second.GetRadius();
      if (unit(rng) < spread.offSurface) scale *= 0.9 + 0.2 * unit(rng);
      // Inwards: -u tilted by a random vector across it.
      VtPosition t(normal(rng), normal(rng), normal(rng));
      t = t - u * t.Dot(u);
      t = t / t.Magnitude() * (std::sqrt(3.0) * unit(rng));
      VtPosition dir = t - u;
      if (unit(rng) < spread.leaving) dir = -dir;
      VtPhoton photon;
      photon.SetPos(module.second.GetPos() + u * scale);
      photon.SetDir(unit(rng) < spread.nanDirection
                        ? VtDirection(std::numeric_limits<double>::quiet_NaN(), 0.0)
                        : VtDirection(dir.GetX(), dir.GetY(), dir.GetZ()));
      photon.SetTime(1000.0 * unit(rng));
      photon.SetWeight(unit(rng) < spread.heavy ? 1e6 : 1.0);
      photon.SetWavelength(300e-9 + 300e-9 * unit(rng));
      photon.SetParticleID(VtParticleID(++id, 7));
      series.push_back(photon);
    }
  }
  return photons;
}

inline VtCompressedPhotonSeriesMapPtr Compress(const VtPhotonSeriesMap& photons) {
  VtCompressedPhotonSeriesMapPtr map = boost::make_shared<VtCompressedPhotonSeriesMap>();
  for (const auto& entry : photons) {
    VtCompressedPhotonSeries& series = (*map)[entry.first];
    for (const VtPhoton& p : entry.second) series.push_back(VtCompressedPhoton(p));
  }
  return map;
}

// Configures the converter module of the harness with the settings: the
// functions go into its context under their parameters' names, and the
// random service is seeded with seed.
inline void Configure(kerrow::testing::ModuleHarness& h, const Settings& s, uint32_t seed) {
  h.context().Put<VtRandomService>("VtRandomService",
                                   boost::make_shared<VtMT19937RandomService>(seed));
  const std::pair<const char*, VtRayluxFunctionConstPtr> functions[] = {
      {"PMTWavelengthAcceptance", s.wavelengthAcceptance},
      {"PMTAngularAcceptance", s.angularAcceptance},
      {"GlassAbsorptionLength", s.glassAbsorption},
      {"GelAbsorptionLength", s.gelAbsorption}};
  for (const auto& f : functions) {
    h.context().Put<const VtRayluxFunction>(f.first, f.second);
    h.Set(f.first, std::string(f.first));
  }
  h.Set("GlassThickness", s.glassThickness).Set("DOMOversizeFactor", s.oversizeFactor);
  h.Configure();
}

// Functions of the shapes the converter meets, all with native evaluation.
inline Settings StandardSettings() {
  Settings s;
  s.wavelengthAcceptance =
      boost::make_shared<const VtRayluxPolynomial>(std::vector<double>{0.1, 5e5});
  s.angularAcceptance =
      boost::make_shared<const VtRayluxPolynomial>(std::vector<double>{0.05, 0.6});
  s.glassAbsorption = boost::make_shared<const VtRayluxConstant>(0.1);
  s.gelAbsorption = boost::make_shared<const VtRayluxTable>(std::vector<double>{2e-7, 8e-7},
                                                            std::vector<double>{0.5, 2.0});
  s.glassThickness = 0.01;
  s.oversizeFactor = 1.0;
  return s;
}

}  // namespace vesk_converter_reference

#endif
