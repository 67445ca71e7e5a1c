// lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod.cpp — Otsu's
// threshold over a histogram from the image's minimum to its maximum (see
// the header for the bin convention and the special cases).
#include "lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod.h"

#include <cmath>
#include <cstdint>

#include "mrcPixelAccess.h"
#include "zemInternal.h"

namespace {

constexpr const char* kRoutine = "lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod";

// Bins of equal width from lo: bin b is (edge(b - 1), edge(b)].
struct Bins {
  double lo, width;
  int64_t count;
  double edge(int64_t b) const { return lo + static_cast<double>(b + 1) * width; }
  // The bin of v (lo <= v <= the largest value): a first guess by division,
  // then settled against the very edges edge() gives.
  int64_t of(double v) const {
    const double guess = std::ceil((v - lo) / width) - 1.0;
    int64_t b = guess >= 0.0 ? (guess < static_cast<double>(count - 1) ? static_cast<int64_t>(guess)
                                                                        : count - 1)
                              : 0;
    while (b > 0 && v <= edge(b - 1)) --b;
    while (b < count - 1 && v > edge(b)) ++b;
    return b;
  }
};

struct Range {
  double min = 0.0, max = 0.0;
  bool any = false;
};

template <class View>
Range finiteRange(const View& view) {
  Range r;
  const int64_t n = view.storedCount();
  for (int64_t i = 0; i < n; ++i) {
    const double v = view.stored(i).re;
    if (!std::isfinite(v)) continue;
    if (!r.any) {
      r.min = r.max = v;
      r.any = true;
    } else if (v < r.min) {
      r.min = v;
    } else if (v > r.max) {
      r.max = v;
    }
  }
  return r;
}

// The split k (lower class bins 0 .. k) with the largest between-class
// variance, the first on ties.
int64_t otsuSplit(const int64_t* histogram, int64_t levels) {
  double total = 0.0, weightedTotal = 0.0;
  for (int64_t b = 0; b < levels; ++b) {
    total += static_cast<double>(histogram[b]);
    weightedTotal += static_cast<double>(b) * static_cast<double>(histogram[b]);
  }
  double lowerCount = 0.0, lowerWeighted = 0.0, best = -1.0;
  int64_t split = 0;
  for (int64_t k = 0; k + 1 < levels; ++k) {
    lowerCount += static_cast<double>(histogram[k]);
    lowerWeighted += static_cast<double>(k) * static_cast<double>(histogram[k]);
    const double upperCount = total - lowerCount;
    if (lowerCount == 0.0 || upperCount == 0.0) continue;
    const double meanLower = lowerWeighted / lowerCount;
    const double meanUpper = (weightedTotal - lowerWeighted) / upperCount;
    const double d = meanLower - meanUpper;
    const double variance = (lowerCount / total) * (upperCount / total) * d * d;
    if (variance > best) {
      best = variance;
      split = k;
    }
  }
  return split;
}

}  // namespace

extern "C" double lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod(mrcImage* img,
                                                                                int levels,
                                                                                int /*mode*/) {
  if (!zem::modeIn(zem::kOneBandRealModes, img->Header.Cont.Mode)) {
    zem::fatal("Not supported mode %d in %s\n", img->Header.Cont.Mode, kRoutine);
  }
  if (levels < 2) zem::fatal("Not supported level count %d in %s\n", levels, kRoutine);

  const auto threshold = zem::withPixelView(img, [&](auto view) -> double {
    const Range range = finiteRange(view);
    if (!range.any) return 0.0;
    if (range.min == range.max) return range.min;
    const Bins bins{range.min, (range.max - range.min) / levels, levels};
    zem::Buffer<int64_t> histogram = zem::allocateArray<int64_t>(levels, kRoutine);
    const int64_t n = view.storedCount();
    for (int64_t i = 0; i < n; ++i) {
      const double v = view.stored(i).re;
      if (std::isfinite(v)) ++histogram[bins.of(v)];
    }
    return bins.edge(otsuSplit(histogram.get(), levels));
  });
  return threshold.value_or(0.0);
}
