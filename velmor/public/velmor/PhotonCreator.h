#ifndef VELMOR_PHOTONCREATOR_H_INCLUDED
#define VELMOR_PHOTONCREATOR_H_INCLUDED

#include <dataclasses/ModuleKey.h>
#include <dataclasses/VtModuleGeo.h>
#include <kerrow/VtModule.h>
#include <quarnel/VtFileStager.h>
#include <stddef.h>
#include <stdint.h>

#include <boost/iostreams/filtering_stream.hpp>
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
