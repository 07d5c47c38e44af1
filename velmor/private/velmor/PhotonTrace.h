#ifndef VELMOR_PHOTONTRACE_H_INCLUDED
#define VELMOR_PHOTONTRACE_H_INCLUDED

// The multi-PMT converter's ray trace of one photon recorded on a module's
// surface, for the converter and its tests and benchmarks.

#include <dataclasses/ModuleKey.h>
#include <dataclasses/VtDirection.h>
#include <dataclasses/VtModuleGeo.h>
#include <dataclasses/VtOMGeo.h>
#include <dataclasses/VtPosition.h>

#include <vector>

namespace Vesk {

// Maps the photon back onto the nominal sphere (undoing the propagation's
// oversize factor), then finds the PMT window of `pmts` that its straight
// path enters first.  Returns that PMT's number, or -1 for none.  qeScale is
// always written; the two path lengths (metres) only once the photon is found
// to enter the module.  It looks every PMT up in pmtGeo and rotates its
// facing for every photon: the straightforward form, whose messages are the
// converter's.
int TracePhotonToPMT(const VtPosition& position, const VtDirection& direction,
                     const ModuleKey& module, const VtModuleGeo& moduleGeo,
                     const VtOMGeoMap& pmtGeo, const std::vector<unsigned char>& pmts,
                     double oversizeFactor, double glassThickness, double& pathLengthInOM,
                     double& pathLengthInGlass, double& qeScale);

// One module's PMT windows, looked up and rotated once, for tracing many
// photons.  Trace gives exactly what TracePhotonToPMT gives for the same
// arguments, bit for bit, with the same messages in the same order: a photon
// that would make any message (off the sphere, leaving, a second window, a
// faulty PMT, a glass path out of bounds) is traced again by
// TracePhotonToPMT, so the geometry checks still happen only when and where
// a photon reaches them.  The geometry passed in must outlive the table.
class ModuleWindows {
 public:
  struct Window {
    unsigned char pmt;
    VtDirection direction;  // the PMT's orientation direction
  };

  ModuleWindows(const ModuleKey& module, const VtModuleGeo& moduleGeo, const VtOMGeoMap& pmtGeo,
                const std::vector<unsigned char>& pmts);

  // The index of the window hit, or -1; the outputs as TracePhotonToPMT
  // writes them.
  int Trace(const VtPosition& position, const VtDirection& direction, double oversizeFactor,
            double glassThickness, double& pathLengthInOM, double& pathLengthInGlass,
            double& qeScale) const;

  const Window& operator[](size_t i) const { return windows_[i]; }
  size_t size() const { return windows_.size(); }

 private:
  int TraceAgain(const VtPosition& position, const VtDirection& direction,
                 double oversizeFactor, double glassThickness, double& pathLengthInOM,
                 double& pathLengthInGlass, double& qeScale) const;

  const ModuleKey& module_;
  const VtModuleGeo& moduleGeo_;
  const VtOMGeoMap& pmtGeo_;
  const std::vector<unsigned char>& pmts_;
  std::vector<Window> windows_;
  // A PMT without geometry, with a NaN area or with a rotation that changes
  // length: a photon that reaches the windows stops with a fatal error.
  bool anyFaulty_;
  // Per window, side by side so that the trace runs over several at once:
  // the reference direction rotated (not renormalised), the PMT's position
  // minus the module centre, and area / pi.
  std::vector<double> facingX_, facingY_, facingZ_, offsetX_, offsetY_, offsetZ_, rho2_;
};

}  // namespace Vesk

#endif
