// lmrcImageEdgeAverage.cpp — segment means along the four edges of an
// image. Edges, strips, segments and messages: see lmrcImageEdgeAverage.h.
//
// Only the strips are read: the full rows of the bottom and top strips and
// the first and last `width` pixels of every row for the left and right
// ones, through the line engine (plane z = 0).
#include "lmrcImageEdgeAverage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "mrcPixelLines.h"
#include "zemInternal.h"

namespace {

constexpr const char* kPurpose = "in lmrcImageEdgeAverage";
constexpr int kBottom = 0, kRight = 1, kTop = 2, kLeft = 3;

// Sums and counts of the segments of one edge of length `length`.
struct EdgeSums {
  int64_t length = 0, segments = 0;
  zem::Buffer<double> sum;
  zem::Buffer<int64_t> count;

  EdgeSums(int64_t edgeLength, int64_t devide)
      : length(edgeLength),
        segments(devide),
        sum(zem::allocateArray<double>(devide, kPurpose)),
        count(zem::allocateArray<int64_t>(devide, kPurpose)) {}

  int64_t segmentStart(int64_t j) const { return j * length / segments; }

  // Adds values[c] for every coordinate c along the edge.
  void addAlong(const double* values) {
    for (int64_t j = 0; j < segments; ++j) {
      const int64_t end = segmentStart(j + 1);
      for (int64_t c = segmentStart(j); c < end; ++c) sum[j] += values[c];
      count[j] += end - segmentStart(j);
    }
  }

  // Adds `value` at coordinate c along the edge.
  void addAt(int64_t c, double value) {
    const int64_t j = ((c + 1) * segments - 1) / length;  // segmentStart(j) <= c < segmentStart(j + 1)
    sum[j] += value;
    ++count[j];
  }

  void storeInto(float** avg, float** count_) const {
    *avg = static_cast<float*>(memoryAllocate(zem::checkedBytes(segments, sizeof(float), kPurpose), kPurpose));
    *count_ = static_cast<float*>(memoryAllocate(zem::checkedBytes(segments, sizeof(float), kPurpose), kPurpose));
    for (int64_t j = 0; j < segments; ++j) {
      (*avg)[j] = count[j] == 0 ? 0.0f : static_cast<float>(sum[j] / static_cast<double>(count[j]));
      (*count_)[j] = static_cast<float>(count[j]);
    }
  }
};

}  // namespace

extern "C" void lmrcImageEdgeAverage(mrcImage* in, lmrcImageEdgeAverageInfo* info, long /*mode*/) {
  if (info->devide < 1) zem::fatal("Not supported devide in lmrcImageEdgeAverage: %d\n", info->devide);
  if (!zem::modeIn(zem::kPadRealModes, in->Header.Cont.Mode)) {
    zem::fatal("Not supported mrcImageMode in lmrcImageEdgeAverage: %d\n", in->Header.Cont.Mode);
  }
  zem::PixelLines lines;
  if (!zem::pixelLinesOf(in, &lines)) zem::fatal("lmrcImageEdgeAverage: the image has no pixels\n");
  const int64_t nx = lines.layout.nx, ny = lines.layout.ny;
  const int64_t rowsDeep = std::clamp<int64_t>(info->width, 1, ny);
  const int64_t columnsDeep = std::clamp<int64_t>(info->width, 1, nx);

  EdgeSums bottom(nx, info->devide), top(nx, info->devide);
  EdgeSums left(ny, info->devide), right(ny, info->devide);
  zem::Buffer<double> row = zem::allocateArray<double>(nx, kPurpose);
  for (int64_t y = 0; y < ny; ++y) {
    const int64_t start = lines.lineStart(y, 0);
    const bool inBottom = y < rowsDeep, inTop = y >= ny - rowsDeep;
    if (inBottom || inTop) {
      lines.load(start, nx, row.get());
    } else {
      lines.load(start, columnsDeep, row.get());
      lines.load(start + nx - columnsDeep, columnsDeep, row.get() + nx - columnsDeep);
    }
    if (inBottom) bottom.addAlong(row.get());
    if (inTop) top.addAlong(row.get());
    for (int64_t x = 0; x < columnsDeep; ++x) left.addAt(y, row[x]);
    for (int64_t x = nx - columnsDeep; x < nx; ++x) right.addAt(y, row[x]);
  }
  bottom.storeInto(&info->avg[kBottom], &info->count[kBottom]);
  right.storeInto(&info->avg[kRight], &info->count[kRight]);
  top.storeInto(&info->avg[kTop], &info->count[kTop]);
  left.storeInto(&info->avg[kLeft], &info->count[kLeft]);
}

extern "C" void lmrcImageEdgeAverageInfoFree(lmrcImageEdgeAverageInfo* info) {
  for (int k = 0; k < 4; ++k) {
    std::free(info->avg[k]);
    std::free(info->count[k]);
    info->avg[k] = nullptr;
    info->count[k] = nullptr;
  }
}
