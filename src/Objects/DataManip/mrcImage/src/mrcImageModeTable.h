// mrcImageModeTable.h — the one table of pixel modes. Creation (sizes),
// reading (byte-swap unit), writing and the pixel services (band type,
// Fourier-half addressing) all look a mode up here; nothing else in the
// library switches on the mode code. A new mode is one new row.
//
// Beside the table sit the sets of modes each operation accepts (named
// constexpr arrays, tested with modeIn) and the names of the band types, so
// that operations ask "is this mode one I take?" here instead of listing
// codes themselves. Every set member must be a row of the table
// (checked at compile time in mrcImageModeTable.cpp).
//
// The table is defined in this header so that the lookup inlines into the
// per-pixel services; mrcImageModeTable.cpp checks its rows at compile time.
#ifndef ZEM_MRC_IMAGE_MODE_TABLE_H
#define ZEM_MRC_IMAGE_MODE_TABLE_H

#include <cstddef>

#include "mrcImage.h"

namespace zem {

// How one band of a pixel is stored: chosen by its byte width.
enum class BandType { UInt8, Int16, Float32, Float64 };

struct ModeInfo {
  mrcImageMode mode;
  int bytePerBand;   // 1, 2, 4 or 8
  int bandPerPixel;  // 1 real, 2 complex (real band, then imaginary band)
  bool fourierHalf;  // lines of N.x / 2 + 1 complex pixels
  int swapUnit;      // byte-swap unit on reading; 0: a swapped file is not supported
  BandType band;
};

// Band types follow the byte width: 1 unsigned 8-bit, 2 signed 16-bit,
// 4 IEEE float, 8 IEEE double, so modes 2, 5, 6, 7, 101, 103, 1004 and 1103
// all hold floats.
inline constexpr ModeInfo kModeTable[] = {
    // mode  bytes bands  half   swap  band
    {0, 1, 1, false, 1, BandType::UInt8},
    {1, 2, 1, false, 2, BandType::Int16},
    {2, 4, 1, false, 4, BandType::Float32},
    {3, 2, 2, true, 2, BandType::Int16},
    {4, 4, 2, true, 4, BandType::Float32},
    {5, 4, 2, true, 0, BandType::Float32},
    {6, 4, 1, false, 0, BandType::Float32},
    {7, 4, 2, true, 0, BandType::Float32},
    {101, 4, 1, false, 4, BandType::Float32},
    {102, 8, 1, false, 8, BandType::Float64},
    {103, 4, 2, true, 0, BandType::Float32},
    {104, 8, 2, true, 8, BandType::Float64},
    {1003, 2, 2, true, 0, BandType::Int16},
    {1004, 4, 2, true, 0, BandType::Float32},
    {1103, 4, 2, true, 0, BandType::Float32},
    {1104, 8, 2, true, 0, BandType::Float64},
};

// The row of `mode`, or nullptr when the mode is not supported.
inline const ModeInfo* modeInfo(long mode) {
  for (const ModeInfo& row : kModeTable) {
    if (row.mode == mode) return &row;
  }
  return nullptr;
}

// What a band type is called in print-outs, indexed by the BandType value.
inline constexpr const char* kBandTypeNames[] = {"8-bit unsigned integer", "16-bit signed integer",
                                                 "32-bit float", "64-bit float"};

inline constexpr const char* bandTypeName(BandType band) {
  return kBandTypeNames[static_cast<int>(band)];
}

// ---- Sets of modes accepted by the operations ---------------------------------

// True when `mode` is one of `set`.
template <size_t N>
constexpr bool modeIn(const mrcImageMode (&set)[N], long mode) {
  for (mrcImageMode m : set) {
    if (m == mode) return true;
  }
  return false;
}

// Real-space images the arithmetic takes (accumulation, quotients, roots,
// standard deviation and error): the classic real modes.
inline constexpr mrcImageMode kArithmeticRealModes[] = {0, 1, 2, 101, 102};
// Fourier-half images the accumulation takes, frequency by frequency.
inline constexpr mrcImageMode kArithmeticComplexModes[] = {3, 4, 103, 104};
// Images of a set whose per-pixel statistics lmrcImagesStatDataGet takes:
// every real-space mode with one band per pixel.
inline constexpr mrcImageMode kImageSetStatisticsModes[] = {0, 1, 2, 6, 101, 102};

// Images that padding and edge averaging take (and so every tile of a
// montage): real pixels of one band.
inline constexpr mrcImageMode kPadRealModes[] = {0, 1, 2, 6, 101, 102};

// Real-space images of one band per pixel: every mode whose pixels are
// plain values. Projections, Otsu thresholds, line derivatives and
// sinograms take these.
inline constexpr mrcImageMode kOneBandRealModes[] = {0, 1, 2, 6, 101, 102};

// True when `mode` has a row and its pixels are stored as a Fourier half.
inline bool isFourierHalfMode(long mode) {
  const ModeInfo* info = modeInfo(mode);
  return info != nullptr && info->fourierHalf;
}

}  // namespace zem

#endif
