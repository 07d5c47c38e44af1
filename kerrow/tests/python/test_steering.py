"""Steering scripts: trays of C++ and Python modules, files, services, the harness."""

import re

import pytest

import kerrow
from kerrow import ModuleKey, OMKey, VtFrame, VtTray
from kerrow.testing import ModuleHarness, capture_log


class Source(kerrow.VtModule):
    """Drives a run: one Geometry frame, then N DAQ frames, then stops."""

    def __init__(self, context):
        kerrow.VtModule.__init__(self, context)
        self.AddParameter("N", "How many DAQ frames", 2)
        self.AddOutBox("OutBox")
        self.sent = -1

    def Configure(self):
        self.n = self.GetParameter("N")

    def Process(self):
        if self.sent == self.n:
            self.RequestSuspension()
            return
        if self.sent < 0:
            frame = VtFrame(VtFrame.Geometry)
            geo = kerrow.VtModuleGeoMap()
            geo[ModuleKey(1, 1)] = kerrow.VtModuleGeo(kerrow.VtPosition(0, 0, 0),
                                                      kerrow.VtOrientation(), 0.2)
            frame.Put("VtModuleGeoMap", geo)
        else:
            frame = VtFrame(VtFrame.DAQ)
            frame.Put("pes", kerrow.VtMCPESeriesMap(
                {OMKey(1, 1, self.sent): [kerrow.VtMCPE(time=10.0 * self.sent, npe=1)]}))
        self.sent += 1
        self.PushFrame(frame)


class Collector(kerrow.VtConditionalModule):
    def __init__(self, context):
        kerrow.VtConditionalModule.__init__(self, context)
        self.AddOutBox("OutBox")
        Collector.seen = []

    def DAQ(self, frame):
        Collector.seen.append((frame["pes"].keys()[0].pmt, frame["pes"].values()[0][0].time,
                               "VtModuleGeoMap" in frame))
        self.PushFrame(frame)


def test_steering_script_writes_a_file_and_reads_it_back(tmp_path):
    path = str(tmp_path / "events.vt.gz")
    tray = VtTray()
    tray.AddModule(Source, "source", N=3)
    # A function module: False drops the frame (here the DAQ frame of PMT 1).
    tray.AddModule(lambda frame: "pes" not in frame or OMKey(1, 1, 1) not in frame["pes"], "drop")
    tray.AddModule("VtWriter", "writer", Filename=path)
    tray.Execute()
    assert tray.modules() == ["source", "drop", "writer"]

    tray = VtTray()
    tray.AddModule("VtReader", "reader", Filename=path)
    tray.AddModule(Collector, "collect", If=lambda frame: "pes" in frame)
    stops = []
    tray.AddModule(lambda frame, into: into.append(frame.Stop), "stops", into=stops)
    tray.Execute()
    # The Geometry frame's objects reach the later DAQ frames again.
    assert Collector.seen == [(0, 0.0, True), (2, 20.0, True)]
    assert stops == [VtFrame.Geometry, VtFrame.DAQ, VtFrame.DAQ]


def test_function_module_on_chosen_stops_and_frame_count():
    calls = []
    tray = VtTray()
    # Not a driving module: the tray feeds it DAQ frames, so Execute needs a count.
    tray.AddModule(lambda frame: calls.append(frame.Stop), Streams=[VtFrame.DAQ])
    tray.Execute(3)
    assert calls == [VtFrame.DAQ] * 3


def add_unknown_module(tray):
    tray.AddModule("NoSuchModule", "x")


def add_undeclared_parameter(tray):
    tray.AddModule("VtReader", "reader", NoSuchParameter=1)


def add_python_module_with_undeclared_parameter(tray):
    tray.AddModule(Source, "source", Count=1)


def run_with_wrong_type(tray):
    tray.AddModule("VtReader", "reader", Filename=5)
    tray.Execute()


def add_something_else(tray):
    tray.AddModule(42)


def load_missing_project(tray):
    kerrow.load_project("libnosuchproject", False)


@pytest.mark.parametrize("mistake, error, text", [
    (add_unknown_module, RuntimeError, "NoSuchModule"),
    (add_undeclared_parameter, RuntimeError, "no parameter 'NoSuchParameter'"),
    (add_python_module_with_undeclared_parameter, RuntimeError,
     "module 'source' of class Source has no parameter 'Count'"),
    (run_with_wrong_type, TypeError, "parameter 'Filename'"),
    (add_something_else, TypeError, "module name, a VtModule class or a callable"),
    (load_missing_project, RuntimeError, "libnosuchproject"),
])
def test_steering_mistakes_are_clear_errors(mistake, error, text):
    with capture_log():
        with pytest.raises(error, match=text):
            mistake(VtTray())


def test_error_in_a_python_module_reaches_the_script():
    def broken(frame):
        raise ValueError("broken module")

    tray = VtTray()
    tray.AddModule(broken, "broken")
    with pytest.raises(ValueError, match="broken module"):
        tray.Execute(1)


class PushesNoFrame(kerrow.VtModule):
    """Pushes Item in place of each frame that it gets, to the out-box Box
    (None: the default one)."""

    def __init__(self, context):
        kerrow.VtModule.__init__(self, context)
        self.AddParameter("Item", "What to push")
        self.AddParameter("Box", "The out-box", None)
        self.AddOutBox("OutBox")

    def Configure(self):
        self.item, self.box = self.GetParameter("Item"), self.GetParameter("Box")

    def DAQ(self, frame):
        if self.box is None:
            self.PushFrame(self.item)
        else:
            self.PushFrame(self.item, self.box)


# First in the tray, what it pushes goes to the frame mixer; later, to the
# next module's in-box.
@pytest.mark.parametrize("first", [True, False])
@pytest.mark.parametrize("item, box", [(None, None), (None, "OutBox"), ("a frame", None),
                                       (3, "OutBox")])
def test_pushing_anything_but_a_frame_is_a_type_error_naming_the_module(first, item, box):
    tray = VtTray()
    if not first:
        tray.AddModule(lambda frame: True, "before")
    tray.AddModule(PushesNoFrame, "pusher", Item=item, Box=box)
    seen = []
    tray.AddModule(seen.append, "after")
    text = "Module 'pusher' can push only frames, not %r (of Python type %s)." % (
        item, type(item).__name__)
    with pytest.raises(TypeError, match="^%s$" % re.escape(text)):
        tray.Execute(1)
    assert seen == []


def test_harness_drives_a_cxx_module_and_reports_its_log(tmp_path):
    path = str(tmp_path / "two.vt")
    writer = ModuleHarness("VtWriter", Filename=path)
    frames = [VtFrame(VtFrame.DAQ), VtFrame(VtFrame.Physics)]
    assert [writer.push(f) for f in frames] == [[frames[0]], [frames[1]]]
    writer.finish()

    reader = ModuleHarness("VtReader", instance="in", Filename=path)
    reader.configure()
    read = []
    while not reader.suspension_requested:
        read += reader.process()
    assert [f.Stop for f in read] == [VtFrame.DAQ, VtFrame.Physics]

    with capture_log() as records:
        with pytest.raises(RuntimeError) as failure:
            ModuleHarness("VtReader", instance="lost").configure()
    fatal = records[-1]
    assert fatal.level == 6
    assert fatal.text == "Module 'lost': no file to read; set Filename or FilenameList."
    assert fatal.file.endswith("VtReader.cpp") and fatal.line > 0
    assert str(failure.value) == fatal.text + " (in " + fatal.function + ")"


def test_python_log_messages_carry_their_origin():
    with capture_log() as records:
        kerrow.log_warn("careful", unit="Steering")
        with pytest.raises(RuntimeError, match="stop here"):
            kerrow.log_fatal("stop here")
    assert [(r.level, r.unit, r.text) for r in records] == [
        (4, "Steering", "careful"), (6, "Python", "stop here")]
    assert records[0].file == __file__ and records[0].function == \
        "test_python_log_messages_carry_their_origin"
    previous = kerrow.get_log_level()
    kerrow.set_log_level(5)
    assert kerrow.get_log_level() == 5
    kerrow.set_log_level(previous)
    with pytest.raises(ValueError):
        kerrow.set_log_level(12)


def test_services_in_the_context():
    tray = VtTray()
    rng = kerrow.VtMT19937RandomService(seed=7)
    tray.context["VtRandomService"] = rng
    tray.context["anything"] = {"a": 1}
    assert tray.context["VtRandomService"] is rng
    assert tray.context["anything"] == {"a": 1}
    assert sorted(tray.context.keys()) == ["VtRandomService", "anything"]
    draws = [rng.UniformDeviate(1.0) for _ in range(3)]
    again = kerrow.VtMT19937RandomService(seed=7)
    assert [again.UniformDeviate(1.0) for _ in range(3)] == draws
    assert all(0 <= x < 1 for x in draws)
    with pytest.raises(KeyError):
        tray.context["missing"]

    scripted = kerrow.VtScriptedRandomService(uniform=[0.25], gaussian=[1.5])
    assert (scripted.UniformDeviate(1.0), scripted.GaussianDeviate(0.0, 2.0)) == (0.25, 1.5)
    assert (scripted.uniform_calls, scripted.gaussian_calls) == (1, 1)
    with capture_log(), pytest.raises(RuntimeError):
        scripted.UniformDeviate(1.0)

    summary = kerrow.VtMapSummaryService()
    summary["hits"] = 3
    summary["hits"] += 1
    assert dict(summary.items()) == {"hits": 4.0} and "hits" in summary and len(summary) == 1

    raylux = kerrow.raylux
    table = raylux.VtRayluxTable([0.0, 1.0], [0.0, 2.0])
    assert raylux.VtRayluxConstant(2.0)(5.0) == 2.0
    assert raylux.VtRayluxPolynomial([1.0, 2.0]).Evaluate(3.0) == 7.0
    assert table(0.25) == 0.5 and table.HasNativeEvaluation()
    device_only = raylux.VtRayluxOpenCLOnly(table)
    assert not device_only.HasNativeEvaluation()
    with capture_log(), pytest.raises(RuntimeError):
        device_only.Evaluate(0.5)
    tray.context["acceptance"] = table
    assert tray.context["acceptance"](1.0) == 2.0
    with pytest.raises(TypeError):
        raylux.VtRayluxPolynomial(["1"])
