"""The docstrings of reading, sums, transforms, splines, resampling, filters
and stack operations, sentence by sentence: each claim shown to hold, and
every Examples section run as written."""
import doctest
import os
import subprocess
import sys

import numpy as np
import pytest
from scipy import interpolate, ndimage

import zem

SHAPES = {"2-D": (4, 6), "stack": (3, 4, 6)}


def _array(rng, shape, dtype):
    if np.dtype(dtype).kind in "iu":
        info = np.iinfo(dtype)
        return rng.integers(max(info.min, -30000), min(info.max, 30000), shape, endpoint=True,
                            dtype=dtype)
    return rng.standard_normal(shape).astype(dtype)


# ---- every Examples section runs as written ----------------------------------------

EXAMPLES = [n for n in zem.__all__ if ">>>" in (getattr(zem, n).__doc__ or "")]


@pytest.mark.parametrize("name", EXAMPLES)
def test_examples_run_as_written(name):
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    for test in doctest.DocTestFinder(recurse=False).find(getattr(zem, name), name,
                                                          globs={"zem": zem, "np": np}):
        runner.run(test)
    failed, attempted = runner.summarize(verbose=False)
    assert attempted > 0 and failed == 0


def test_all_lists_every_function_and_class_of_the_package():
    own = {n for n, v in vars(zem).items() if not n.startswith("_") and callable(v)
           and getattr(v, "__module__", "").startswith("zem")}
    assert own == set(zem.__all__)
    assert all(hasattr(zem, n) for n in zem.__all__)


@pytest.mark.parametrize("variable,expected", [("3", 3), ("1", 1)])
def test_threads_default_to_omp_num_threads(variable, expected):
    env = dict(os.environ, OMP_NUM_THREADS=variable)
    run = subprocess.run([sys.executable, "-c", "import zem; print(zem.threads())"], env=env,
                         capture_output=True, text=True, check=True)
    assert int(run.stdout) == expected


# ---- read_mrc2014 ----------------------------------------------------------------------

def test_read_mrc2014_is_read_with_kind_mrc2014(tmp_path):
    path = tmp_path / "a.mrc"
    zem.from_array(np.arange(12, dtype=np.float32).reshape(3, 4), pixel_length=1.5) \
        .write_mrc2014(path)
    a, b = zem.read_mrc2014(path), zem.read(path, kind="mrc2014")
    np.testing.assert_array_equal(a.data, b.data)
    assert dict(a.header) == dict(b.header)
    (tmp_path / "short.mrc").write_bytes(b"\0" * 10)
    for name, error in (("missing.mrc", FileNotFoundError), ("short.mrc", ValueError)):
        with pytest.raises(error):
            zem.read_mrc2014(tmp_path / name)


# ---- sum_images, mean, std_dev ------------------------------------------------------

# dtype, mode of the sum, value that the dtype cannot hold twice
SUMS = [(np.uint8, 102, 200), (np.int16, 102, 30000), (np.float32, 2, 3e38 / 4),
        (np.float64, 102, 1e300)]


@pytest.mark.parametrize("shape", SHAPES.values(), ids=SHAPES.keys())
@pytest.mark.parametrize("dtype,mode,big", SUMS, ids=[np.dtype(s[0]).name for s in SUMS])
def test_sums_and_means_keep_every_value(rng, dtype, mode, big, shape):
    arrays = [_array(rng, shape, dtype) for _ in range(3)]
    arrays[0].flat[0] = arrays[1].flat[0] = big
    images = [zem.from_array(a, pixel_length=(1.5, 2.0, 2.5)) for a in arrays]
    exact = np.array(arrays, np.float64)
    total, n = zem.sum_images(images)
    assert n == 3 and total.mode == mode and total.pixel_length == (1.5, 2.0, 2.5)
    squares, _ = zem.sum_images(images, squares=True)
    average = zem.mean(images)
    assert average.mode == mode
    rtol = 1e-6 if dtype == np.float32 else 1e-12
    np.testing.assert_allclose(total.data.reshape(shape), exact.sum(0), rtol=rtol)
    if np.dtype(dtype).kind in "iu":  # the squares of the big floats overflow their mode
        np.testing.assert_allclose(squares.data.reshape(shape), (exact ** 2).sum(0), rtol=rtol)
    np.testing.assert_allclose(average.data.reshape(shape), exact.mean(0), rtol=rtol)


@pytest.mark.parametrize("shape", SHAPES.values(), ids=SHAPES.keys())
@pytest.mark.parametrize("dtype,mode", [(np.uint8, 102), (np.int16, 102), (np.float32, 2),
                                        (np.float64, 102)])
def test_std_dev_is_the_population_deviation_in_float64(rng, dtype, mode, shape):
    # A small spread about a large mean, where <x²> - <x>² in float32 loses it.
    base = 100 if np.dtype(dtype).kind in "iu" else 1000.0
    arrays = [(base + rng.integers(0, 3, shape) * (1 if base == 100 else 0.01)).astype(dtype)
              for _ in range(5)]
    out = zem.std_dev([zem.from_array(a) for a in arrays])
    assert out.mode == mode
    ref = np.array(arrays, np.float64).std(0)
    np.testing.assert_allclose(out.data.reshape(shape), ref, rtol=1e-5, atol=1e-9)


@pytest.mark.parametrize("value", [0.1, 7.7, 1000.01])
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_std_dev_of_pixels_that_do_not_vary_is_their_rounding_never_nan(value, dtype):
    img = zem.from_array(np.full((3, 4), value, dtype))
    sd = zem.std_dev([img, img, img]).data
    assert ((sd >= 0) & (sd <= 1e-7 * value)).all()


def test_complex_images_sum_and_average_and_refuse_the_rest():
    a = np.array([[1 + 2j, -3j, 4]], np.complex64)
    b = np.array([[3 - 2j, 1j, 0]], np.complex64)
    ca, cb = zem.from_array(a), zem.from_array(b)
    np.testing.assert_array_equal(zem.sum_images([ca, cb])[0].data[0], a + b)
    np.testing.assert_array_equal(zem.mean([ca, cb]).data[0], (a + b) / 2)
    whole = zem.from_array(np.array([[30000 + 30000j, 1]]), mode=3)  # int16 (re, im) pairs
    total, _ = zem.sum_images([whole, whole])
    assert total.mode == 104 and total.data[0, 0, 0] == 60000 + 60000j
    real = zem.from_array(np.ones((1, 4), np.float32))  # the real image of that half
    for call in (lambda: zem.sum_images([ca, real]), lambda: zem.mean([real, ca]),
                 lambda: zem.sum_images([ca, cb], squares=True),
                 lambda: zem.std_dev([ca, cb])):
        with pytest.raises(ValueError):
            call()


# ---- fft ---------------------------------------------------------------------------------

FFT_SHAPES = {"line": (1, 1, 7), "2-D odd": (1, 5, 7), "map": (3, 4, 6)}
FFT_DTYPES = [(np.uint8, np.complex64, np.float32), (np.int16, np.complex64, np.float32),
              (np.float32, np.complex64, np.float32), (np.float64, np.complex128, np.float64)]


@pytest.mark.parametrize("shape", FFT_SHAPES.values(), ids=FFT_SHAPES.keys())
@pytest.mark.parametrize("dtype,forward,backward", FFT_DTYPES,
                         ids=[np.dtype(d[0]).name for d in FFT_DTYPES])
def test_fft_is_numpy_rfftn_forward_and_the_image_again_backward(rng, dtype, forward, backward,
                                                                 shape):
    a = _array(rng, shape, dtype)
    img = zem.from_array(a, pixel_length=(1.5, 2.0, 2.5))
    f = zem.fft(img)
    rtol = 1e-12 if dtype == np.float64 else 2e-5
    assert f.data.dtype == forward and f.header["N"] == img.header["N"]
    assert f.pixel_length == img.pixel_length and f.tailers == []
    ref = np.fft.rfftn(a.astype(np.float64))
    np.testing.assert_allclose(f.data, ref, rtol=rtol, atol=rtol * np.abs(ref).max())
    back = zem.fft(f)
    assert back.data.dtype == backward and back.shape == img.shape
    np.testing.assert_allclose(back.data, a, rtol=rtol, atol=rtol * np.abs(a).max())


def test_fft_takes_images_only():
    with pytest.raises(TypeError):
        zem.fft(np.ones((1, 4, 4), np.float32))


# ---- spline, spline_2d ------------------------------------------------------------------

def test_spline_is_scipys_natural_spline_also_beyond_the_knots():
    knots = np.array([0.0, 1.0, 2.5, 3.0, 4.5, 6.0])
    values = np.cos(knots)
    x = np.linspace(-1.5, 7.5, 37)
    ref = interpolate.CubicSpline(knots.astype(np.float32), values.astype(np.float32),
                                  bc_type="natural")(x)
    np.testing.assert_allclose(zem.spline(knots, values, x), ref, atol=2e-5)
    assert zem.spline(knots, values, x.reshape(37, 1)).shape == (37,)  # x flattened
    np.testing.assert_array_equal(zem.spline(X=knots, Y=values, x=x),
                                  zem.spline(knots=knots, values=values, x=x))


def test_two_knots_give_the_line_and_nothing_on_stderr(capfd):
    np.testing.assert_allclose(zem.spline([1, 3], [2, 6], [-1, 2, 5]), [-2, 4, 10])
    np.testing.assert_allclose(zem.spline_2d([0, 3], [0, 4], [0, 2.5, 10]),
                               [[0, 0], [1.5, 2], [6, 8]], atol=1e-6)
    assert capfd.readouterr().err == ""


def test_spline_2d_passes_its_points_at_their_chord_lengths():
    pts = zem.spline_2d([0, 3, 3, 0], [0, 4, 8, 8], [0, 5, 9, 12])
    np.testing.assert_allclose(pts, [[0, 0], [3, 4], [3, 8], [0, 8]], atol=1e-5)
    np.testing.assert_array_equal(zem.spline_2d(X=[0, 3, 3], Y=[0, 4, 8], t=[1.0]),
                                  zem.spline_2d(points_x=[0, 3, 3], points_y=[0, 4, 8], t=[1.0]))


BAD_SPLINES = [
    ("knot NaN", lambda: zem.spline([0, np.nan, 2], [0, 1, 0], [1]), ValueError),
    ("value infinite", lambda: zem.spline([0, 1, 2], [0, np.inf, 0], [1]), ValueError),
    ("equal in float32", lambda: zem.spline([0, 1, 1 + 1e-9], [0, 1, 0], [1]), ValueError),
    ("decreasing", lambda: zem.spline([0, 2, 1], [0, 1, 0], [1]), ValueError),
    ("lengths", lambda: zem.spline([0, 1, 2], [0, 1], [1]), ValueError),
    ("one knot", lambda: zem.spline([0], [1], [1]), ValueError),
    ("no x", lambda: zem.spline([0, 1], [0, 1]), TypeError),
    ("repeated point", lambda: zem.spline_2d([0, 1, 1, 2], [0, 1, 1, 0], [1]), ValueError),
    ("point NaN", lambda: zem.spline_2d([0, 1, 2], [0, np.nan, 0], [1]), ValueError),
    ("2-D lengths", lambda: zem.spline_2d([0, 1, 2], [0, 1], [1]), ValueError),
    ("no t", lambda: zem.spline_2d([0, 1, 2], [0, 1, 0]), TypeError),
]


@pytest.mark.parametrize("name,call,error", BAD_SPLINES, ids=[b[0] for b in BAD_SPLINES])
def test_splines_refuse_what_has_no_spline(name, call, error):
    with pytest.raises(error):
        call()


# ---- bin_image, window ----------------------------------------------------------------

# shape (z, y, x), stack, shape after binning by 2, axes (x, y, z) whose length doubles
BINS = [((1, 4, 6), False, (1, 2, 3), (2, 2, 1)), ((4, 4, 6), False, (2, 2, 3), (2, 2, 2)),
        ((3, 4, 6), True, (3, 2, 3), (2, 2, 1))]


@pytest.mark.parametrize("shape,stack,binned,scale", BINS, ids=["2-D", "map", "stack"])
def test_bin_image_shrinks_the_binned_axes_and_grows_their_pixels(rng, shape, stack, binned,
                                                                  scale):
    img = zem.from_array(_array(rng, shape, np.float32), pixel_length=(1.0, 1.5, 2.0))
    out = zem.bin_image(img, 2, stack=stack)
    assert out.shape == binned and out.mode == img.mode
    assert out.pixel_length == tuple(s * p for s, p in zip(scale, (1.0, 1.5, 2.0)))
    np.testing.assert_array_equal(zem.bin_image(img, 1, stack=stack).data, img.data)


def test_bin_image_of_an_integer_mode_rounds_the_means():
    img = zem.from_array(np.array([[1, 2], [2, 2]], np.uint8))  # mean 1.75
    out = zem.bin_image(img, 2)
    assert out.mode == 0 and out.data[0, 0, 0] == 2


@pytest.mark.parametrize("kwargs", [dict(factor=3), dict(factor=4, stack=True),
                                    dict(factor=0), dict(factor=2.5), dict(factor=True)])
def test_bin_image_refuses_factors_that_do_not_bin(kwargs):
    img = zem.from_array(np.ones((4, 6, 6), np.float32))  # 3 does not divide z, 4 not y
    with pytest.raises(ValueError):
        zem.bin_image(img, **kwargs)
    if kwargs.get("factor") in (3, 4):  # trim leaves the rest out instead
        assert zem.bin_image(img, trim=True, **kwargs).shape[1] == 6 // kwargs["factor"]


def test_window_about_a_centre_takes_fill_outside(rng):
    a = _array(rng, (5, 7), np.float32)
    out = zem.window(zem.from_array(a), (4, 3), centre=(6, 1), fill=-2.0)
    ref = np.full((3, 4), -2.0, np.float32)
    for y in range(3):
        for x in range(4):
            sx, sy = x - 2 + 6, y - 1 + 1
            if sx < 7 and sy < 5:
                ref[y, x] = a[sy, sx]
    np.testing.assert_array_equal(out.data[0], ref)


@pytest.mark.parametrize("stack,sections", [(True, 3), (False, 4)])
def test_window_of_an_int_box_keeps_a_stacks_sections(stack, sections):
    img = zem.from_array(np.ones((3, 6, 6), np.float32))
    assert zem.window(img, 4, stack=stack).shape == (sections, 4, 4)


@pytest.mark.parametrize("centre", [(-1, 2), (6, 2), (2, 5), (2, 2, 3), (1.5, 2)])
def test_window_refuses_a_centre_outside_the_image(centre):
    img = zem.from_array(np.ones((3, 5, 6), np.float32))
    with pytest.raises(ValueError):
        zem.window(img, 4, centre=centre)


# ---- gaussian_filter ----------------------------------------------------------------------

def test_gaussian_angstrom_is_divided_by_each_axis_pixel_length(rng):
    a = _array(rng, (5, 9, 11), np.float64)
    img = zem.from_array(a, pixel_length=(2.0, 1.0, 0.0))
    by_length = zem.gaussian_filter(img, (3.0, 1.5, 0.5), unit="angstrom")
    by_pixels = zem.gaussian_filter(img, (1.5, 1.5, 0.5))  # length 0 counts as 1
    np.testing.assert_array_equal(by_length.data, by_pixels.data)


def test_gaussian_sigma_zero_leaves_an_axis_and_a_stack_ignores_z(rng):
    a = _array(rng, (3, 9, 11), np.float64)
    img = zem.from_array(a)
    only_y = zem.gaussian_filter(img, (0, 1.5, 0))
    np.testing.assert_allclose(only_y.data, ndimage.gaussian_filter(a, (0, 1.5, 0)), atol=1e-12)
    np.testing.assert_array_equal(zem.gaussian_filter(img, (1, 1, 5), stack=True).data,
                                  zem.gaussian_filter(img, (1, 1, 0)).data)


def test_gaussian_keeps_an_integer_mode_rounding_to_nearest(rng):
    a = rng.integers(0, 256, (12, 13), dtype=np.uint8)
    out = zem.gaussian_filter(zem.from_array(a), 1.2)
    assert out.mode == 0
    ref = np.rint(ndimage.gaussian_filter(a.astype(np.float64), 1.2, mode="reflect"))
    np.testing.assert_array_equal(out.data[0], ref)


@pytest.mark.parametrize("kwargs", [dict(sigma=-1), dict(sigma=np.nan), dict(sigma=(1, 1)),
                                    dict(sigma=1, unit="nm"), dict(sigma=1, unit=0)])
def test_gaussian_refuses_bad_widths_and_units(kwargs):
    with pytest.raises(ValueError):
        zem.gaussian_filter(zem.from_array(np.ones((4, 4), np.float32)), **kwargs)


# ---- fsc ---------------------------------------------------------------------------------

def test_fsc_of_a_map_with_itself_stays_at_one_to_nyquist(rng):
    img = zem.from_array(_array(rng, (8, 8, 8), np.float32), pixel_length=1.5)
    r = zem.fsc(img, img)
    np.testing.assert_allclose(r["fsc"], 1.0, rtol=1e-6)
    assert r["resolution_0143"] == r["resolution_05"] == pytest.approx(3.0)
    np.testing.assert_allclose(r["frequency"], np.arange(5) / 12.0)
    assert r["count"].sum() > 0


def test_fsc_refuses_other_pixel_lengths_and_non_images():
    a = zem.from_array(np.ones((8, 8), np.float32), pixel_length=1.0)
    b = zem.from_array(np.ones((8, 8), np.float32), pixel_length=2.0)
    with pytest.raises(ValueError, match="pixel length"):
        zem.fsc(a, b)
    with pytest.raises(ValueError, match="one size"):
        zem.fsc(a, a, mask=zem.from_array(np.ones((8, 4), np.float32)))
    with pytest.raises(TypeError):
        zem.fsc(a, np.ones((1, 8, 8), np.float32))


# ---- section_statistics, normalise, flip, shift ------------------------------------------

@pytest.mark.parametrize("dtype,out", [(np.uint8, np.float32), (np.int16, np.float32),
                                       (np.float32, np.float32), (np.float64, np.float64)])
def test_section_statistics_give_one_float_section(rng, dtype, out):
    img = zem.from_array(_array(rng, (4, 3, 5), dtype))
    for statistic in ("mean", "sum", "sd"):
        result = zem.section_statistics(img, statistic)
        assert result.shape == (1, 3, 5) and result.data.dtype == out
    with pytest.raises(ValueError):
        zem.section_statistics(img, 0)  # the words, not the library's numbers


# shape, stack, largest radius that leaves a background (the farthest pixel's distance)
RADII = [((1, 8, 8), False, np.hypot(4, 4)), ((1, 7, 9), False, np.hypot(3, 4)),
         ((8, 8, 8), False, np.sqrt(48)), ((8, 8, 8), True, np.hypot(4, 4))]


@pytest.mark.parametrize("shape,stack,far", RADII, ids=["8x8", "9x7", "map", "stack"])
def test_normalise_needs_a_pixel_beyond_the_radius(rng, shape, stack, far):
    img = zem.from_array(_array(rng, shape, np.float32))
    out = zem.normalise(img, far - 0.01, stack=stack)
    assert out.shape == img.shape and out.mode == 2
    for radius in (far, far + 1):
        with pytest.raises(ValueError, match="no background pixel"):
            zem.normalise(img, radius, stack=stack)
        with pytest.raises(zem.ZemError):
            zem.normalise(img, radius, stack=stack)
    for radius in (-1, np.nan):
        with pytest.raises(ValueError, match="finite and >= 0"):
            zem.normalise(img, radius)


def test_normalise_of_a_flat_background_subtracts_its_mean():
    a = np.full((9, 9), 3.0)
    a[4, 4] = 10.0
    out = zem.normalise(zem.from_array(a), 2.0)
    np.testing.assert_array_equal(out.data[0], a - 3.0)
    assert out.mode == 102


@pytest.mark.parametrize("dtype", [np.uint8, np.int16, np.float32])
def test_flip_of_several_axes_keeps_the_mode(rng, dtype):
    a = _array(rng, (3, 4, 5), dtype)
    img = zem.from_array(a)
    out = zem.flip(img, "zx")
    assert out.mode == img.mode
    np.testing.assert_array_equal(out.data, a[::-1, :, ::-1])
    for axes in ("", "xx", "w", 1):
        with pytest.raises(ValueError):
            zem.flip(img, axes)


@pytest.mark.parametrize("dtype,fraction", [(np.int16, np.float32), (np.float32, np.float32),
                                            (np.float64, np.float64)])
def test_shift_keeps_the_mode_for_whole_pixels_only(rng, dtype, fraction):
    a = _array(rng, (6, 8), dtype)
    img = zem.from_array(a)
    whole = zem.shift(img, (2, -1))
    assert whole.mode == img.mode
    np.testing.assert_array_equal(whole.data[0], np.roll(a, (-1, 2), axis=(0, 1)))
    assert zem.shift(img, (0.5, 0)).data.dtype == fraction


def test_shift_of_a_stack_moves_each_section_and_refuses_dz(rng):
    a = _array(rng, (3, 6, 8), np.float64)
    out = zem.shift(zem.from_array(a), (0.5, 1.25), stack=True)
    for z in range(3):
        alone = zem.shift(zem.from_array(a[z]), (0.5, 1.25))
        np.testing.assert_allclose(out.data[z], alone.data[0], atol=1e-12)
    for d in ((0, 0, 1), (np.nan, 0), (1,), (1, 2, 3, 4)):
        with pytest.raises(ValueError):
            zem.shift(zem.from_array(a), d, stack=True)


# ---- fourier_resize, fourier_filter ------------------------------------------------------

def test_fourier_resize_to_a_pixel_size_keeps_the_field_of_view_of_each_axis(rng):
    img = zem.from_array(_array(rng, (1, 48, 64), np.float32), pixel_length=(1.0, 1.5, 1.0))
    out = zem.fourier_resize(img, pixel_size=2.0)
    assert out.shape == (1, 36, 32)
    assert out.pixel_length[:2] == pytest.approx((2.0, 2.0))
    volume = zem.from_array(_array(rng, (10, 12, 16), np.float32))
    assert zem.fourier_resize(volume, pixel_size=2.0).shape == (4, 6, 8)  # 5 made even
    assert zem.fourier_resize(volume, pixel_size=2.0, stack=True).shape == (10, 6, 8)


@pytest.mark.parametrize("kwargs", [dict(low_pass=-1), dict(high_pass=np.inf),
                                    dict(edge_shells=np.nan), dict(b_factor=np.nan)])
def test_fourier_filter_refuses_negative_or_non_finite_settings(kwargs):
    with pytest.raises(ValueError, match="finite"):
        zem.fourier_filter(zem.from_array(np.ones((8, 8), np.float32)), **kwargs)


# ---- files written: complete or absent, with a new file's permissions --------------------

WRITERS = [
    ("write", lambda path: zem.from_array(np.ones((2, 3), np.float32)).write(path)),
    ("write_mrc2014", lambda path: zem.from_array(np.ones((2, 3), np.float32))
     .write_mrc2014(path)),
    ("ctf_write", lambda path: zem.ctf_write(path, {"kV": 300.0, "defocus": 20000.0})),
]


@pytest.mark.parametrize("name,write", WRITERS, ids=[w[0] for w in WRITERS])
def test_files_are_written_whole_with_the_permissions_of_a_new_file(tmp_path, name, write):
    mask = os.umask(0o022)
    os.umask(mask)
    write(tmp_path / "out")
    assert os.stat(tmp_path / "out").st_mode & 0o777 == 0o666 & ~mask
    assert os.listdir(tmp_path) == ["out"]  # no temporary left beside it
    with pytest.raises(FileNotFoundError):
        write(tmp_path / "none" / "out")


def test_ctf_write_of_an_unknown_field_leaves_no_file(tmp_path):
    with pytest.raises(KeyError):
        zem.ctf_write(tmp_path / "c.txt", {"kV": 300.0, "bogus": 1.0})
    assert os.listdir(tmp_path) == []


# ---- output modes of the everyday operations, over every real dtype ------------------------

KEEP, FLOAT = "the input's mode", "float32, float64 for float64"
OPERATIONS = [
    ("fourier_resize", lambda i: zem.fourier_resize(i, 4, stack=True), FLOAT),
    ("bin_image", lambda i: zem.bin_image(i, 2, stack=True), KEEP),
    ("window", lambda i: zem.window(i, 4, stack=True), KEEP),
    ("fourier_filter", lambda i: zem.fourier_filter(i, low_pass=3.0, stack=True), FLOAT),
    ("gaussian_filter", lambda i: zem.gaussian_filter(i, 1.0, stack=True), KEEP),
    ("section_statistics", lambda i: zem.section_statistics(i, "sd"), FLOAT),
    ("normalise", lambda i: zem.normalise(i, 1.0, stack=True), FLOAT),
    ("flip", lambda i: zem.flip(i, "xy"), KEEP),
    ("shift whole", lambda i: zem.shift(i, (1, 2), stack=True), KEEP),
    ("shift fraction", lambda i: zem.shift(i, (0.5, 2), stack=True), FLOAT),
]
REAL_DTYPES = [np.uint8, np.int8, np.int16, np.uint16, np.float32, np.float64]


@pytest.mark.parametrize("shape", [(6, 8), (3, 6, 8)], ids=["2-D", "stack"])
@pytest.mark.parametrize("dtype", REAL_DTYPES, ids=[np.dtype(d).name for d in REAL_DTYPES])
@pytest.mark.parametrize("name,call,mode", OPERATIONS, ids=[o[0] for o in OPERATIONS])
def test_everyday_output_modes(rng, name, call, mode, dtype, shape):
    img = zem.from_array(_array(rng, shape, dtype))
    out = call(img)
    if mode == KEEP:
        assert out.mode == img.mode
    else:
        assert out.data.dtype == (np.float64 if img.data.dtype == np.float64 else np.float32)
    if name != "section_statistics":
        assert out.shape[0] == img.shape[0]  # a stack keeps its sections


@pytest.mark.parametrize("name,call,mode", OPERATIONS, ids=[o[0] for o in OPERATIONS])
def test_everyday_operations_refuse_fourier_halves(name, call, mode):
    half = zem.fft(zem.from_array(np.ones((3, 8, 8), np.float32)))
    with pytest.raises(zem.ZemError):
        call(half)
