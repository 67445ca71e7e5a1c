"""Each operation family on a small array, against NumPy or SciPy where a
reference exists."""
import numpy as np
import pytest
from scipy import interpolate, stats

import zem


def stack(rng, n, shape=(1, 6, 7), shift=0.0):
    return [zem.from_array(rng.standard_normal(shape).astype(np.float32) + shift)
            for _ in range(n)]


def test_mean_and_sum_over_lists(rng):
    imgs = stack(rng, 5)
    arrays = np.array([i.data for i in imgs], np.float64)
    np.testing.assert_allclose(zem.mean(imgs).data, arrays.mean(0), rtol=1e-5, atol=1e-6)
    total, n = zem.sum_images(imgs)
    assert n == 5
    np.testing.assert_allclose(total.data, arrays.sum(0), rtol=1e-5, atol=1e-5)
    np.testing.assert_allclose(zem.std_dev(imgs).data, arrays.std(0), rtol=1e-3, atol=1e-4)
    with pytest.raises(ValueError, match="empty"):
        zem.mean([])
    with pytest.raises(TypeError):
        zem.mean([np.zeros((2, 2))])


def test_t_test_against_scipy_welch(rng):
    set1, set2 = stack(rng, 6), stack(rng, 8, shift=0.7)
    a = np.array([i.data for i in set1], np.float64)
    b = np.array([i.data for i in set2], np.float64)
    t, p = stats.ttest_ind(a, b, axis=0, equal_var=False)
    prob, tmap = zem.t_test(set1, set2, mode=1)
    np.testing.assert_allclose(tmap.data, t, rtol=1e-4, atol=1e-4)
    # Prob: the tail probability in percent, signed as mean1 - mean2.
    np.testing.assert_allclose(prob.data, 100 * p * np.where(t < 0, -1, 1), rtol=1e-3,
                               atol=1e-3)


def test_f_test_and_variance_map_shapes(rng):
    set1, set2 = stack(rng, 5), stack(rng, 5)
    fprob, fvalue = zem.f_test(set1, set2)
    a = np.array([i.data for i in set1], np.float64)
    b = np.array([i.data for i in set2], np.float64)
    ratio = a.var(0, ddof=1) / b.var(0, ddof=1)
    # F: the larger variance over the smaller.
    np.testing.assert_allclose(fvalue.data, np.maximum(ratio, 1 / ratio), rtol=1e-3)
    assert ((fprob.data >= 0) & (fprob.data <= 1)).all()
    prob, var = zem.variance_map(set1, set2)
    assert var.data.shape == (1, 6, 7)
    with pytest.raises(ValueError, match="too small"):
        zem.variance_map(set1[:1], set2)


def test_rotation_2d_quarter_turn_is_a_numpy_rot90(rng):
    a = rng.standard_normal((1, 9, 9)).astype(np.float32)
    out = zem.rotation_2d(zem.from_array(a), np.pi / 2, interpolation=0)
    # Counter-clockwise with y upwards: numpy's rot90 on (y, x) with y
    # growing downwards turns the other way.
    np.testing.assert_allclose(out.data[0], np.rot90(a[0], k=-1), atol=1e-5)
    ident = zem.rotation_2d(zem.from_array(a), 0.0)
    np.testing.assert_allclose(ident.data, a, atol=1e-6)
    with pytest.raises(ValueError, match="interpolation"):
        zem.rotation_2d(zem.from_array(a), 0.1, interpolation=7)


def test_bilateral_keeps_a_constant_and_smooths_noise(rng):
    flat = zem.from_array(np.full((1, 12, 12), 3.0, np.float32))
    np.testing.assert_allclose(zem.bilateral_filter(flat, 1.5, 2.0).data, 3.0, rtol=1e-5)
    noisy = zem.from_array(rng.standard_normal((1, 32, 32)).astype(np.float32))
    out = zem.bilateral_filter(noisy, SigmaSpace=2.0, SigmaDensity=10.0)
    assert out.data.std() < noisy.data.std()
    with pytest.raises(ValueError):
        zem.bilateral_filter(noisy, 1.0, 0.0)


def test_fft_matches_numpy_rfft(rng):
    a = rng.standard_normal((1, 8, 8)).astype(np.float32)
    f = zem.fft(zem.from_array(a))
    assert f.data.dtype == np.complex64 and f.data.shape == (1, 8, 5)
    ref = np.fft.rfftn(a[0])
    assert np.allclose(np.abs(f.data[0]), np.abs(ref) * np.abs(f.data[0]).max()
                       / np.abs(ref).max(), rtol=1e-3, atol=1e-3)
    back = zem.fft(f)
    np.testing.assert_allclose(back.data, a, atol=1e-4)


def test_power_spectrum_is_an_array(rng):
    a = rng.standard_normal((1, 16, 16)).astype(np.float32)
    h, d = zem.power_spectrum(zem.from_array(a))
    assert isinstance(h, np.ndarray) and h.ndim == 1 and h.size > 0 and d > 0
    assert (h >= 0).all()


def test_sinogram_rows_are_projections():
    y, x = np.mgrid[0:32, 0:32]
    a = np.exp(-((x - 15.5) ** 2 + (y - 15.5) ** 2) / 8.0).astype(np.float32)[None]
    sino = zem.sinogram(zem.from_array(a), dphi=np.pi / 8)
    assert sino.data.shape[1] == 16  # rows over [0, 2 pi)
    # Every projection carries the whole mass; a round blob projects alike.
    np.testing.assert_allclose(sino.data.sum(axis=-1), a.sum(), rtol=1e-3)
    np.testing.assert_allclose(sino.data[0, 0], a[0].sum(axis=0), rtol=1e-3, atol=1e-4)


def test_montage_and_split_invert_each_other(rng):
    tiles = [zem.from_array(rng.standard_normal((1, 4, 5)).astype(np.float32))
             for _ in range(6)]
    m = zem.montage(tiles, nx=3, ny=2)
    assert m.data.shape == (1, 8, 15)
    back = zem.split(m, (5, 4, 0))
    assert len(back) == 6
    for t, b in zip(tiles, back):
        np.testing.assert_array_equal(t.data, b.data)


def test_ctf_text_round_trip_and_function(tmp_path):
    ctf = {"kV": 200.0, "defocus": 20000.0, "Cs": 2.0, "ratioOfAmpToPhase": 0.1}
    path = tmp_path / "ctf.txt"
    zem.ctf_write(path, ctf)
    back = zem.ctf_read(path)
    for k, v in ctf.items():
        assert back[k] == pytest.approx(v)
    R = np.linspace(0.0, 0.2, 50)
    lam = 12.2643247 / np.sqrt(200e3 * (1 + 0.978466e-6 * 200e3))
    chi = np.pi * lam * 20000.0 * R ** 2 - 0.5 * np.pi * 2.0e7 * lam ** 3 * R ** 4
    w1, w2 = 1 / np.sqrt(1.01), 0.1 / np.sqrt(1.01)
    np.testing.assert_allclose(zem.ctf_function(back, R, mode=1),
                               -(w1 * np.sin(chi) + w2 * np.cos(chi)), atol=2e-3)
    with pytest.raises(ValueError, match="kV"):
        zem.ctf_function({"kV": 0.0}, R)
    with pytest.raises(KeyError):
        zem.ctf_function({"kV": 200.0, "nonsense": 1}, R)


def test_ctf_observation_and_its_fatal_mode(rng):
    a = rng.standard_normal((1, 16, 16)).astype(np.float32)
    ctf = {"kV": 200.0, "defocus": 10000.0, "Cs": 2.0, "CutHigh": 1.0}
    obs = zem.ctf_observation(zem.from_array(a), ctf)
    assert obs.data.shape == a.shape and np.isfinite(obs.data).all()
    # The library's fatal message, as an exception; the interpreter goes on.
    with pytest.raises(zem.ZemError, match="^Not supported mode in lmrcImageCTFObservation: 2$"):
        zem.ctf_observation(zem.from_array(a), ctf, mode=2)


def test_spline_against_scipy_natural_cubic():
    X = np.array([0.0, 1.0, 2.5, 3.0, 4.5, 6.0])
    Y = np.sin(X)
    x = np.linspace(0, 6, 41)
    ref = interpolate.CubicSpline(X, Y, bc_type="natural")(x)
    np.testing.assert_allclose(zem.spline(X, Y, x), ref, atol=1e-5)
    with pytest.raises(ValueError, match="increase"):
        zem.spline([0, 0], [1, 2], [0.5])


def test_spline_2d_through_a_line_is_the_line():
    pts = zem.spline_2d([0, 1, 2, 3], [0, 2, 4, 6], np.linspace(0, np.sqrt(45), 7))
    np.testing.assert_allclose(pts[:, 1], 2 * pts[:, 0], atol=1e-4)


def test_contours_of_a_cone_are_circles():
    y, x = np.mgrid[0:21, 0:21]
    r = np.hypot(x - 10, y - 10)
    lines = zem.contours(r, 5.0)
    assert lines and all(line.ndim == 2 and line.shape[1] == 3 for line in lines)
    points = np.vstack(lines)
    np.testing.assert_allclose(np.hypot(points[:, 0] - 10, points[:, 1] - 10), 5.0, atol=0.2)
    length = sum(np.linalg.norm(np.diff(line[:, :2], axis=0), axis=1).sum() for line in lines)
    assert length == pytest.approx(2 * np.pi * 5, rel=0.02)


def test_common_line_L_against_numpy():
    rng = np.random.default_rng(5)
    a = rng.normal(size=(1, 1, 16)).astype(np.float32)
    b = a + 0.1 * rng.normal(size=a.shape).astype(np.float32)
    la, lb = zem.from_array(a), zem.from_array(b)
    fa, fb = zem.fft(la), zem.fft(lb)
    for mode in (0, 1, 2, 3):
        assert zem.common_line_L(fa, fa, la, la, ModeL=mode, delU=0.25) == pytest.approx(0.0, abs=1e-9)
    m = np.arange(9, dtype=np.float64)
    rho = 0.25 * (m * 0.25) ** 2
    diff = np.abs(fa.data[0, 0].astype(np.complex128) - fb.data[0, 0].astype(np.complex128)) ** 2
    expected = 2.0 * np.sum(rho * diff)
    assert zem.common_line_L(fa, fb, la, lb, ModeL=0, delU=0.25, angularweight=2.0) == \
        pytest.approx(expected, rel=1e-5)
    assert zem.common_line_L(fa, fb, la, lb, ModeL=7, delU=0.25) == 0.0


def test_arguments_are_checked_before_the_library_runs(rng):
    img = zem.from_array(rng.standard_normal((8, 8)).astype(np.float32))
    small = zem.from_array(np.zeros((4, 4), np.float32))
    cases = [
        (lambda: zem.rotation_2d(img, "30"), TypeError),
        (lambda: zem.rotation_2d(img, float("nan")), ValueError),
        (lambda: zem.rotation_3d(img, "ZONS", 0.0, "x", 0.0), TypeError),
        (lambda: zem.bilateral_filter(img, SigmaSpace=0.0), ValueError),
        (lambda: zem.bilateral_filter(img, SigmaSpace=(1.0, -1.0, 1.0)), ValueError),
        (lambda: zem.bilateral_filter(img, SigmaDensity=float("nan")), ValueError),
        (lambda: zem.t_test([img], [img, img]), ValueError),
        (lambda: zem.t_test([img, img], [img, small]), ValueError),
        (lambda: zem.f_test([img, small], [img, img]), ValueError),
        (lambda: zem.sinogram(img, 0.0), ValueError),
    ]
    for call, error in cases:
        with pytest.raises(error):
            call()


def test_dir_shows_the_package_names_only():
    names = dir(zem)
    assert names == sorted(zem.__all__)
    for module in ("os", "np", "struct", "tempfile", "numbers", "math"):
        assert module not in names
