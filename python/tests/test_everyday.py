"""Resampling, filters, shell correlation and stack operations against
NumPy/SciPy computations and, where RELION does the same job, against
relion_image_handler on the same file."""
import shutil
import subprocess

import mrcfile
import numpy as np
import pytest
from scipy import ndimage

import zem

RELION = "relion_image_handler"


def image(rng, shape, pixel=1.0, dtype=np.float32):
    return zem.from_array(rng.standard_normal(shape).astype(dtype), pixel_length=pixel)


def relion(tmp_path, img, *args):
    """RELION's result for ``img`` (written as MRC2014) and the options."""
    assert shutil.which(RELION), "relion_image_handler (Debian package relion) is missing"
    src, out = tmp_path / "in.mrc", tmp_path / "relion.mrc"
    img.write_mrc2014(src)
    run = subprocess.run([RELION, "--i", str(src), "--o", str(out), *map(str, args)],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    a = mrcfile.read(out).astype(np.float64)
    return a[np.newaxis] if a.ndim == 2 else a


def windowed_resize(a, size, sphere=False):
    """Fourier resize by NumPy: the rfftn coefficients both boxes hold (the
    Nyquist row of an even size counted as the positive frequency), scaled
    by the pixel-count ratio."""
    f = np.fft.rfftn(a)
    g = np.zeros(size[:-1] + (size[-1] // 2 + 1,), complex)
    freq = [range(max(-((n - 1) // 2), -((m - 1) // 2)), min(n // 2, m // 2) + 1)
            for n, m in zip(a.shape[:-1], size[:-1])]
    kx = min(a.shape[-1], size[-1]) // 2 + 1
    r = (a.shape[-1] // 2) ** 2
    for idx in np.ndindex(*[len(f_) for f_ in freq]):
        k = [freq[i][j] for i, j in enumerate(idx)]
        src = tuple(kk % n for kk, n in zip(k, a.shape[:-1]))
        dst = tuple(kk % n for kk, n in zip(k, size[:-1]))
        row = f[src][:kx].copy()
        if sphere:
            row[np.arange(kx) ** 2 + sum(kk * kk for kk in k) > r] = 0
        g[dst][:kx] = row
    return np.fft.irfftn(g, s=size) * np.prod(size) / np.prod(a.shape)


@pytest.mark.parametrize("shape,size", [((1, 16, 16), (1, 10, 10)), ((1, 12, 15), (1, 20, 17)),
                                        ((9, 10, 12), (12, 7, 8))])
def test_fourier_resize_against_numpy(rng, shape, size):
    img = image(rng, shape, pixel=1.5)
    box = (size[2], size[1], size[0])
    out = zem.fourier_resize(img, box)
    np.testing.assert_allclose(out.data, windowed_resize(img.data.astype(np.float64), size),
                               atol=2e-5)
    assert out.pixel_length[0] == pytest.approx(1.5 * shape[2] / size[2])
    assert out.data.mean() == pytest.approx(img.data.mean(), abs=1e-5)


@pytest.mark.parametrize("shape,pixel", [((1, 64, 64), 2.1), ((1, 64, 64), 1.0), ((32, 32, 32), 1.3),
                                         ((32, 32, 32), 3.3)])
def test_fourier_resize_against_relion(rng, tmp_path, shape, pixel):
    img = image(rng, shape, pixel=1.5)
    out = zem.fourier_resize(img, pixel_size=pixel, sphere=True)
    ref = relion(tmp_path, img, "--rescale_angpix", pixel)
    assert out.data.shape == ref.shape
    np.testing.assert_allclose(out.data, ref, atol=2e-5)


def test_stack_resize_is_per_section(rng):
    img = image(rng, (3, 12, 12))
    out = zem.fourier_resize(img, 8, stack=True)
    assert out.shape == (3, 8, 8)
    for z in range(3):
        ref = windowed_resize(img.data[z:z + 1].astype(np.float64), (1, 8, 8))
        np.testing.assert_allclose(out.data[z:z + 1], ref, atol=2e-5)


@pytest.mark.parametrize("shape,factor,stack", [((1, 10, 9), 2, False), ((6, 6, 6), 3, False),
                                                ((4, 8, 8), 4, True)])
def test_bin_against_numpy(rng, shape, factor, stack):
    img = image(rng, shape, dtype=np.float64)
    out = zem.bin_image(img, factor, stack=stack, trim=True)
    a = img.data
    fz = 1 if stack or shape[0] == 1 else factor
    nz, ny, nx = shape[0] // fz, shape[1] // factor, shape[2] // factor
    ref = a[:nz * fz, :ny * factor, :nx * factor].reshape(nz, fz, ny, factor, nx, factor).mean((1, 3, 5))
    np.testing.assert_allclose(out.data, ref, rtol=1e-12)


@pytest.mark.parametrize("box", [48, 80])
def test_window_against_numpy_and_relion(rng, tmp_path, box):
    img = image(rng, (1, 64, 64))
    out = zem.window(img, box)
    ref = np.zeros((1, box, box))
    lo = 32 - box // 2
    for y in range(box):
        for x in range(box):
            if 0 <= y + lo < 64 and 0 <= x + lo < 64:
                ref[0, y, x] = img.data[0, y + lo, x + lo]
    np.testing.assert_array_equal(out.data, ref)
    np.testing.assert_array_equal(out.data, relion(tmp_path, img, "--new_box", box))


def radial_frequency(shape, pixel):
    axes = np.meshgrid(*[np.fft.fftfreq(n, pixel) for n in shape], indexing="ij")
    return np.sqrt(sum(a * a for a in axes))


def test_band_pass_and_b_factor_against_numpy(rng):
    img = image(rng, (1, 40, 48), pixel=1.2)
    out = zem.fourier_filter(img, low_pass=4.0, high_pass=15.0, edge_shells=3, b_factor=40)
    s = radial_frequency((40, 48), 1.2)
    e = 3 / (48 * 1.2)

    def fall(c):
        lo, hi = max(0, c - e / 2), c + e / 2
        return np.where(s < lo, 1, np.where(s > hi, 0, 0.5 + 0.5 * np.cos(np.pi * (s - lo) / (hi - lo))))

    w = fall(1 / 4.0) * (1 - fall(1 / 15.0)) * np.exp(-40 * s * s / 4) * (s <= 0.5 / 1.2)
    ref = np.real(np.fft.ifftn(np.fft.fftn(img.data[0].astype(np.float64)) * w))
    np.testing.assert_allclose(out.data[0], ref, atol=2e-5)


@pytest.mark.parametrize("option,value,kwargs", [
    ("--lowpass", 8, {"low_pass": 8}), ("--highpass", 16, {"high_pass": 16}),
    ("--bfactor", 100, {"b_factor": 100}), ("--bfactor", -50, {"b_factor": -50})])
def test_fourier_filters_against_relion(rng, tmp_path, option, value, kwargs):
    # Cuts on whole shells (32 x 2 Å / 8 Å = 8): RELION rounds cuts to shells.
    img = image(rng, (32, 32, 32), pixel=2.0)
    out = zem.fourier_filter(img, **kwargs)
    np.testing.assert_allclose(out.data, relion(tmp_path, img, option, value), atol=5e-6)


@pytest.mark.parametrize("shape,sigma,stack", [((1, 30, 25), (1.5, 1.5, 0), False),
                                               ((1, 9, 7), (2.5, 0.7, 0), False),
                                               ((10, 12, 14), (1.0, 2.0, 1.3), False),
                                               ((4, 12, 14), (1.0, 2.0, 0), True)])
def test_gaussian_against_scipy(rng, shape, sigma, stack):
    img = image(rng, shape, dtype=np.float64)
    out = zem.gaussian_filter(img, sigma, stack=stack)
    zyx = (0 if stack or shape[0] == 1 else sigma[2], sigma[1], sigma[0])
    ref = ndimage.gaussian_filter(img.data, zyx, mode="reflect", truncate=4.0)
    np.testing.assert_allclose(out.data, ref, atol=1e-12)


def test_gaussian_in_angstrom_keeps_float32(rng):
    img = image(rng, (1, 20, 20), pixel=2.0)
    out = zem.gaussian_filter(img, 3.0, unit="angstrom")
    assert out.data.dtype == np.float32
    ref = ndimage.gaussian_filter(img.data.astype(np.float64), (0, 1.5, 1.5))
    np.testing.assert_allclose(out.data, ref, atol=1e-5)


def numpy_fsc(a, b):
    fa, fb = np.fft.rfftn(a), np.fft.rfftn(b)
    n = a.shape[-1]
    axes = np.meshgrid(*[np.fft.fftfreq(m) * n for m in a.shape[:-1]], np.arange(n // 2 + 1),
                       indexing="ij")
    shell = np.rint(np.sqrt(sum(x * x for x in axes))).astype(int)
    keep = shell < n // 2 + 1
    num = np.bincount(shell[keep], np.real(fa * np.conj(fb))[keep], n // 2 + 1)
    da = np.bincount(shell[keep], np.abs(fa[keep]) ** 2, n // 2 + 1)
    db = np.bincount(shell[keep], np.abs(fb[keep]) ** 2, n // 2 + 1)
    return num / np.sqrt(da * db)


def half_maps(rng, shape, pixel):
    signal = ndimage.gaussian_filter(rng.standard_normal(shape), 2.0) * 10
    return [zem.from_array((signal + rng.standard_normal(shape)).astype(np.float32), pixel_length=pixel)
            for _ in range(2)]


def test_fsc_against_numpy_and_relion(rng, tmp_path):
    h1, h2 = half_maps(rng, (40, 40, 40), 1.2)
    r = zem.fsc(h1, h2)
    np.testing.assert_allclose(r["fsc"], numpy_fsc(h1.data.astype(float), h2.data.astype(float)),
                               atol=1e-6)
    np.testing.assert_allclose(r["frequency"], np.arange(21) / 48.0)
    assert 4.0 < r["resolution_0143"] < r["resolution_05"] < 20
    # RELION prints "shell frequency resolution fsc" rows.
    h1.write_mrc2014(tmp_path / "h1.mrc")
    h2.write_mrc2014(tmp_path / "h2.mrc")
    assert shutil.which(RELION), "relion_image_handler (Debian package relion) is missing"
    run = subprocess.run([RELION, "--i", str(tmp_path / "h1.mrc"), "--fsc", str(tmp_path / "h2.mrc"),
                          "--angpix", "1.2"], capture_output=True, text=True, check=True,
                         cwd=tmp_path)  # what it writes beside the table stays in tmp_path
    rows = [line.split() for line in run.stdout.splitlines()
            if line.split() and line.split()[0].isdigit() and len(line.split()) == 4]
    ref = np.array([float(row[3]) for row in rows])
    assert len(ref) == 21
    np.testing.assert_allclose(r["fsc"], ref, atol=1e-5)  # RELION prints six decimals


def test_fsc_mask(rng):
    h1, h2 = half_maps(rng, (1, 32, 32), 1.0)
    mask = zem.from_array(np.where(np.hypot(*np.mgrid[-16:16, -16:16]) < 10, 1.0, 0.0)[None].astype(np.float32))
    r = zem.fsc(h1, h2, mask)
    ref = numpy_fsc(h1.data[0] * mask.data[0], h2.data[0] * mask.data[0])
    np.testing.assert_allclose(r["fsc"], ref, atol=1e-5)


@pytest.mark.parametrize("statistic,reference", [("mean", np.mean), ("sum", np.sum), ("sd", np.std)])
def test_section_statistics_against_numpy(rng, statistic, reference):
    img = image(rng, (7, 5, 6))
    out = zem.section_statistics(img, statistic)
    np.testing.assert_allclose(out.data[0], reference(img.data.astype(np.float64), axis=0), rtol=1e-5,
                               atol=1e-5)


def test_normalise_against_numpy(rng):
    img = zem.from_array((rng.standard_normal((3, 20, 22)) * 4 + 7).astype(np.float32))
    out = zem.normalise(img, 6.0, stack=True)
    y, x = np.mgrid[0:20, 0:22]
    background = np.hypot(x - 11, y - 10) > 6.0
    for z in range(3):
        a = img.data[z].astype(np.float64)
        ref = (a - a[background].mean()) / a[background].std()
        np.testing.assert_allclose(out.data[z], ref, atol=1e-5)


@pytest.mark.parametrize("axes,option", [("x", "--flipX"), ("y", "--flipY"), ("z", "--flipZ")])
def test_flip_against_numpy_and_relion(rng, tmp_path, axes, option):
    img = image(rng, (6, 7, 8))
    out = zem.flip(img, axes)
    np.testing.assert_array_equal(out.data, np.flip(img.data, "zyx".index(axes)))
    np.testing.assert_array_equal(out.data, relion(tmp_path, img, option))


@pytest.mark.parametrize("shape,d", [((1, 16, 12), (0.3, -2.6)), ((1, 15, 9), (1.5, 0.25)),
                                     ((8, 6, 10), (0.4, -1.2, 2.7)), ((3, 8, 8), (2, -3))])
def test_shift_against_scipy(rng, shape, d):
    img = image(rng, shape, dtype=np.float64)
    out = zem.shift(img, d)
    dzyx = (d[2] if len(d) == 3 else 0, d[1], d[0])
    ref = np.real(np.fft.ifftn(ndimage.fourier_shift(np.fft.fftn(img.data), dzyx)))
    np.testing.assert_allclose(out.data, ref, atol=1e-10)
    if all(float(v).is_integer() for v in d):
        np.testing.assert_array_equal(out.data, np.roll(img.data, dzyx, axis=(0, 1, 2)))


def test_argument_checks():
    img = zem.from_array(np.zeros((1, 8, 8), np.float32))
    for call in (lambda: zem.fourier_resize(img), lambda: zem.fourier_resize(img, 0),
                 lambda: zem.bin_image(img, 0), lambda: zem.fourier_filter(img, low_pass=-1),
                 lambda: zem.gaussian_filter(img, 1, unit="nm"), lambda: zem.section_statistics(img, "median"),
                 lambda: zem.flip(img, "xx"), lambda: zem.shift(img, (1,)),
                 lambda: zem.fsc(img, zem.from_array(np.zeros((1, 4, 8), np.float32)))):
        with pytest.raises(ValueError):
            call()
    with pytest.raises(zem.ZemError, match="no background pixel"):
        zem.normalise(img, 20)
