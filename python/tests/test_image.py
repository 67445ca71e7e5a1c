"""zem.Image: views, header, tailers, files against mrcfile, and the fatal hook."""
import os

import mrcfile
import numpy as np
import pytest

import zem


@pytest.mark.parametrize("dtype,mode", [(np.uint8, 0), (np.int16, 1), (np.float32, 2),
                                        (np.float64, 102)])
def test_from_array_copies_with_mode_and_shape(rng, dtype, mode):
    a = (rng.random((3, 5, 7)) * 100).astype(dtype)
    img = zem.from_array(a, pixel_length=(1.5, 2.0, 2.5))
    assert img.mode == mode and img.data.dtype == dtype and img.data.shape == (3, 5, 7)
    np.testing.assert_array_equal(img.data, a)
    assert img.header["N"] == (7, 5, 3)
    assert img.pixel_length == (1.5, 2.0, 2.5)
    a[0, 0, 0] += 1  # a copy, not a view of the caller's array
    assert img.data[0, 0, 0] != a[0, 0, 0]


def test_data_is_a_view_the_library_sees(tmp_path):
    img = zem.from_array(np.zeros((1, 4, 6), np.float32))
    view = img.data
    view[0, 2, 3] = 7.5
    assert img.data[0, 2, 3] == 7.5
    assert np.shares_memory(view, img.data)
    # The library's own statistics and file writer see the change.
    img.update_statistics()
    assert img.header["AMax"] == 7.5
    img.write(tmp_path / "v.mrc")
    assert zem.read(tmp_path / "v.mrc").data[0, 2, 3] == 7.5
    # The view keeps the image alive.
    del img
    assert view[0, 2, 3] == 7.5


def test_complex_fourier_half_shape():
    img = zem.from_array(np.zeros((1, 8, 5), np.complex64))
    assert img.header["N"] == (8, 8, 1) and img.data.shape == (1, 8, 5)
    assert img.data.dtype == np.complex64


def test_header_mapping_reads_and_writes_in_place():
    img = zem.from_array(np.ones((2, 3, 4), np.float32))
    h = img.header
    assert set(["N", "Mode", "Length", "Label", "OriginX"]) <= set(h)
    h["OriginX"] = 3.25
    h["Label"] = ["first label", "second"]
    h["LabelN"] = 2
    assert img.header["OriginX"] == 3.25
    assert img.header["Label"][:2] == ["first label", "second"]
    with pytest.raises(KeyError):
        h["N"] = (1, 1, 1)
    with pytest.raises(KeyError):
        h["NoSuchField"] = 1


def test_own_file_round_trip_keeps_header_and_tailers(tmp_path, rng):
    a = rng.standard_normal((2, 6, 5)).astype(np.float32)
    img = zem.from_array(a, pixel_length=3.0)
    img.header["Label"] = ["zem python"]
    img.header["LabelN"] = 1
    img.tailers = [{"Code": "ROT", "Mode": 1, "EulerAngleMode": "ZONS", "Rot1": 0.5,
                    "Rot2": 0.25, "Rot3": -1.0, "Mirror": 0}]
    img.write(tmp_path / "a.mrc")
    back = zem.read(tmp_path / "a.mrc")
    np.testing.assert_array_equal(back.data, a)
    assert back.pixel_length == (3.0, 3.0, 3.0)
    assert back.header["Label"][0] == "zem python"
    assert len(back.tailers) == 1 and back.tailers[0]["EulerAngleMode"] == "ZONS"
    assert back.tailers[0]["Rot1"] == 0.5
    assert not [f for f in os.listdir(tmp_path) if f.endswith(".part")]


@pytest.mark.parametrize("dtype", [np.int8, np.int16, np.float32, np.complex64])
def test_mrc2014_round_trip_against_mrcfile(tmp_path, rng, dtype):
    a = (rng.standard_normal((3, 4, 5)) * 20).astype(dtype)
    path = tmp_path / "peer.mrc"
    with mrcfile.new(path) as m:
        m.set_data(a)
        m.voxel_size = (1.25, 1.5, 1.75)
    img = zem.read(path)  # told apart by its header
    if dtype != np.complex64:  # signed bytes keep their values (widened)
        np.testing.assert_array_equal(img.data, a)
    assert np.allclose(img.pixel_length, (1.25, 1.5, 1.75))
    if dtype == np.int8:
        return
    out = tmp_path / "back.mrc"
    img.write_mrc2014(out)
    with mrcfile.open(out, permissive=False) as m:
        np.testing.assert_array_equal(m.data, img.data)
        assert np.allclose([m.voxel_size.x, m.voxel_size.y, m.voxel_size.z], (1.25, 1.5, 1.75))
    assert mrcfile.validate(str(out), print_file=open(os.devnull, "w"))


def test_read_tells_kinds_apart_and_can_be_forced(tmp_path):
    # RELION writes "MAP ", its machine stamp and the sampling, but
    # NVERSION 0: still an exchange file whose cell is N x pixel.
    path = tmp_path / "relion.mrc"
    with mrcfile.new(path) as m:
        m.set_data(np.arange(64 * 48, dtype=np.float32).reshape(48, 64))
        m.voxel_size = 4.8
        m.header.nversion = 0
    assert np.allclose(zem.read(path).pixel_length, (4.8, 4.8, 4.8))
    assert np.allclose(zem.read(path, kind="mrc2014").pixel_length, (4.8, 4.8, 4.8))
    assert np.allclose(zem.read(path, kind="zem").pixel_length, (307.2, 230.4, 4.8))
    with pytest.raises(ValueError, match="kind must be"):
        zem.read(path, kind="ccp4")


def test_bad_files_raise_clear_exceptions(tmp_path):
    with pytest.raises(FileNotFoundError, match="no such file"):
        zem.read(tmp_path / "missing.mrc")
    short = tmp_path / "short.mrc"
    short.write_bytes(b"\0" * 100)
    with pytest.raises(ValueError, match="shorter than the 1024-byte header"):
        zem.read(short)
    bad = tmp_path / "bad.mrc"
    head = np.zeros(256, np.int32)
    head[0:3] = (100, 100, 100)
    head[3] = 2
    bad.write_bytes(head.tobytes() + b"\0" * 64)  # pixels missing
    with pytest.raises(ValueError, match="cannot read"):
        zem.read(bad)
    with pytest.raises(FileNotFoundError):
        zem.from_array(np.zeros((2, 2))).write(tmp_path / "no" / "dir.mrc")


def test_fatal_condition_raises_and_process_goes_on():
    with pytest.raises(zem.ZemError, match="^a fatal message$"):
        zem._zem._fatal("a fatal message\n")
    # An allocation that can never succeed: the library's own message.
    with pytest.raises(zem.ZemError, match="Memory Not Allocated in zem test"):
        zem._zem._memory_allocate_fails()
    # A fatal condition deep inside an operation (an unsupported rotation
    # convention) unwinds through the library and leaves it usable.
    img = zem.from_array(np.ones((4, 4, 4), np.float32))
    with pytest.raises(zem.ZemError):
        zem.rotation_3d(img, EulerMode="QQQQ", Rot1=0.1)
    assert zem.rotation_3d(img, EulerMode="ZONS").data.shape == (4, 4, 4)


def test_fatal_from_c_plate_reader(tmp_path):
    f = tmp_path / "plate.img"
    f.write_bytes(b"\0" * (4096 + 8000 * 4))
    header, pixels = zem.large_ip_read(f, NumX=3, NumY=4)
    assert pixels.shape == (3, 4) and not pixels.any() and len(header) == 4096
    with pytest.raises(zem.ZemError, match="Not supported settings in largeIPRead"):
        zem.large_ip_read(f, StartX=3999, NumX=3, NumY=4)
