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
import sys

import mrcfile
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "support"))
from peer_producers import (gemmi_module_write, gemmi_program_copy,  # noqa: E402
                            missing_programs, mrcfile_write)
from peer_producers import relion as relion_run  # noqa: E402


def relion(directory, source, name, *args):
    out = os.path.join(directory, name)
    r = relion_run(source, out, args)
    if r.returncode != 0 or not os.path.exists(out):
        sys.exit("relion_image_handler %s failed: %s" % (" ".join(args), r.stderr[-500:]))
    return name


def main(directory):
    for program in missing_programs():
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
    gemmi_module_write(os.path.join(directory, "gemmi-module.ccp4"), volume.copy(), (48, 36, 24))
    names.append("gemmi-module.ccp4")
    r = gemmi_program_copy(os.path.join(directory, "gemmi-module.ccp4"),
                           os.path.join(directory, "gemmi-program.ccp4"))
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
