#!/usr/bin/env python3
"""The peer side of the MRC2014 exchange tests: mrcfile, the field's
reference reader and validator, writes the files Zem must read and checks
the files Zem writes.

  mrc2014_peer.py write DIR
      Writes one file per case into DIR (names below), and beside each
      CASE.mrc a CASE.expect file: a line "nx ny nz vx vy vz ox oy oz",
      then the pixel values as text, one per line, x fastest (complex
      values as "re im").
  mrc2014_peer.py check FILE EXPECT
      Validates FILE with mrcfile.validate and compares what mrcfile reads
      with EXPECT (same format): shape, values, voxel size, origin.
      Exit status 0 when everything agrees; otherwise the differences are
      printed.
"""
import sys
import warnings

import mrcfile
import numpy as np

SHAPE = (3, 4, 5)  # nz, ny, nx: a small 3-D map


def ramp(n):
    return np.arange(n, dtype=np.float64)


def values(kind, n):
    i = ramp(n)
    if kind == "int8":
        return ((i * 7) % 256 - 128).astype(np.int8)
    if kind == "uint8":  # stored in mode 0, marked unsigned by the statistics
        return ((i * 7) % 256).astype(np.uint8)
    if kind == "int16":
        return (i * 997 - 30000).astype(np.int16)
    if kind == "float32":
        return (i * 0.37 - 5.5).astype(np.float32)
    if kind == "complex64":
        return (i * 0.5 - 1j * i).astype(np.complex64)
    if kind == "uint16":
        return ((i * 1201) % 65536).astype(np.uint16)
    if kind == "float16":
        v = (i * 0.125 - 3.0).astype(np.float16)
        v[1] = np.float16(2.0 ** -20)  # subnormal
        v[2] = np.float16(65504.0)     # largest
        v[3] = -np.float16(np.inf)
        return v
    raise ValueError(kind)


def write_expect(path, data, voxel, origin, nx, ny, nz):
    with open(path, "w") as out:
        out.write("%d %d %d %r %r %r %r %r %r\n" % ((nx, ny, nz) + tuple(voxel) + tuple(origin)))
        for v in data.reshape(-1):
            if np.iscomplexobj(v):
                out.write("%r %r\n" % (float(v.real), float(v.imag)))
            else:
                out.write("%r\n" % float(v))


def write_case(directory, name, data, order="<", volume=True, voxel=(1.5, 2.0, 2.5),
               origin=(10.0, -20.0, 30.0), extended=None, unsigned=False):
    path = "%s/%s.mrc" % (directory, name)
    stored = data.view(np.int8) if unsigned else data
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with mrcfile.new(path, overwrite=True) as m:
            m.set_data(stored.astype(stored.dtype.newbyteorder(order)))
            if data.ndim == 3:
                if volume:
                    m.set_volume()
                else:
                    m.set_image_stack()
            if extended is not None:
                m.set_extended_header(extended)
                m.header.exttyp = b"MRCO"
            m.voxel_size = voxel
            m.header.origin = origin
            if unsigned:
                m.header.dmin, m.header.dmax = float(data.min()), float(data.max())
    nz, ny, nx = data.shape if data.ndim == 3 else (1,) + data.shape
    write_expect("%s/%s.expect" % (directory, name), data, voxel, origin, nx, ny, nz)


def write_all(directory):
    n = SHAPE[0] * SHAPE[1] * SHAPE[2]
    for kind in ["int8", "int16", "float32", "complex64", "uint16", "float16"]:
        for order, tag in (("<", "le"), (">", "be")):
            write_case(directory, "%s-%s" % (kind, tag), values(kind, n).reshape(SHAPE), order)
    write_case(directory, "uint8-le", values("uint8", n).reshape(SHAPE), unsigned=True)
    write_case(directory, "stack", values("float32", n).reshape(SHAPE), volume=False,
               voxel=(0.8, 0.8, 0.8))
    write_case(directory, "image", values("int16", 20).reshape(4, 5), voxel=(3.0, 3.0, 3.0))
    block = np.frombuffer(bytes(range(256)) * 2, dtype=np.uint8)
    write_case(directory, "extended-be", values("float32", n).reshape(SHAPE), ">",
               extended=block)


def read_expect(path):
    with open(path) as f:
        head = f.readline().split()
        rows = [[float(w) for w in line.split()] for line in f if line.strip()]
    nx, ny, nz = (int(w) for w in head[:3])
    voxel = [float(w) for w in head[3:6]]
    origin = [float(w) for w in head[6:9]]
    return (nx, ny, nz), voxel, origin, rows


def check(path, expect_path):
    problems = []
    if not mrcfile.validate(path):
        problems.append("mrcfile.validate rejects the file")
    (nx, ny, nz), voxel, origin, rows = read_expect(expect_path)
    with mrcfile.open(path, permissive=False) as m:
        data = np.asarray(m.data)
        shape = data.shape if data.ndim == 3 else (1,) + data.shape
        if tuple(shape) != (nz, ny, nx):
            problems.append("shape %s, expected %s" % (shape, (nz, ny, nx)))
        else:
            flat = data.reshape(-1)
            for i, row in enumerate(rows):
                got = [float(flat[i].real), float(flat[i].imag)] if np.iscomplexobj(flat) \
                    else [float(flat[i])]
                if got[:len(row)] != row:
                    problems.append("value %d: %s, expected %s" % (i, got, row))
                    break
        got_voxel = [float(m.voxel_size.x), float(m.voxel_size.y), float(m.voxel_size.z)]
        if not np.allclose(got_voxel, voxel, rtol=1e-6):
            problems.append("voxel size %s, expected %s" % (got_voxel, voxel))
        got_origin = [float(m.header.origin.x), float(m.header.origin.y),
                      float(m.header.origin.z)]
        if got_origin != origin:
            problems.append("origin %s, expected %s" % (got_origin, origin))
    for p in problems:
        print(p)
    return 0 if not problems else 1


def main(argv):
    if len(argv) == 3 and argv[1] == "write":
        write_all(argv[2])
        return 0
    if len(argv) == 4 and argv[1] == "check":
        return check(argv[2], argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
