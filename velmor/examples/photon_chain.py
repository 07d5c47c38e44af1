#!/usr/bin/env python3
"""Runs the main job on the default detector: photons to time-over-threshold records.

Photons on a module become photoelectrons, pulses, PMT waveforms,
time-over-threshold records and module waveforms.

    PYTHONPATH=build/lib python3 velmor/examples/photon_chain.py --output out.vt.zst --plot out.png
    PYTHONPATH=build/lib python3 velmor/examples/photon_chain.py --module dual

The default detector (detector.py) is written next to the output file as
detector.vt.zst unless it is there already; it is the prefix of the run.

--module multi (the default): PhotonCreator aims "--photons" photons per frame
straight at the middle of PMT 0's window of the multi-PMT module, one frame per
wavelength of WAVELENGTHS; VtPhotonToMCHitConverterForVESKs turns them into
photoelectrons.

--module dual: PhotonsWithSpeed, a driving module in Python, sends photons that
carry a speed at the dual-PMT module, one frame per arrival zenith of
DUAL_PMT_ZENITHS, from above to below; VtPhotonToMCPEConverterForKLAV turns them
into photoelectrons (PhotonCreator's photons have no speed, and would get NaN
times there).

Then VeskPMTSimulator, VeskFrontEndSimulator, VeskDiscriminatorSimulator (four
thresholds, in photoelectrons: THRESHOLDS_PE) and VeskWaveformAdder.  Every
frame goes to the output file; one line per photon frame tells what it holds.
"""

import argparse
import math
import os

import kerrow
from kerrow import VtFrame, VtPosition, VtTray, VtDirection
from kerrow.raylux import VtRayluxPolynomial, VtRayluxTable
import velmor

import detector
from options import check_file_to_write, check_range, same_file

NM = 1e-9  # wavelengths are in metres

# --- the multi-PMT module ---------------------------------------------------

# One frame per wavelength, all photons aimed at the middle of this PMT.
AIM_PMT = 0
WAVELENGTHS = [w * NM for w in (300, 350, 400, 450, 500, 550)]

# Quantum efficiency of a bialkali photocathode against wavelength.
PMT_QUANTUM_EFFICIENCY = VtRayluxTable(
    [w * NM for w in (280, 300, 350, 400, 450, 500, 550, 600, 650, 700)],
    [0.0, 0.10, 0.25, 0.27, 0.24, 0.17, 0.09, 0.04, 0.01, 0.0])
# Acceptance at the cosine c of the incidence angle on the window, including
# the window's projected area c: the converter divides by c, so a photon is
# accepted with 0.8 + 0.2 c, losing a little to reflection at grazing angles.
PMT_ANGULAR_ACCEPTANCE = VtRayluxPolynomial([0.0, 0.8, 0.2])
# Absorption lengths (m) against wavelength: the pressure glass is opaque in
# the ultraviolet, the optical gel clear.
GLASS_ABSORPTION_LENGTH = VtRayluxTable(
    [w * NM for w in (300, 320, 350, 400, 450, 600)], [0.0015, 0.0043, 0.0196, 0.095, 0.19, 0.19])
GEL_ABSORPTION_LENGTH = VtRayluxTable(
    [w * NM for w in (300, 350, 400, 600)], [0.1, 0.5, 1.0, 1.5])

# --- the dual-PMT module ----------------------------------------------------

# One frame per arrival zenith (radians): 0 comes from straight above, where
# PMT 0 looks, pi from straight below, where PMT 1 looks.
DUAL_PMT_ZENITHS = [math.radians(z) for z in (0, 45, 90, 135, 180)]
DUAL_PMT_WAVELENGTH = 400 * NM
SPEED_IN_WATER = 0.299792458 / 1.33  # m/ns

# Detection efficiency of the whole module (glass, gel and photocathode)
# against wavelength.
DUAL_PMT_WAVELENGTH_ACCEPTANCE = VtRayluxTable(
    [w * NM for w in (300, 330, 350, 400, 450, 500, 550, 600, 650)],
    [0.0, 0.03, 0.12, 0.24, 0.23, 0.16, 0.08, 0.03, 0.0])
# PMT 1's share at the arrival cosine c, (1 + c)^2 / 4: all of it for light
# from where it looks (c = 1), none from behind; PMT 0 gets the value at -c.
DUAL_PMT_ANGULAR_ACCEPTANCE = VtRayluxPolynomial([0.25, 0.5, 0.25])

# --- the electronics --------------------------------------------------------

# One photoelectron at VeskPMTSimulator's default gain (5e6) peaks at
# 2.27e-12 in the front end's waveforms (charge 5e6 x 8e-18 x the pulse
# shape's maximum, 0.0568).  A threshold at n + 0.5 photoelectrons counts
# pulses of more than n photoelectrons.
SPE_PEAK = 2.27e-12
THRESHOLDS_PE = [0.25, 0.5, 1.5, 2.5]
THRESHOLDS = [pe * SPE_PEAK for pe in THRESHOLDS_PE]
DISCRIMINATORS = [velmor.VeskToTRecord.DISC1, velmor.VeskToTRecord.DISC2,
                  velmor.VeskToTRecord.DISC3, velmor.VeskToTRecord.DISC4]

PHOTOELECTRONS = {"multi": "MCHitSeriesMap", "dual": "MCPESeriesMap"}



class PhotonsWithSpeed(kerrow.VtModule):
    """Like PhotonCreator, but its photons carry a speed: it pushes the frames
    of the prefix file, then one DAQ frame per zenith in "Zenith", holding
    "NumPhotons" photons on the module's sphere at that zenith (azimuth 0),
    each travelling to the module's centre, then ends the run."""

    def __init__(self, context):
        kerrow.VtModule.__init__(self, context)
        self.AddParameter("Prefix", "Frame file with the module geometry", "")
        self.AddParameter("ModuleKey", "Module to illuminate", detector.DUAL_PMT)
        self.AddParameter("Zenith", "Zenith angles (radians) from which the photons come", [])
        self.AddParameter("Wavelength", "Wavelength of the photons (m)", DUAL_PMT_WAVELENGTH)
        self.AddParameter("Speed", "Speed of the photons (m/ns)", SPEED_IN_WATER)
        self.AddParameter("NumPhotons", "Photons per frame", 1)
        self.AddParameter("Output", "Name of the output photons", "VtPhotonSeriesMap")
        self.AddOutBox("OutBox")

    def Configure(self):
        path = self.GetParameter("Prefix")
        if not path:
            raise RuntimeError("PhotonsWithSpeed needs a Prefix with the module geometry")
        self.SetInputFiles(path)  # so that a writer of the tray refuses to overwrite it
        self.prefix = list(kerrow.frames(path))  # as VtReader gives them
        self.zeniths = list(self.GetParameter("Zenith"))
        self.module = self.GetParameter("ModuleKey")
        geometries = [f["VtModuleGeoMap"] for f in self.prefix
                      if f.Stop == VtFrame.Geometry and "VtModuleGeoMap" in f]
        if not geometries or self.module not in geometries[-1]:
            raise RuntimeError("PhotonsWithSpeed: no geometry of module %s in %s"
                               % (self.module, path))
        self.geometry = geometries[-1][self.module]
        self.photon = {name: self.GetParameter(name)
                       for name in ("Wavelength", "Speed", "NumPhotons", "Output")}
        self.next_id = 0

    def Process(self):
        if self.prefix:
            self.PushFrame(self.prefix.pop(0))
        elif self.zeniths:
            self.PushFrame(self.photon_frame(self.zeniths.pop(0)))
        else:
            self.RequestSuspension()

    def photon_frame(self, zenith):
        centre, radius = self.geometry.position, self.geometry.radius
        photons = []
        for _ in range(self.photon["NumPhotons"]):
            photon = kerrow.VtPhoton()
            photon.time = 0.0
            photon.weight = 1.0
            photon.wavelength = self.photon["Wavelength"]
            photon.speed = self.photon["Speed"]
            photon.pos = centre + VtPosition(radius * math.sin(zenith), 0.0,
                                             radius * math.cos(zenith))
            photon.dir = VtDirection(zenith, 0.0)  # towards the centre
            photon.id = self.next_id
            self.next_id += 1
            photons.append(photon)
        photon_map = kerrow.VtPhotonSeriesMap()
        photon_map[self.module] = photons
        frame = VtFrame(VtFrame.DAQ)
        frame.Put(self.photon["Output"], photon_map)
        return frame


def add_photons(tray, module, prefix, photons):
    """The photon source and the converter of one module kind."""
    if module == "multi":
        theta, phi = detector.multi_pmt_angles(AIM_PMT)
        tray.AddModule("PhotonCreator", "photons", Prefix=prefix, ModuleKey=detector.MULTI_PMT,
                       PosZenith=[theta], PosAzimuth=[phi], DirZenith=[theta], DirAzimuth=[phi],
                       Wavelength=WAVELENGTHS, NumPhotons=photons)
        tray.AddModule("VtPhotonToMCHitConverterForVESKs", "converter",
                       InputPhotonSeriesMapName="VtPhotonSeriesMap",
                       PMTWavelengthAcceptance=PMT_QUANTUM_EFFICIENCY,
                       PMTAngularAcceptance=PMT_ANGULAR_ACCEPTANCE,
                       GlassAbsorptionLength=GLASS_ABSORPTION_LENGTH,
                       GelAbsorptionLength=GEL_ABSORPTION_LENGTH,
                       GlassThickness=detector.GLASS_THICKNESS)
    else:
        tray.AddModule(PhotonsWithSpeed, "photons", Prefix=prefix, ModuleKey=detector.DUAL_PMT,
                       Zenith=DUAL_PMT_ZENITHS, NumPhotons=photons)
        tray.AddModule("VtPhotonToMCPEConverterForKLAV", "converter",
                       InputPhotonSeriesMapName="VtPhotonSeriesMap",
                       WavelengthAcceptance=DUAL_PMT_WAVELENGTH_ACCEPTANCE,
                       AngularAcceptance=DUAL_PMT_ANGULAR_ACCEPTANCE,
                       IgnoreDOMsWithoutDetectorStatusEntry=True)


def count(frame, key):
    return sum(len(series) for series in frame[key].values()) if key in frame else 0


class Summary:
    """Prints one line per photon frame and keeps the first frame with PMT
    waveforms, for the plot."""

    def __init__(self, photoelectrons):
        self.photoelectrons = photoelectrons
        self.frames = 0
        self.photon_frames = 0
        self.first_with_waveforms = None

    def __call__(self, frame):
        self.frames += 1
        if frame.Stop != VtFrame.DAQ:
            return
        self.photon_frames += 1
        records = [0] * len(DISCRIMINATORS)
        for series in (frame["VeskToTRecords"].values() if "VeskToTRecords" in frame else []):
            for record in series:
                records[DISCRIMINATORS.index(record.discriminator)] += 1
        print("frame %d: %d photons, %d photoelectrons, %d pulses, %d waveforms, "
              "records %s at %s photoelectrons, %d module waveforms" % (
                  self.photon_frames, count(frame, "VtPhotonSeriesMap"),
                  count(frame, self.photoelectrons), count(frame, "MCPulseSeriesMap"),
                  count(frame, "VeskPMTWaveforms"), "/".join(str(n) for n in records),
                  "/".join("%g" % pe for pe in THRESHOLDS_PE),
                  count(frame, "VeskModuleWaveforms")))
        if self.first_with_waveforms is None and count(frame, "VeskPMTWaveforms"):
            self.first_with_waveforms = frame


def times(waveform):
    return [waveform.start_time + i * waveform.bin_width for i in range(len(waveform.trace))]


def pyplot():
    """matplotlib's pyplot, drawing into files only."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot
    return matplotlib.pyplot


def plot(plt, frame, path):
    """Draws the frame's PMT waveforms with the thresholds and the ToT
    records, and its module waveforms, into a PNG file."""
    colours = ["tab:green", "tab:orange", "tab:red", "tab:purple"]
    figure, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(9, 7))
    for key, series in frame["VeskPMTWaveforms"].items():
        for waveform in series:
            top.plot(times(waveform), list(waveform.trace), label="PMT %s" % key)
    for threshold, pe, colour in zip(THRESHOLDS, THRESHOLDS_PE, colours):
        top.axhline(threshold, color=colour, linestyle="--", linewidth=0.8,
                    label="%g photoelectrons (%.3g)" % (pe, threshold))
    for series in frame["VeskToTRecords"].values():
        for record in series:
            i = DISCRIMINATORS.index(record.discriminator)
            top.plot([record.leading_edge_time, record.trailing_edge_time],
                     [THRESHOLDS[i]] * 2, color=colours[i], linewidth=4, solid_capstyle="butt")
    top.set_ylabel("PMT waveform amplitude")
    top.set_title("PMT waveforms, thresholds and time-over-threshold records (thick)")
    top.legend(fontsize="small")
    for key, series in frame["VeskModuleWaveforms"].items():
        for waveform in series:
            bottom.step(times(waveform), list(waveform.trace), where="post",
                        label="module %s" % key)
    bottom.set_xlabel("time (ns)")
    bottom.set_ylabel("module waveform amplitude")
    bottom.legend(fontsize="small")
    figure.tight_layout()
    figure.savefig(path)
    plt.close(figure)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--module", choices=("multi", "dual"), default="multi",
                        help="the module kind to illuminate (default: %(default)s)")
    parser.add_argument("--output", default="photon_chain.vt.zst",
                        help="frame file to write (default: %(default)s)")
    parser.add_argument("--photons", type=int, default=20, help="photons per frame")
    parser.add_argument("--seed", type=int, default=1, help="seed of the random service")
    parser.add_argument("--plot", metavar="FILE.png",
                        help="draw the first frame that has PMT waveforms")
    args = parser.parse_args()
    check_range(parser, "--photons", args.photons)
    check_range(parser, "--seed", args.seed)
    check_file_to_write(parser, "--output", args.output)
    prefix = os.path.join(os.path.dirname(args.output), "detector.vt.zst")
    if same_file(args.output, prefix):
        parser.error("--output: '%s' is the detector file that the run reads" % args.output)
    # Whatever stops the picture stops the run before it starts, not after.
    if args.plot:
        # A name without the ending would get one appended by matplotlib.
        if os.path.splitext(args.plot)[1].lower() != ".png":
            parser.error("--plot: '%s' does not end in .png" % args.plot)
        check_file_to_write(parser, "--plot", args.plot)
        if same_file(args.plot, args.output):
            parser.error("--plot: '%s' is the --output file" % args.plot)
        if same_file(args.plot, prefix):
            parser.error("--plot: '%s' is the detector file that the run reads" % args.plot)
        try:
            plt = pyplot()
        except ImportError as missing:
            parser.error("--plot needs matplotlib (%s)" % missing)

    if not os.path.exists(prefix):
        detector.write(prefix)

    summary = Summary(PHOTOELECTRONS[args.module])
    tray = VtTray()
    tray.context["VtRandomService"] = kerrow.VtMT19937RandomService(seed=args.seed)
    add_photons(tray, args.module, prefix, args.photons)
    tray.AddModule("VeskPMTSimulator", "pmt", Input=summary.photoelectrons)
    tray.AddModule("VeskFrontEndSimulator", "frontend")
    tray.AddModule("VeskDiscriminatorSimulator", "discriminator", Thresholds=THRESHOLDS)
    tray.AddModule("VeskWaveformAdder", "adder")
    tray.AddModule(summary, "summary")
    tray.AddModule("VtWriter", "writer", Filename=args.output)
    tray.Execute()
    print("wrote %d frames to %s" % (summary.frames, args.output))

    if args.plot:
        if summary.first_with_waveforms is None:
            parser.exit(1, "no frame has PMT waveforms: nothing to plot\n")
        plot(plt, summary.first_with_waveforms, args.plot)
        print("drew frame waveforms to %s" % args.plot)


if __name__ == "__main__":
    main()
