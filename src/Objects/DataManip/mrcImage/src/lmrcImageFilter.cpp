// lmrcImageFilter.cpp — Fourier low/high/band-pass and B-factor filters and
// the separable real-space Gaussian. Conventions, units and messages:
// lmrcImageFilter.h.
//
// The Fourier filters weigh each stored coefficient by a real factor of its
// spatial frequency (lmrcImageFourierWork.h).
//
// The Gaussian goes one axis at a time, in float for float images (pairs
// of symmetric taps added, then fused into the sum) and in double for the
// other modes (each tap a multiply and an add, in tap order); see
// "Weighted sums of rows":
//  - along x each input row is copied (widened to double for the modes
//    summed in double) into a row with mirrored margins and
//    summed with the weights at its shifted positions;
//  - along y the rows filtered along x wait in a small ring (one per thread,
//    as many rows as the kernel spans), and each output row is the weighted
//    sum of its neighbouring rows, stored at once in the output's mode, so
//    a 2-D image needs no working copy of its own size;
//  - along z the planes filtered along x and y are kept (in float or
//    double) and summed row by row likewise.
// Every sum runs along the row, on the widest vector unit the processor
// has; each output row is computed alone, so threads split the rows into
// contiguous ranges and any thread count gives the same bits.
#include "lmrcImageFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#ifdef _OPENMP
#include <omp.h>
#endif

#include "lmrcImageFourierWork.h"

namespace {

using zem::ComplexValue;
using zem::Frequency;

// Raised-cosine step from 1 (below lo) to 0 (above hi).
double cosineFall(double s, double lo, double hi) {
  if (s < lo) return 1.0;
  if (s > hi) return 0.0;
  return 0.5 + 0.5 * std::cos(M_PI * (s - lo) / (hi - lo));
}

// The low-pass factor at s for cut frequency c and edge width e.
double lowPassFactor(double s, double c, double e) {
  if (e <= 0.0) return s <= c ? 1.0 : 0.0;
  return cosineFall(s, std::max(0.0, c - 0.5 * e), c + 0.5 * e);
}

double highPassFactor(double s, double c, double e) {
  if (e <= 0.0) return s >= c ? 1.0 : 0.0;
  return 1.0 - cosineFall(s, std::max(0.0, c - 0.5 * e), c + 0.5 * e);
}

void requireRealImage(mrcImage* in, const char* operation) {
  if (!zem::isRealImage(in)) {
    zem::fatal("Not supported mrcImageMode in %s: %ld\n", operation,
               static_cast<long>(in->Header.Cont.Mode));
  }
}

// Half-sample mirror of index i into 0 .. n - 1 (period 2n).
inline int64_t mirrorIndex(int64_t i, int64_t n) {
  const int64_t period = 2 * n;
  int64_t r = i % period;
  if (r < 0) r += period;
  return r < n ? r : period - 1 - r;
}

constexpr const char* kGaussianPurpose = "in lmrcImageGaussianFilter";

// The kernel of one axis: normalised Gaussian weights w[0 .. 2r]; `on`
// false for an axis left alone.
struct Kernel {
  bool on = false;
  int64_t r = 0, taps = 0;
  zem::Buffer<double> w;
  zem::Buffer<float> wf;  // the same weights rounded to float
  template <typename T>
  const T* weights() const {
    if constexpr (std::is_same_v<T, float>) return wf.get();
    else return w.get();
  }
};

Kernel gaussianKernel(double sigma) {
  Kernel k;
  k.on = true;
  // A radius no array could hold is kept from overflowing: its kernel then
  // fails to allocate, with the allocation failure's message.
  const double reach = std::floor(4.0 * sigma + 0.5);
  k.r = reach < 0x1p60 ? static_cast<int64_t>(reach) : int64_t{1} << 60;
  k.taps = 2 * k.r + 1;
  k.w = zem::allocateArray<double>(k.taps, kGaussianPurpose);
  double sum = 0.0;
  for (int64_t j = -k.r; j <= k.r; ++j) {
    const double v = std::exp(-0.5 / (sigma * sigma) * static_cast<double>(j) * static_cast<double>(j));
    k.w[j + k.r] = v;
    sum += v;
  }
  for (int64_t j = 0; j < k.taps; ++j) k.w[j] /= sum;
  k.wf = zem::allocateArray<float>(k.taps, kGaussianPurpose);
  for (int64_t j = 0; j < k.taps; ++j) k.wf[j] = static_cast<float>(k.w[j]);
  return k;
}

// ---- Weighted sums of rows -------------------------------------------------------
//
// out[x] = (...((0 + w[0] s[0][x]) + w[1] s[1][x]) + ...) + w[t-1] s[t-1][x]
// for x = 0 .. n - 1: every tap a multiply and an add in double, in tap
// order. Along x the rows s[j] are one padded row shifted by j; along y and
// z they are the neighbouring rows or planes. The baseline form is the
// reference; the AVX2 and AVX-512 forms work 4 or 8 pixels per register,
// eight registers at a time, with the same operations in the same order
// (this file is compiled without contraction into fused multiply-adds), so
// all three give the same bits.
using SumRows = void (*)(double* out, const double* const* s, const double* w, int64_t taps,
                         int64_t n);

void sumRowsBaseline(double* out, const double* const* s, const double* w, int64_t taps,
                     int64_t n) {
  constexpr int64_t kBlock = 8;
  int64_t x = 0;
  for (; x + kBlock <= n; x += kBlock) {
    double a[kBlock] = {};
    for (int64_t j = 0; j < taps; ++j) {
      const double wj = w[j];
      const double* p = s[j] + x;
      for (int64_t k = 0; k < kBlock; ++k) a[k] += wj * p[k];
    }
    for (int64_t k = 0; k < kBlock; ++k) out[x + k] = a[k];
  }
  for (; x < n; ++x) {
    double a = 0.0;
    for (int64_t j = 0; j < taps; ++j) a += w[j] * s[j][x];
    out[x] = a;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ZEM_GAUSSIAN_WIDE 1

__attribute__((target("avx2"))) void sumRowsAvx2(double* out, const double* const* s,
                                                 const double* w, int64_t taps, int64_t n) {
  int64_t x = 0;
  for (; x + 32 <= n; x += 32) {
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
    for (int64_t j = 0; j < taps; ++j) {
      const __m256d wj = _mm256_set1_pd(w[j]);
      const double* p = s[j] + x;
      a0 = _mm256_add_pd(a0, _mm256_mul_pd(wj, _mm256_loadu_pd(p)));
      a1 = _mm256_add_pd(a1, _mm256_mul_pd(wj, _mm256_loadu_pd(p + 4)));
      a2 = _mm256_add_pd(a2, _mm256_mul_pd(wj, _mm256_loadu_pd(p + 8)));
      a3 = _mm256_add_pd(a3, _mm256_mul_pd(wj, _mm256_loadu_pd(p + 12)));
      a4 = _mm256_add_pd(a4, _mm256_mul_pd(wj, _mm256_loadu_pd(p + 16)));
      a5 = _mm256_add_pd(a5, _mm256_mul_pd(wj, _mm256_loadu_pd(p + 20)));
      a6 = _mm256_add_pd(a6, _mm256_mul_pd(wj, _mm256_loadu_pd(p + 24)));
      a7 = _mm256_add_pd(a7, _mm256_mul_pd(wj, _mm256_loadu_pd(p + 28)));
    }
    _mm256_storeu_pd(out + x, a0);
    _mm256_storeu_pd(out + x + 4, a1);
    _mm256_storeu_pd(out + x + 8, a2);
    _mm256_storeu_pd(out + x + 12, a3);
    _mm256_storeu_pd(out + x + 16, a4);
    _mm256_storeu_pd(out + x + 20, a5);
    _mm256_storeu_pd(out + x + 24, a6);
    _mm256_storeu_pd(out + x + 28, a7);
  }
  for (; x + 4 <= n; x += 4) {
    __m256d a = _mm256_setzero_pd();
    for (int64_t j = 0; j < taps; ++j) {
      a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_set1_pd(w[j]), _mm256_loadu_pd(s[j] + x)));
    }
    _mm256_storeu_pd(out + x, a);
  }
  for (; x < n; ++x) {
    double a = 0.0;
    for (int64_t j = 0; j < taps; ++j) a += w[j] * s[j][x];
    out[x] = a;
  }
}

__attribute__((target("avx512f"))) void sumRowsAvx512(double* out, const double* const* s,
                                                      const double* w, int64_t taps, int64_t n) {
  int64_t x = 0;
  for (; x + 64 <= n; x += 64) {
    __m512d a0 = _mm512_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
    for (int64_t j = 0; j < taps; ++j) {
      const __m512d wj = _mm512_set1_pd(w[j]);
      const double* p = s[j] + x;
      a0 = _mm512_add_pd(a0, _mm512_mul_pd(wj, _mm512_loadu_pd(p)));
      a1 = _mm512_add_pd(a1, _mm512_mul_pd(wj, _mm512_loadu_pd(p + 8)));
      a2 = _mm512_add_pd(a2, _mm512_mul_pd(wj, _mm512_loadu_pd(p + 16)));
      a3 = _mm512_add_pd(a3, _mm512_mul_pd(wj, _mm512_loadu_pd(p + 24)));
      a4 = _mm512_add_pd(a4, _mm512_mul_pd(wj, _mm512_loadu_pd(p + 32)));
      a5 = _mm512_add_pd(a5, _mm512_mul_pd(wj, _mm512_loadu_pd(p + 40)));
      a6 = _mm512_add_pd(a6, _mm512_mul_pd(wj, _mm512_loadu_pd(p + 48)));
      a7 = _mm512_add_pd(a7, _mm512_mul_pd(wj, _mm512_loadu_pd(p + 56)));
    }
    _mm512_storeu_pd(out + x, a0);
    _mm512_storeu_pd(out + x + 8, a1);
    _mm512_storeu_pd(out + x + 16, a2);
    _mm512_storeu_pd(out + x + 24, a3);
    _mm512_storeu_pd(out + x + 32, a4);
    _mm512_storeu_pd(out + x + 40, a5);
    _mm512_storeu_pd(out + x + 48, a6);
    _mm512_storeu_pd(out + x + 56, a7);
  }
  // The rest 8 pixels at a time, the last ones under a mask (lanes past the
  // row are neither read nor written).
  for (; x < n; x += 8) {
    const __mmask8 m = n - x >= 8 ? __mmask8(0xFF) : static_cast<__mmask8>((1u << (n - x)) - 1u);
    __m512d a = _mm512_setzero_pd();
    for (int64_t j = 0; j < taps; ++j) {
      a = _mm512_add_pd(a, _mm512_mul_pd(_mm512_set1_pd(w[j]), _mm512_maskz_loadu_pd(m, s[j] + x)));
    }
    _mm512_mask_storeu_pd(out + x, m, a);
  }
}
#endif

// Float images are filtered in float: the kernel is symmetric (w[j] =
// w[t-1-j], t = 2r + 1 taps), so each pair of rows at the same distance is
// added first and weighed once, the outermost (smallest) terms first:
//   a = 0; a = fma(w[j], s[j][x] + s[t-1-j][x], a) for j = 0 .. r - 1;
//   out[x] = fma(w[r], s[r][x], a)
// each add and fused multiply-add rounded once to float. The baseline form
// (std::fma, one pixel at a time) is the reference; the AVX2 and AVX-512
// forms work 8 or 16 pixels per register, eight registers at a time, with
// the same operations in the same order, so all three give the same bits.
using SumRowsFloat = void (*)(float* out, const float* const* s, const float* w, int64_t taps,
                              int64_t n);

inline float pairSum(const float* const* s, const float* w, int64_t taps, int64_t x) {
  const int64_t r = taps / 2;
  float a = 0.0f;
  for (int64_t j = 0; j < r; ++j) a = std::fma(w[j], s[j][x] + s[taps - 1 - j][x], a);
  return std::fma(w[r], s[r][x], a);
}

void sumRowsFloatBaseline(float* out, const float* const* s, const float* w, int64_t taps,
                          int64_t n) {
  for (int64_t x = 0; x < n; ++x) out[x] = pairSum(s, w, taps, x);
}

#ifdef ZEM_GAUSSIAN_WIDE
__attribute__((target("avx2,fma"))) void sumRowsFloatAvx2(float* out, const float* const* s,
                                                          const float* w, int64_t taps, int64_t n) {
  const int64_t r = taps / 2;
  int64_t x = 0;
  for (; x + 64 <= n; x += 64) {
    __m256 a[8];
    for (int k = 0; k < 8; ++k) a[k] = _mm256_setzero_ps();
    for (int64_t j = 0; j < r; ++j) {
      const __m256 wj = _mm256_set1_ps(w[j]);
      const float* p = s[j] + x;
      const float* q = s[taps - 1 - j] + x;
      for (int k = 0; k < 8; ++k) {
        a[k] = _mm256_fmadd_ps(wj, _mm256_add_ps(_mm256_loadu_ps(p + 8 * k), _mm256_loadu_ps(q + 8 * k)),
                               a[k]);
      }
    }
    const __m256 wc = _mm256_set1_ps(w[r]);
    for (int k = 0; k < 8; ++k) {
      _mm256_storeu_ps(out + x + 8 * k, _mm256_fmadd_ps(wc, _mm256_loadu_ps(s[r] + x + 8 * k), a[k]));
    }
  }
  for (; x + 8 <= n; x += 8) {
    __m256 a = _mm256_setzero_ps();
    for (int64_t j = 0; j < r; ++j) {
      a = _mm256_fmadd_ps(_mm256_set1_ps(w[j]),
                          _mm256_add_ps(_mm256_loadu_ps(s[j] + x), _mm256_loadu_ps(s[taps - 1 - j] + x)), a);
    }
    _mm256_storeu_ps(out + x, _mm256_fmadd_ps(_mm256_set1_ps(w[r]), _mm256_loadu_ps(s[r] + x), a));
  }
  for (; x < n; ++x) out[x] = pairSum(s, w, taps, x);
}

__attribute__((target("avx512f"))) void sumRowsFloatAvx512(float* out, const float* const* s,
                                                           const float* w, int64_t taps, int64_t n) {
  const int64_t r = taps / 2;
  int64_t x = 0;
  for (; x + 128 <= n; x += 128) {
    __m512 a[8];
    for (int k = 0; k < 8; ++k) a[k] = _mm512_setzero_ps();
    for (int64_t j = 0; j < r; ++j) {
      const __m512 wj = _mm512_set1_ps(w[j]);
      const float* p = s[j] + x;
      const float* q = s[taps - 1 - j] + x;
      for (int k = 0; k < 8; ++k) {
        a[k] = _mm512_fmadd_ps(wj, _mm512_add_ps(_mm512_loadu_ps(p + 16 * k), _mm512_loadu_ps(q + 16 * k)),
                               a[k]);
      }
    }
    const __m512 wc = _mm512_set1_ps(w[r]);
    for (int k = 0; k < 8; ++k) {
      _mm512_storeu_ps(out + x + 16 * k, _mm512_fmadd_ps(wc, _mm512_loadu_ps(s[r] + x + 16 * k), a[k]));
    }
  }
  // The rest 16 pixels at a time, the last ones under a mask (lanes past the
  // row are neither read nor written).
  for (; x < n; x += 16) {
    const __mmask16 m = n - x >= 16 ? __mmask16(0xFFFF) : static_cast<__mmask16>((1u << (n - x)) - 1u);
    __m512 a = _mm512_setzero_ps();
    for (int64_t j = 0; j < r; ++j) {
      const __m512 pair = _mm512_add_ps(_mm512_maskz_loadu_ps(m, s[j] + x),
                                        _mm512_maskz_loadu_ps(m, s[taps - 1 - j] + x));
      a = _mm512_fmadd_ps(_mm512_set1_ps(w[j]), pair, a);
    }
    _mm512_mask_storeu_ps(out + x, m,
                          _mm512_fmadd_ps(_mm512_set1_ps(w[r]), _mm512_maskz_loadu_ps(m, s[r] + x), a));
  }
}
#endif

}  // namespace

// Test hook: a program (a test) may define and export
//   extern "C" int zemTestGaussianWidest(void);
// returning the widest row sum the Gaussian may use (0 baseline, 1 AVX2,
// 2 AVX-512), so that every form can be checked on one machine. Weak and
// undefined in libzem: for every other program nothing changes.
extern "C" int zemTestGaussianWidest(void) __attribute__((weak));

namespace {

// The widest row sum this processor runs (and the test hook allows).
template <typename T>
auto pickSumRows() {
#ifdef ZEM_GAUSSIAN_WIDE
  const int widest = zemTestGaussianWidest != nullptr ? zemTestGaussianWidest() : 2;
  __builtin_cpu_init();
  if constexpr (std::is_same_v<T, float>) {
    if (widest >= 2 && __builtin_cpu_supports("avx512f")) return sumRowsFloatAvx512;
    if (widest >= 1 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
      return sumRowsFloatAvx2;
    }
  } else {
    if (widest >= 2 && __builtin_cpu_supports("avx512f")) return sumRowsAvx512;
    if (widest >= 1 && __builtin_cpu_supports("avx2")) return sumRowsAvx2;
  }
#endif
  if constexpr (std::is_same_v<T, float>) return sumRowsFloatBaseline;
  else return sumRowsBaseline;
}

template <typename T>
using SumRowsOf = std::conditional_t<std::is_same_v<T, float>, SumRowsFloat, SumRows>;

// Band values first .. first + count - 1 of `lines` as T: float images'
// floats as they are, everything else converted to double.
template <typename T>
void loadValues(const zem::PixelLines& lines, int64_t first, int64_t count, T* to) {
  if constexpr (std::is_same_v<T, float>) {
    std::memcpy(to, lines.typed<float>() + first, static_cast<size_t>(count) * sizeof(float));
  } else {
    lines.load(first, count, to);
  }
}

template <typename T>
void storeValues(const zem::PixelLines& lines, int64_t first, int64_t count, const T* from) {
  if constexpr (std::is_same_v<T, float>) {
    std::memcpy(lines.typed<float>() + first, from, static_cast<size_t>(count) * sizeof(float));
  } else {
    lines.store(first, count, from);
  }
}

// ---- The separable filter ----------------------------------------------------------

// Images with fewer multiply-adds than this run on one thread: starting the
// team would cost more than it saves.
constexpr double kParallelWork = 2.0e5;

// Splits rows 0 .. rows - 1 into equal contiguous ranges, one per thread,
// and calls work(first, last) on each (on one thread when `parallel` is
// false). Each output row is computed alone, so the split changes no bit.
template <class Work>
void overThreadRanges(int64_t rows, bool parallel, Work&& work) {
#pragma omp parallel num_threads(zemThreads()) if (parallel)
  {
    int64_t part = 0, parts = 1;
#ifdef _OPENMP
    part = omp_get_thread_num();
    parts = omp_get_num_threads();
#endif
    work(rows * part / parts, rows * (part + 1) / parts);
  }
}

// Rows first .. last - 1 (row index z * ny + y over all planes) of `in`
// filtered along x (kx) and then y (ky), each finished row handed to
// done(row, values). Rows filtered along x wait in a ring of as many rows
// as the y kernel spans (row y in slot y mod size): the rows one output row
// needs are consecutive, so they never share a slot.
template <typename T, class Done>
void filterRowsXY(const zem::PixelLines& in, const Kernel& kx, const Kernel& ky, SumRowsOf<T> sum,
                  int64_t first, int64_t last, Done&& done) {
  const int64_t nx = in.layout.nx, ny = in.layout.ny;
  const int64_t rx = kx.on ? kx.r : 0;
  zem::Buffer<T> padded = zem::allocateArray<T>(nx + 2 * rx, kGaussianPurpose);
  zem::Buffer<const T*> xs = zem::allocateArray<const T*>(kx.taps, kGaussianPurpose);
  for (int64_t j = 0; j < kx.taps; ++j) xs[j] = padded.get() + j;
  const int64_t size = ky.on ? std::min(ky.taps, ny) : 1;
  zem::Buffer<T> ring = zem::allocateArray<T>(size * nx, kGaussianPurpose);
  zem::Buffer<int64_t> held = zem::allocateArray<int64_t>(size, kGaussianPurpose);
  for (int64_t i = 0; i < size; ++i) held[i] = -1;
  zem::Buffer<const T*> ys = zem::allocateArray<const T*>(ky.taps, kGaussianPurpose);
  zem::Buffer<T> row = zem::allocateArray<T>(ky.on ? nx : 0, kGaussianPurpose);

  // Row y of plane z filtered along x, computed once while it is needed.
  auto filteredAlongX = [&](int64_t z, int64_t y) -> const T* {
    const int64_t id = z * ny + y, slot = y % size;
    T* dst = ring.get() + slot * nx;
    if (held[slot] == id) return dst;
    held[slot] = id;
    if (!kx.on) {
      loadValues(in, id * nx, nx, dst);
      return dst;
    }
    T* p = padded.get();
    loadValues(in, id * nx, nx, p + rx);
    for (int64_t i = 0; i < rx; ++i) {
      p[i] = p[rx + mirrorIndex(i - rx, nx)];
      p[rx + nx + i] = p[rx + mirrorIndex(nx + i, nx)];
    }
    sum(dst, xs.get(), kx.weights<T>(), kx.taps, nx);
    return dst;
  };

  for (int64_t id = first; id < last; ++id) {
    const int64_t z = id / ny, y = id % ny;
    if (!ky.on) {
      done(id, filteredAlongX(z, y));
      continue;
    }
    for (int64_t j = 0; j < ky.taps; ++j) ys[j] = filteredAlongX(z, mirrorIndex(y - ky.r + j, ny));
    sum(row.get(), ys.get(), ky.weights<T>(), ky.taps, nx);
    done(id, row.get());
  }
}

// out = in filtered along x, y and z (kernels that are off are skipped).
// Along x and y the rows go straight from the input's pixels to the
// output's; with a z kernel they wait in a copy of the whole map (in T),
// whose planes are then summed row by row into the output.
template <typename T>
void gaussianFilter(const zem::PixelLines& in, const zem::PixelLines& out, const Kernel& kx,
                    const Kernel& ky, const Kernel& kz) {
  const int64_t nx = in.layout.nx, ny = in.layout.ny, nz = in.layout.nz, rows = ny * nz;
  const SumRowsOf<T> sum = pickSumRows<T>();
  const double work = static_cast<double>(nx) * static_cast<double>(rows) *
                      static_cast<double>(1 + kx.taps + ky.taps + kz.taps);
  const bool parallel = work >= kParallelWork;
  if (!kz.on) {
    overThreadRanges(rows, parallel, [&](int64_t first, int64_t last) {
      filterRowsXY<T>(in, kx, ky, sum, first, last,
                      [&](int64_t id, const T* v) { storeValues(out, id * nx, nx, v); });
    });
    return;
  }
  zem::Buffer<T> map = zem::allocateArray<T>(rows * nx, kGaussianPurpose);
  T* m = map.get();
  overThreadRanges(rows, parallel, [&](int64_t first, int64_t last) {
    filterRowsXY<T>(in, kx, ky, sum, first, last,
                    [&](int64_t id, const T* v) { std::copy(v, v + nx, m + id * nx); });
  });
  overThreadRanges(rows, parallel, [&](int64_t first, int64_t last) {
    zem::Buffer<const T*> zs = zem::allocateArray<const T*>(kz.taps, kGaussianPurpose);
    zem::Buffer<T> row = zem::allocateArray<T>(nx, kGaussianPurpose);
    for (int64_t id = first; id < last; ++id) {
      const int64_t z = id / ny, y = id % ny;
      for (int64_t j = 0; j < kz.taps; ++j) zs[j] = m + (mirrorIndex(z - kz.r + j, nz) * ny + y) * nx;
      sum(row.get(), zs.get(), kz.weights<T>(), kz.taps, nx);
      storeValues(out, id * nx, nx, row.get());
    }
  });
}

}  // namespace

extern "C" {

void lmrcImageFourierFilter(mrcImage* out, mrcImage* in, const lmrcImageFourierFilterInfo* info,
                            long mode) {
  requireRealImage(in, "lmrcImageFourierFilter");
  const double low = info->lowPass, high = info->highPass, edge = info->edgeWidth,
               b = info->bFactor;
  if (!(std::isfinite(low) && std::isfinite(high) && std::isfinite(edge) && std::isfinite(b)) ||
      low < 0.0 || high < 0.0 || edge < 0.0) {
    zem::fatal("lmrcImageFourierFilter: resolutions and edge must be finite and not negative\n");
  }
  const mrcImageHeader& h = in->Header;
  auto lengthOf = [](float l) { return l == 0.0f ? 1.0 : std::fabs(static_cast<double>(l)); };
  double maxLength = lengthOf(h.Cont.Length.x);
  if (h.Cont.N.y > 1) maxLength = std::max(maxLength, lengthOf(h.Cont.Length.y));
  if (h.Cont.N.z > 1 && !(mode & lmrcImageFilterSectionWise)) {
    maxLength = std::max(maxLength, lengthOf(h.Cont.Length.z));
  }
  const double nyquist = 0.5 / maxLength;
  const double lowCut = low > 0.0 ? 1.0 / low : 0.0, highCut = high > 0.0 ? 1.0 / high : 0.0;
  zem::fourierWeigh(out, in, (mode & lmrcImageFilterSectionWise) != 0, [&](const Frequency& f) {
    double w = 1.0;
    if (low > 0.0) w *= lowPassFactor(f.s, lowCut, edge);
    if (high > 0.0) w *= highPassFactor(f.s, highCut, edge);
    if (b != 0.0) w = f.s > nyquist ? 0.0 : w * std::exp(-0.25 * b * f.s * f.s);
    return ComplexValue{w, 0.0};
  });
}

void lmrcImageGaussianFilter(mrcImage* out, mrcImage* in, double sigmaX, double sigmaY,
                             double sigmaZ, long mode) {
  requireRealImage(in, "lmrcImageGaussianFilter");
  for (double s : {sigmaX, sigmaY, sigmaZ}) {
    if (!(std::isfinite(s) && s >= 0.0)) {
      zem::fatal("lmrcImageGaussianFilter: sigma must be finite and not negative: %g\n", s);
    }
  }
  const bool sectionWise = (mode & lmrcImageFilterSectionWise) != 0;
  const Kernel kx = sigmaX > 0.0 ? gaussianKernel(sigmaX) : Kernel{};
  const Kernel ky = sigmaY > 0.0 && in->Header.Cont.N.y > 1 ? gaussianKernel(sigmaY) : Kernel{};
  const Kernel kz = sigmaZ > 0.0 && in->Header.Cont.N.z > 1 && !sectionWise ? gaussianKernel(sigmaZ)
                                                                           : Kernel{};
  // The input's pixels are read through a copy of its record, so that
  // `out` may be `in` itself: its new pixels then replace the old ones,
  // which are released at the end.
  const mrcImage source = *in;
  zem::createImageForOverwrite(out, in);
  zem::PixelLines from, to;
  if (zem::pixelLinesOf(&source, &from) && zem::pixelLinesOf(out, &to)) {
    // Float images (whose output is float) are summed in float throughout.
    if (from.layout.info->band == zem::BandType::Float32 && from.bands == 1 && !from.half) {
      gaussianFilter<float>(from, to, kx, ky, kz);
    } else {
      gaussianFilter<double>(from, to, kx, ky, kz);
    }
  }
  if (out == in) std::free(source.Image);
}

}  // extern "C"
