// lmrcImageConvolution.cpp — the kernel-weighted neighbourhood sum of a real
// image (see lmrcImageArithmetic.h for what it computes and its conventions).
//
// How it is fast without changing the result:
//  - Each output pixel is summed in double in the order kernel z, kernel y,
//    kernel x, starting from 0, exactly as a direct loop would. Only whole
//    rows of taps that fall outside the image are skipped (they would add
//    nothing). Where the processor has fused multiply-adds the compiler
//    uses them: a float pixel times a float weight is exact in double, so
//    for float images and kernels the fused form gives the bits of a
//    multiply and an add; with double operands it may differ in the last
//    place (it rounds once instead of twice).
//  - Output rows are worked in register blocks of several vectors (enough
//    independent sums to cover the adders' latency); every tap is a
//    multiply-add of a shifted input row, with no per-pixel test. The left
//    and right border strips, where some taps fall outside the row, go
//    through a short scalar loop of their own.
//  - Input rows are widened to double once per thread into a small cache of
//    kernel-height × kernel-depth rows (double images are read in place).
//  - The row kernel is compiled for AVX-512, AVX2 and baseline x86-64; each
//    call takes the widest the processor runs.
//  - Output rows (over all sections) are split into equal contiguous ranges,
//    one per OpenMP thread; each pixel's sum does not depend on the split,
//    so any thread count gives the same bits.
//
// Where the time goes (1024 x 1024 float image, 5 x 5 kernel, one core):
// 26.2 million multiply-adds in double, at most eight a cycle on a unit
// with two 256-bit multiply-add pipes, are 1.5 ms at 2.1 GHz; widening the
// input and narrowing the output are two more passes over 4 MB each. A
// single-precision sum would halve the arithmetic but not keep sums that
// cancel within 1e-6 of the double result, so the sum stays in double.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "lmrcImageArithmetic.h"
#include "mrcPixelLines.h"
#include "zemInternal.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

using zem::PixelLines;

constexpr const char* kPurpose = "in lmrcImageConvolution";

// Images smaller than this many multiply-adds run on one thread: starting
// the team would cost more than it saves.
constexpr double kParallelWork = 2.0e5;

// The arguments of one output row. rows[t] is the input row of the t-th tap
// row inside the image (in kernel z, kernel y order), weights[t] its kx
// weights; sum[x] for x in 0 .. nx - 1 receives sum over t, p of
// weights[t][p] * rows[t][x + p - hx] taken over the taps inside
// 0 .. nx - 1, in that order.
#define ZEM_CONVOLVE_ROW_ARGS                                                            \
  double *__restrict sum, const double *const *__restrict rows,                          \
      const double *const *__restrict weights, int64_t taps, int64_t nx, int64_t kx,     \
      int64_t hx
#define ZEM_CONVOLVE_ROW_PASS sum, rows, weights, taps, nx, kx, hx

// Vectors of doubles: two (SSE), four (AVX) and eight (AVX-512). On a unit
// narrower than the type the compiler splits each operation.
typedef double Pair __attribute__((vector_size(2 * sizeof(double))));
typedef double Quad __attribute__((vector_size(4 * sizeof(double))));
typedef double Oct __attribute__((vector_size(8 * sizeof(double))));

// Interior pixels x .. end - 1 (every tap inside the row) in register
// blocks of Acc vectors V, as many whole blocks as fit; returns the first
// pixel not done. Each lane sums its taps in the direct order.
template <typename V, int Acc>
__attribute__((always_inline)) inline int64_t convolveBlocks(ZEM_CONVOLVE_ROW_ARGS, int64_t x,
                                                             int64_t end) {
  (void)nx;
  constexpr int64_t kLanes = sizeof(V) / sizeof(double);
  constexpr int64_t kBlock = kLanes * Acc;
  for (; x + kBlock <= end; x += kBlock) {
    V acc[Acc];
    for (int a = 0; a < Acc; ++a) acc[a] = V{};
    for (int64_t t = 0; t < taps; ++t) {
      const double* from = rows[t] + (x - hx);
      const double* w = weights[t];
      for (int64_t p = 0; p < kx; ++p) {
        const double wp = w[p];
        for (int a = 0; a < Acc; ++a) {
          V in;
          std::memcpy(&in, from + p + a * kLanes, sizeof in);
          acc[a] += wp * in;
        }
      }
    }
    for (int a = 0; a < Acc; ++a) std::memcpy(sum + x + a * kLanes, &acc[a], sizeof acc[a]);
  }
  return x;
}

// One output row: the interior in blocks of Acc vectors V, then of single
// pairs, then pixel by pixel with the border strips, where some taps fall
// outside the row.
template <typename V, int Acc>
__attribute__((always_inline)) inline void convolveRowWith(ZEM_CONVOLVE_ROW_ARGS) {
  const int64_t first = std::min(hx, nx);
  const int64_t end = std::max(first, nx - (kx - 1 - hx));
  int64_t x = convolveBlocks<V, Acc>(ZEM_CONVOLVE_ROW_PASS, first, end);
  x = convolveBlocks<V, 1>(ZEM_CONVOLVE_ROW_PASS, x, end);
  x = convolveBlocks<Pair, 1>(ZEM_CONVOLVE_ROW_PASS, x, end);
  auto scalar = [&](int64_t at) {
    const int64_t pFirst = std::max<int64_t>(0, hx - at);
    const int64_t pEnd = std::min(kx, nx - at + hx);
    double s = 0.0;
    for (int64_t t = 0; t < taps; ++t) {
      const double* row = rows[t];
      const double* w = weights[t];
      for (int64_t p = pFirst; p < pEnd; ++p) s += w[p] * row[at - hx + p];
    }
    sum[at] = s;
  };
  for (; x < end; ++x) scalar(x);
  for (int64_t b = 0; b < first; ++b) scalar(b);
  for (int64_t b = end; b < nx; ++b) scalar(b);
}

// The row kernels: AVX-512 (eight 8-lane accumulators), AVX2 (eight
// 4-lane accumulators) and baseline x86-64 (four 4-lane accumulators in SSE
// pairs); enough independent sums keep the adders busy through their
// latency. Builds for other processors or compilers have the baseline only.
void convolveRowBase(ZEM_CONVOLVE_ROW_ARGS) { convolveRowWith<Quad, 4>(ZEM_CONVOLVE_ROW_PASS); }
using ConvolveRow = void (*)(ZEM_CONVOLVE_ROW_ARGS);
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZEM_CONVOLVE_ROW_WIDE 1
__attribute__((target("arch=x86-64-v4"))) void convolveRowV4(ZEM_CONVOLVE_ROW_ARGS) {
  convolveRowWith<Oct, 8>(ZEM_CONVOLVE_ROW_PASS);
}
__attribute__((target("arch=x86-64-v3"))) void convolveRowV3(ZEM_CONVOLVE_ROW_ARGS) {
  convolveRowWith<Quad, 8>(ZEM_CONVOLVE_ROW_PASS);
}
#endif

}  // namespace

// Test hook: a program (a test) may define and export
//   extern "C" int zemTestConvolutionWidest(void);
// returning the widest row kernel the convolution may use (0 baseline,
// 1 AVX2, 2 AVX-512), so that every kernel can be checked on one machine.
// Weak and undefined in libzem: for every other program nothing changes.
extern "C" int zemTestConvolutionWidest(void) __attribute__((weak));

namespace {

// The widest row kernel this processor runs (and the test hook allows).
// Asked once per call: the processor query is a load of a flag.
ConvolveRow pickConvolveRow() {
#ifdef ZEM_CONVOLVE_ROW_WIDE
  const int widest = zemTestConvolutionWidest != nullptr ? zemTestConvolutionWidest() : 2;
  __builtin_cpu_init();
  if (widest >= 2 && __builtin_cpu_supports("x86-64-v4")) return convolveRowV4;
  if (widest >= 1 && __builtin_cpu_supports("x86-64-v3")) return convolveRowV3;
#endif
  return convolveRowBase;
}

struct Geometry {
  int64_t nx, ny, nz, kx, ky, kz, hx, hy, hz;
};

// Input rows widened to double, kept for as long as their slot is not
// needed by another row: slot (zi mod kz, yi mod ky) holds row (yi, zi).
class RowCache {
 public:
  RowCache(const PixelLines& src, const Geometry& g, bool inPlace)
      : src_(src), g_(g), inPlace_(inPlace), slots_(g.ky * g.kz),
        keys_(zem::allocateArray<int64_t>(2 * slots_, kPurpose)),
        rows_(zem::allocateArray<double>(inPlace ? 1 : slots_ * g.nx, kPurpose)) {
    for (int64_t i = 0; i < 2 * slots_; ++i) keys_[i] = -1;
  }

  const double* row(int64_t yi, int64_t zi) {
    const int64_t first = src_.lineStart(yi, zi);
    if (inPlace_) return src_.typed<double>() + first;
    const int64_t slot = (zi % g_.kz) * g_.ky + yi % g_.ky;
    double* at = rows_.get() + slot * g_.nx;
    if (keys_[2 * slot] != yi || keys_[2 * slot + 1] != zi) {
      src_.load(first, g_.nx, at);
      keys_[2 * slot] = yi;
      keys_[2 * slot + 1] = zi;
    }
    return at;
  }

 private:
  const PixelLines& src_;
  const Geometry& g_;
  bool inPlace_;
  int64_t slots_;
  zem::Buffer<int64_t> keys_;
  zem::Buffer<double> rows_;
};

// Output rows first .. end - 1 (row index = z * ny + y).
void convolveRows(const PixelLines& out, const PixelLines& src, const Geometry& g,
                  const double* weights, ConvolveRow convolveRow, int64_t first, int64_t end) {
  if (first >= end) return;
  const bool inPlace = src.layout.info->band == zem::BandType::Float64;
  RowCache cache(src, g, inPlace);
  zem::Buffer<double> sum = zem::allocateArray<double>(g.nx, kPurpose);
  zem::Buffer<const double*> rows = zem::allocateArray<const double*>(g.ky * g.kz, kPurpose);
  zem::Buffer<const double*> tapWeights = zem::allocateArray<const double*>(g.ky * g.kz, kPurpose);
  for (int64_t index = first; index < end; ++index) {
    const int64_t z = index / g.ny, y = index % g.ny;
    int64_t taps = 0;
    for (int64_t r = 0; r < g.kz; ++r) {
      const int64_t zi = z + r - g.hz;
      if (zi < 0 || zi >= g.nz) continue;
      for (int64_t q = 0; q < g.ky; ++q) {
        const int64_t yi = y + q - g.hy;
        if (yi < 0 || yi >= g.ny) continue;
        rows[taps] = cache.row(yi, zi);
        tapWeights[taps] = weights + (r * g.ky + q) * g.kx;
        ++taps;
      }
    }
    convolveRow(sum.get(), rows.get(), tapWeights.get(), taps, g.nx, g.kx, g.hx);
    out.store(out.lineStart(y, z), g.nx, sum.get());
  }
}

// The typed convolution of real images; false (nothing done) when an
// operand is not a real image the typed path can address, or the output's
// sizes differ from the input's.
bool convolutionTyped(mrcImage* out, mrcImage* in, mrcImage* kernel) {
  PixelLines o, src, k;
  if (!zem::pixelLinesOf(out, &o) || !zem::pixelLinesOf(in, &src) || !zem::pixelLinesOf(kernel, &k))
    return false;
  if (o.half || src.half || k.half || o.bands != 1 || src.bands != 1 || k.bands != 1) return false;
  if (o.layout.nx != src.layout.nx || o.layout.ny != src.layout.ny || o.layout.nz != src.layout.nz)
    return false;

  const Geometry g{src.layout.nx, src.layout.ny, src.layout.nz, k.layout.nx, k.layout.ny,
                   k.layout.nz, k.layout.nx / 2, k.layout.ny / 2, k.layout.nz / 2};
  const int64_t kernelValues = g.kx * g.ky * g.kz;
  zem::Buffer<double> weights = zem::allocateArray<double>(kernelValues, kPurpose);
  k.load(0, kernelValues, weights.get());

  const ConvolveRow convolveRow = pickConvolveRow();
  const int64_t totalRows = g.ny * g.nz;
  const double work = static_cast<double>(totalRows) * static_cast<double>(g.nx) *
                      static_cast<double>(kernelValues);
#pragma omp parallel if (work > kParallelWork)
  {
    int64_t team = 1, member = 0;
#ifdef _OPENMP
    team = omp_get_num_threads();
    member = omp_get_thread_num();
#endif
    const int64_t first = totalRows * member / team;
    const int64_t end = totalRows * (member + 1) / team;
    convolveRows(o, src, g, weights.get(), convolveRow, first, end);
  }
  return true;
}

// Any other operands, pixel by pixel through the public services: the real
// part at real-space positions, taps outside the input adding nothing.
void convolutionByServices(mrcImage* out, mrcImage* in, mrcImage* kernel) {
  const auto& n = in->Header.Cont.N;
  const auto& k = kernel->Header.Cont.N;
  const int64_t hx = k.x / 2, hy = k.y / 2, hz = k.z / 2;
  using zem::servicesGet;
  zem::forEachPosition(zem::realBox(out->Header.Cont.N), [&](int64_t x, int64_t y, int64_t z) {
    double sum = 0.0;
    for (int64_t kk = std::max<int64_t>(0, z - hz); kk < std::min<int64_t>(z + k.z - hz, n.z); ++kk)
      for (int64_t j = std::max<int64_t>(0, y - hy); j < std::min<int64_t>(y + k.y - hy, n.y); ++j)
        for (int64_t i = std::max<int64_t>(0, x - hx); i < std::min<int64_t>(x + k.x - hx, n.x); ++i)
          sum += servicesGet(kernel, i - x + hx, j - y + hy, kk - z + hz) * servicesGet(in, i, j, kk);
    zem::servicesSet(out, x, y, z, sum);
  });
}

}  // namespace

extern "C" void lmrcImageConvolution(mrcImage* out, mrcImage* in, mrcImage* kernel) {
  zem::createImageFrom(out, in);
  if (!convolutionTyped(out, in, kernel) && zem::isAddressable(out)) {
    convolutionByServices(out, in, kernel);
  }
}
