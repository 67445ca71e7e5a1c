"""zem.ctf_estimate on a micrograph recorded through the library's own CTF
observation: the fit, its CTF dict through ctf_write / ctf_read, the
diagnostics, and the refusals."""
import numpy as np
import pytest

import zem


def micrograph(rng, defocus1, defocus2, angle, snr=0.1, n=1024, px=1.2, kV=300.0):
    specimen = zem.from_array(rng.standard_normal((1, n, n)).astype(np.float32))
    specimen.pixel_length = px
    ctf = {"kV": kV, "Cs": 2.7, "ratioOfAmpToPhase": 0.07 / np.sqrt(1 - 0.07 ** 2),
           "defocus": 0.5 * (defocus1 + defocus2), "flagAstigmatism": 1,
           "defocus2D": (defocus1, defocus2), "defocus0axis": angle}
    signal = zem.ctf_observation(specimen, ctf, mode=0x10).data
    noise = rng.standard_normal(signal.shape) * np.sqrt(signal.var() / snr)
    image = zem.from_array((signal + noise).astype(np.float32))
    image.pixel_length = px
    return image


def test_fit_of_a_simulated_micrograph_and_its_ctf_text(rng, tmp_path):
    image = micrograph(rng, 21000.0, 19800.0, 35.0)
    fit = zem.ctf_estimate(image, kV=300, Cs=2.7, amplitude_contrast=0.07)
    assert fit["defocus1"] == pytest.approx(21000.0, rel=0.01)
    assert fit["defocus2"] == pytest.approx(19800.0, rel=0.01)
    assert abs((fit["angle"] - 35.0 + 90.0) % 180.0 - 90.0) < 3.0
    assert 0 < fit["score"] <= 1 and 2 * 1.2 <= fit["resolution"] < 30
    assert fit["box"] == 512 and fit["tiles"] == 9 and fit["pixel_size"] == pytest.approx(1.2)
    shells = fit["shells"]
    assert shells["frequency"].shape == (257,) and shells["correlation"].shape == (257,)
    assert shells["frequency"][-1] == pytest.approx(0.5 / 1.2)
    assert fit["spectrum"].shape == (512, 512) and fit["spectrum"].dtype == np.float32
    # The fit as CTF text, read back as the rest of Zem reads it.
    zem.ctf_write(tmp_path / "fit.ctf", fit["ctf"])
    back = zem.ctf_read(tmp_path / "fit.ctf")
    assert back["defocus2D"] == pytest.approx((fit["defocus1"], fit["defocus2"]), rel=1e-5)
    assert back["defocus0axis"] == pytest.approx(fit["angle"], abs=1e-3)
    assert back["flagAstigmatism"] == 1
    # The same image with its pixel size given explicitly gives the same fit.
    again = zem.ctf_estimate(image, pixel_size=float(image.pixel_length[0]))
    assert again["defocus1"] == fit["defocus1"]


def test_refusals(rng):
    small = zem.from_array(np.zeros((1, 100, 300), np.float32))
    with pytest.raises(ValueError, match="smaller than the 512-pixel box"):
        zem.ctf_estimate(small)
    image = zem.from_array(rng.standard_normal((1, 128, 128)).astype(np.float32))
    for kwargs, message in [({"box": 63}, "box"), ({"box": 128, "kV": 0}, "kV"),
                            ({"box": 128, "amplitude_contrast": 1.0}, "amplitude_contrast"),
                            ({"box": 128, "high_resolution": 40}, "low_resolution"),
                            ({"box": 128, "defocus_min": 5000, "defocus_max": 4000}, "defocus_min")]:
        with pytest.raises(ValueError, match=message):
            zem.ctf_estimate(image, **kwargs)
    with pytest.raises(TypeError):
        zem.ctf_estimate(np.zeros((128, 128)))
    # The library's own refusal arrives as ZemError: a Fourier transform is no micrograph.
    with pytest.raises(zem.ZemError, match="not a real-space image"):
        zem.ctf_estimate(zem.fft(image), box=64)


def test_a_stack_averages_the_spectra_of_its_sections_or_its_frames(rng):
    image = micrograph(rng, 21000.0, 19800.0, 35.0, n=256, snr=0.5)
    other = micrograph(rng, 21000.0, 19800.0, 35.0, n=256, snr=0.5)
    keys = ("defocus1", "defocus2", "angle", "score", "resolution")
    one = zem.ctf_estimate(image, box=128)
    assert one["defocus1"] >= one["defocus2"] and one["phase_shift"] == 0.0
    twice = zem.ctf_estimate(zem.from_array(np.concatenate([image.data, image.data]),
                                            pixel_length=1.2), box=128)
    assert twice["tiles"] == 2 * one["tiles"]
    assert [twice[k] for k in keys] == pytest.approx([one[k] for k in keys], rel=1e-6)
    frames = zem.from_array(np.concatenate([image.data, other.data]), pixel_length=1.2)
    averaged = zem.ctf_estimate(frames, box=128, frames_average=True)
    mean = zem.from_array((image.data.astype(np.float64) + other.data) / 2, pixel_length=1.2)
    first = zem.ctf_estimate(mean, box=128)
    assert averaged["tiles"] == one["tiles"]
    assert [averaged[k] for k in keys] == pytest.approx([first[k] for k in keys], rel=1e-4)


SETTINGS_REFUSED = [
    ({"box": 4098}, "box"), ({"box": 100.5}, "box"), ({"kV": 10001}, "kV"), ({"Cs": -1}, "Cs"),
    ({"Cs": 101}, "Cs"), ({"amplitude_contrast": -0.1}, "amplitude_contrast"),
    ({"pixel_size": 0}, "pixel_size"), ({"low_resolution": 2.0}, "low_resolution"),
    ({"high_resolution": -1}, "high_resolution"), ({"defocus_min": 0}, "defocus_min"),
    ({"astigmatism_max": -1}, "astigmatism_max"), ({"fit_threshold": 1.0}, "fit_threshold"),
    ({"phase_shift": True, "phase_shift_range": (-400, 0)}, "phase_shift_range"),
]


@pytest.mark.parametrize("kwargs,message", SETTINGS_REFUSED, ids=[m for _, m in SETTINGS_REFUSED])
def test_settings_outside_their_ranges_raise(kwargs, message):
    image = zem.from_array(np.zeros((1, 128, 128), np.float32))
    with pytest.raises(ValueError, match=message):
        zem.ctf_estimate(image, **dict({"box": 128}, **kwargs))


def test_an_image_without_a_pixel_length_needs_pixel_size():
    image = zem.from_array(np.zeros((1, 128, 128), np.float32), pixel_length=0.0)
    with pytest.raises(ValueError, match="pixel_size"):
        zem.ctf_estimate(image, box=128)
