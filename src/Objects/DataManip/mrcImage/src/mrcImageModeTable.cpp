// The pixel mode table (see mrcImageModeTable.h). Band types follow the
// byte width: 1 unsigned 8-bit, 2 signed 16-bit, 4 IEEE float, 8 IEEE
// double, so modes 2, 5, 6, 7, 101, 103, 1004 and 1103 all hold floats.
#include "mrcImageModeTable.h"

namespace zem {
namespace {

constexpr ModeInfo kModes[] = {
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

}  // namespace

const ModeInfo* modeInfo(long mode) {
  for (const ModeInfo& row : kModes) {
    if (row.mode == mode) return &row;
  }
  return nullptr;
}

}  // namespace zem
