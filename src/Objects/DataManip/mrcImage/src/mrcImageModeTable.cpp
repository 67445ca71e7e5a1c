// Compile-time checks of the pixel mode table (see mrcImageModeTable.h):
// every row is consistent in itself and no mode appears twice.
#include "mrcImageModeTable.h"

namespace zem {
namespace {

constexpr int bytesOf(BandType band) {
  return band == BandType::UInt8 ? 1 : band == BandType::Int16 ? 2 : band == BandType::Float32 ? 4 : 8;
}

constexpr bool rowsAreSound() {
  for (const ModeInfo& row : kModeTable) {
    if (bytesOf(row.band) != row.bytePerBand) return false;
    if (row.bandPerPixel != 1 && row.bandPerPixel != 2) return false;
    if (row.swapUnit != 0 && row.swapUnit != row.bytePerBand) return false;
  }
  return true;
}

constexpr bool modesAreUnique() {
  constexpr int n = sizeof kModeTable / sizeof kModeTable[0];
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (kModeTable[i].mode == kModeTable[j].mode) return false;
  return true;
}

// The in-line pixel access of mrcImage.h names the real float modes; they
// must be exactly the table's one-band float rows.
constexpr bool inlineFloatModesMatch() {
  int found = 0;
  for (const ModeInfo& row : kModeTable) {
    const bool realFloat = row.band == BandType::Float32 && row.bandPerPixel == 1 && !row.fourierHalf;
    const bool named = row.mode == 2 || row.mode == 6 || row.mode == 101;
    if (realFloat != named) return false;
    found += named ? 1 : 0;
  }
  return found == 3;
}

// Every member of an accepted-mode set is a row of the table.
template <size_t N>
constexpr bool allInTable(const mrcImageMode (&set)[N]) {
  for (mrcImageMode m : set) {
    bool found = false;
    for (const ModeInfo& row : kModeTable) found = found || row.mode == m;
    if (!found) return false;
  }
  return true;
}

constexpr bool bandNamesCoverTypes() {
  return sizeof kBandTypeNames / sizeof kBandTypeNames[0] ==
         static_cast<size_t>(BandType::Float64) + 1;
}

static_assert(allInTable(kArithmeticRealModes), "arithmetic real modes are table rows");
static_assert(allInTable(kArithmeticComplexModes), "arithmetic complex modes are table rows");
static_assert(allInTable(kImageSetStatisticsModes), "image-set statistics modes are table rows");
static_assert(allInTable(kPadRealModes), "padding modes are table rows");
static_assert(allInTable(kOneBandRealModes), "one-band real modes are table rows");
static_assert(bandNamesCoverTypes(), "every band type has a name");
static_assert(inlineFloatModesMatch(), "the in-line float modes of mrcImage.h match the table");
static_assert(rowsAreSound(), "band type, byte width and swap unit of every mode agree");
static_assert(modesAreUnique(), "each mode has one row");

}  // namespace
}  // namespace zem
