"""Zem images as NumPy arrays, and the Zem operations callable from Python.

Conventions (the library's own):

* ``Image.data`` is a view of the pixel buffer, shape ``(z, y, x)`` = ``(N.z,
  N.y, N.x)``; pixel centres sit at whole indices. Writing through it changes
  the image the library sees; the view keeps the image alive.
* dtype follows the mode: 0 uint8, 1 int16, 2/6/101 float32, 102 float64;
  the complex modes 4/5/7/103/1004/1103 complex64 and 104/1104 complex128,
  3/1003 int16 with a trailing axis ``(re, im)``.
* Complex (Fourier) images hold the Fourier half: shape ``(N.z, N.y, N.x//2 +
  1)`` where ``N`` is the size of the real-space image; column ``x`` is the
  frequency ``x / (N.x * pixel_length.x)`` (1/Å), row ``y`` the frequency
  ``y`` (rows past ``N.y/2`` the negative ones, as in ``numpy.fft.rfftn``).
* Pixel lengths are in Å, angles in radians, unless a function says
  otherwise.

A fatal condition of the library raises :class:`ZemError` (a RuntimeError)
carrying the library's message; the process goes on.
"""
from __future__ import annotations

import os
import struct
import tempfile
from collections.abc import MutableMapping

import numpy as np

from . import _zem
from ._zem import ZemError

__all__ = [
    "ZemError", "Image", "read", "read_mrc2014", "from_array", "mean", "sum_images",
    "rotation_2d", "rotation_3d", "bilateral_filter", "fft", "power_spectrum",
    "t_test", "f_test", "variance_map", "sinogram", "montage", "split",
    "ctf_read", "ctf_write", "ctf_function", "ctf_weight", "ctf_observation", "ctf_estimate",
    "spline", "spline_2d", "contours", "large_ip_read",
]

# ---- Header and tailers ---------------------------------------------------

# name -> (byte offset, struct format): the fields of the 1024-byte header.
_HEADER_FIELDS = {
    "N": (0, "<3i"), "Mode": (12, "<i"), "StartN": (16, "<3i"), "M": (28, "<3i"),
    "Length": (40, "<3f"), "Alpha": (52, "<f"), "Beta": (56, "<f"), "Gamma": (60, "<f"),
    "MAPC": (64, "<i"), "MAPR": (68, "<i"), "MAPS": (72, "<i"), "AMin": (76, "<f"),
    "AMax": (80, "<f"), "AMean": (84, "<f"), "ISPG": (88, "<i"), "NSYMBT": (92, "<i"),
    "EXTRA": (96, "<29f"), "OriginX": (212, "<f"), "OriginY": (216, "<f"),
    "LabelN": (220, "<i"),
}
# The size and mode follow the pixel buffer; a new size or mode is a new image.
_READ_ONLY = {"N", "Mode"}
_LABELS = (224, 10, 80)

_TAILER_FIELDS = {
    "Code": (0, "4s"), "Mode": (4, "<i"), "EulerAngleMode": (8, "4s"), "Rot1": (12, "<f"),
    "Rot2": (16, "<f"), "Rot3": (20, "<f"), "Mirror": (24, "<i"),
}


class _Fields(MutableMapping):
    """Fields of a byte block (header or tailer), read and written in place."""

    _fields: dict = {}
    _read_only: set = set()

    def __init__(self, block):
        self._block = block  # a writable uint8 view that keeps its image alive

    def _get(self, key):
        offset, fmt = self._fields[key]
        values = struct.unpack_from(fmt, self._block, offset)
        if fmt.endswith("s"):
            return values[0].split(b"\0", 1)[0].decode("latin-1")
        return values[0] if len(values) == 1 else tuple(values)

    def _set(self, key, value):
        offset, fmt = self._fields[key]
        if fmt.endswith("s"):
            raw = value.encode("latin-1") if isinstance(value, str) else bytes(value)
            struct.pack_into(fmt, self._block, offset, raw)
        elif struct.calcsize(fmt) > 4:
            struct.pack_into(fmt, self._block, offset, *value)
        else:
            struct.pack_into(fmt, self._block, offset, value)

    def __getitem__(self, key):
        if key not in self._fields:
            raise KeyError(key)
        return self._get(key)

    def __setitem__(self, key, value):
        if key not in self._fields:
            raise KeyError(f"{key!r} is not a field")
        if key in self._read_only:
            raise KeyError(f"{key!r} follows the pixel buffer; make a new image instead")
        self._set(key, value)

    def __delitem__(self, key):
        raise TypeError("header fields cannot be removed")

    def __iter__(self):
        return iter(self._fields)

    def __len__(self):
        return len(self._fields)

    def __repr__(self):
        return f"{type(self).__name__}({dict(self)!r})"


class Header(_Fields):
    """The header fields (names as in the C record ``mrcImageHeader.Cont``).

    ``N`` (columns, rows, sections) and ``Mode`` are read-only; ``Length`` is
    the pixel length per axis in Å; ``Label`` is the list of label texts
    (``LabelN`` of them are in use)."""

    _fields = dict(_HEADER_FIELDS, Label=None)
    _read_only = _READ_ONLY

    def _get(self, key):
        if key == "Label":
            offset, count, size = _LABELS
            raw = bytes(self._block[offset:offset + count * size])
            return [raw[i * size:(i + 1) * size].split(b"\0", 1)[0].decode("latin-1")
                    for i in range(count)]
        return super()._get(key)

    def _set(self, key, value):
        if key == "Label":
            offset, count, size = _LABELS
            value = list(value)
            if len(value) > count:
                raise ValueError(f"at most {count} labels")
            for i in range(count):
                raw = value[i].encode("latin-1") if i < len(value) else b""
                if len(raw) > size:
                    raise ValueError(f"a label holds at most {size} characters")
                self._block[offset + i * size:offset + (i + 1) * size] = 0
                self._block[offset + i * size:offset + i * size + len(raw)] = \
                    np.frombuffer(raw, np.uint8)
            return
        super()._set(key, value)


class Tailer(_Fields):
    """One tailer: Code, Mode, EulerAngleMode (4 characters each at most for
    the texts), Rot1..Rot3 (radians), Mirror."""

    _fields = _TAILER_FIELDS


# ---- Images ---------------------------------------------------------------

class Image:
    """An mrcImage owned by Python. Make one with :func:`read`,
    :func:`read_mrc2014` or :func:`from_array`; operations return new ones."""

    __slots__ = ("_img",)

    def __init__(self, core):
        self._img = core

    @property
    def data(self) -> np.ndarray:
        """The pixels as a NumPy view (no copy), shape (z, y, x)."""
        return self._img._data()

    @property
    def header(self) -> Header:
        """Read/write mapping of the header fields (in place)."""
        return Header(self._img._header_bytes())

    @property
    def tailers(self) -> list:
        """The tailers as a list of read/write mappings (in place). Assign a
        list of dicts to replace them all."""
        block = self._img._tailer_bytes()
        return [Tailer(block[i]) for i in range(block.shape[0])]

    @tailers.setter
    def tailers(self, values):
        values = list(values)
        for v in values:
            unknown = set(v) - set(_TAILER_FIELDS)
            if unknown:
                raise KeyError(f"not tailer fields: {sorted(unknown)}")
        self._img._set_tailer_count(len(values))
        for t, v in zip(self.tailers, values):
            t.update(v)

    @property
    def pixel_length(self) -> tuple:
        """Pixel length (x, y, z) in Å (header field Length)."""
        return self.header["Length"]

    @pixel_length.setter
    def pixel_length(self, value):
        self.header["Length"] = _triple(value, "pixel_length")

    @property
    def mode(self) -> int:
        return self.header["Mode"]

    @property
    def shape(self) -> tuple:
        n = self.header["N"]
        return (n[2], n[1], n[0])

    def update_statistics(self):
        """Sets AMin, AMax and AMean of the header from the pixels."""
        self._img._stat()

    def write(self, path):
        """Writes Zem's own image file (statistics updated first). The file
        appears complete or not at all: it is written beside its final name
        and renamed."""
        _write_atomically(self._img._write, path)

    def write_mrc2014(self, path):
        """Writes a standard MRC2014 file (readable by mrcfile), atomically."""
        _write_atomically(self._img._write_mrc2014, path)

    def copy(self) -> "Image":
        """A new image with the same header, pixels and tailers."""
        out = from_array(self.data, pixel_length=self.pixel_length, mode=self.mode)
        _copy_header(self, out)
        out.tailers = [dict(t) for t in self.tailers]
        return out

    def __repr__(self):
        return f"zem.Image(shape={self.shape}, mode={self.mode}, pixel_length={self.pixel_length})"


def _triple(value, what):
    if np.isscalar(value):
        return (float(value),) * 3
    value = tuple(float(v) for v in value)
    if len(value) != 3:
        raise ValueError(f"{what} takes one value or three (x, y, z)")
    return value


def _copy_header(src, dst):
    for key in ("StartN", "M", "Alpha", "Beta", "Gamma", "MAPC", "MAPR", "MAPS", "ISPG",
                "OriginX", "OriginY", "LabelN", "Label", "Length"):
        dst.header[key] = src.header[key]


def _write_atomically(writer, path):
    path = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise FileNotFoundError(f"no such folder: {folder!r}")
    fd, temp = tempfile.mkstemp(prefix=".zem-", suffix=".part", dir=folder)
    os.close(fd)
    try:
        writer(temp)
        os.replace(temp, path)
    except BaseException:
        try:
            os.unlink(temp)
        except OSError:
            pass
        raise


def _wrap(core):
    return Image(core)


def _core(img, what="image"):
    if not isinstance(img, Image):
        raise TypeError(f"{what} must be a zem.Image, not {type(img).__name__}")
    return img._img


def _cores(images, what="images"):
    images = list(images)
    if not images:
        raise ValueError(f"{what}: the list is empty")
    return [_core(i, what) for i in images]


def _check_readable(path):
    path = os.fspath(path)
    if not os.path.isfile(path):
        raise FileNotFoundError(f"no such file: {path!r}")
    if os.path.getsize(path) < 1024:
        raise ValueError(f"{path!r} is not an image file: shorter than the 1024-byte header")
    return path


def read(path) -> Image:
    """Reads an image file of either kind: Zem's own, or MRC2014 (told apart
    by the file's header). A missing or damaged file raises
    FileNotFoundError or ValueError with the reason."""
    path = _check_readable(path)
    if _zem._file_kind(path) == 2:
        return _wrap(_zem._read_mrc2014(path))
    return _wrap(_zem._read(path))


def read_mrc2014(path) -> Image:
    """Reads a standard MRC2014 file (as written by mrcfile)."""
    return _wrap(_zem._read_mrc2014(_check_readable(path)))


_MODE_OF_DTYPE = {
    np.dtype(np.uint8): 0, np.dtype(np.int8): 0, np.dtype(np.int16): 1,
    np.dtype(np.float32): 2, np.dtype(np.float64): 102,
    np.dtype(np.complex64): 4, np.dtype(np.complex128): 104,
}


def from_array(array, pixel_length=1.0, mode=None) -> Image:
    """A new image holding a copy of ``array``.

    ``array``: 2-D (y, x) or 3-D (z, y, x). ``pixel_length``: Å, one value or
    (x, y, z). ``mode``: the pixel mode; by default from the dtype (uint8 0,
    int16 1, float32 2, float64 102, complex64 4, complex128 104; other real
    dtypes become float32). A complex array is a Fourier half: its last axis
    holds N.x // 2 + 1 columns and N.x is taken as 2 * (columns - 1)."""
    a = np.asarray(array)
    if a.ndim == 2:
        a = a[np.newaxis]
    if a.ndim != 3 or a.size == 0:
        raise ValueError("from_array takes a non-empty 2-D (y, x) or 3-D (z, y, x) array")
    if mode is None:
        mode = _MODE_OF_DTYPE.get(a.dtype, 2)
    lx, ly, lz = _triple(pixel_length, "pixel_length")
    nz, ny, nx = a.shape
    core = _zem._new_image(1, 1, 1, mode, lx, ly, lz)  # validates the mode
    _, bands, half = core._mode_info()
    if half:
        if bands != 2:
            raise ValueError(f"mode {mode} is not a complex mode")
        nx = 2 * (nx - 1) if nx > 1 else 1
    core = _zem._new_image(nx, ny, nz, mode, lx, ly, lz)
    view = core._data()
    if view.shape[:3] != a.shape[:3]:
        raise ValueError(f"array of shape {a.shape} does not fit mode {mode}")
    np.copyto(view, a, casting="unsafe")
    return _wrap(core)


# ---- Arithmetic over lists -------------------------------------------------

def sum_images(images, squares=False):
    """Pixel-by-pixel sum (of squares when ``squares``) of a list of images
    of one size, as a new image in the mode of the first; returns (sum, n)."""
    core, n = _zem._sum(_cores(images, "sum_images"), bool(squares))
    return _wrap(core), n


def mean(images) -> Image:
    """Pixel-by-pixel mean of a list of images of one size."""
    total, n = sum_images(images)
    _zem._divided_by_real(total._img, float(n))
    return total


def std_dev(images) -> Image:
    """Pixel-by-pixel standard deviation sqrt(<x²> - <x>²) of a list of images."""
    m = mean(images)
    sq, n = sum_images(images, squares=True)
    _zem._divided_by_real(sq._img, float(n))
    return _wrap(_zem._std_dev(m._img, sq._img))


# ---- Rotation ---------------------------------------------------------------

def rotation_2d(image, angle, interpolation=1, periodic=False) -> Image:
    """Rotates each section by ``angle`` radians, counter-clockwise, about the
    centre (N - 1) / 2 of the section (pixel centres at whole indices).
    ``interpolation``: 0 nearest, 1 linear, 2 cubic convolution, 3
    polynomial. Positions outside the input read periodically; ``periodic``
    selects lmrcImageRotation2DPeriodicBoundary."""
    return _wrap(_zem._rotation_2d(_core(image), float(angle), int(interpolation),
                                   bool(periodic)))


def rotation_3d(image, EulerMode="ZONS", Rot1=0.0, Rot2=0.0, Rot3=0.0, interpolation=1,
                mode2=0) -> Image:
    """Rotates a volume about its centre by the Euler angles Rot1..Rot3
    (radians) of the 4-character convention ``EulerMode`` (e.g. "ZONS")."""
    if not isinstance(EulerMode, str) or len(EulerMode) != 4:
        raise ValueError("EulerMode is a 4-character convention name, e.g. 'ZONS'")
    return _wrap(_zem._rotation_3d(_core(image), EulerMode, float(Rot1), float(Rot2),
                                   float(Rot3), int(interpolation), int(mode2)))


# ---- Bilateral filter --------------------------------------------------------

def bilateral_filter(image, SigmaSpace=1.0, SigmaDensity=1.0, KernelSize=None,
                     SigmaSpaceMode=0, SigmaDensityMode=0) -> Image:
    """Edge-preserving smoothing. ``SigmaSpace``: pixels, one value or
    (x, y, z); ``SigmaDensity``: pixel-value units; ``KernelSize``: window
    size per axis in pixels (default: from SigmaSpace); modes 0 Gaussian,
    1 Lorentzian."""
    if float(SigmaDensity) <= 0:
        raise ValueError("SigmaDensity must be positive")
    sigma = _triple(SigmaSpace, "SigmaSpace")
    flag = 0 if KernelSize is None else 1
    kernel = (0, 0, 0) if KernelSize is None else tuple(int(k) for k in _triple(KernelSize,
                                                                              "KernelSize"))
    return _wrap(_zem._bilateral(_core(image), flag, list(kernel), list(sigma),
                                 int(SigmaSpaceMode), float(SigmaDensity),
                                 int(SigmaDensityMode)))


# ---- Fourier transform and power spectrum --------------------------------

def fft(image, mode=0) -> Image:
    """Forward transform of a real image (Fourier half, complex64), or the
    inverse of a Fourier half (real image); unnormalised forward, the inverse
    divides by the number of pixels."""
    return _wrap(_zem._fft(_core(image), int(mode)))


def power_spectrum(image, dX=1.0, dY=1.0, dZ=None, mode=0):
    """Radially averaged power of an image (transformed first when real).
    Returns ``(h, d)`` with ``h`` a NumPy array: ``h[k]`` belongs to the ring
    (shell in 3-D) k·d <= R < (k+1)·d, R the spatial frequency in 1/Å.
    dX, dY, dZ: ring width in frequency grid steps along each axis, so
    d = sqrt((dX/(N.x·Lx))² + (dY/(N.y·Ly))² + (dZ/(N.z·Lz))²); dZ defaults to
    1 for a volume and 0 for a single section. Widths that make d zero give
    no rings (an empty array)."""
    if dZ is None:
        dZ = 1.0 if image.shape[0] > 1 else 0.0
    return _zem._power_spectrum(_core(image), float(dX), float(dY), float(dZ), int(mode))


# ---- Significance maps ---------------------------------------------------------

def _two_sets(f, set1, set2, mode, what):
    c1, c2 = _cores(set1, what), _cores(set2, what)
    p, v = f(c1, c2, int(mode))
    return _wrap(p), _wrap(v)


def t_test(set1, set2, mode=1):
    """Welch t-test per pixel between two image sets (as
    scipy.stats.ttest_ind(set1, set2, equal_var=False)). Returns (Prob,
    TTest): TTest = t = (mean1 - mean2) / sqrt(var1/n1 + var2/n2) (unbiased
    variances, |t| capped at 1000); Prob = 100·P signed like t, with P the
    two-sided tail probability p (mode 1) or 1 - p (mode 0)."""
    return _two_sets(_zem._t_test, set1, set2, mode, "t_test")


def f_test(set1, set2, mode=1):
    """F-test of the variances per pixel. Returns (FProb, FValue): FValue the
    larger unbiased variance over the smaller, FProb its two-sided
    probability (a fraction 0..1)."""
    return _two_sets(_zem._f_test, set1, set2, mode, "f_test")


def variance_map(set1, set2, mode=1):
    """Variance map between two image sets (at least 2 images each).
    Returns (Prob, Variance)."""
    if len(list(set1)) < 2 or len(list(set2)) < 2:
        raise ValueError("variance_map: Image Number is too small (at least 2 per set)")
    return _two_sets(_zem._variance_map, set1, set2, mode, "variance_map")


# ---- Sinogram ---------------------------------------------------------------

def sinogram(image, dphi, Smalldphi=0.0, mode=0) -> Image:
    """Sinogram of a 2-D image: row i is the projection (sum over y) of the
    image turned by -i·dphi (radians) about its centre; the rows run over
    [0, 2π), int(2π/dphi + 0.5) of them; mode 6 float pixels. Mode 1 smooths
    from a fine sinogram of step ``Smalldphi``."""
    if float(dphi) <= 0:
        raise ValueError("dphi must be positive (radians)")
    return _wrap(_zem._sinogram(_core(image), float(dphi), float(Smalldphi), int(mode)))


def common_line_L(refFT, otherFT, refSino, otherSino, ModeL=0, delU=1.0, angularweight=1.0,
                  ModeCalculationArea=0, ThresholdCalculationArea=0.0) -> float:
    """Discrepancy L of a pair of projections along one common line, 0 for a
    perfect match. ``refFT``/``otherFT`` are the 1-D Fourier transforms of the
    common line (zem.fft of one-row images; frequency m·delU at x = m), and
    ``refSino``/``otherSino`` the sinogram lines themselves (row 0).
    ModeL 0: Σ w·ρ·|Fr − Fo|², ρ(m) = delU·(m·delU)²; ModeL 1: the weighted
    root-mean-square phase error (radians); ModeL 2 and 3: products of the
    weighted line correlations of the lines and of their derivatives; any
    other ModeL gives 0. With ModeCalculationArea 1 the Fourier measures start
    at m = int(ThresholdCalculationArea / delU). ``angularweight`` is w."""
    if float(delU) <= 0:
        raise ValueError("delU must be positive (frequency step)")
    return float(_zem._common_line_L(_core(refFT, "refFT"), _core(otherFT, "otherFT"),
                                     _core(refSino, "refSino"), _core(otherSino, "otherSino"),
                                     int(ModeL), float(delU), float(angularweight),
                                     int(ModeCalculationArea), float(ThresholdCalculationArea)))


# ---- Montage and split ----------------------------------------------------

def montage(images, nx, ny, Width=None, Height=None, PadMode=9, Value=0.0, mode=0) -> Image:
    """Tiles ``images`` nx per row, ny rows (first image bottom left), each
    padded to Width x Height pixels (default: the first image's size) with
    pad mode ``PadMode`` (9: by Value)."""
    cores = _cores(images, "montage")
    shape = images[0].shape
    Width = shape[2] if Width is None else int(Width)
    Height = shape[1] if Height is None else int(Height)
    if nx < 1 or ny < 1:
        raise ValueError("nx and ny must be at least 1")
    return _wrap(_zem._montage(cores, int(nx), int(ny), Width, Height, int(PadMode),
                               float(Value), int(mode)))


def split(image, Size, mode=0) -> list:
    """Cuts an image into tiles of Size (x, y, z) pixels (<= 0: the whole
    axis); returns the list of tiles, x fastest."""
    return [_wrap(c) for c in _zem._split(_core(image), [int(s) for s in Size], int(mode))]


# ---- CTF ------------------------------------------------------------------------

def ctf_read(path, head="") -> dict:
    """Reads CTF parameter text into a dict of the ctfInfo fields (kV in kV,
    defocus in Å, Cs and Cc in mm, Ain in mrad, ...)."""
    return _zem._ctf_read(os.fspath(_check_exists(path)), head)


def ctf_write(path, ctf, head=""):
    """Writes the CTF parameters (dict as from ctf_read) as text."""
    _zem._ctf_write(os.fspath(path), dict(ctf), head)


def _check_ctf(ctf):
    ctf = dict(ctf)
    if not ctf.get("kV", 0) > 0:
        raise ValueError("the CTF needs kV > 0 (kilovolts)")
    return ctf


def ctf_function(ctf, R, mode=0) -> np.ndarray:
    """The CTF at spatial frequencies R (1/Å, array): mode 0 full, 1 the
    transfer only, 2 the envelopes only."""
    return _zem._ctf_function(_check_ctf(ctf), R, int(mode), False)


def ctf_weight(ctf, R, mode=0) -> np.ndarray:
    """The correction weight at spatial frequencies R (1/Å)."""
    return _zem._ctf_function(_check_ctf(ctf), R, int(mode), True)


def ctf_observation(image, ctf, mode=0, sections=False) -> Image:
    """The image as observed through the CTF (multiplied in Fourier space,
    kept for CutLow < R < CutHigh, R in 1/Å); ``mode`` is the library's bit
    set (its low four bits select the variant, only 0 exists); with
    ``sections`` each section of a stack on its own."""
    return _wrap(_zem._ctf_observation(_core(image), _check_ctf(ctf), int(mode), bool(sections)))


# ---- CTF estimation ---------------------------------------------------------

def ctf_estimate(image, kV=300.0, Cs=2.7, amplitude_contrast=0.07, pixel_size=None, box=512,
                 low_resolution=30.0, high_resolution=5.0, defocus_min=3000.0,
                 defocus_max=50000.0, astigmatism_max=3000.0, phase_shift=False,
                 phase_shift_range=(0.0, 180.0), fit_threshold=0.5,
                 frames_average=False) -> dict:
    """The CTF of a micrograph from its Thon rings (a stack's sections have
    their spectra averaged, or with ``frames_average`` are averaged first,
    as frames of a movie). kV in kV, Cs in mm, lengths in Å (``pixel_size``
    None: the image's pixel length), angles in degrees.

    Returns a dict: ``defocus1`` (along ``angle``, degrees from x towards y)
    >= ``defocus2``, ``phase_shift``, ``score`` (correlation of spectrum and
    CTF² over the band), ``resolution`` (Å, where the fit stops agreeing
    with the rings), ``box``, ``pixel_size``, ``tiles``; ``ctf``, the fit as
    a CTF dict for :func:`ctf_write`; ``shells``, arrays ``frequency``
    (1/Å), ``spectrum``, ``model`` and ``correlation`` per shell; and
    ``spectrum``, a (box, box) float32 picture, data left of the middle
    column and the fitted model right of it."""
    core = _core(image)
    nz, ny, nx = image.shape
    box = int(box)
    if box < 64 or box > 4096 or box % 2:
        raise ValueError(f"box must be even, 64 .. 4096: {box}")
    if nx < box or ny < box:
        raise ValueError(f"the image ({nx} x {ny}) is smaller than the {box}-pixel box")
    if not 0 < float(kV) <= 10000:
        raise ValueError(f"kV out of range: {kV}")
    if not 0 <= float(Cs) <= 100:
        raise ValueError(f"Cs out of range: {Cs}")
    if not 0 <= float(amplitude_contrast) < 1:
        raise ValueError(f"amplitude_contrast must be in [0, 1): {amplitude_contrast}")
    px = 0.0 if pixel_size is None else float(pixel_size)
    if pixel_size is not None and not 0 < px < 1e4:
        raise ValueError(f"pixel_size out of range: {pixel_size}")
    if pixel_size is None and not 0 < image.pixel_length[0] < 1e4:
        raise ValueError(f"the image has no usable pixel length ({image.pixel_length[0]}); give pixel_size")
    used = px if px > 0 else image.pixel_length[0]
    if not float(high_resolution) > 0:
        raise ValueError(f"high_resolution must be positive: {high_resolution}")
    if not max(float(high_resolution), 2.2 * used) < float(low_resolution):
        raise ValueError(f"low_resolution {low_resolution} Å is not above the band's end "
                         f"({max(float(high_resolution), 2.2 * used)} Å)")
    if not 0 < float(defocus_min) < float(defocus_max) < 1e7:
        raise ValueError(f"need 0 < defocus_min < defocus_max: {defocus_min} {defocus_max}")
    if not 0 <= float(astigmatism_max) < 1e6:
        raise ValueError(f"astigmatism_max out of range: {astigmatism_max}")
    low, high = (float(v) for v in phase_shift_range)
    if phase_shift and not -360 <= low <= high <= 360:
        raise ValueError(f"phase_shift_range must be (low, high) within -360 .. 360: {phase_shift_range}")
    if not -1 < float(fit_threshold) < 1:
        raise ValueError(f"fit_threshold must be in (-1, 1): {fit_threshold}")
    settings = {
        "kV": float(kV), "Cs": float(Cs), "amplitude_contrast": float(amplitude_contrast),
        "pixel_size": px, "box": box, "low_resolution": float(low_resolution),
        "high_resolution": float(high_resolution), "defocus_min": float(defocus_min),
        "defocus_max": float(defocus_max), "astigmatism_max": float(astigmatism_max),
        "phase_shift": bool(phase_shift), "phase_shift_min": low, "phase_shift_max": high,
        "fit_threshold": float(fit_threshold), "frames_average": bool(frames_average),
    }
    return _zem._ctf_estimate(core, settings)


# ---- Splines ----------------------------------------------------------------

def spline(X, Y, x) -> np.ndarray:
    """Natural cubic spline through (X, Y) (X increasing) evaluated at x."""
    X = np.asarray(X, np.float32).ravel()
    Y = np.asarray(Y, np.float32).ravel()
    if X.size != Y.size or X.size < 2:
        raise ValueError("spline needs X and Y of one length, at least 2 knots")
    if np.any(np.diff(X) <= 0):
        raise ValueError("spline knots X must increase")
    return _zem._spline(X, Y, np.asarray(x, np.float64).ravel())


def spline_2d(X, Y, t) -> np.ndarray:
    """A parametric natural spline through the points (X, Y), parameter the
    cumulative chord length; returns the (x, y) points at parameters t."""
    X = np.asarray(X, np.float32).ravel()
    Y = np.asarray(Y, np.float32).ravel()
    if X.size != Y.size or X.size < 2:
        raise ValueError("spline_2d needs X and Y of one length, at least 2 points")
    return _zem._spline_2d(X, Y, np.asarray(t, np.float64).ravel())


# ---- Contours -----------------------------------------------------------------

def contours(data, level, flag=2, origin=(0.0, 0.0, 0.0), step=(1.0, 1.0, 1.0)) -> list:
    """Contour lines of a map at ``level``, slice by slice (marching
    squares). ``data``: 2-D (y, x) or 3-D (z, y, x) array, sample (i, j, k)
    at origin + (i, j, k)·step in (x, y, z) order. ``flag``: the slices run
    across x (0), y (1) or z (2, the default: the sections). Returns a list
    of (n, 3) arrays of (x, y, z) points. Lines run clockwise around values
    above the level; a closed line ends at its start; slices are periodic
    (the last cell joins the last samples to the first), and a line whose
    pieces came out against its direction is returned as several lines."""
    a = np.asarray(data, np.float64)
    if a.ndim == 2:
        a = a[np.newaxis]
    if a.ndim != 3 or min(a.shape[1:]) < 2:
        raise ValueError("contours needs a map of at least 2 x 2 samples")
    if flag not in (0, 1, 2):
        raise ValueError("flag is 0, 1 or 2")
    return _zem._contours(np.ascontiguousarray(a), float(level), int(flag),
                          list(map(float, origin)), list(map(float, step)))


# ---- Imaging plate -------------------------------------------------------------

def large_ip_read(path, StartX=0, StartY=0, StepX=1, StepY=1, NumX=4000, NumY=8192):
    """Reads a large imaging-plate file; returns (header bytes, array of
    shape (NumX, NumY) uint16), row j holding file column StartX + j·StepX."""
    path = _check_exists(path)
    return _zem._large_ip_read(os.fspath(path),
                               [int(StartX), int(StartY), int(StepX), int(StepY), int(NumX),
                                int(NumY)])


def _check_exists(path):
    if not os.path.isfile(os.fspath(path)):
        raise FileNotFoundError(f"no such file: {os.fspath(path)!r}")
    return path
