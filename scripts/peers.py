"""Times Zem and the peer programs users would pick on the same workloads,
on the same inputs, in one run, and prints Zem / peer ratios (below 1: Zem is
faster). Called by scripts/peers.sh, which builds the Zem side first.

    peers.py ZEM_WORKLOADS_PROGRAM [--rounds N] [--repetitions K] [--only NAME,...]

Each workload runs in alternating rounds, Zem then peer, K timed repetitions
each after untimed runs (one in this interpreter, three in each new Zem
process, whose allocator still hands out fresh pages for its first large
blocks); the figures are medians over all repetitions of
wall-clock time and of processor time (the process's own, which a shared
machine disturbs less), one thread each (OMP_NUM_THREADS=1,
cv2.setNumThreads(1), scipy.fft with one worker). The load average is
printed beside every row.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

os.environ["OMP_NUM_THREADS"] = "1"
import cv2  # noqa: E402
import mrcfile  # noqa: E402
import scipy.fft  # noqa: E402
import scipy.stats  # noqa: E402
from scipy.interpolate import CubicSpline  # noqa: E402
from skimage import measure  # noqa: E402

cv2.setNumThreads(1)


def write_map(path, data):
    with mrcfile.new(path, overwrite=True) as m:
        m.set_data(np.ascontiguousarray(data, dtype=np.float32))


def smooth(n, fx, fy):
    x = np.arange(n)
    return (np.sin(fx * x)[None, :] * np.cos(fy * x)[:, None] * 100.0).astype(np.float32)


def blobs(n, count=24, seed=11):
    rng = np.random.default_rng(seed)
    vol = np.zeros((n, n, n), np.float64)
    i = np.arange(n, dtype=np.float64)
    for _ in range(count):
        cx, cy, cz = rng.uniform(0, n, 3)
        h, w = rng.uniform(0.5, 1.5), rng.uniform(10, 30)
        gx = np.exp(-((i - cx) ** 2) / w**2)
        gy = np.exp(-((i - cy) ** 2) / w**2)
        gz = h * np.exp(-((i - cz) ** 2) / w**2)
        vol += gz[:, None, None] * gy[None, :, None] * gx[None, None, :]
    return vol


def make_inputs(d):
    """The inputs of every workload, written once as MRC (and raw) files."""
    rng = np.random.default_rng(5)
    write_map(f"{d}/rotate.mrc", smooth(1024, 0.02, 0.03))
    write_map(f"{d}/sinogram.mrc", smooth(256, 0.05, 0.07))
    n = 4096
    ctf = smooth(n, 0.003, 0.002) / 100.0 + rng.random((n, n), np.float32) * 1e-3
    write_map(f"{d}/ctf.mrc", ctf)
    os.makedirs(f"{d}/ttest", exist_ok=True)
    for k in range(50):
        write_map(f"{d}/ttest/a{k:02d}.mrc", rng.standard_normal((512, 512), np.float32))
        write_map(f"{d}/ttest/b{k:02d}.mrc", rng.standard_normal((512, 512), np.float32) + 0.05)
    write_map(f"{d}/map.mrc", rng.random((256, 256, 256), np.float32))
    write_map(f"{d}/blobs.mrc", blobs(256))
    m = 1_000_000
    x = (np.arange(m) + 0.25 * np.sin(0.37 * np.arange(m))).astype(np.float32)
    y = (np.sin(0.01 * x) + 0.2 * np.cos(0.13 * x)).astype(np.float32)
    np.concatenate([x, y]).tofile(f"{d}/spline_knots.f32")
    rng.uniform(x[0], x[-1], m).astype(np.float64).tofile(f"{d}/spline_at.f64")
    img = 0.35 + 0.35 * smooth(1024, 0.05, 0.04) / 100.0 + rng.normal(0, 0.05, (1024, 1024))
    write_map(f"{d}/bilateral.mrc", img)
    write_map(f"{d}/kernel5.mrc", (1.0 + np.arange(25) % 7).reshape(5, 5))


def read(path):
    with mrcfile.open(path, permissive=True) as m:
        return m.data


def peers(d):
    """name -> a function of one timed repetition (inputs read beforehand)."""
    rot = read(f"{d}/rotate.mrc")
    sino = read(f"{d}/sinogram.mrc")
    ctf = read(f"{d}/ctf.mrc")
    vol = read(f"{d}/blobs.mrc").astype(np.float64)
    level = float(vol.mean())
    knots = np.fromfile(f"{d}/spline_knots.f32", np.float32)
    sx, sy = knots[: knots.size // 2], knots[knots.size // 2:]
    at = np.fromfile(f"{d}/spline_at.f64")
    bil = read(f"{d}/bilateral.mrc")
    kernel = read(f"{d}/kernel5.mrc")

    def rotate(flags):
        n = rot.shape[0]
        m = cv2.getRotationMatrix2D(((n - 1) / 2, (n - 1) / 2), 30, 1.0)
        return lambda: cv2.warpAffine(rot, m, (n, n), flags=flags)

    def sinogram():
        n = sino.shape[0]
        out = np.empty((360, n), np.float32)
        for i in range(360):
            m = cv2.getRotationMatrix2D(((n - 1) / 2, (n - 1) / 2), -i, 1.0)
            r = cv2.warpAffine(sino, m, (n, n), flags=cv2.INTER_CUBIC, borderMode=cv2.BORDER_WRAP)
            out[i] = r.sum(axis=0)
        return out

    def spectrum():
        f = scipy.fft.rfft2(ctf, workers=1)
        ny, nx = ctf.shape
        fy = scipy.fft.fftfreq(ny)[:, None] * ny
        fx = np.arange(nx // 2 + 1)[None, :]
        k = np.sqrt(fx * fx + fy * fy).astype(np.int64)
        return np.bincount(k.ravel(), np.abs(f).ravel()) / np.maximum(np.bincount(k.ravel()), 1)

    def ttest():
        a = np.stack([read(f"{d}/ttest/a{k:02d}.mrc") for k in range(50)])
        b = np.stack([read(f"{d}/ttest/b{k:02d}.mrc") for k in range(50)])
        return scipy.stats.ttest_ind(a, b, axis=0, equal_var=False)

    def readsum():
        with mrcfile.mmap(f"{d}/map.mrc", permissive=True) as m:
            return m.data.sum(dtype=np.float64)

    def contours():
        return [measure.find_contours(vol[z], level) for z in range(vol.shape[0])]

    def spline():
        return CubicSpline(sx, sy, bc_type="natural")(at).sum()

    return {
        "rotate-linear": ("OpenCV warpAffine INTER_LINEAR", rotate(cv2.INTER_LINEAR)),
        "rotate-cubic": ("OpenCV warpAffine INTER_CUBIC", rotate(cv2.INTER_CUBIC)),
        "sinogram": ("OpenCV warp BORDER_WRAP + column sums", sinogram),
        "ctf": ("FFTW from C, CTF in the loop", None),
        "spectrum": ("scipy.fft + bincount", spectrum),
        "ttest": ("mrcfile + scipy.stats.ttest_ind", ttest),
        "readsum": ("mrcfile.mmap + sum", readsum),
        "contours": ("skimage find_contours", contours),
        "spline": ("scipy CubicSpline", spline),
        "bilateral": ("OpenCV bilateralFilter", lambda: cv2.bilateralFilter(bil, 13, 0.1, 2.0)),
        # Zeros outside the image, as Zem sums (OpenCV's default reflects).
        "convolution": ("OpenCV filter2D, zeros outside",
                        lambda: cv2.filter2D(rot, -1, kernel, borderType=cv2.BORDER_CONSTANT)),
    }


TARGETS = {"rotate-linear": "<= 1.0", "rotate-cubic": "<= 1.0", "sinogram": "<= 1.0",
           "ctf": "<= 1.0", "spectrum": "<= 0.7", "ttest": "<= 0.5", "readsum": "<= 1.0",
           "contours": "<= 0.1", "spline": "<= 0.2", "bilateral": "hold", "convolution": "hold"}


def run_program(program, workload, d, k):
    """[(wall, cpu)] of k repetitions in a new process."""
    out = subprocess.run([program, workload, d, str(k)], check=True, capture_output=True, text=True)
    return [tuple(float(v) for v in line.split()) for line in out.stdout.splitlines()]


def timed(f):
    wall, cpu = time.perf_counter(), time.process_time()
    f()
    return time.perf_counter() - wall, time.process_time() - cpu


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--repetitions", type=int, default=3)
    ap.add_argument("--only", default="")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="zem-peers-") as d:
        make_inputs(d)
        table = peers(d)
        names = [n for n in table if not args.only or n in args.only.split(",")]
        print(f"{'workload':14} {'peer':40} {'Zem s':>8} {'peer s':>8} {'wall':>5} "
              f"{'Zem cpu':>8} {'peer cpu':>8} {'cpu':>5} {'target':>7}  load")
        for name in names:
            label, peer = table[name]
            zem, other = [], []
            if peer is not None:
                peer()  # untimed, as the Zem side runs before timing
            for _ in range(args.rounds):
                zem += run_program(args.program, name, d, args.repetitions)
                if peer is None:
                    other += run_program(args.program, "fftw-" + name, d, args.repetitions)
                else:
                    other += [timed(peer) for _ in range(args.repetitions)]
            zw, pw = (statistics.median(t[0] for t in v) for v in (zem, other))
            zc, pc = (statistics.median(t[1] for t in v) for v in (zem, other))
            print(f"{name:14} {label:40} {zw:8.4f} {pw:8.4f} {zw / pw:5.2f} {zc:8.4f} {pc:8.4f} "
                  f"{zc / pc:5.2f} {TARGETS[name]:>7}  {os.getloadavg()[0]:.2f}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
