"""Photons to time-over-threshold records: the photon source replays a prefix
file, a converter turns its photons into photoelectrons, the electronics chain
takes them on, and the frames go to a file and come back."""

import math

import pytest

import kerrow
from kerrow import ModuleKey, OMKey, VtDirection, VtFrame, VtOrientation, VtPosition, VtTray
from kerrow.raylux import VtRayluxConstant, VtRayluxPolynomial
from kerrow.testing import ModuleHarness, capture_log
import velmor  # noqa: F401  registers the modules and readout classes

# A multi-PMT module off the origin and tilted, with four windows of radius
# 3 cm, 12.5 cm from its centre, each facing outwards along its axis.  The
# tilt must play no part: photons are placed and traced in the detector's
# frame.  Centre and radius are exact in binary, so that photons land exactly
# on the sphere: one a rounding error inside it would have its efficiency
# scaled up, and at an acceptance of 1 its probability would exceed 1.
VESK = ModuleKey(1, 1)
VESK_CENTRE = VtPosition(8.0, -4.0, 2.0)
VESK_RADIUS = 0.25
VESK_WINDOWS = {0: (0, 0, 1), 1: (0, 0, -1), 2: (1, 0, 0), 3: (0, 1, 0)}
WINDOW_AREA = math.pi * 0.03 ** 2

# A dual-PMT module that looks down: PMT 1 looks with it, PMT 0 the other way.
# Its radius is the dual-PMT converter's default.
KLAV = ModuleKey(2, 7)
KLAV_CENTRE = VtPosition(-3.0, 4.0, -20.0)
KLAV_RADIUS = 0.1651

GCD = (VtFrame.Geometry, VtFrame.Calibration, VtFrame.DetectorStatus)
ELECTRONICS_MAPS = {"MCPulseSeriesMap", "VeskPMTWaveforms", "VeskToTRecords",
                    "VeskModuleWaveforms"}
PHOTON_SOURCE_KEYS = {"VtPhotonSeriesMap", "VtMCTRee"}


def facing(x, y, z):
    """The orientation that looks along (x, y, z)."""
    up = VtDirection(1, 0, 0) if abs(x) < 0.5 else VtDirection(0, 0, 1)
    return VtOrientation(VtDirection(x, y, z), up)


def geometry_frame():
    modules = kerrow.VtModuleGeoMap()
    pmts = kerrow.VtOMGeoMap()
    modules[VESK] = kerrow.VtModuleGeo(VESK_CENTRE, facing(0.3, 0.2, -1.0), VESK_RADIUS)
    for pmt, (x, y, z) in VESK_WINDOWS.items():
        pmts[OMKey(1, 1, pmt)] = kerrow.VtOMGeo(
            VESK_CENTRE + VtPosition(0.125 * x, 0.125 * y, 0.125 * z), facing(x, y, z), WINDOW_AREA)
    modules[KLAV] = kerrow.VtModuleGeo(KLAV_CENTRE, VtOrientation(), KLAV_RADIUS)
    pmts[OMKey(2, 7, 0)] = kerrow.VtOMGeo(KLAV_CENTRE + VtPosition(0, 0, 0.1), facing(0, 0, 1),
                                          WINDOW_AREA)
    pmts[OMKey(2, 7, 1)] = kerrow.VtOMGeo(KLAV_CENTRE + VtPosition(0, 0, -0.1), VtOrientation(),
                                          WINDOW_AREA)
    subdetectors = kerrow.VtMapModuleKeyString()
    subdetectors[VESK] = "Vesk"
    subdetectors[KLAV] = "KLAV"
    frame = VtFrame(VtFrame.Geometry)
    frame.Put("VtModuleGeoMap", modules)
    frame.Put("VtOMGeoMap", pmts)
    frame.Put("Subdetectors", subdetectors)
    return frame


def write_prefix(path, stops=GCD, klav_pmt0_voltage=1000.0):
    """Writes one frame of each stop to path: the geometry above, an empty
    calibration, and a status that switches on both dual-PMT module PMTs
    (PMT 0 with the given high voltage)."""
    frames = {VtFrame.Geometry: geometry_frame()}
    frames[VtFrame.Calibration] = VtFrame(VtFrame.Calibration)
    frames[VtFrame.Calibration].Put("VtCalibration", kerrow.VtCalibration())
    status = kerrow.VtDetectorStatus()
    for pmt, voltage in ((0, klav_pmt0_voltage), (1, 1000.0)):
        entry = kerrow.VtDOMStatus()
        entry.pmtHV = voltage
        status.domStatus[OMKey(2, 7, pmt)] = entry
    frames[VtFrame.DetectorStatus] = VtFrame(VtFrame.DetectorStatus)
    frames[VtFrame.DetectorStatus].Put("VtDetectorStatus", status)

    writer = ModuleHarness("VtWriter", Filename=str(path))
    for stop in stops:
        writer.push(frames[stop])
    writer.finish()
    return str(path)


def read_back(path):
    frames = []
    tray = VtTray()
    tray.AddModule("VtReader", "reader", Filename=str(path))
    tray.AddModule(lambda frame: frames.append(frame), "keep")
    tray.Execute()
    return frames


def own_keys(frame):
    return {key for key in frame.keys() if not frame.IsForeign(key)}


def photon_creator(tray, prefix, module, zeniths, azimuths, dir_zeniths=None, photons=3):
    """Photons on the module's sphere at the given position angles; by
    default each travels straight to the centre."""
    tray.AddModule("PhotonCreator", "photons", Prefix=prefix, ModuleKey=module,
                   PosZenith=zeniths, PosAzimuth=azimuths,
                   DirZenith=zeniths if dir_zeniths is None else dir_zeniths,
                   DirAzimuth=azimuths, Wavelength=[400e-9], NumPhotons=photons)


@pytest.mark.parametrize("zenith, azimuth, pmt", [
    (0.0, 0.0, 0),
    (math.pi, 0.0, 1),
    (math.pi / 2, 0.0, 2),
    (math.pi / 2, math.pi / 2, 3),
    (math.pi / 4, 0.0, None),  # passes between the windows
])
def test_photons_aimed_at_a_window_run_through_the_whole_chain(tmp_path, zenith, azimuth, pmt):
    prefix = write_prefix(tmp_path / "gcd.vt")
    output = tmp_path / "out.vt.gz"
    tray = VtTray()
    tray.context["VtRandomService"] = kerrow.VtMT19937RandomService(seed=1)
    photon_creator(tray, prefix, VESK, [zenith], [azimuth])
    # Acceptances of 1 and no absorption: a photon that enters a window is
    # detected whatever the draw.
    tray.AddModule("VtPhotonToMCHitConverterForVESKs", "vesk",
                   InputPhotonSeriesMapName="VtPhotonSeriesMap", IgnoreSubdetectors=["KLAV"],
                   PMTWavelengthAcceptance=VtRayluxConstant(1.0),
                   PMTAngularAcceptance=VtRayluxConstant(1.0),
                   GlassAbsorptionLength=VtRayluxConstant(math.inf),
                   GelAbsorptionLength=VtRayluxConstant(math.inf), GlassThickness=0.01)
    tray.AddModule("VeskPMTSimulator", "pmt", Input="MCHitSeriesMap")
    tray.AddModule("VeskFrontEndSimulator", "frontend")
    tray.AddModule("VeskDiscriminatorSimulator", "discriminator",
                   Thresholds=[0.5e-12, 1.0e-12, 2.0e-12, 4.0e-12])
    tray.AddModule("VeskWaveformAdder", "adder")
    tray.AddModule("VtWriter", "writer", Filename=str(output))
    with capture_log() as records:
        tray.Execute()
    # Photons on the sphere, aimed at its centre: nothing to warn about.
    assert [r.text for r in records if r.level >= 4] == []

    frames = read_back(output)
    assert [f.Stop for f in frames] == list(GCD) + [VtFrame.DAQ]
    frame = frames[-1]
    assert frame.IsForeign("VtModuleGeoMap") and frame.IsForeign("VtOMGeoMap")
    hits = frame["MCHitSeriesMap"]
    if pmt is None:
        assert own_keys(frame) == PHOTON_SOURCE_KEYS | {"MCHitSeriesMap"}
        assert len(hits) == 0
        return

    assert own_keys(frame) == PHOTON_SOURCE_KEYS | {"MCHitSeriesMap"} | ELECTRONICS_MAPS
    key = OMKey(1, 1, pmt)
    primary = frame["VtMCTRee"].GetPrimaries()[0]
    assert list(hits.keys()) == [key]
    assert [(pe.time, pe.npe, pe.ID) for pe in hits[key]] == [(0.0, 1, primary.ID)] * 3
    for name in ("MCPulseSeriesMap", "VeskPMTWaveforms", "VeskToTRecords"):
        assert list(frame[name].keys()) == [key], name
    assert len(frame["MCPulseSeriesMap"][key]) == 3
    assert len(frame["VeskPMTWaveforms"][key]) == 1
    assert len(frame["VeskToTRecords"][key]) > 0
    assert list(frame["VeskModuleWaveforms"].keys()) == [VESK]


def klav_converter(tray, **parameters):
    # The angular acceptance (1 + c) / 2 is 1 head-on and 0 from behind, so
    # the direction of travel alone picks the PMT.
    tray.AddModule("VtPhotonToMCPEConverterForKLAV", "klav",
                   InputPhotonSeriesMapName="VtPhotonSeriesMap",
                   WavelengthAcceptance=VtRayluxConstant(1.0),
                   AngularAcceptance=VtRayluxPolynomial([0.5, 0.5]), **parameters)


@pytest.mark.parametrize("pmt0_voltage, detected", [(1000.0, True), (0.0, False)])
def test_dual_pmt_chain_splits_by_direction_and_honours_the_status(tmp_path, pmt0_voltage,
                                                                    detected):
    prefix = write_prefix(tmp_path / "gcd.vt", klav_pmt0_voltage=pmt0_voltage)
    output = tmp_path / "out.vt"
    summary = kerrow.VtMapSummaryService()
    tray = VtTray()
    tray.context["VtRandomService"] = kerrow.VtMT19937RandomService(seed=2)
    tray.context["VtSummaryService"] = summary
    # From the top of the module: travelling down, then up.
    photon_creator(tray, prefix, KLAV, [0.0], [0.0], dir_zeniths=[0.0, math.pi], photons=2)
    klav_converter(tray, IgnoreDOMsWithoutDetectorStatusEntry=True)
    tray.AddModule("VeskPMTSimulator", "pmt")
    tray.AddModule("VtWriter", "writer", Filename=str(output))
    tray.Execute()

    frames = read_back(output)
    assert [f.Stop for f in frames] == list(GCD) + [VtFrame.DAQ] * 2
    for frame, pmt in zip(frames[3:], (0, 1)):
        pes = frame["MCPESeriesMap"]
        if not detected:
            # A PMT without high voltage switches the module off.
            assert own_keys(frame) == PHOTON_SOURCE_KEYS | {"MCPESeriesMap"}
            assert len(pes) == 0
            continue
        assert own_keys(frame) == PHOTON_SOURCE_KEYS | {"MCPESeriesMap", "MCPulseSeriesMap"}
        key = OMKey(2, 7, pmt)
        assert list(pes.keys()) == [key] and list(frame["MCPulseSeriesMap"].keys()) == [key]
        primary = frame["VtMCTRee"].GetPrimaries()[0]
        assert [(pe.npe, pe.ID) for pe in pes[key]] == [(1, primary.ID)] * 2
        # The source's photons have no speed, so their arrival times are NaN.
        assert all(math.isnan(pe.time) for pe in pes[key])
    assert dict(summary.items()) == {
        "VtPhotonToMCPEConverter_klav_NumGeneratedHits": 4.0 if detected else 0.0}


@pytest.mark.parametrize("stops, parameters, text", [
    ((VtFrame.Geometry, VtFrame.DetectorStatus), {},
     "no Calibration frame yet, but received a Physics frame."),
    ((VtFrame.Geometry, VtFrame.Calibration), {"IgnoreDOMsWithoutDetectorStatusEntry": True},
     "no DetectorStatus frame yet, but received a Physics frame."),
])
def test_dual_pmt_chain_without_a_required_prefix_frame_stops(tmp_path, stops, parameters, text):
    prefix = write_prefix(tmp_path / "gcd.vt", stops=stops)
    tray = VtTray()
    tray.context["VtRandomService"] = kerrow.VtMT19937RandomService(seed=3)
    photon_creator(tray, prefix, KLAV, [0.0], [0.0])
    klav_converter(tray, **parameters)
    with capture_log():
        with pytest.raises(RuntimeError) as failure:
            tray.Execute()
    assert str(failure.value) == (
        text + " (in virtual void VtPhotonToMCPEConverterForKLAV::DAQ(VtFramePtr))")
