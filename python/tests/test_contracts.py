"""What the package promises a caller: no silent wrong result (every dtype
stored exactly or refused; non-finite angles, mismatched sizes and short
files raise; stacks turned section by section), the docstrings' sentences,
the thread budget, and a fork start method after parallel work."""
import multiprocessing

import numpy as np
import pytest

import zem

# ---- from_array: every dtype stored exactly or refused -----------------------

EXACT = [
    (np.bool_, 0, [True, False]),
    (np.uint8, 0, [0, 255]),
    (np.int8, 1, [-5, 127, -128]),
    (np.int16, 1, [-32768, 32767]),
    (np.uint16, 2, [0, 65535]),
    (np.int32, 102, [-2**31, 2**31 - 1]),
    (np.uint32, 102, [0, 2**32 - 1]),
    (np.int64, 102, [-2**53, 2**53]),
    (np.uint64, 102, [0, 2**53]),
    (np.float16, 2, [-0.5, 65504.0]),
    (np.float32, 2, [-1.5e38, 1e-30]),
    (np.float64, 102, [-1e300, 1e-300]),
    (np.complex64, 4, [1 + 2j, -3.5j]),
    (np.complex128, 104, [1e200 + 2j, -3.5j]),
]
SHAPES = {"2-D": (3, 4), "stack": (2, 3, 4)}


@pytest.mark.parametrize("shape", SHAPES.values(), ids=SHAPES.keys())
@pytest.mark.parametrize("dtype,mode,values", EXACT, ids=[np.dtype(e[0]).name for e in EXACT])
def test_from_array_stores_every_dtype_exactly(dtype, mode, values, shape):
    a = np.resize(np.array(values, dtype), shape)
    img = zem.from_array(a)
    assert img.mode == mode
    stored = img.data if a.ndim == 3 else img.data[0]
    if np.iscomplexobj(a):
        # a complex array is a Fourier half: its shape is kept as given
        assert stored.shape == a.shape
    np.testing.assert_array_equal(stored.astype(np.result_type(stored, a)), a)


REFUSED = [
    ("int8 -5 in mode 0", np.array([-5, 3], np.int8), 0, ValueError),
    ("int16 in mode 0", np.array([300], np.int16), 0, ValueError),
    ("0.5 in mode 1", np.array([0.5]), 1, ValueError),
    ("2**60 in float64", np.array([2**60 + 1], np.int64), None, ValueError),
    ("uint64 beyond 2**53", np.array([2**64 - 1], np.uint64), None, ValueError),
    ("float64 in float32", np.array([0.1]), 2, ValueError),
    ("NaN in mode 1", np.array([np.nan]), 1, ValueError),
    ("complex in a real mode", np.array([1 + 1j]), 2, ValueError),
    ("strings", np.array(["a"]), None, TypeError),
    ("objects", np.array([None, 1], object), None, TypeError),
]


@pytest.mark.parametrize("shape", SHAPES.values(), ids=SHAPES.keys())
@pytest.mark.parametrize("name,values,mode,error", REFUSED, ids=[r[0] for r in REFUSED])
def test_from_array_refuses_what_it_cannot_hold(name, values, mode, error, shape):
    a = np.resize(values, shape)
    with pytest.raises(error):
        zem.from_array(a, mode=mode)


def test_from_array_keeps_nan_and_infinity_in_float_modes():
    a = np.array([[np.nan, np.inf, -np.inf]], np.float32)
    np.testing.assert_array_equal(zem.from_array(a).data[0], a)


# ---- rotation_2d: its docstring, sentence by sentence -------------------------

def _ramp(shape):
    return np.arange(np.prod(shape), dtype=np.float32).reshape(shape) + 1


@pytest.mark.parametrize("shape", SHAPES.values(), ids=SHAPES.keys())
def test_rotation_2d_turns_every_section_on_its_own(shape):
    a = _ramp((shape[-2] * 2, shape[-1] * 2)) if len(shape) == 2 else np.stack(
        [_ramp((6, 8)) * (k + 1) for k in range(shape[0])])
    img = zem.from_array(a)
    out = zem.rotation_2d(img, np.pi / 2, interpolation="nearest")
    sections = a if a.ndim == 3 else a[np.newaxis]
    for k, section in enumerate(sections):
        alone = zem.rotation_2d(zem.from_array(section), np.pi / 2, interpolation="nearest")
        np.testing.assert_array_equal(out.data[k], alone.data[0])
    assert out.data.shape == img.data.shape and out.mode == img.mode


def test_rotation_2d_by_zero_keeps_every_section_of_a_stack_of_ones():
    out = zem.rotation_2d(zem.from_array(np.ones((3, 8, 8), np.float32)), 0.0)
    np.testing.assert_array_equal(out.data.sum(axis=(1, 2)), [64, 64, 64])


def test_rotation_2d_is_counter_clockwise_with_y_up():
    a = np.zeros((5, 5), np.float32)
    a[2, 4] = 1  # on the x axis, right of the centre
    out = zem.rotation_2d(zem.from_array(a), np.pi / 2, interpolation="nearest")
    assert out.data[0, 4, 2] == 1  # now above the centre (y up)


def test_rotation_2d_boundary_zero_or_periodic():
    a = np.ones((6, 6), np.float32)
    zero = zem.rotation_2d(zem.from_array(a), 0.5, boundary="zero")
    periodic = zem.rotation_2d(zem.from_array(a), 0.5, boundary="periodic")
    assert zero.data[0, 0, 0] == 0  # turned in from outside
    np.testing.assert_allclose(periodic.data, 1, rtol=1e-6)  # outside reads the image again
    np.testing.assert_array_equal(zem.rotation_2d(zem.from_array(a), 0.5, periodic=True).data,
                                  periodic.data)


@pytest.mark.parametrize("word,number", [("nearest", 0), ("linear", 1), ("cubic", 2),
                                         ("polysig", 3)])
def test_rotation_2d_interpolation_words_are_the_tools(word, number):
    img = zem.from_array(_ramp((7, 7)))
    np.testing.assert_array_equal(zem.rotation_2d(img, 0.3, interpolation=word).data,
                                  zem.rotation_2d(img, 0.3, interpolation=number).data)


BAD_ROTATIONS = [
    ("NaN angle", dict(angle=np.nan)),
    ("infinite angle", dict(angle=np.inf)),
    ("unknown interpolation", dict(angle=0.1, interpolation="bicubic")),
    ("interpolation out of range", dict(angle=0.1, interpolation=7)),
    ("unknown boundary", dict(angle=0.1, boundary="mirror")),
]


@pytest.mark.parametrize("shape", SHAPES.values(), ids=SHAPES.keys())
@pytest.mark.parametrize("name,kwargs", BAD_ROTATIONS, ids=[b[0] for b in BAD_ROTATIONS])
def test_rotations_refuse_bad_settings(name, kwargs, shape):
    img = zem.from_array(np.ones(shape, np.float32))
    with pytest.raises(ValueError):
        zem.rotation_2d(img, **kwargs)


@pytest.mark.parametrize("angle", [np.nan, np.inf, -np.inf])
def test_rotation_3d_and_sinogram_refuse_non_finite_angles(angle):
    img = zem.from_array(np.ones((4, 4, 4), np.float32))
    with pytest.raises(ValueError):
        zem.rotation_3d(img, Rot2=angle)
    with pytest.raises(ValueError):
        zem.sinogram(zem.from_array(np.ones((4, 4), np.float32)), angle)


# ---- sizes and files ---------------------------------------------------------

@pytest.mark.parametrize("shapes", [((8, 8), (4, 4)), ((2, 4, 4), (4, 4)), ((4, 4), (4, 5))])
@pytest.mark.parametrize("function", [zem.mean, zem.std_dev, lambda i: zem.sum_images(i)])
def test_images_of_different_sizes_raise(function, shapes):
    images = [zem.from_array(np.ones(s, np.float32)) for s in shapes]
    with pytest.raises(ValueError, match="one size"):
        function(images)


def test_sinogram_of_a_stack_raises_as_the_tool_refuses_it():
    with pytest.raises(ValueError, match="stack"):
        zem.sinogram(zem.from_array(np.ones((2, 8, 8), np.float32)), np.pi / 4)
    assert zem.sinogram(zem.from_array(np.ones((8, 8), np.float32)), np.pi / 4).shape[1] == 8


@pytest.mark.parametrize("size", [10, 4096, 4096 + 8000 * 3])
def test_large_ip_read_of_a_short_file_raises(tmp_path, size):
    f = tmp_path / "short.img"
    f.write_bytes(b"\1" * size)
    with pytest.raises(ValueError, match="bytes"):
        zem.large_ip_read(f, NumX=3, NumY=4)


# ---- threads and fork -------------------------------------------------------------

def test_set_threads_sets_the_budget_and_zero_restores_the_default():
    default = zem.threads()
    try:
        assert zem.set_threads(2) == 2 and zem.threads() == 2
        assert zem.set_threads(0) == default
    finally:
        zem.set_threads(0)
    for bad in (-1, 1.5, True, "2"):
        with pytest.raises((ValueError, TypeError)):
            zem.set_threads(bad)


def _turned_sum(seed):
    a = np.random.default_rng(seed).random((64, 64)).astype(np.float32)
    out = zem.rotation_2d(zem.from_array(a), 0.7, interpolation="cubic")
    filtered = zem.bilateral_filter(out, SigmaSpace=1.5, SigmaDensity=0.5)
    return float(filtered.data.astype(np.float64).sum()), zem.threads()


def test_a_fork_pool_after_parallel_work_gives_the_same_results():
    zem.set_threads(2)
    try:
        expected = [_turned_sum(s)[0] for s in range(4)]  # the parent's team is started
        with multiprocessing.get_context("fork").Pool(2) as pool:
            results = pool.map_async(_turned_sum, range(4)).get(timeout=120)
    finally:
        zem.set_threads(0)
    assert [r[0] for r in results] == expected
    assert all(r[1] == 1 for r in results)  # the children ran on one thread


# ---- the package's names ---------------------------------------------------------

def test_all_names_every_public_name():
    public = {n for n in dir(zem) if not n.startswith("_")} - {
        "annotations", "os", "struct", "tempfile", "np", "MutableMapping"}
    assert public == set(zem.__all__)


# ---- Python names and the tools' words --------------------------------------------

def _volume():
    return zem.from_array(np.random.default_rng(3).random((4, 6, 6)).astype(np.float32))


SPELLINGS = [
    ("rotation_3d", lambda v: zem.rotation_3d(v, euler_mode="YOYS", angles=(0.1, 0.2, 0.3),
                                              interpolation="nearest"),
     lambda v: zem.rotation_3d(v, EulerMode="YOYS", Rot1=0.1, Rot2=0.2, Rot3=0.3,
                               interpolation=0)),
    ("bilateral_filter", lambda v: zem.bilateral_filter(v, sigma_space=1.0, sigma_density=0.3,
                                                        kernel_size=3, space_kernel="lorentz",
                                                        density_kernel="gauss"),
     lambda v: zem.bilateral_filter(v, SigmaSpace=1.0, SigmaDensity=0.3, KernelSize=3,
                                    SigmaSpaceMode=1, SigmaDensityMode=0)),
]


def _section(volume):
    return zem.from_array(volume.data[0])


SPELLINGS.append(
    ("montage", lambda v: zem.montage([_section(v)] * 2, nx=2, ny=1, width=8, height=7,
                                      pad_mode=9, value=2.5),
     lambda v: zem.montage([_section(v)] * 2, nx=2, ny=1, Width=8, Height=7, PadMode=9,
                           Value=2.5)))


@pytest.mark.parametrize("name,new,old", SPELLINGS, ids=[s[0] for s in SPELLINGS])
def test_python_names_and_older_spellings_agree(name, new, old):
    v = _volume()
    np.testing.assert_array_equal(new(v).data, old(v).data)


def test_unknown_words_and_keywords_raise():
    v = _volume()
    with pytest.raises(ValueError, match="gauss"):
        zem.bilateral_filter(v, space_kernel="box")
    with pytest.raises(TypeError, match="unexpected keyword"):
        zem.bilateral_filter(v, Sigma=1.0)
    with pytest.raises(ValueError, match="4-character"):
        zem.rotation_3d(v, euler_mode="ZONSX")
    with pytest.raises(ValueError, match="three"):
        zem.rotation_3d(v, angles=(0.1, 0.2))


def test_large_ip_read_python_names(tmp_path):
    f = tmp_path / "plate.img"
    pixels = np.arange(4000 * 3, dtype="<u2").reshape(3, 4000)  # lines of 4000 columns
    f.write_bytes(b"\0" * 4096 + pixels.tobytes())
    _, a = zem.large_ip_read(f, start_x=5, step_x=2, num_x=3, start_y=1, num_y=2)
    np.testing.assert_array_equal(a, pixels[1:3, [5, 7, 9]].T)
    _, b = zem.large_ip_read(f, StartX=5, StepX=2, NumX=3, StartY=1, NumY=2)
    np.testing.assert_array_equal(a, b)


# ---- refusals of the library reach Python as ZemError ---------------------------

REFUSALS = [
    ("bilateral sigma_space 0", lambda i: zem.bilateral_filter(i, sigma_space=0.0)),
    ("pad mode 12", lambda i: zem.montage([i, i], nx=2, ny=1, PadMode=12)),
    ("pad mode 15", lambda i: zem.montage([i], nx=1, ny=1, PadMode=15)),
    ("CTF observation variant", lambda i: zem.ctf_observation(i, {"kV": 300.0}, mode=2)),
    ("rotation convention", lambda i: zem.rotation_3d(i, euler_mode="QQQQ")),
]


@pytest.mark.parametrize("name,call", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_library_refusals_raise_zem_error_on_two_threads(name, call):
    zem.set_threads(2)
    try:
        img = zem.from_array(np.ones((16, 16), np.float32))
        with pytest.raises(zem.ZemError):
            call(img)
        assert zem.rotation_2d(img, 0.2).data.shape == (1, 16, 16)  # zem goes on
    finally:
        zem.set_threads(0)


# ---- the further families: Python names, older spellings, docstring sentences ------

def _plain(result):
    """A result of any kind as nested NumPy arrays, for comparison."""
    if isinstance(result, zem.Image):
        return [result.data.copy()]
    if isinstance(result, (list, tuple)):
        return [a for r in result for a in _plain(r)]
    return [np.asarray(result)]


def _lines():
    a = np.random.default_rng(5).normal(size=(1, 1, 16)).astype(np.float32)
    b = a + np.float32(0.1)
    la, lb = zem.from_array(a), zem.from_array(b)
    return zem.fft(la), zem.fft(lb), la, lb


def _blob(n=16):
    y, x = np.mgrid[0:n, 0:n]
    return zem.from_array(np.exp(-((x - 7.3) ** 2 + (y - 8.1) ** 2) / 6.0).astype(np.float32))


_CTF = {"kV": 200.0, "defocus": 20000.0, "Cs": 2.0, "ratioOfAmpToPhase": 0.1}
_R = np.linspace(0.0, 0.2, 9)

MORE_SPELLINGS = [
    ("power_spectrum", lambda v: zem.power_spectrum(v, d_x=2.0, d_y=1.0, d_z=0.5),
     lambda v: zem.power_spectrum(v, dX=2.0, dY=1.0, dZ=0.5)),
    ("sinogram", lambda v: zem.sinogram(_blob(), 0.4, small_dphi=0.1, mode=1),
     lambda v: zem.sinogram(_blob(), 0.4, Smalldphi=0.1, mode=1)),
    ("split", lambda v: zem.split(v, size=(3, 2, 2)), lambda v: zem.split(v, Size=(3, 2, 2))),
    ("common_line_L", lambda v: zem.common_line_L(*_lines(), measure=0, del_u=0.25,
                                                  angular_weight=2.0, area_mode=1,
                                                  area_threshold=0.5),
     lambda v: zem.common_line_L(*_lines(), ModeL=0, delU=0.25, angularweight=2.0,
                                 ModeCalculationArea=1, ThresholdCalculationArea=0.5)),
    ("common_line_L lines", lambda v: zem.common_line_L(*_lines(), measure=2),
     lambda v: zem.common_line_L(**dict(zip(("refFT", "otherFT", "refSino", "otherSino"),
                                            _lines())), ModeL=2)),
    ("ctf_function", lambda v: zem.ctf_function(_CTF, frequency=_R, mode=1),
     lambda v: zem.ctf_function(_CTF, R=_R, mode=1)),
    ("ctf_weight", lambda v: zem.ctf_weight(_CTF, frequency=_R, mode=4),
     lambda v: zem.ctf_weight(_CTF, R=_R, mode=4)),
    ("contours", lambda v: zem.contours(v.data, 0.5, axis="y"),
     lambda v: zem.contours(v.data, 0.5, flag=1)),
]


@pytest.mark.parametrize("name,new,old", MORE_SPELLINGS, ids=[s[0] for s in MORE_SPELLINGS])
def test_further_python_names_and_older_spellings_agree(name, new, old):
    v = _volume()
    new_parts, old_parts = _plain(new(v)), _plain(old(v))
    assert len(new_parts) == len(old_parts) and len(new_parts) > 0
    for a, b in zip(new_parts, old_parts):
        np.testing.assert_array_equal(a, b)


BAD_SETTINGS = [
    ("t_test mode 2", lambda s: zem.t_test(s, s, mode=2), ValueError),
    ("f_test mode -1", lambda s: zem.f_test(s, s, mode=-1), ValueError),
    ("variance_map mode 3", lambda s: zem.variance_map(s, s, mode=3), ValueError),
    ("ctf_weight mode 8", lambda s: zem.ctf_weight(_CTF, _R, mode=8), ValueError),
    ("ctf_function without frequencies", lambda s: zem.ctf_function(_CTF), TypeError),
    ("common_line_L del_u 0", lambda s: zem.common_line_L(*_lines(), del_u=0.0), ValueError),
    ("common_line_L a line missing", lambda s: zem.common_line_L(*_lines()[:3]), TypeError),
    ("split of two sizes", lambda s: zem.split(s[0], (2, 2)), ValueError),
    ("contours axis w", lambda s: zem.contours(np.ones((4, 4)), 0.5, axis="w"), ValueError),
    ("contours flag 3", lambda s: zem.contours(np.ones((4, 4)), 0.5, flag=3), ValueError),
    ("unknown keyword", lambda s: zem.sinogram(_blob(), 0.4, small=0.1), TypeError),
]


@pytest.mark.parametrize("name,call,error", BAD_SETTINGS, ids=[b[0] for b in BAD_SETTINGS])
def test_further_bad_settings_raise(name, call, error):
    images = [zem.from_array(np.random.default_rng(k).random((4, 4)).astype(np.float32))
              for k in range(3)]
    with pytest.raises(error):
        call(images)


def test_power_spectrum_d_z_defaults_to_one_for_a_volume_and_zero_for_a_section():
    volume = _volume()
    section = zem.from_array(volume.data[0])
    for img, d_z in ((volume, 1.0), (section, 0.0)):
        h, d = zem.power_spectrum(img)
        h_given, d_given = zem.power_spectrum(img, d_z=d_z)
        np.testing.assert_array_equal(h, h_given)
        assert d == d_given


def test_power_spectrum_rings_are_in_inverse_angstrom_per_frequency_cell():
    img = _blob()
    h1, d1 = zem.power_spectrum(img)
    img.pixel_length = 2.0
    h2, d2 = zem.power_spectrum(img)
    # Twice the pixel length on x, y and z: rings half as wide in 1/Å, and the
    # magnitude times N.x·Lx × N.y·Ly × N.z·Lz eight times as large.
    assert d2 == pytest.approx(d1 / 2)
    np.testing.assert_allclose(h2, 8 * h1, rtol=1e-6)
    assert zem.power_spectrum(img, d_x=0.0, d_y=0.0)[0].size == 0  # d zero: no rings


@pytest.mark.parametrize("dphi", [0.3, np.pi / 5, 1.0])
def test_sinogram_row_count_and_float_mode(dphi):
    sino = zem.sinogram(_blob(), dphi)
    assert sino.shape[1] == int(2 * np.pi / dphi + 0.5) and sino.mode == 6


def test_split_tiles_run_x_fastest_then_y_then_z_and_size_zero_or_less_is_the_axis():
    a = np.arange(2 * 4 * 6, dtype=np.float32).reshape(2, 4, 6)
    tiles = zem.split(zem.from_array(a), (3, 2, 1))
    expected = [a[z:z + 1, y:y + 2, x:x + 3] for z in (0, 1) for y in (0, 2) for x in (0, 3)]
    assert len(tiles) == len(expected)
    for t, e in zip(tiles, expected):
        np.testing.assert_array_equal(t.data, e)
    for whole in (0, -1):
        (only,) = zem.split(zem.from_array(a), (whole, whole, whole))
        np.testing.assert_array_equal(only.data, a)


def test_t_test_mode_zero_gives_the_confidence_one_minus_p():
    rng = np.random.default_rng(11)
    set1 = [zem.from_array(rng.random((3, 4)).astype(np.float32)) for _ in range(4)]
    set2 = [zem.from_array(rng.random((3, 4)).astype(np.float32) + 0.3) for _ in range(5)]
    p1, t1 = zem.t_test(set1, set2, mode=1)
    p0, t0 = zem.t_test(set1, set2, mode=0)
    np.testing.assert_array_equal(t0.data, t1.data)
    np.testing.assert_allclose(np.abs(p0.data) + np.abs(p1.data), 100.0, rtol=1e-4)
    assert (np.sign(p0.data) == np.sign(t0.data)).all()
    v0, v1 = zem.variance_map(set1, set2, mode=0), zem.variance_map(set1, set2, mode=1)
    np.testing.assert_array_equal(v0[1].data, v1[1].data)  # the variance ignores the mode


def test_ctf_observation_of_sections_treats_each_section_alone_in_real_space():
    rng = np.random.default_rng(2)
    a = rng.standard_normal((2, 16, 16)).astype(np.float32)
    ctf = {"kV": 200.0, "defocus": 10000.0, "Cs": 2.0, "CutHigh": 1.0}
    out = zem.ctf_observation(zem.from_array(a), ctf, sections=True)
    for k in range(2):
        alone = zem.ctf_observation(zem.from_array(a[k]), ctf, mode=0x10)
        np.testing.assert_array_equal(out.data[k], alone.data[0])
    assert out.mode == 2 and not np.allclose(out.data, a)


def test_ctf_read_of_a_missing_file_raises_and_write_reads_back(tmp_path):
    with pytest.raises(FileNotFoundError):
        zem.ctf_read(tmp_path / "none.txt")
    for head in ("", "run1."):
        zem.ctf_write(tmp_path / "c.txt", _CTF, head=head)
        assert zem.ctf_read(tmp_path / "c.txt", head=head)["defocus"] == pytest.approx(20000.0)


@pytest.mark.parametrize("axis,column", [("x", 0), ("y", 1), ("z", 2)])
def test_contours_slice_across_the_named_axis(axis, column):
    z, y, x = np.mgrid[0:5, 0:6, 0:7]
    r = np.sqrt((x - 3.2) ** 2 + (y - 2.6) ** 2 + (z - 2.1) ** 2)
    lines = zem.contours(r, 1.7, axis=axis)
    assert lines
    for line in lines:
        assert np.ptp(line[:, column]) == 0  # each line lies in one slice
