// lFETsmallMapSetCreate_forSimultaneousMinimization.cpp — stacks of small
// angular maps: block minima, then a minimum filter. Sizes, neighbourhoods,
// the list format and messages: see the header.
//
// Each map's 360 x 360 corner streams row by row through one buffer (real
// maps load whole lines; reads beyond a smaller map wrap as the services
// wrap them), is reduced to block minima in double precision and stored
// into its plane of the working image through a typed view, which converts
// as mrcPixelDataSet converts.
// The filter reads each plane of the working image once through its typed
// view and takes neighbours beyond the small map from the other end of the
// angle range, as whole-position reads wrap.
#include "lFETsmallMapSetCreate_forSimultaneousMinimization.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>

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

// Row `row` (0 .. 359) of a map's first 360 x 360 pixels of plane 0 (real
// part). Real maps load the row as one line; a map smaller than 360 on an
// axis repeats with its own period there, as whole-position reads wrap.
// Complex and Fourier-half maps go position by position through their
// typed view; a map without pixels reads 0, as the services read.
void loadAngleRow(mrcImage* map, const zem::PixelLines* lines, int64_t row, double* line) {
  if (lines != nullptr) {
    const int64_t columns = std::min(kAngles, lines->layout.nx);
    lines->load(lines->lineStart(row, 0), columns, line);
    // Repeat the period by doubling the filled part: line[c] = line[c - columns].
    for (int64_t filled = columns; filled < kAngles; filled *= 2)
      std::memcpy(line + filled, line, std::min(filled, kAngles - filled) * sizeof *line);
    return;
  }
  const bool loaded = zem::withPixelView(map, [&](auto view) {
    for (int64_t column = 0; column < kAngles; ++column)
      line[column] = view.getAt(column, row, 0, mrcPixelRePart);
  });
  if (!loaded) std::fill(line, line + kAngles, 0.0);
}

// Four doubles, compared and selected lane by lane.
typedef double Quad __attribute__((vector_size(4 * sizeof(double))));
static_assert(kAngles % 4 == 0, "a row is whole quads");

// columnMinima[c] = line[c] < columnMinima[c] ? line[c] : columnMinima[c]
// for every column, four lanes at a time.
void columnMinimaUpdate(const double* __restrict line, double* __restrict columnMinima) {
  for (int64_t c = 0; c < kAngles; c += 4) {
    Quad v, m;
    std::memcpy(&v, line + c, sizeof v);
    std::memcpy(&m, columnMinima + c, sizeof m);
    m = v < m ? v : m;
    std::memcpy(columnMinima + c, &m, sizeof m);
  }
}

// Block minima of a map's 360 x 360 corner: x x x values, column fastest.
// A block's minimum is what a scan of its pixels, columns outer and rows
// inner, seeded with its first pixel, keeps when it takes every strictly
// smaller value: NaN when the first pixel is NaN, else the smallest of the
// others that are not NaN, of equal values (0 and -0) the first met. The
// corner streams through one row buffer: per block row, each column's
// minimum over the block's rows (first met of equal values kept), then per
// block the seed and its columns' minima in column order, which gives that
// same value.
void blockMinima(mrcImage* map, int64_t ss, double* line, double* columnMinima, double* minima) {
  zem::PixelLines lines;
  const bool addressable = zem::pixelLinesOf(map, &lines);
  const bool byLines = addressable && lines.bands == 1 && !lines.half;
  const int64_t x = kAngles / ss;
  // Rows repeat with the map's period, and a repeated row changes no
  // minimum: a block row needs at most that many rows.
  const int64_t rowsPerBlock = addressable ? std::min(ss, lines.layout.ny) : ss;
  for (int64_t n = 0; n < x; ++n) {
    double* blockRow = minima + n * x;
    std::fill(columnMinima, columnMinima + kAngles, std::numeric_limits<double>::infinity());
    for (int64_t l = n * ss; l < n * ss + rowsPerBlock; ++l) {
      loadAngleRow(map, byLines ? &lines : nullptr, l, line);
      if (l == n * ss)
        for (int64_t m = 0; m < x; ++m) blockRow[m] = line[m * ss];
      columnMinimaUpdate(line, columnMinima);
    }
    for (int64_t m = 0; m < x; ++m) {
      double cur = blockRow[m];
      if (std::isnan(cur)) continue;
      for (int64_t k = m * ss; k < m * ss + ss; ++k)
        cur = columnMinima[k] < cur ? columnMinima[k] : cur;
      blockRow[m] = cur;
    }
  }
}

// Plane a of `inter` from the block minima.
void storePlane(mrcImage* inter, const double* minima, int64_t x, int64_t a) {
  zem::withPixelView(inter, [&](auto view) {
    for (int64_t n = 0; n < x; ++n)
      for (int64_t m = 0; m < x; ++m) view.setAt(m, n, a, minima[n * x + m], mrcPixelRePart);
  });
}

// The minimum filter of one plane (nx x ny values, column fastest) at
// output pixel (i, j): the smallest value within reach - 1 of it on both
// axes, neighbours beyond the plane taken from its other end. Seeded with
// the pixel itself, so a NaN there stays and other NaNs are passed over;
// columns outer, rows inner, so that of equal values (0 and -0) the one a
// direct scan meets first wins.
double minimumAround(const double* plane, int64_t nx, int64_t ny, int64_t i, int64_t j,
                     int64_t reach) {
  double cur = plane[zem::wrapIndex(j, ny) * nx + zem::wrapIndex(i, nx)];
  for (int64_t k = i - (reach - 1); k <= i + (reach - 1); ++k) {
    const double* column = plane + zem::wrapIndex(k, nx);
    for (int64_t l = j - (reach - 1); l <= j + (reach - 1); ++l) {
      const double v = column[zem::wrapIndex(l, ny) * nx];
      if (cur > v) cur = v;
    }
  }
  return cur;
}

// The minimum filter of every plane of `inter` into `out` (both of the
// first map's mode, so one view type serves both). Each plane is read once
// as the values its pixels hold, then filtered from that copy.
void minimumFilter(mrcImage* inter, mrcImage* out, int64_t reach) {
  zem::PixelLayout to;
  if (!zem::pixelLayoutOf(out, &to)) return;
  zem::withPixelView(inter, [&](auto view) {
    const decltype(view) small(to);
    const int64_t nx = view.nx(), ny = view.ny();
    zem::Buffer<double> plane = zem::allocateArray<double>(nx * ny, kPurpose);
    for (int64_t a = 0; a < to.nz; ++a) {
      for (int64_t j = 0; j < ny; ++j)
        for (int64_t i = 0; i < nx; ++i) plane[j * nx + i] = view.getAt(i, j, a, mrcPixelRePart);
      for (int64_t i = 0; i < to.nx; ++i)
        for (int64_t j = 0; j < to.ny; ++j)
          small.setAt(i, j, a, minimumAround(plane.get(), nx, ny, i, j, reach), mrcPixelRePart);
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

  zem::Buffer<double> angleRow = zem::allocateArray<double>(2 * kAngles, kPurpose);
  zem::Buffer<double> minima = zem::allocateArray<double>(x * x, kPurpose);
  std::fseek(info.InML, 0L, SEEK_SET);
  for (int a = 0; a < z && stringGetFromFile(line, "", info.InML, stdout, kSilent) != nullptr; ++a) {
    mrcFileRead(&map, line, kReadMessage, 0);
    blockMinima(&map, ss, angleRow.get(), angleRow.get() + kAngles, minima.get());
    storePlane(&inter, minima.get(), x, a);
    releaseMap(&map);
  }

  minimumFilter(&inter, info.Out, reach);
  mrcImageFree(&inter, kPurpose);
  mrcStatDataSet(info.Out, 0);
}
