/*
 * Turns the photons that a propagation left on each module into simulated photoelectron hits on
 * the module's two PMTs. DAQ finds the photon map in full or compressed form and passes it to
 * Convert. Convert checks each module's geometry and rejects photons with a bad weight or
 * non-finite values. It can also check each photon's distance from the centre. It then combines
 * weight, wavelength and angular acceptances and the efficiency into a probability, and one
 * uniform draw picks PMT 0, PMT 1 or no hit. Calibration and DetectorStatus keep the latest such
 * frame for DAQ's checks, and Finish reports the hit count summed over all frames.
 */
#include <velmor/VtPhotonToMCPEConverterForKLAV.h>

#include <dataclasses/VtCompressedPhoton.h>
#include <dataclasses/VtModuleGeo.h>
#include <dataclasses/VtOMGeo.h>
#include <dataclasses/VtPhoton.h>
#include <kerrow/VtFactory.h>
#include <velmor/utility.h>
#include <kerrow/VtSummaryService.h>

#include "KLAVArithmetic.h"
#include "PhotonChecks.h"

#include <boost/make_shared.hpp>
#include <boost/python/object.hpp>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The fields of either photon form, widened to double.
struct PhotonValues {
  // Lets Convert handle both photon forms with one body: weight, wavelength and speed are read as
  // double whichever form they came from.
  double time, weight, wavelength, speed;
  VtDirection dir;
  VtPosition pos;
  VtParticleID id;
};

PhotonValues ValuesOf(const VtPhoton& p) {
  return {p.GetTime(), p.GetWeight(), p.GetWavelength(), p.GetSpeed(),
          p.GetDir(),  p.GetPos(),    p.GetParticleID()};
}

// The compressed form's weight, wavelength and speed are cast up to double; time, direction,
// position and particle ID are taken as returned.
PhotonValues ValuesOf(const VtCompressedPhoton& p) {
  return {p.GetTime(), double(p.GetWeight()), double(p.GetWavelength()), double(p.GetSpeed()),
          p.GetDir(),  p.GetPos(),            p.GetParticleID()};
}

// The error for a module whose geometry fails the test in Convert: the
// first of its values that is not finite.
std::string NonFiniteModule(const std::string& instance, const ModuleKey& module,
                            const VtPosition& centre, const VtDirection& direction,
                            const VtPosition& pmtPosition, const VtDirection& pmtDirection) {
  // Tests run in the order centre, direction, PMT position. If the first three are finite, the PMT
  // direction is reported without a test, so this may only be called once some value is known to
  // be non-finite.
  if (!Vesk::IsFinite(centre))
    return Vesk::NonFiniteGeometry(instance, module, "centre", centre, " m");
  if (!Vesk::IsFinite(direction))
    return Vesk::NonFiniteGeometry(instance, module, "direction", direction, "");
  if (!Vesk::IsFinite(pmtPosition))
    return Vesk::NonFiniteGeometry(instance, module, "PMT 1 position", pmtPosition, " m");
  return Vesk::NonFiniteGeometry(instance, module, "PMT 1 direction", pmtDirection, "");
}

// Divisors that turn metres into millimetres and metres into nanometres for the messages, e.g.
// 0.1651 m / 0.001 = 165.1 mm.
const double kMillimetre = 0.001;
const double kNanometre = 1e-9;
// Radians per degree; std::acos(c) / kDegree gives the arrival angle in degrees.
const double kDegree = 0.017453292519943295;

}  // namespace

// The defaults here become the parameters' defaults through the Add calls below. The radius is in
// metres, and the random service and both acceptances start as None, so Configure must find them
// or stop.
VtPhotonToMCPEConverterForKLAV::VtPhotonToMCPEConverterForKLAV(const VtContext& context)
    : VtConditionalModule(context),
      inputPhotonSeriesMapName("PropagatedPhotons"),
      outputMCPESeriesMapName("MCPESeriesMap"),
      oversizeFactor(1.0),
      pancakeFactor(1.0),
      domRadius(0.1651),
      defaultRelativeEfficiency(1.0),
      replaceRelativeEfficiencyWithDefault(false),
      ignoreDOMsWithoutDetectorStatusEntry(false),
      onlyWarnAboutInvalidPhotonPositions(false),
      ignoreVantorDOMs(false),
      generatedHitCount(0) {
  using boost::python::object;
  VtConfiguration& c = GetConfiguration();
  // With no random service given, Configure falls back to the one named "VtRandomService" on the
  // context.
  c.Add("RandomService", "A random number generating service (derived from VtRandomService).",
        object());
  c.Add("InputPhotonSeriesMapName", "Name of the input VtPhotonSeriesMap frame object.",
        object(inputPhotonSeriesMapName));
  c.Add("OutputMCPESeriesMapName", "Name of the output VtMCPESeries frame object.",
        object(outputMCPESeriesMapName));
  c.Add("WavelengthAcceptance",
        "Wavelength acceptance of the (D)OM as a VtWlenDependedValue object.", object());
  c.Add("AngularAcceptance", "Angular acceptance of the (D)OM as a VtWlenDependedValue object.",
        object());
  c.Add("DOMOversizeFactor",
        "Specifiy the \"oversize factor\" (i.e. DOM radius scaling factor) you used during the "
        "Raylux run.\n"
        "The photon arrival times will be corrected. In practice this means your large "
        "spherical DOMs will\n"
        "become ellipsoids.",
        object(oversizeFactor));
  c.Add("DOMPancakeFactor",
        "Specifiy the \"pancake factor\" of a DOM. This is the factor a DOM has been *shrunk* "
        "again\n"
        "(in the direction of the photon) after oversizing. You should set this to whatever\n"
        "value you used during running VtRayluxModule. And most of the time this is the same "
        "as the\n"
        "oversize factor.",
        object(pancakeFactor));
  c.Add("DOMRadiusWithoutOversize",
        "Specifiy the DOM radius. Do not include oversize factors here.", object(domRadius));
  c.Add("DefaultRelativeDOMEfficiency",
        "Default relative efficiency. This value is used if no entry is available from "
        "VtCalibration.",
        object(defaultRelativeEfficiency));
  c.Add("ReplaceRelativeDOMEfficiencyWithDefault",
        "Always use the default relative efficiency, ignore other values from VtCalibration.",
        object(replaceRelativeEfficiencyWithDefault));
  c.Add("IgnoreDOMsWithoutDetectorStatusEntry",
        "Do not generate hits for OMKeys not found in the VtDetectorStatus.VtDOMStatusMap",
        object(ignoreDOMsWithoutDetectorStatusEntry));
  c.Add("IgnoreVantorDOMs", "Do not generate hits for OMKeys for Vantor",
        object(ignoreVantorDOMs));
  c.Add("OnlyWarnAboutInvalidPhotonPositions",
        "Make photon position/radius check a warning only (instead of a fatal condition)",
        object(onlyWarnAboutInvalidPhotonPositions));
  // Every frame, whatever its stop, leaves through this one box.
  AddOutBox("OutBox");
}

VtPhotonToMCPEConverterForKLAV::~VtPhotonToMCPEConverterForKLAV() {}

void VtPhotonToMCPEConverterForKLAV::Configure() {
  GetParameter("RandomService", randomService);
  GetParameter("InputPhotonSeriesMapName", inputPhotonSeriesMapName);
  GetParameter("OutputMCPESeriesMapName", outputMCPESeriesMapName);
  GetParameter("WavelengthAcceptance", wavelengthAcceptance);
  GetParameter("AngularAcceptance", angularAcceptance);
  GetParameter("DOMOversizeFactor", oversizeFactor);
  GetParameter("DOMPancakeFactor", pancakeFactor);
  GetParameter("DOMRadiusWithoutOversize", domRadius);
  GetParameter("DefaultRelativeDOMEfficiency", defaultRelativeEfficiency);
  GetParameter("ReplaceRelativeDOMEfficiencyWithDefault", replaceRelativeEfficiencyWithDefault);
  GetParameter("IgnoreDOMsWithoutDetectorStatusEntry", ignoreDOMsWithoutDetectorStatusEntry);
  GetParameter("IgnoreVantorDOMs", ignoreVantorDOMs);
  GetParameter("OnlyWarnAboutInvalidPhotonPositions", onlyWarnAboutInvalidPhotonPositions);

  // The photon position check, made only for a pancake factor of 1, compares
  // with oversize x radius: a NaN factor skips or passes it.  And every
  // photon's time is corrected by pancake / oversize.
  for (const auto& factor : {std::make_pair("DOMOversizeFactor", oversizeFactor),
                             std::make_pair("DOMPancakeFactor", pancakeFactor)})
    if (!(factor.second > 0.0 && std::isfinite(factor.second)))
      log_fatal("Module '%s': %s %g is not a positive finite number.", GetName().c_str(),
                factor.first, Vesk::Shown(factor.second));
  // Differing factors are allowed, but then the photon position check below is skipped whenever
  // the pancake factor is not 1.
  if (oversizeFactor != pancakeFactor)
    log_warn(
        "You chose \"DOMOversizeFactor\" and \"DOMPancakeFactor\" to be different. Be sure you "
        "know whot you are doing! You probably don't want this.");
  // The photon position check compares with this radius, and a comparison
  // with NaN never fails.
  if (!(domRadius > 0.0 && std::isfinite(domRadius)))
    log_fatal("Module '%s': DOMRadiusWithoutOversize %g is not a positive finite number.",
              GetName().c_str(), domRadius);
  // The default efficiency goes into every photon's probability; a NaN value would make each total
  // NaN and stop at the first photon in Convert.
  if (replaceRelativeEfficiencyWithDefault && std::isnan(defaultRelativeEfficiency))
    log_fatal(
        "You need to set \"DefaultRelativeDOMEfficiency\" to a value other than NaN if you "
        "enabled \"ReplaceRelativeDOMEfficiencyWithDefault\"");
  // NaN passes this test, since a comparison with NaN is false.
  if (defaultRelativeEfficiency < 0.0)
    log_fatal("The \"DefaultRelativeDOMEfficiency\" parameter must not be < 0!");
  // Emptiness is checked first because the next two tests call through these pointers.
  if (!wavelengthAcceptance) log_fatal("The \"WavelengthAcceptance\" parameter must not be empty.");
  if (!angularAcceptance) log_fatal("The \"AngularAcceptance\" parameter must not be empty.");
  if (!wavelengthAcceptance->HasNativeEvaluation())
    log_fatal(
        "The wavelength acceptance function must have a native (i.e. non-OpenCL) "
        "implementation!");
  if (!angularAcceptance->HasNativeEvaluation())
    log_fatal(
        "The angular acceptance function must have a native (i.e. non-OpenCL) implementation!");
  // A service given as a parameter takes precedence; the context is only asked when none was
  // given.
  if (!randomService) {
    log_info("No random service provided as a parameter, trying to get one from the context..");
    randomService = GetContext().Get<VtRandomServicePtr>("VtRandomService");
    if (!randomService)
      log_fatal(
          "No random service provided using the \"RandomService\" parameter (and there is none "
          "installed on the context).");
  }
}

void VtPhotonToMCPEConverterForKLAV::DAQ(VtFramePtr frame) {
  // Physics frames need a calibration seen earlier unless the default efficiency is forced, and
  // need a detector status only when that status is used to filter modules.
  if (!replaceRelativeEfficiencyWithDefault && !currentCalibration)
    log_fatal("no Calibration frame yet, but received a Physics frame.");
  if (!currentDetectorStatus && ignoreDOMsWithoutDetectorStatusEntry)
    log_fatal("no DetectorStatus frame yet, but received a Physics frame.");

  VtMCPESeriesMapPtr hits;
  // The full photon form is tried first, then the compressed one. If neither is found under the
  // input name, nothing is put, and the frame still passes on unchanged.
  if (frame->Get<VtMap<ModuleKey, VtVector<VtPhoton> > >(inputPhotonSeriesMapName))
    hits = Convert<VtMap<ModuleKey, VtVector<VtPhoton> > >(frame);
  else if (frame->Get<VtMap<ModuleKey, VtVector<VtCompressedPhoton> > >(inputPhotonSeriesMapName))
    hits = Convert<VtMap<ModuleKey, VtVector<VtCompressedPhoton> > >(frame);
  if (hits) frame->Put(outputMCPESeriesMapName, hits);
  PushFrame(frame);
}

template <class PhotonMapType>
VtMCPESeriesMapPtr VtPhotonToMCPEConverterForKLAV::Convert(VtFramePtr frame) {
  const VtOMGeoMapConstPtr omGeo = frame->Get<VtOMGeoMap>("VtOMGeoMap");
  const VtModuleGeoMapConstPtr moduleGeo = frame->Get<VtModuleGeoMap>("VtModuleGeoMap");
  if (!omGeo) log_fatal("Missing geometry information! (No \"VtOMGeoMap\")");
  if (!moduleGeo) log_fatal("Missing geometry information! (No \"VtModuleGeoMap\")");

  const boost::shared_ptr<const PhotonMapType> photons =
      frame->Get<PhotonMapType>(inputPhotonSeriesMapName);
  VtMCPESeriesMapPtr hits = boost::make_shared<VtMCPESeriesMap>();

  // Each entry is one module with its photons; the geometry checks below run once per module
  // before any of its photons.
  for (const auto& entry : *photons) {
    const int32_t s = entry.first.GetString();
    const uint32_t o = entry.first.GetOM();
    // With this option, modules on strings up to 86 are skipped: string 86 is dropped and string
    // 87 kept.
    if (ignoreVantorDOMs && s <= 86) continue;
    // currentDetectorStatus is dereferenced only under this option, and DAQ has already made sure
    // it is set in that case.
    if (ignoreDOMsWithoutDetectorStatusEntry &&
        !KLAV::BothPMTsSwitchedOn(currentDetectorStatus->domStatus, s, o))
      continue;

    // Only the geometry of PMT 1 is looked up: its position and direction stand for the module's
    // PMTs in the checks below.
    const VtOMGeoMap::const_iterator pmtGeo = omGeo->find(OMKey(s, o, 1));
    if (pmtGeo == omGeo->end())
      log_fatal("OM (%i/%u/%u) not found in the current geometry map!", s, o, 1u);
    const VtModuleGeoMap::const_iterator geo = moduleGeo->find(entry.first);
    if (geo == moduleGeo->end())
      log_fatal("ModuleKey (%i/%u) not found in the current geometry map!", s, o);
    const VtPosition& centre = geo->second.GetPos();
    const VtPosition& pmtPosition = pmtGeo->second.position;
    if (!KLAV::PMTOnModuleAxis(pmtPosition - centre))
      log_fatal("Module(%i/%u) has a PMT that is not in the center of the DOM!", s, o);
    // m is the module's direction; every photon's arrival cosine is taken against it.
    const VtDirection m = geo->second.GetOrientation().DoCalcDir();
    const VtDirection pmtDirection = pmtGeo->second.orientation.DoCalcDir();
    if (!KLAV::PMTAlignedWithModule(pmtDirection, m))
      log_fatal("PMT and DOM directions are not aligned!");
    // Both tests let a value that is not a number pass, and the module's
    // centre and direction decide every photon's position check, PMT and time.
    // One comparison for all twelve values: with a branch for each, the
    // compiler laid out the photon loop below as rarely run, and slower.
    const double zero = Vesk::FiniteZero(centre) + Vesk::FiniteZero(m) +
                        Vesk::FiniteZero(pmtPosition) + Vesk::FiniteZero(pmtDirection);
    if (!(zero == 0.0))
      log_fatal("%s", NonFiniteModule(GetName(), entry.first, centre, m, pmtPosition, pmtDirection)
                          .c_str());

    // Each pointer is fetched from hits on that PMT's first hit, so a PMT that gets no hit gets no
    // entry in the output.
    std::vector<VtMCPE>* series[2] = {nullptr, nullptr};  // PMT 0 (up), PMT 1 (down)
    for (const auto& photon : entry.second) {
      const PhotonValues p = ValuesOf(photon);
      // This branch is taken for negative, zero and NaN weights. Negative stops and zero is
      // skipped, so only NaN reaches the message below.
      if (!(p.weight > 0.0)) {
        if (p.weight < 0.0) log_fatal("Photon with negative weight found.");
        if (p.weight == 0.0) continue;
        log_fatal("%s", Vesk::NaNProbability(GetName(), entry.first, p.wavelength,
                                             {{"weight", p.weight}})
                            .c_str());
      }
      if (!Vesk::PhotonIsFinite(p.pos, p.dir, p.wavelength))
        log_fatal("%s",
                  Vesk::NonFinitePhoton(GetName(), entry.first, p.pos, p.dir, p.wavelength)
                      .c_str());

      // c is passed to the angular acceptance both as it is and negated, once for each PMT.
      const double c = KLAV::ArrivalCosine(m, p.dir);
      // This points from the photon to the centre. It gives the distance check and also feeds the
      // time correction.
      const VtPosition toCentre = centre - p.pos;
      const double distance = toCentre.Magnitude();

      // The propagation records photons on the oversized sphere; a pancaked
      // module is no sphere, so there is nothing to compare with.
      if (pancakeFactor == 1.0) {
        // All lengths are in metres, so the tolerance is 3 cm. With oversize 5 and radius 0.1651,
        // expected is 0.8255; a photon at 0.86 differs by 0.0345 and is reported.
        const double expected = oversizeFactor * domRadius;
        if (std::abs(distance - expected) > 0.03) {
          const std::string text = VtLoggingStringF(
              "distance not %f*%f=%fmm.. it is %fmm (diff=%gmm) (OMKey=(%i,%u) (photon @ "
              "pos=(%g,%g,%g)m) (DOM @ pos=(%g,%g,%g)m)",
              oversizeFactor, domRadius / kMillimetre, expected / kMillimetre,
              distance / kMillimetre, (distance - expected) / kMillimetre, s, o, p.pos.GetX(),
              p.pos.GetY(), p.pos.GetZ(), centre.GetX(), centre.GetY(), centre.GetZ());
          // The warning path lets the photon carry on to the draw with its position unchanged.
          if (onlyWarnAboutInvalidPhotonPositions)
            log_warn("%s", text.c_str());
          else
            log_fatal("%s", text.c_str());
        }
      }

      // In this order: the acceptances may be functions with state.
      const double wavelengthShare = wavelengthAcceptance->Evaluate(p.wavelength);
      // The same acceptance is read at c for one PMT and at -c for the other; SplitProbability
      // combines both with the weight, wavelength share and efficiency.
      const double downShare = angularAcceptance->Evaluate(c);
      const double upShare = angularAcceptance->Evaluate(-c);
      const KLAV::HitProbability q = KLAV::SplitProbability(
          p.weight, wavelengthShare, defaultRelativeEfficiency, downShare, upShare);
      // True also for a total that is not a number, which the draw below
      // would count as a detection.
      if (!(q.total <= 1.0)) {
        // A NaN total stops here with every factor listed, so the factor that is not a number can
        // be seen.
        if (std::isnan(q.total))
          log_fatal("%s", Vesk::NaNProbability(GetName(), entry.first, p.wavelength,
                                               {{"weight", p.weight},
                                                {"wavelength acceptance", wavelengthShare},
                                                {"relative efficiency", defaultRelativeEfficiency},
                                                {"angular acceptance at the arrival cosine",
                                                 downShare},
                                                {"angular acceptance at its negative", upShare}})
                              .c_str());
        // The remaining case is a total above 1. The warnings below break the probability into its
        // steps, evaluating the acceptances again in the same order as above, before the fatal
        // message.
        log_warn("hitProbability (up + down)==%f > 1: your hit weights are too high. "
                 "(hitProbability-1=%f)",
                 q.total, q.total - 1.0);
        // The angle is acos of the arrival cosine in degrees, and the distance is in metres.
        log_warn("Photon (lambda=%fnm, angle=%fdeg, dist=%fm) has weight %g, 1/weight %g",
                 p.wavelength / kNanometre, std::acos(c) / kDegree, distance, p.weight,
                 1.0 / p.weight);
        const double wlen = wavelengthAcceptance->Evaluate(p.wavelength);
        const double afterWlen = p.weight * wlen;
        log_warn("After wlen acceptance: prob=%g (wlen acceptance is %f)", afterWlen, wlen);
        const double afterEff = afterWlen * defaultRelativeEfficiency;
        log_warn("After efficiency from calibration: prob=%g (efficiency_from_calibration=%f)",
                 afterEff, defaultRelativeEfficiency);
        const double angDown = angularAcceptance->Evaluate(c);
        const double angUp = angularAcceptance->Evaluate(-c);
        log_warn("After angular acceptance: prob=%gd / %gu (angular acceptance is %fd / %fu) "
                 "(down / up)",
                 afterEff * angDown, afterEff * angUp, angDown, angUp);
        log_fatal("Hit Probability > 1!total: %f, up: %f, down :%f", q.beforeSplit, q.up,
                  q.down);
      }

      // One draw per photon that got this far: zero-weight photons draw nothing, so they do not
      // shift the random sequence.
      const double u = randomService->UniformDeviate(1.0);
      // A negative result means the draw detected nothing on either PMT.
      const int pmt = KLAV::ChoosePMT(u, q);
      if (pmt < 0) continue;
      // pmt is 0 or 1 here and becomes the third part of the output OMKey.
      if (!series[pmt]) series[pmt] = &(*hits)[OMKey(s, o, static_cast<uint8_t>(pmt))];
      // Each hit records the photon's particle ID, the corrected arrival time and a count of 1.
      series[pmt]->push_back(VtMCPE(
          p.id,
          KLAV::CorrectedTime(p.time, p.speed, toCentre, p.dir, oversizeFactor, pancakeFactor),
          1));
    }

    // Hits are pushed in photon order, so each PMT's series is sorted once all of the module's
    // photons are done.
    for (std::vector<VtMCPE>* pes : series)
      if (pes) KLAV::SortByTime(*pes);
    // The count runs on across frames and is only read in Finish.
    for (std::vector<VtMCPE>* pes : series)
      if (pes) generatedHitCount += pes->size();
  }
  // Empty if no photon was detected; DAQ still puts it into the frame.
  return hits;
}

// Each calibration frame replaces the one kept before; DAQ only checks that one has been seen.
void VtPhotonToMCPEConverterForKLAV::Calibration(VtFramePtr frame) {
  const VtCalibrationConstPtr calibration = frame->Get<VtCalibration>("VtCalibration");
  if (!calibration) log_fatal("calibration frame does not have an VtCalibration entry");
  currentCalibration = calibration;
  PushFrame(frame);
}

// Each status frame replaces the one kept before; Convert reads its DOM status map when filtering
// modules.
void VtPhotonToMCPEConverterForKLAV::DetectorStatus(VtFramePtr frame) {
  const VtDetectorStatusConstPtr status = frame->Get<VtDetectorStatus>("VtDetectorStatus");
  if (!status) log_fatal("detector status frame does not have an VtDetectorStatus entry");
  currentDetectorStatus = status;
  PushFrame(frame);
}

// Without a summary service the count is dropped. Otherwise it is stored under
// "VtPhotonToMCPEConverter_" + the module name + "_NumGeneratedHits".
void VtPhotonToMCPEConverterForKLAV::Finish() {
  const VtSummaryServicePtr summary =
      GetContext().Get<VtSummaryServicePtr>("VtSummaryService");
  if (!summary) return;
  summary->ValueAt("VtPhotonToMCPEConverter_" + GetName() + "_NumGeneratedHits") =
      static_cast<double>(generatedHitCount);
}

VT_MODULE(VtPhotonToMCPEConverterForKLAV)
