"""The NumPy/SciPy and OpenCV peers of the everyday benchmarks:
`everydayPeers.py OP` prints the best processor time per call in seconds of
OP on the benchmark's input with NumPy/SciPy (one thread: scipy.fft with
workers=1; NumPy's own loops are serial); `everydayPeers.py --opencv OP`
does the same with OpenCV (cv2.setNumThreads(1)) for the operations that
OpenCV has. The inputs have the benchmark's sizes and float32 pixels."""
import sys
import time

import numpy as np
import scipy.fft as sf
from scipy import ndimage

rng = np.random.default_rng(1)
IMAGE = rng.standard_normal((1024, 1024)).astype(np.float32)
MAP = rng.standard_normal((128, 128, 128)).astype(np.float32)
MAP2 = rng.standard_normal((128, 128, 128)).astype(np.float32)
STACK = rng.standard_normal((64, 256, 256)).astype(np.float32)


def radius(shape):
    axes = np.meshgrid(*[sf.fftfreq(n) for n in shape[:-1]], sf.rfftfreq(shape[-1]), indexing="ij")
    return np.sqrt(sum(a * a for a in axes))


S_MAP = radius(MAP.shape)


def fourier_resize(a=IMAGE, n=768):
    f = sf.rfftn(a, workers=1)
    g = np.zeros((n, n // 2 + 1), np.complex64)
    h = n // 2
    g[:h + 1] = f[:h + 1, :h + 1]
    g[-(h - 1):] = f[-(h - 1):, :h + 1]
    return sf.irfftn(g, s=(n, n), workers=1) * (n * n / a.size)


def low_pass(a=MAP):
    w = np.clip(0.5 + 0.5 * np.cos(np.pi * (S_MAP - 0.24) / 0.02), 0, 1)
    w[S_MAP < 0.24] = 1
    w[S_MAP > 0.26] = 0
    return sf.irfftn(sf.rfftn(a, workers=1) * w.astype(np.float32), s=a.shape, workers=1)


def fsc(a=MAP, b=MAP2):
    fa, fb = sf.rfftn(a, workers=1), sf.rfftn(b, workers=1)
    shell = np.rint(S_MAP * a.shape[-1]).astype(np.intp).ravel()
    keep = shell < a.shape[-1] // 2 + 1
    shell = shell[keep]
    num = np.bincount(shell, (fa * np.conj(fb)).real.ravel()[keep])
    da = np.bincount(shell, (np.abs(fa) ** 2).ravel()[keep])
    db = np.bincount(shell, (np.abs(fb) ** 2).ravel()[keep])
    return num / np.sqrt(da * db)


def shift(a=STACK, d=(0.3, -1.7)):
    f = sf.rfftn(a, axes=(1, 2), workers=1)
    ky = sf.fftfreq(a.shape[1])[:, None]
    kx = sf.rfftfreq(a.shape[2])[None, :]
    ramp = np.exp(-2j * np.pi * (kx * d[0] + ky * d[1])).astype(np.complex64)
    return sf.irfftn(f * ramp, s=a.shape[1:], axes=(1, 2), workers=1)


def normalise(a=STACK, r=100):
    y, x = np.ogrid[:a.shape[1], :a.shape[2]]
    bg = (x - a.shape[2] // 2) ** 2 + (y - a.shape[1] // 2) ** 2 > r * r
    v = a[:, bg]
    m, s = v.mean(1), v.std(1)
    return (a - m[:, None, None]) / s[:, None, None]


PEERS = {
    "FourierResize": fourier_resize,
    "Bin": lambda: IMAGE.reshape(256, 4, 256, 4).mean((1, 3)),
    "Window": lambda: np.ascontiguousarray(IMAGE[256:768, 256:768]),
    "LowPass": low_pass,
    "Gaussian2D": lambda: ndimage.gaussian_filter(IMAGE, 2.0),
    "Gaussian3D": lambda: ndimage.gaussian_filter(MAP, 2.0),
    "FSC": fsc,
    "SectionMean": lambda: STACK.mean(0),
    "Normalise": normalise,
    "Flip": lambda: np.ascontiguousarray(np.flip(IMAGE, 1)),
    "Shift": shift,
}


def opencv_peers():
    """OpenCV's forms of the operations it has, each giving the same result
    as the NumPy/SciPy peer of the same name (to float rounding)."""
    import cv2
    cv2.setNumThreads(1)
    # Gaussian2D: radius (long)(4 sigma + 0.5) = 8, so a 17-pixel kernel of
    # weights exp(-j^2 / (2 sigma^2)) over their sum; BORDER_REFLECT is the
    # mirror that repeats the edge pixel (d c b a | a b c d), like
    # ndimage's "reflect". No 3-D Gaussian, Fourier resampling or
    # three-dimensional transforms in OpenCV.
    return {
        "Bin": lambda: cv2.resize(IMAGE, (256, 256), interpolation=cv2.INTER_AREA),
        # A region of interest of a cv2 image is a NumPy view; the window is
        # its copy, as cv::Mat(roi).clone() would make.
        "Window": lambda: IMAGE[256:768, 256:768].copy(),
        "Gaussian2D": lambda: cv2.GaussianBlur(IMAGE, (17, 17), 2.0, sigmaY=2.0,
                                               borderType=cv2.BORDER_REFLECT),
        "SectionMean": lambda: cv2.reduce(STACK.reshape(64, -1), 0,
                                          cv2.REDUCE_AVG).reshape(256, 256),
        "Flip": lambda: cv2.flip(IMAGE, 1),
    }


def best(f, repeats=5):
    times = []
    for _ in range(repeats):
        start = time.process_time()
        f()
        times.append(time.process_time() - start)
    return min(times)


if __name__ == "__main__":
    if sys.argv[1] == "--opencv":
        print(best(opencv_peers()[sys.argv[2]]))
    else:
        print(best(PEERS[sys.argv[1]]))
