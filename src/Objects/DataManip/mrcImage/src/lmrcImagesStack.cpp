// lmrcImagesStack.cpp — section statistics, background normalisation, flips
// and shifts. Conventions and messages: lmrcImagesStack.h.
//
// Everything but the sub-pixel shift reads the typed pixels in place
// (withRealBands): flips and whole shifts copy rows in the input's mode,
// statistics and normalisation compute in double and store once. The
// sub-pixel shift multiplies the transform by its phase ramp.
#include "lmrcImagesStack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include <omp.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "lmrcImageFourierWork.h"

namespace {

void requireRealImage(mrcImage* in, const char* operation) {
  if (!zem::isRealImage(in)) {
    zem::fatal("Not supported mrcImageMode in %s: %ld\n", operation,
               static_cast<long>(in->Header.Cont.Mode));
  }
}

// Output of `in`'s header with sizes n and `mode`, holding `values`.
void storeResult(mrcImage* out, mrcImage* in, const mrcImageParaTypeIntegerCoord& n, mrcImageMode mode,
                 const double* values) {
  zem::createSizedForOverwrite(out, in, n, mode);
  zem::storeRealPixels(out, values);
}

bool isWhole(double v) { return std::floor(v) == v; }

// dst[i] = src[n - 1 - i] for i = 0 .. n - 1 (rows that do not overlap).
template <typename T>
void reverseRow(const T* src, int64_t n, T* dst) {
  std::reverse_copy(src, src + n, dst);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ZEM_FLIP_WIDE 1
// Rows of 4-byte pixels reversed 16 at a time: one load, one lane
// permutation and one store per 64 bytes.
template <typename T>
__attribute__((target("avx512f"))) void reverseRow4Avx512(const T* src, int64_t n, T* dst) {
  static_assert(sizeof(T) == 4, "4-byte pixels");
  const __m512i reversed = _mm512_set_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i v = _mm512_loadu_si512(static_cast<const void*>(src + n - 16 - i));
    // (The zero-masked form with every lane selected: the plain one trips a
    // false uninitialised-value warning in some compilers.)
    _mm512_storeu_si512(static_cast<void*>(dst + i),
                        _mm512_maskz_permutexvar_epi32(static_cast<__mmask16>(0xFFFF), reversed, v));
  }
  for (; i < n; ++i) dst[i] = src[n - 1 - i];
}
#endif

}  // namespace

extern "C" {

void lmrcImageSectionStatistics(mrcImage* out, mrcImage* in, long which, long mode) {
  (void)mode;
  requireRealImage(in, "lmrcImageSectionStatistics");
  if (which < lmrcImageSectionMean || which > lmrcImageSectionStdDev) {
    zem::fatal("lmrcImageSectionStatistics: unknown statistic %ld\n", which);
  }
  const mrcImageParaTypeIntegerCoord& n = in->Header.Cont.N;
  const int64_t plane = int64_t{n.x} * n.y;
  zem::Buffer<double> result = zem::allocateArray<double>(plane, "in lmrcImageSectionStatistics");
  double* r = result.get();
  const double sections = static_cast<double>(n.z);
  zem::withRealBands(in, [&](const auto* v, const zem::PixelLayout&) {
    // Pieces of a plane whose sums stay in cache while the sections are
    // added to them in order: long enough that each section's part is a
    // long run for the prefetcher, small enough to give every thread work.
    // (Each pixel's sums do not depend on the pieces.)
    const int64_t threads = zemThreads();
    const int64_t piece = std::clamp<int64_t>((plane + 2 * threads - 1) / (2 * threads), 1024, 8192);
    const int64_t pieces = (plane + piece - 1) / piece;
    // Each thread's squares, allocated here: nothing inside the region can
    // fail.
    zem::Buffer<double> squaresOfAll = zem::allocateArray<double>(
        which == lmrcImageSectionStdDev ? threads * piece : 0, "in lmrcImageSectionStatistics");
    double* const squaresBase = squaresOfAll.get();
#pragma omp parallel num_threads(threads)
    {
      double* const squares =
          which == lmrcImageSectionStdDev ? squaresBase + int64_t{omp_get_thread_num()} * piece : nullptr;
#pragma omp for schedule(static)
      for (int64_t k = 0; k < pieces; ++k) {
        const int64_t first = k * piece, last = std::min(plane, first + piece);
        double* sum = r + first;
        // Four sections at a time: one pass over the piece's sums for four
        // sections' values.
        int64_t z = 0;
        for (; z + 4 <= n.z; z += 4) {
          const auto* p0 = v + z * plane;
          const auto* p1 = p0 + plane;
          const auto* p2 = p1 + plane;
          const auto* p3 = p2 + plane;
          for (int64_t i = first; i < last; ++i) {
            sum[i - first] += (static_cast<double>(p0[i]) + static_cast<double>(p1[i])) +
                              (static_cast<double>(p2[i]) + static_cast<double>(p3[i]));
          }
        }
        for (; z < n.z; ++z) {
          const auto* p = v + z * plane;
          for (int64_t i = first; i < last; ++i) sum[i - first] += static_cast<double>(p[i]);
        }
        if (which == lmrcImageSectionSum) continue;
        for (int64_t i = first; i < last; ++i) sum[i - first] /= sections;
        if (which == lmrcImageSectionMean) continue;
        std::fill(squares, squares + (last - first), 0.0);
        for (int64_t z = 0; z < n.z; ++z) {
          const auto* p = v + z * plane;
          for (int64_t i = first; i < last; ++i) {
            const double d = static_cast<double>(p[i]) - sum[i - first];
            squares[i - first] += d * d;
          }
        }
        for (int64_t i = first; i < last; ++i) sum[i - first] = std::sqrt(squares[i - first] / sections);
      }
    }
  });
  storeResult(out, in, {n.x, n.y, 1}, zem::floatingModeOf(in), r);
}

void lmrcImageNormaliseBackground(mrcImage* out, mrcImage* in, double radius, long mode) {
  requireRealImage(in, "lmrcImageNormaliseBackground");
  if (!std::isfinite(radius)) {
    zem::fatal("lmrcImageNormaliseBackground: no background pixel beyond radius %g\n", radius);
  }
  const mrcImageParaTypeIntegerCoord& n = in->Header.Cont.N;
  const bool stack = (mode & lmrcImageStackSectionWise) != 0 || n.z == 1;
  const int64_t nx = n.x, ny = n.y, nz = n.z;
  const int64_t depth = stack ? 1 : nz, blocks = stack ? nz : 1, blockSize = nx * ny * depth;
  const int64_t cx = nx / 2, cy = ny / 2, cz = stack ? 0 : nz / 2;
  // Per row of a block: the columns x0 .. x1 - 1 lie within the radius, the
  // rest is background (the distance grows away from cx both ways).
  const double r2 = radius * radius;
  std::vector<int64_t> inner(static_cast<size_t>(2 * ny * depth));
  int64_t backgroundCount = 0;
  for (int64_t z = 0; z < depth; ++z) {
    for (int64_t y = 0; y < ny; ++y) {
      const double dyz = static_cast<double>((y - cy) * (y - cy) + (z - cz) * (z - cz));
      int64_t x0 = 0, x1 = 0;
      if (dyz <= r2) {
        const int64_t reach = static_cast<int64_t>(std::floor(std::sqrt(r2 - dyz)));
        x0 = std::max<int64_t>(0, cx - reach);
        x1 = std::max(x0, std::min(nx, cx + reach + 1));
        // Exact tests at the two ends (the square root may round).
        auto inside = [&](int64_t x) { return static_cast<double>((x - cx) * (x - cx)) + dyz <= r2; };
        while (x0 > 0 && inside(x0 - 1)) --x0;
        while (x0 < x1 && !inside(x0)) ++x0;
        while (x1 < nx && inside(x1)) ++x1;
        while (x1 > x0 && !inside(x1 - 1)) --x1;
      }
      inner[static_cast<size_t>(2 * (z * ny + y))] = x0;
      inner[static_cast<size_t>(2 * (z * ny + y) + 1)] = x1;
      backgroundCount += nx - (x1 - x0);
    }
  }
  if (backgroundCount == 0) {
    zem::fatal("lmrcImageNormaliseBackground: no background pixel beyond radius %g\n", radius);
  }
  zem::createSizedForOverwrite(out, in, n, zem::floatingModeOf(in));
  zem::PixelLayout to;
  if (!zem::pixelLayoutOf(out, &to)) return;
  const int64_t rows = ny * depth;
  const int64_t* spans = inner.data();
  zem::withRealBands(in, [&](const auto* v, const zem::PixelLayout&) {
    // Copies of the values the region reads, taken in this lambda: some
    // compilers' OpenMP cannot reach the enclosing function's locals from a
    // lambda inside a region inside a generic lambda.
    const int64_t width = nx, count = rows, size = blockSize, nblocks = blocks;
    const double background = static_cast<double>(backgroundCount);
    const int64_t* runs = spans;
    zem::withBandType(to.info->band, [&](auto band) {
      using Out = decltype(band);
      Out* o = reinterpret_cast<Out*>(to.base);
#pragma omp parallel for schedule(static) num_threads(zemThreads())
      for (int64_t b = 0; b < nblocks; ++b) {
        const auto* p = v + b * size;
        // Background rows in two runs each: 0 .. x0 - 1 and x1 .. nx - 1.
        auto overBackground = [p, runs, count, width](auto visit) {
          for (int64_t row = 0; row < count; ++row) {
            const int64_t x0 = runs[2 * row], x1 = runs[2 * row + 1];
            const auto* line = p + row * width;
            for (int64_t x = 0; x < x0; ++x) visit(static_cast<double>(line[x]));
            for (int64_t x = x1; x < width; ++x) visit(static_cast<double>(line[x]));
          }
        };
        double sum = 0.0;
        overBackground([&](double value) { sum += value; });
        const double mean = sum / background;
        double squares = 0.0;
        overBackground([&](double value) { squares += (value - mean) * (value - mean); });
        const double sd = std::sqrt(squares / background);
        const double scale = sd > 0.0 ? 1.0 / sd : 1.0;
        Out* q = o + b * size;
        for (int64_t i = 0; i < size; ++i) {
          q[i] = zem::bandFromDouble<Out>((static_cast<double>(p[i]) - mean) * scale);
        }
      }
    });
  });
}

void lmrcImageFlip(mrcImage* out, mrcImage* in, long axes, long mode) {
  (void)mode;
  requireRealImage(in, "lmrcImageFlip");
  const mrcImageParaTypeIntegerCoord& n = in->Header.Cont.N;
  const int64_t nx = n.x, ny = n.y, nz = n.z;
  const bool fx = (axes & lmrcImageFlipX) != 0, fy = (axes & lmrcImageFlipY) != 0,
             fz = (axes & lmrcImageFlipZ) != 0;
  zem::createSizedForOverwrite(out, in, n, in->Header.Cont.Mode);
  zem::PixelLayout to;
  if (!zem::pixelLayoutOf(out, &to)) return;
  zem::withRealBands(in, [&](const auto* v, const zem::PixelLayout&) {
    using T = std::remove_const_t<std::remove_pointer_t<decltype(v)>>;
    T* o = reinterpret_cast<T*>(to.base);
    // Rows of 4-byte pixels are reversed on the widest unit there is.
    void (*reverse)(const T*, int64_t, T*) = reverseRow<T>;
#ifdef ZEM_FLIP_WIDE
    if constexpr (sizeof(T) == 4) {
      __builtin_cpu_init();
      if (__builtin_cpu_supports("avx512f")) {
        reverse = reverseRow4Avx512<T>;
      }
    }
#endif
#pragma omp parallel for collapse(2) schedule(static) num_threads(zemThreads())
    for (int64_t z = 0; z < nz; ++z) {
      for (int64_t y = 0; y < ny; ++y) {
        const T* src = v + ((fz ? nz - 1 - z : z) * ny + (fy ? ny - 1 - y : y)) * nx;
        T* dst = o + (z * ny + y) * nx;
        if (fx) {
          reverse(src, nx, dst);
        } else {
          std::copy(src, src + nx, dst);
        }
      }
    }
  });
}

void lmrcImageShift(mrcImage* out, mrcImage* in, double dx, double dy, double dz, long mode) {
  requireRealImage(in, "lmrcImageShift");
  if (!(std::isfinite(dx) && std::isfinite(dy) && std::isfinite(dz))) {
    zem::fatal("lmrcImageShift: shifts must be finite\n");
  }
  const bool stack = (mode & lmrcImageStackSectionWise) != 0;
  if (stack) dz = 0.0;
  const mrcImageParaTypeIntegerCoord n = in->Header.Cont.N;
  if (isWhole(dx) && isWhole(dy) && isWhole(dz)) {
    // Whole shifts reduced modulo each size (exact for any double).
    auto reduce = [](double d, int64_t size) {
      const double s = static_cast<double>(size);
      return static_cast<int64_t>(std::fmod(std::fmod(d, s) + s, s));
    };
    const int64_t nx = n.x, ny = n.y, nz = n.z;
    const int64_t sx = reduce(dx, nx), sy = reduce(dy, ny), sz = reduce(dz, nz);
    zem::createSizedForOverwrite(out, in, n, in->Header.Cont.Mode);
    zem::PixelLayout to;
    if (!zem::pixelLayoutOf(out, &to)) return;
    zem::withRealBands(in, [&](const auto* v, const zem::PixelLayout&) {
      using T = std::remove_const_t<std::remove_pointer_t<decltype(v)>>;
      T* o = reinterpret_cast<T*>(to.base);
#pragma omp parallel for collapse(2) schedule(static) num_threads(zemThreads())
      for (int64_t z = 0; z < nz; ++z) {
        for (int64_t y = 0; y < ny; ++y) {
          const T* src = v + (((z - sz + nz) % nz) * ny + (y - sy + ny) % ny) * nx;
          T* dst = o + (z * ny + y) * nx;
          // out(x) = in(x - sx): the row rotated right by sx.
          std::copy(src + nx - sx, src + nx, dst);
          std::copy(src, src + nx - sx, dst + sx);
        }
      }
    });
    return;
  }
  const double ax = -2.0 * M_PI * dx / n.x, ay = -2.0 * M_PI * dy / n.y,
               az = stack ? 0.0 : -2.0 * M_PI * dz / n.z;
  // The Nyquist frequency of an even size is its own opposite. A full
  // transform gives the coefficient k the ramp of k and its partner -k the
  // ramp of -k, except along such axes, where both have the same index; the
  // real part of that result is reached here with the factor
  // exp(-i P) cos(Q), P the phase over the other axes and Q the phase over
  // the Nyquist axes (the mean of the two ramps, which keeps the transform
  // Hermitian).
  const int64_t nyquistX = n.x % 2 == 0 ? n.x / 2 : INT64_MIN;
  const int64_t nyquistY = n.y % 2 == 0 ? -(n.y / 2) : INT64_MIN;
  const int64_t nyquistZ = !stack && n.z % 2 == 0 ? -(n.z / 2) : INT64_MIN;
  zem::fourierWeigh(out, in, stack, [&](const zem::Frequency& f) {
    double plain = 0.0, nyquist = 0.0;
    // (the Nyquist column counts as -N.x / 2, like the other axes' Nyquist rows)
    if (f.kx == nyquistX) nyquist -= ax * static_cast<double>(f.kx);
    else plain += ax * static_cast<double>(f.kx);
    (f.ky == nyquistY ? nyquist : plain) += ay * static_cast<double>(f.ky);
    (f.kz == nyquistZ ? nyquist : plain) += az * static_cast<double>(f.kz);
    const double c = std::cos(nyquist);
    return zem::ComplexValue{c * std::cos(plain), c * std::sin(plain)};
  });
}

}  // extern "C"
