// lFETsmallMapSetCreate_forSimultaneousMinimization.cpp — stacks of small
// angular maps: block minima, then a minimum filter. Sizes, neighbourhoods,
// the list format and messages: see the header.
//
// Each map's 360 x 360 corner is loaded once through a typed view (reads
// beyond a smaller map wrap as the services wrap them), reduced to block
// minima in double precision and stored into its plane of the working
// image through a typed view, which converts as mrcPixelDataSet converts.
// The filter reads the working image through its typed view, whose
// whole-position reads wrap like the services', so neighbours beyond the
// small map come from the other end of the angle range.
#include "lFETsmallMapSetCreate_forSimultaneousMinimization.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "mrcPixelLines.h"
#include "zemInternal.h"
#include "zemUtil.h"

namespace {

constexpr const char* kReadMessage = "in lFETsmallMapSetCreate";
constexpr const char* kPurpose = "in lFETsmallMapSetCreate_forSimultaneousMinimization";
constexpr int64_t kAngles = 360;
constexpr long kSilent = ZEM_DIALOGUE_NO_CONFIRM;  // the empty name writes no prompt

// The number of lines the line reader delivers from `in`, from its start.
int countFileLines(FILE* in) {
  std::fseek(in, 0L, SEEK_SET);
  char line[ZEM_LINE_MAX];
  int lines = 0;
  while (stringGetFromFile(line, "", in, stdout, kSilent) != nullptr) ++lines;
  return lines;
}

// A map's first 360 x 360 pixels of plane 0 (real part), column fastest.
void loadAngles(mrcImage* map, double* values) {
  const bool loaded = zem::withPixelView(map, [&](auto view) {
    for (int64_t row = 0; row < kAngles; ++row)
      for (int64_t column = 0; column < kAngles; ++column)
        values[row * kAngles + column] = view.getAt(column, row, 0, mrcPixelRePart);
  });
  if (!loaded) std::fill(values, values + kAngles * kAngles, 0.0);  // the services read 0
}

// Block minima of the loaded map: x x x values, column fastest.
void blockMinima(const double* values, int64_t ss, double* minima) {
  const int64_t x = kAngles / ss;
  for (int64_t n = 0; n < x; ++n)
    for (int64_t m = 0; m < x; ++m) {
      double cur = values[(n * ss) * kAngles + m * ss];
      for (int64_t k = m * ss; k < m * ss + ss; ++k)
        for (int64_t l = n * ss; l < n * ss + ss; ++l) {
          const double v = values[l * kAngles + k];
          if (cur > v) cur = v;
        }
      minima[n * x + m] = cur;
    }
}

// Plane a of `inter` from the block minima.
void storePlane(mrcImage* inter, const double* minima, int64_t x, int64_t a) {
  zem::withPixelView(inter, [&](auto view) {
    for (int64_t n = 0; n < x; ++n)
      for (int64_t m = 0; m < x; ++m) view.setAt(m, n, a, minima[n * x + m], mrcPixelRePart);
  });
}

// The minimum filter of every plane of `inter` into `out` (both of the
// first map's mode, so one view type serves both).
void minimumFilter(mrcImage* inter, mrcImage* out, int64_t reach) {
  zem::PixelLayout to;
  if (!zem::pixelLayoutOf(out, &to)) return;
  zem::withPixelView(inter, [&](auto view) {
    const decltype(view) small(to);
    for (int64_t a = 0; a < to.nz; ++a)
      for (int64_t i = 0; i < to.nx; ++i)
        for (int64_t j = 0; j < to.ny; ++j) {
          double cur = view.getAt(i, j, a, mrcPixelRePart);
          for (int64_t k = i - (reach - 1); k <= i + (reach - 1); ++k)
            for (int64_t l = j - (reach - 1); l <= j + (reach - 1); ++l) {
              const double v = view.getAt(k, l, a, mrcPixelRePart);
              if (cur > v) cur = v;
            }
          small.setAt(i, j, a, cur, mrcPixelRePart);
        }
  });
}

// An image made from `source`'s header with size n (fixed header values,
// zero pixels).
void createFrom(mrcImage* image, const mrcImage* source, int64_t nx, int64_t ny, int64_t nz) {
  zem::createImageFrom(image, source,
                       {static_cast<mrcImageParaTypeInteger>(nx),
                        static_cast<mrcImageParaTypeInteger>(ny),
                        static_cast<mrcImageParaTypeInteger>(nz)},
                       source->Header.Cont.Mode);
}

// Releases everything mrcFileRead gave a working record and empties it.
void releaseMap(mrcImage* map) {
  mrcImageFree(map, kReadMessage);
  std::free(map->Tailer);
  std::free(map->SymmetryOperator);
  std::memset(map, 0, sizeof *map);
}

}  // namespace

extern "C" void lFETsmallMapSetCreate_forSimultaneousMinimization(
    lFETsmallMapSetCreate_forSimultaneousMinimizationInfo info, long /*mode*/) {
  if (info.ss < 1 || kAngles % info.ss != 0) {
    zem::fatal(
        "Not supported ss in lFETsmallMapSetCreate_forSimultaneousMinimization: %d (it must divide "
        "360)\n",
        info.ss);
  }
  const int64_t ss = info.ss;
  const int64_t x = kAngles / ss, y = x / 2, reach = info.sr / info.ss;
  const int z = countFileLines(info.InML);
  if (z < 1) zem::fatal("Empty map list in lFETsmallMapSetCreate_forSimultaneousMinimization\n");

  char line[ZEM_LINE_MAX];
  mrcImage map;
  std::memset(&map, 0, sizeof map);
  std::fseek(info.InML, 0L, SEEK_SET);
  stringGetFromFile(line, "", info.InML, stdout, kSilent);
  mrcFileRead(&map, line, kReadMessage, 0);

  mrcImage inter;
  std::memset(&inter, 0, sizeof inter);
  createFrom(info.Out, &map, x, y, z);
  createFrom(&inter, &map, x, x, z);
  releaseMap(&map);

  zem::Buffer<double> values = zem::allocateArray<double>(kAngles * kAngles, kPurpose);
  zem::Buffer<double> minima = zem::allocateArray<double>(x * x, kPurpose);
  std::fseek(info.InML, 0L, SEEK_SET);
  for (int a = 0; a < z && stringGetFromFile(line, "", info.InML, stdout, kSilent) != nullptr; ++a) {
    mrcFileRead(&map, line, kReadMessage, 0);
    loadAngles(&map, values.get());
    blockMinima(values.get(), ss, minima.get());
    storePlane(&inter, minima.get(), x, a);
    releaseMap(&map);
  }

  minimumFilter(&inter, info.Out, reach);
  mrcImageFree(&inter, kPurpose);
  mrcStatDataSet(info.Out, 0);
}
