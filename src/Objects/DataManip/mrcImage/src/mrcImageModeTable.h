// mrcImageModeTable.h — the one table of pixel modes. Creation (sizes),
// reading (byte-swap unit), writing and the pixel services (band type,
// Fourier-half addressing) all look a mode up here; nothing else in the
// library switches on the mode code. A new mode is one new row.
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

// The row of `mode`, or nullptr when the mode is not supported.
const ModeInfo* modeInfo(long mode);

}  // namespace zem

#endif
