#!/usr/bin/env python3
"""Files of the field's other programs, made at test time for the file-kind
table: RELION 3.1 (relion_image_handler), mrcfile and gemmi (the Python
module and the command-line program).

  kind_producers.py DIR
      Writes the files into DIR and prints one line per file:
      "NAME VOXEL_X", the pixel length along x as mrcfile reads it.
      Exit status 1, with the reason, when a program is missing or fails.
"""
import os
import shutil
import subprocess
import sys
import warnings

import gemmi
import mrcfile
import numpy as np


def mrcfile_write(path, data, voxel, order="<", volume=False, stack=False, ext=None,
                  exttyp=None, nversion=None):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with mrcfile.new(path, overwrite=True) as m:
            m.set_data(data.astype(data.dtype.newbyteorder(order)))
            if volume:
                m.set_volume()
            if stack:
                m.set_image_stack()
            if ext is not None:
                m.set_extended_header(ext)
                m.header.exttyp = exttyp
            m.voxel_size = voxel
            if nversion is not None:
                m.header.nversion = nversion


def relion(directory, source, name, *args):
    out = os.path.join(directory, name)
    r = subprocess.run(["relion_image_handler", "--i", source, "--o", out] + list(args),
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0 or not os.path.exists(out):
        sys.exit("relion_image_handler %s failed: %s" % (" ".join(args), r.stderr[-500:]))
    return name


def main(directory):
    for program in ("relion_image_handler", "gemmi"):
        if shutil.which(program) is None:
            sys.exit("%s not found: run scripts/install-deps" % program)
    rng = np.random.RandomState(7)
    image = (rng.rand(48, 64) * 10).astype(np.float32)
    stack = rng.rand(3, 40, 40).astype(np.float32)
    volume = rng.rand(24, 24, 24).astype(np.float32)
    names = []

    def put(name, *args, **kwargs):
        mrcfile_write(os.path.join(directory, name), *args, **kwargs)
        names.append(name)

    put("mrcfile-20141-le.mrc", image, 1.2)
    put("mrcfile-20141-be.mrc", image, 1.2, order=">")
    put("mrcfile-20140-le.mrc", volume, 2.0, volume=True, nversion=20140)
    put("mrcfile-20140-be.mrc", stack, 0.9, order=">", stack=True, nversion=20140)
    block = np.frombuffer(bytes(range(256)) * 4, dtype=np.uint8)
    for exttyp in (b"FEI1", b"CCP4", b"MRCO"):
        put("mrcfile-%s.mrc" % exttyp.decode().lower(), stack, 0.9, stack=True, ext=block,
            exttyp=exttyp)

    # RELION reads its inputs itself; its outputs carry NVERSION 0.
    src_image = os.path.join(directory, "mrcfile-20141-le.mrc")
    src_volume = os.path.join(directory, "mrcfile-20140-le.mrc")
    src_stack = os.path.join(directory, "relion-source.mrcs")
    mrcfile_write(src_stack, stack, 0.9, stack=True)
    names.append(relion(directory, src_image, "relion-rescale.mrc", "--rescale_angpix", "4.5"))
    names.append(relion(directory, src_image, "relion-lowpass.mrc", "--lowpass", "10"))
    names.append(relion(directory, src_image, "relion-newbox.mrc", "--new_box", "32"))
    names.append(relion(directory, src_volume, "relion-sym.mrc", "--sym", "C2"))
    names.append(relion(directory, src_stack, "relion-stack.mrcs", "--lowpass", "10"))

    # gemmi: a new map from the Python module, and one from the program.
    grid = gemmi.FloatGrid(volume.copy(), gemmi.UnitCell(48, 36, 24, 90, 90, 90),
                           gemmi.SpaceGroup("P1"))
    ccp4 = gemmi.Ccp4Map()
    ccp4.grid = grid
    ccp4.update_ccp4_header(2, True)
    ccp4.write_ccp4_map(os.path.join(directory, "gemmi-module.ccp4"))
    names.append("gemmi-module.ccp4")
    r = subprocess.run(["gemmi", "map", "--write-full=" + os.path.join(directory, "gemmi-program.ccp4"),
                        os.path.join(directory, "gemmi-module.ccp4")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        sys.exit("gemmi map failed: " + r.stderr[-500:])
    names.append("gemmi-program.ccp4")

    for name in names:
        with mrcfile.open(os.path.join(directory, name), permissive=True) as m:
            print("%s %r" % (name, float(m.voxel_size.x)))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
