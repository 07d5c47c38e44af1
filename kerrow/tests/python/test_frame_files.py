"""Frame files that outlive a failed run, and writes that fail: steering
scripts run as a user runs them, in a process of their own."""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import textwrap

import pytest

import kerrow
from kerrow import VtFrame, VtTray
from kerrow.testing import capture_log

EXTENSIONS = [".vt", ".vt.gz", ".vt.bz2", ".vt.zst"]

# A steering script: the tray feeds DAQ frames to "fill", which gives frame i
# its own photoelectrons, then "fail" (which raises at DAQ frame FailAt, if
# any), the writer and "count", which counts the frames that the writer
# passed on.  Each Python module reports its Finish on standard error.
SCRIPT = textwrap.dedent("""
    import random
    import sys
    import kerrow
    from kerrow import OMKey, VtTray

    path, frames, fail_at, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])

    class Failure(Exception):
        pass

    class Step(kerrow.VtModule):
        def __init__(self, context):
            kerrow.VtModule.__init__(self, context)
            self.AddOutBox("OutBox")
            self.frames = 0

        def DAQ(self, frame):
            self.frames += 1
            self.Act(frame)
            self.PushFrame(frame)

        def Finish(self):
            sys.stderr.write("finished %s after %d frames\\n" % (self.name, self.frames))

    class Fill(Step):
        def Act(self, frame):
            i = self.frames - 1
            pes = {OMKey(1, 1, j): [kerrow.VtMCPE(time=10.0 * i + j, npe=j + 1)] for j in range(3)}
            # Noise that compresses badly, to fill a disk fast.
            rng = random.Random(i)
            pes[OMKey(2, 1, 0)] = [kerrow.VtMCPE(time=rng.random(), npe=1) for _ in range(size)]
            frame.Put("pes", kerrow.VtMCPESeriesMap(pes))

    class Fail(Step):
        def Act(self, frame):
            if self.frames == fail_at:
                raise Failure("DAQ frame %d" % fail_at)

    class Count(Step):
        def Act(self, frame):
            pass

    tray = VtTray()
    tray.AddModule(Fill, "fill")
    tray.AddModule(Fail, "fail")
    tray.AddModule("VtWriter", "writer", Filename=path)
    tray.AddModule(Count, "count")
    tray.Execute(frames)
    """)


def run_script(path, frames, fail_at=0, size=0):
    """Runs SCRIPT from a file, so that tracebacks show its lines; a run that
    does not end within a minute fails the test."""
    script = os.path.join(tempfile.mkdtemp(), "steering.py")
    with open(script, "w") as out:
        out.write(SCRIPT)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    try:
        return subprocess.run(
            [sys.executable, script, path, str(frames), str(fail_at), str(size)],
            capture_output=True, text=True, timeout=60, env=env)
    finally:
        shutil.rmtree(os.path.dirname(script))


def expected_pes(i):
    return [(j, 10.0 * i + j, j + 1) for j in range(3)]


def read_back(path):
    """The first photoelectrons of each frame in the file, and the error that
    ended reading (None at a clean end)."""
    frames = []

    def collect(frame):
        pes = frame["pes"]
        frames.append(sorted((key.pmt, series[0].time, series[0].npe)
                             for key, series in zip(pes.keys(), pes.values()) if key.string == 1))

    tray = VtTray()
    tray.AddModule("VtReader", "reader", Filename=path)
    tray.AddModule(collect, "collect")
    try:
        with capture_log():
            tray.Execute()
    except RuntimeError as error:
        return frames, str(error)
    return frames, None


def finishes(stderr):
    return [line for line in stderr.splitlines() if line.startswith("finished ")]


@pytest.mark.parametrize("extension", EXTENSIONS)
def test_a_module_that_raises_leaves_the_frames_before_it_in_the_file(tmp_path, extension):
    fail_at = 4
    path = str(tmp_path / ("run" + extension))
    run = run_script(path, 10, fail_at)
    # The script ends with the module's own error, raised where it was.
    assert run.returncode == 1, run.stderr
    assert run.stderr.rstrip().endswith("\nFailure: DAQ frame 4"), run.stderr
    assert 'raise Failure("DAQ frame %d" % fail_at)' in run.stderr
    # Every module finished once, the writer too.
    assert finishes(run.stderr) == ["finished fill after 4 frames", "finished fail after 4 frames",
                                    "finished count after 3 frames"]
    frames, error = read_back(path)
    assert error is None
    assert frames == [expected_pes(i) for i in range(fail_at - 1)]


@pytest.mark.parametrize("extension,tool", [(".vt.gz", "gzip"), (".vt.bz2", "bzip2"),
                                            (".vt.zst", "zstd")])
def test_compressed_files_are_standard_files_of_their_kind(tmp_path, extension, tool):
    """Units one after the other are what the standard tools read: they give
    the bytes of the uncompressed file."""
    if not shutil.which(tool):
        pytest.skip("%s is not installed" % tool)
    for name in ("run.vt", "run" + extension):
        assert run_script(str(tmp_path / name), 5).returncode == 0
    decompressed = subprocess.run([tool, "-dc", str(tmp_path / ("run" + extension))],
                                  capture_output=True, check=True).stdout
    assert decompressed == (tmp_path / "run.vt").read_bytes()


@pytest.mark.parametrize("frames", [1, 50])
@pytest.mark.parametrize("extension", EXTENSIONS)
def test_a_full_device_is_a_clear_error_naming_the_file(tmp_path, extension, frames):
    path = str(tmp_path / ("full" + extension))
    os.symlink("/dev/full", path)
    run = run_script(path, frames, size=200)
    assert run.returncode == 1, run.stderr
    assert ("RuntimeError: Cannot write to '%s': No space left on device" % path) in run.stderr
    assert "finished count after 0 frames" in finishes(run.stderr)


@pytest.fixture
def small_tmpfs():
    """A 256 KiB file system of its own; mounting one takes root."""
    if os.geteuid() != 0:
        pytest.skip("mounting a tmpfs needs root")
    where = tempfile.mkdtemp(prefix="kerrow-full-")
    mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", where],
                           capture_output=True, text=True)
    if mount.returncode != 0:
        os.rmdir(where)
        pytest.skip("cannot mount a tmpfs: " + (mount.stderr.strip() or "mount failed"))
    try:
        yield where
    finally:
        subprocess.run(["umount", where], check=True)
        os.rmdir(where)


@pytest.mark.parametrize("extension", EXTENSIONS)
def test_a_full_disk_is_a_clear_error_and_keeps_the_frames_written(small_tmpfs, extension):
    path = os.path.join(small_tmpfs, "run" + extension)
    run = run_script(path, 1000, size=500)
    assert run.returncode == 1, run.stderr
    assert ("RuntimeError: Cannot write to '%s': No space left on device" % path) in run.stderr
    # Every frame that the writer passed on is in the file; the one that did
    # not fit is no frame.
    written = [line for line in finishes(run.stderr) if line.startswith("finished count")]
    assert len(written) == 1
    count = int(written[0].split()[-2])
    assert count > 0
    frames, error = read_back(path)
    assert frames == [expected_pes(i) for i in range(count)]
    if error is not None:
        assert ("Cannot read frame index %d at byte offset" % count) in error
        assert ("of '%s'" % path) in error


class Failing(kerrow.VtModule):
    """Raises in its handler or its Finish, as told; records each Finish."""
    finished = []

    def __init__(self, context):
        kerrow.VtModule.__init__(self, context)
        self.AddParameter("FailIn", "DAQ or Finish", "")
        self.AddOutBox("OutBox")

    def Configure(self):
        self.fail_in = self.GetParameter("FailIn")

    def DAQ(self, frame):
        if self.fail_in == "DAQ":
            raise LookupError("no such thing in " + self.name)
        self.PushFrame(frame)

    def Finish(self):
        Failing.finished.append(self.name)
        if self.fail_in == "Finish":
            raise ValueError("cannot finish " + self.name)


def test_a_python_error_reaches_the_script_as_it_was_while_every_module_finishes():
    Failing.finished = []
    tray = VtTray()
    tray.AddModule(Failing, "a", FailIn="Finish")
    tray.AddModule(Failing, "b", FailIn="DAQ")
    tray.AddModule(Failing, "c")
    with capture_log() as records:
        with pytest.raises(LookupError) as failure:
            tray.Execute(3)
    assert str(failure.value) == "no such thing in b"
    assert failure.traceback[-1].name == "DAQ"
    assert Failing.finished == ["a", "b", "c"]
    # The Finish that failed after the error is logged, at the fatal level.
    assert [(r.level, r.unit, r.text) for r in records] == [
        (6, "VtTray", "Finish of module 'a' failed: cannot finish a")]
    tray.Finish()  # does no harm
    assert Failing.finished == ["a", "b", "c"]
    # At a normal end, the first Finish error reaches the script, after every
    # module finished.
    Failing.finished = []
    tray = VtTray()
    tray.AddModule(Failing, "a", FailIn="Finish")
    tray.AddModule(Failing, "b")
    with pytest.raises(ValueError, match="cannot finish a"):
        tray.Execute(1)
    assert Failing.finished == ["a", "b"]


class Replay(kerrow.VtModule):
    """A driving module that reads its file itself, as a Python reader does,
    and notes it to the tray."""

    def __init__(self, context):
        kerrow.VtModule.__init__(self, context)
        self.AddParameter("Prefix", "Frame file to replay", "")
        self.AddOutBox("OutBox")

    def Configure(self):
        path = self.GetParameter("Prefix")
        self.SetInputFiles(pathlib.Path(path))  # a path-like name, as kerrow.frames takes
        self.frames = list(kerrow.frames(path))

    def Process(self):
        if self.frames:
            self.PushFrame(self.frames.pop(0))
        else:
            self.RequestSuspension()


# The modules of each tray, in order: ("read", files) a VtReader of those
# files, ("replay", file) a Replay of it, ("write", file) a VtWriter; then the
# error that the run ends with (None: it succeeds), each {name} a path in the
# test's folder.  in.vt and later.vt exist, out.vt not; dangling is a link
# to out.vt, link one to in.vt.
RUNS_ON_SHARED_FILES = {
    "reader opens the file that its writer made": (
        [("read", ["in.vt", "out.vt"]), ("write", "out.vt")],
        "Module 'reader': FilenameList '{out.vt}' is the file '{out.vt}' that the module "
        "'writer' writes; reading it would feed the run its own output without end."),
    "reader opens it through a link that dangled before": (
        [("read", ["in.vt", "dangling"]), ("write", "out.vt")],
        "Module 'reader': FilenameList '{dangling}' is the file '{out.vt}' that the module "
        "'writer' writes;"),
    "writer on a file read later": (
        [("read", ["in.vt", "later.vt"]), ("write", "./later.vt")],
        "Module 'writer': Filename '{./later.vt}' is the file '{later.vt}' that the module "
        "'reader' reads; writing it would destroy that input."),
    "two writers on one name": (
        [("read", ["in.vt"]), ("write", "out.vt"), ("write", "out.vt")],
        "Module 'writer_1': Filename '{out.vt}' is the file '{out.vt}' that the module "
        "'writer' writes; a second writer would damage it."),
    "two writers, one by ./": (
        [("read", ["in.vt"]), ("write", "out.vt"), ("write", "./out.vt")],
        "Module 'writer_1': Filename '{./out.vt}' is the file '{out.vt}' that the module "
        "'writer' writes;"),
    "two writers, one through a link": (
        [("read", ["in.vt"]), ("write", "out.vt"), ("write", "dangling")],
        "Module 'writer_1': Filename '{dangling}' is the file '{out.vt}' that the module "
        "'writer' writes;"),
    "writer on the file of a Python reader": (
        [("replay", "in.vt"), ("write", "in.vt")],
        "Module 'writer': Filename '{in.vt}' is the file '{in.vt}' that the module 'Replay' "
        "reads; writing it would destroy that input."),
    "writer on it through a link": (
        [("replay", "in.vt"), ("write", "link")],
        "Module 'writer': Filename '{link}' is the file '{in.vt}' that the module 'Replay' "
        "reads;"),
    "Python reader after the writer of its file": (
        [("read", ["in.vt"]), ("write", "out.vt"), ("replay", "out.vt")],
        "Module 'Replay': SetInputFiles '{out.vt}' is the file '{out.vt}' that the module "
        "'writer' writes; reading it would feed the run its own output without end."),
    "two writers on two files": (
        [("read", ["in.vt"]), ("write", "out.vt"), ("write", "later.vt")], None),
}


@pytest.mark.parametrize("modules, error", RUNS_ON_SHARED_FILES.values(),
                         ids=RUNS_ON_SHARED_FILES.keys())
def test_a_run_neither_reads_its_own_output_nor_overwrites_a_file_in_use(tmp_path, modules,
                                                                          error):
    def path(name):
        return os.path.join(str(tmp_path), name)

    source = VtTray()
    source.AddModule(lambda frame: True, "make")
    source.AddModule("VtWriter", "writer", Filename=path("in.vt"))
    source.Execute(2)
    shutil.copy(path("in.vt"), path("later.vt"))
    os.symlink(path("out.vt"), path("dangling"))
    os.symlink(path("in.vt"), path("link"))
    with open(path("in.vt"), "rb") as file:
        before = file.read()

    tray = VtTray()
    for kind, files in modules:
        if kind == "read":
            tray.AddModule("VtReader", "reader", FilenameList=[path(f) for f in files])
        elif kind == "replay":
            tray.AddModule(Replay, Prefix=path(files))
        else:
            name = "writer_1" if "writer" in tray.modules() else "writer"
            tray.AddModule("VtWriter", name, Filename=path(files))
    with capture_log() as records:
        if error is None:
            tray.Execute(20)
        else:
            # Bounded: a run that reads its own output would not end.
            with pytest.raises(RuntimeError) as failure:
                tray.Execute(20)
            text = error
            for name in ("in.vt", "out.vt", "later.vt", "./later.vt", "./out.vt", "dangling",
                         "link"):
                text = text.replace("{%s}" % name, path(name))
            assert str(failure.value).startswith(text)
            assert any(r.level == 6 and r.text.startswith(text) for r in records)
    with open(path("in.vt"), "rb") as file:
        assert file.read() == before
    if error is None:
        assert [len(list(kerrow.frames(path(f)))) for f in ("out.vt", "later.vt")] == [2, 2]
