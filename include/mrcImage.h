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

/* ---- Image services ------------------------------------------------------ */

double mrcPixelDataGet(mrcImage* mrc, float x, float y, float z, double* data,
                       mrcPixelDataType part, mrcPixelDataHowToGet how);
double mrcPixelDataSet(mrcImage* mrc, float x, float y, float z, double data,
                       mrcPixelDataType part);
mrcStatusType mrcStatDataSet(mrcImage* mrc, long mode);
mrcStatusType mrcError(const char* message, const char* operation, const char* detail,
                       mrcStatusType status);
void mrcInfoPrint(FILE* fpt, mrcImage* mrc, long mode);
void mrcTailerInit(mrcImage* mrc, long mode);
void mrcTailerCopy(mrcImage* dst, mrcImage* src, long mode);
void memoryByteSwap(void* block, long unitSize, long unitCount);
void mrcImageSectionSet(mrcImage* dst, mrcImage* src, float z, long mode);
long IsImage(mrcImage* mrc, const char* message, long mode);
long IsFT(mrcImage* mrc, const char* message, long mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_MRC_IMAGE_H */
