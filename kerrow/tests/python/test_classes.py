"""Keys, frames and the data classes as Python sees them."""

import pickle

import pytest

import kerrow
from kerrow import ModuleKey, OMKey, VtFrame


def test_keys_are_ordered_hashable_printable_and_pickle():
    keys = [OMKey(2, 1, 0), OMKey(1, 2, 0), OMKey(1, 1, 3), OMKey(1, 1, 0)]
    assert sorted(keys) == [OMKey(1, 1, 0), OMKey(1, 1, 3), OMKey(1, 2, 0), OMKey(2, 1, 0)]
    assert OMKey(1, 1, 0) <= OMKey(1, 1, 0) < OMKey(1, 1, 1) and OMKey(2, 0) > OMKey(1, 9)
    assert len({OMKey(1, 2, 3), OMKey(1, 2, 3), OMKey(1, 2, 4)}) == 2
    assert {ModuleKey(1, 2): "x"}[ModuleKey(1, 2)] == "x"
    assert OMKey(1, 2) != ModuleKey(1, 2) and OMKey(1, 2) != (1, 2, 0)
    assert str(OMKey(-1, 2, 3)) == "OMKey(-1,2,3)" and str(ModuleKey(4, 5)) == "ModuleKey(4,5)"
    for key in (OMKey(-1, 4294967295, 255), ModuleKey(7, 8)):
        assert pickle.loads(pickle.dumps(key)) == key
    with pytest.raises(OverflowError):
        OMKey(1, 1, 256)


def test_frame_hands_back_each_object_as_its_own_class():
    frame = VtFrame(VtFrame.Geometry)
    geo = kerrow.VtModuleGeoMap()
    geo[ModuleKey(1, 1)] = kerrow.VtModuleGeo(kerrow.VtPosition(0, 0, 1), kerrow.VtOrientation(), 0.2)
    frame.Put("VtModuleGeoMap", geo)
    frame.Put("Subdetectors", kerrow.VtMapModuleKeyString({ModuleKey(1, 1): "vesk"}))
    assert frame.Stop == VtFrame.Geometry and VtFrame("G").Stop == frame.Stop
    assert frame.keys() == ["Subdetectors", "VtModuleGeoMap"] and "Subdetectors" in frame
    assert type(frame["VtModuleGeoMap"]) is kerrow.VtModuleGeoMap
    assert frame["VtModuleGeoMap"][ModuleKey(1, 1)].radius == 0.2
    assert frame["Subdetectors"][ModuleKey(1, 1)] == "vesk"
    assert frame.Get("missing") is None
    with pytest.raises(KeyError):
        frame["missing"]
    with pytest.raises(RuntimeError, match="already holds an object under the key 'Subdetectors'"):
        frame.Put("Subdetectors", kerrow.VtMapModuleKeyString())
    with pytest.raises(TypeError):
        frame.Put("x", kerrow.VtMCPESeries())  # a series is no frame object
    frame.Delete("Subdetectors")
    assert not frame.Has("Subdetectors") and len(frame) == 1
    with pytest.raises(ValueError):
        VtFrame("DAQ")


def test_directions_and_geometry():
    down = kerrow.VtDirection(0.0, 0.0)  # comes from the zenith, travels down
    assert (down.x, down.y, down.z) == pytest.approx((0, 0, -1))
    d = kerrow.VtDirection(0, 3, 4)
    assert (d.x, d.y, d.z) == pytest.approx((0, 0.6, 0.8))
    o = kerrow.VtOrientation(kerrow.VtDirection(0, 0, 1), kerrow.VtDirection(1, 0, 0))
    assert (o.dir.z, o.up.x) == pytest.approx((1, 1))
    geo = kerrow.VtOMGeo(kerrow.VtPosition(1, 2, 3), o, 0.01)
    assert geo.position == kerrow.VtPosition(1, 2, 3) and geo.area == 0.01
    photon = kerrow.VtPhoton()
    photon.time, photon.wavelength, photon.pos = 5.0, 4e-7, kerrow.VtPosition(0, 0, 1)
    assert kerrow.VtPhotonSeries([photon])[0].pos.z == 1
    status = kerrow.VtDetectorStatus()
    dom = kerrow.VtDOMStatus()
    dom.pmtHV = 1200.0
    status.domStatus[OMKey(1, 1, 0)] = dom
    assert status.domStatus[OMKey(1, 1, 0)].pmtHV == 1200.0


@pytest.mark.parametrize("make", [
    lambda: OMKey(1, 1), lambda: ModuleKey(1, 1), lambda: kerrow.VtMCPE(time=1),
    lambda: kerrow.VtMCPESeries(), lambda: kerrow.VtMCPESeriesMap(),
    lambda: kerrow.VtMCPulse(), lambda: kerrow.VtPosition(), lambda: kerrow.VtDirection(),
    lambda: kerrow.VtOMGeo(), lambda: kerrow.VtModuleGeoMap(), lambda: kerrow.VtPhoton(),
    lambda: kerrow.VtPhotonSeriesMap(), lambda: kerrow.VtCompressedPhoton(),
    lambda: kerrow.VtCalibration(), lambda: kerrow.VtParticle(), lambda: kerrow.VtMCTree(),
])
def test_new_attributes_are_refused(make):
    obj = make()
    with pytest.raises(AttributeError):
        obj.no_such_attribute = 1
    assert not hasattr(obj, "no_such_attribute")


def test_existing_properties_are_still_set():
    pe = kerrow.VtMCPE(time=1, npe=1)
    pe.time = 2.5
    key = OMKey(1, 1)
    key.pmt = 4
    assert pe.time == 2.5 and key == OMKey(1, 1, 4)
    with pytest.raises(AttributeError):
        kerrow.VtDirection().zenith = 1  # read-only
