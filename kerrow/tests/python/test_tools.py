"""The tools for users: the module registry, frame files without a tray, the
dump and inspect commands, log levels by name and unit, the usage summary."""

import os
import pathlib
import struct
import subprocess
import sys
import zlib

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
    return subprocess.run(command, capture_output=True, text=True, errors="backslashreplace",
                          env=dict(os.environ, PYTHONPATH=os.path.dirname(kerrow.__path__[0])))


def damage(path):
    """Flips one byte in the payload of the second frame."""
    data = bytearray(open(path, "rb").read())
    data[-40] ^= 0xFF
    open(path, "wb").write(bytes(data))


# Where the first frame of write() holds its stop, the last byte of its key
# and the last byte of its export key (both "VtModuleGeoMap").
STOP, KEY_END, EXPORT_KEY_END = 6, 15 + 13, 33 + 13


def rewrite_first_frame(path, at, byte, tail=b""):
    """Sets one byte of the first frame of a plain file to byte, with its
    checksum made right again, and appends tail to the file."""
    size = kerrow.VtFrameFile(path).NextListing()[3]
    data = bytearray(open(path, "rb").read())
    data[at] = byte
    data[size - 4:size] = struct.pack("<I", zlib.crc32(bytes(data[:size - 4])))
    open(path, "wb").write(bytes(data) + tail)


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


class PathLike:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


# A file name in each form that open() takes.
NAMES = [str, os.fsencode, pathlib.Path, PathLike, lambda name: PathLike(os.fsencode(name))]


@pytest.mark.parametrize("read", [kerrow.frames, kerrow.VtFrameFile], ids=["frames", "VtFrameFile"])
@pytest.mark.parametrize("form", NAMES, ids=["str", "bytes", "Path", "PathLike", "bytes PathLike"])
def test_a_file_is_named_as_open_names_it(tmp_path, read, form):
    # A name that is not UTF-8 comes from the file system as os.listdir gives it.
    path = os.path.join(str(tmp_path), os.fsdecode(b"f\xff.vt"))
    os.rename(write(tmp_path / "f.vt"), path)
    assert [f.Stop for f in read(form(path))] == [VtFrame.Geometry, VtFrame.DAQ, VtFrame.DAQ]
    # The system would open the file named by the text before the NUL.
    with pytest.raises(ValueError, match="^The frame file name b?'.*x00/../x' holds a NUL "
                       "character, which no file name can hold.$"):
        read(form(path + "\0/../x"))


def test_frames_after_an_error_read_on_only_where_the_position_is_known(tmp_path):
    """A frame that is whole but cannot be loaded (an unknown export key) is
    an error of its own, and the next frame is read where it is; damage (a
    tail that is no frame) is an error on every later read."""
    path = write(tmp_path / "f.vt")
    sizes = [listing[3] for listing in iter(kerrow.VtFrameFile(path).NextListing, None)]
    rewrite_first_frame(path, EXPORT_KEY_END, ord("X"), tail=b"garbage12345")
    frames = kerrow.frames(path)
    with capture_log():
        with pytest.raises(RuntimeError, match="Cannot read frame index 0 at byte offset 0 of "
                           ".*: object 'VtModuleGeoMap' has the unknown export key "
                           "'VtModuleGeoMaX'"):
            next(frames)
        assert [next(frames).Stop, next(frames).Stop] == [VtFrame.DAQ, VtFrame.DAQ]
        errors = []
        for _ in range(4):
            with pytest.raises(RuntimeError) as error:
                next(frames)
            errors.append(str(error.value))
    assert errors[0].startswith("Cannot read frame index 3 at byte offset %d of '%s': no frame "
                                "starts here" % (sum(sizes), path))
    assert errors == errors[:1] * 4


@pytest.mark.parametrize("at, listed, shown", [
    (STOP, "frame 0: \\xff at byte offset 0, ", "      ModuleKey(1,1): VtModuleGeo("),
    (KEY_END, "  b'VtModuleGeoMa\\xff'  VtModuleGeoMap ", "      ModuleKey(1,1): VtModuleGeo("),
    (EXPORT_KEY_END, "  VtModuleGeoMap  VtModuleGeoMa\\xff ", None),
])
def test_stops_and_keys_that_are_not_utf8_are_shown_escaped(tmp_path, at, listed, shown):
    path = write(tmp_path / "f.vt")
    rewrite_first_frame(path, at, 0xFF)
    plain = run("-m", "kerrow.dump", path)
    assert plain.returncode == 0, plain.stderr
    assert listed in plain.stdout
    verbose = run("-m", "kerrow.dump", path, "-v")
    if shown is None:  # the class is unknown: the reader's error, with its text
        assert verbose.returncode == 1
        with capture_log() as records, pytest.raises(RuntimeError) as error:
            next(kerrow.frames(path))
        assert "the unknown export key 'VtModuleGeoMa\\xff'" in str(error.value)
        assert records[-1].text == str(error.value).split(" (in ")[0]
    else:
        assert verbose.returncode == 0, verbose.stderr
        assert shown in verbose.stdout
    if at == STOP:
        assert "foreign, from the latest \\xff frame" in plain.stdout
        first = next(kerrow.frames(path))
        assert (str(first.Stop), repr(first.Stop)) == ("\\xff", "VtFrame.Stream('\\xff')")


# Frame keys that are not plain text: (key as keys() gives it, as dump's table
# shows it, as str(frame) shows it).  Bytes that are not UTF-8 come as lone
# surrogates, as os.listdir gives such file names.
KEYS = [
    ("pes", "pes", "'pes'"),
    ("\u00e9t\u00e9", "\u00e9t\u00e9", "'\u00e9t\u00e9'"),
    ("a\udcff", "b'a\\xff'", "b'a\\xff'"),  # the byte 0xff
    ("a\\xff", "a\\xff", "'a\\xff'"),  # four characters
    ("a\nb", "'a\\nb'", "'a\nb'"),
    ("'a\\nb'", "\"'a\\\\nb'\"", "''a\\nb''"),  # looks like the one before, quoted
    ("b'a\\xff'", "\"b'a\\\\xff'\"", "'b'a\\xff''"),
    ("a ", "'a '", "'a '"),
]


def put_keys(frame):
    """Puts under the i-th key of KEYS a map whose one photoelectron has the
    time i."""
    for i, (key, _, _) in enumerate(KEYS):
        frame.Put(key, kerrow.VtMCPESeriesMap({OMKey(1, 1, 0): [kerrow.VtMCPE(time=i)]}))


@pytest.fixture(scope="module")
def keys_file(tmp_path_factory):
    path = str(tmp_path_factory.mktemp("keys") / "keys.vt")
    tray = VtTray()
    tray.AddModule(put_keys, "source")
    tray.AddModule("VtWriter", "writer", Filename=path)
    tray.Execute(1)  # one DAQ frame
    verbose = run("-m", "kerrow.dump", path, "-v")
    assert verbose.returncode == 0, verbose.stderr
    return path, verbose.stdout.splitlines()


@pytest.mark.parametrize("i", range(len(KEYS)), ids=[repr(k[0]) for k in KEYS])
def test_every_key_is_listed_finds_its_own_object_and_looks_like_no_other(keys_file, i):
    path, dumped = keys_file
    key, in_table, in_str = KEYS[i]
    frame = next(kerrow.frames(path))
    assert sorted(frame.keys()) == sorted(list(frame)) == sorted(k[0] for k in KEYS)
    as_bytes = key.encode("utf-8", "surrogateescape")
    for same in (key, as_bytes):
        assert same in frame and frame.Has(same) and not frame.IsForeign(same)
        assert frame[same][OMKey(1, 1, 0)][0].time == frame.Get(same)[OMKey(1, 1, 0)][0].time == i
        assert frame.GetStop(same) == VtFrame.DAQ
    assert str(frame).count("\n  %s [DAQ] => VtMCPESeriesMap\n" % in_str) == 1
    listing = kerrow.VtFrameFile(path).NextListing()[4]
    assert sorted(entry[0] for entry in listing) == sorted(frame.keys())
    frame.Delete(key)
    assert key not in frame and len(frame) == len(KEYS) - 1
    with pytest.raises(KeyError) as missing:
        del frame[key]
    assert missing.value.args == (key,)
    # dump's table: one line for the key, its object under it.
    at = [n for n, line in enumerate(dumped) if line.startswith("  %s  " % in_table)]
    assert len(at) == 1
    assert dumped[at[0]].split()[-3:] == ["VtMCPESeriesMap", dumped[at[0]].split()[-2], "bytes"]
    assert dumped[at[0] + 3] == "          VtMCPE(time=%d.0, npe=1, ID=VtParticleID(0, -1))" % i


def test_dump_lists_frames_and_objects_with_the_foreign_ones_marked(tmp_path):
    result = run("-m", "kerrow.dump", write(tmp_path / "f.vt.gz"), "-v")
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "frame 0: Geometry at byte offset 0, %s bytes" % lines[0].split()[-2]
    assert lines[1].split() == ["VtModuleGeoMap", "VtModuleGeoMap", lines[1].split()[2], "bytes"]
    assert lines[2:4] == ["      1 entry",
                          "      ModuleKey(1,1): VtModuleGeo(VtPosition(0.0, 0.0, 0.0), "
                          "VtOrientation.FromQuaternion(1.0, 0.0, 0.0, 0.0), 0.2)"]
    assert lines[4].startswith("frame 1: DAQ at byte offset %s," % lines[0].split()[-2])
    assert lines[5].endswith("bytes  foreign, from the latest Geometry frame")
    assert lines[5].split()[:2] == ["VtModuleGeoMap", "VtModuleGeoMap"]
    assert lines[6].split()[:2] == ["pes", "VtMCPESeriesMap"]
    assert lines[7:10] == ["      1 entry, 1 element",
                           "      OMKey(1,1,0): 1 element",
                           "          VtMCPE(time=1.0, npe=1, ID=VtParticleID(0, -1))"]
    assert len(lines) == 16 and lines[10].startswith("frame 2: DAQ")


class CalibrationAndPEs(kerrow.VtModule):
    """One Calibration frame: a calibration, and 3 PMTs with 3, 2 and 1
    photoelectrons."""

    def __init__(self, context):
        kerrow.VtModule.__init__(self, context)
        self.AddOutBox("OutBox")
        self.done = False

    def Process(self):
        if self.done:
            self.RequestSuspension()
            return
        self.done = True
        frame = VtFrame(VtFrame.Calibration)
        calibration = kerrow.VtCalibration()
        dom = kerrow.VtDOMCalibration()
        dom.relativeDomEff, dom.domNoiseRate = 1.25, 5e-7
        calibration.domCal[OMKey(1, 1, 0)] = dom
        frame.Put("VtCalibration", calibration)
        frame.Put("pes", kerrow.VtMCPESeriesMap(
            {OMKey(1, 1, pmt): [kerrow.VtMCPE(time=float(t), npe=1) for t in range(4 - pmt)]
             for pmt in (1, 2, 3)}))
        self.PushFrame(frame)


def pe(t):
    return "VtMCPE(time=%.1f, npe=1, ID=VtParticleID(0, -1))" % t


@pytest.mark.parametrize("limit, pes", [
    ([], ["      3 entries, 6 elements", "      OMKey(1,1,1): 3 elements", "          " + pe(0),
          "          " + pe(1), "          " + pe(2), "      OMKey(1,1,2): 2 elements",
          "          " + pe(0), "          " + pe(1), "      OMKey(1,1,3): 1 element",
          "          " + pe(0)]),
    (["--max", "2"], ["      3 entries, 6 elements", "      OMKey(1,1,1): 3 elements",
                      "          " + pe(0), "          " + pe(1),
                      "          \u2026 1 more element", "      OMKey(1,1,2): 2 elements",
                      "          " + pe(0), "          " + pe(1), "      \u2026 1 more entry"]),
])
def test_dump_shows_entries_and_elements_up_to_a_limit(tmp_path, limit, pes):
    path = str(tmp_path / "calibration.vt")
    tray = VtTray()
    tray.AddModule(CalibrationAndPEs, "source")
    tray.AddModule("VtWriter", "writer", Filename=path)
    tray.Execute()
    result = run("-m", "kerrow.dump", path, "-v", *limit)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    # A calibration has no printed form of its own: its fields stand for it.
    assert lines[2:4] == ["      domCal: 1 entry", "        OMKey(1,1,0): "
                          "VtDOMCalibration(relativeDomEff=1.25, domNoiseRate=5e-07)"]
    assert lines[5:] == pes


def test_dump_of_a_file_without_frames_says_so(tmp_path):
    for name in ("empty.vt", "empty.vt.gz"):
        path = tmp_path / name
        path.write_bytes(b"")
        result = run("-m", "kerrow.dump", str(path))
        assert (result.returncode, result.stdout, result.stderr) == (0, "0 frames\n", "")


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


# Texts of log messages; the first is valid UTF-8, so it prints as it is.
LOG_TEXTS = [
    b"caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x99\x82\n  a second line\tafter a tab",
    b"the byte \xff",
    b"cut short \xe2\x82 and at the end \xf0\x9f",
    b"overlong \xc0\xaf \xe0\x80\xaf, a surrogate \xed\xa0\x80, past U+10FFFF \xf4\x90\x80\x80",
    b"a continuation alone \x80\xbf",
]


def test_log_lines_show_bytes_that_are_not_utf8_escaped_as_python_does(tmp_path):
    path = write(tmp_path / "f.vt")
    rewrite_first_frame(path, EXPORT_KEY_END, 0xFF)
    script = """
import sys, kerrow
for text in sys.argv[1:]:
    kerrow._kerrow.log_message(4, "Unit", "f.cpp", 7, "void f()", bytes.fromhex(text))
kerrow.log_warn("a key that is not UTF-8: a\\udcff", unit="Unit")
next(kerrow.frames(%r))
""" % path
    result = subprocess.run([sys.executable, "-c", script] + [t.hex() for t in LOG_TEXTS],
                            capture_output=True,
                            env=dict(os.environ, PYTHONPATH=os.path.dirname(kerrow.__path__[0])))
    messages = result.stderr.split(b" (f.cpp:7 in void f())\n")
    assert messages[:-1] == [
        b"WARN (Unit): " + text.decode("utf-8", "backslashreplace").encode() for text in LOG_TEXTS]
    rest = messages[-1].decode("ascii").splitlines()
    assert rest[0].startswith("WARN (Unit): a key that is not UTF-8: a\\xff (<string>:5 in ")
    # The reader's error, as the log shows it and as Python does.
    assert rest[1].startswith("FATAL (kerrow): Cannot read frame index 0 at byte offset 0 of ")
    assert "the unknown export key 'VtModuleGeoMa\\xff'" in rest[1]
    error = rest[-1].split(" (in ")[0]
    assert error.startswith("RuntimeError: ") and error[len("RuntimeError: "):] in rest[1]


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
