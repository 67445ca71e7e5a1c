// lmrcImageFourierPowerSpectrum.cpp — the radial spectrum: mean coefficient
// magnitude per ring (or shell) of spatial frequency, in one pass over the
// stored half of the transform. Conventions and decisions are described in
// lmrcImageFourierPowerSpectrum.h.
//
// The pass reads the bands of each row directly for Fourier-half images (the
// r2c layout of mrcImage.h) and through the typed view's whole-position
// access, with the services' values, for anything else; sums run in the
// visiting order, so the result does not depend on the path. On several
// threads each ring still gets its sum in the visiting order (see
// accumulateShared), so the thread count changes nothing either.
#include "lmrcImageFourierPowerSpectrum.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZEM_SPECTRUM_AVX512 1
#endif

#include "lmrcImageFFT.h"
#include "mrcPagePopulate.h"
#include "mrcPixelAccess.h"
#include "zemInternal.h"
#include "zemProgressCounter.h"

namespace {

// 1 / (N Length) along one axis, the product formed in float and taken as 1
// when it is 0.
double frequencyStep(mrcImageParaTypeInteger n, mrcImageParaTypeReal length) {
  float l = static_cast<float>(n) * length;
  if (l == 0.0f) l = 1.0f;
  return 1.0 / static_cast<double>(l);
}

// `count` elements of T from memoryAllocate (zero-filled). A count beyond
// any allocation ends the process with the allocation failure message.
template <typename T>
zem::Buffer<T> ringTable(double count, const char* purpose) {
  const int64_t rows = count < 9.0e18 ? static_cast<int64_t>(count) : INT64_MAX;
  return zem::Buffer<T>(
      static_cast<T*>(memoryAllocate(zem::checkedBytes(rows, sizeof(T), purpose), purpose)));
}

struct Steps {
  double x, y, z;
};

// The ring of the coefficient at whole frequency indices (x, y, z): the
// last ring for everything beyond it.
inline long ringOf(int64_t x, double b, double c, const Steps& dR, double d, long rings) {
  const double a = static_cast<double>(x) * dR.x;
  const double R = std::sqrt(a * a + b * b + c * c);
  const double q = R / d;
  return q < static_cast<double>(rings) ? static_cast<long>(q) : rings - 1;
}

// Rings and magnitudes of `length` coefficients of one row of a float
// Fourier half, from whole frequency index x0 on: ring[i] as ringOf gives it
// and magnitude[i] = sqrt(re * re + im * im) in double. `px` points at the
// first coefficient (re, im interleaved).
using FillBlock = void (*)(const float* px, int64_t x0, int64_t length, double b, double c,
                           const Steps& dR, double d, long rings, long* ring, double* magnitude);

#ifdef ZEM_SPECTRUM_AVX512
// GCC 12's AVX-512 headers fill their "undefined" vectors from themselves,
// which its uninitialised-value analysis reports inside this routine.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// A FillBlock eight coefficients at a time. Every step is readBlock's
// operation on each lane (products, sums in the same grouping, correctly
// rounded square roots and quotient, truncation toward zero; the file is
// built without contraction into fused multiply-adds), so the rings and
// magnitudes are readBlock's bit for bit.
__attribute__((target("avx512f,avx512dq"))) void fillBlockAvx512(
    const float* px, int64_t x0, int64_t length, double b, double c, const Steps& dR, double d,
    long rings, long* ring, double* magnitude) {
  const __m512i pick = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  const __m512d bb = _mm512_set1_pd(b * b), cc = _mm512_set1_pd(c * c);
  const __m512d step = _mm512_set1_pd(dR.x), width = _mm512_set1_pd(d);
  const __m512d last = _mm512_set1_pd(static_cast<double>(rings));
  const __m512i lastRing = _mm512_set1_epi64(rings - 1);
  const __m512d lanes = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);
  for (int64_t i = 0; i < length; i += 8) {
    const int64_t n = std::min<int64_t>(8, length - i);
    const __mmask16 floats = static_cast<__mmask16>((1u << (2 * n)) - 1u);
    const __mmask8 lanesUsed = static_cast<__mmask8>((1u << n) - 1u);
    const __m512 pair = _mm512_permutexvar_ps(pick, _mm512_maskz_loadu_ps(floats, px + 2 * i));
    const __m512d re = _mm512_cvtps_pd(_mm512_castps512_ps256(pair));
    const __m512d im = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(pair), 1)));
    const __m512d m = _mm512_sqrt_pd(_mm512_add_pd(_mm512_mul_pd(re, re), _mm512_mul_pd(im, im)));
    _mm512_mask_storeu_pd(magnitude + i, lanesUsed, m);
    const __m512d x = _mm512_add_pd(_mm512_set1_pd(static_cast<double>(x0 + i)), lanes);
    const __m512d a = _mm512_mul_pd(x, step);
    const __m512d R = _mm512_sqrt_pd(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(a, a), bb), cc));
    const __m512d q = _mm512_div_pd(R, width);
    const __mmask8 inside = _mm512_cmp_pd_mask(q, last, _CMP_LT_OQ);
    const __m512i k = _mm512_mask_blend_epi64(inside, lastRing, _mm512_cvttpd_epi64(q));
    _mm512_mask_storeu_epi64(ring + i, lanesUsed, k);
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The block filler of the visiting pass for any coefficient reader.
template <class Read>
auto readBlock(Read read, const Steps& dR, double d, long rings) {
  return [=](int64_t x0, int64_t length, int64_t y, int64_t z, double b, double c, long* ring,
             double* magnitude) {
    for (int64_t i = 0; i < length; ++i) {
      double re, im;
      read(x0 + i, y, z, &re, &im);
      ring[i] = ringOf(x0 + i, b, c, dR, d, rings);
      magnitude[i] = std::sqrt(re * re + im * im);
    }
  };
}

// The vector FillBlock where the processor has it, else null (readBlock
// then serves).
FillBlock vectorFillBlock() {
#ifdef ZEM_SPECTRUM_AVX512
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) return fillBlockAvx512;
#endif
  return nullptr;
}

// Below this many coefficients the pass runs on one thread.
constexpr int64_t kSharedPassCoefficients = int64_t{1} << 16;

// The visiting pass on several threads, the same sums bit for bit: first
// the ring and the magnitude of every coefficient are found (rows shared
// among the parts of the work, a block at a time as the single pass finds
// them) and kept, in the visiting order; then each part owns a range of
// rings holding about an equal share of the coefficients and adds its
// rings' kept magnitudes, visiting the coefficients in the same order as
// the single pass. Along a row the ring grows with x, so each part finds the
// stretch of a row that holds its rings by bisection and reads only that
// stretch (rows where that does not hold, with lengths that are negative or
// not numbers, are read whole). `parts` is the thread count (a smaller team
// takes several). The kept rings and magnitudes take 12 bytes per
// coefficient while the pass runs.
template <class Fill>
void accumulateShared(const Steps& dR, long rings, double* h, int64_t* count, Fill fill,
                      int parts, int64_t zFirst, int64_t yFirst, int64_t zCount, int64_t yCount,
                      int64_t xCount) {
  const int64_t rows = zCount * yCount;
  // The rings, and after them one word per row: 1 where the row's rings
  // never fall as x grows. One block, so that the working storage is the
  // same few blocks call after call.
  zem::Buffer<int32_t> ringAt = zem::allocateArray<int32_t>(rows * xCount + rows, "in the radial spectrum");
  int32_t* const ordered = ringAt.get() + rows * xCount;
  zem::Buffer<double> magnitudeAt = zem::allocateArray<double>(rows * xCount, "in the radial spectrum");
  zem::Buffer<int64_t> partCount =
      zem::allocateArray<int64_t>(int64_t{parts} * rings, "in the radial spectrum");
  const int64_t rowsPerPart = (rows + parts - 1) / parts;
#pragma omp parallel for schedule(static, 1) num_threads(parts)
  for (int part = 0; part < parts; ++part) {
    int64_t* mine = partCount.get() + int64_t{part} * rings;
    const int64_t end = std::min(rows, (part + 1) * rowsPerPart);
    if (end > part * rowsPerPart) {
      const auto share = static_cast<size_t>((end - part * rowsPerPart) * xCount);
      zem::populatePages(ringAt.get() + part * rowsPerPart * xCount, share * sizeof(int32_t));
      zem::populatePages(magnitudeAt.get() + part * rowsPerPart * xCount, share * sizeof(double));
    }
    constexpr int64_t kBlock = 256;
    long block[kBlock];
    for (int64_t r = part * rowsPerPart; r < end; ++r) {
      const int64_t z = r / yCount - zFirst, y = r % yCount - yFirst;
      const double c = static_cast<double>(z) * dR.z;
      const double b = static_cast<double>(y) * dR.y;
      int32_t* ring = ringAt.get() + r * xCount;
      int32_t previous = 0;
      bool rising = true;
      for (int64_t x0 = 0; x0 < xCount; x0 += kBlock) {
        const int64_t length = std::min(kBlock, xCount - x0);
        fill(x0, length, y, z, b, c, block, magnitudeAt.get() + r * xCount + x0);
        for (int64_t i = 0; i < length; ++i) {
          const auto k = static_cast<int32_t>(block[i]);
          ring[x0 + i] = k;
          ++mine[k];
          rising = rising && k >= previous;
          previous = k;
        }
      }
      ordered[r] = rising ? 1 : 0;
    }
  }
  int64_t total = 0;
  for (int part = 0; part < parts; ++part) {
    for (long k = 0; k < rings; ++k) count[k] += partCount[int64_t{part} * rings + k];
  }
  for (long k = 0; k < rings; ++k) total += count[k];
  std::vector<long> firstRing(static_cast<size_t>(parts) + 1, rings);
  firstRing[0] = 0;
  int64_t seen = 0;
  int next = 1;
  for (long k = 0; k < rings && next < parts; ++k) {
    seen += count[k];
    while (next < parts && seen * parts >= total * next) firstRing[static_cast<size_t>(next++)] = k + 1;
  }
#pragma omp parallel for schedule(static, 1) num_threads(parts)
  for (int part = 0; part < parts; ++part) {
    const long lo = firstRing[static_cast<size_t>(part)], hi = firstRing[static_cast<size_t>(part) + 1];
    if (lo >= hi) continue;
    for (int64_t r = 0; r < rows; ++r) {
      const int32_t* ring = ringAt.get() + r * xCount;
      const double* magnitude = magnitudeAt.get() + r * xCount;
      int64_t begin = 0, end = xCount;
      if (ordered[r] != 0) {
        begin = std::lower_bound(ring, ring + xCount, lo) - ring;
        end = std::lower_bound(ring + begin, ring + xCount, hi) - ring;
      }
      for (int64_t x = begin; x < end;) {
        const long k = ring[x];
        if (k < lo || k >= hi) {
          ++x;
          continue;
        }
        double sum = h[k];
        do {
          sum += magnitude[x++];
        } while (x < end && ring[x] == k);
        h[k] = sum;
      }
    }
  }
}

// The visiting pass: adds each coefficient's magnitude to its ring and counts
// it. `fill(x0, length, y, z, b, c, ring, magnitude)` gives the rings and
// magnitudes of `length` coefficients of the row at whole frequency indices
// (y, z), from x0 on, as ringOf and sqrt(re * re + im * im) of the
// coefficients' values give them.
template <class Fill>
void accumulate(const mrcImageParaTypeIntegerCoord& n, const Steps& dR, long rings,
                double* h, int64_t* count, Fill fill) {
  const int64_t zFirst = static_cast<int64_t>(n.z * 0.5);
  const int64_t yFirst = static_cast<int64_t>(n.y * 0.5);
  // Rows of coefficients visited, for the progress hook.
  const int64_t zCount = static_cast<int64_t>(std::ceil(n.z * 0.5)) + zFirst;
  const int64_t yCount = static_cast<int64_t>(std::ceil(n.y * 0.5)) + yFirst;
  // The pass is shared among the threads unless a progress hook counts its
  // rows (it is told from one thread) or the rings do not fit the kept
  // 32-bit ring numbers.
  const int64_t xCount = static_cast<int64_t>(std::floor(n.x * 0.5)) + 1;
  const int parts = zemProgressActive() != 0 ? 1 : zemThreads();
  if (parts > 1 && rings <= INT32_MAX && zCount * yCount * xCount >= kSharedPassCoefficients) {
    accumulateShared(dR, rings, h, count, fill, parts, zFirst, yFirst, zCount, yCount, xCount);
    return;
  }
  // A row is taken a block at a time: first the ring and the magnitude of
  // each coefficient of the block (independent of each other, and eight at a
  // time where the processor allows), then the magnitudes are added run by
  // run, a run of coefficients of one ring summed in a register from that
  // ring's sum so far. These are the additions of adding each coefficient
  // to its ring in turn, in the same order.
  constexpr int64_t kBlock = 256;
  long ringAt[kBlock];
  double magnitude[kBlock];
  zem::ProgressCounter progress("spectrum rows", static_cast<long>(zCount * yCount));
  for (int64_t z = -zFirst; z < n.z * 0.5; ++z) {
    const double c = static_cast<double>(z) * dR.z;
    for (int64_t y = -yFirst; y < n.y * 0.5; ++y) {
      const double b = static_cast<double>(y) * dR.y;
      for (int64_t x0 = 0; x0 < xCount; x0 += kBlock) {
        const int64_t length = std::min(kBlock, xCount - x0);
        fill(x0, length, y, z, b, c, ringAt, magnitude);
        for (int64_t i = 0; i < length;) {
          const long k = ringAt[i];
          double sum = h[k];
          int64_t run = 0;
          do {
            sum += magnitude[i++];
            ++run;
          } while (i < length && ringAt[i] == k);
          h[k] = sum;
          count[k] += run;
        }
      }
      progress.step();
    }
  }
  progress.finish();
}

}  // namespace

extern "C" mrcImageFourierPowerSpectrum lmrcImageFourierPowerSpectrumMakeSpectrum(
    mrcImage* inFFT, lmrcImageFourierPowerSpectrumInfo* info) {
  const _mrcImageHeader& header = inFFT->Header.Cont;
  const Steps dR{frequencyStep(header.N.x, header.Length.x), frequencyStep(header.N.y, header.Length.y),
                 frequencyStep(header.N.z, header.Length.z)};
  const double maxNx = static_cast<double>(static_cast<int64_t>(header.N.x * 0.5));
  const double maxNy = static_cast<double>(static_cast<int64_t>(header.N.y * 0.5));
  const double maxNz = static_cast<double>(static_cast<int64_t>(header.N.z * 0.5));
  const double mx = maxNx * dR.x, my = maxNy * dR.y, mz = maxNz * dR.z;
  const double maxR = std::sqrt(mx * mx + my * my + mz * mz);
  const double wx = info->dX * dR.x, wy = info->dY * dR.y, wz = info->dZ * dR.z;

  mrcImageFourierPowerSpectrum spectrum{0, std::sqrt(wx * wx + wy * wy + wz * wz), nullptr};
  const double d = spectrum.d;
  if (!(d > 0.0)) {
    std::fprintf(stderr,
                 "lmrcImageFourierPowerSpectrumMakeSpectrum: the ring width d = %g is not positive; "
                 "no spectrum is made\n",
                 d);
    return spectrum;
  }

  const double rings = std::floor(maxR / d) + 1.0;
  spectrum.h = ringTable<double>(rings, "when theSpectrum.h").release();
  const zem::Buffer<int64_t> count = ringTable<int64_t>(rings, "when numberOfPointsAtR");
  spectrum.n = static_cast<long>(rings);

  // An image whose pixels cannot be addressed reads 0 everywhere: every ring
  // stays 0, so there is nothing to visit.
  zem::PixelLayout l;
  if (!zem::pixelLayoutOf(inFFT, &l)) return spectrum;

  zem::dispatchView(l, [&](auto view) {
    using View = decltype(view);
    using Band = typename View::Band;
    if constexpr (View::kHalf && View::kComplex) {
      const Band* bands = reinterpret_cast<const Band*>(l.base);
      const auto read = [&](int64_t x, int64_t y, int64_t z, double* re, double* im) {
        const int64_t row = zem::wrapIndex(z, l.nz) * l.ny + zem::wrapIndex(y, l.ny);
        const Band* px = bands + 2 * (row * l.lineLen + x);
        *re = static_cast<double>(px[0]);
        *im = static_cast<double>(px[1]);
      };
      const FillBlock block = std::is_same_v<Band, float> ? vectorFillBlock() : nullptr;
      if (block != nullptr) {
        accumulate(header.N, dR, spectrum.n, spectrum.h, count.get(),
                   [&](int64_t x0, int64_t length, int64_t y, int64_t z, double b, double c, long* ring,
                       double* magnitude) {
                     const int64_t row = zem::wrapIndex(z, l.nz) * l.ny + zem::wrapIndex(y, l.ny);
                     block(reinterpret_cast<const float*>(bands) + 2 * (row * l.lineLen + x0), x0,
                           length, b, c, dR, d, spectrum.n, ring, magnitude);
                   });
      } else {
        accumulate(header.N, dR, spectrum.n, spectrum.h, count.get(), readBlock(read, dR, d, spectrum.n));
      }
    } else {
      const auto read = [&](int64_t x, int64_t y, int64_t z, double* re, double* im) {
        *re = view.getAt(x, y, z, mrcPixelRePart);
        *im = view.getAt(x, y, z, mrcPixelImPart);
      };
      accumulate(header.N, dR, spectrum.n, spectrum.h, count.get(), readBlock(read, dR, d, spectrum.n));
    }
  });

  for (long k = 0; k < spectrum.n; ++k) {
    if (count[k] != 0) spectrum.h[k] = spectrum.h[k] / (static_cast<double>(count[k]) * dR.x * dR.y * dR.z);
  }
  return spectrum;
}

extern "C" mrcImageFourierPowerSpectrum lmrcImageFourierPowerSpectrum(
    mrcImage* inMrc, lmrcImageFourierPowerSpectrumInfo* info, long /*mode*/) {
  if (!IsImage(inMrc, "in lmrcImageFourierPowerSpectrum", 0)) {
    return lmrcImageFourierPowerSpectrumMakeSpectrum(inMrc, info);
  }
  mrcImage transform{};
  lmrcImageFFT(&transform, inMrc, 0);
  const mrcImageFourierPowerSpectrum spectrum = lmrcImageFourierPowerSpectrumMakeSpectrum(&transform, info);
  mrcImageFree(&transform, "");
  return spectrum;
}

extern "C" void lmrcImageFourierPowerSpectrumDeleteSpectrum(mrcImageFourierPowerSpectrum theSpectrum) {
  std::free(theSpectrum.h);
}
