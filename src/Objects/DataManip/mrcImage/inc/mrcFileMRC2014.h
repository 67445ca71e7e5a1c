/*
 * mrcFileMRC2014.h — reading and writing map files of the field's exchange
 * standard, MRC2014, beside Zem's own image files (mrcFileRead and
 * mrcFileWrite in mrcImage.h, which stay as they are).
 *
 * The two formats share the 1024-byte header layout but differ in meaning:
 *
 *                       Zem's own files                 MRC2014
 *   bytes 40..51        length of one pixel             cell lengths; pixel = cell / M
 *   mode 0              unsigned 8-bit                  signed 8-bit
 *   mode 6              32-bit float                    unsigned 16-bit
 *   mode 12             -                               IEEE half float
 *   mode 101            32-bit float                    4-bit, two pixels per byte
 *   modes 3, 4          Fourier half (N.x/2+1 a line)   complex, N.x values a line
 *   bytes 208..215      "MAP " and stamp (CCP4 maps)    "MAP " and machine stamp
 *   word 26, 27         free                            EXTTYP, NVERSION (20140/20141)
 *   words 49..51        free                            origin x, y, z
 *   after the pixels    1024-byte tailers               nothing
 *   byte order          the writing host's              stated by the machine stamp
 *
 * mrcFileKind tells the two apart; tools pick the reader by it, the caller
 * picks the writer.
 *
 * ---- mrcFileKind(name) --------------------------------------------------
 * mrcFileKindNone when the file cannot be opened or is shorter than a
 * header; otherwise the first of these that holds (nothing is reported):
 *
 *   1. NVERSION (word 27) is 20140..20149 in either byte order -> MRC2014.
 *      mrcfile, gemmi and this library's MRC2014 writer stamp every file so.
 *   2. M (words 7..9) is (1, 1, 1) -> own. mrcInit gives every record it
 *      makes M = (1, 1, 1), and mrcFileReadMRC2014 gives its records the
 *      same, so every own file Zem writes carries it; with M = 1 the cell
 *      and the pixel length are the same number, so an exchange file of
 *      that sampling reads with the right pixel size either way.
 *   3. EXTTYP (word 26) is a registered type (CCP4, MRCO, SERI, AGAR, FEI1,
 *      FEI2, HDF5) -> MRC2014.
 *   4. No "MAP " at bytes 208..211 -> MRC2014: an old-style exchange file
 *      whose M is the sampling and whose cell is N x pixel.
 *   5. "MAP ", no NVERSION, M not 1 -> MRC2014, except when the lengths
 *      are the same on every axis while length / M is not (then own).
 *      RELION 3.1 writes "MAP ", its machine stamp, M = sampling and
 *      NVERSION 0 (CCP4 programs before 2014 did the same), and its voxels
 *      are cubic as cells: cell / M is the same on every axis, 2-D images
 *      and stacks included (M.z = 1, cell.z = one pixel). The exception is
 *      an own file that earlier versions of Zem wrote from a record read
 *      from MRC2014 (M = N kept, pixel lengths): its lengths are cubic only
 *      as pixel lengths when some N differs from another.
 *
 * The one case that stays ambiguous is such an older own file of a cube
 * (N the same on every axis): it reads as MRC2014, as a RELION file of the
 * same header must. Tools let the user force the kind (-kind mrc2014|zem),
 * Python too (kind=).
 * M is read in the byte order of the machine stamp, or without a stamp in
 * the order the own reader takes from the mode word; an M of 1 written on a
 * host of the other byte order also counts as 1.
 *
 * ---- mrcFileReadMRC2014(image, name, message, mode) ---------------------
 * Reads an MRC2014 file into an empty record. Returns 0, or on an error
 * the status reported through mrcError (message, "mrcFileReadMRC2014",
 * detail, status); the record is then left empty (no pixels, tailers or
 * block; all pointers null) and nothing beyond the file is ever read.
 * `mode`: low four bits 0 read silently, 1 also print the image information
 * (mrcInfoPrint on standard output); any other value is reported as
 * mrcStatusFileModeNotSupported (detail "mrcFileReadMRC2014 Mode") before
 * anything is read, and the record is not touched.
 *
 * Byte order: from the machine stamp; when the stamp is none of the above,
 * from the file itself: the order in which the mode word is a mode listed
 * below, N is positive and the pixels fit in the file (little-endian
 * first); failing that, the order in which the mode word alone is listed (so
 * that a cut file is reported as such). No text is printed for a file of
 * the other order; flagByteSwap tells it.
 *
 * Modes, file -> record (nearest own mode that holds every value exactly):
 *   0  signed 8-bit    -> 1 (16-bit); unsigned 8-bit -> 0, when the header
 *                         statistics say so: AMin >= 0 and 127 < AMax <= 255
 *   1  16-bit          -> 1
 *   2  float           -> 2
 *   3  complex 16-bit  -> 3 (see complex below)
 *   4  complex float   -> 4
 *   6  unsigned 16-bit -> 2 (float)
 *   12 half float      -> 2 (infinities, not-a-number, subnormals kept)
 *   101 4-bit          -> 2; each line is (N.x + 1) / 2 bytes, the first
 *                         pixel of a byte in its low four bits
 * Complex: the file holds N.x complex values a line with no symmetry
 * implied; Zem's complex modes are Fourier halves of N.x / 2 + 1 values a
 * line. The file's lines are kept bit for bit as the record's half lines:
 * the record gets N.x = 2 (nx - 1) (1 when nx is 1), so pixel (x, y, z) of
 * the file is the record's stored pixel (x, y, z). Transform operations
 * then treat the image as half of a transform of a real image of that width.
 *
 * Header: the record takes the file's header (in host order) with Mode and
 * N.x as above, Length = cell / M per axis (M of 0 or less counts as N),
 * then M = (1, 1, 1) as in every record mrcInit makes,
 * NVERSION cleared, the host's machine stamp (the record's numbers are in
 * host order), and the statistics, origin (words 49..51), labels (LabelN
 * above 10 read as 0) and the other words as in the file.
 * Extended header (NSYMBT bytes at 1024, of type EXTTYP): kept byte for
 * byte, in the file's byte order, as the record's SymmetryOperator with
 * flagCCP4 1, so mrcFileWrite and mrcFileWriteMRC2014 write it back; the
 * pixels are read from 1024 + NSYMBT. An "MRCO" block that mrcFileWriteMRC2014
 * made from tailers (whole 1024-byte records, each beginning with the code
 * MRC_TAILER_CODE or, as tailers built from angle lists do, with four zero
 * bytes) comes back as the record's tailers instead (NSYMBT 0).
 * Bytes after the pixels: whole 1024-byte blocks are read as tailers, as
 * mrcFileRead does; a shorter remainder is ignored.
 *
 * Errors (detail texts name the file):
 *   cannot open                       mrcStatusFileOpenFailed, "<name>"
 *   shorter than 1024 bytes           mrcStatusFileReadShort, "<name>: header"
 *   mode not listed above, or no byte order fits
 *                                     mrcStatusImageModeNotSupported,
 *                                     "<name>: MRC2014 mode <mode>"
 *   N below 1 or NSYMBT below 0, or the pixels would not fit the record's
 *   32-bit sizes                      mrcStatusImageSizeInvalid, "<name>: <what>"
 *   extended header or pixels beyond the end of the file
 *                                     mrcStatusImageReadShort,
 *     "<name>: <n> bytes of header, extended header and pixels expected, <m> in file"
 *   a read or close that fails       mrcStatusFileReadShort / mrcStatusFileCloseFailed
 *
 * ---- mrcFileWriteMRC2014(image, name, message, mode) ---------------------
 * Writes the record as an MRC2014 file in the host's byte order that
 * mrcfile's validator accepts. The record is not changed. Returns 0, or the
 * reported status (operation "mrcFileWriteMRC2014"); a file that could not
 * be written completely is removed. `mode`: low four bits 0 nothing more,
 * 1 print the image information (mrcInfoPrint) after writing; any other
 * value is reported as mrcStatusFileModeNotSupported (detail
 * "mrcFileWriteMRC2014 Mode") and nothing is written.
 *
 * Modes, record -> file (every value kept exactly):
 *   0 (unsigned 8-bit) -> 6 (unsigned 16-bit; MRC2014 mode 0 is signed)
 *   1 -> 1;   2, 6, 101 (float) -> 2
 *   3 (complex 16-bit half) -> 4 (complex float; mrcfile cannot read mode 3)
 *   4 -> 4
 * Complex images are written as their stored half lines: nx = N.x / 2 + 1.
 * Other modes (double, the other complex modes) are refused with
 * mrcStatusImageModeNotSupported, "<name>: ImageMode <mode>": narrowing them
 * would lose values. A record whose sizes disagree with its N and Mode is
 * refused with mrcStatusImageSizeInvalid.
 *
 * Header written: "MAP ", the host's machine stamp, NVERSION 20140,
 * N (nx as above), M = N, cell = M x Length per axis, the record's StartN,
 * cell angles, ISPG (ISPG 0 with N.z > 1 is an image stack, 1 a volume) and
 * axis order (1, 2, 3 unless the record holds another order of 1, 2, 3);
 * origin = the record's words 49..51, or, when those are 0 and the record
 * has no "MAP " mark, its OriginX and OriginY (bytes 212, 216) with z 0;
 * statistics computed from the pixels: DMIN, DMAX, DMEAN and RMS (the
 * standard deviation about the mean) for real modes; for complex modes RMS
 * only, with DMIN 0 > DMAX -1 and DMEAN -2 marking the others undetermined,
 * as the standard allows; labels: those of the first LabelN (at most 10)
 * that hold text, moved together, the rest zero, and NLABL their count.
 * Free words (24, 25, 28..48) are written as the record holds them.
 * Extended header: the record's block (flagCCP4, NSYMBT > 0,
 * SymmetryOperator) with its EXTTYP when that is one of CCP4, MRCO, SERI,
 * AGAR, FEI1, FEI2, HDF5, else "CCP4" (a block read by mrcFileRead is a
 * CCP4 symmetry block); EXTTYP is 0 when there is no block. A record
 * without a block but with tailers gets them as an extended header of type
 * "MRCO": numTailer records of 1024 bytes, each a tailer as in memory (Code,
 * Mode, EulerAngleMode, Rot1..Rot3 in radians, Mirror; numbers in the file's
 * byte order). No tailers are written after the pixels.
 *
 * Errors: cannot create the file mrcStatusFileOpenFailed; a short write
 * mrcStatusFileWriteShort (header or block) or mrcStatusImageWriteShort
 * (pixels); closing fails mrcStatusFileCloseFailed; detail "<name>".
 */
#ifndef ZEM_MRC_FILE_MRC2014_H
#define ZEM_MRC_FILE_MRC2014_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum mrcFileKindType {
  mrcFileKindNone = 0,    /* cannot be opened, or shorter than 1024 bytes */
  mrcFileKindOwn = 1,     /* Zem's own image file */
  mrcFileKindMRC2014 = 2  /* an MRC2014 file */
} mrcFileKindType;

/* The NVERSION written by mrcFileWriteMRC2014. */
#define MRC2014_NVERSION 20140

mrcFileKindType mrcFileKind(const char* filename);
mrcStatusType mrcFileReadMRC2014(mrcImage* mrc, const char* filename, const char* message,
                                 long mode);
mrcStatusType mrcFileWriteMRC2014(mrcImage* mrc, const char* filename, const char* message,
                                  long mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_MRC_FILE_MRC2014_H */
