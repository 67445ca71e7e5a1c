// lmrcImageConvolution.cpp — the kernel-weighted neighbourhood sum of a real
// image (see lmrcImageArithmetic.h for what it computes and its conventions).
//
// How it is fast:
//  - A float image with a float kernel (the usual case) is summed in float:
//    each output pixel starts from 0 and takes one fused multiply-add per
//    tap in the order kernel z, kernel y, kernel x, 16 pixels a vector on
//    AVX-512 and 8 on AVX2, and std::fma one pixel at a time elsewhere (the
//    same bits on every processor). Against a double sum this changes the
//    last bits (the bound is in lmrcImageArithmetic.h) for twice the pixels
//    per instruction and no widening.
//  - Every other image is summed in double in the same order, every term a
//    multiply and an add (this file is compiled without contraction), as a
//    direct loop would.
//  - Only whole rows of taps that fall outside the image are skipped (they
//    would add nothing). The row kernels (lmrcImageConvolutionRow.inc) work
//    in register blocks: eight vectors of one output row for double sums;
//    four vectors of each of four output rows for float sums, each input
//    vector loaded once for every one of the four that takes it. Every tap
//    is a multiply-add of a shifted input row, with no per-pixel test. The
//    left and right border strips, where some taps fall outside the row, go
//    through a short scalar loop of their own.
//  - Float and double images are read in place (float rows of a double sum
//    widened in the register as they are loaded), and their sums go
//    straight from the registers into the output lines; rows of the integer
//    modes are widened once per thread into a small cache of
//    kernel-height × kernel-depth rows and stored through the mode's rules.
//  - The row kernels are compiled for AVX-512, AVX2 and baseline x86-64;
//    each call takes the widest the processor runs.
//  - Output rows (over all sections) are split into equal contiguous ranges,
//    one per OpenMP thread; each pixel's sum does not depend on the split,
//    so any thread count gives the same bits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

// Output rows a float sum works at once (see lmrcImageConvolutionRow.inc).
constexpr int kRowGroup = 4;

// The row kernel per instruction set (see lmrcImageConvolutionRow.inc).
#if defined(__x86_64__) && defined(__GNUC__)
#define ZEM_CONVOLVE_ROW_X86 1
#endif
#if defined(ZEM_CONVOLVE_ROW_X86) && !defined(__clang__)
#define ZEM_CONVOLVE_ROW_WIDE 1
#endif

namespace zem_convolve_base {
#ifdef ZEM_CONVOLVE_ROW_X86
#define ZEM_ROW_ISA 0
#else
#define ZEM_ROW_ISA -1
#endif
#include "lmrcImageConvolutionRow.inc"
#undef ZEM_ROW_ISA
}  // namespace zem_convolve_base

#ifdef ZEM_CONVOLVE_ROW_WIDE
namespace zem_convolve_avx2 {
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")
#define ZEM_ROW_ISA 1
#include "lmrcImageConvolutionRow.inc"
#undef ZEM_ROW_ISA
#pragma GCC pop_options
}  // namespace zem_convolve_avx2

namespace zem_convolve_avx512 {
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v4")
#define ZEM_ROW_ISA 2
#include "lmrcImageConvolutionRow.inc"
#undef ZEM_ROW_ISA
#pragma GCC pop_options
}  // namespace zem_convolve_avx512
#endif

}  // namespace

// Test hook: a program (a test) may define and export
//   extern "C" int zemTestConvolutionWidest(void);
// returning the widest row kernel the convolution may use (0 baseline,
// 1 AVX2, 2 AVX-512), so that every kernel can be checked on one machine.
// Weak and undefined in libzem: for every other program nothing changes.
extern "C" int zemTestConvolutionWidest(void) __attribute__((weak));

namespace {

template <typename S, typename D>
using ConvolveRow = void (*)(D* __restrict, const S* const* __restrict,
                             const double* const* __restrict, int64_t, int64_t, int64_t, int64_t);

// The widest row kernel this processor runs (and the test hook allows).
// Asked once per call: the processor query is a load of a flag.
template <typename S, typename D>
ConvolveRow<S, D> pickConvolveRow() {
#ifdef ZEM_CONVOLVE_ROW_WIDE
  const int widest = zemTestConvolutionWidest != nullptr ? zemTestConvolutionWidest() : 2;
  __builtin_cpu_init();
  if (widest >= 2 && __builtin_cpu_supports("x86-64-v4")) return zem_convolve_avx512::convolveRow<S, D>;
  if (widest >= 1 && __builtin_cpu_supports("x86-64-v3")) return zem_convolve_avx2::convolveRow<S, D>;
#endif
  return zem_convolve_base::convolveRow<S, D>;
}

using ConvolveRowGroupFloat = void (*)(float* const* __restrict, int,
                                       const float* const* __restrict,
                                       const float* const* __restrict, const int8_t* __restrict,
                                       int64_t, int64_t, int64_t, int64_t);

ConvolveRowGroupFloat pickConvolveRowGroupFloat() {
#ifdef ZEM_CONVOLVE_ROW_WIDE
  const int widest = zemTestConvolutionWidest != nullptr ? zemTestConvolutionWidest() : 2;
  __builtin_cpu_init();
  if (widest >= 2 && __builtin_cpu_supports("x86-64-v4")) return zem_convolve_avx512::convolveRowGroupFloat;
  if (widest >= 1 && __builtin_cpu_supports("x86-64-v3")) return zem_convolve_avx2::convolveRowGroupFloat;
#endif
  return zem_convolve_base::convolveRowGroupFloat;
}

struct Geometry {
  int64_t nx, ny, nz, kx, ky, kz, hx, hy, hz;
};

// Input rows as band values S: read in place when the image holds S,
// otherwise widened to double and kept for as long as their slot is not
// needed by another row (slot (zi mod kz, yi mod ky) holds row (yi, zi)).
template <typename S>
class RowCache {
 public:
  RowCache(const PixelLines& src, const Geometry& g)
      : src_(src), g_(g), inPlace_(src.layout.info->band == kBand), slots_(g.ky * g.kz),
        keys_(zem::allocateArray<int64_t>(2 * slots_, kPurpose)),
        rows_(zem::allocateArray<double>(inPlace_ ? 1 : slots_ * g.nx, kPurpose)) {
    for (int64_t i = 0; i < 2 * slots_; ++i) keys_[i] = -1;
  }

  const S* row(int64_t yi, int64_t zi) {
    const int64_t first = src_.lineStart(yi, zi);
    if (inPlace_) return src_.typed<S>() + first;
    if constexpr (std::is_same_v<S, double>) {
      const int64_t slot = (zi % g_.kz) * g_.ky + yi % g_.ky;
      double* at = rows_.get() + slot * g_.nx;
      if (keys_[2 * slot] != yi || keys_[2 * slot + 1] != zi) {
        src_.load(first, g_.nx, at);
        keys_[2 * slot] = yi;
        keys_[2 * slot + 1] = zi;
      }
      return at;
    } else {
      return nullptr;  // not reached: float rows are asked of float images only
    }
  }

 private:
  static constexpr zem::BandType kBand =
      std::is_same_v<S, float> ? zem::BandType::Float32 : zem::BandType::Float64;
  const PixelLines& src_;
  const Geometry& g_;
  bool inPlace_;
  int64_t slots_;
  zem::Buffer<int64_t> keys_;
  zem::Buffer<double> rows_;
};

// The working storage of one thread of convolveRows, made before the team
// starts (a failed allocation then ends, or reaches the fatal hook, outside
// any parallel region).
template <typename S>
struct RowWorker {
  RowWorker(const PixelLines& src, const Geometry& g, bool lineOut)
      : cache(src, g),
        sum(zem::allocateArray<double>(lineOut ? g.nx : 1, kPurpose)),
        rows(zem::allocateArray<const S*>(g.ky * g.kz, kPurpose)),
        tapWeights(zem::allocateArray<const double*>(g.ky * g.kz, kPurpose)) {}
  RowCache<S> cache;
  zem::Buffer<double> sum;
  zem::Buffer<const S*> rows;
  zem::Buffer<const double*> tapWeights;
};

// Output rows first .. end - 1 (row index = z * ny + y), input rows as S.
// Float and double outputs (those of float and double inputs) take their
// sums straight into their lines, rounded as a float image stores them;
// integer outputs through a double line and the mode's store.
template <typename S>
void convolveRows(const PixelLines& out, const Geometry& g, const double* weights, int64_t first,
                  int64_t end, RowWorker<S>& worker) {
  if (first >= end) return;
  const bool floatOut = out.layout.info->band == zem::BandType::Float32;
  const bool doubleOut = out.layout.info->band == zem::BandType::Float64;
  const ConvolveRow<S, double> toDouble = pickConvolveRow<S, double>();
  const ConvolveRow<S, float> toFloat = pickConvolveRow<S, float>();
  RowCache<S>& cache = worker.cache;
  zem::Buffer<double>& sum = worker.sum;
  zem::Buffer<const S*>& rows = worker.rows;
  zem::Buffer<const double*>& tapWeights = worker.tapWeights;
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
    if (floatOut) {
      toFloat(out.typed<float>() + out.lineStart(y, z), rows.get(), tapWeights.get(), taps, g.nx,
              g.kx, g.hx);
    } else if (doubleOut) {
      toDouble(out.typed<double>() + out.lineStart(y, z), rows.get(), tapWeights.get(), taps, g.nx,
               g.kx, g.hx);
    } else {
      toDouble(sum.get(), rows.get(), tapWeights.get(), taps, g.nx, g.kx, g.hx);
      out.store(out.lineStart(y, z), g.nx, sum.get());
    }
  }
}

// Output rows first .. end - 1 of a float image with a float kernel, in
// groups of up to kRowGroup rows of one section: float sums straight into
// the output's lines, the input's rows read in place. `lists` holds room
// for floatListSize(g) pointers, `runs` for floatRowsPerGroup(g) codes.
int64_t floatRowsPerGroup(const Geometry& g) { return g.kz * (g.ky + kRowGroup - 1); }
int64_t floatListSize(const Geometry& g) { return floatRowsPerGroup(g) * (1 + kRowGroup); }

void convolveRowsFloat(const PixelLines& out, const PixelLines& src, const Geometry& g,
                       const float* weights, int64_t first, int64_t end, const float** lists,
                       int8_t* runs) {
  if (first >= end) return;
  const ConvolveRowGroupFloat kernel = pickConvolveRowGroupFloat();
  const float** rows = lists;
  const float** tapWeights = lists + floatRowsPerGroup(g);
  const float* in = src.typed<float>();
  float* sums[kRowGroup];
  for (int64_t index = first; index < end;) {
    const int64_t z = index / g.ny, y0 = index % g.ny;
    const int group = static_cast<int>(std::min<int64_t>({kRowGroup, end - index, g.ny - y0}));
    for (int j = 0; j < group; ++j) sums[j] = out.typed<float>() + out.lineStart(y0 + j, z);
    // Input rows y0 - hy .. y0 + group - 1 + (ky - 1 - hy) of each section
    // in reach, each with its weights for every output row that takes it.
    int64_t count = 0;
    for (int64_t r = 0; r < g.kz; ++r) {
      const int64_t zi = z + r - g.hz;
      if (zi < 0 || zi >= g.nz) continue;
      for (int64_t yi = std::max<int64_t>(0, y0 - g.hy);
           yi < std::min<int64_t>(g.ny, y0 + group - 1 + g.ky - g.hy); ++yi) {
        rows[count] = in + src.lineStart(yi, zi);
        // The output rows that take this row: j0 .. j1, one run.
        int j0 = -1, j1 = -1;
        for (int j = 0; j < kRowGroup; ++j) {
          const int64_t q = yi - (y0 + j) + g.hy;
          const bool takes = j < group && q >= 0 && q < g.ky;
          tapWeights[count * kRowGroup + j] = takes ? weights + (r * g.ky + q) * g.kx : nullptr;
          if (takes) {
            if (j0 < 0) j0 = j;
            j1 = j;
          }
        }
        runs[count] = static_cast<int8_t>(j0 < 0 ? -1 : kRowGroup * j0 + j1);
        ++count;
      }
    }
    kernel(sums, group, rows, tapWeights, runs, count, g.nx, g.kx, g.hx);
    index += group;
  }
}

// True when `image` is a real image the typed path can address (its lines
// in *lines).
bool realLines(const mrcImage* image, PixelLines* lines) {
  return zem::pixelLinesOf(image, lines) && !lines->half && lines->bands == 1;
}

// Runs work(m) for every run m of 0 .. team - 1 on a team of threads; a
// smaller team than asked for works several runs per thread.
template <class Work>
void forEachRun(int team, Work&& work) {
#pragma omp parallel num_threads(team)
  {
    int actual = 1, member = 0;
#ifdef _OPENMP
    actual = omp_get_num_threads();
    member = omp_get_thread_num();
#endif
    for (int m = member; m < team; m += actual) work(m);
  }
}

// The typed convolution of real images; false (nothing done) when an
// operand is not a real image the typed path can address, or the output's
// sizes differ from the input's.
bool convolutionTyped(mrcImage* out, mrcImage* in, mrcImage* kernel) {
  PixelLines o, src, k;
  if (!realLines(out, &o) || !realLines(in, &src) || !realLines(kernel, &k)) return false;
  if (o.layout.nx != src.layout.nx || o.layout.ny != src.layout.ny || o.layout.nz != src.layout.nz)
    return false;

  const Geometry g{src.layout.nx, src.layout.ny, src.layout.nz, k.layout.nx, k.layout.ny,
                   k.layout.nz, k.layout.nx / 2, k.layout.ny / 2, k.layout.nz / 2};
  const int64_t kernelValues = g.kx * g.ky * g.kz;
  zem::Buffer<double> weights = zem::allocateArray<double>(kernelValues, kPurpose);
  k.load(0, kernelValues, weights.get());

  const bool floatRows = src.layout.info->band == zem::BandType::Float32;
  const bool floatSums = floatRows && k.layout.info->band == zem::BandType::Float32 &&
                         o.layout.info->band == zem::BandType::Float32;
  const int64_t totalRows = g.ny * g.nz;
  const double work = static_cast<double>(totalRows) * static_cast<double>(g.nx) *
                      static_cast<double>(kernelValues);
  // The rows are cut into `team` runs, one worker each; a smaller team than
  // asked for works several runs per thread. Each row is computed alone, so
  // the result does not depend on how the runs are shared.
  const int team = work > kParallelWork ? zemThreads() : 1;
  const bool lineOut = o.layout.info->band != zem::BandType::Float32 &&
                       o.layout.info->band != zem::BandType::Float64;
  auto run = [&](auto band) {
    using S = decltype(band);
    std::vector<std::unique_ptr<RowWorker<S>>> workers;
    for (int m = 0; m < team; ++m) {
      workers.push_back(std::make_unique<RowWorker<S>>(src, g, lineOut));
    }
    forEachRun(team, [&](int m) {
      convolveRows<S>(o, g, weights.get(), totalRows * m / team, totalRows * (m + 1) / team,
                      *workers[static_cast<size_t>(m)]);
    });
  };
  if (floatSums) {
    // The kernel's own floats are the weights; each worker's lists of tap
    // rows and weights are made before the team starts.
    const float* w = k.typed<float>();
    const int64_t listSize = floatListSize(g);
    zem::Buffer<const float*> lists = zem::allocateArray<const float*>(team * listSize, kPurpose);
    const int64_t runsSize = floatRowsPerGroup(g);
    zem::Buffer<int8_t> runs = zem::allocateArray<int8_t>(team * runsSize, kPurpose);
    forEachRun(team, [&](int m) {
      convolveRowsFloat(o, src, g, w, totalRows * m / team, totalRows * (m + 1) / team,
                        lists.get() + m * listSize, runs.get() + m * runsSize);
    });
  } else if (floatRows) {
    run(float{});
  } else {
    run(double{});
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
  // The typed path writes every pixel of the output, so it is not zeroed
  // first; the services path may leave positions alone.
  PixelLines src, k;
  if (realLines(in, &src) && realLines(kernel, &k)) zem::createImageForOverwrite(out, in);
  else zem::createImageFrom(out, in);
  if (!convolutionTyped(out, in, kernel) && zem::isAddressable(out)) {
    convolutionByServices(out, in, kernel);
  }
}
