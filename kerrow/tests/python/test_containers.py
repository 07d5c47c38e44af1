"""The map and series classes behave like a dict and a list."""

import copy
import pickle

import pytest

import kerrow
from kerrow import OMKey, VtMCPE, VtMCPESeries, VtMCPESeriesMap


def pes(*times):
    return [VtMCPE(time=t, npe=1) for t in times]


def series(*times):
    return VtMCPESeries(pes(*times))


def times(s):
    return [pe.time for pe in s]


A, B, C = OMKey(1, 1, 0), OMKey(1, 2, 0), OMKey(2, 1, 0)


@pytest.fixture
def m():
    # Inserted out of order: the map keeps key order.
    return VtMCPESeriesMap({C: pes(3), A: pes(1), B: pes(2, 2.5)})


@pytest.mark.parametrize("source", [
    lambda: {C: pes(3), A: pes(1), B: pes(2, 2.5)},
    lambda: [(C, pes(3)), (A, series(1)), (B, pes(2, 2.5))],
    lambda: [kerrow.std_map_indexing_suite_VtMCPESeriesMap_entry(k, series(*t))
             for k, t in [(C, (3,)), (A, (1,)), (B, (2, 2.5))]],
    lambda: VtMCPESeriesMap({C: pes(3), A: pes(1), B: pes(2, 2.5)}),
], ids=["dict", "pairs", "entries", "map"])
def test_map_construction_keeps_key_order(source, m):
    built = VtMCPESeriesMap(source())
    assert built == m
    assert list(built) == [A, B, C]
    assert built.keys() == [A, B, C]
    assert [k for k, _ in built.items()] == [A, B, C]
    assert [times(v) for v in built.values()] == [[1], [2, 2.5], [3]]
    assert [k for k in built.iterkeys()] == [A, B, C]
    assert [times(v) for v in built.itervalues()] == [[1], [2, 2.5], [3]]
    assert [(k, times(v)) for k, v in built.iteritems()][0] == (A, [1])


def test_map_dict_methods(m):
    assert len(m) == 3 and A in m and m.has_key(B) and OMKey(9, 9) not in m
    assert "not a key" not in m
    assert m.get(OMKey(9, 9)) is None and m.get(OMKey(9, 9), 7) == 7
    assert times(m.get(A)) == [1]

    assert times(m.pop(A)) == [1] and A not in m
    assert m.pop(A, "gone") == "gone"
    with pytest.raises(KeyError):
        m.pop(A)

    key, value = m.popitem()  # the smallest key
    assert key == B and times(value) == [2, 2.5] and list(m) == [C]

    m.update({A: pes(10)})
    m.update([(C, pes(30))])
    assert list(m) == [A, C] and times(m[C]) == [30]

    duplicate = m.copy()
    m.clear()
    assert len(m) == 0 and list(duplicate) == [A, C]
    with pytest.raises(KeyError):
        m.popitem()

    fresh = VtMCPESeriesMap.fromkeys([B, A])
    assert list(fresh) == [A, B] and len(fresh[A]) == 0
    assert VtMCPESeriesMap.__key_type__ is OMKey
    assert VtMCPESeriesMap.__value_type__ is VtMCPESeries


@pytest.mark.parametrize("action, error", [
    (lambda m: m[OMKey(9, 9)], KeyError),
    (lambda m: m.__delitem__(OMKey(9, 9)), KeyError),
    (lambda m: m.__setitem__(5, []), TypeError),
    (lambda m: m.__setitem__(A, [1.0]), TypeError),
    (lambda m: m.update([(A, pes(1)), ("bad", pes(2))]), TypeError),
    (lambda m: m.update([A]), TypeError),
    (lambda m: VtMCPESeriesMap(5), TypeError),
])
def test_map_refuses_bad_input_and_keeps_its_contents(m, action, error):
    before = copy.deepcopy(m)
    with pytest.raises(error):
        action(m)
    assert m == before


def test_map_values_are_live_views(m):
    m[A].append(VtMCPE(time=1.5, npe=1))
    m[A][0].time = 0.5
    assert times(m[A]) == [0.5, 1.5]
    view = m[B]
    popped = m.pop(B)
    popped.append(VtMCPE(time=9, npe=1))
    assert B not in m and len(popped) == 3
    with pytest.raises(KeyError):
        len(view)  # its entry is gone
    # Deleting while iterating goes on from the next key.
    for key in m:
        del m[key]
    assert len(m) == 0


def test_series_list_protocol():
    s = VtMCPESeries(pe for pe in pes(0, 1, 2, 3, 4))
    assert len(s) == 5 and s[-1].time == 4 and s[0] in s
    assert VtMCPE(time=99, npe=1) not in s and "x" not in s
    assert isinstance(s[1:3], VtMCPESeries) and times(s[1:3]) == [1, 2]
    assert times(s[::-2]) == [4, 2, 0]
    assert repr(s) == repr(list(s))
    assert VtMCPESeries.__value_type__ is VtMCPE

    s[0] = VtMCPE(time=10, npe=1)
    s[1].time = 11
    s[3:] = pes(30)
    assert times(s) == [10, 11, 2, 30]
    del s[::2]
    assert times(s) == [11, 30]
    s.append(VtMCPE(time=40, npe=1))
    s.extend(pes(50))
    s.extend(s)
    assert times(s) == [11, 30, 40, 50] * 2
    assert [pe.time for pe in s] == times(s)


@pytest.mark.parametrize("action, error", [
    (lambda s: s[3], IndexError),
    (lambda s: s["0"], TypeError),
    (lambda s: s.__setitem__(0, 1.0), TypeError),
    (lambda s: s.__setitem__(slice(None, None, 2), pes(1, 2, 3)), ValueError),
    (lambda s: s.extend(pes(7) + ["not a photoelectron"]), TypeError),
    (lambda s: s.append(None), TypeError),
    (lambda s: s.__delitem__(-4), IndexError),
])
def test_series_refuses_bad_input_and_keeps_its_contents(action, error):
    s = series(0, 1, 2)
    with pytest.raises(error):
        action(s)
    assert times(s) == [0, 1, 2]


def test_element_view_of_a_shrunken_series_fails_clearly():
    s = series(0, 1)
    last = s[1]
    del s[1]
    with pytest.raises(IndexError):
        last.time


@pytest.mark.parametrize("duplicate", [
    copy.copy, copy.deepcopy, lambda o: pickle.loads(pickle.dumps(o)), lambda o: type(o)(o),
], ids=["copy", "deepcopy", "pickle", "copy constructor"])
def test_copies_are_equal_and_independent(duplicate, m):
    twin = duplicate(m)
    assert twin == m and twin is not m and type(twin) is VtMCPESeriesMap
    twin[A].append(VtMCPE(time=7, npe=1))
    twin[OMKey(5, 5)] = []
    assert len(m[A]) == 1 and OMKey(5, 5) not in m

    s = series(1, 2)
    s_twin = duplicate(s)
    assert s_twin == s
    s_twin[0].time = 5
    assert s[0].time == 1

    pe = VtMCPE(time=1, npe=2)
    pe_twin = duplicate(pe)
    assert pe_twin == pe
    pe_twin.npe = 3
    assert pe.npe == 2


def test_pickle_keeps_the_instance_dict_and_copy_docstrings():
    m = VtMCPESeriesMap({A: pes(1)})
    state = m.__getstate__()
    assert isinstance(state, tuple) and len(state) == 2 and isinstance(state[1], bytes)
    assert VtMCPESeriesMap.__copy__.__doc__ == "Make a shallow copy using the copy constructor"
    assert VtMCPESeriesMap.__deepcopy__.__doc__ == "Make a deep copy using the copy constructor"


@pytest.mark.parametrize("state, error", [
    (5, ValueError),
    (({},), ValueError),
    (({}, "text"), TypeError),
    (({}, b"\x05\x00"), ValueError),  # a truncated archive
])
def test_malformed_pickle_state_is_refused(state, error, m):
    before = copy.deepcopy(m)
    with pytest.raises(error):
        m.__setstate__(state)
    assert m == before


# The members that the public data-class helpers (kerrow/python/dataclass_helpers.h)
# define, in their order; extensions rely on it.
HELPER_HEAD = ["__module__", "__doc__", "__reduce__", "__instance_size__", "__init__", "__copy__",
               "__deepcopy__", "__safe_for_unpickling__", "__getstate_manages_dict__",
               "__getstate__", "__setstate__"]
SERIES_MEMBERS = HELPER_HEAD + [
    "Iterator", "__len__", "__getitem__", "__setitem__", "__delitem__", "__iter__", "append",
    "extend", "__contains__", "__value_type__", "__repr__", "__eq__", "__setattr__"]
MAP_MEMBERS = HELPER_HEAD + [
    "KeyIterator", "ValueIterator", "ItemIterator", "__len__", "__getitem__", "__setitem__",
    "__delitem__", "__contains__", "__iter__", "keys", "has_key", "values", "items", "clear",
    "copy", "get", "pop", "popitem", "fromkeys", "update", "iteritems", "iterkeys",
    "itervalues", "__key_type__", "__value_type__", "__eq__", "__setattr__"]


@pytest.mark.parametrize("cls, members", [
    (VtMCPESeries, SERIES_MEMBERS), (kerrow.VtMCPulseSeries, SERIES_MEMBERS),
    (VtMCPESeriesMap, MAP_MEMBERS), (kerrow.VtModuleGeoMap, MAP_MEMBERS)])
def test_the_helpers_define_their_members_in_a_fixed_order(cls, members):
    assert list(vars(cls)) == members
