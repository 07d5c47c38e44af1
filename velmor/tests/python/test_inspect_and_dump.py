"""The framework's user tools on velmor: its modules' parameters, and the
files of the electronics example with and without velmor loaded."""

import os
import subprocess
import sys

import pytest

import kerrow
import velmor  # noqa: F401

EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "electronics_chain.py")


def run(*arguments):
    return subprocess.run([sys.executable] + list(arguments), capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=os.path.dirname(kerrow.__path__[0])))


# The dual-PMT converter's own parameters (its base adds "If" first), with
# their defaults and help texts exactly as declared.
KLAV_PARAMETERS = [
    ("RandomService", "None",
     "A random number generating service (derived from VtRandomService)."),
    ("InputPhotonSeriesMapName", "'PropagatedPhotons'",
     "Name of the input VtPhotonSeriesMap frame object."),
    ("OutputMCPESeriesMapName", "'MCPESeriesMap'", "Name of the output VtMCPESeries frame object."),
    ("WavelengthAcceptance", "None",
     "Wavelength acceptance of the (D)OM as a VtWlenDependedValue object."),
    ("AngularAcceptance", "None",
     "Angular acceptance of the (D)OM as a VtWlenDependedValue object."),
    ("DOMOversizeFactor", "1.0",
     "Specifiy the \"oversize factor\" (i.e. DOM radius scaling factor) you used during the "
     "Raylux run.\nThe photon arrival times will be corrected. In practice this means your "
     "large spherical DOMs will\nbecome ellipsoids."),
    ("DOMPancakeFactor", "1.0",
     "Specifiy the \"pancake factor\" of a DOM. This is the factor a DOM has been *shrunk* "
     "again\n(in the direction of the photon) after oversizing. You should set this to "
     "whatever\nvalue you used during running VtRayluxModule. And most of the time this is the "
     "same as the\noversize factor."),
    ("DOMRadiusWithoutOversize", "0.1651",
     "Specifiy the DOM radius. Do not include oversize factors here."),
    ("DefaultRelativeDOMEfficiency", "1.0",
     "Default relative efficiency. This value is used if no entry is available from "
     "VtCalibration."),
    ("ReplaceRelativeDOMEfficiencyWithDefault", "False",
     "Always use the default relative efficiency, ignore other values from VtCalibration."),
    ("IgnoreDOMsWithoutDetectorStatusEntry", "False",
     "Do not generate hits for OMKeys not found in the VtDetectorStatus.VtDOMStatusMap"),
    ("IgnoreVantorDOMs", "False", "Do not generate hits for OMKeys for Vantor"),
    ("OnlyWarnAboutInvalidPhotonPositions", "False",
     "Make photon position/radius check a warning only (instead of a fatal condition)"),
]


def parse_table(lines):
    """(name, default, help) of each row of one module's table; the help
    column starts where the header's "help" does."""
    help_at = lines[0].index("help")
    rows = []
    for line in lines[1:]:
        if line[:help_at].strip():
            name, default = line[:help_at].split(None, 1)
            rows.append([name, default.strip(), line[help_at:]])
        else:
            rows[-1][2] += "\n" + line[help_at:]
    return [tuple(row) for row in rows]


def test_inspect_velmor_shows_every_parameter_of_the_dual_pmt_converter():
    result = run("-m", "kerrow.inspect", "velmor")
    assert result.returncode == 0, result.stderr
    tables = [t.splitlines() for t in result.stdout.split("\n\n")]
    assert [t[0] for t in tables] == ["%s (velmor)" % m for m in kerrow.modules()
                                      if kerrow._kerrow._module_project(m) == "velmor"]
    klav = [t for t in tables if t[0] == "VtPhotonToMCPEConverterForKLAV (velmor)"][0]
    rows = parse_table(klav[1:])
    assert rows[0][0] == "If" and rows[1:] == KLAV_PARAMETERS
    assert [p[:2] for p in kerrow.parameters("VtPhotonToMCPEConverterForKLAV")[1:]] == [
        (name, eval(default)) for name, default, _ in KLAV_PARAMETERS]
    one = run("-m", "kerrow.inspect", "velmor", "VeskPMTSimulator").stdout
    assert one.startswith("VeskPMTSimulator (velmor)\n") and "\n\n" not in one


UNKNOWN = "'%s' is no project that loads, and no loaded project (%s) registers a module class " \
    "of that name"


@pytest.mark.parametrize("arguments, told", [
    (["VeskPMTSimulator"], UNKNOWN % ("VeskPMTSimulator", "kerrow") +
     "; name its project first, as in: python3 -m kerrow.inspect velmor VeskPMTSimulator"),
    (["velmor", "VeskPMTSimulatr"], UNKNOWN % ("VeskPMTSimulatr", "kerrow, velmor") +
     "; did you mean 'VeskPMTSimulator', 'VeskFrontEndSimulator' or "
     "'VeskDiscriminatorSimulator'?"),
    (["velmor", "veskwaveformadder"], UNKNOWN % ("veskwaveformadder", "kerrow, velmor") +
     "; did you mean 'VeskWaveformAdder'?"),
    (["velmor", "Nothing"], UNKNOWN % ("Nothing", "kerrow, velmor")),  # nothing close
    (["velmr"], "no project velmr; did you mean velmor?"),
    (["./velmor"], "no project ./velmor; did you mean velmor?"),
    (["velmr", "VeskPMTSimulator"], "no project velmr; did you mean velmor?"),
], ids=["project not named", "misspelt", "case", "nothing close", "misspelt project",
        "project as a path", "misspelt project before a module"])
def test_inspect_of_an_unknown_name_says_what_to_name(arguments, told):
    result = run("-m", "kerrow.inspect", *arguments)
    # Only the advice: no log of a load that was never worth trying, no traceback.
    assert (result.returncode, result.stdout, result.stderr) == (
        1, "", "python3 -m kerrow.inspect: %s\n" % told)


@pytest.mark.parametrize("name", ["libvelmor", "libvelmor.so", "velmor.so"])
def test_a_project_named_by_its_library_loads_as_by_its_name(name):
    by_name = run("-m", "kerrow.inspect", "velmor")
    result = run("-m", "kerrow.inspect", name)
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == by_name.stdout


@pytest.mark.parametrize("name, told", [
    ("./velmor", "'./velmor' is not a project library name."),
    ("foo.bar", "Cannot load the project library 'foo.bar'"),
    ("libvelmr", "Cannot load the project library 'libvelmr'"),
])
def test_dump_of_a_project_that_does_not_load_says_why(tmp_path, name, told):
    result = run("-m", "kerrow.dump", "--load", name, str(tmp_path / "none.vt"))
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr.startswith("FATAL (load_project): " + told), result.stderr
    assert "Traceback" not in result.stderr


def test_a_misspelt_parameter_names_the_closest():
    tray = kerrow.VtTray()
    with kerrow.testing.capture_log(), pytest.raises(RuntimeError) as error:
        tray.AddModule("VeskPMTSimulator", "pmt", Gian=2.0)
    assert "module 'pmt' of class VeskPMTSimulator has no parameter 'Gian'. Its parameters: " \
        in str(error.value)
    assert "; did you mean 'Gain'?" in str(error.value)


@pytest.fixture(scope="module")
def chain_file(tmp_path_factory):
    path = str(tmp_path_factory.mktemp("chain") / "chain.vt.gz")
    subprocess.run([sys.executable, EXAMPLE, "--output", path, "--frames", "2"],
                   capture_output=True, check=True,
                   env=dict(os.environ, PYTHONPATH=os.path.dirname(kerrow.__path__[0])))
    return path


KEYS = [("MCPESeriesMap", "VtMCPESeriesMap"), ("MCPulseSeriesMap", "VtMCPulseSeriesMap"),
        ("VeskModuleWaveforms", "VeskWaveformSeriesModuleMap"),
        ("VeskPMTWaveforms", "VeskWaveformSeriesMap"),
        ("VeskToTRecords", "VeskToTRecordSeriesMap")]


def test_frames_of_the_electronics_example(chain_file):
    frames = list(kerrow.frames(chain_file))
    assert [f.Stop for f in frames] == [kerrow.VtFrame.DAQ] * 2
    assert all(f.keys() == [key for key, _ in KEYS] for f in frames)
    assert type(frames[0]["VeskToTRecords"]) is velmor.VeskToTRecordSeriesMap
    without = run("-c", "import kerrow\nfor f in kerrow.frames(%r): pass" % chain_file)
    assert without.returncode != 0
    assert ("has the unknown export key 'VeskWaveformSeriesModuleMap'; load the project that "
            "defines its class first" in without.stderr)


def test_dump_of_the_electronics_example_with_and_without_velmor(chain_file):
    plain = run("-m", "kerrow.dump", chain_file)
    assert plain.returncode == 0, plain.stderr
    lines = plain.stdout.splitlines()
    assert lines[0].startswith("frame 0: DAQ at byte offset 0, ")
    assert [tuple(line.split()[:2]) for line in lines[1:6]] == KEYS
    assert lines[6].startswith("frame 1: DAQ at byte offset ") and len(lines) == 12

    loaded = run("-m", "kerrow.dump", chain_file, "--load", "velmor", "-v")
    assert loaded.returncode == 0, loaded.stderr
    shown = loaded.stdout.splitlines()
    assert [line for line in shown if not line.startswith("      ")] == lines
    pes = sum(len(s) for s in next(iter(kerrow.frames(chain_file)))["MCPESeriesMap"].values())
    assert shown[2] == "      24 entries, %d elements" % pes
    assert shown[3].startswith("      OMKey(1,1,0): ") and "      \u2026 14 more entries" in shown
    # Records print as they print themselves; waveforms, of more than 10 samples, by their fields.
    assert "[ VeskToTRecord disciminiator : DISC1\n" in loaded.stdout
    assert "\n          trace: " in loaded.stdout and " object at 0x" not in loaded.stdout
    # The project may come before the file, too.
    assert run("-m", "kerrow.dump", "--load", "velmor", chain_file, "-v").stdout == loaded.stdout

    unloaded = run("-m", "kerrow.dump", chain_file, "-v")
    assert unloaded.returncode == 1
    assert unloaded.stdout.splitlines() == lines[:6]  # the first frame still listed
    assert "load the project that defines its class first" in unloaded.stderr


def put_pulses(frame):
    """On PMT 0 two pulses a millisecond apart, whose waveform has 2,000,240
    samples, and on PMT 1 one pulse, of 240 samples."""
    pulses = {kerrow.OMKey(1, 1, 0): [kerrow.VtMCPulse(time=0.0, charge=1.0),
                                      kerrow.VtMCPulse(time=1e6, charge=1.0)],
              kerrow.OMKey(1, 1, 1): [kerrow.VtMCPulse(time=0.0, charge=1.0)]}
    frame.Put("MCPulseSeriesMap", kerrow.VtMCPulseSeriesMap(pulses))


@pytest.fixture(scope="module")
def waveforms_file(tmp_path_factory):
    path = str(tmp_path_factory.mktemp("long") / "long.vt.zst")
    tray = kerrow.VtTray()
    tray.AddModule(put_pulses, "source")
    tray.AddModule("VeskFrontEndSimulator", "frontend")
    tray.AddModule("VtWriter", "writer", Filename=path)
    tray.Execute(1)  # one DAQ frame
    return path


def by_fields(waveform, limit):
    """The lines of dump -v for a waveform of more than limit samples."""
    samples = ["              %r" % sample for sample in waveform.trace[:limit]]
    return (["          bin_width: 0.5", "          start_time: -20.0",
             "          trace: %d elements" % len(waveform.trace)] + samples +
            ["              \u2026 %d more elements" % (len(waveform.trace) - limit)])


@pytest.mark.parametrize("limit", [3, 240])
def test_dump_shows_at_most_max_samples_of_a_waveform(waveforms_file, limit):
    result = run("-m", "kerrow.dump", waveforms_file, "--load", "velmor", "-v",
                 "--max", str(limit))
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    waveforms = next(kerrow.frames(waveforms_file))["VeskPMTWaveforms"]
    long, short = (waveforms[kerrow.OMKey(1, 1, pmt)][0] for pmt in (0, 1))
    assert len(long.trace) == 2000240
    at = lines.index("      OMKey(1,1,0): 1 element")
    assert lines[at + 1:at + 5 + limit] == by_fields(long, limit)
    assert lines[at + 5 + limit] == "      OMKey(1,1,1): 1 element"
    # A waveform of no more samples than the limit prints as it prints itself.
    printed = ["          " + line for line in str(short).split("\n")]
    assert lines[at + 6 + limit:] == (by_fields(short, limit) if limit < 240 else printed)
