"""Files of the field's other programs, made at test time: mrcfile (any
NVERSION, either byte order, stacks, volumes, extended headers), RELION 3.1
(relion_image_handler) and gemmi (the Python module and the command-line
program). Shared by the tests that read such files with Zem.

  missing_programs()                      the peer programs not installed
  mrcfile_write(path, data, voxel, ...)   a file as mrcfile writes it
  relion(source, out, args, cwd=None)     relion_image_handler --i source --o out args;
                                          the finished process
  gemmi_module_write(path, grid, cell)    a CCP4 map from gemmi's module
                                          (grid: x fastest, as numpy's last axis)
  gemmi_program_copy(source, path)        the same map through `gemmi map`;
                                          the finished process
"""
import shutil
import subprocess
import warnings

import gemmi
import mrcfile

PROGRAMS = ("relion_image_handler", "gemmi")


def missing_programs():
    return [p for p in PROGRAMS if shutil.which(p) is None]


def mrcfile_write(path, data, voxel, order="<", volume=False, stack=False, ext=None,
                  exttyp=None, nversion=None):
    """Writes `data` with mrcfile in byte order `order` ("<" or ">"), with
    pixel length `voxel`, as a volume or a stack when asked, with an
    extended header `ext` of type `exttyp`, and NVERSION `nversion`."""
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
    return path


def relion(source, out, args, cwd=None):
    return subprocess.run(["relion_image_handler", "--i", source, "--o", out] + list(args),
                          cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          stdin=subprocess.DEVNULL)


def gemmi_module_write(path, grid, cell):
    """`grid` a 3-D float32 array indexed [x, y, z]; `cell` (a, b, c) in
    Angstrom, angles 90 degrees, space group P1."""
    ccp4 = gemmi.Ccp4Map()
    ccp4.grid = gemmi.FloatGrid(grid, gemmi.UnitCell(cell[0], cell[1], cell[2], 90, 90, 90),
                                gemmi.SpaceGroup("P1"))
    ccp4.update_ccp4_header(2, True)
    ccp4.write_ccp4_map(path)
    return path


def gemmi_program_copy(source, path):
    return subprocess.run(["gemmi", "map", "--write-full=" + path, source],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                          stdin=subprocess.DEVNULL)
