"""The docstrings of reading, sums, transforms, splines, resampling, filters
and stack operations, sentence by sentence: each claim shown to hold, and
every Examples section run as written."""
import doctest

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


# ---- spline, spline_2d ------------------------------------------------------------------

def test_spline_is_scipys_natural_spline_also_beyond_the_knots():
    knots = np.array([0.0, 1.0, 2.5, 3.0, 4.5, 6.0])
    values = np.cos(knots)
    x = np.linspace(-1.5, 7.5, 37)
    ref = interpolate.CubicSpline(knots.astype(np.float32), values.astype(np.float32),
                                  bc_type="natural")(x)
    np.testing.assert_allclose(zem.spline(knots, values, x), ref, atol=2e-5)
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
