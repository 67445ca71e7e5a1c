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

Operations run on :func:`threads` threads (:func:`set_threads`; by default
OMP_NUM_THREADS). A process forked after zem ran a parallel operation
(``multiprocessing`` with the fork start method) runs zem on one thread in
the child, with the same results.
"""
from __future__ import annotations

import math
import numbers
import os
import struct
import tempfile
from collections.abc import MutableMapping

import numpy as np

from . import _zem
from ._zem import ZemError

__all__ = [
    "ZemError", "Image", "Header", "Tailer", "read", "read_mrc2014", "from_array", "mean",
    "sum_images", "std_dev", "rotation_2d", "rotation_3d", "bilateral_filter", "fft",
    "power_spectrum", "t_test", "f_test", "variance_map", "sinogram", "common_line_L",
    "montage", "split", "ctf_read", "ctf_write", "ctf_function", "ctf_weight",
    "ctf_observation", "spline", "spline_2d", "contours", "large_ip_read", "set_threads",
    "threads", "ctf_estimate",
]


# ---- Threads --------------------------------------------------------------


def set_threads(n):
    """Sets the number of threads every zem operation may use.

    Parameters
    ----------
    n : int
        Threads, at least 1; 0 returns to the default (OMP_NUM_THREADS, else
        the number of processors).

    Returns
    -------
    int
        The number of threads operations now use (1 in a forked child of a
        process that ran a parallel operation).

    Raises
    ------
    ValueError
        When ``n`` is negative or not a whole number.
    """
    return _zem._set_threads(_integer(n, "set_threads takes a whole number >= 0", minimum=0))


def threads():
    """The number of threads zem operations use now.

    Returns
    -------
    int
        At least 1: the number :func:`set_threads` set, else OMP_NUM_THREADS,
        else the number of processors; 1 in a forked child of a process that
        ran a parallel operation.
    """
    return _zem._threads()


def __dir__():
    """The package's own names only (not the modules it imports)."""
    return sorted(__all__)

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


def _is_int(value):
    """True for an integer of Python or NumPy that is not a bool."""
    return isinstance(value, (numbers.Integral, np.integer)) and \
        not isinstance(value, (bool, np.bool_))


def _number(value, what, positive=False, minimum=None, message=None):
    """``value`` as a float. A TypeError unless it is a real number (a
    string such as "30" is refused, not converted); a ValueError unless it
    is finite, and above 0 with ``positive``, at least ``minimum`` when given:
    the text ``message`` when given, else a sentence naming ``what``."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (numbers.Real, np.number)) \
            or isinstance(value, np.complexfloating):
        raise TypeError(f"{what} must be a number, not {type(value).__name__}")
    value = float(value)
    if not math.isfinite(value):
        problem = "finite"
    elif positive and not value > 0:
        problem = "positive"
    elif minimum is not None and value < minimum:
        problem = f"at least {minimum:g}"
    else:
        return value
    raise ValueError(message or f"{what} must be {problem}, not {value}")


def _positive(value, what, message=None):
    return _number(value, what, positive=True, message=message)


def _in_range(value, what, holds, message):
    """``value`` as a finite float for which ``holds`` is true; a ValueError
    with ``message`` otherwise (a TypeError for what is not a number)."""
    value = _number(value, what, message=message)
    if not holds(value):
        raise ValueError(message)
    return value


def _integer(value, refusal, minimum=None, maximum=None):
    """``value`` as an int: a whole number (2 or 2.0; not True, 2.5 or "2")
    within ``minimum`` .. ``maximum``; a ValueError "<refusal>, not <value>"
    otherwise (sizes, counts, positions and numbered modes)."""
    try:
        whole = not isinstance(value, (bool, np.bool_, str, bytes)) and int(value) == value
    except (TypeError, ValueError, OverflowError):
        whole = False
    if not whole or (minimum is not None and value < minimum) or \
            (maximum is not None and value > maximum):
        raise ValueError(f"{refusal}, not {value!r}")
    return int(value)


def _choice(value, table, refusal):
    """The library's number for a word of ``table``, or one of the numbers
    themselves (as older callers give them); a ValueError "<refusal>, not
    <value>" otherwise."""
    if isinstance(value, str) and value in table:
        return table[value]
    if _is_int(value) and value in table.values():
        return int(value)
    raise ValueError(f"{refusal}, not {value!r}")


def _word(value, words, refusal):
    """``value`` when it is one of ``words`` (no numbers); ValueError(refusal)
    otherwise."""
    if not isinstance(value, str) or value not in words:
        raise ValueError(refusal)
    return value


def _triple(value, what, check=None, **limits):
    """Three values (x, y, z) from one or three, each through ``check``
    (a finite number within ``limits`` by default)."""
    check = check or (lambda v, w: _number(v, w, **limits))
    if np.isscalar(value):
        return (check(value, what),) * 3
    value = tuple(check(v, what) for v in value)
    if len(value) != 3:
        raise ValueError(f"{what} takes one value or three (x, y, z)")
    return value


def _copy_header(src, dst):
    for key in ("StartN", "M", "Alpha", "Beta", "Gamma", "MAPC", "MAPR", "MAPS", "ISPG",
                "OriginX", "OriginY", "LabelN", "Label", "Length"):
        dst.header[key] = src.header[key]


# Files get the permissions a plain open would give them (0666 less the
# umask, as the tools' outputs), not the owner-only ones of a private
# temporary file. The umask is read once, at import, as the tools read it at
# start.
_UMASK = os.umask(0o022)
os.umask(_UMASK)
_FILE_MODE = 0o666 & ~_UMASK


def _write_atomically(writer, path):
    """Runs ``writer`` on a temporary file beside ``path`` and renames it
    into place: the file appears complete or not at all."""
    path = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise FileNotFoundError(f"no such folder: {folder!r}")
    fd, temp = tempfile.mkstemp(prefix=".zem-", suffix=".part", dir=folder)
    os.close(fd)
    try:
        writer(temp)
        os.chmod(temp, _FILE_MODE)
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


def read(path, kind=None) -> Image:
    """Reads an image file of either kind: Zem's own, or MRC2014.

    Parameters
    ----------
    path : str or os.PathLike
    kind : {None, "mrc2014", "zem"}, default None
        None: the kind is told from the file's header (MRC2014 files come
        from RELION, mrcfile, gemmi, CCP4 and older MRC programs);
        "mrc2014" or "zem" forces it.

    Returns
    -------
    Image
        The file's header, pixels and tailers. The pixel length of an
        MRC2014 file is its cell over its size, in Å.

    Raises
    ------
    FileNotFoundError
        For a missing file.
    ValueError
        For an unknown ``kind``, a file shorter than the 1024-byte header,
        or a file whose pixels cannot be read (the reason in the message).
    """
    if kind not in (None, "mrc2014", "zem"):
        raise ValueError(f"kind must be None, 'mrc2014' or 'zem': {kind!r}")
    path = _check_readable(path)
    if kind == "mrc2014" or (kind is None and _zem._file_kind(path) == 2):
        return _wrap(_zem._read_mrc2014(path))
    return _wrap(_zem._read(path))


def read_mrc2014(path) -> Image:
    """Reads a standard MRC2014 file (as mrcfile writes them): :func:`read`
    with ``kind="mrc2014"``.

    Parameters
    ----------
    path : str or os.PathLike

    Returns
    -------
    Image

    Raises
    ------
    FileNotFoundError
        For a missing file.
    ValueError
        For a file shorter than the 1024-byte header, or a file whose pixels
        cannot be read.
    """
    return read(path, kind="mrc2014")


# The default mode of each dtype: one that holds every value of the dtype
# exactly (int8 and uint16 go to modes that hold their negatives and their
# range). Other dtypes are refused. int64 and uint64 values beyond 2**53 do
# not fit float64 exactly: from_array checks the stored values and refuses.
_MODE_OF_DTYPE = {
    np.dtype(np.bool_): 0, np.dtype(np.uint8): 0, np.dtype(np.int8): 1,
    np.dtype(np.int16): 1, np.dtype(np.uint16): 2, np.dtype(np.int32): 102,
    np.dtype(np.uint32): 102, np.dtype(np.int64): 102, np.dtype(np.uint64): 102,
    np.dtype(np.float16): 2, np.dtype(np.float32): 2, np.dtype(np.float64): 102,
    np.dtype(np.complex64): 4, np.dtype(np.complex128): 104,
}


def _stored_exactly(view, a):
    """True when the pixels hold exactly the values of ``a``."""
    if view.shape != a.shape:  # modes 3/1003 keep (re, im) on a trailing axis
        view = view[..., 0] + 1j * view[..., 1].astype(np.float64)
    if a.dtype.kind in "iub" and view.dtype.kind == "f":
        # float64 holds every integer up to 2**53 exactly, and no more.
        if a.size and np.max(np.abs(a.astype(np.float64))) > 2.0**53:
            return False
    if np.iscomplexobj(a) or np.iscomplexobj(view):
        return bool(np.array_equal(view.astype(np.complex128), a.astype(np.complex128),
                                   equal_nan=True))
    if a.dtype.kind in "iub" and view.dtype.kind in "iub":
        return bool(np.array_equal(view.astype(np.int64), a.astype(np.int64)))
    return bool(np.array_equal(view.astype(np.float64), a.astype(np.float64),
                               equal_nan=a.dtype.kind == "f"))


def from_array(array, pixel_length=1.0, mode=None) -> Image:
    """A new image holding a copy of an array.

    Parameters
    ----------
    array : array_like
        2-D ``(y, x)`` or 3-D ``(z, y, x)``. A complex array is a Fourier
        half: its last axis holds ``N.x // 2 + 1`` columns and ``N.x`` is
        taken as ``2 * (columns - 1)``.
    pixel_length : float or (float, float, float), default 1.0
        Å, one value or ``(x, y, z)``.
    mode : int, optional
        The pixel mode. By default one that holds every value of the dtype:
        bool and uint8 mode 0; int8 and int16 mode 1; uint16 and float16
        mode 2 (float32); int32, uint32, int64, uint64 and float64 mode 102
        (float64); float32 mode 2; complex64 mode 4; complex128 mode 104.

    Returns
    -------
    Image

    Raises
    ------
    TypeError
        For a dtype with no mode (strings, objects, ``longdouble``).
    ValueError
        When the array is empty or not 2-D or 3-D, or when a value cannot be
        stored exactly in the mode (-5 in mode 0, 2**60 in mode 102, 0.5 in
        mode 1).

    Examples
    --------
    >>> zem.from_array(np.array([[-5, 3]], np.int8)).data[0, 0, 0]
    -5
    """
    a = np.asarray(array)
    if a.ndim == 2:
        a = a[np.newaxis]
    if a.ndim != 3 or a.size == 0:
        raise ValueError("from_array takes a non-empty 2-D (y, x) or 3-D (z, y, x) array")
    if mode is None:
        if a.dtype not in _MODE_OF_DTYPE:
            raise TypeError(f"from_array: no pixel mode holds dtype {a.dtype}")
        mode = _MODE_OF_DTYPE[a.dtype]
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
    if view.shape != a.shape and not np.iscomplexobj(a):
        raise ValueError(f"mode {mode} holds complex pixels; the array is real")
    if np.iscomplexobj(a) and not np.iscomplexobj(view) and view.shape == a.shape:
        if np.any(a.imag != 0):
            raise ValueError(f"from_array: mode {mode} holds real pixels; the array is complex")
        a = a.real
    with np.errstate(invalid="ignore", over="ignore"):
        if view.shape != a.shape:
            view[..., 0] = a.real
            view[..., 1] = a.imag
        else:
            np.copyto(view, a, casting="unsafe")
    if not _stored_exactly(view, a):
        raise ValueError(f"from_array: mode {mode} cannot hold the values of this "
                         f"{a.dtype} array exactly")
    return _wrap(core)


# ---- Arithmetic over lists -------------------------------------------------

def _same_shapes(images, what):
    """The images as a list, every one of the first one's shape."""
    images = list(images)
    for k, img in enumerate(images[1:], 1):
        if isinstance(img, Image) and img.shape != images[0].shape:
            raise ValueError(f"{what}: image {k} is {img.shape}, image 0 is "
                             f"{images[0].shape}; every image must have one size")
    return images


def _is_complex(img):
    return np.iscomplexobj(img.data) or img.data.ndim == 4  # 3/1003: (re, im) axis


def _converted(img, mode):
    """A copy of ``img`` in another pixel mode of its kind (real or
    complex): the same N and header fields, no tailers."""
    nx, ny, nz = img.header["N"]
    core = _zem._new_image(nx, ny, nz, mode, *img.pixel_length)
    view, src = core._data(), img.data
    if src.ndim == 4:
        src = src[..., 0] + 1j * src[..., 1].astype(np.float64)
    np.copyto(view, src, casting="unsafe")
    out = _wrap(core)
    _copy_header(img, out)
    return out


def _accumulated(images, what, squares=False, mode=None):
    """(sum, n) of the images (of their squares with ``squares``), summed in
    ``mode`` when given, else in the first image's mode, with integer modes
    widened to float64 so that nothing saturates or rounds."""
    images = _same_shapes(images, what)
    cores = _cores(images, what)
    kinds = {_is_complex(i) for i in images}
    if len(kinds) > 1:
        raise ValueError(f"{what}: real images and complex ones cannot be summed together")
    if squares and True in kinds:
        raise ValueError(f"{what}: squares of complex images are not summed")
    first = images[0]
    if mode is None and first.data.dtype.kind in "iu":
        mode = 104 if _is_complex(first) else 102
    if mode is not None and mode != first.mode:
        cores[0] = _converted(first, mode)._img  # the sum takes the first image's mode
    core, n = _zem._sum(cores, bool(squares))
    return _wrap(core), n


def sum_images(images, squares=False):
    """Pixel-by-pixel sum of images of one size.

    Parameters
    ----------
    images : list of Image
        At least one; all of one shape, all real or all complex (Fourier
        halves).
    squares : bool, default False
        Sums the squares of the pixels instead (real images only).

    Returns
    -------
    (Image, int)
        The sum and the number of images. The sum has the first image's
        header and mode, except that an integer mode (0, 1; the complex 3)
        sums in float64 (mode 102; complex128, mode 104), so that nothing
        saturates or rounds.

    Raises
    ------
    ValueError
        For an empty list, images of different sizes, real images mixed with
        complex ones, or squares of complex images.
    TypeError
        For an element that is not an :class:`Image`.

    Examples
    --------
    >>> a = zem.from_array(np.full((2, 2), 200, np.uint8))
    >>> total, n = zem.sum_images([a, a])
    >>> float(total.data[0, 0, 0]), n
    (400.0, 2)
    """
    return _accumulated(images, "sum_images", squares)


def mean(images) -> Image:
    """Pixel-by-pixel mean of images of one size.

    Parameters
    ----------
    images : list of Image
        As for :func:`sum_images`.

    Returns
    -------
    Image
        The sum over the count, in the mode of :func:`sum_images` (float64
        for integer images).

    Raises
    ------
    ValueError
        For an empty list, images of different sizes, or real images mixed
        with complex ones.
    TypeError
        For an element that is not an :class:`Image`.
    """
    total, n = _accumulated(images, "mean")
    if _is_complex(total):
        total.data[...] /= n  # the library divides real pixels only
    else:
        _zem._divided_by_real(total._img, float(n))
    return total


def std_dev(images) -> Image:
    """Pixel-by-pixel (population) standard deviation of real images of one
    size: sqrt(<x²> - <x>²) over the images.

    Parameters
    ----------
    images : list of Image
        At least one; real, all of one shape.

    Returns
    -------
    Image
        In the first image's mode; float64 (mode 102) for integer images.
        The means are taken in float64 whatever the mode, so that a small
        spread about a large mean keeps its digits; a mean square that
        rounding leaves below the squared mean counts as equal to it, so
        that pixels that do not vary have a deviation of 0 or of the
        rounding (about 1e-8 of their value), never NaN.

    Raises
    ------
    ValueError
        For an empty list, images of different sizes, or complex images.
    TypeError
        For an element that is not an :class:`Image`.
    """
    images = list(images)
    if any(isinstance(i, Image) and _is_complex(i) for i in images):
        raise ValueError("std_dev takes real images")
    total, n = _accumulated(images, "std_dev", mode=102)
    square, _ = _accumulated(images, "std_dev", squares=True, mode=102)
    _zem._divided_by_real(total._img, float(n))
    _zem._divided_by_real(square._img, float(n))
    np.maximum(square.data, total.data * total.data, out=square.data)
    out = _wrap(_zem._std_dev(total._img, square._img))
    mode = images[0].mode
    return out if images[0].data.dtype.kind in "iu" or mode == 102 else _converted(out, mode)


# ---- Rotation ---------------------------------------------------------------

# The words of the tools' -interp option, and the library's methods.
_INTERPOLATIONS = {"nearest": 0, "linear": 1, "cubic": 2, "polysig": 3}
_BOUNDARIES = ("zero", "periodic")


def _interpolation(value):
    return _choice(value, _INTERPOLATIONS,
                   f"interpolation must be one of {', '.join(_INTERPOLATIONS)}")


def _finite_angle(angle, what="angle"):
    """``angle`` as a float; a TypeError for a text such as "30" (not
    converted), a ValueError unless it is finite."""
    return _number(angle, f"{what} (radians)")


def rotation_2d(image, angle, interpolation="linear", boundary="zero", periodic=None) -> Image:
    """Turns every section of an image about its centre.

    Parameters
    ----------
    image : Image
        2-D image or stack; each section is turned on its own, into the
        same section of the result.
    angle : float
        Radians, counter-clockwise with x right and y up, about the centre
        (N - 1) / 2 of the section (pixel centres at whole indices).
    interpolation : {"nearest", "linear", "cubic", "polysig"}, default "linear"
        How a pixel is read between pixel centres (the words of
        ``zem-rotate -interp``; the numbers 0 to 3 are accepted too).
    boundary : {"zero", "periodic"}, default "zero"
        Positions that turn in from outside the input are 0, or read the
        input periodically.
    periodic : bool, optional
        Older spelling of ``boundary="periodic"``.

    Returns
    -------
    Image
        The same size and mode as ``image``.

    Raises
    ------
    ValueError
        For a non-finite angle, or an unknown interpolation or boundary.

    Examples
    --------
    >>> a = np.arange(9, dtype=np.float32).reshape(3, 3)
    >>> np.array_equal(zem.rotation_2d(zem.from_array(a), 0.0).data[0], a)
    True
    """
    angle = _finite_angle(angle)
    if periodic is not None:
        boundary = "periodic" if periodic else "zero"
    if boundary not in _BOUNDARIES:
        raise ValueError(f"boundary must be 'zero' or 'periodic', not {boundary!r}")
    return _wrap(_zem._rotation_2d(_core(image), angle, _interpolation(interpolation),
                                   boundary == "periodic"))


def _older_names(older, renamed, what):
    """The keyword arguments of an older spelling, under their new names;
    an unknown keyword raises TypeError as Python does."""
    out = {}
    for key, value in older.items():
        if key not in renamed:
            raise TypeError(f"{what}() got an unexpected keyword argument {key!r}")
        out[renamed[key]] = value
    return out


def rotation_3d(image, euler_mode="ZONS", angles=(0.0, 0.0, 0.0), interpolation="linear",
                mode2=0, **older) -> Image:
    """Turns a volume about its centre by three Euler angles.

    Parameters
    ----------
    image : Image
        A volume (or a single section, turned as a one-section volume).
    euler_mode : str, default "ZONS"
        The 4-character Euler-angle convention, as in tailers and angle lists.
    angles : (float, float, float), default (0, 0, 0)
        The three angles, radians.
    interpolation : {"nearest", "linear", "cubic", "polysig"}, default "linear"
    mode2 : int, default 0
        The library's bit set: 0x0F background (1: the mean), 0xF0 clipping.

    Returns
    -------
    Image
        The same size and mode as ``image``.

    Raises
    ------
    ValueError
        For a convention that is not 4 characters, or a non-finite angle.
    ZemError
        For a convention the library does not know.

    Notes
    -----
    The older keywords ``EulerMode`` and ``Rot1``, ``Rot2``, ``Rot3`` are
    accepted too.
    """
    older = _older_names(older, {"EulerMode": "euler_mode", "Rot1": 0, "Rot2": 1, "Rot3": 2},
                         "rotation_3d")
    euler_mode = older.pop("euler_mode", euler_mode)
    angles = list(angles)
    if len(angles) != 3:
        raise ValueError("angles takes three values (radians)")
    for k, value in older.items():
        angles[k] = value
    if not isinstance(euler_mode, str) or len(euler_mode) != 4:
        raise ValueError("euler_mode is a 4-character convention name, e.g. 'ZONS'")
    rot = [_finite_angle(a, f"angle {k + 1}") for k, a in enumerate(angles)]
    return _wrap(_zem._rotation_3d(_core(image), euler_mode, rot[0], rot[1], rot[2],
                                   _interpolation(interpolation), int(mode2)))


# ---- Bilateral filter --------------------------------------------------------


class _RefusedSetting(ZemError, ValueError):
    """A setting checked before the library runs that the library would
    refuse with a ZemError: catchable as either."""

# The words of zem-bilateral's -kernel option, and the library's modes.
_KERNELS = {"gauss": 0, "lorentz": 1}


def _kernel(value, what):
    return _choice(value, _KERNELS, f"{what} must be 'gauss' or 'lorentz'")


def bilateral_filter(image, sigma_space=1.0, sigma_density=1.0, kernel_size=None,
                     space_kernel="gauss", density_kernel="gauss", **older) -> Image:
    """Edge-preserving smoothing (bilateral filter).

    Parameters
    ----------
    image : Image
        A real image or volume.
    sigma_space : float or (float, float, float), default 1.0
        Pixels, one value or ``(x, y, z)``; none may be 0.
    sigma_density : float, default 1.0
        Pixel-value units; must be positive.
    kernel_size : int or (int, int, int), optional
        The window per axis in pixels; by default from ``sigma_space``.
    space_kernel, density_kernel : {"gauss", "lorentz"}, default "gauss"
        The weight of distance and of value difference (the words of
        ``zem-bilateral -kernel``).

    Returns
    -------
    Image
        The same size and mode as ``image``.

    Raises
    ------
    ValueError
        For a ``sigma_density`` that is not positive, or an unknown kernel.
    ValueError, ZemError
        For a ``sigma_space`` of 0 or less (one error of both kinds: the
        library refuses such a setting too).

    Notes
    -----
    The older keywords ``SigmaSpace``, ``SigmaDensity``, ``KernelSize``,
    ``SigmaSpaceMode`` and ``SigmaDensityMode`` are accepted too.
    """
    older = _older_names(older, {"SigmaSpace": "sigma_space", "SigmaDensity": "sigma_density",
                                 "KernelSize": "kernel_size", "SigmaSpaceMode": "space_kernel",
                                 "SigmaDensityMode": "density_kernel"}, "bilateral_filter")
    sigma_space = older.get("sigma_space", sigma_space)
    sigma_density = older.get("sigma_density", sigma_density)
    kernel_size = older.get("kernel_size", kernel_size)
    space_kernel = older.get("space_kernel", space_kernel)
    density_kernel = older.get("density_kernel", density_kernel)
    sigma_density = _positive(sigma_density, "sigma_density", "sigma_density must be positive")
    sigma = _triple(sigma_space, "sigma_space")
    if min(sigma) <= 0:
        raise _RefusedSetting(f"sigma_space must be positive, not {sigma_space!r}")
    flag = 0 if kernel_size is None else 1
    kernel = (0, 0, 0) if kernel_size is None else _triple(
        kernel_size, "kernel_size", lambda k, what: _integer(k, f"{what} takes whole numbers"))
    return _wrap(_zem._bilateral(_core(image), flag, list(kernel), list(sigma),
                                 _kernel(space_kernel, "space_kernel"), sigma_density,
                                 _kernel(density_kernel, "density_kernel")))


# ---- Fourier transform and power spectrum --------------------------------

def fft(image, mode=0) -> Image:
    """The discrete Fourier transform: forward for a real image, backward
    for a Fourier half.

    Parameters
    ----------
    image : Image
        A real image (modes 0, 1, 2, 6, 101, 102) is transformed forward into
        its Fourier half; a Fourier half (the complex modes) is transformed
        back into real space. A line (one row), an image (one section) or a
        map (several sections, transformed in three dimensions as one
        volume); any size, odd ones included.
    mode : int, default 0
        Not used.

    Returns
    -------
    Image
        Forward: complex64 (complex128 for float64 pixels) holding
        ``numpy.fft.rfftn`` of the pixels, unnormalised (coefficient 0 is
        the sum of the pixels). Backward: float32 (float64 from complex128),
        divided by the number of pixels, so that the backward transform of
        the forward one is the image again. N and the pixel length are
        kept; there are no tailers.

    Raises
    ------
    TypeError
        When ``image`` is not an :class:`Image`.

    Examples
    --------
    >>> img = zem.from_array(np.arange(6, dtype=np.float32).reshape(2, 3))
    >>> complex(zem.fft(img).data[0, 0, 0])
    (15+0j)
    """
    return _wrap(_zem._fft(_core(image), int(mode)))


def power_spectrum(image, d_x=1.0, d_y=1.0, d_z=None, mode=0, **older):
    """Radial magnitude spectrum of an image or volume.

    Parameters
    ----------
    image : Image
        A real image (transformed first) or a Fourier half.
    d_x, d_y : float, default 1.0
        Ring width in frequency grid steps along x and y.
    d_z : float, optional
        Ring width in grid steps along z; by default 1 for a volume and 0 for
        a single section.
    mode : int, default 0
        The library's mode argument (not used).

    Returns
    -------
    (numpy.ndarray, float)
        ``(h, d)``: ``h[k]`` belongs to the ring (shell in 3-D)
        ``k·d <= R < (k+1)·d``, R the spatial frequency in 1/Å, with
        ``d = sqrt((d_x/(N.x·Lx))² + (d_y/(N.y·Ly))² + (d_z/(N.z·Lz))²)``.
        Per ring, the mean magnitude |F| of the stored coefficients of the
        unnormalised transform divided by the volume of one frequency cell,
        i.e. mean |F| × N.x·Lx × N.y·Ly × N.z·Lz (a product of 0 counts as
        1). Rings run to the corner of the transform, past Nyquist
        (1 / (2 L)). Widths that make ``d`` zero give no rings (an empty
        array).

    Raises
    ------
    TypeError
        When ``image`` is not a :class:`Image`.

    Notes
    -----
    The older keywords ``dX``, ``dY`` and ``dZ`` are accepted too.
    """
    given = {"d_x": d_x, "d_y": d_y, "d_z": d_z}
    given.update(_older_names(older, {"dX": "d_x", "dY": "d_y", "dZ": "d_z"},
                              "power_spectrum"))
    core = _core(image)
    d_z = given["d_z"]
    if d_z is None:
        d_z = 1.0 if image.shape[0] > 1 else 0.0
    return _zem._power_spectrum(core, _number(given["d_x"], "d_x"), _number(given["d_y"], "d_y"),
                                _number(d_z, "d_z"), int(mode))


# ---- Significance maps ---------------------------------------------------------

def _two_sets(f, set1, set2, mode, what):
    set1, set2 = list(set1), list(set2)
    c1, c2 = _cores(set1, what), _cores(set2, what)
    if len(c1) < 2 or len(c2) < 2:
        raise ValueError(f"{what}: each set needs 2 images at least, not {len(c1)} and {len(c2)}")
    shapes = {tuple(i.shape) for i in set1 + set2}
    if len(shapes) != 1:
        raise ValueError(f"{what}: the images differ in shape: {sorted(shapes)}")
    p, v = f(c1, c2, int(mode))
    return _wrap(p), _wrap(v)


# What the tools' -m option selects: 0 the confidence that the sets differ,
# 1 the tail probability.
_PROBABILITY_MODES = {0: 0, 1: 1}


def _probability_mode(mode, what):
    return _choice(mode, _PROBABILITY_MODES, f"{what}: mode must be 0 or 1")


def t_test(set1, set2, mode=1):
    """Welch t-test per pixel between two image sets.

    Parameters
    ----------
    set1, set2 : list of Image
        At least 2 images each, all of one shape.
    mode : {0, 1}, default 1
        1: the probability map holds the two-sided tail probability p;
        0: it holds 1 - p, the confidence that the means differ (as
        ``zem-ttest -m``).

    Returns
    -------
    (Image, Image)
        ``(prob, t)``: ``t = (mean1 - mean2) / sqrt(var1/n1 + var2/n2)``
        with unbiased variances and ``|t|`` capped at 1000 (as
        ``scipy.stats.ttest_ind(set1, set2, equal_var=False)``); ``prob`` is
        100 times the probability of ``mode``, signed like ``t``.

    Raises
    ------
    ValueError
        For a set of fewer than 2 images, images of different shapes, or a
        mode other than 0 or 1.
    TypeError
        For an element that is not an :class:`Image`.
    """
    return _two_sets(_zem._t_test, set1, set2, _probability_mode(mode, "t_test"), "t_test")


def f_test(set1, set2, mode=1):
    """F-test of the variances per pixel between two image sets.

    Parameters
    ----------
    set1, set2 : list of Image
        At least 2 images each, all of one shape.
    mode : {0, 1}, default 1
        Passed to the library as ``zem-ftest -m``.

    Returns
    -------
    (Image, Image)
        ``(prob, f)``: ``f`` the larger unbiased variance over the smaller,
        ``prob`` its two-sided probability (a fraction 0..1).

    Raises
    ------
    ValueError
        For a set of fewer than 2 images, images of different shapes, or a
        mode other than 0 or 1.
    """
    return _two_sets(_zem._f_test, set1, set2, _probability_mode(mode, "f_test"), "f_test")


def variance_map(set1, set2, mode=1):
    """Variance map between two image sets.

    Parameters
    ----------
    set1, set2 : list of Image
        At least 2 images each, all of one shape.
    mode : {0, 1}, default 1
        As ``zem-varmap -m``; the variance map does not depend on it.

    Returns
    -------
    (Image, Image)
        ``(prob, variance)``.

    Raises
    ------
    ValueError
        For a set of fewer than 2 images, images of different shapes, or a
        mode other than 0 or 1.
    """
    set1, set2 = list(set1), list(set2)
    if len(set1) < 2 or len(set2) < 2:
        raise ValueError("variance_map: Image Number is too small (at least 2 per set)")
    return _two_sets(_zem._variance_map, set1, set2, _probability_mode(mode, "variance_map"),
                     "variance_map")


# ---- Sinogram ---------------------------------------------------------------

def sinogram(image, dphi, small_dphi=0.0, mode=0, **older) -> Image:
    """Sinogram of a 2-D image: its projections over a full turn.

    Parameters
    ----------
    image : Image
        One real section (a stack raises ValueError).
    dphi : float
        The angle step, radians, positive.
    small_dphi : float, default 0.0
        With ``mode`` 1: the step of a finer sinogram the rows are smoothed
        from (as ``zem-sinogram -fine``), radians.
    mode : {0, 1}, default 0
        0: each row projects the image at its angle; 1: smooth from the fine
        sinogram of step ``small_dphi``.

    Returns
    -------
    Image
        ``int(2π/dphi + 0.5)`` rows over [0, 2π), mode 6 (float) pixels: row
        i is the projection (sum over y) of the image turned by -i·dphi
        about its centre.

    Raises
    ------
    ValueError
        For a ``dphi`` that is not a positive finite number, or a stack.

    Notes
    -----
    The older keyword ``Smalldphi`` is accepted too.
    """
    small_dphi = _older_names(older, {"Smalldphi": "small_dphi"}, "sinogram").get(
        "small_dphi", small_dphi)
    dphi = _positive(dphi, "dphi", "dphi must be a positive finite number of radians")
    small_dphi = _number(small_dphi, "small_dphi")
    core = _core(image)
    if image.shape[0] != 1:  # as zem-sinogram: a stack would give section 0's alone
        raise ValueError(f"sinogram takes one section, not a stack of {image.shape[0]}")
    return _wrap(_zem._sinogram(core, dphi, small_dphi, int(mode)))


def common_line_L(ref_ft=None, other_ft=None, ref_sino=None, other_sino=None, measure=0, del_u=1.0,
                  angular_weight=1.0, area_mode=0, area_threshold=0.0, **older) -> float:
    """Discrepancy L of a pair of projections along one common line.

    Parameters
    ----------
    ref_ft, other_ft : Image
        The 1-D Fourier transforms of the common line (:func:`fft` of
        one-row images; frequency ``m·del_u`` at x = m).
    ref_sino, other_sino : Image
        The sinogram lines themselves (row 0).
    measure : int, default 0
        0: ``Σ w·ρ·|Fr − Fo|²`` with ``ρ(m) = del_u·(m·del_u)²``; 1: the
        weighted root-mean-square phase error (radians); 2 and 3: products of
        the weighted line correlations of the lines and of their derivatives
        (as ``zem-commonline -mode``); any other value gives 0.
    del_u : float, default 1.0
        The frequency step, positive.
    angular_weight : float, default 1.0
        The weight w.
    area_mode : int, default 0
        1: the Fourier measures start at ``m = int(area_threshold / del_u)``.
    area_threshold : float, default 0.0

    Returns
    -------
    float
        L, 0 for a perfect match.

    Raises
    ------
    ValueError
        For a ``del_u`` that is not positive.
    TypeError
        For a line that is not an :class:`Image`.

    Notes
    -----
    The older keywords ``refFT``, ``otherFT``, ``refSino``, ``otherSino``,
    ``ModeL``, ``delU``, ``angularweight``, ``ModeCalculationArea`` and
    ``ThresholdCalculationArea`` are accepted too.
    """
    given = {"ref_ft": ref_ft, "other_ft": other_ft, "ref_sino": ref_sino,
             "other_sino": other_sino, "measure": measure, "del_u": del_u,
             "angular_weight": angular_weight, "area_mode": area_mode,
             "area_threshold": area_threshold}
    given.update(_older_names(older, {
        "refFT": "ref_ft", "otherFT": "other_ft", "refSino": "ref_sino",
        "otherSino": "other_sino", "ModeL": "measure", "delU": "del_u",
        "angularweight": "angular_weight", "ModeCalculationArea": "area_mode",
        "ThresholdCalculationArea": "area_threshold"}, "common_line_L"))
    _positive(given["del_u"], "del_u", "del_u must be positive (frequency step)")
    lines = [_core(given[n], n) for n in ("ref_ft", "other_ft", "ref_sino", "other_sino")]
    return float(_zem._common_line_L(*lines, int(given["measure"]), float(given["del_u"]),
                                     _number(given["angular_weight"], "angular_weight"),
                                     int(given["area_mode"]),
                                     _number(given["area_threshold"], "area_threshold")))


# ---- Montage and split ----------------------------------------------------

def montage(images, nx, ny, width=None, height=None, pad_mode=9, value=0.0, mode=0,
            **older) -> Image:
    """Tiles images into one.

    Parameters
    ----------
    images : list of Image
        The tiles, first one bottom left, x fastest.
    nx, ny : int
        Tiles per row and rows, at least 1 each.
    width, height : int, optional
        The tile size in pixels each image is padded to; by default the first
        image's size.
    pad_mode : int, default 9
        How the rest of a tile is filled: 0 to 10 as in ``lmrcImagePad.h``
        (9: by ``value``); others raise ZemError.
    value : float, default 0.0
        The padding value of the modes that take one.
    mode : int, default 0
        The library's mode argument (not used).

    Returns
    -------
    Image

    Raises
    ------
    ValueError
        For ``nx`` or ``ny`` below 1, or an empty list.
    ZemError
        For a pad mode the library does not support.

    Notes
    -----
    The older keywords ``Width``, ``Height``, ``PadMode`` and ``Value`` are
    accepted too.
    """
    given = {"width": width, "height": height, "pad_mode": pad_mode, "value": value}
    given.update(_older_names(older, {"Width": "width", "Height": "height",
                                      "PadMode": "pad_mode", "Value": "value"}, "montage"))
    cores = _cores(images, "montage")
    shape = images[0].shape
    width, height = (n if given[k] is None else _integer(given[k], f"{k} must be a whole number")
                     for k, n in (("width", shape[2]), ("height", shape[1])))
    nx, ny = (_integer(n, "nx and ny must be at least 1", minimum=1) for n in (nx, ny))
    return _wrap(_zem._montage(cores, nx, ny, width, height, int(given["pad_mode"]),
                               float(given["value"]), int(mode)))


def split(image, size=None, mode=0, **older) -> list:
    """Cuts an image into tiles.

    Parameters
    ----------
    image : Image
    size : (int, int, int)
        The tile size (x, y, z) in pixels; 0 or less: the whole axis.
    mode : int, default 0
        The library's mode argument.

    Returns
    -------
    list of Image
        The tiles, x fastest, then y, then z.

    Raises
    ------
    ValueError
        When ``size`` does not hold three values.

    Notes
    -----
    The older keyword ``Size`` is accepted too.
    """
    size = _older_names(older, {"Size": "size"}, "split").get("size", size)
    if size is None:
        raise TypeError("split() missing the argument 'size'")
    size = [_integer(v, "split: size takes whole numbers") for v in size]
    if len(size) != 3:
        raise ValueError(f"split: size takes three values (x, y, z), not {len(size)}")
    return [_wrap(c) for c in _zem._split(_core(image), size, int(mode))]


# ---- CTF ------------------------------------------------------------------------

def ctf_read(path, head="") -> dict:
    """Reads CTF parameters from a text file.

    Parameters
    ----------
    path : str or os.PathLike
    head : str, default ""
        The prefix written before every key (``run1.defocus``); lines with
        another prefix are left out.

    Returns
    -------
    dict
        The CTF fields: ``kV`` in kV, defocus in Å, ``Cs`` and ``Cc`` in mm,
        ``Ain`` in mrad, ...

    Raises
    ------
    FileNotFoundError
        For a missing file.
    """
    return _zem._ctf_read(os.fspath(_check_exists(path)), head)


def ctf_write(path, ctf, head=""):
    """Writes CTF parameters as text that :func:`ctf_read` reads back.

    Parameters
    ----------
    path : str or os.PathLike
    ctf : dict
        The CTF fields, as from :func:`ctf_read`.
    head : str, default ""
        The prefix written before every key; :func:`ctf_read` with the same
        ``head`` reads the parameters back.

    Returns
    -------
    None
        The file appears complete or not at all (it is written beside its
        final name and renamed), with the permissions a new file gets.

    Raises
    ------
    FileNotFoundError
        For a folder that does not exist.
    KeyError
        For a key that is not a CTF field.
    """
    ctf = dict(ctf)
    _write_atomically(lambda temp: _zem._ctf_write(temp, ctf, head), path)


def _check_ctf(ctf):
    ctf = dict(ctf)
    if not ctf.get("kV", 0) > 0:
        raise ValueError("the CTF needs kV > 0 (kilovolts)")
    return ctf


def _frequencies(frequency, older, what):
    frequency = _older_names(older, {"R": "frequency"}, what).get("frequency", frequency)
    if frequency is None:
        raise TypeError(f"{what}() missing the argument 'frequency'")
    return frequency


def ctf_function(ctf, frequency=None, mode=0, **older) -> np.ndarray:
    """The CTF at spatial frequencies.

    Parameters
    ----------
    ctf : dict
        The CTF fields, as from :func:`ctf_read`; ``kV`` must be positive.
    frequency : array_like
        Spatial frequencies R, 1/Å.
    mode : int, default 0
        0: the full CTF; 1: the transfer only; 2: the envelopes only.

    Returns
    -------
    numpy.ndarray
        float32, the shape of ``frequency``.

    Raises
    ------
    ValueError
        For a CTF without a positive ``kV``.

    Notes
    -----
    The older keyword ``R`` is accepted too.
    """
    frequency = _frequencies(frequency, older, "ctf_function")
    return _zem._ctf_function(_check_ctf(ctf), frequency, int(mode), False)


def ctf_weight(ctf, frequency=None, mode=0, **older) -> np.ndarray:
    """The weight that corrects for the CTF at spatial frequencies.

    Parameters
    ----------
    ctf : dict
        The CTF fields; ``kV`` must be positive.
    frequency : array_like
        Spatial frequencies R, 1/Å.
    mode : int, default 0
        The correction mode, 0 to 7 (as ``zem-ctf -w``).

    Returns
    -------
    numpy.ndarray
        float32, the shape of ``frequency``.

    Raises
    ------
    ValueError
        For a CTF without a positive ``kV``, or a mode outside 0 to 7.

    Notes
    -----
    The older keyword ``R`` is accepted too.
    """
    frequency = _frequencies(frequency, older, "ctf_weight")
    mode = _integer(mode, "ctf_weight: mode must be 0 to 7", 0, 7)
    return _zem._ctf_function(_check_ctf(ctf), frequency, mode, True)


def ctf_observation(image, ctf, mode=0, sections=False) -> Image:
    """The image as the microscope observes it through the CTF.

    Parameters
    ----------
    image : Image
        With ``mode`` 0 a Fourier half (a real image's pixels are taken as
        the coefficients); with the bit 0x10 of ``mode`` a real image too,
        transformed first and the product transformed back.
    ctf : dict
        The CTF fields; ``kV`` must be positive.
    mode : int, default 0
        The library's bit set: 0x10 works in real space; the low four bits
        select the variant, of which only 0 exists.
    sections : bool, default False
        Each section of a stack on its own, in real space (the bit 0x10 is
        implied).

    Returns
    -------
    Image
        The coefficients multiplied by the CTF, kept for
        CutLow < R < CutHigh (R in 1/Å); in the space of the input.

    Raises
    ------
    ValueError
        For a CTF without a positive ``kV``.
    ZemError
        For a variant other than 0.
    """
    return _wrap(_zem._ctf_observation(_core(image), _check_ctf(ctf), int(mode), bool(sections)))


# ---- CTF estimation ---------------------------------------------------------

def ctf_estimate(image, kV=300.0, Cs=2.7, amplitude_contrast=0.07, pixel_size=None, box=512,
                 low_resolution=30.0, high_resolution=0.0, defocus_min=3000.0,
                 defocus_max=50000.0, astigmatism_max=3000.0, phase_shift=False,
                 phase_shift_range=(0.0, 180.0), fit_threshold=0.5,
                 frames_average=False) -> dict:
    """The CTF of a micrograph, fitted to its Thon rings.

    Parameters
    ----------
    image : Image
        A real micrograph of at least ``box`` × ``box`` pixels, or a stack:
        the spectra of all its sections are averaged (the tiles of every
        section together), or with ``frames_average`` the sections are
        averaged first, as the frames of a movie.
    kV : float, default 300.0
        Acceleration voltage, kV (above 0, at most 10000).
    Cs : float, default 2.7
        Spherical aberration, mm (0 to 100).
    amplitude_contrast : float, default 0.07
        The amplitude contrast fraction, 0 or more and below 1.
    pixel_size : float, optional
        Å; by default the image's pixel length along x.
    box : int, default 512
        The edge of the tiles whose spectra are averaged, pixels: even, 64
        to 4096.
    low_resolution, high_resolution : float, default 30.0 and 0.0
        The band fitted, Å: ``high_resolution`` 0 or above (a value below 2.2
        pixels, 0 included, is raised to 2.2 pixels: the finest rings the
        tiles hold), ``low_resolution`` above both it and 2.2 pixels.
    defocus_min, defocus_max : float, default 3000.0 and 50000.0
        The defocus range searched, Å: 0 < defocus_min < defocus_max.
    astigmatism_max : float, default 3000.0
        The largest difference of the two defoci searched, Å.
    phase_shift : bool, default False
        Fits a phase shift (phase plate) too, within ``phase_shift_range``
        (degrees, each end within -360 .. 360).
    fit_threshold : float, default 0.5
        The shell correlation below which the fit stops agreeing with the
        rings (for ``resolution``), in (-1, 1).
    frames_average : bool, default False
        Averages a stack's sections before the spectrum is taken.

    Returns
    -------
    dict
        ``defocus1`` >= ``defocus2`` (Å, along ``angle`` and across it),
        ``angle`` (degrees from x towards y), ``phase_shift`` (degrees; 0
        unless fitted), ``score`` (correlation of spectrum and CTF² over the
        band, at most 1), ``resolution`` (Å, where the fit stops agreeing
        with the rings), ``box``, ``pixel_size`` (Å), ``tiles`` (the spectra
        averaged); ``ctf``, the fit as a CTF dict for :func:`ctf_write`;
        ``shells``, arrays ``frequency`` (1/Å, to Nyquist), ``spectrum``,
        ``model`` and ``correlation``, one value per shell (box // 2 + 1);
        and ``spectrum``, a (box, box) float32 picture: the data left of the
        middle column, the fitted model right of it.

    Raises
    ------
    ValueError
        For a setting outside the ranges above, an image smaller than the
        box, or an image without a usable pixel length and no ``pixel_size``.
    TypeError
        When ``image`` is not an :class:`Image`.
    ZemError
        For what the library refuses (a Fourier half is no micrograph).
    """
    core = _core(image)
    nz, ny, nx = image.shape
    box = _integer(box, "box must be a whole number of pixels")
    if box < 64 or box > 4096 or box % 2:
        raise ValueError(f"box must be even, 64 .. 4096: {box}")
    if nx < box or ny < box:
        raise ValueError(f"the image ({nx} x {ny}) is smaller than the {box}-pixel box")
    kV = _in_range(kV, "kV", lambda v: 0 < v <= 10000, f"kV out of range: {kV}")
    Cs = _in_range(Cs, "Cs", lambda v: 0 <= v <= 100, f"Cs out of range: {Cs}")
    amplitude_contrast = _in_range(amplitude_contrast, "amplitude_contrast", lambda v: 0 <= v < 1,
                                   f"amplitude_contrast must be in [0, 1): {amplitude_contrast}")
    px = 0.0 if pixel_size is None else _in_range(
        pixel_size, "pixel_size", lambda v: 0 < v < 1e4, f"pixel_size out of range: {pixel_size}")
    if pixel_size is None and not 0 < image.pixel_length[0] < 1e4:
        raise ValueError(f"the image has no usable pixel length ({image.pixel_length[0]}); give pixel_size")
    used = px if px > 0 else image.pixel_length[0]
    high_resolution = _in_range(high_resolution, "high_resolution", lambda v: v >= 0,
                                f"high_resolution must not be negative: {high_resolution}")
    band_end = max(high_resolution, 2.2 * used)
    low_resolution = _in_range(low_resolution, "low_resolution", lambda v: band_end < v,
                               f"low_resolution {low_resolution} Å is not above the band's end "
                               f"({band_end} Å)")
    defoci = f"need 0 < defocus_min < defocus_max: {defocus_min} {defocus_max}"
    defocus_min = _in_range(defocus_min, "defocus_min", lambda v: v > 0, defoci)
    defocus_max = _in_range(defocus_max, "defocus_max", lambda v: defocus_min < v < 1e7, defoci)
    astigmatism_max = _in_range(astigmatism_max, "astigmatism_max", lambda v: 0 <= v < 1e6,
                                f"astigmatism_max out of range: {astigmatism_max}")
    shifts = f"phase_shift_range must be (low, high) within -360 .. 360: {phase_shift_range}"
    low, high = (_number(v, "phase_shift_range", message=shifts) for v in phase_shift_range)
    if phase_shift and not -360 <= low <= high <= 360:
        raise ValueError(shifts)
    fit_threshold = _in_range(fit_threshold, "fit_threshold", lambda v: -1 < v < 1,
                              f"fit_threshold must be in (-1, 1): {fit_threshold}")
    settings = {
        "kV": kV, "Cs": Cs, "amplitude_contrast": amplitude_contrast,
        "pixel_size": px, "box": box, "low_resolution": low_resolution,
        "high_resolution": high_resolution, "defocus_min": defocus_min,
        "defocus_max": defocus_max, "astigmatism_max": astigmatism_max,
        "phase_shift": bool(phase_shift), "phase_shift_min": low, "phase_shift_max": high,
        "fit_threshold": fit_threshold, "frames_average": bool(frames_average),
    }
    return _zem._ctf_estimate(core, settings)


# ---- Splines ----------------------------------------------------------------

def _spline_points(first, second, names, what):
    """Two finite float32 tables of one length, at least 2 entries."""
    tables = []
    for table, name in zip((first, second), names):
        if table is None:
            raise TypeError(f"{what}() missing the argument {name!r}")
        table = np.asarray(table, np.float32).ravel()
        if not np.all(np.isfinite(table)):
            raise ValueError(f"{what}: {name} must be finite")
        tables.append(table)
    if tables[0].size != tables[1].size or tables[0].size < 2:
        raise ValueError(f"{what} needs {names[0]} and {names[1]} of one length, at least 2")
    return tables


def spline(knots=None, values=None, x=None, **older) -> np.ndarray:
    """The natural cubic spline through points, evaluated at abscissae.

    Parameters
    ----------
    knots : array_like
        The abscissae of the points: at least 2, finite, strictly increasing
        (once rounded to float32).
    values : array_like
        The ordinates, one per knot, finite.
    x : array_like
        Where the spline is evaluated. Outside the knots the end cubics go
        on, as ``scipy.interpolate.CubicSpline(knots, values,
        bc_type="natural")`` extrapolates.

    Returns
    -------
    numpy.ndarray
        float64, one value per element of ``x`` (flattened).

    Raises
    ------
    ValueError
        For knots and values of different lengths or fewer than 2, knots
        that do not increase, or values that are not finite.
    TypeError
        When ``knots``, ``values`` or ``x`` is missing.

    Notes
    -----
    Knots and values are held in single precision. The spline is natural
    (second derivative 0 at both ends), so through 2 knots it is the
    straight line. The older keywords ``X`` and ``Y`` are accepted too.

    Examples
    --------
    >>> zem.spline([0, 1, 2], [0, 1, 0], [1.0]).tolist()
    [1.0]
    """
    given = {"knots": knots, "values": values}
    given.update(_older_names(older, {"X": "knots", "Y": "values"}, "spline"))
    knots, values = _spline_points(given["knots"], given["values"], ("knots", "values"),
                                   "spline")
    if x is None:
        raise TypeError("spline() missing the argument 'x'")
    if np.any(np.diff(knots) <= 0):
        raise ValueError("spline knots must increase")
    x = np.asarray(x, np.float64).ravel()
    if knots.size == 2:  # the line; the library's tables start at 3 points
        k, v = knots.astype(np.float64), values.astype(np.float64)
        return v[0] + (x - k[0]) * ((v[1] - v[0]) / (k[1] - k[0]))
    return _zem._spline(knots, values, x)


def spline_2d(points_x=None, points_y=None, t=None, **older) -> np.ndarray:
    """A plane curve through points: natural cubic splines of x and of y
    over the cumulative chord length.

    Parameters
    ----------
    points_x, points_y : array_like
        The coordinates of the points, in order along the curve: at least 2,
        finite, and no point the same as the one before it.
    t : array_like
        Where the curve is evaluated: the parameter runs from 0 at the first
        point through the chord length (distance from point to point, summed
        along the points) at each further point. Outside that range the end
        cubics go on.

    Returns
    -------
    numpy.ndarray
        float64, shape ``(len(t), 2)``: the points (x, y) of the curve.

    Raises
    ------
    ValueError
        For coordinate lists of different lengths or fewer than 2 points,
        coordinates that are not finite, or a point repeated in a row.
    TypeError
        When ``points_x``, ``points_y`` or ``t`` is missing.

    Notes
    -----
    Coordinates are held in single precision; through 2 points the curve is
    the straight line. The older keywords ``X`` and ``Y`` are accepted too.

    Examples
    --------
    >>> zem.spline_2d([0, 3, 3], [0, 4, 8], [5.0]).tolist()
    [[3.0, 4.0]]
    """
    given = {"points_x": points_x, "points_y": points_y}
    given.update(_older_names(older, {"X": "points_x", "Y": "points_y"}, "spline_2d"))
    px, py = _spline_points(given["points_x"], given["points_y"], ("points_x", "points_y"),
                            "spline_2d")
    if t is None:
        raise TypeError("spline_2d() missing the argument 't'")
    if np.any((np.diff(px) == 0) & (np.diff(py) == 0)):
        raise ValueError("spline_2d: a point repeats the one before it (no chord length)")
    t = np.asarray(t, np.float64).ravel()
    if px.size == 2:  # the segment, continued; the library's tables start at 3 points
        start = np.array([px[0], py[0]], np.float64)
        step = np.array([px[1], py[1]], np.float64) - start
        return start + np.outer(t / np.float32(np.hypot(step[0], step[1])), step)
    return _zem._spline_2d(px, py, t)


# ---- Contours -----------------------------------------------------------------

# The words of zem-contour's -axis option, and the library's flags.
_CONTOUR_AXES = {"x": 0, "y": 1, "z": 2}


def contours(data, level, axis="z", origin=(0.0, 0.0, 0.0), step=(1.0, 1.0, 1.0),
             **older) -> list:
    """Contour lines of a map at a level, slice by slice (marching squares).

    Parameters
    ----------
    data : array_like
        2-D ``(y, x)`` or 3-D ``(z, y, x)``, at least 2 x 2 samples per
        slice; sample (i, j, k) at ``origin + (i, j, k)·step`` in (x, y, z)
        order.
    level : float
    axis : {"x", "y", "z"}, default "z"
        The slices run across this axis ("z": the sections), as
        ``zem-contour -axis``; the numbers 0, 1, 2 are accepted too.
    origin, step : (float, float, float)
        Position of the first sample and sample spacing, (x, y, z).

    Returns
    -------
    list of numpy.ndarray
        (n, 3) arrays of (x, y, z) points. Lines run clockwise around values
        above the level; a closed line ends at its start; slices are periodic
        (the last cell joins the last samples to the first), and a line whose
        pieces came out against its direction is returned as several lines.

    Raises
    ------
    ValueError
        For a map smaller than 2 x 2 samples, or an unknown axis.

    Notes
    -----
    The older keyword ``flag`` (0, 1, 2) is accepted too.
    """
    axis = _older_names(older, {"flag": "axis"}, "contours").get("axis", axis)
    flag = _choice(axis, _CONTOUR_AXES, "axis must be 'x', 'y' or 'z'")
    a = np.asarray(data, np.float64)
    if a.ndim == 2:
        a = a[np.newaxis]
    if a.ndim != 3 or min(a.shape[1:]) < 2:
        raise ValueError("contours needs a map of at least 2 x 2 samples")
    return _zem._contours(np.ascontiguousarray(a), float(level), flag,
                          list(map(float, origin)), list(map(float, step)))


# ---- Imaging plate -------------------------------------------------------------

def large_ip_read(path, start_x=0, start_y=0, step_x=1, step_y=1, num_x=4000, num_y=8192,
                  **older):
    """Reads a large imaging-plate file.

    Parameters
    ----------
    path : str or os.PathLike
    start_x, start_y : int, default 0
        The first column and line read.
    step_x, step_y : int, default 1
        Steps between the columns and lines read.
    num_x, num_y : int, default 4000 and 8192
        Columns and lines read.

    Returns
    -------
    (bytes, numpy.ndarray)
        The 4096 header bytes, and a uint16 array of shape ``(num_x, num_y)``
        whose row j holds column ``start_x + j * step_x`` of the lines
        ``start_y + i * step_y``.

    Raises
    ------
    FileNotFoundError
        For a missing file.
    ValueError
        For a file too short to hold the header and every pixel asked for.
    ZemError
        For settings the reader refuses (a column past the 4000 of a line).

    Notes
    -----
    The older keywords ``StartX``, ``StartY``, ``StepX``, ``StepY``, ``NumX``
    and ``NumY`` are accepted too.
    """
    names = ("start_x", "start_y", "step_x", "step_y", "num_x", "num_y")
    given = dict(zip(names, (start_x, start_y, step_x, step_y, num_x, num_y)))
    given.update(_older_names(older, {"StartX": "start_x", "StartY": "start_y",
                                      "StepX": "step_x", "StepY": "step_y", "NumX": "num_x",
                                      "NumY": "num_y"}, "large_ip_read"))
    path = _check_exists(path)
    settings = [_integer(given[n], f"{n} must be a whole number") for n in names]
    sx, sy, dx, dy, nx, ny = settings
    # Settings the reader refuses (a column past the 4000 of a line, ...)
    # are left to its own message.
    if nx >= 1 and ny >= 1 and min(sx, sy, dx, dy) >= 0 and sx + (nx - 1) * dx < 4000:
        needed = 4096 + 8000 * (sy + (ny - 1) * dy) + 2 * (sx + (nx - 1) * dx) + 2
        size = os.path.getsize(os.fspath(path))
        if size < needed:
            raise ValueError(f"{os.fspath(path)!r} holds {size} bytes; the header and the "
                             f"pixels asked for need {needed}")
    return _zem._large_ip_read(os.fspath(path), settings)


def _check_exists(path):
    if not os.path.isfile(os.fspath(path)):
        raise FileNotFoundError(f"no such file: {os.fspath(path)!r}")
    return path


# ---- Resampling, filters, shell correlation, stack operations -----------------
#
# Sizes and positions are (x, y, z) like the header, while Image.data is
# indexed [z, y, x]. With ``stack=True`` an image of several sections is a
# stack of 2-D images, each worked alone; otherwise several sections form a
# 3-D map.

__all__ += [
    "fourier_resize", "bin_image", "window", "fourier_filter", "gaussian_filter", "fsc",
    "section_statistics", "normalise", "flip", "shift",
]

_STATISTICS = {"mean": 0, "sum": 1, "sd": 2}
_FLIP_AXES = {"x": 1, "y": 2, "z": 4}
_GAUSSIAN_UNITS = ("pixel", "angstrom")


def _box(image, box, stack, what):
    """(nx, ny, nz) from an int (x and y, and z for a map) or a 2- or 3-tuple."""
    nz_kept = image.shape[0] if (stack or image.shape[0] == 1) else None
    whole = f"{what} takes whole numbers of pixels"
    if np.isscalar(box):
        n = _integer(box, whole)
        size = (n, n, nz_kept if nz_kept is not None else n)
    else:
        size = tuple(_integer(v, whole) for v in box)
        if len(size) == 2:
            size = size + (nz_kept if nz_kept is not None else image.shape[0],)
        if len(size) != 3:
            raise ValueError(f"{what} takes one size or (x, y[, z])")
    if min(size) < 1:
        raise ValueError(f"{what} sizes must be at least 1: {size}")
    return size


def _is_map(image, stack):
    """True when the sections of ``image`` form one 3-D map."""
    return not stack and image.shape[0] > 1


def fourier_resize(image, box=None, pixel_size=None, stack=False, sphere=False) -> Image:
    """Fourier cropping or padding to a new box: the same field of view with
    new pixels (RELION's ``--rescale_angpix``).

    Parameters
    ----------
    image : Image
        A real-space image, stack or map.
    box : int or tuple of int, optional
        The new size (x, y[, z]); an int sets x and y (and z of a map).
    pixel_size : float, optional
        Instead of ``box``: pixels of about this many Å; the box is
        N·Length/pixel_size rounded and made even downwards, on each axis
        (x, y, and z of a map) from its own N and Length, so that a box that
        is not square keeps its field of view.
    stack : bool, default False
        Each section on its own; the section count stays.
    sphere : bool, default False
        When the box grows, keeps only the frequencies within the old box's
        sphere (as RELION pads).

    Returns
    -------
    Image
        float32 (float64 for float64 input), whose mean is the input's and
        whose pixel length is Length·N/n.

    Raises
    ------
    ValueError
        Unless exactly one of ``box`` and ``pixel_size`` is given, for a
        size below 1, or a ``pixel_size`` that is not positive.

    Examples
    --------
    >>> img = zem.from_array(np.ones((1, 8, 8), np.float32))
    >>> zem.fourier_resize(img, 4).data.shape
    (1, 4, 4)
    """
    if (box is None) == (pixel_size is None):
        raise ValueError("give box or pixel_size")
    if pixel_size is not None:
        pixel_size = _positive(pixel_size, "pixel_size", "pixel_size must be positive")
        axes = 3 if _is_map(image, stack) else 2
        box = tuple(_zem._resize_box(n, float(length or 1.0), pixel_size)
                    for n, length in zip(image.shape[::-1][:axes], image.pixel_length[:axes]))
    nx, ny, nz = _box(image, box, stack, "box")
    mode = (1 if stack else 0) | (2 if sphere else 0)
    return _wrap(_zem._fourier_resize(_core(image), nx, ny, nz, mode))


def bin_image(image, factor, stack=False, trim=False) -> Image:
    """Means of blocks of factor × factor pixels (× factor sections in a
    map).

    Parameters
    ----------
    image : Image
        A real image, stack or map.
    factor : int
        The block edge in pixels, a whole number of at least 1; 1 copies.
    stack : bool, default False
        Each section on its own (the section count stays); otherwise the
        sections of an image of several form a map, binned along z too.
    trim : bool, default False
        Leaves out the pixels beyond the last whole block of an axis;
        without it a factor that does not divide every binned size raises.

    Returns
    -------
    Image
        N // factor pixels and pixel length × factor along each binned
        axis; the input's mode (integer modes round the means to nearest).

    Raises
    ------
    ValueError
        For a factor that is not a whole number of at least 1, or (without
        ``trim``) one that does not divide a binned size.

    Examples
    --------
    >>> img = zem.from_array(np.arange(16, dtype=np.float32).reshape(4, 4))
    >>> zem.bin_image(img, 2).data[0].tolist()
    [[2.5, 4.5], [10.5, 12.5]]
    """
    factor = _integer(factor, "factor must be a whole number of at least 1", minimum=1)
    nz, ny, nx = image.shape
    binned = {"x": nx, "y": ny, "z": nz} if _is_map(image, stack) else {"x": nx, "y": ny}
    uneven = [f"{axis} ({n})" for axis, n in binned.items() if n % factor]
    if uneven and not trim:
        raise ValueError(f"bin_image: factor {factor} does not divide the size along "
                         f"{', '.join(uneven)}; trim=True leaves out the pixels beyond the "
                         f"last whole block")
    return _wrap(_zem._bin(_core(image), factor, 1 if stack else 0))


def window(image, box, centre=None, fill=0.0, stack=False) -> Image:
    """A box cut out of an image, or the image padded into a larger box
    (RELION's ``--new_box``).

    Parameters
    ----------
    image : Image
        A real image, stack or map.
    box : int or tuple of int
        The box size (x, y[, z]); an int sets x and y (and z of a map).
    centre : tuple of int, optional
        The input pixel (x, y[, z]) that becomes the box's centre pixel
        (n // 2 on each axis); it must lie in the image. By default the
        image's centre N // 2.
    fill : float, default 0.0
        The value of box pixels outside the input.
    stack : bool, default False
        With an int ``box``: the section count stays (a stack of 2-D
        images); otherwise the sections of a map are windowed along z too.

    Returns
    -------
    Image
        out(x, y, z) = in(x - nx//2 + cx, y - ny//2 + cy, z - nz//2 + cz);
        the input's mode and pixel length.

    Raises
    ------
    ValueError
        For a size below 1, a centre outside the image, or sizes or a
        centre that are not whole numbers.

    Examples
    --------
    >>> img = zem.from_array(np.arange(16, dtype=np.float32).reshape(4, 4))
    >>> zem.window(img, 2).data[0].tolist()
    [[5.0, 6.0], [9.0, 10.0]]
    """
    nx, ny, nz = _box(image, box, stack, "box")
    n = image.shape
    if centre is None:
        c = (n[2] // 2, n[1] // 2, n[0] // 2)
    else:
        c = tuple(_integer(v, "centre takes whole pixel numbers") for v in centre)
    if len(c) == 2:
        c = c + (n[0] // 2,)
    if len(c) != 3:
        raise ValueError("centre takes (x, y[, z])")
    if not all(0 <= v < size for v, size in zip(c, (n[2], n[1], n[0]))):
        raise ValueError(f"window: the centre {c} lies outside the image of "
                         f"{n[2]} x {n[1]} x {n[0]} pixels")
    return _wrap(_zem._window(_core(image), nx, ny, nz, c[0], c[1], c[2], float(fill)))


def fourier_filter(image, low_pass=0.0, high_pass=0.0, edge_shells=2.0, b_factor=0.0,
                   stack=False) -> Image:
    """Low-, high- or band-pass with a raised-cosine edge, and B-factor
    (RELION's ``--lowpass``, ``--highpass`` and ``--bfactor``).

    Parameters
    ----------
    image : Image
        A real image, stack or map.
    low_pass : float, default 0.0
        Keeps resolutions coarser than this, Å; 0: no low pass.
    high_pass : float, default 0.0
        Keeps resolutions finer than this, Å; 0: no high pass.
    edge_shells : float, default 2.0
        The width of the raised-cosine edge in Fourier shells of the box,
        each 1 / (N.x·Length.x) Å⁻¹ (RELION's ``--filter_edge_width``); 0:
        hard edges.
    b_factor : float, default 0.0
        Å²: multiplies by exp(-B s²/4); > 0 blurs, < 0 sharpens;
        coefficients beyond Nyquist become 0.
    stack : bool, default False
        Each section on its own; otherwise the sections of a map together.

    Returns
    -------
    Image
        float32 (float64 for float64 input).

    Raises
    ------
    ValueError
        For a resolution or edge that is negative or not finite, or a
        B-factor that is not finite.
    """
    refusal = "low_pass, high_pass and edge_shells must be finite and >= 0"
    values = [_number(v, name, minimum=0, message=refusal) for v, name in
              ((low_pass, "low_pass"), (high_pass, "high_pass"), (edge_shells, "edge_shells"))]
    values.append(_number(b_factor, "b_factor", message=refusal))
    n = image.shape[2]
    length = image.pixel_length[0] or 1.0
    return _wrap(_zem._fourier_filter(_core(image), values[0], values[1],
                                      values[2] / (n * length), values[3], 1 if stack else 0))


def gaussian_filter(image, sigma, unit="pixel", stack=False) -> Image:
    """Separable Gaussian smoothing, mirrored at the edges: the kernel and
    edges of ``scipy.ndimage.gaussian_filter`` (truncate 4, mode "reflect").

    Parameters
    ----------
    image : Image
        A real image, stack or map.
    sigma : float or (float, float, float)
        The width: one value for every axis, or (x, y, z); finite, 0 or
        more (0 leaves an axis alone).
    unit : {"pixel", "angstrom"}, default "pixel"
        The unit of ``sigma``; Å are divided by the pixel length of each
        axis (a length of 0 counts as 1).
    stack : bool, default False
        Each section on its own (sigma z not used); otherwise the sections
        of a map are smoothed along z too.

    Returns
    -------
    Image
        The input's mode (integer modes round to nearest) and header.

    Raises
    ------
    ValueError
        For an unknown unit, or a sigma that is negative or not finite.

    Examples
    --------
    >>> img = zem.from_array(np.full((5, 5), 2.0, np.float32))
    >>> float(zem.gaussian_filter(img, 1.5).data.max())
    2.0
    """
    _word(unit, _GAUSSIAN_UNITS, 'unit must be "pixel" or "angstrom"')
    s = _triple(sigma, "sigma", minimum=0, message="sigma must be finite and >= 0")
    if unit == "angstrom":
        s = tuple(v / (length or 1.0) for v, length in zip(s, image.pixel_length))
    return _wrap(_zem._gaussian_filter(_core(image), s[0], s[1], s[2], 1 if stack else 0))


def fsc(image1, image2, mask=None) -> dict:
    """Fourier shell correlation of two images or maps (half maps).

    Parameters
    ----------
    image1, image2 : Image
        Real images of one size and one pixel length (2-D for one section,
        else 3-D maps).
    mask : Image, optional
        Of their size; both are multiplied by it pixel by pixel first.

    Returns
    -------
    dict
        ``frequency`` (Å⁻¹, shell k at k / (N.x·Length.x), k = 0 .. N.x//2),
        ``fsc`` (per shell, Σ Re(A·conj B) / sqrt(Σ|A|² Σ|B|²)), ``count``
        (coefficients per shell), ``resolution_0143`` and ``resolution_05``
        (Å, where the curve first falls below the threshold, interpolated
        between shells; 2·Length.x, the Nyquist resolution, if it never
        does).

    Raises
    ------
    ValueError
        For images or a mask of different sizes, or images of different
        pixel lengths.
    TypeError
        When an argument is not an :class:`Image`.
    """
    a, b = _core(image1, "image1"), _core(image2, "image2")
    m = None if mask is None else _core(mask, "mask")
    if image1.shape != image2.shape or (mask is not None and mask.shape != image1.shape):
        raise ValueError("fsc needs images (and mask) of one size")
    if image1.pixel_length != image2.pixel_length:
        raise ValueError(f"fsc needs images of one pixel length, not {image1.pixel_length} "
                         f"and {image2.pixel_length}")
    f, c, n, r0143, r05 = _zem._fsc(a, b, m)
    return {"frequency": f, "fsc": c, "count": n, "resolution_0143": r0143,
            "resolution_05": r05}


def section_statistics(image, statistic="mean") -> Image:
    """A statistic of the sections, pixel by pixel (movie frames, particles).

    Parameters
    ----------
    image : Image
        A real stack (or map): its sections are the samples.
    statistic : {"mean", "sum", "sd"}, default "mean"
        "sd" is the population standard deviation (divided by the section
        count), as ``zem-stackop -op sd``.

    Returns
    -------
    Image
        One section of N.x × N.y pixels, float32 (float64 for float64
        input).

    Raises
    ------
    ValueError
        For an unknown statistic.

    Examples
    --------
    >>> img = zem.from_array(np.array([[[1, 2]], [[3, 6]]], np.float32))
    >>> zem.section_statistics(img, "sum").data.tolist()
    [[[4.0, 8.0]]]
    """
    which = _STATISTICS[_word(statistic, _STATISTICS, 'statistic must be "mean", "sum" or "sd"')]
    return _wrap(_zem._section_statistics(_core(image), which))


def _farthest(image, stack):
    """The distance in pixels from the centre N // 2 to the farthest pixel
    of a section (of the map without ``stack``)."""
    sizes = image.shape[::-1] if _is_map(image, stack) else image.shape[:0:-1]
    return math.sqrt(sum(max(n // 2, n - 1 - n // 2) ** 2 for n in sizes))


def normalise(image, radius, stack=False) -> Image:
    """Each section (or the map) as (v - m) / d, with m and d the mean and
    population standard deviation of its background, as RELION prepares
    particles.

    Parameters
    ----------
    image : Image
        A real image, stack or map.
    radius : float
        Pixels; the background is the pixels farther than this from the
        centre N // 2. Finite, 0 or more, and below the distance of the
        farthest pixel.
    stack : bool, default False
        Each section on its own, its background beyond a circle; otherwise
        the sections of a map together, beyond a sphere.

    Returns
    -------
    Image
        float32 (float64 for float64 input); the background then has mean 0
        and standard deviation 1. A background that does not vary has its
        mean subtracted only.

    Raises
    ------
    ValueError
        For a radius that is negative or not finite.
    ValueError, ZemError
        For a radius that leaves no background pixel (one error of both
        kinds: the library refuses it too).
    """
    radius = _number(radius, "radius", minimum=0, message="radius must be finite and >= 0")
    _core(image)
    far = _farthest(image, stack)
    if not far > radius:
        raise _RefusedSetting(f"normalise: no background pixel beyond radius {radius:g}: "
                              f"the farthest pixel lies {far:g} pixels from the centre")
    return _wrap(_zem._normalise(_core(image), radius, 1 if stack else 0))


def flip(image, axes="x") -> Image:
    """The pixel order reversed along axes: mirror images.

    Parameters
    ----------
    image : Image
        A real image, stack or map.
    axes : str, default "x"
        The letters "x", "y", "z", each at most once ("xy": both), as
        ``zem-stackop -axes``.

    Returns
    -------
    Image
        out(x, y, z) = in(N.x - 1 - x, y, z) for "x", likewise y and z; the
        input's mode.

    Raises
    ------
    ValueError
        For letters other than x, y, z, or one given twice.

    Examples
    --------
    >>> img = zem.from_array(np.array([[1, 2, 3]], np.float32))
    >>> zem.flip(img, "x").data[0].tolist()
    [[3.0, 2.0, 1.0]]
    """
    if not isinstance(axes, str) or not axes or any(a not in _FLIP_AXES for a in axes) \
            or len(set(axes)) != len(axes):
        raise ValueError('axes are letters "x", "y", "z", each at most once')
    return _wrap(_zem._flip(_core(image), sum(_FLIP_AXES[a] for a in axes)))


def shift(image, shift, stack=False) -> Image:
    """The content moved periodically: out(r) = in(r - d).

    Parameters
    ----------
    image : Image
        A real image, stack or map.
    shift : (float, float) or (float, float, float)
        d = (dx, dy[, dz]) in pixels, finite. Whole numbers move the pixels
        exactly; others multiply the transform by its phase ramp (as
        ``scipy.ndimage.fourier_shift`` followed by the real part of the
        inverse transform).
    stack : bool, default False
        Each section on its own (dz must then be 0); otherwise the sections
        of a map move along z too.

    Returns
    -------
    Image
        The input's mode for whole shifts; float32 (float64 for float64
        input) for others.

    Raises
    ------
    ValueError
        For a shift that is not two or three finite numbers, or a dz other
        than 0 with ``stack``.

    Examples
    --------
    >>> img = zem.from_array(np.array([[1, 2, 3]], np.float32))
    >>> zem.shift(img, (1, 0)).data[0].tolist()
    [[3.0, 1.0, 2.0]]
    """
    refusal = "shift takes finite (dx, dy[, dz])"
    d = tuple(_number(v, "shift", message=refusal) for v in shift)
    if len(d) == 2:
        d = d + (0.0,)
    if len(d) != 3:
        raise ValueError(refusal)
    if stack and d[2] != 0:
        raise ValueError(f"shift: a stack's sections move on their own; dz must be 0, not {d[2]:g}")
    return _wrap(_zem._shift(_core(image), d[0], d[1], d[2], 1 if stack else 0))
