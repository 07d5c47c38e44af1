#ifndef VELMOR_PHOTONCREATOR_H_INCLUDED
#define VELMOR_PHOTONCREATOR_H_INCLUDED

#include <dataclasses/ModuleKey.h>
#include <dataclasses/VtModuleGeo.h>
#include <dataclasses/VtParticle.h>
#include <dataclasses/VtPhoton.h>
#include <kerrow/VtModule.h>
#include <quarnel/VtFileStager.h>
#include <stddef.h>
#include <stdint.h>

#include <boost/iostreams/filtering_stream.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <deque>
#include <string>
#include <vector>

// One photon combination; angles in radians, the wavelength in metres.
struct PhotonSpec {
  double dirAzimuth;
  double dirZenith;
  double posAzimuth;
  double posZenith;
  double wavelength;
};

namespace PhotonSource {

// Most combinations that one configuration may ask for.
const uint64_t kMaxCombinations = 10000;

// The number of combinations of lists of these lengths; nothing when it does
// not fit in 64 bits (it is then far beyond the limit anyway).
boost::optional<uint64_t> CountCombinations(const std::vector<size_t>& lengths);

// Every combination of one value from each list, the wavelength changing
// fastest, then the direction zenith, the direction azimuth, the position
// zenith, and the position azimuth slowest.
std::deque<PhotonSpec> MakeCombinations(const std::vector<double>& dirAzimuths,
                                        const std::vector<double>& dirZeniths,
                                        const std::vector<double>& posAzimuths,
                                        const std::vector<double>& posZeniths,
                                        const std::vector<double>& wavelengths);

// The photon of a combination: at time 0 with weight 1 on the module's sphere
// (in the detector's frame: the module's orientation plays no part), made by
// particle.  Its speed stays unset and its ID 0.
VtPhoton MakePhoton(const PhotonSpec& spec, const VtModuleGeo& module, const VtParticle& particle);

// count copies of photon with consecutive IDs from nextID, which carries on
// past them (wrapping at 32 bits).
VtVector<VtPhoton> NumberPhotons(const VtPhoton& photon, uint32_t count, uint32_t& nextID);

}  // namespace PhotonSource

// A source of photons aimed at one module: replays the frames of a prefix file
// (which must provide the module geometry), then emits one DAQ frame of
// photons per combination of the configured angles and wavelengths, then asks
// the framework to end the run.
class PhotonCreator : public VtModule {
 public:
  explicit PhotonCreator(const VtContext& context);
  ~PhotonCreator() override;

  void Configure() override;
  void Process() override;

 private:
  std::vector<double> dirAzimuths_;
  std::vector<double> dirZeniths_;
  std::string treeKey_;
  ModuleKey moduleKey_;
  uint32_t numPhotons_;
  std::string output_;
  std::vector<double> posAzimuths_;
  std::vector<double> posZeniths_;
  std::vector<double> wavelengths_;
  VtStagedFilePtr prefixHandle_;
  VtFileStagerPtr stager_;
  boost::iostreams::filtering_istream prefix_;
  std::deque<PhotonSpec> pending_;
  boost::shared_ptr<const VtModuleGeoMap> geometry_;
  uint32_t nextPhotonID_;
};

#endif
