/*
 * Emits frames of test photons aimed at one module. Configure turns lists of angles and
 * wavelengths into a queue of every combination, capped in size and checked for finite values, and
 * may open a prefix file. Process first passes on the prefix file's frames one per call, keeping
 * the module geometry from a Geometry frame. Then each call builds one DAQ frame for the next
 * combination, holding NumPhotons numbered copies of its photon and a tree with one primary.
 * Process asks for suspension once the queue is empty. Without a prefix holding VtModuleGeoMap
 * there is no geometry, and the first photon frame stops.
 */
#include <dataclasses/VtDirection.h>
#include <dataclasses/VtMCTree.h>
#include <dataclasses/VtPosition.h>
#include <kerrow/VtFactory.h>
#include <quarnel/open.h>
#include <velmor/PhotonCreator.h>

#include "PhotonSource.h"

#include <boost/make_shared.hpp>
#include <boost/python/list.hpp>
#include <boost/python/object.hpp>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <utility>

namespace PhotonSource {

boost::optional<uint64_t> CountCombinations(const std::vector<size_t>& lengths) {
  // An empty list means no combinations at all. Returning early also keeps a zero out of the
  // division below.
  for (size_t n : lengths)
    if (n == 0) return uint64_t(0);
  uint64_t count = 1;
  for (size_t n : lengths) {
    // count * n would pass the 64-bit maximum exactly when count exceeds max / n, so the product
    // is never formed when it would overflow.
    if (count > std::numeric_limits<uint64_t>::max() / n) return boost::none;
    count *= n;
  }
  return count;
}

std::deque<PhotonSpec> MakeCombinations(const std::vector<double>& dirAzimuths,
                                        const std::vector<double>& dirZeniths,
                                        const std::vector<double>& posAzimuths,
                                        const std::vector<double>& posZeniths,
                                        const std::vector<double>& wavelengths) {
  std::deque<PhotonSpec> combinations;
  for (double posAzimuth : posAzimuths)
    for (double posZenith : posZeniths)
      for (double dirAzimuth : dirAzimuths)
        for (double dirZenith : dirZeniths)
          for (double wavelength : wavelengths)
            combinations.push_back(
                PhotonSpec{dirAzimuth, dirZenith, posAzimuth, posZenith, wavelength});
  return combinations;
}

VtPhoton MakePhoton(const PhotonSpec& spec, const VtModuleGeo& module, const VtParticle& particle) {
  const double theta = spec.posZenith;
  const double phi = spec.posAzimuth;
  // A unit vector from zenith theta and azimuth phi; theta = 0 gives (0, 0, 1), the top of the
  // sphere.
  const VtPosition onSphere(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                            std::cos(theta));
  VtPhoton photon;
  photon.SetTime(0.0);
  photon.SetWeight(1.0);
  photon.SetWavelength(spec.wavelength);
  photon.SetDir(VtDirection(spec.dirZenith, spec.dirAzimuth));
  // The unit vector is scaled by the module's plain radius, with no oversize factor applied.
  photon.SetPos(module.GetPos() + module.GetRadius() * onSphere);
  photon.SetParticleID(particle);
  return photon;
}

VtVector<VtPhoton> NumberPhotons(const VtPhoton& photon, uint32_t count, uint32_t& nextID) {
  VtVector<VtPhoton> photons;
  // Copies are made first and then numbered. With nextID 5 and count 3 the IDs are 5, 6 and 7, and
  // nextID ends at 8.
  photons.assign(count, photon);
  for (VtPhoton& p : photons) p.SetID(nextID++);
  return photons;
}

}  // namespace PhotonSource

// The angle and wavelength lists start empty; if any stays empty, there are no combinations and no
// photon frames.
PhotonCreator::PhotonCreator(const VtContext& context)
    : VtModule(context),
      treeKey_("VtMCTRee"),
      moduleKey_(0, 0),
      numPhotons_(1),
      output_("VtPhotonSeriesMap"),
      nextPhotonID_(0) {
  GetConfiguration().Add("DirAzimuth", "List of azimuth angles of the photon direction",
                         boost::python::list());
  GetConfiguration().Add("DirZenith", "List of zenith angles of the photon direction",
                         boost::python::list());
  GetConfiguration().Add("ModuleKey", "Module key of module to illuminate",
                         boost::python::object(moduleKey_));
  GetConfiguration().Add("MCTreeName",
                         "Name of (empty) MCTree to be generated to make raylux happy",
                         boost::python::object(treeKey_));
  GetConfiguration().Add("NumPhotons", "Number of photons to generate",
                         boost::python::object(numPhotons_));
  GetConfiguration().Add("Output", "Name of the output photons", boost::python::object(output_));
  GetConfiguration().Add("PosAzimuth", "List of azimuth angles of the photon position",
                         boost::python::list());
  GetConfiguration().Add("PosZenith", "List of zenith angles of the photon position",
                         boost::python::list());
  // An empty path means no prefix file is read.
  GetConfiguration().Add(
      "Prefix", "Path to Vt file with frames to prefix to the stream (e.g. GCD information)",
      boost::python::object(std::string()));
  GetConfiguration().Add("Wavelength", "List of wavelengths of the photons", boost::python::list());
  AddOutBox("OutBox");
}

PhotonCreator::~PhotonCreator() {}

void PhotonCreator::Configure() {
  std::string prefix;
  GetParameter("DirAzimuth", dirAzimuths_);
  GetParameter("DirZenith", dirZeniths_);
  GetParameter("MCTreeName", treeKey_);
  GetParameter("ModuleKey", moduleKey_);
  GetParameter("NumPhotons", numPhotons_);
  GetParameter("Output", output_);
  GetParameter("PosAzimuth", posAzimuths_);
  GetParameter("PosZenith", posZeniths_);
  GetParameter("Prefix", prefix);
  GetParameter("Wavelength", wavelengths_);

  // The lengths are listed in a different order from MakeCombinations' arguments, which leaves the
  // product unchanged. For example, lengths 10, 10, 10, 10 and 2 give 20000, which is refused.
  const boost::optional<uint64_t> count =
      PhotonSource::CountCombinations({posAzimuths_.size(), posZeniths_.size(), dirAzimuths_.size(),
                                       dirZeniths_.size(), wavelengths_.size()});
  // When the product does not fit in 64 bits, the message gives the bound it passed instead of a
  // number.
  if (!count || *count > PhotonSource::kMaxCombinations) {
    const std::string number =
        count ? std::to_string(*count)
              : "more than " + std::to_string(std::numeric_limits<uint64_t>::max());
    log_fatal(
        "Trying to create %s items. Current max. is 10000. If you know what you are doing, change "
        "source code.",
        number.c_str());
  }
  // A photon with a NaN or infinite angle or wavelength has no place or
  // direction, and one without a positive wavelength no colour: the
  // converters' detection would be decided by comparisons with NaN.
  const std::pair<const char*, const std::vector<double>*> angles[] = {
      {"DirAzimuth", &dirAzimuths_},
      {"DirZenith", &dirZeniths_},
      {"PosAzimuth", &posAzimuths_},
      {"PosZenith", &posZeniths_}};
  for (const auto& list : angles)
    for (double angle : *list.second)
      if (!std::isfinite(angle))
        log_fatal("Module '%s': %s holds %g, which is not a finite angle.", GetName().c_str(),
                  list.first, angle);
  for (double wavelength : wavelengths_)
    if (!(wavelength > 0.0 && std::isfinite(wavelength)))
      log_fatal("Module '%s': Wavelength holds %g, which is not a positive finite number.",
                GetName().c_str(), wavelength);
  // Process takes combinations from the front of this queue, one per frame, in the order
  // MakeCombinations sets.
  pending_ = PhotonSource::MakeCombinations(dirAzimuths_, dirZeniths_, posAzimuths_, posZeniths_,
                                            wavelengths_);

  // The stager comes from the context, or a trivial one is made if the context has none. The file
  // is registered as this module's input and opened through its local path.
  if (!prefix.empty()) {
    CheckFileName("Prefix", prefix);
    stager_ = GetContext().Get<VtFileStagerPtr>("VtFileStager");
    if (!stager_) stager_ = VtTrivialFileStager::create();
    stager_->WillReadLater(prefix);
    GetContext().SetInputFiles(GetName(), {prefix});
    prefixHandle_ = stager_->GetReadablePath(prefix);
    Vt::quarnel::open(prefix_, prefixHandle_->GetLocalPath());
  }
}

// Fatal messages name Process itself, so both phases are written out here.
void PhotonCreator::Process() {
  // A fresh frame for every call; when a prefix frame is loaded, it overwrites this one.
  VtFramePtr frame = boost::make_shared<VtFrame>(VtFrame::DAQ);
  if (!prefix_.empty()) {
    // Damage throws.  The stream is emptied at the end of the file just after
    // its last frame, so only a file without frames comes to a clean end here.
    if (!frame->load(prefix_, {}, true))
      log_fatal("Module '%s': the prefix file '%s' holds no frames.", GetName().c_str(),
                prefixHandle_->GetLocalPath().c_str());
    // Only a Geometry frame carrying VtModuleGeoMap sets the geometry, and a later one replaces
    // it.
    if (frame->GetStop() == VtFrame::Geometry && frame->Has("VtModuleGeoMap"))
      geometry_ = frame->Get<VtModuleGeoMap>("VtModuleGeoMap");
    // A decompressor that fails at the end of the file leaves the stream bad
    // rather than at a clean end: the stream then stays open, so that the
    // next load reports the damage with the file's name and position.
    if (prefix_.peek() == std::char_traits<char>::eof() && !prefix_.bad()) {
      // The stream, handle and stager are released together, only once the stream has ended
      // cleanly.
      prefix_.reset();
      prefixHandle_.reset();
      stager_.reset();
    }
    // One prefix frame leaves per call; photon frames start only after the prefix is used up.
    PushFrame(frame);
    return;
  }

  // All combinations have been sent, so the module stops the run rather than sending more frames.
  if (pending_.empty()) {
    RequestSuspension();
    return;
  }
  // The same particle is the parent of every photon and the tree's only primary.
  const VtParticle particle(VtParticle::Null, VtParticle::PhotonSource);
  const PhotonSpec& spec = pending_.front();
  if (!geometry_) log_fatal("No VtModuleGeoMap found.");
  VtModuleGeoMap::const_iterator module = geometry_->find(moduleKey_);
  if (module == geometry_->end())
    log_fatal("ModuleKey %s not found in VtModuleGeo", moduleKey_.str().c_str());

  const VtPhoton photon = PhotonSource::MakePhoton(spec, module->second, particle);
  boost::shared_ptr<VtPhotonSeriesMap> photons = boost::make_shared<VtPhotonSeriesMap>();
  // Copying numPhotons_ photons may exhaust memory; that case becomes a fatal message naming the
  // count.
  try {
    (*photons)[moduleKey_] = PhotonSource::NumberPhotons(photon, numPhotons_, nextPhotonID_);
  } catch (const std::bad_alloc&) {
    log_fatal("Not enough memory for NumPhotons=%u photons in one frame.", numPhotons_);
  }
  frame->Put(output_, photons);

  VtMCTreePtr tree = boost::make_shared<VtMCTree>();
  VtMCTreeUtils::AddPrimary(*tree, particle);
  frame->Put(treeKey_, tree);

  PushFrame(frame);
  // spec refers into pending_, so the front is popped only after its last use.
  pending_.pop_front();
}

VT_MODULE(PhotonCreator)
