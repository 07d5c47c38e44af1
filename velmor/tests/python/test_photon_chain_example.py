"""The main-job example runs on both module kinds, and what it writes is
physics: as many photoelectrons as the acceptances it sets let through, pulses
one transit time after their photons, records at every threshold that a
waveform crosses, and a picture."""

import math
import os
import re
import subprocess
import sys

import pytest

import kerrow
from kerrow import OMKey, VtDirection, VtFrame, VtPosition, VtTray
from kerrow.raylux import VtRayluxConstant
from kerrow.testing import ModuleHarness
import velmor

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples")
sys.path.insert(0, EXAMPLES)
import detector  # noqa: E402
import photon_chain  # noqa: E402

PHOTONS = 200
TRANSIT_TIME, TTS = 10.0, 1.7  # VeskPMTSimulator's defaults, which the example keeps
KINDS = {"multi": detector.MULTI_PMT, "dual": detector.DUAL_PMT}


@pytest.fixture(scope="module", params=sorted(KINDS))
def run(request, tmp_path_factory):
    """Runs the example once per module kind; gives the kind, its printed
    lines, the frames of its file, the picture's path and the file's."""
    directory = tmp_path_factory.mktemp(request.param)
    output, picture = directory / "out.vt.zst", directory / "frame.png"
    result = subprocess.run(
        [sys.executable, os.path.join(EXAMPLES, "photon_chain.py"), "--module", request.param,
         "--photons", str(PHOTONS), "--seed", "7", "--output", str(output), "--plot", str(picture)],
        cwd=directory, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert (directory / "detector.vt.zst").exists()

    frames = []
    tray = VtTray()
    tray.AddModule("VtReader", "reader", Filename=str(output))
    tray.AddModule(frames.append, "keep")
    tray.Execute()
    return request.param, result.stdout.splitlines(), frames, picture, output


def photon_frames(frames):
    return [frame for frame in frames if frame.Stop == VtFrame.DAQ]


def count(frame, key):
    return sum(len(series) for series in frame[key].values()) if key in frame else 0


def multi_pmt_probability(wavelength):
    """A photon entering the middle of a window head-on: glass, then gel,
    then the photocathode."""
    gel = detector.MULTI_PMT_RADIUS - detector.WINDOW_DISTANCE - detector.GLASS_THICKNESS
    transmission = math.exp(
        -detector.GLASS_THICKNESS / photon_chain.GLASS_ABSORPTION_LENGTH.Evaluate(wavelength)
        - gel / photon_chain.GEL_ABSORPTION_LENGTH.Evaluate(wavelength))
    angular = photon_chain.PMT_ANGULAR_ACCEPTANCE.Evaluate(1.0)
    return transmission * angular * photon_chain.PMT_QUANTUM_EFFICIENCY.Evaluate(wavelength)


def expected_probabilities(kind, photon):
    """Detection probability on each PMT of the module for one photon."""
    if kind == "multi":
        return {photon_chain.AIM_PMT: multi_pmt_probability(photon.wavelength)}
    # The module looks down; c = 1 for light from below, where PMT 1 looks.
    c = photon.dir.z
    q = photon_chain.DUAL_PMT_WAVELENGTH_ACCEPTANCE.Evaluate(photon.wavelength)
    angular = photon_chain.DUAL_PMT_ANGULAR_ACCEPTANCE.Evaluate
    return {0: q * angular(-c), 1: q * angular(c)}


def test_a_photon_aimed_at_each_multi_pmt_module_pmt_enters_its_window():
    geometry = detector.geometry_frame()
    frame = VtFrame(VtFrame.DAQ)
    for key in ("VtModuleGeoMap", "VtOMGeoMap"):
        frame.Put(key, geometry[key])
    # One photon per PMT, at its angles, with the PMT number as its time;
    # and one at the top of the sphere, which lies between the windows.
    aims = [(pmt, detector.multi_pmt_angles(pmt)) for pmt in range(24)] + [(-1, (0.0, 0.0))]
    photons = []
    for time, (theta, phi) in aims:
        photon = kerrow.VtPhoton()
        photon.time, photon.weight, photon.wavelength = float(time), 1.0, 400e-9
        x, y, z = detector.unit_vector(theta, phi)
        r = detector.MULTI_PMT_RADIUS
        photon.pos = VtPosition(r * x, r * y, r * z)
        photon.dir = VtDirection(theta, phi)
        photons.append(photon)
    photon_map = kerrow.VtPhotonSeriesMap()
    photon_map[detector.MULTI_PMT] = photons
    frame.Put("VtPhotonSeriesMap", photon_map)

    converter = ModuleHarness(
        "VtPhotonToMCHitConverterForVESKs",
        context={"VtRandomService": kerrow.VtScriptedRandomService(uniform=[0.0] * len(aims))},
        InputPhotonSeriesMapName="VtPhotonSeriesMap",
        PMTWavelengthAcceptance=VtRayluxConstant(0.5), PMTAngularAcceptance=VtRayluxConstant(1.0),
        GlassAbsorptionLength=VtRayluxConstant(math.inf),
        GelAbsorptionLength=VtRayluxConstant(math.inf), GlassThickness=detector.GLASS_THICKNESS)
    (out,) = converter.push(frame)
    hits = {key.GetPMT(): [pe.time for pe in series]
            for key, series in out["MCHitSeriesMap"].items()}
    assert hits == {pmt: [float(pmt)] for pmt in range(24)}


def test_frames_are_the_detector_then_one_per_photon_combination(run):
    kind, lines, frames, _, output = run
    stops = [frame.Stop for frame in frames]
    combinations = len(photon_chain.WAVELENGTHS if kind == "multi"
                       else photon_chain.DUAL_PMT_ZENITHS)
    assert stops == [VtFrame.Geometry, VtFrame.Calibration, VtFrame.DetectorStatus] + \
        [VtFrame.DAQ] * combinations
    assert lines[-2:] == ["wrote %d frames to %s" % (len(frames), output),
                          "drew frame waveforms to %s" % run[3]]
    photoelectrons = photon_chain.PHOTOELECTRONS[kind]
    for number, (frame, line) in enumerate(zip(photon_frames(frames), lines), 1):
        records = [0] * 4
        for series in frame["VeskToTRecords"].values() if "VeskToTRecords" in frame else []:
            for record in series:
                records[photon_chain.DISCRIMINATORS.index(record.discriminator)] += 1
        assert line == (
            "frame %d: %d photons, %d photoelectrons, %d pulses, %d waveforms, records %s at "
            "0.25/0.5/1.5/2.5 photoelectrons, %d module waveforms" % (
                number, PHOTONS, count(frame, photoelectrons), count(frame, "MCPulseSeriesMap"),
                count(frame, "VeskPMTWaveforms"), "/".join(map(str, records)),
                count(frame, "VeskModuleWaveforms")))


def test_photoelectrons_follow_the_acceptances(run):
    kind, _, frames, _, _ = run
    module = KINDS[kind]
    seen = 0
    for frame in photon_frames(frames):
        photons = frame["VtPhotonSeriesMap"][module]
        assert len(photons) == PHOTONS
        pes = frame[photon_chain.PHOTOELECTRONS[kind]]
        expected = expected_probabilities(kind, photons[0])
        assert {key.GetPMT() for key in pes.keys()} <= set(expected)
        for pmt, p in expected.items():
            key = OMKey(module.GetString(), module.GetOM(), pmt)
            n = len(pes[key]) if key in pes else 0
            sigma = math.sqrt(PHOTONS * p * (1.0 - p))
            assert abs(n - PHOTONS * p) <= 4.0 * sigma + 1.0, (pmt, photons[0].wavelength, n, p)
            seen += n
    assert seen > 0


def test_pulses_come_one_transit_time_after_their_photons(run):
    kind, _, frames, _, _ = run
    delays = []
    for frame in photon_frames(frames):
        photon_times = {photon.time for photon in frame["VtPhotonSeriesMap"][KINDS[kind]]}
        pes = frame[photon_chain.PHOTOELECTRONS[kind]]
        for key, series in pes.items():
            pulses = frame["MCPulseSeriesMap"][key]
            assert len(pulses) == len(series)
            for pe, pulse in zip(series, pulses):
                # A photoelectron keeps its photon's time (the dual-PMT
                # converter needs the photon's speed for that).
                assert pe.time in photon_times
                assert pulse.charge == pytest.approx(5e6)
                delays.append(pulse.time - pe.time)
    assert delays
    assert all(abs(delay - TRANSIT_TIME) < 5.0 * TTS for delay in delays)
    mean = sum(delays) / len(delays)
    assert abs(mean - TRANSIT_TIME) < 4.0 * TTS / math.sqrt(len(delays))


def test_every_threshold_that_a_waveform_crosses_gives_records(run):
    kind, _, frames, _, _ = run
    for frame in photon_frames(frames):
        waveforms = frame["VeskPMTWaveforms"] if "VeskPMTWaveforms" in frame else {}
        pes = frame[photon_chain.PHOTOELECTRONS[kind]]
        assert set(waveforms.keys()) == set(pes.keys())
        for key, series in waveforms.items():
            (waveform,) = series
            codes = {record.discriminator for record in frame["VeskToTRecords"][key]}
            crossed = {code for code, threshold in zip(photon_chain.DISCRIMINATORS,
                                                       photon_chain.THRESHOLDS)
                       if max(waveform.trace) > threshold}
            assert codes == crossed
            # Even one photoelectron crosses the two lower thresholds.
            assert {velmor.VeskToTRecord.DISC1, velmor.VeskToTRecord.DISC2} <= codes
        modules = frame["VeskModuleWaveforms"] if "VeskModuleWaveforms" in frame else {}
        assert list(modules.keys()) == ([KINDS[kind]] if waveforms else [])


def test_the_thresholds_are_fractions_of_the_single_photoelectron_peak():
    pulses = kerrow.VtMCPulseSeriesMap()
    pulse = kerrow.VtMCPulse()
    pulse.time, pulse.charge = 100.0, 5e6  # one photoelectron at the default gain
    pulses[OMKey(1, 1, 0)] = [pulse]
    frame = VtFrame(VtFrame.DAQ)
    frame.Put("MCPulseSeriesMap", pulses)
    (out,) = ModuleHarness("VeskFrontEndSimulator").push(frame)
    peak = max(out["VeskPMTWaveforms"][OMKey(1, 1, 0)][0].trace)
    assert peak == pytest.approx(photon_chain.SPE_PEAK, rel=0.002)
    assert photon_chain.THRESHOLDS == [pe * photon_chain.SPE_PEAK
                                       for pe in photon_chain.THRESHOLDS_PE]


EXAMPLE = os.path.join(EXAMPLES, "photon_chain.py")
# Runs the example as if matplotlib were not installed.
WITHOUT_MATPLOTLIB = ["-c", """import runpy, sys
sys.modules["matplotlib"] = None
sys.argv[0] = %r
sys.path.insert(0, %r)
runpy.run_path(sys.argv[0], run_name="__main__")
""" % (EXAMPLE, EXAMPLES)]


# Each command, the usage error it ends with, and whether the folder holds
# the detector file already (which must then stay as it was).
USAGE_ERRORS = {
    "negative seed": ([EXAMPLE, "--seed", "-1"], "--seed must be from 0 to 4294967295", False),
    "seed beyond 32 bits": ([EXAMPLE, "--seed", str(2 ** 32)],
                            "--seed must be from 0 to 4294967295", False),
    "negative photons": ([EXAMPLE, "--photons", "-1"], "--photons must be from 0 to 4294967295",
                         False),
    "photons beyond 32 bits": ([EXAMPLE, "--photons", str(2 ** 32)],
                               "--photons must be from 0 to 4294967295", False),
    "no plot folder": ([EXAMPLE, "--plot", os.path.join("missing", "frame.png")],
                       "--plot: there is no folder 'missing'", False),
    "no matplotlib": (WITHOUT_MATPLOTLIB + ["--plot", "frame.png"], "--plot needs matplotlib (",
                      False),
    "plot without .png": ([EXAMPLE, "--plot", "waves"], "--plot: 'waves' does not end in .png",
                          False),
    "plot into a folder's name": ([EXAMPLE, "--plot", "."], "--plot: '.' does not end in .png",
                                  False),
    "plot onto the output": ([EXAMPLE, "--output", "out.png", "--plot", "./out.png"],
                             "--plot: './out.png' is the --output file", False),
    "empty output": ([EXAMPLE, "--output", ""], "--output must name a file", False),
    "no output folder": ([EXAMPLE, "--output", os.path.join("missing", "out.vt.zst")],
                         "--output: there is no folder 'missing'", False),
    "output is a folder": ([EXAMPLE, "--output", "."], "--output: '.' is a folder", False),
    "output is the detector": ([EXAMPLE, "--output", "detector.vt.zst"],
                               "--output: 'detector.vt.zst' is the detector file that the run "
                               "reads", False),
    "dual output onto the detector": (
        [EXAMPLE, "--module", "dual", "--output", "./detector.vt.zst"],
        "--output: './detector.vt.zst' is the detector file that the run reads", True),
}


@pytest.mark.parametrize("command, error, prefix", USAGE_ERRORS.values(),
                         ids=USAGE_ERRORS.keys())
def test_options_that_cannot_work_stop_it_before_the_run(tmp_path, command, error, prefix):
    if prefix:
        detector.write(str(tmp_path / "detector.vt.zst"))
        written = (tmp_path / "detector.vt.zst").read_bytes()
    result = subprocess.run([sys.executable] + command, cwd=tmp_path, capture_output=True,
                            text=True)
    assert result.returncode == 2 and result.stdout == ""
    assert result.stderr.splitlines()[-1].startswith("photon_chain.py: error: " + error)
    if prefix:
        assert os.listdir(tmp_path) == ["detector.vt.zst"]
        assert (tmp_path / "detector.vt.zst").read_bytes() == written
    else:
        assert os.listdir(tmp_path) == []  # not even the detector: the run never began


def test_a_plot_through_a_link_to_the_detector_stops_it_before_the_run(tmp_path):
    detector.write(str(tmp_path / "detector.vt.zst"))
    written = (tmp_path / "detector.vt.zst").read_bytes()
    os.symlink("detector.vt.zst", str(tmp_path / "picture.png"))
    result = subprocess.run([sys.executable, EXAMPLE, "--plot", "picture.png"], cwd=tmp_path,
                            capture_output=True, text=True)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr.splitlines()[-1] == (
        "photon_chain.py: error: --plot: 'picture.png' is the detector file that the run reads")
    assert sorted(os.listdir(tmp_path)) == ["detector.vt.zst", "picture.png"]
    assert (tmp_path / "detector.vt.zst").read_bytes() == written


def test_the_dual_modules_source_keeps_a_writer_off_its_prefix(tmp_path):
    prefix = str(tmp_path / "detector.vt.zst")
    detector.write(prefix)
    written = (tmp_path / "detector.vt.zst").read_bytes()
    tray = VtTray()
    tray.AddModule(photon_chain.PhotonsWithSpeed, "photons", Prefix=prefix,
                   Zenith=photon_chain.DUAL_PMT_ZENITHS)
    tray.AddModule("VtWriter", "writer", Filename=prefix)
    with kerrow.testing.capture_log():
        with pytest.raises(RuntimeError, match=re.escape(
                "Module 'writer': Filename '%s' is the file '%s' that the module 'photons' "
                "reads" % (prefix, prefix))):
            tray.Execute()
    assert (tmp_path / "detector.vt.zst").read_bytes() == written


def test_the_picture_is_a_png_of_the_waveforms(run):
    import matplotlib.image

    picture = run[3]
    with open(picture, "rb") as image:
        assert image.read(8) == b"\x89PNG\r\n\x1a\n"
    assert os.path.getsize(picture) > 20000
    pixels = matplotlib.image.imread(str(picture))
    height, width = pixels.shape[:2]
    assert height >= 400 and width >= 600
    assert pixels.std() > 0.01  # drawn on, not blank
