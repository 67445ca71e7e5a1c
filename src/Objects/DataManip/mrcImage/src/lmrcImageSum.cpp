// lmrcImageSum.cpp — the sum of an image's pixel values (summation order,
// modes and messages in lmrcImageSum.h).
//
// The mode is resolved once; each block of values is summed by a kernel
// built for the widest vector unit there is. Each of the eight partial sums
// is its own chain of additions in the same order whatever the vector
// width, so every build and every machine gives the same bits, and the
// blocks are independent, so every thread count does too.
#include "lmrcImageSum.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "mrcImageModeTable.h"
#include "mrcPixelAccess.h"
#include "zemInternal.h"

namespace {

constexpr int64_t kBlockValues = 8192;
constexpr int kLanes = 8;

#define ZEM_SUM_CLONES \
  __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))

template <typename T>
inline double blockSumOf(const T* p, int64_t n) {
  double lane[kLanes] = {};
  int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (int k = 0; k < kLanes; ++k) lane[k] += static_cast<double>(p[i + k]);
  }
  double s = ((lane[0] + lane[4]) + (lane[1] + lane[5])) + ((lane[2] + lane[6]) + (lane[3] + lane[7]));
  for (; i < n; ++i) s += static_cast<double>(p[i]);
  return s;
}

ZEM_SUM_CLONES double blockSum(const uint8_t* p, int64_t n) { return blockSumOf(p, n); }
ZEM_SUM_CLONES double blockSum(const int16_t* p, int64_t n) { return blockSumOf(p, n); }
ZEM_SUM_CLONES double blockSum(const float* p, int64_t n) { return blockSumOf(p, n); }
ZEM_SUM_CLONES double blockSum(const double* p, int64_t n) { return blockSumOf(p, n); }

template <typename T>
double sumOf(const T* values, int64_t count) {
  const int64_t blocks = (count + kBlockValues - 1) / kBlockValues;
  std::vector<double> partial(static_cast<size_t>(blocks));
  const int threads = zemThreads();
#pragma omp parallel for schedule(static) num_threads(threads) if (blocks > 1)
  for (int64_t b = 0; b < blocks; ++b) {
    const int64_t first = b * kBlockValues;
    partial[static_cast<size_t>(b)] = blockSum(values + first, std::min(kBlockValues, count - first));
  }
  double total = 0.0;
  for (double s : partial) total += s;
  return total;
}

}  // namespace

extern "C" double lmrcImageSum(const mrcImage* in) {
  const mrcImageMode mode = in->Header.Cont.Mode;
  if (!zem::modeIn(zem::kImageSetStatisticsModes, mode))
    zem::fatal("Not supported in lmrcImageSum : mode %d\n", static_cast<int>(mode));
  zem::PixelLayout layout;
  if (!zem::pixelLayoutOf(in, &layout)) zem::fatal("Image has no pixels in lmrcImageSum\n");
  const int64_t count = layout.lineLen * layout.ny * layout.nz;
  return zem::withBandType(layout.info->band, [&](auto band) {
    using T = decltype(band);
    return sumOf(reinterpret_cast<const T*>(layout.base), count);
  });
}
