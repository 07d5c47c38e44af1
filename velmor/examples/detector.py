#!/usr/bin/env python3
"""Writes the default detector: a prefix file for PhotonCreator and the converters.

    PYTHONPATH=build/lib python3 velmor/examples/detector.py --output detector.vt.zst

The file holds three frames, in this order:

- Geometry: "VtModuleGeoMap", "VtOMGeoMap" and "Subdetectors" ("Vesk" or "KLAV" per module);
- Calibration: "VtCalibration", a relative efficiency of 1.0 for every PMT;
- DetectorStatus: "VtDetectorStatus", every PMT switched on (high voltage 1000 V).

Layout.  Lengths are in metres, in the detector's frame, with z pointing up.
Angles are in radians; a PMT's direction is given by its polar angle theta,
measured from +z, and its azimuth phi, measured from +x towards +y.

- Module (1, 1), the multi-PMT module: a glass sphere of radius 0.178 and glass
  0.0135 thick, centred on (0, 0, 0).  24 PMTs, each facing outwards along its
  own axis: flat windows of radius 0.036, centred 0.155 from the module's
  centre (0.023 inside the surface: 0.0135 of glass, then 0.0095 of gel).
  They sit in four rings of six, at theta = 35, 75, 105 and 145 degrees; in
  each ring phi runs in steps of 60 degrees, from 0 in the first and third
  ring and from 30 degrees in the second and fourth.  PMT 6 r + k is the
  k-th PMT of ring r, so PMT 0 looks along theta 35 degrees, phi 0.  A photon
  of PhotonCreator with PosZenith = DirZenith = theta and PosAzimuth =
  DirAzimuth = phi of a PMT enters the middle of its window head-on.
- Module (1, 2), the dual-PMT module: a sphere of radius 0.1651 (the dual-PMT
  converter's default) centred on (0, 0, -17), looking down (-z).  PMT 1 looks
  along the module's direction, down, from 0.06 below the centre; PMT 0 looks
  the other way, up, from 0.06 above it.  Both have a photocathode area of
  0.0324 (radius 0.1016).
"""

import argparse
import math

import kerrow
from kerrow import ModuleKey, OMKey, VtDirection, VtFrame, VtOrientation, VtPosition, VtTray

from options import check_file_to_write

MULTI_PMT = ModuleKey(1, 1)
MULTI_PMT_CENTRE = (0.0, 0.0, 0.0)
MULTI_PMT_RADIUS = 0.178
GLASS_THICKNESS = 0.0135
WINDOW_RADIUS = 0.036
WINDOW_DISTANCE = 0.155          # from the module's centre to a window's centre
PMT_RINGS = ((35.0, 0.0), (75.0, 30.0), (105.0, 0.0), (145.0, 30.0))  # theta, first phi (deg)
PMTS_PER_RING = 6

DUAL_PMT = ModuleKey(1, 2)
DUAL_PMT_CENTRE = (0.0, 0.0, -17.0)
DUAL_PMT_RADIUS = 0.1651
DUAL_PMT_OFFSET = 0.06           # of each PMT from the module's centre, along z
DUAL_PMT_AREA = math.pi * 0.1016 ** 2

HIGH_VOLTAGE = 1000.0


def multi_pmt_angles(pmt):
    """Polar angle and azimuth (radians) of the direction in which a PMT of
    the multi-PMT module looks."""
    ring, k = divmod(pmt, PMTS_PER_RING)
    theta, phi0 = PMT_RINGS[ring]
    return math.radians(theta), math.radians(phi0 + 360.0 / PMTS_PER_RING * k)


def unit_vector(theta, phi):
    return (math.sin(theta) * math.cos(phi), math.sin(theta) * math.sin(phi), math.cos(theta))


def facing(x, y, z):
    """The orientation that looks along (x, y, z); its up is as close to +z
    as that allows, or +x for a PMT that looks (nearly) along z."""
    up = VtDirection(1.0, 0.0, 0.0) if abs(z) > 0.9 else VtDirection(0.0, 0.0, 1.0)
    return VtOrientation(VtDirection(x, y, z), up)


def pmt_keys():
    """Every PMT of the detector."""
    keys = [OMKey(MULTI_PMT.GetString(), MULTI_PMT.GetOM(), pmt)
            for pmt in range(len(PMT_RINGS) * PMTS_PER_RING)]
    return keys + [OMKey(DUAL_PMT.GetString(), DUAL_PMT.GetOM(), pmt) for pmt in (0, 1)]


def geometry_frame():
    modules = kerrow.VtModuleGeoMap()
    pmts = kerrow.VtOMGeoMap()
    subdetectors = kerrow.VtMapModuleKeyString()

    centre = VtPosition(*MULTI_PMT_CENTRE)
    modules[MULTI_PMT] = kerrow.VtModuleGeo(centre, VtOrientation(), MULTI_PMT_RADIUS)
    subdetectors[MULTI_PMT] = "Vesk"
    for pmt in range(len(PMT_RINGS) * PMTS_PER_RING):
        x, y, z = unit_vector(*multi_pmt_angles(pmt))
        pmts[OMKey(MULTI_PMT.GetString(), MULTI_PMT.GetOM(), pmt)] = kerrow.VtOMGeo(
            centre + VtPosition(WINDOW_DISTANCE * x, WINDOW_DISTANCE * y, WINDOW_DISTANCE * z),
            facing(x, y, z), math.pi * WINDOW_RADIUS ** 2)

    centre = VtPosition(*DUAL_PMT_CENTRE)
    modules[DUAL_PMT] = kerrow.VtModuleGeo(centre, VtOrientation(), DUAL_PMT_RADIUS)
    subdetectors[DUAL_PMT] = "KLAV"
    for pmt, z in ((0, 1.0), (1, -1.0)):  # PMT 0 looks up, PMT 1 down
        pmts[OMKey(DUAL_PMT.GetString(), DUAL_PMT.GetOM(), pmt)] = kerrow.VtOMGeo(
            centre + VtPosition(0.0, 0.0, DUAL_PMT_OFFSET * z), facing(0.0, 0.0, z),
            DUAL_PMT_AREA)

    frame = VtFrame(VtFrame.Geometry)
    frame.Put("VtModuleGeoMap", modules)
    frame.Put("VtOMGeoMap", pmts)
    frame.Put("Subdetectors", subdetectors)
    return frame


def calibration_frame():
    calibration = kerrow.VtCalibration()
    for key in pmt_keys():
        entry = kerrow.VtDOMCalibration()
        entry.relativeDomEff = 1.0
        calibration.domCal[key] = entry
    frame = VtFrame(VtFrame.Calibration)
    frame.Put("VtCalibration", calibration)
    return frame


def detector_status_frame():
    status = kerrow.VtDetectorStatus()
    for key in pmt_keys():
        entry = kerrow.VtDOMStatus()
        entry.pmtHV = HIGH_VOLTAGE
        status.domStatus[key] = entry
    frame = VtFrame(VtFrame.DetectorStatus)
    frame.Put("VtDetectorStatus", status)
    return frame


def frames():
    return [geometry_frame(), calibration_frame(), detector_status_frame()]


class FrameList(kerrow.VtModule):
    """A driving module that pushes the frames of its "Frames" parameter,
    one per call, then ends the run."""

    def __init__(self, context):
        kerrow.VtModule.__init__(self, context)
        self.AddParameter("Frames", "The frames to push", [])
        self.AddOutBox("OutBox")

    def Configure(self):
        self.frames = list(self.GetParameter("Frames"))

    def Process(self):
        if not self.frames:
            self.RequestSuspension()
            return
        self.PushFrame(self.frames.pop(0))


def write(path):
    """Writes the default detector to path (compressed by its extension, as
    VtWriter does) and returns the path."""
    tray = VtTray()
    tray.AddModule(FrameList, "detector", Frames=frames())
    tray.AddModule("VtWriter", "writer", Filename=str(path))
    tray.Execute()
    return str(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default="detector.vt.zst",
                        help="prefix file to write (default: %(default)s)")
    args = parser.parse_args()
    check_file_to_write(parser, "--output", args.output)
    write(args.output)
    print("wrote the default detector to %s" % args.output)


if __name__ == "__main__":
    main()
