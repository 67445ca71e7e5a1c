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

/* ---- Creation, defaults and release -------------------------------------- */

mrcStatusType mrcInit(mrcImage* mrc, const char* filename);
mrcStatusType mrcHiddenDataSet(mrcImage* mrc, long mode);
mrcStatusType mrcDefaultHeaderValueSet(mrcImage* mrc);
mrcStatusType mrcDefaultHeaderValueSetOnlyFixedValue(mrcImage* mrc);
void mrcImageFree(mrcImage* mrc, const char* message);

/* ---- Reading and writing files ------------------------------------------- */

mrcStatusType mrcFileRead(mrcImage* mrc, const char* filename, const char* message, long mode);
mrcStatusType mrcHeaderRead(mrcImage* mrc, const char* filename, const char* message, long mode);
mrcStatusType mrcImageRead(mrcImage* mrc, const char* filename, const char* message, long mode);
mrcStatusType mrcTailerRead(mrcImage* mrc, const char* filename, const char* message, long mode);

mrcStatusType mrcFileWrite(mrcImage* mrc, const char* filename, const char* message, long mode);
mrcStatusType mrcHeaderWrite(mrcImage* mrc, const char* filename, const char* message, long mode);
mrcStatusType mrcImageWrite(mrcImage* mrc, const char* filename, const char* message, long mode);
mrcStatusType mrcTailerWrite(mrcImage* mrc, const char* filename, const char* message, long mode);

/* ---- Sections ----------------------------------------------------------- */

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
