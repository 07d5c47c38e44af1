"""The Python classes of the readout data: records, waveforms, their series
and maps, and how they meet frames and modules."""

import copy
import os
import pickle
import struct
import subprocess
import sys

import pytest

import kerrow
from kerrow import ModuleKey, OMKey, VtFrame
import velmor
from velmor import (VeskToTRecord, VeskToTRecordSeries, VeskToTRecordSeriesMap, VeskWaveform,
                    VeskWaveformSeries, VeskWaveformSeriesMap, VeskWaveformSeriesModuleMap)

Disc = VeskToTRecord.Discriminator


# Python cannot set samples or unknown discriminator codes, but a pickle
# state can carry them: the element is the last thing in the state's bytes
# (a waveform with no samples ends in 20 bytes, a record always does).
def waveform(start, width, samples=()):
    state = VeskWaveform().__getstate__()
    body = struct.pack("<ddI", width, start, len(samples))
    body += struct.pack("<%dd" % len(samples), *samples)
    w = VeskWaveform()
    w.__setstate__((state[0], state[1][:-20] + body))
    return w


def record(code, leading, trailing):
    state = VeskToTRecord().__getstate__()
    r = VeskToTRecord()
    r.__setstate__((state[0], state[1][:-20] + struct.pack("<idd", code, leading, trailing)))
    return r


def record_text(name, leading, trailing, tot):
    return ("[ VeskToTRecord disciminiator : %s\n"
            "            leading_edge_time : %s\n"
            "           trailing_edge_time : %s\n"
            "          time over threshold : %s\n"
            "]" % (name, leading, trailing, tot))


def waveform_text(start, width, length, samples):
    return ("[ VeskWaveform start_time : %s\n"
            "                bin_width : %s\n"
            "                   length : %s samples\n"
            "                    trace : [ %s ]\n"
            "]" % (start, width, length, samples))


# One populated object of each class, all of them finite so that they equal
# their copies.
def populated():
    r = VeskToTRecord()
    r.discriminator = Disc.DISC2
    r.leading_edge_time = 12
    r.trailing_edge_time = 20.5
    w = waveform(100, 0.5, [1, 2.5])
    return {
        VeskToTRecord: r,
        VeskToTRecordSeries: VeskToTRecordSeries([r, record(30, 1, 2)]),
        VeskToTRecordSeriesMap: VeskToTRecordSeriesMap({OMKey(1, 2, 3): [r], OMKey(4, 5, 0): []}),
        VeskWaveform: w,
        VeskWaveformSeries: VeskWaveformSeries([w, waveform(0, 1)]),
        VeskWaveformSeriesMap: VeskWaveformSeriesMap({OMKey(1, 2, 3): [w]}),
        VeskWaveformSeriesModuleMap: VeskWaveformSeriesModuleMap({ModuleKey(1, 2): [w, w]}),
    }


ALL_CLASSES = [VeskToTRecord, VeskToTRecordSeries, VeskToTRecordSeriesMap, VeskWaveform,
               VeskWaveformSeries, VeskWaveformSeriesMap, VeskWaveformSeriesModuleMap]


# --- printing ---------------------------------------------------------------

@pytest.mark.parametrize("make, text", [
    (VeskToTRecord, record_text("UNKNOWN", "nan", "nan", "nan")),
    (lambda: populated()[VeskToTRecord], record_text("DISC2", "12", "20.5", "8.5")),
    (lambda: record(7, 1, 3), record_text("", "1", "3", "2")),
    (lambda: record(40, 5, 3), record_text("DISC4", "5", "3", "-2")),
    (VeskWaveform, waveform_text("nan", "nan", 0, "")),
    (lambda: waveform(100, 0.5, [1, 2.5]), waveform_text("100", "0.5", 2, "1, 2.5")),
    (lambda: waveform(0, 1, [2.5e6, 1.0 / 3, 1e-5]),
     waveform_text("0", "1", 3, "2.5e+06, 0.333333, 1e-05")),
])
def test_str_of_the_elements(make, text):
    assert str(make()) == text


def test_only_the_series_have_a_repr():
    assert "__repr__" not in VeskToTRecord.__dict__
    assert "__repr__" not in VeskWaveform.__dict__
    for series, element in [(VeskToTRecordSeries, VeskToTRecord), (VeskWaveformSeries, VeskWaveform)]:
        assert repr(series()) == "[]"
        text = repr(series([element(), element()]))
        assert text.startswith("[<velmor.%s object at " % element.__name__)
        assert text.endswith(">]") and text.count(" object at ") == 2


# --- the record -------------------------------------------------------------

def test_discriminator_members_are_exported_into_the_class():
    for name, value in [("DISC1", 10), ("DISC2", 20), ("DISC3", 30), ("DISC4", 40), ("UNKNOWN", 99)]:
        assert getattr(VeskToTRecord, name) is getattr(Disc, name)
        assert int(getattr(Disc, name)) == value
    assert VeskToTRecord.DISC3 is VeskToTRecord.Discriminator.DISC3
    assert not hasattr(velmor, "Discriminator")


def test_record_accessors_and_properties():
    r = VeskToTRecord()
    assert r.discriminator is Disc.UNKNOWN and r.GetDiscriminator() is Disc.UNKNOWN
    r.SetDiscriminator(VeskToTRecord.DISC1)
    assert r.discriminator is Disc.DISC1
    r.discriminator = Disc.DISC4
    assert r.GetDiscriminator() is Disc.DISC4
    r.leading_edge_time = 5          # any number will do
    r.SetTrailingEdgeTime(9)
    assert (r.GetLeadingEdgeTime(), r.trailing_edge_time) == (5.0, 9.0)
    assert r.tot == 4.0 and r.GetToT() == 4.0 and isinstance(r.tot, float)


def test_record_refuses_what_it_does_not_take():
    r = populated()[VeskToTRecord]
    with pytest.raises(TypeError):
        r.discriminator = 20
    with pytest.raises(TypeError):
        r.SetDiscriminator(20)
    with pytest.raises(TypeError):
        r.leading_edge_time = "12"
    with pytest.raises(AttributeError):
        r.tot = 1.0
    assert str(r) == record_text("DISC2", "12", "20.5", "8.5")


def test_an_unknown_code_is_kept():
    r = record(7, 1, 3)
    assert int(r.discriminator) == 7
    assert r == record(7, 1, 3) and r != record(99, 1, 3)


# --- the waveform -----------------------------------------------------------

def test_waveform_accessors_and_properties():
    w = VeskWaveform()
    assert w.GetLength() == 0 and w.trace == []
    w.bin_width = 2
    w.SetStartTime(-3)
    assert (w.GetBinWidth(), w.start_time, w.GetStartTime()) == (2.0, -3.0, -3.0)
    w = waveform(0, 1, [1, 2, 3])
    assert w.GetLength() == len(w.trace) == 3 and isinstance(w.GetLength(), int)
    assert not isinstance(VeskWaveform.__dict__.get("GetLength"), property)


def test_trace_is_a_new_list_each_time_and_cannot_be_set():
    w = waveform(0, 1, [1, 2.5])
    a, b = w.trace, w.GetTrace()
    assert a == b == [1.0, 2.5] and a is not b and w.trace is not a
    a.append(7)
    a[0] = 9
    assert w.trace == [1.0, 2.5]
    with pytest.raises(AttributeError):
        w.trace = [1, 2]
    with pytest.raises(TypeError):
        w.bin_width = "wide"
    assert w.GetBinWidth() == 1.0


# --- what every class shares ------------------------------------------------

def test_the_seven_classes_are_in_the_module():
    for cls in ALL_CLASSES:
        assert getattr(velmor, cls.__name__) is cls
    for cls in (VeskToTRecordSeriesMap, VeskWaveformSeriesMap, VeskWaveformSeriesModuleMap):
        assert issubclass(cls, kerrow.VtFrameObject)


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=lambda c: c.__name__)
def test_new_attributes_are_refused(cls):
    obj = populated()[cls]
    with pytest.raises(AttributeError):
        obj.no_such_attribute = 1
    assert not hasattr(obj, "no_such_attribute")


def test_declared_attributes_stay_writable():
    r, w = VeskToTRecord(), VeskWaveform()
    with pytest.raises(AttributeError):
        r.leading_edge = 1.0      # the C++ field name, not the property
    with pytest.raises(AttributeError):
        w.binwidth = 1.0
    r.trailing_edge_time = 1.0
    w.start_time = 2.0
    assert (r.GetTrailingEdgeTime(), w.GetStartTime()) == (1.0, 2.0)


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=lambda c: c.__name__)
def test_equality_and_no_ordering(cls):
    a, b = populated()[cls], populated()[cls]
    assert a == b and not a != b
    assert isinstance(a == b, bool)
    assert a != cls()
    assert not a == 5
    with pytest.raises(TypeError):
        a < b


def test_defaults_are_unequal_to_themselves():
    for obj in (VeskToTRecord(), VeskWaveform()):
        assert not obj == obj and not obj == copy.copy(obj)
    assert VeskToTRecordSeries() == VeskToTRecordSeries()
    assert VeskWaveformSeries([VeskWaveform()]) != VeskWaveformSeries([VeskWaveform()])
    assert VeskWaveformSeriesMap() == VeskWaveformSeriesMap()


def test_elements_compare_field_by_field():
    assert record(10, 1, 2) != record(20, 1, 2)
    assert record(10, 0.0, 2) == record(10, -0.0, 2)
    assert waveform(0, 0.0, [1]) == waveform(0, -0.0, [1])
    assert waveform(0, 1, [1, 2]) != waveform(0, 1, [1, 2, 3])
    assert waveform(0, 1, [1, float("nan")]) != waveform(0, 1, [1, float("nan")])
    assert waveform(0, 1) == waveform(0, 1)


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=lambda c: c.__name__)
def test_copies_and_pickles_round_trip(cls):
    source = populated()[cls]
    for made in (copy.copy(source), copy.deepcopy(source), cls(source),
                 pickle.loads(pickle.dumps(source)),
                 pickle.loads(pickle.dumps(source, protocol=0))):
        assert type(made) is cls and made == source and made is not source


def test_copies_are_independent():
    w = populated()[VeskWaveform]
    for c in (copy.copy(w), copy.deepcopy(w), pickle.loads(pickle.dumps(w))):
        c.bin_width = 7
        assert c.trace == [1.0, 2.5] and w.bin_width == 0.5
    m = populated()[VeskToTRecordSeriesMap]
    c = copy.copy(m)
    c[OMKey(1, 2, 3)][0].leading_edge_time = 0
    del c[OMKey(4, 5, 0)]
    assert m == populated()[VeskToTRecordSeriesMap] and c != m


def test_a_malformed_pickle_state_is_refused_and_changes_nothing():
    r = populated()[VeskToTRecord]
    state = r.__getstate__()
    for bad in [(), (state[0],), (state[0], state[1][:-1]), (state[0], b"")]:
        with pytest.raises((ValueError, TypeError)):
            r.__setstate__(bad)
    assert r == populated()[VeskToTRecord]


def test_the_copy_suite_keeps_its_docstrings():
    for cls in ALL_CLASSES:
        assert cls.__copy__.__doc__ == "Make a shallow copy using the copy constructor", cls
        assert cls.__deepcopy__.__doc__ == "Make a deep copy using the copy constructor", cls


# The members in the order of their definition; the series and maps come
# from the framework's data-class helpers, which keep this order.
HEAD = ["__module__", "__doc__", "__reduce__", "__instance_size__", "__init__"]
SUITES = ["__copy__", "__deepcopy__", "__safe_for_unpickling__", "__getstate_manages_dict__",
          "__getstate__", "__setstate__"]
FINISH = ["__eq__", "__setattr__"]
SERIES_MEMBERS = HEAD + SUITES + [
    "Iterator", "__len__", "__getitem__", "__setitem__", "__delitem__", "__iter__", "append",
    "extend", "__contains__", "__value_type__", "__repr__"] + FINISH
MAP_MEMBERS = HEAD + SUITES + [
    "KeyIterator", "ValueIterator", "ItemIterator", "__len__", "__getitem__", "__setitem__",
    "__delitem__", "__contains__", "__iter__", "keys", "has_key", "values", "items", "clear",
    "copy", "get", "pop", "popitem", "fromkeys", "update", "iteritems", "iterkeys",
    "itervalues", "__key_type__", "__value_type__"] + FINISH


@pytest.mark.parametrize("cls, members", [
    (VeskToTRecord, HEAD + [
        "discriminator", "GetDiscriminator", "SetDiscriminator", "leading_edge_time",
        "GetLeadingEdgeTime", "SetLeadingEdgeTime", "tot", "GetToT", "trailing_edge_time",
        "GetTrailingEdgeTime", "SetTrailingEdgeTime", "__str__"] + SUITES + FINISH + [
        "Discriminator", "DISC1", "DISC2", "DISC3", "DISC4", "UNKNOWN"]),
    (VeskWaveform, HEAD + [
        "bin_width", "GetBinWidth", "SetBinWidth", "GetLength", "start_time", "GetStartTime",
        "SetStartTime", "trace", "GetTrace", "__str__"] + SUITES + FINISH),
    (VeskToTRecordSeries, SERIES_MEMBERS),
    (VeskWaveformSeries, SERIES_MEMBERS),
    (VeskToTRecordSeriesMap, MAP_MEMBERS),
    (VeskWaveformSeriesMap, MAP_MEMBERS),
    (VeskWaveformSeriesModuleMap, MAP_MEMBERS),
])
def test_members_come_in_the_order_of_definition(cls, members):
    assert list(vars(cls)) == members


# --- series and maps --------------------------------------------------------

def test_series_are_lists_of_elements():
    s = VeskToTRecordSeries()
    s.append(record(10, 1, 2))
    s.extend([record(20, 3, 4), record(30, 5, 6)])
    assert len(s) == 3 and s[-1] == record(30, 5, 6) and record(20, 3, 4) in s
    s[0].leading_edge_time = 0          # a live view of the element
    assert s[0].GetLeadingEdgeTime() == 0
    del s[1]
    assert [int(r.discriminator) for r in s] == [10, 30]
    assert VeskWaveformSeries.__value_type__ is VeskWaveform
    with pytest.raises(TypeError):
        s.append(VeskWaveform())
    with pytest.raises(TypeError):
        VeskWaveformSeries([VeskWaveform(), 3])


# map class, a key, an absent key, a key of the other kind, series, element
MAPS = [
    (VeskToTRecordSeriesMap, OMKey(1, 2, 3), OMKey(9, 9, 9), ModuleKey(1, 2),
     VeskToTRecordSeries, lambda: record(10, 1, 2)),
    (VeskWaveformSeriesMap, OMKey(1, 2, 3), OMKey(9, 9, 9), ModuleKey(1, 2),
     VeskWaveformSeries, lambda: waveform(0, 1, [1])),
    (VeskWaveformSeriesModuleMap, ModuleKey(1, 2), ModuleKey(9, 9), OMKey(1, 2, 3),
     VeskWaveformSeries, lambda: waveform(0, 1, [1])),
]


@pytest.mark.parametrize("cls, key, absent, wrong_key, series, element", MAPS,
                         ids=[m[0].__name__ for m in MAPS])
def test_maps_are_dictionaries(cls, key, absent, wrong_key, series, element):
    assert cls.__key_type__ is type(key) and cls.__value_type__ is series
    m = cls()
    m[key] = [element()]                  # a list stands for a series
    assert len(m) == 1 and key in m and m.keys() == [key]
    assert type(m[key]) is series and m[key] == series([element()])
    m[key].append(element())
    assert len(m[key]) == 2 and m.get(wrong_key) is None
    with pytest.raises(TypeError):
        m[wrong_key] = []
    with pytest.raises(KeyError):
        m[absent]
    assert cls({key: series([element()])}) == cls([(key, [element()])])
    entry_class = getattr(velmor, "std_map_indexing_suite_%s_entry" % cls.__name__)
    entry = entry_class(key, series([element()]))
    assert entry.key == entry.first == key and entry.data == entry.second
    assert cls([entry])[key] == series([element()])
    assert isinstance(m, kerrow.VtFrameObject)


def test_a_map_made_in_python_goes_into_a_frame():
    frame = VtFrame(VtFrame.DAQ)
    for cls in (VeskToTRecordSeriesMap, VeskWaveformSeriesMap, VeskWaveformSeriesModuleMap):
        m = populated()[cls]
        frame.Put(cls.__name__, m)
        assert type(frame[cls.__name__]) is cls and frame[cls.__name__] == m


# --- modules ----------------------------------------------------------------

def test_the_discriminator_reads_a_map_made_in_python():
    pmt = OMKey(1, 2, 3)
    waveforms = VeskWaveformSeriesMap()
    waveforms[pmt] = [waveform(0, 1, [0, 5, 5, 0])]
    waveforms[OMKey(1, 2, 4)] = []
    frame = VtFrame(VtFrame.DAQ)
    frame.Put("VeskPMTWaveforms", waveforms)
    harness = kerrow.testing.ModuleHarness("VeskDiscriminatorSimulator",
                                           Thresholds=[1.0, 2.0, 3.0, 10.0])
    harness.configure()
    (out,) = harness.push(frame)
    records = out["VeskToTRecords"]
    assert type(records) is VeskToTRecordSeriesMap
    assert records.keys() == [pmt, OMKey(1, 2, 4)] and len(records[OMKey(1, 2, 4)]) == 0
    assert [(r.discriminator, r.leading_edge_time, r.trailing_edge_time) for r in records[pmt]] == [
        (Disc.DISC1, 1.0, 3.0), (Disc.DISC2, 1.0, 3.0), (Disc.DISC3, 1.0, 3.0)]


def test_the_adder_reads_a_map_made_in_python_in_a_tray():
    def put(frame):
        waveforms = VeskWaveformSeriesMap()
        waveforms[OMKey(1, 2, 0)] = [waveform(0, 1, [1, 2])]
        waveforms[OMKey(1, 2, 1)] = [waveform(0, 1, [3, 4])]
        frame.Put("PMTs", waveforms)

    seen = []
    tray = kerrow.VtTray()
    tray.AddModule(put, "put")
    tray.AddModule("VeskWaveformAdder", "adder", Input="PMTs", Resolution=1.0)
    tray.AddModule(lambda frame: seen.append(frame["VeskModuleWaveforms"]), "look")
    tray.Execute(1)
    (sums,) = seen
    assert type(sums) is VeskWaveformSeriesModuleMap and sums.keys() == [ModuleKey(1, 2)]
    (total,) = sums[ModuleKey(1, 2)]
    assert (total.start_time, total.bin_width) == (0.0, 1.0) and total.trace[:2] == [4.0, 6.0]


# --- loading ----------------------------------------------------------------

def run_python(code):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=dict(os.environ))


def test_importing_velmor_imports_nothing_else_and_loads_the_modules():
    result = run_python(
        "import sys, kerrow\n"
        "before = set(sys.modules)\n"
        "import velmor\n"
        "print(sorted(set(sys.modules) - before))\n"
        "for name in ['VeskPMTSimulator', 'VeskFrontEndSimulator', 'VeskDiscriminatorSimulator',\n"
        "             'VeskWaveformAdder']:\n"
        "    kerrow.VtTray().AddModule(name, 'm')\n")
    assert result.returncode == 0, result.stderr
    assert result.stdout == "['velmor']\n"


def test_importing_velmor_before_kerrow_fails_with_the_reason():
    result = run_python("import velmor")
    assert result.returncode != 0
    assert result.stderr.splitlines()[-1] == (
        "RuntimeError: extension class wrapper for base class VtFrameObject has not been created yet")
