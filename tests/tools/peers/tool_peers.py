#!/usr/bin/env python3
"""The zem tools against the field's other programs, as a pipeline meets them.

  tool_peers.py TOOLS_DIR

Producers: RELION 3.1 (relion_image_handler: a low-passed image, a rescaled
one, a stack, a symmetrised map, all with NVERSION 0), mrcfile (NVERSION
20140/20141, both byte orders, an FEI1 extended header), gemmi (a CCP4 map)
and Zem itself (-f zem). Every reading tool reads every producer's file:
zem-info's pixel length and statistics, zem-spectrum's table, and the values
of what the writing tools make of it are compared with what mrcfile reads.
Each producer also writes two sets of three noisy copies of its image for
zem-ttest, zem-ftest and zem-varmap, its file is zem-smallmaps' angular map
and one of zem-commonline's sinograms; zem-plate's image of an imaging-plate
file meets the same checks. Every image a tool
writes must pass mrcfile.validate, read in relion_image_handler --stats with
Zem's pixel length and statistics, and read in gemmi with the same cell and
values; its header statistics (DMIN, DMAX, DMEAN, RMS) must be those of its
pixels. A missing program fails the run.

Prints one line per failed check and a closing "N passed, N failed" line;
exit status 1 when anything failed.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import warnings

import gemmi
import mrcfile
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import peer_producers  # noqa: E402

TOOLS = None
WORK = None
passed = 0
failed = []


def check(what, ok, detail=""):
    global passed
    if ok:
        passed += 1
    else:
        failed.append("%s: %s" % (what, detail))


def run(args, what):
    r = subprocess.run(args, cwd=WORK, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL)
    check(what + " runs", r.returncode == 0, "exit %d: %s" % (r.returncode, r.stderr.strip()[-300:]))
    return r


def tool(name, *args):
    return run([os.path.join(TOOLS, name)] + list(args), name + " " + " ".join(args))


def close(a, b, rel=1e-5, abs_=1e-6):
    return abs(a - b) <= max(abs_, rel * max(abs(a), abs(b)))


def mrc_read(path):
    """The pixels and the pixel lengths (x, y, z) as mrcfile reads them."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with mrcfile.open(path, permissive=True) as m:
            v = m.voxel_size
            return np.array(m.data, dtype=np.float64), (float(v.x), float(v.y), float(v.z))


# ---- Producers ---------------------------------------------------------------

def mrcfile_write(name, data, voxel, **options):
    """A file `name` in the work folder as mrcfile writes it (see
    peer_producers.mrcfile_write for the options)."""
    peer_producers.mrcfile_write(os.path.join(WORK, name), data, voxel, **options)
    return name


def relion(source, name, *args):
    r = peer_producers.relion(source, name, args, cwd=WORK)
    check("relion_image_handler " + " ".join(args) + " runs", r.returncode == 0,
          "exit %d: %s" % (r.returncode, r.stderr.strip()[-300:]))
    return name


def producers():
    """(name, file, dimension) of every producer's file."""
    rng = np.random.RandomState(11)
    image = (rng.rand(48, 64) * 10 + 5).astype(np.float32)
    stack = (rng.rand(3, 40, 40) * 2 - 1).astype(np.float32)
    volume = rng.rand(24, 24, 24).astype(np.float32)
    mrcfile_write("src-image.mrc", image, 1.2)
    mrcfile_write("src-stack.mrcs", stack, 0.9, stack=True)
    mrcfile_write("src-volume.mrc", volume, 2.0, volume=True)
    files = [
        ("relion-lowpass", relion("src-image.mrc", "relion-lowpass.mrc", "--lowpass", "10"), 2),
        ("relion-rescale", relion("src-image.mrc", "relion-rescale.mrc", "--rescale_angpix", "4.5"), 2),
        ("relion-stack", relion("src-stack.mrcs", "relion-stack.mrcs", "--lowpass", "10"), 3),
        ("relion-sym", relion("src-volume.mrc", "relion-sym.mrc", "--sym", "C2"), 3),
        ("mrcfile-le", mrcfile_write("mrcfile-le.mrc", image, 1.2), 2),
        ("mrcfile-be", mrcfile_write("mrcfile-be.mrc", image, 1.3, order=">", nversion=20140), 2),
        ("mrcfile-fei1", mrcfile_write("mrcfile-fei1.mrc", stack, 0.9, stack=True,
                                       ext=np.zeros(3 * 768, dtype=np.uint8), exttyp=b"FEI1"), 3),
    ]
    peer_producers.gemmi_module_write(os.path.join(WORK, "gemmi.ccp4"), volume.copy(), (36, 36, 36))
    files.append(("gemmi", "gemmi.ccp4", 3))
    tool("zem-convert", "-i", "src-image.mrc", "-o", "zem-own.mrc", "-f", "zem")
    files.append(("zem-own", "zem-own.mrc", 2))
    return files


def set_writer(producer, voxel):
    """How `producer` writes a 2-D image: f(name, pixels) -> name. RELION
    adds the pixels' difference from the image to Zem's section of its
    file; a FEI1 file holds a one-image stack."""
    if producer.startswith("relion"):
        def write(name, data):
            base, _ = mrc_read(os.path.join(WORK, producer + "-section.mrc"))
            noise = mrcfile_write(name + "-noise.mrc", (data - base).astype(np.float32), voxel)
            return relion(producer + "-section.mrc", name, "--add", noise)
    elif producer == "mrcfile-be":
        def write(name, data):
            return mrcfile_write(name, data, voxel, order=">", nversion=20140)
    elif producer == "mrcfile-fei1":
        def write(name, data):
            return mrcfile_write(name, data[None], voxel, stack=True,
                                 ext=np.zeros(768, dtype=np.uint8), exttyp=b"FEI1")
    elif producer == "gemmi":
        def write(name, data):
            ny, nx = data.shape
            peer_producers.gemmi_module_write(os.path.join(WORK, name),
                                              np.ascontiguousarray(data.T[:, :, None]),
                                              (nx * voxel[0], ny * voxel[1], voxel[2]))
            return name
    elif producer == "zem-own":
        def write(name, data):
            tool("zem-convert", "-i", mrcfile_write(name + "-src.mrc", data, voxel), "-o", name,
                 "-f", "zem")
            return name
    else:
        def write(name, data):
            return mrcfile_write(name, data, voxel)
    return write


def significance_maps(producer, first, voxel):
    """Two sets of three images, `first` with different seeded noise (the
    second set shifted and noisier), written by the producer; the t, F and
    variance-ratio maps made of them against those of the pixels mrcfile
    reads."""
    write = set_writer(producer, voxel)
    scale = max(float(first.std()), 1e-3)
    sets = []
    for s, (shift, spread) in enumerate(((0.0, 1.0), (0.3, 2.0))):
        names = []
        for k in range(3):
            rng = np.random.RandomState(100 + 10 * s + k)
            noisy = first + scale * (shift + spread * rng.standard_normal(first.shape))
            names.append(write("%s-set%d-%d.mrc" % (producer, s, k), noisy.astype(np.float32)))
        with open(os.path.join(WORK, "%s-set%d.list" % (producer, s)), "w") as f:
            f.write("".join(n + "\n" for n in names))
        sets.append(np.array([mrc_read(os.path.join(WORK, n))[0].reshape(first.shape)
                              for n in names]))
    a, b = sets
    m1, m2 = a.mean(0), b.mean(0)
    v1, v2 = a.var(0, ddof=1), b.var(0, ddof=1)
    expected = {
        "zem-ttest": np.clip((m1 - m2) / np.sqrt(v1 / 3 + v2 / 3), -1000, 1000),
        "zem-ftest": np.where(v1 > v2, v1 / v2, v2 / v1),
        # the pooled within-set term is divided by its degrees of freedom twice
        "zem-varmap": (np.concatenate([a, b]).var(0, ddof=1) / 5) / ((2 * v1 + 2 * v2) / 4 / 4),
    }
    for name, values in expected.items():
        out = producer + "-" + name[4:] + ".mrc"
        prob = producer + "-" + name[4:] + "-prob.mrc"
        tool(name, "-i1", producer + "-set0.list", "-i2", producer + "-set1.list", "-o", out,
             "-p", prob)
        check_written(out, voxel, producer + " -> " + name, values, axes=2, rtol=1e-4,
                      atol=1e-4)
        check_written(prob, voxel, producer + " -> " + name + " -p", axes=2)


def small_maps(producer, path, data, voxel):
    """zem-smallmaps on the producer's file as an angular map: its first
    plane read periodically to 360 x 360, the minimum of every 10 x 10
    block, the first half of the rows kept."""
    plane = data if data.ndim == 2 else data[0]
    ny, nx = plane.shape
    full = plane[np.arange(360)[:, None] % ny, np.arange(360)[None, :] % nx]
    blocks = full.reshape(36, 10, 36, 10).min(axis=(1, 3))[:18]
    with open(os.path.join(WORK, producer + ".maps"), "w") as f:
        f.write(path + "\n")
    out = producer + "-small.mrc"
    tool("zem-smallmaps", "-i", producer + ".maps", "-o", out, "-ss", "10", "-sr", "0")
    check_written(out, voxel, producer + " -> zem-smallmaps", blocks, axes=2)


def common_line(producer, path, dims, voxel):
    """The sinogram of the producer's file against that of Zem's copy of
    its first section: the same projections, so the best common line lies
    at equal angles with a discrepancy of 0."""
    own = producer + "-own-sinogram.mrc"
    tool("zem-sinogram", "-i", path if dims == 2 else producer + "-section.mrc", "-o", own,
         "-dphi", "30")
    check_written(own, voxel, producer + " -> zem-sinogram (own file)", axes=1)
    r = tool("zem-commonline", "-i1", own, "-i2", producer + "-sinogram.mrc", "-mode", "0")
    m = re.match(r"L (\S+) a1 (\S+) a2 (\S+)\n$", r.stdout)
    check(producer + " -> zem-commonline",
          m is not None and abs(float(m.group(1))) < 1e-4 and float(m.group(2)) == float(m.group(3)),
          repr(r.stdout))


def plate():
    """An imaging-plate file (a 4096-byte header, then lines of 4000
    16-bit pixels valued line * 7 + column) through zem-plate: only what it
    writes meets the peers."""
    lines = 3
    pixels = (np.arange(lines)[:, None] * 7 + np.arange(4000)[None, :]).astype("<u2")
    with open(os.path.join(WORK, "p.ip"), "wb") as f:
        f.write(b"h" * 4096 + pixels.tobytes())
    tool("zem-plate", "-i", "p.ip", "-o", "plate.mrc", "-x0", "10", "-dx", "2", "-nx", "5",
         "-y0", "1", "-ny", "2")
    check_written("plate.mrc", (1.0, 1.0, 1.0), "zem-plate",
                  pixels[1:3, 10:20:2].astype(np.float64))


# ---- What the tools write ------------------------------------------------------

def relion_stats(path):
    """avg, stddev, min, max, angpix of the whole file as relion_image_handler sees it."""
    r = run(["relion_image_handler", "--i", path, "--stats"], "relion_image_handler --stats " + path)
    rows = re.findall(r"avg= (\S+) stddev= (\S+) minval= (\S+) maxval= (\S+); angpix = (\S+)", r.stdout)
    return [tuple(float(v) for v in row) for row in rows]


def check_written(path, voxel, what, values=None, axes=3, rtol=1e-6, atol=1e-6):
    """The checks every image a tool writes must pass; `voxel` the pixel
    lengths it must have along its first `axes` axes (a sinogram's y is its
    angle, a stack's z its image count)."""
    full = os.path.join(WORK, path)
    if not os.path.exists(full):
        check(what + ": written", False, path + " does not exist")
        return
    with open(os.devnull, "w") as quiet:
        check(what + ": mrcfile.validate", mrcfile.validate(full, print_file=quiet))
    data, got_voxel = mrc_read(full)
    check(what + ": pixel length", all(close(a, b) for a, b in zip(got_voxel[:axes], voxel[:axes])),
          "%r, expected %r" % (got_voxel, voxel))
    if values is not None:
        check(what + ": values", data.shape == values.shape and np.allclose(data, values, rtol=rtol,
                                                                             atol=atol),
              "shape %s against %s%s" % (data.shape, values.shape,
                                         "" if data.shape != values.shape else
                                         ", largest difference %g" % np.abs(data - values).max()))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with mrcfile.open(full, permissive=True) as m:
            h = m.header
            stats = (float(h.dmin), float(h.dmax), float(h.dmean), float(h.rms))
    want = (data.min(), data.max(), data.mean(), data.std())
    check(what + ": header statistics", all(close(a, b, 1e-4, 1e-5) for a, b in zip(stats, want)),
          "%s, pixels %s" % (stats, want))
    # RELION reads it with the same pixel length, mean and standard
    # deviation (its min and max skip some pixels, so they only have to lie
    # within Zem's); a file of several sections is one map for RELION when
    # named .mrc, a stack of images when named .mrcs.
    rows = relion_stats(full)
    sections = [data] if not path.endswith(".mrcs") else list(data)
    check(what + ": RELION reads it", len(rows) == len(sections), "%d --stats lines" % len(rows))
    for row, section in zip(rows, sections):
        avg, sd, lo, hi, angpix = row
        mine = (section.min(), section.max(), section.mean(), section.std())
        check(what + ": RELION --stats", close(angpix, voxel[0], 1e-4) and
              close(avg, mine[2], 1e-4, 1e-5) and close(sd, mine[3], 1e-4, 1e-5) and
              lo >= mine[0] - 1e-5 * max(1.0, abs(mine[0])) and
              hi <= mine[1] + 1e-5 * max(1.0, abs(mine[1])),
              "RELION avg %g sd %g min %g max %g angpix %g; Zem %s, pixel %g" %
              (avg, sd, lo, hi, angpix, mine, voxel[0]))
    # gemmi: the same cell and values.
    m = gemmi.read_ccp4_map(full)
    g = np.array(m.grid, copy=False)  # gemmi: x slowest in the array it gives
    nz = data.shape[0] if data.ndim == 3 else 1
    ny, nx = data.shape[-2], data.shape[-1]
    cell = (m.grid.unit_cell.a, m.grid.unit_cell.b, m.grid.unit_cell.c)
    want_cell = (nx * voxel[0], ny * voxel[1], nz * voxel[2])
    check(what + ": gemmi cell",
          all(close(a, b, 1e-4) for a, b in zip(cell[:axes], want_cell[:axes])),
          "%s, expected %s" % (cell, want_cell))
    check(what + ": gemmi values", np.allclose(g.transpose(2, 1, 0).reshape(data.shape), data),
          "values differ")


def info(path, what):
    r = tool("zem-info", "-i", path, "-json")
    try:
        return json.loads(r.stdout)
    except ValueError:
        check(what + ": zem-info JSON", False, r.stdout[:200])
        return None


def main():
    missing = peer_producers.missing_programs()
    for program in peer_producers.PROGRAMS:
        check(program + " installed", program not in missing, "not found: run scripts/install-deps")
    if failed:
        return finish()
    files = producers()
    for producer, path, dims in files:
        data, voxel = mrc_read(os.path.join(WORK, path))
        if producer == "zem-own":
            data, voxel = mrc_read(os.path.join(WORK, "src-image.mrc"))
        what = producer
        j = info(path, what + " zem-info")
        if j is not None:
            check(what + ": zem-info pixel length",
                  all(close(a, b) for a, b in zip(j["length"], voxel)),
                  "%r, expected %r" % (j["length"][0], voxel))
            s = j["statistics"]
            check(what + ": zem-info statistics",
                  close(s["min"], data.min()) and close(s["max"], data.max()) and
                  close(s["mean"], data.mean(), 1e-4),
                  "%s against %s %s %s" % (s, data.min(), data.max(), data.mean()))
        first = data if data.ndim == 2 else data[0]
        out = producer + "-section.mrc"
        tool("zem-section", "-i", path, "-o", out, "-z", "0")
        check_written(out, voxel, what + " -> zem-section", first)
        out = producer + "-rotate.mrc"
        if dims == 2:
            tool("zem-rotate", "-i", path, "-o", out, "-angle", "90", "-interp", "nearest")
        else:
            tool("zem-rotate", "-i", path, "-o", out, "-euler", "ZOYR", "0", "0", "0", "-noclip",
                 "-interp", "nearest")
        check_written(out, voxel, what + " -> zem-rotate", data if dims == 3 else None)
        out = producer + "-bilateral.mrc"
        tool("zem-bilateral", "-i", out.replace("-bilateral", "-section"), "-o", out)
        check_written(out, voxel, what + " -> zem-bilateral")
        out = producer + "-sinogram.mrc"
        tool("zem-sinogram", "-i", producer + "-section.mrc", "-o", out, "-dphi", "30")
        check_written(out, voxel, what + " -> zem-sinogram", axes=1)
        with open(os.path.join(WORK, producer + ".list"), "w") as f:
            f.write(producer + "-section.mrc\n" + producer + "-section.mrc\n")
        out = producer + "-mean.mrc"
        tool("zem-arith", "-i", producer + ".list", "-o", out, "-type", "mean")
        check_written(out, voxel, what + " -> zem-arith", first)
        with open(os.path.join(WORK, producer + ".angles"), "w") as f:
            f.write("p1 ZOYR 10 20 30\np2 ZOYR 0 90 0\n")
        out = producer + "-stack.mrcs"
        tool("zem-stack", "-i", producer + ".list", "-a", producer + ".angles", "-o", out)
        check_written(out, voxel, what + " -> zem-stack", np.stack([first, first]), axes=2)
        out = producer + "-montage.mrc"
        tool("zem-montage", "-i", producer + ".list", "-o", out, "-nx", "2", "-pad", "0")
        check_written(out, voxel, what + " -> zem-montage", np.hstack([first, first]), axes=2)
        tool("zem-split", "-i", path, "-o", producer + "-tile", "-size", "8")
        tile = data[..., :8, :8]
        check_written(producer + "-tile.0-0-0.mrc", voxel, what + " -> zem-split", tile)
        with open(os.path.join(WORK, "c.ctf"), "w") as f:
            f.write("kV 200\ndefocus 20000\nCs 2.0\nAoverP 0.1\n")
        out = producer + "-observed.mrc"
        tool("zem-ctf", "-c", "c.ctf", "-mode", "simulate", "-i", producer + "-section.mrc", "-o", out)
        check_written(out, voxel, what + " -> zem-ctf -mode simulate")
        # Tools that write no image read it all the same.
        tool("zem-png", "-i", path, "-o", producer + ".png")
        tool("zem-contour", "-i", path, "-o", producer + "-contours.txt")
        # The spectrum of the file against that of the same pixels and
        # pixel lengths written by mrcfile (NVERSION 20141).
        reference = mrcfile_write(producer + "-reference.mrc", data.astype(np.float32), voxel)
        spectra = []
        for name in (path, reference):
            tool("zem-spectrum", "-i", name, "-o", name + ".txt")
            with open(os.path.join(WORK, name + ".txt")) as f:
                spectra.append([line for line in f if not line.startswith("#")])
        check(what + ": zem-spectrum", len(spectra[0]) > 2 and spectra[0] == spectra[1],
              "first rings %s against %s" % (spectra[0][:2], spectra[1][:2]))
        significance_maps(producer, first, voxel)
        small_maps(producer, path, data, voxel)
        common_line(producer, path, dims, voxel)
    plate()
    return finish()


def finish():
    for line in failed:
        print("FAILED " + line)
    print("%d passed, %d failed" % (passed, len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    TOOLS = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as WORK:
        sys.exit(main())
