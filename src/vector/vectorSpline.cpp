// Natural cubic spline tables over float vectors, and their evaluation;
// plane curves parameterised by cumulative chord length.
//
// The table holds one sixth of the second derivative at each abscissa. It
// solves the tridiagonal system
//   h[i-1] z[i-1] + 2 (h[i-1] + h[i]) z[i] + h[i] z[i+1] = slope[i] - slope[i-1]
// for i = 1 .. n-2 with z[0] = z[n-1] = 0, by one forward elimination and
// one back substitution. Rounding follows the tables being float: interval
// widths, ordinate differences and doubled spans are formed in single
// precision, everything else in double, and every value that goes into z
// is rounded to single precision there and read back from there.
#include "zemVector.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vectorStorage.h"

namespace {

using zem::vector::ScratchArray;
using zem::vector::scratchArray;

// The bucket starts of this thread's knot index (below).
thread_local ScratchArray<uint32_t> knotIndexStarts;

// Index of the first point that does not lie strictly right of the one
// before it (comparisons with not-a-number fail too), or 0 when all do.
unsigned long firstNonIncreasing(const float* x, unsigned long n) {
  for (unsigned long i = 1; i < n; ++i) {
    if (!(x[i] > x[i - 1])) return i;
  }
  return 0;
}

// Width of interval i, formed in single precision. Recomputed where it is
// needed rather than kept in a working array: a million-point table then
// needs one scratch array, not two, and most of the cost of a large table
// is the first touch of fresh scratch pages.
inline double width(const float* x, unsigned long i) {
  const float h = x[i + 1] - x[i];
  return h;
}

// Slope of interval i: the rise in single precision over the width.
inline double slope(const float* x, const float* y, unsigned long i) {
  const float rise = y[i + 1] - y[i];
  return rise / width(x, i);
}

// The table of n >= 3 points with strictly increasing x.
void splineTable(const float* x, const float* y, float* z, unsigned long n) {
  // u holds the pivots of the elimination, u[1] .. u[n-2]. The slopes of
  // the intervals are formed as the elimination reaches them, in the same
  // precision as if they were kept, so the forward pass is one pass.
  auto u = scratchArray<double>(n, "in lVectorSplineTableMake");

  z[0] = 0.0f;
  z[n - 1] = 0.0f;
  double rightSlope = slope(x, y, 1);
  z[1] = static_cast<float>((rightSlope - slope(x, y, 0)) - z[0] * width(x, 0));
  u[1] = 2.0f * (x[2] - x[0]);
  for (unsigned long i = 0; i + 4 <= n; ++i) {
    const double leftSlope = rightSlope;
    rightSlope = slope(x, y, i + 2);
    const double h = width(x, i + 1);
    const double factor = h / u[i + 1];
    z[i + 2] = static_cast<float>((rightSlope - leftSlope) - z[i + 1] * factor);
    const float span = 2.0f * (x[i + 3] - x[i + 1]);
    u[i + 2] = span - factor * h;
  }
  z[n - 2] = static_cast<float>(z[n - 2] - z[n - 1] * width(x, n - 2));

  for (unsigned long k = n - 2; k >= 1; --k) {
    z[k] = static_cast<float>((z[k] - z[k + 1] * width(x, k)) / u[k]);
  }
}

// Interval k of the cubic that serves x: with j the smallest index whose
// abscissa is >= x (j = n - 1 when there is none), k = j - 1, or 0 when
// j = 0. So the first interval serves everything up to x[1] and the last
// one everything right of x[n-2]; not-a-number gives j = 0. n >= 2.
// The search halves its range without branches on the data, so that random
// abscissae cost no mispredicted jumps.
unsigned long binaryIntervalOf(const float* x, unsigned long n, double at) {
  const float* base = x;
  unsigned long length = n - 1;  // j lies in [0, n - 1]
  while (length > 1) {
    const unsigned long half = length / 2;
    // Both places the next step may look at, fetched while this one waits.
    __builtin_prefetch(base + half / 2);
    __builtin_prefetch(base + half + half / 2);
    base = (at > base[half]) ? base + half : base;
    length -= half;
  }
  const unsigned long j = static_cast<unsigned long>(base - x) + ((at > *base) ? 1 : 0);
  return j == 0 ? 0 : j - 1;
}

// The guess (below) of the table whose hints a thread set up last, shared
// by all threads: an evaluation on that table finds its interval without
// reaching its own thread's data. Every field is read and written on its
// own, without order; a reader may so combine fields of two tables, but
// the interval a guess gives is always checked against the table itself,
// and the index stays inside the caller's table whatever the fields hold.
struct SharedGuess {
  std::atomic<const float*> x{nullptr};
  std::atomic<unsigned long> n{0};
  std::atomic<double> origin{0.0}, scale{0.0};
  std::atomic<unsigned long> buckets{0};
};
SharedGuess sharedGuess;

// The interval of at in the table (x, n) of 4096 points or more, from even
// spacing over `buckets` buckets from origin: j in [b - 1, b + 3] for the
// bucket b of at, found by four comparisons without branches, so that
// evaluations in a row overlap their memory accesses instead of waiting for
// each other's mispredicted jumps; y and z are fetched meanwhile. False,
// with *k untouched, when the check on the table fails: left of the table,
// right of x[n-2], not-a-number, or abscissae too uneven for the guess.
inline bool guessedInterval(const float* x, unsigned long n, double at, const float* y,
                            const float* z, double origin, double scale, unsigned long buckets,
                            unsigned long* k) {
  const double position = (at - origin) * scale;
  unsigned long b = 0;
  if (position > 0.0) {
    b = position < static_cast<double>(buckets) ? static_cast<unsigned long>(position)
                                                : buckets - 1;
  }
  const unsigned long guess = std::min<unsigned long>(b == 0 ? 0 : b - 1, n - 4);
  __builtin_prefetch(y + guess + 1);
  __builtin_prefetch(z + guess + 1);
  const unsigned long j = guess + (x[guess] < at) + (x[guess + 1] < at) + (x[guess + 2] < at) +
                          (x[guess + 3] < at);
  if (j >= 1 && j < n && x[j - 1] < at && x[j] >= at) {
    *k = j - 1;
    return true;
  }
  return false;
}

// A bucket index over the abscissae of one large table, so that an
// evaluation finds its interval with one or two memory accesses instead of
// a binary search whose every step over a table of megabytes misses the
// caches.
//
// The range [x[0], x[n-1]] is cut into n - 1 equal buckets; bucketOf is
// monotone (a difference, a product and a truncation, each rounding
// monotonically). For evenly spaced abscissae bucket b holds about knot b,
// so the interval is first looked for around index b itself: that guess
// needs no memory of its own, and the table's abscissae, ordinates and
// entries near b are fetched at once. When the abscissae are too uneven for
// the guess, start[b], the first index whose abscissa falls in bucket b or
// later, narrows the search: for strictly increasing abscissae the smallest
// j with x[j] >= at lies in [start[b], start[b+1]] for the bucket b of at,
// since every abscissa of an earlier bucket is below at and every one of a
// later bucket above it.
//
// Guess and index are only hints: the interval they give is confirmed by
// x[j-1] < at <= x[j] on the table itself, which for increasing abscissae
// holds for exactly one j, and the binary search decides whenever that
// fails (a table changed since its bounds were taken). So the interval is
// always the binary search's.
//
// Each thread keeps the hints of one table, known by its abscissa array and
// size. The guess is set up from the first and last abscissa when an
// evaluation first meets the table; the bucket starts are made once the
// guess has failed often enough to pay for them. Both are dropped when the
// table is made again.
class KnotIndex {
 public:
  // The interval of at in the table (x, n); y and z are the table's other
  // arrays, fetched early. The guess is tried inline: a table met before,
  // and at inside it, is the common case of a long run of evaluations.
  inline __attribute__((always_inline)) unsigned long intervalOf(const float* x, unsigned long n,
                                                                 double at, const float* y,
                                                                 const float* z) {
    unsigned long k;
    if (x == x_ && n == n_ && guessReady_ &&
        guessedInterval(x, n, at, y, z, origin_, scale_, buckets_, &k)) {
      return k;
    }
    return intervalOtherwise(x, n, at, y, z);
  }

  // Where the guess does not serve: outside the table, uneven abscissae, a
  // table not met before, or a small one.
  __attribute__((noinline)) unsigned long intervalOtherwise(const float* x, unsigned long n,
                                                            double at, const float* y,
                                                            const float* z) {
    if (x != x_ || n != n_) adopt(x, n);
    if (guessReady_) {
      if (!(at > x[0])) return 0;  // left of the table, at x[0], not a number
      if (at > x[n - 2]) return n - 2;
      if (indexReady_) {
        const unsigned long b = bucketOf(at);
        // Most buckets hold one abscissa or two.
        const unsigned long first = std::min<unsigned long>(start_[b], n - 2);
        __builtin_prefetch(y + first);
        __builtin_prefetch(z + first);
        unsigned long j = first + (x[first] < at) + (x[first + 1] < at);
        if (j >= 1 && j < n && x[j - 1] < at && x[j] >= at) return j - 1;
        // A crowded bucket: its own range, searched.
        const unsigned long end = std::min<unsigned long>(start_[b + 1], n - 2);
        if (first < end) {
          j = first + lowerBound(x + first, end - first, at);
          if (j >= 1 && x[j - 1] < at && x[j] >= at) return j - 1;
        }
      } else if (++misses_ >= n / 64) {
        build();
      }
    }
    return binaryIntervalOf(x, n, at);
  }

  // The table (x, n) is being made again: its hints no longer fit it.
  void forget(const float* x, unsigned long n) {
    if (sharedGuess.x.load(std::memory_order_relaxed) == x) {
      sharedGuess.x.store(nullptr, std::memory_order_relaxed);
    }
    if (x == x_ && n == n_) {
      x_ = nullptr;
      n_ = 0;
      guessReady_ = false;
      indexReady_ = false;
    }
  }

 private:
  static constexpr unsigned long kSmallestIndexed = 4096;  // smaller tables stay in cache

  // Index of the first of the length abscissae at p that is >= at, or
  // length when none is.
  static unsigned long lowerBound(const float* p, unsigned long length, double at) {
    unsigned long lo = 0, hi = length;
    while (lo < hi) {
      const unsigned long mid = lo + (hi - lo) / 2;
      if (p[mid] >= at) hi = mid; else lo = mid + 1;
    }
    return lo;
  }

  unsigned long bucketOf(double at) const {
    const double position = (at - origin_) * scale_;
    if (!(position > 0.0)) return 0;
    if (!(position < static_cast<double>(buckets_))) return buckets_ - 1;
    return static_cast<unsigned long>(position);
  }

  // The first evaluation on (x, n) since it was last made or met: the
  // buckets span its abscissae as they are now. Small tables, and ranges
  // that are empty or not finite, get no hints.
  void adopt(const float* x, unsigned long n) {
    x_ = x;
    n_ = n;
    guessReady_ = false;
    indexReady_ = false;
    misses_ = 0;
    if (n < kSmallestIndexed || n > UINT32_MAX) return;
    const double low = x[0], high = x[n - 1];
    if (!(high > low) || !std::isfinite(high - low)) return;
    origin_ = low;
    buckets_ = n - 1;
    scale_ = static_cast<double>(buckets_) / (high - low);
    guessReady_ = true;
    constexpr auto relaxed = std::memory_order_relaxed;
    sharedGuess.x.store(nullptr, relaxed);
    sharedGuess.origin.store(origin_, relaxed);
    sharedGuess.scale.store(scale_, relaxed);
    sharedGuess.buckets.store(buckets_, relaxed);
    sharedGuess.n.store(n, relaxed);
    sharedGuess.x.store(x, relaxed);
  }

  // The bucket starts, over the buckets adopt() set up.
  void build() {
    misses_ = 0;
    const unsigned long buckets = buckets_;
    if (capacity_ < buckets + 1) {
      ScratchArray<uint32_t>& block = knotIndexStarts;
      block.reset(static_cast<uint32_t*>(std::malloc((buckets + 1) * sizeof(uint32_t))));
      start_ = block.get();
      capacity_ = start_ ? buckets + 1 : 0;
      if (!start_) return;  // no room: the binary search serves
    }
    unsigned long b = 0;
    for (unsigned long j = 0; j < n_; ++j) {
      const unsigned long last = bucketOf(x_[j]);
      while (b <= last) start_[b++] = static_cast<uint32_t>(j);
    }
    while (b <= buckets) start_[b++] = static_cast<uint32_t>(n_);
    indexReady_ = true;
  }

  const float* x_ = nullptr;
  unsigned long n_ = 0;
  unsigned long misses_ = 0;
  bool guessReady_ = false, indexReady_ = false;
  double origin_ = 0.0, scale_ = 0.0;
  unsigned long buckets_ = 0;
  uint32_t* start_ = nullptr;  // the block of knotIndexStarts
  unsigned long capacity_ = 0;
};

// The index itself is plain data, set up without code, so that reaching it
// from an evaluation costs no check for a first use on the thread; the
// bucket starts are owned apart and released when the thread ends.
thread_local KnotIndex knotIndex;

// The interval of at in the table (x, n): by the shared guess when it is
// that of this table, otherwise by this thread's hints.
inline unsigned long intervalOf(const float* x, unsigned long n, double at, const float* y,
                                const float* z) {
  constexpr auto relaxed = std::memory_order_relaxed;
  unsigned long k;
  if (sharedGuess.x.load(relaxed) == x && sharedGuess.n.load(relaxed) == n &&
      guessedInterval(x, n, at, y, z, sharedGuess.origin.load(relaxed),
                      sharedGuess.scale.load(relaxed), sharedGuess.buckets.load(relaxed), &k)) {
    return k;
  }
  return knotIndex.intervalOf(x, n, at, y, z);
}

inline double cubicOn(const float* x, const float* y, const float* z, unsigned long k, double at) {
  const double h = width(x, k);
  const float rise = y[k + 1] - y[k];
  const float bend = z[k + 1] - z[k];
  const float threeZ = 3.0f * z[k];
  const float twoZPlusNext = 2.0f * z[k] + z[k + 1];
  const double t = at - x[k];
  return y[k] + t * (rise / h - h * twoZPlusNext + t * (threeZ + t * bend / h));
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
// The common case of a long run of evaluations on a large table, kept short
// so that the processor overlaps the memory accesses of many evaluations:
// the shared guess of this table (as guessedInterval makes it) and one
// check of its four abscissae, x[g + i] < at for i = 0 .. 3 as bits. The
// interval is taken only when those bits are 1, 11 or 111, that is when
// x[j - 1] < at <= x[j] holds for one j in g + 1 .. g + 3: the very check
// guessedInterval makes, on a subset of the cases it takes. False, with
// *k untouched, when the table is not that of the guess or the check fails
// (the full search then decides).
inline bool quickInterval(const float* x, unsigned long n, double at, const float* y, const float* z,
                          unsigned long* k) {
  constexpr auto relaxed = std::memory_order_relaxed;
  if (n < 4 || sharedGuess.x.load(relaxed) != x || sharedGuess.n.load(relaxed) != n) return false;
  const double position = (at - sharedGuess.origin.load(relaxed)) * sharedGuess.scale.load(relaxed);
  // The first of the four abscissae: one before the bucket, inside the
  // table (n >= 4096 here); not-a-number gives 0 and fails the check.
  double first = position - 1.0;
  if (!(first > 0.0)) first = 0.0;
  const double last = static_cast<double>(static_cast<long>(n) - 4);
  if (first > last) first = last;
  const auto g = static_cast<unsigned long>(static_cast<long>(first));
  __builtin_prefetch(y + g + 1);
  __builtin_prefetch(z + g + 1);
#if defined(__SSE2__)
  const __m128d a = _mm_set1_pd(at);
  const __m128d low = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + g))));
  const __m128d high =
      _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + g + 2))));
  const unsigned bits = static_cast<unsigned>(_mm_movemask_pd(_mm_cmplt_pd(low, a)) |
                                              _mm_movemask_pd(_mm_cmplt_pd(high, a)) << 2);
#else
  const unsigned bits = (x[g] < at) | (x[g + 1] < at) << 1 | (x[g + 2] < at) << 2 | (x[g + 3] < at) << 3;
#endif
  if (bits != 1 && bits != 3 && bits != 7) return false;
  *k = g + (bits >> 1) - (bits >> 2);
  return true;
}

// Evaluation where quickInterval does not serve.
__attribute__((noinline)) double splineOtherwise(const float* x, const float* y, const float* z,
                                                 unsigned long n, double at) {
  return cubicOn(x, y, z, intervalOf(x, n, at, y, z), at);
}

}  // namespace

extern "C" void lVectorSplineTableMake(const floatVector* X, const floatVector* Y, floatVector* Z) {
  const unsigned long n = X->size;
  if (Y->size != n || Z->size != n) {
    std::fprintf(stderr, "The size is wrong !: x: %ld y: %ld z: %ld\n", static_cast<long>(X->size),
                 static_cast<long>(Y->size), static_cast<long>(Z->size));
    return;
  }
  if (n < 3) {
    std::fprintf(stderr, "Too few points in lVectorSplineTableMake: %ld (3 needed)\n",
                 static_cast<long>(n));
    return;
  }
  if (const unsigned long bad = firstNonIncreasing(X->data, n)) {
    std::fprintf(stderr, "The abscissae do not increase at point %ld in lVectorSplineTableMake\n",
                 static_cast<long>(bad));
    return;
  }
  knotIndex.forget(X->data, n);
  splineTable(X->data, Y->data, Z->data, n);
}

extern "C" double lVectorSpline(const floatVector* X, const floatVector* Y, const floatVector* Z,
                                double x) {
  const unsigned long n = X->size;
  if (n < 2 || Y->size != n || Z->size != n) return notANumber;
  unsigned long k;
  if (quickInterval(X->data, n, x, Y->data, Z->data, &k)) return cubicOn(X->data, Y->data, Z->data, k, x);
  return splineOtherwise(X->data, Y->data, Z->data, n, x);
}

extern "C" void lVectorSplineTable2DMake(floatVector* T, const floatVector* X, const floatVector* Y,
                                         floatVector* Zx, floatVector* Zy) {
  const unsigned long n = T->size;
  if (X->size != n || Y->size != n || Zx->size != n || Zy->size != n) {
    std::fprintf(stderr, "The size is wrong !: p: %ld x: %ld y: %ld a: %ld b:%ld \n",
                 static_cast<long>(T->size), static_cast<long>(X->size),
                 static_cast<long>(Y->size), static_cast<long>(Zx->size),
                 static_cast<long>(Zy->size));
    return;
  }
  if (n < 3) {
    std::fprintf(stderr, "Too few points in lVectorSplineTable2DMake: %ld (3 needed)\n",
                 static_cast<long>(n));
    return;
  }
  // The chord lengths go to T only once they are known to grow, so that a
  // rejected curve leaves T as it was.
  auto chord = scratchArray<float>(n, "in lVectorSplineTable2DMake");
  const float* px = X->data;
  const float* py = Y->data;
  chord[0] = 0.0f;
  for (unsigned long i = 1; i < n; ++i) {
    const float dx = px[i] - px[i - 1];
    const float dy = py[i] - py[i - 1];
    const double step = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    chord[i] = static_cast<float>(chord[i - 1] + step);
  }
  if (const unsigned long bad = firstNonIncreasing(chord.get(), n)) {
    std::fprintf(stderr,
                 "The chord length does not increase at point %ld in lVectorSplineTable2DMake\n",
                 static_cast<long>(bad));
    return;
  }
  knotIndex.forget(T->data, n);
  std::copy(chord.get(), chord.get() + n, T->data);
  splineTable(T->data, px, Zx->data, n);
  splineTable(T->data, py, Zy->data, n);
}

extern "C" void lVectorSpline2D(double* xt, double* yt, const floatVector* T, const floatVector* X,
                                const floatVector* Y, const floatVector* Zx, const floatVector* Zy,
                                double t) {
  const unsigned long n = T->size;
  if (n < 2 || X->size != n || Y->size != n || Zx->size != n || Zy->size != n) {
    *xt = notANumber;
    *yt = notANumber;
    return;
  }
  // Both coordinates share the parameter table, hence the interval.
  const unsigned long k = intervalOf(T->data, n, t, X->data, Zx->data);
  *xt = cubicOn(T->data, X->data, Zx->data, k, t);
  *yt = cubicOn(T->data, Y->data, Zy->data, k, t);
}
