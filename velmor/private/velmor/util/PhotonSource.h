#ifndef VELMOR_UTIL_PHOTONSOURCE_H_INCLUDED
#define VELMOR_UTIL_PHOTONSOURCE_H_INCLUDED

// The photon source's set-up and photons, for PhotonCreator and its tests.

#include <dataclasses/VtModuleGeo.h>
#include <dataclasses/VtParticle.h>
#include <dataclasses/VtPhoton.h>
#include <velmor/PhotonCreator.h>

#include <boost/optional.hpp>
#include <stddef.h>
#include <stdint.h>
#include <deque>
#include <vector>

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

#endif
