"""The tools for users: the module registry, frame files without a tray, the
dump and inspect commands, log levels by name and unit, the usage summary."""

import os
import subprocess
import sys

import pytest

import kerrow
from kerrow import ModuleKey, OMKey, VtFrame, VtTray
from kerrow.testing import ModuleHarness, capture_log


class GeometryThenEvents(kerrow.VtModule):
    """One Geometry frame, then two DAQ frames."""

    def __init__(self, context):
        kerrow.VtModule.__init__(self, context)
        self.AddOutBox("OutBox")
        self.stops = [VtFrame.Geometry, VtFrame.DAQ, VtFrame.DAQ]

    def Process(self):
        if not self.stops:
            self.RequestSuspension()
            return
        frame = VtFrame(self.stops.pop(0))
        if frame.Stop == VtFrame.Geometry:
            geo = kerrow.VtModuleGeoMap()
            geo[ModuleKey(1, 1)] = kerrow.VtModuleGeo(kerrow.VtPosition(0, 0, 0),
                                                      kerrow.VtOrientation(), 0.2)
            frame.Put("VtModuleGeoMap", geo)
        else:
            frame.Put("pes", kerrow.VtMCPESeriesMap({OMKey(1, 1, 0): [kerrow.VtMCPE(time=1.0)]}))
        self.PushFrame(frame)


def write(path):
    tray = VtTray()
    tray.AddModule(GeometryThenEvents, "source")
    tray.AddModule("VtWriter", "writer", Filename=str(path))
    tray.Execute()
    return str(path)


def run(*arguments, script=None):
    """Runs python3 with the arguments (after the script's text, if any) in a
    fresh interpreter, as a user would."""
    command = [sys.executable] + (["-c", script] if script else []) + list(arguments)
    return subprocess.run(command, capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=os.path.dirname(kerrow.__path__[0])))


def damage(path):
    """Flips one byte in the payload of the second frame."""
    data = bytearray(open(path, "rb").read())
    data[-40] ^= 0xFF
    open(path, "wb").write(bytes(data))


# --- modules and parameters ----------------------------------------------

def test_registered_modules_and_their_parameters():
    names = kerrow.modules()
    assert names == sorted(names) and {"VtReader", "VtWriter"} <= set(names)
    assert kerrow.parameters("VtReader") == [
        ("Filename", "", "Frame file to read"),
        ("FilenameList", [], "Frame files to read, one after the other")]
    streams = kerrow.parameters("VtWriter")[1]
    assert (streams.name, streams.default) == ("Streams", None)
    with capture_log(), pytest.raises(RuntimeError, match="No module class named 'VtReeder'"):
        kerrow.parameters("VtReeder")


@pytest.mark.parametrize("name, hint", [
    ("Filname", "; did you mean 'Filename'?"),
    ("filename", "; did you mean 'Filename'?"),
    ("FilenameLsit", "; did you mean 'FilenameList'?"),
    ("Output", "."),  # nothing close: no guess
])
def test_an_unknown_parameter_names_the_parameters_and_the_closest(name, hint):
    with capture_log(), pytest.raises(RuntimeError) as error:
        ModuleHarness("VtReader", instance="reader", **{name: "x"})
    assert str(error.value).startswith(
        "module 'reader' of class VtReader has no parameter '%s'. "
        "Its parameters: Filename, FilenameList%s (in " % (name, hint))


def test_inspect_prints_a_table_per_module():
    result = run("-m", "kerrow.inspect", "VtWriter")
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "VtWriter (kerrow)",
        "  parameter  default  help",
        "  Filename   ''       Frame file to write (.gz, .bz2, .zst compress)",
        "  Streams    None     Stops to write, as one-character codes or names such as 'DAQ'; "
        "None writes every stop"]
    every = run("-m", "kerrow.inspect").stdout
    assert "VtReader (kerrow)" in every and "VtWriter (kerrow)" in every
    wrong = run("-m", "kerrow.inspect", "VtReeder")
    assert wrong.returncode == 1
    assert wrong.stderr.endswith("'VtReeder' is no project that loads, and no loaded project "
                                 "(kerrow) registers a module class of that name; did you mean "
                                 "'VtReader' or 'VtWriter'?\n")


def test_help_shows_the_arguments():
    assert ("__init__( (object)arg1, (VtPosition)position, (VtOrientation)orientation, "
            "(float)radius) -> None" in kerrow.VtModuleGeo.__init__.__doc__)


# --- frame files -------------------------------------------------------------

@pytest.mark.parametrize("suffix", [".vt", ".vt.gz", ".vt.bz2", ".vt.zst"])
def test_frames_reads_a_file_as_a_tray_would(tmp_path, suffix):
    frames = list(kerrow.frames(write(tmp_path / ("f" + suffix))))
    assert [f.Stop for f in frames] == [VtFrame.Geometry, VtFrame.DAQ, VtFrame.DAQ]
    daq = frames[2]
    assert daq.keys() == ["VtModuleGeoMap", "pes"] and daq.IsForeign("VtModuleGeoMap")
    assert daq["VtModuleGeoMap"][ModuleKey(1, 1)].radius == 0.2


def test_frames_fails_as_the_reader_does(tmp_path):
    with capture_log(), pytest.raises(RuntimeError, match="Cannot open file '.*missing.vt'"):
        kerrow.frames(str(tmp_path / "missing.vt"))
    path = write(tmp_path / "f.vt")
    damage(path)
    frames = kerrow.frames(path)
    assert next(frames).Stop == VtFrame.Geometry
    with capture_log(), pytest.raises(RuntimeError,
                                      match="Cannot read frame index 2 at byte offset .* checksum"):
        list(frames)


def test_dump_lists_frames_and_objects_with_the_foreign_ones_marked(tmp_path):
    result = run("-m", "kerrow.dump", write(tmp_path / "f.vt.gz"), "-v")
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "frame 0: Geometry at byte offset 0, %s bytes" % lines[0].split()[-2]
    assert lines[1].split() == ["VtModuleGeoMap", "VtModuleGeoMap", lines[1].split()[2], "bytes"]
    assert lines[2] == "      1 entry"
    assert lines[3].startswith("frame 1: DAQ at byte offset %s," % lines[0].split()[-2])
    assert lines[4].endswith("bytes  foreign, from the latest Geometry frame")
    assert lines[4].split()[:2] == ["VtModuleGeoMap", "VtModuleGeoMap"]
    assert lines[5].split()[:2] == ["pes", "VtMCPESeriesMap"]
    assert lines[6] == "      1 entry, 1 element"
    assert len(lines) == 11 and lines[7].startswith("frame 2: DAQ")


def test_dump_of_a_damaged_file_fails_with_the_readers_error(tmp_path):
    path = write(tmp_path / "f.vt.zst")
    damage(path)
    for verbose in ([], ["-v"]):
        result = run("-m", "kerrow.dump", path, *verbose)
        assert result.returncode == 1
        assert "Cannot read frame index" in result.stderr and path in result.stderr
    missing = run("-m", "kerrow.dump", str(tmp_path / "missing.vt"))
    assert missing.returncode == 1 and "Cannot open file" in missing.stderr


# --- logging -----------------------------------------------------------------

def test_log_levels_by_name():
    previous = kerrow.get_log_level()
    try:
        for name, level in [("trace", 0), ("info", 2), ("WARN", 4), ("fatal", 6), (7, 7)]:
            kerrow.set_log_level(name)
            assert kerrow.get_log_level() == level
    finally:
        kerrow.set_log_level(previous)
    with pytest.raises(ValueError, match="'loud' names no log level; use trace, debug"):
        kerrow.set_log_level("loud")
    with pytest.raises(ValueError):
        kerrow.set_log_level_for_unit("VtTray", -1)
    with pytest.raises(TypeError):
        kerrow.set_log_level(2.5)


def test_unit_thresholds_replace_the_general_one_for_their_unit():
    script = """
import kerrow
kerrow.set_log_level("warn")
kerrow.set_log_level_for_unit("Chatty", "debug")
kerrow.set_log_level_for_unit("Quiet", 5)
for unit in ("Chatty", "Quiet", "Other"):
    for level, log in enumerate([kerrow.log_trace, kerrow.log_debug, kerrow.log_info,
                                 kerrow.log_notice, kerrow.log_warn, kerrow.log_error]):
        log("%s %d" % (unit, level), unit=unit)
"""
    printed = [line.split(": ")[1].split(" (")[0] for line in run(script=script).stderr.splitlines()]
    assert printed == ["Chatty 1", "Chatty 2", "Chatty 3", "Chatty 4", "Chatty 5",
                       "Quiet 5", "Other 4", "Other 5"]


def test_the_usage_summary_and_file_lines_are_logged_at_info_only(tmp_path):
    out = str(tmp_path / "out.vt")
    script = """
import sys, kerrow
if len(sys.argv) > 1:
    kerrow.set_log_level_for_unit(sys.argv[1], "info")
tray = kerrow.VtTray()
tray.AddModule(lambda frame: None, "look")
tray.AddModule("VtWriter", "writer", Filename=%r)
tray.Execute(3)
""" % out
    quiet = run(script=script)
    assert quiet.returncode == 0 and quiet.stderr == ""
    for unit, expected in [("VtTray", ["INFO (VtTray): Usage summary: 3 frames (3 DAQ)"]),
                           ("VtWriter", ["INFO (VtWriter): Writing '%s'." % out,
                                         "INFO (VtWriter): Wrote 3 frames to '%s' (" % out])]:
        told = run(unit, script=script)
        starts = [line for line in told.stderr.splitlines() if line.startswith("INFO")]
        assert [s[:len(e)] for s, e in zip(starts, expected)] == expected, told.stderr
        assert len(starts) == len(expected)


def test_the_usage_summary_counts_frames_and_calls_in_tray_order(tmp_path):
    tray = VtTray()
    tray.AddModule(GeometryThenEvents, "source")
    tray.AddModule(lambda frame: None, "look")
    tray.AddModule("VtWriter", "writer", Filename=str(tmp_path / "out.vt"))
    with capture_log() as records:
        tray.Execute()
    summary = [r for r in records if r.unit == "VtTray"]
    assert len(summary) == 1 and summary[0].level == 2
    lines = summary[0].text.splitlines()
    assert lines[0] == "Usage summary: 3 frames (1 Geometry, 2 DAQ)"
    assert lines[1].split() == ["module", "calls", "cpu", "[ms]", "wall", "[ms]", "class"]
    rows = [line.split() for line in lines[2:]]
    assert [(r[0], r[1], r[-1]) for r in rows] == [
        ("source", "4", "GeometryThenEvents"), ("look", "3", "_FunctionModule"),
        ("writer", "3", "VtWriter")]
    assert all(float(x) >= 0 for r in rows for x in r[2:4])
