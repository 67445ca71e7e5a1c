// mrcImageModeTable.h — the one table of pixel modes. Creation (sizes),
// reading (byte-swap unit), writing and the pixel services (band type,
// Fourier-half addressing) all look a mode up here; nothing else in the
// library switches on the mode code. A new mode is one new row.
//
// The table is defined in this header so that the lookup inlines into the
// per-pixel services; mrcImageModeTable.cpp checks its rows at compile time.
#ifndef ZEM_MRC_IMAGE_MODE_TABLE_H
#define ZEM_MRC_IMAGE_MODE_TABLE_H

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

}  // namespace zem

#endif
