/*
 * mrcImage.h — the in-memory image record of Zem and the operations that
 * create, read, write and address it.
 *
 * An image file is a 1024-byte header (standard MRC, or the CCP4 variant
 * marked "MAP " at byte 208, followed by NSYMBT bytes of symmetry
 * operators), the pixels of a 2-D image, a stack or a 3-D map, and any
 * number of 1024-byte tailers carrying per-image orientation data.
 *
 * Coordinates (pixel access): pixel centres sit at whole numbers. Real-space
 * images run from 0 to N - 1 on each axis, x fastest, then y, then z.
 * Fourier-half images hold the non-redundant half of a transform of a real
 * N.x x N.y x N.z image, laid out exactly as a real-to-complex FFT (FFTW)
 * leaves it: lines of x = 0 .. N.x/2, row index y mod N.y, section index
 * z mod N.z; frequency (x, y, z) with negative y or z lives at row N.y + y,
 * section N.z + z.
 *
 * Status codes: bit 31 set means error; bits 16..23 name the area (1 file,
 * 2 memory, 4 image mode, 8 image size); the low 16 bits the detail.
 */
#ifndef ZEM_MRC_IMAGE_H
#define ZEM_MRC_IMAGE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Header field types ------------------------------------------------ */

typedef int32_t mrcImageParaTypeInteger;
typedef float mrcImageParaTypeReal;
typedef unsigned char mrcImageParaTypeCharacter;
typedef mrcImageParaTypeInteger mrcImageMode;
typedef uint32_t mrcStatusType;
typedef char mrcImageSymmetryOperator;

typedef struct mrcImageParaTypeIntegerCoord {
  mrcImageParaTypeInteger x, y, z;
} mrcImageParaTypeIntegerCoord;

typedef struct mrcImageParaTypeRealCoord {
  mrcImageParaTypeReal x, y, z;
} mrcImageParaTypeRealCoord;

#define MRC_HEADER_BYTES 1024
#define MRC_TAILER_BYTES 1024
#define MRC_MAX_LABEL_N 10
#define MRC_MAX_LABEL_LEN 80

/* The standard MRC header view. */
typedef struct _mrcImageHeader {
  mrcImageParaTypeIntegerCoord N;      /*   0: columns, rows, sections */
  mrcImageMode Mode;                   /*  12: pixel mode */
  mrcImageParaTypeIntegerCoord StartN; /*  16: first column, row, section */
  mrcImageParaTypeIntegerCoord M;      /*  28: grid intervals */
  mrcImageParaTypeRealCoord Length;    /*  40: physical length of one pixel */
  mrcImageParaTypeReal Alpha;          /*  52: cell angles, degrees */
  mrcImageParaTypeReal Beta;           /*  56 */
  mrcImageParaTypeReal Gamma;          /*  60 */
  mrcImageParaTypeInteger MAPC;        /*  64: axis along columns (1 x, 2 y, 3 z) */
  mrcImageParaTypeInteger MAPR;        /*  68: axis along rows */
  mrcImageParaTypeInteger MAPS;        /*  72: axis along sections */
  mrcImageParaTypeReal AMin;           /*  76 */
  mrcImageParaTypeReal AMax;           /*  80 */
  mrcImageParaTypeReal AMean;          /*  84 */
  mrcImageParaTypeInteger ISPG;        /*  88: space group */
  mrcImageParaTypeInteger NSYMBT;      /*  92: bytes of symmetry block */
  mrcImageParaTypeReal EXTRA[29];      /*  96: free words */
  mrcImageParaTypeReal OriginX;        /* 212 */
  mrcImageParaTypeReal OriginY;        /* 216 */
  mrcImageParaTypeInteger LabelN;      /* 220: labels in use, 0..10 */
  char Label[MRC_MAX_LABEL_N][MRC_MAX_LABEL_LEN]; /* 224 */
} _mrcImageHeader;

/* The CCP4 header view. */
typedef struct _mrcImageHeaderCCP4 {
  mrcImageParaTypeIntegerCoord N;      /*   0 */
  mrcImageMode Mode;                   /*  12 */
  mrcImageParaTypeIntegerCoord StartN; /*  16 */
  mrcImageParaTypeIntegerCoord NI;     /*  28 */
  mrcImageParaTypeRealCoord Length;    /*  40 */
  mrcImageParaTypeReal Alpha;          /*  52 */
  mrcImageParaTypeReal Beta;           /*  56 */
  mrcImageParaTypeReal Gamma;          /*  60 */
  mrcImageParaTypeInteger MAPC;        /*  64 */
  mrcImageParaTypeInteger MAPR;        /*  68 */
  mrcImageParaTypeInteger MAPS;        /*  72 */
  mrcImageParaTypeReal AMin;           /*  76 */
  mrcImageParaTypeReal AMax;           /*  80 */
  mrcImageParaTypeReal AMean;          /*  84 */
  mrcImageParaTypeInteger ISPG;        /*  88 */
  mrcImageParaTypeInteger NSYMBT;      /*  92 */
  mrcImageParaTypeInteger LSKFLG;      /*  96: skew flag */
  mrcImageParaTypeReal SKWMAT[9];      /* 100: skew matrix */
  mrcImageParaTypeReal SKWTRN[3];      /* 136: skew translation */
  mrcImageParaTypeReal EXTRA[15];      /* 148: free words */
  mrcImageParaTypeCharacter MAP[4];    /* 208: "MAP " */
  mrcImageParaTypeInteger MARCHST;     /* 212: machine stamp */
  mrcImageParaTypeReal ARMS;           /* 216: rms deviation */
  mrcImageParaTypeInteger LabelN;      /* 220 */
  char Label[MRC_MAX_LABEL_N][MRC_MAX_LABEL_LEN]; /* 224 */
} _mrcImageHeaderCCP4;

typedef union mrcImageHeader {
  unsigned char All[MRC_HEADER_BYTES];
  mrcImageParaTypeInteger Int[MRC_HEADER_BYTES / 4];
  mrcImageParaTypeReal Real[MRC_HEADER_BYTES / 4];
  _mrcImageHeader Cont;
  _mrcImageHeaderCCP4 ContCCP4;
} mrcImageHeader;

/* A tailer: per-image orientation data behind the pixels. */
typedef struct _mrcImageTailer {
  char Code[4];                    /*  0: four-character code */
  mrcImageParaTypeInteger Mode;    /*  4: tailer mode */
  char EulerAngleMode[4];          /*  8: Euler-angle convention name */
  mrcImageParaTypeReal Rot1;       /* 12: radians */
  mrcImageParaTypeReal Rot2;       /* 16 */
  mrcImageParaTypeReal Rot3;       /* 20 */
  mrcImageParaTypeInteger Mirror;  /* 24 */
} _mrcImageTailer;

typedef union mrcImageTailer {
  unsigned char All[MRC_TAILER_BYTES];
  mrcImageParaTypeInteger Int[MRC_TAILER_BYTES / 4];
  mrcImageParaTypeReal Real[MRC_TAILER_BYTES / 4];
  _mrcImageTailer Cont;
} mrcImageTailer;

/* The in-memory image. */
typedef struct mrcImage {
  mrcImageHeader Header;
  mrcImageParaTypeInteger BytePerImage;  /* BandPerPixel * BytePerBand * PixelPerImage */
  mrcImageParaTypeInteger BytePerBand;   /* 1, 2, 4 or 8 */
  mrcImageParaTypeInteger BandPerPixel;  /* 1 real, 2 complex */
  mrcImageParaTypeInteger PixelPerImage; /* pixels stored */
  mrcStatusType status;
  char* Image;
  unsigned char* ImageCharImage;
  unsigned short* ImageShortImage;
  unsigned long* ImageLongImage;
  float* ImageFloatImage;
  double* ImageDoubleImage;
  mrcImageTailer* Tailer;
  mrcImageParaTypeInteger numTailer;
  mrcImageParaTypeInteger flagByteSwap;
  mrcImageParaTypeInteger flagCCP4;
  mrcImageParaTypeInteger ImageOffset;
  mrcImageSymmetryOperator* SymmetryOperator;
} mrcImage;

/* ---- Layout checks --------------------------------------------------------
 * The header and tailer are read and written as raw 1024-byte blocks, so
 * every field must sit at its file offset. These checks hold the layout in
 * every C and C++ translation unit that includes this header. */
#ifdef __cplusplus
#define MRC_LAYOUT_CHECK(cond, what) static_assert(cond, what)
#else
#define MRC_LAYOUT_CHECK(cond, what) _Static_assert(cond, what)
#endif
#define MRC_OFFSET_CHECK(type, field, offset) \
  MRC_LAYOUT_CHECK(offsetof(type, field) == (offset), #type "." #field " at " #offset)

MRC_LAYOUT_CHECK(sizeof(mrcImageParaTypeInteger) == 4, "header integers are 32-bit");
MRC_LAYOUT_CHECK(sizeof(mrcImageParaTypeReal) == 4, "header reals are 32-bit");
MRC_LAYOUT_CHECK(sizeof(mrcImageParaTypeIntegerCoord) == 12, "IntegerCoord is 3 words");
MRC_LAYOUT_CHECK(sizeof(mrcImageParaTypeRealCoord) == 12, "RealCoord is 3 words");
MRC_LAYOUT_CHECK(sizeof(mrcImageHeader) == MRC_HEADER_BYTES, "header is 1024 bytes");
MRC_LAYOUT_CHECK(sizeof(_mrcImageHeader) == MRC_HEADER_BYTES, "standard view is 1024 bytes");
MRC_LAYOUT_CHECK(sizeof(_mrcImageHeaderCCP4) == MRC_HEADER_BYTES, "CCP4 view is 1024 bytes");
MRC_LAYOUT_CHECK(sizeof(mrcImageTailer) == MRC_TAILER_BYTES, "tailer is 1024 bytes");
MRC_LAYOUT_CHECK(sizeof(_mrcImageTailer) == 28, "tailer fields use 28 bytes");

MRC_OFFSET_CHECK(mrcImageParaTypeIntegerCoord, x, 0);
MRC_OFFSET_CHECK(mrcImageParaTypeIntegerCoord, y, 4);
MRC_OFFSET_CHECK(mrcImageParaTypeIntegerCoord, z, 8);
MRC_OFFSET_CHECK(mrcImageParaTypeRealCoord, x, 0);
MRC_OFFSET_CHECK(mrcImageParaTypeRealCoord, y, 4);
MRC_OFFSET_CHECK(mrcImageParaTypeRealCoord, z, 8);

MRC_OFFSET_CHECK(mrcImageHeader, All, 0);
MRC_OFFSET_CHECK(mrcImageHeader, Int, 0);
MRC_OFFSET_CHECK(mrcImageHeader, Real, 0);
MRC_OFFSET_CHECK(mrcImageHeader, Cont, 0);
MRC_OFFSET_CHECK(mrcImageHeader, ContCCP4, 0);

MRC_OFFSET_CHECK(_mrcImageHeader, N, 0);
MRC_OFFSET_CHECK(_mrcImageHeader, Mode, 12);
MRC_OFFSET_CHECK(_mrcImageHeader, StartN, 16);
MRC_OFFSET_CHECK(_mrcImageHeader, M, 28);
MRC_OFFSET_CHECK(_mrcImageHeader, Length, 40);
MRC_OFFSET_CHECK(_mrcImageHeader, Alpha, 52);
MRC_OFFSET_CHECK(_mrcImageHeader, Beta, 56);
MRC_OFFSET_CHECK(_mrcImageHeader, Gamma, 60);
MRC_OFFSET_CHECK(_mrcImageHeader, MAPC, 64);
MRC_OFFSET_CHECK(_mrcImageHeader, MAPR, 68);
MRC_OFFSET_CHECK(_mrcImageHeader, MAPS, 72);
MRC_OFFSET_CHECK(_mrcImageHeader, AMin, 76);
MRC_OFFSET_CHECK(_mrcImageHeader, AMax, 80);
MRC_OFFSET_CHECK(_mrcImageHeader, AMean, 84);
MRC_OFFSET_CHECK(_mrcImageHeader, ISPG, 88);
MRC_OFFSET_CHECK(_mrcImageHeader, NSYMBT, 92);
MRC_OFFSET_CHECK(_mrcImageHeader, EXTRA, 96);
MRC_OFFSET_CHECK(_mrcImageHeader, OriginX, 212);
MRC_OFFSET_CHECK(_mrcImageHeader, OriginY, 216);
MRC_OFFSET_CHECK(_mrcImageHeader, LabelN, 220);
MRC_OFFSET_CHECK(_mrcImageHeader, Label, 224);

MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, N, 0);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, Mode, 12);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, StartN, 16);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, NI, 28);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, Length, 40);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, Alpha, 52);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, Beta, 56);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, Gamma, 60);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, MAPC, 64);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, MAPR, 68);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, MAPS, 72);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, AMin, 76);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, AMax, 80);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, AMean, 84);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, ISPG, 88);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, NSYMBT, 92);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, LSKFLG, 96);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, SKWMAT, 100);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, SKWTRN, 136);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, EXTRA, 148);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, MAP, 208);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, MARCHST, 212);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, ARMS, 216);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, LabelN, 220);
MRC_OFFSET_CHECK(_mrcImageHeaderCCP4, Label, 224);

MRC_OFFSET_CHECK(mrcImageTailer, All, 0);
MRC_OFFSET_CHECK(mrcImageTailer, Int, 0);
MRC_OFFSET_CHECK(mrcImageTailer, Real, 0);
MRC_OFFSET_CHECK(mrcImageTailer, Cont, 0);
MRC_OFFSET_CHECK(_mrcImageTailer, Code, 0);
MRC_OFFSET_CHECK(_mrcImageTailer, Mode, 4);
MRC_OFFSET_CHECK(_mrcImageTailer, EulerAngleMode, 8);
MRC_OFFSET_CHECK(_mrcImageTailer, Rot1, 12);
MRC_OFFSET_CHECK(_mrcImageTailer, Rot2, 16);
MRC_OFFSET_CHECK(_mrcImageTailer, Rot3, 20);
MRC_OFFSET_CHECK(_mrcImageTailer, Mirror, 24);

/* ---- Pixel modes -------------------------------------------------------- */

#define mrcCharImage 0
#define mrcShortImage 1
#define mrcFloatImage 2
#define mrcComplexShortFT 3
#define mrcComplexFloatFT 4
#define mrcComplexFloatFTInt 5
#define mrcFloatImageMode6 6
#define mrcComplexFloatFTMode7 7
#define mrcFloatImage101 101
#define mrcDoubleImage 102
#define mrcComplexFloatFT103 103
#define mrcComplexDoubleFT 104
#define mrcComplexShortFFT 1003
#define mrcComplexFloatFFT 1004
#define mrcComplexFloatOneDimFT 1103
#define mrcComplexDoubleFFT 1104

/* ---- Status codes ------------------------------------------------------- */

#define mrcStatusSizeZeroReplaced ((mrcStatusType)0x00080000u)
#define mrcStatusFileModeNotSupported ((mrcStatusType)0x80000000u)
#define mrcStatusFileOpenFailed ((mrcStatusType)0x80010000u)
#define mrcStatusFileReadShort ((mrcStatusType)0x80010001u)
#define mrcStatusImageReadShort ((mrcStatusType)0x80010002u)
#define mrcStatusFileWriteShort ((mrcStatusType)0x80010003u)
#define mrcStatusImageWriteShort ((mrcStatusType)0x80010004u)
#define mrcStatusFileCloseFailed ((mrcStatusType)0x80010005u)
#define mrcStatusMemoryNotAllocated ((mrcStatusType)0x80020000u)
#define mrcStatusImageModeNotSupported ((mrcStatusType)0x80040000u)
/* A header whose dimensions are negative, or whose pixel buffer would not
 * fit the 32-bit BytePerImage: the image is left without pixels. */
#define mrcStatusImageSizeInvalid ((mrcStatusType)0x80080001u)

/* Bit 31: an error. A status without it is success (0, or 1 for some
 * single steps) or a warning (mrcStatusSizeZeroReplaced). */
#define mrcStatusIsError(status) (((mrcStatusType)(status) & 0x80000000u) != 0)

/* Mode bits of mrcFileWrite. */
#define mrcFileWriteInfoPrintBefore 0x1000000L
#define mrcFileWriteNoStatistics 0x2000000L

/* ---- Pixel access --------------------------------------------------------- */

typedef enum mrcPixelDataType {
  mrcPixelRePart = 0,
  mrcPixelImPart = 1,
  mrcPixelMag = 2,
  mrcPixelPow = 3,
  mrcPixelLogMag = 4,
  mrcPixelLogPow = 5,
  mrcPixelPhase = 6
} mrcPixelDataType;

typedef enum mrcPixelDataHowToGet {
  mrcPixelHowNearest = 0,
  mrcPixelHowLinear = 1,
  mrcPixelHowCubicConv = 2,
  mrcPixelHowPolySig = 3
} mrcPixelDataHowToGet;

/* ---- Creation, defaults and release --------------------------------------
 *
 * A record belongs to its caller (usually a local variable). Once made or
 * read it owns up to three blocks:
 *   Image             the pixel buffer;
 *   Tailer            numTailer tailers;
 *   SymmetryOperator  the CCP4 symmetry block.
 * mrcImageRelease(&img) releases all three in one call and leaves the record
 * empty (every block pointer null, no tailers, PixelPerImage and
 * BytePerImage 0; the header stays): releasing it again does nothing. It is
 * the one call to use on any record that a reader or an operation filled,
 * and on a record cleared to zero bytes. mrcImageFree(&img, message)
 * releases the pixel buffer alone and leaves Tailer and SymmetryOperator as
 * they are.
 * Every reader and every operation leaves its output's Tailer and
 * SymmetryOperator either owned by the output or null, whatever the record
 * held before (an uninitialised local variable included); so does
 * mrcImageSectionGet. mrcInit(mrc, NULL) on its own does not touch either:
 * a record made that way by the caller has a tailer array only once the
 * caller gives it one (mrcTailerInit), and should start cleared.
 * A record made or read again must be released first: nothing releases the
 * old blocks.
 *
 * mrcInit(mrc, NULL) makes a ready image from the header the caller filled
 * in: N and Mode, and whatever other fields it wants kept (Length, StartN,
 * statistics, labels, the CCP4 mark at byte 208). The usual way to make an
 * output image: copy an input's 1024 header bytes, change N or Mode, call
 * mrcInit(out, NULL). It
 *   1. sets the fixed header values (mrcDefaultHeaderValueSetOnlyFixedValue:
 *      M 1 1 1, cell angles 90, axis order 1 2 3, ISPG 0, NSYMBT 0, header
 *      word 24 0) and numTailer 0;
 *   2. sets a LabelN above 10 to 0;
 *   3. derives BytePerBand, BandPerPixel, PixelPerImage and BytePerImage
 *      from Mode and N by the mode table (mrcHiddenDataSet);
 *   4. allocates BytePerImage zero bytes as Image and points the five typed
 *      views at them.
 * flagCCP4, flagByteSwap, ImageOffset, SymmetryOperator and Tailer stay as
 * the caller left them.
 *
 * Pixel buffers, of mrcInit, of the readers and of every operation's
 * output, are released with free(). They come from malloc (calloc when they
 * start zeroed), except that a buffer of 4 MiB or more that its maker fills
 * in full is taken 2 MiB-aligned with posix_memalign, so that it is backed
 * by huge pages from end to end where the system offers them on request
 * (Linux: the transparent huge page "madvise" setting; every buffer of
 * 4 MiB or more is marked for them). A process that makes and releases
 * images of the same sizes again and again reuses the memory it released,
 * as the C library reuses any block; for aligned buffers of up to about
 * 30 MiB, which glibc would otherwise map afresh every time, the first one
 * of each size raises glibc's threshold for fresh mappings as releasing a
 * block of that size does. Larger buffers are fresh mappings each time.
 *
 * mrcInit(mrc, filename) treats the record as empty: it clears the header,
 * flagByteSwap and flagCCP4, sets ImageOffset to 1024 and SymmetryOperator to
 * null, reads the header with mrcHeaderRead (message "in mrcInit"; see
 * Reading), then goes on from step 2. It reads no pixels (they stay 0) and
 * leaves numTailer and Tailer alone.
 *
 * mrcInit returns the status it leaves in mrc->status:
 *   0                               ready: pixels allocated, all 0
 *   mrcStatusFileOpenFailed         the file could not be opened; the
 *                                   cleared header gives a 1 x 1 x 1 mode-0
 *                                   image (after the three zero-size warnings)
 *   mrcStatusFileReadShort          the header holds fewer than 1024 bytes:
 *                                   no image; or the symmetry block is short
 *                                   (see Reading): the image is made
 *   mrcStatusImageSizeInvalid       a dimension below 0, or a pixel or byte
 *                                   count beyond the 32-bit fields: no image
 *   mrcStatusImageModeNotSupported  Mode is not in the mode table: no image
 * With a file name, a header failure comes first. "No image": Image and its
 * views null, BytePerBand, BandPerPixel, PixelPerImage and BytePerImage 0.
 * Such a record is safe to hand to every operation (it has no pixels to
 * address), to mrcFileWrite (see Writing) and to mrcImageFree.
 * A dimension of exactly 0 is not a failure: it becomes 1, with the warning
 * mrcStatusSizeZeroReplaced. No memory for the pixels ends the process
 * (mrcStatusMemoryNotAllocated, exit status 1).
 *
 * Reports (mrcError, one line each on standard error; "" message):
 *   "mrcHiddenDataSet: ImageMode %ld: mrcStatusImageModeNotSupported ..."
 *       (the "ImageMode %ld" text cut to 19 characters)
 *   "mrcHiddenDataSet: ImageSize %d x %d x %d: mrcStatusImageSizeInvalid ..."
 *   "mrcHiddenDataSet: z element: mrcStatusSizeZeroReplaced ..." (then y, x)
 *   "[<filename>: ]__mrcAllocate: <bytes as %16d>: mrcStatusMemoryNotAllocated ..."
 *
 * mrcHiddenDataSet(mrc, mode) recomputes the four derived sizes alone and
 * returns 1; a mode outside the table returns its reported status and keeps
 * the derived sizes, refused sizes return theirs and set PixelPerImage and
 * BytePerImage to 0. `mode` is not used.
 *
 * mrcDefaultHeaderValueSet clears all 1024 header bytes and sets N 1 1 1,
 * M 1 1 1, Length 1.0, cell angles 90 and axis order 1 2 3 (Mode 0). Both
 * default setters return 0.
 *
 * mrcImageFree releases Image (when not null) and sets it and its views to
 * null; the header, Tailer, numTailer and SymmetryOperator stay as they are.
 * Freeing twice is harmless. Never free a section shared by
 * mrcImageSectionGet mode 1: its pixels are the source's. `message` is not
 * used.
 */

mrcStatusType mrcInit(mrcImage* mrc, const char* filename);
mrcStatusType mrcHiddenDataSet(mrcImage* mrc, long mode);
mrcStatusType mrcDefaultHeaderValueSet(mrcImage* mrc);
mrcStatusType mrcDefaultHeaderValueSetOnlyFixedValue(mrcImage* mrc);
/* Releases pixels, tailers and the symmetry block; the record is left empty
 * and may be released again. A null record is ignored. */
void mrcImageRelease(mrcImage* mrc);
void mrcImageFree(mrcImage* mrc, const char* message);

/* ---- Reading image files --------------------------------------------------
 *
 * mrcFileRead(mrc, filename, message, mode) reads a whole file into a record
 * that it treats as empty (numTailer 0, Tailer and SymmetryOperator null
 * before anything is read): mrcInit with the file name (header, symmetry
 * block, byte order, zero pixels), then mrcImageRead and mrcTailerRead with
 * the message "in mrcReadFile". Each step opens the file by name itself.
 * Every step runs even when an earlier one failed, and each failure is
 * reported by the step through mrcError as it happens:
 *     "<message>: <operation>: <detail>: <status name> (0x<status>)\n"
 * `message` names the caller's context ("in myTool"); it is used only for
 * the mode report below.
 *
 * Mode: only the low four bits count. 0 reads silently; 1 also prints the
 * image information (mrcInfoPrint) on standard output after reading; any
 * other value reads everything and then reports
 *     "<message>: mrcFileRead: mrcReadFile Mode: mrcStatusFileModeNotSupported ..."
 *
 * Result: 0 when every step succeeded, else the status of the first step
 * that failed, in this order: opening, a short header, a short symmetry
 * block, closing (header); refused sizes or mode (creation); opening, short
 * pixels, closing (pixels); opening, a short tailer, closing (tailers); the
 * mode report. mrc->status holds the same value. Callers test it for 0 (or
 * with mrcStatusIsError): a missing or damaged input is never a blank image
 * that looks read.
 *
 * What each failure leaves (report: operation, detail, status):
 *   file missing           mrcHeaderRead, mrcImageRead, mrcTailerRead each:
 *                          <filename>, mrcStatusFileOpenFailed. A 1 x 1 x 1
 *                          mode-0 image holding 0, no tailers.
 *   header < 1024 bytes    mrcHeaderRead, <filename>, mrcStatusFileReadShort.
 *   (an empty file too)    The header holds the bytes read, the rest 0; no
 *                          image is made from its partial sizes, no pixels or
 *                          tailers are read.
 *   symmetry block short   mrcHeaderRead, <filename>, mrcStatusFileReadShort,
 *                          for a negative NSYMBT or one reaching past the end
 *                          of the file: no block is kept (null), pixels are
 *                          looked for at 1024 (negative) or 1024 + NSYMBT;
 *                          past the end they read short and stay 0.
 *   sizes or mode refused  as for mrcInit: no image, and neither pixels nor
 *                          tailers are read (the pixel bytes are never taken
 *                          for tailers).
 *   pixels short           mrcImageRead, "mrc->Image", mrcStatusImageReadShort.
 *                          Pixels as far as the file goes, the rest 0, no
 *                          tailers. In a file of the other byte order the
 *                          pixels read are put in host order too (a pixel cut
 *                          by the end of the file stays as read).
 *   a tailer short         mrcTailerRead, <filename>, mrcStatusFileReadShort.
 *                          numTailer keeps the count; tailers not read stay
 *                          as mrcTailerInit made them. (Only a file that
 *                          changes while it is read can cause this.)
 *   closing fails          the step, <filename>, mrcStatusFileCloseFailed.
 *   other byte order, a    "Not supported mode\n" on standard error and exit
 *   mode without a swap    status 1, whether the file is complete or not
 *   unit                   (modes 5, 6, 7, 103, 1003, 1004, 1103, 1104).
 * In every case the caller then releases the record as described under
 * Creation; nothing else is left allocated.
 *
 * Threads: the pixels of a file that holds them all, 4 MiB and more, are
 * read by zemThreads() threads at once, each reading a contiguous slice of
 * the file into its part of the buffer (the copy from the page cache and
 * the first touch of the new buffer then run on every core); the byte
 * reversal of another byte order is shared the same way. The pixels are
 * the same bytes for any thread count. A file shorter than its header says
 * is read by one thread, as above.
 *
 * Layout decisions:
 *  - Byte order: a file is of the other byte order when the lowest byte of
 *    its Mode word, read in host order, is 0 and the highest is not.
 *    "BYTESWAP\n" then goes to standard output (once per read), and the
 *    header's numbers (as four-byte words), the pixels (in the swap unit of
 *    the mode table) and each tailer's numbers are reversed, flagByteSwap 1.
 *    Characters have no byte order and are kept as written: the labels, the
 *    "MAP " mark of a CCP4 header, a tailer's Code and EulerAngleMode. A
 *    mode-0 file of the other byte order cannot be told apart and is read
 *    as it is.
 *  - CCP4: "MAP " at bytes 208..211 (as read) sets flagCCP4; its NSYMBT
 *    bytes at 1024 are kept in SymmetryOperator (null for NSYMBT 0) and the
 *    pixels start at 1024 + NSYMBT. A header without the mark but with a
 *    non-zero NSYMBT has its block skipped, not kept: its pixels start at
 *    1024 + NSYMBT, where the writer puts them.
 *  - Tailers: (file size - ImageOffset - BytePerImage) / 1024 whole blocks;
 *    a shorter remainder is ignored.
 *
 * The steps alone (same arguments; mode unused):
 *   mrcHeaderRead  header, flags, ImageOffset, the CCP4 block; returns 1.
 *   mrcImageRead   BytePerImage bytes at ImageOffset into Image, byte order
 *                  corrected; returns 1.
 *   mrcTailerRead  counts and reads the tailers; returns 0 when it read
 *                  some (a new Tailer array from mrcTailerInit), 1 when the
 *                  file has none or the record has no pixels to place them
 *                  after (numTailer 0, Tailer untouched).
 * On a failure each returns its reported status.
 */

mrcStatusType mrcFileRead(mrcImage* mrc, const char* filename, const char* message, long mode);
mrcStatusType mrcHeaderRead(mrcImage* mrc, const char* filename, const char* message, long mode);
mrcStatusType mrcImageRead(mrcImage* mrc, const char* filename, const char* message, long mode);
mrcStatusType mrcTailerRead(mrcImage* mrc, const char* filename, const char* message, long mode);

/* ---- Writing image files --------------------------------------------------
 *
 * mrcFileWrite(mrc, filename, message, mode) writes the record in the
 * writing host's byte order:
 *   1. mrcHiddenDataSet: the derived sizes from Mode and N;
 *   2. with mrcFileWriteInfoPrintBefore (0x1000000): mrcInfoPrint on
 *      standard output;
 *   3. unless mrcFileWriteNoStatistics (0x2000000): AMin, AMax and AMean
 *      from the pixels (mrcStatDataSet; an image without pixels keeps its);
 *   4. creates the file empty. A file that cannot be created ends the
 *      process with "File not Opened : %s mode %s\n", exit status 1;
 *   5. mrcHeaderWrite, mrcImageWrite, mrcTailerWrite (message
 *      "in mrcWriteFile"), every one of them even after a failure;
 *   6. low four bits of the mode: 0 nothing more, 1 mrcInfoPrint on standard
 *      output, any other value reported as
 *      "<message>: mrcFileWrite: mrcReadFile Mode: mrcStatusFileModeNotSupported ..."
 *      after the file has been written completely.
 * Result: 0 when every step succeeded, else the status of the first that
 * failed, in the order above (sizes or mode refused, statistics, header,
 * pixels, tailers, mode); mrc->status holds the same value.
 * mrcFileWrite changes the record: derived sizes, statistics (unless
 * 0x2000000), ImageOffset and status.
 *
 * Layout written: header at 0; a CCP4 header's symmetry block (flagCCP4 1,
 * NSYMBT > 0 and SymmetryOperator not null) at 1024; pixels at 1024 +
 * NSYMBT; tailers right after the pixels; nothing after the last tailer. A
 * header without the mark but with NSYMBT > 0 gets no block: its pixels
 * still start at 1024 + NSYMBT (the bytes between are 0). A negative NSYMBT
 * counts as 0, so the pixels never overwrite the header; one that would put
 * the pixels past the 32-bit ImageOffset is reported ("mrcImageWrite",
 * "ImageOffset", mrcStatusImageSizeInvalid) and no pixels are written.
 * An image without pixels (refused sizes or mode) writes its header and
 * tailers, and mrcFileWrite returns the refusal.
 *
 * The steps alone open the file for update ("rb+"; mrcHeaderWrite creates
 * it when it does not exist), rewrite their part in place and return 0, or
 * their reported status: opening mrcStatusFileOpenFailed (<filename>);
 * header, block or tailers written short or closed badly
 * mrcStatusFileWriteShort (<filename>); pixels written short, or claimed
 * without a buffer, mrcStatusImageWriteShort ("mrc->Image"); closing after
 * the pixels mrcStatusFileCloseFailed (<filename>). mode is not used.
 */

mrcStatusType mrcFileWrite(mrcImage* mrc, const char* filename, const char* message, long mode);
mrcStatusType mrcHeaderWrite(mrcImage* mrc, const char* filename, const char* message, long mode);
mrcStatusType mrcImageWrite(mrcImage* mrc, const char* filename, const char* message, long mode);
mrcStatusType mrcTailerWrite(mrcImage* mrc, const char* filename, const char* message, long mode);

/* ---- Sections -------------------------------------------------------------
 *
 * mrcImageSectionGet(dst, src, z, mode) takes section k of a map or stack,
 * k = z + 0.5 truncated toward zero (z = 2.5 takes 3), with the tailer that
 * describes it (tailer k of a stack).
 *   mode 0, copy: dst gets src's header with N.z 1, is made by
 *     mrcInit(dst, NULL) and receives the bytes of section k (both bands of
 *     complex pixels, the whole stored line of a Fourier half). When src has
 *     tailers, dst gets one new tailer (mrcTailerInit) whose first 28 bytes
 *     (Code .. Mirror) are those of src tailer k. dst owns its pixels
 *     (mrcImageFree) and its tailer (free; Tailer is null without one);
 *     its SymmetryOperator is null. The header statistics are src's.
 *   mode 1, share: dst is a copy of the src record with N.z 1 and
 *     BytePerImage of one section, whose pixel pointers point at section k
 *     of src's buffer and whose one tailer is src tailer k (numTailer 0 when
 *     src has none). dst owns nothing: writes through it change src, it
 *     lives as long as src's buffer, and it must not be released.
 *   other modes: "Not supported mode in mrcImageSectionGet: %ld\n" on
 *     standard error, exit status 1.
 * dst->status is 0, or, when src's mode or sizes cannot be addressed, the
 * status of creating dst (mode 0) or of its sizes (mode 1); dst then has no
 * pixels. The caller passes 0 <= k < N.z (and k < numTailer with tailers);
 * a k outside copies nothing (mode 0: the pixels stay 0) or shares nothing
 * (mode 1: Image null), and a k past the tailers takes none (mode 0: the new
 * tailer stays as made; mode 1: numTailer 0). Nothing outside src is read.
 *
 * mrcImageSectionGetModeDescription(mode): a new text the caller releases
 * with free(): "Copy the selected section into a new area indicated by dst"
 * (0), "Share the selected section between dst and src: replacement of
 * pointers" (1), "Not supported Mode in mrcImageSectionGet" (any other, no
 * exit); NULL when no memory is left.
 */

void mrcImageSectionGet(mrcImage* dst, mrcImage* src, float z, long mode);
char* mrcImageSectionGetModeDescription(long mode);

/* ---- Image services ------------------------------------------------------
 *
 * Bands. The number type of a band follows its byte width, in every mode:
 * 1 byte unsigned 8-bit integer, 2 bytes signed 16-bit integer, 4 bytes
 * IEEE float, 8 bytes IEEE double; a complex pixel is two such bands (real,
 * then imaginary). So modes 2, 5, 6, 7, 101, 103, 1004 and 1103 hold
 * floats. Writing into an integer band rounds to nearest (halves away from
 * zero) and clamps to the band's range; not-a-number is written as 0.
 *
 * Positions. Pixel centres are at whole numbers; see the top of this file
 * for the Fourier-half layout.
 *  - Real-space reads outside 0 .. N - 1 wrap around periodically on every
 *    axis (the periodic boundary that rotation and sinograms rely on).
 *  - Fourier-half reads take (x, y, z) as frequency indices of the full
 *    N.x x N.y x N.z transform, each periodic; x beyond the stored half
 *    (x < 0 or x > N.x / 2) reads the complex conjugate of (-x, -y, -z).
 *  - Writes go to the nearest whole position. Real space: a position
 *    outside 0 .. N - 1 on any axis writes nothing. Fourier half: y and z
 *    wrap as frequencies, x must lie in 0 .. N.x / 2 (the redundant half is
 *    not stored), else nothing is written. An ignored write leaves the image
 *    unchanged and returns 0.
 *  - Not-a-number or infinite positions read 0 and write nothing.
 *
 * Interpolation (reads). At whole positions every method returns the
 * pixel itself; an axis of length 1 is never interpolated (so a 2-D image is
 * interpolated bilinearly, bicubically, ...). Complex pixels are
 * interpolated band by band and the part is taken afterwards.
 *  - mrcPixelHowNearest: the nearest whole position, halves rounding up.
 *  - mrcPixelHowLinear: linear along each axis: bilinear in 2-D images,
 *    trilinear in maps with N.z > 1. Reproduces linear ramps exactly.
 *  - mrcPixelHowCubicConv: cubic convolution with the Keys kernel,
 *    a = -0.5, on 4 neighbours per axis (4 x 4, or 4 x 4 x 4 in maps).
 *    Reproduces quadratics exactly away from the borders.
 *  - mrcPixelHowPolySig: six-point Lagrange polynomial per axis (positions
 *    -2 .. +3 around the sample, 6 x 6 or 6 x 6 x 6 neighbours). Reproduces
 *    polynomials up to degree 5 exactly away from the borders.
 *  Neighbours outside the image are taken by the periodic rule above.
 *  An unknown method reads the nearest pixel.
 *
 * Parts (read): mrcPixelRePart the real value or band; mrcPixelImPart the
 * imaginary band (0 for real images); mrcPixelMag |v|; mrcPixelPow |v|^2;
 * mrcPixelLogMag ln |v|; mrcPixelLogPow ln |v|^2 (so -inf at 0);
 * mrcPixelPhase atan2(im, re) (0 or pi for real pixels). An unknown part
 * reads the real part.
 * Parts (write): RePart and ImPart set that band (ImPart of a real image
 * writes nothing); Mag, Pow, LogMag and LogPow set the magnitude and keep the
 * phase (a zero pixel takes phase 0; a real pixel keeps its sign); Phase sets
 * the phase and keeps the magnitude (a real pixel becomes |v| cos(phase)).
 *
 * Records that cannot be addressed (no pixel buffer, a mode outside the mode
 * table, derived sizes that disagree with Mode, a dimension below 1, or a
 * buffer smaller than N and the mode need) are never touched: reads give 0,
 * writes do nothing and return 0. Nothing is reported, so the per-pixel path
 * never formats text.
 */

/* Reads `part` of the pixel at (x, y, z) by method `how`; stores the value
 * in *data (when data is not null) and returns it. */
double mrcPixelDataGet(mrcImage* mrc, float x, float y, float z, double* data,
                       mrcPixelDataType part, mrcPixelDataHowToGet how);

/* Writes `data` into `part` of the pixel nearest to (x, y, z), converted
 * to the band type. Returns the value that part now holds (after rounding
 * and clamping), or 0 when the write was ignored. */
double mrcPixelDataSet(mrcImage* mrc, float x, float y, float z, double data,
                       mrcPixelDataType part);

/* Sets AMin, AMax and AMean from all stored pixels (magnitudes for complex
 * modes), summing in double precision. Returns 0; an image without a
 * pixel buffer is left as it is. A mode outside the table is reported as
 * mrcStatusImageModeNotSupported, derived sizes that disagree with the
 * header as mrcStatusImageSizeInvalid; the statistics then stay unchanged
 * and the reported status is returned. `mode` is not used. */
mrcStatusType mrcStatDataSet(mrcImage* mrc, long mode);

/* Writes one line on standard error:
 *   "<message>: <operation>: <detail>: <status name> (0x<status in hex>)\n"
 * where empty or null texts are left out together with their ": ", and
 * control characters in the texts are shown as '?'. Returns `status`.
 * For mrcStatusMemoryNotAllocated the process then ends with status 1. */
mrcStatusType mrcError(const char* message, const char* operation, const char* detail,
                       mrcStatusType status);

/* The name of a status code ("mrcStatusFileOpenFailed", ...), or
 * "unknown status". The text is static. */
const char* mrcStatusName(mrcStatusType status);

/* Prints the header in readable form on `fpt`: sizes, mode and its meaning,
 * start, grid, pixel lengths, cell angles, axis order, statistics, space
 * group and symmetry bytes, origin or the CCP4 mark with machine stamp and
 * rms, the labels in use, and the tailer count. `mode` is not used. */
void mrcInfoPrint(FILE* fpt, mrcImage* mrc, long mode);

/* The code written into every tailer that mrcTailerInit creates. */
#define MRC_TAILER_CODE "ZEMT"

/* Gives the image `numTailer` new zero-filled tailers (from memoryAllocate)
 * whose Code is MRC_TAILER_CODE. A previous Tailer array is not released (it
 * may be shared with another record). numTailer <= 0 leaves no tailers
 * (Tailer null, numTailer 0). `mode` is not used. */
void mrcTailerInit(mrcImage* mrc, long mode);

/* Gives `dst` a new array holding copies of all of src's tailers (dst may
 * be src). `mode` is not used. */
void mrcTailerCopy(mrcImage* dst, mrcImage* src, long mode);

/* Reverses the bytes of each of `unitCount` units of `unitSize` bytes in
 * place. Unit sizes below 2 or counts below 1 change nothing. */
void memoryByteSwap(void* block, long unitSize, long unitCount);

/* Copies plane 0 of `src` into plane k of `dst`, k being the nearest whole
 * number to z (halves up); both images keep their own modes (values are
 * converted like mrcPixelDataSet; complex bands are copied band by band).
 * Stored pixels are copied row by row over the extent the two images share.
 * A plane outside dst, or an image that cannot be addressed, leaves dst
 * unchanged. `mode` is not used. */
void mrcImageSectionSet(mrcImage* dst, mrcImage* src, float z, long mode);

/* 1 when the image's mode has one band per pixel, else 0. A mode outside
 * the table is reported through mrcError with `message` and gives 0. */
long IsImage(mrcImage* mrc, const char* message, long mode);

/* 1 when the image's mode is a Fourier-half mode, else 0. A mode outside the
 * table is reported as for IsImage. */
long IsFT(mrcImage* mrc, const char* message, long mode);

/* ---- In-line pixel access ------------------------------------------------
 * Like getc in <stdio.h>, mrcPixelDataGet and mrcPixelDataSet are also
 * macros. They handle the commonest call in line, without a function call:
 * the real part of a real 32-bit float image (modes 2, 6 and 101: the
 * float rows of the mode table with one band, kept in step with it by a
 * compile-time check in the library), at the nearest pixel, inside the image,
 * in a record whose sizes cover its buffer. Every other call goes to the
 * library function, so the results are always those described above.
 * `(mrcPixelDataGet)(...)` or `&mrcPixelDataGet` reach the function itself;
 * defining ZEM_NO_INLINE_PIXEL_ACCESS before including this header turns
 * the macros off. The library functions take the same test,
 * mrcPixelInlineFloatAt, for their own fast path. */
/* The float at the pixel nearest to (x, y, z) when the in-line case holds,
 * else NULL. The range test comes before any conversion to an integer, so a
 * position that is not a number or lies far outside fails it safely. */
static inline float* mrcPixelInlineFloatAt(const mrcImage* mrc, float x, float y, float z) {
  const mrcImageMode mode = mrc->Header.Cont.Mode;
  const double dx = (double)x + 0.5, dy = (double)y + 0.5, dz = (double)z + 0.5;
  const int64_t nx = mrc->Header.Cont.N.x, ny = mrc->Header.Cont.N.y, nz = mrc->Header.Cont.N.z;
  int64_t plane, stored;
  if (mrc->BytePerBand != 4 || mrc->BandPerPixel != 1 || mrc->Image == NULL ||
      (mode != 2 && mode != 6 && mode != 101)) {
    return NULL;
  }
  if (!(dx >= 0.0 && dx < (double)nx && dy >= 0.0 && dy < (double)ny && dz >= 0.0 &&
        dz < (double)nz)) {
    return NULL;
  }
  plane = nx * ny;
  stored = mrc->PixelPerImage;
  if (plane > stored || plane * nz > stored || stored * 4 > (int64_t)mrc->BytePerImage) {
    return NULL;
  }
  return (float*)(void*)mrc->Image + ((int64_t)dz * plane + (int64_t)dy * nx + (int64_t)dx);
}

#if !defined(ZEM_NO_INLINE_PIXEL_ACCESS)

static inline double mrcPixelInlineDataGet(mrcImage* mrc, float x, float y, float z, double* data,
                                           mrcPixelDataType part, mrcPixelDataHowToGet how) {
  const float* p;
  if (mrc != NULL && part == mrcPixelRePart && how == mrcPixelHowNearest &&
      (p = mrcPixelInlineFloatAt(mrc, x, y, z)) != NULL) {
    const double value = (double)*p;
    if (data != NULL) *data = value;
    return value;
  }
  return (mrcPixelDataGet)(mrc, x, y, z, data, part, how);
}

static inline double mrcPixelInlineDataSet(mrcImage* mrc, float x, float y, float z, double data,
                                           mrcPixelDataType part) {
  float* p;
  if (mrc != NULL && part == mrcPixelRePart && (p = mrcPixelInlineFloatAt(mrc, x, y, z)) != NULL) {
    *p = (float)data;
    return (double)*p;
  }
  return (mrcPixelDataSet)(mrc, x, y, z, data, part);
}

#define mrcPixelDataGet(mrc, x, y, z, data, part, how) \
  mrcPixelInlineDataGet((mrc), (x), (y), (z), (data), (part), (how))
#define mrcPixelDataSet(mrc, x, y, z, data, part) \
  mrcPixelInlineDataSet((mrc), (x), (y), (z), (data), (part))

#endif /* ZEM_NO_INLINE_PIXEL_ACCESS */

#ifdef __cplusplus
}
#endif

#endif /* ZEM_MRC_IMAGE_H */
