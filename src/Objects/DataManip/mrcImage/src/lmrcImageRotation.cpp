// lmrcImageRotation.cpp — 2-D and 3-D rotation by backward resampling.
// Behaviour, conventions and the decisions taken where it was open are
// described in lmrcImageRotation.h.
//
// One definition, two ways of reaching the pixels. The geometry (where each
// output pixel reads from, what it writes) is written once, as a loop over
// output rows that calls a `read` and a `write`. The typed path binds them
// to the typed views of the shared pixel engine, with the mode resolved once
// per call; real images read through the interpolation kernels below,
// which take the same weights in the same order as the views and the
// services, so the values are the same bit for bit. Records the views cannot
// address go through mrcPixelDataGet / mrcPixelDataSet, which define reads
// and writes everywhere.
//
// 2-D rotations of real images by linear, cubic or six-point interpolation
// work on tiles of output pixels, a chunk of consecutive pixels of a row at
// a time (rotateBandChunked): positions, splits and weights of the chunk
// are computed together, vectorised, by the same operations in the same
// order as pixel by pixel, so every value stays the same bit for bit.
// Float images by linear and cubic interpolation are summed in single
// precision instead (rotateBandFloat), 16 or 8 pixels at a time where the
// processor has AVX-512 or AVX2, by the same operations as one at a time.
// The chunks go to an output of the caller's: the rows of the image, or
// the column sums of a projection (for sinograms), which then never needs
// the image stored.
//
// Bands of rows (2-D) and sections (3-D) are independent: the typed path
// runs them on all cores with OpenMP. The loops run over whole-number counters; each
// output pixel is computed from the input alone, so the visiting order and
// the number of threads change nothing in the result.
#include "lmrcImageRotation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#ifdef _OPENMP
#include <omp.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#define ZEM_ROTATION_AVX 1
#include <immintrin.h>
#endif
#ifdef __clang__
// Products and sums are rounded one by one, as written: fused only where
// std::fma or an intrinsic says so, on every form alike.
#pragma STDC FP_CONTRACT OFF
#endif

#include "mrcImageOperationsInto.h"
#include "mrcPagePopulate.h"
#include "mrcImageModeTable.h"
#include "mrcPixelLines.h"
#include "mrcPixelTwinViews.h"
#include "zemInternal.h"
#include "zemProgressCounter.h"

namespace {

using zem::AxisTaps;
using zem::PixelLayout;

// ---- Interpolation of real images at z = 0 -------------------------------------

// floor(d) and d - floor(d) for |d| < 2^31, as zem::splitPosition gives them
// (a fraction of -0 instead of +0 at d = -0 selects the same single tap).
inline void splitSmall(double d, int64_t* base, double* frac) {
  int64_t t = static_cast<int64_t>(d);
  if (static_cast<double>(t) > d) --t;
  *base = t;
  *frac = d - static_cast<double>(t);
}

constexpr double kSmallPosition = 2147483648.0;  // 2^31

// The real value of a one-band real-space view at (sx, sy, 0) by method
// How (linear, cubic convolution or six-point polynomial): the sum of
// zem::PixelView::interpolate, term by term. CX and CY are the tap counts
// of the two axes (1 at whole positions, else the method's).
template <int CX, int CY, class View>
inline double weightedSum(const View& in, const AxisTaps& tx, const AxisTaps& ty) {
  using T = typename View::Band;
  double sre = 0.0;
  const int64_t nx = in.nx(), ny = in.ny();
  if (tx.start >= 0 && tx.start + CX <= nx && ty.start >= 0 && ty.start + CY <= ny) {
    const T* base = in.row(ty.start) + tx.start;
    for (int j = 0; j < CY; ++j) {
      const T* row = base + j * nx;
      double rre = 0.0;
      for (int i = 0; i < CX; ++i) rre += tx.w[i] * static_cast<double>(row[i]);
      sre += ty.w[j] * rre;
    }
  } else {
    for (int j = 0; j < CY; ++j) {
      double rre = 0.0;
      for (int i = 0; i < CX; ++i) rre += tx.w[i] * in.tap(tx.start + i, ty.start + j, 0).re;
      sre += ty.w[j] * rre;
    }
  }
  // The z axis of a plane read is one tap of weight 1 added to 0.
  return 0.0 + sre;
}

template <mrcPixelDataHowToGet How, class View>
inline double interpolatePlane(const View& in, float sx, float sy) {
  const double dx = sx, dy = sy;
  if (!(std::fabs(dx) < kSmallPosition && std::fabs(dy) < kSmallPosition)) {
    return in.get(sx, sy, 0.0f, mrcPixelRePart, How);
  }
  int64_t bx, by;
  double fx, fy;
  splitSmall(dx, &bx, &fx);
  splitSmall(dy, &by, &fy);
  AxisTaps tx{}, ty{};
  zem::axisTaps(bx, fx, in.nx(), How, &tx);
  zem::axisTaps(by, fy, in.ny(), How, &ty);
  constexpr int K = How == mrcPixelHowLinear ? 2 : How == mrcPixelHowCubicConv ? 4 : 6;
  if (tx.count == 1) {
    if (ty.count == 1) return in.tap(tx.start, ty.start, 0).re;
    return weightedSum<1, K>(in, tx, ty);
  }
  if (ty.count == 1) return weightedSum<K, 1>(in, tx, ty);
  return weightedSum<K, K>(in, tx, ty);
}

// A real-space one-band view with direct row access for the kernels.
template <class View>
struct PlaneView : View {
  using Band = typename View::Band;
  PlaneView(const View& v, const PixelLayout& l) : View(v), base_(reinterpret_cast<Band*>(l.base)) {}
  const Band* row(int64_t y) const { return base_ + y * this->nx(); }

 private:
  const Band* base_;
};

// ---- 2-D geometry ------------------------------------------------------------------

struct Rotation2D {
  double c, s;
  double dstCx, dstCy, srcCx, srcCy;
  double srcHiX, srcHiY;  // N - 0.5

  Rotation2D(double angle, const mrcImage* dst, const mrcImage* src)
      : c(std::cos(angle)),
        s(std::sin(angle)),
        dstCx((dst->Header.Cont.N.x - 1) * 0.5),
        dstCy((dst->Header.Cont.N.y - 1) * 0.5),
        srcCx((src->Header.Cont.N.x - 1) * 0.5),
        srcCy((src->Header.Cont.N.y - 1) * 0.5),
        srcHiX(src->Header.Cont.N.x - 0.5),
        srcHiY(src->Header.Cont.N.y - 0.5) {}

  void source(float x, float y, float* sx, float* sy) const {
    const double X = x - dstCx, Y = y - dstCy;
    *sx = static_cast<float>(c * X + s * Y + srcCx);
    *sy = static_cast<float>(-s * X + c * Y + srcCy);
  }
  bool inRange(float sx, float sy) const {
    return -0.5 <= sx && sx < srcHiX && -0.5 <= sy && sy < srcHiY;
  }
};

// Row y of the plane z = 0: read(sx, sy) gives a value, write(x, y, v)
// stores it.
template <class Read, class Write>
inline void rotateRow2D(const Rotation2D& g, int64_t nx, int64_t y, bool rangeTest, Read& read,
                        Write& write) {
  const float fy = static_cast<float>(y);
  for (int64_t x = 0; x < nx; ++x) {
    float sx, sy;
    g.source(static_cast<float>(x), fy, &sx, &sy);
    const double v = (!rangeTest || g.inRange(sx, sy)) ? read(sx, sy) : 0.0;
    write(x, y, v);
  }
}

// ---- Rows of real images, several pixels at a time ----------------------------------

// Pixels whose positions, splits and weights are worked out together.
constexpr int kChunk = 64;

// Output rows worked on together, a chunk of columns at a time: a tile
// of kBand x kChunk output pixels reads a small area of the input that stays
// in the nearest caches, where whole rows at an angle would walk the input
// diagonally, a new cache line every pixel or two.
constexpr int64_t kBand = 32;

// Positions at most this far from 0 are split in 32-bit integers.
constexpr double kChunkPosition = 1073741824.0;  // 2^30

// The taps of the interpolation methods: K per axis, the first at base - O,
// weights as zem::axisTaps gives them for a fraction f that is not 0.
template <mrcPixelDataHowToGet How>
struct Kernel;

template <>
struct Kernel<mrcPixelHowLinear> {
  static constexpr int K = 2, O = 0;
  static void weights(double f, double* w, int stride) {
    w[0] = 1.0 - f;
    w[stride] = f;
  }
};

template <>
struct Kernel<mrcPixelHowCubicConv> {
  static constexpr int K = 4, O = 1;
  static void weights(double f, double* w, int stride) {
    const double a = -0.5;
    auto near = [a](double s) { return ((a + 2.0) * s - (a + 3.0)) * s * s + 1.0; };
    auto far = [a](double s) { return ((a * s - 5.0 * a) * s + 8.0 * a) * s - 4.0 * a; };
    w[0] = far(1.0 + f);
    w[stride] = near(f);
    w[2 * stride] = near(1.0 - f);
    w[3 * stride] = far(2.0 - f);
  }
};

template <>
struct Kernel<mrcPixelHowPolySig> {
  static constexpr int K = 6, O = 2;
  static void weights(double f, double* w, int stride) {
    for (int k = 0; k < 6; ++k) {
      double v = 1.0;
      for (int j = 0; j < 6; ++j) {
        if (j != k) v *= (f - (j - 2)) / static_cast<double>(k - j);
      }
      w[k * stride] = v;
    }
  }
};

// floor(d) and d - floor(d) of the positions s[0 .. n - 1], as
// zem::splitPosition gives them, for |d| < kChunkPosition: a 32-bit
// truncation less one where it rounded up. Other positions (and
// not-a-number) are split at 0; callers leave them to the general path.
inline void splitPositions(const float* s, double* base, double* frac, int n) {
  int i = 0;
#if defined(__SSE2__)
  const __m128d limit = _mm_set1_pd(kChunkPosition), one = _mm_set1_pd(1.0);
  const __m128d sign = _mm_set1_pd(-0.0);
  for (; i + 2 <= n; i += 2) {
    const __m128d d =
        _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i))));
    const __m128d m = _mm_and_pd(d, _mm_cmplt_pd(_mm_andnot_pd(sign, d), limit));
    const __m128d t = _mm_cvtepi32_pd(_mm_cvttpd_epi32(m));
    const __m128d b = _mm_sub_pd(t, _mm_and_pd(_mm_cmpgt_pd(t, m), one));
    _mm_storeu_pd(base + i, b);
    _mm_storeu_pd(frac + i, _mm_sub_pd(d, b));
  }
#endif
  for (; i < n; ++i) {
    const double d = s[i];
    const double m = std::fabs(d) < kChunkPosition ? d : 0.0;
    const double t = static_cast<double>(static_cast<int32_t>(m));
    base[i] = t > m ? t - 1.0 : t;
    frac[i] = d - base[i];
  }
}

#ifdef ZEM_ROTATION_AVX
// Source positions of output pixels first .. first + n - 1 of a row, as
// Rotation2D::source computes them, four at a time.
__attribute__((target("avx"))) inline void sourcePositionsAvx(const Rotation2D& g, int32_t first,
                                                              double sY, double cY, int n,
                                                              float* sx, float* sy) {
  const __m256d c = _mm256_set1_pd(g.c), ns = _mm256_set1_pd(-g.s);
  const __m256d dstCx = _mm256_set1_pd(g.dstCx), srcCx = _mm256_set1_pd(g.srcCx);
  const __m256d srcCy = _mm256_set1_pd(g.srcCy), sYv = _mm256_set1_pd(sY), cYv = _mm256_set1_pd(cY);
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i xs = _mm_add_epi32(_mm_set1_epi32(first + i), lanes);
    const __m256d X = _mm256_sub_pd(_mm256_cvtps_pd(_mm_cvtepi32_ps(xs)), dstCx);
    _mm_storeu_ps(sx + i, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c, X), sYv), srcCx)));
    _mm_storeu_ps(sy + i, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ns, X), cYv), srcCy)));
  }
  for (; i < n; ++i) {
    const double X = static_cast<double>(static_cast<float>(first + i)) - g.dstCx;
    sx[i] = static_cast<float>(g.c * X + sY + g.srcCx);
    sy[i] = static_cast<float>(-g.s * X + cY + g.srcCy);
  }
}

bool avx2Available() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

// The nearest-pixel rows of a float image, four pixels at a time with AVX2:
// positions as Rotation2D::source computes them (stored in sx, sy), indices
// floor(d + 0.5) (exact below 2^30, as zem::nearestIndex rounds), values
// loaded from the rows and passed through double (as the views' read and
// write pass them). Four pixels are written, and marked in the returned
// mask, when each of them is either inside the input or, with the range
// test, outside the range (written 0); the others are left to the caller.
__attribute__((target("avx2"))) uint64_t nearestChunkAvx2(const Rotation2D& g, int32_t first,
                                                         double sY, double cY, const float* src,
                                                         int64_t inx, int64_t iny, int n,
                                                         float* sx, float* sy, bool rangeTest,
                                                         float* row) {
  sourcePositionsAvx(g, first, sY, cY, n, sx, sy);
  if (!(inx * iny < (int64_t{1} << 31))) return 0;  // offsets need 64 bits

  uint64_t done = 0;
  const __m256d sign = _mm256_set1_pd(-0.0), far = _mm256_set1_pd(kChunkPosition);
  const __m256d half = _mm256_set1_pd(0.5), zero = _mm256_setzero_pd();
  const __m256d lastX = _mm256_set1_pd(static_cast<double>(inx - 1));
  const __m256d lastY = _mm256_set1_pd(static_cast<double>(iny - 1));
  const __m256d lowEdge = _mm256_set1_pd(-0.5);
  const __m256d edgeX = _mm256_set1_pd(g.srcHiX), edgeY = _mm256_set1_pd(g.srcHiY);
  const __m128i rowLength = _mm_set1_epi32(static_cast<int32_t>(inx));
  for (int i = 0; i + 4 <= n; i += 4) {
    const __m256d dx = _mm256_cvtps_pd(_mm_loadu_ps(sx + i));
    const __m256d dy = _mm256_cvtps_pd(_mm_loadu_ps(sy + i));
    const __m256d small = _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, dx), far, _CMP_LT_OQ),
                                        _mm256_cmp_pd(_mm256_andnot_pd(sign, dy), far, _CMP_LT_OQ));
    const __m256d fx = _mm256_floor_pd(_mm256_add_pd(_mm256_and_pd(dx, small), half));
    const __m256d fy = _mm256_floor_pd(_mm256_add_pd(_mm256_and_pd(dy, small), half));
    __m256d inside = _mm256_and_pd(small, _mm256_and_pd(_mm256_cmp_pd(fx, zero, _CMP_GE_OQ),
                                                        _mm256_cmp_pd(fx, lastX, _CMP_LE_OQ)));
    inside = _mm256_and_pd(inside, _mm256_and_pd(_mm256_cmp_pd(fy, zero, _CMP_GE_OQ),
                                                 _mm256_cmp_pd(fy, lastY, _CMP_LE_OQ)));
    __m256d outside = zero;  // out of range under the range test: 0
    if (rangeTest) {
      const __m256d inRange =
          _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(dx, lowEdge, _CMP_GE_OQ), _mm256_cmp_pd(dx, edgeX, _CMP_LT_OQ)),
                        _mm256_and_pd(_mm256_cmp_pd(dy, lowEdge, _CMP_GE_OQ), _mm256_cmp_pd(dy, edgeY, _CMP_LT_OQ)));
      outside = _mm256_andnot_pd(inRange, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
      inside = _mm256_andnot_pd(outside, inside);
    }
    if (_mm256_movemask_pd(_mm256_or_pd(inside, outside)) != 0xF) continue;
    // 32-bit lane masks of the pixels read, their offsets (0 for the others).
    const __m128i read = _mm_cmpeq_epi32(_mm256_cvtpd_epi32(_mm256_and_pd(inside, _mm256_set1_pd(1.0))),
                                         _mm_set1_epi32(1));
    const __m128i offsets = _mm_and_si128(
        read, _mm_add_epi32(_mm_mullo_epi32(_mm256_cvttpd_epi32(fy), rowLength), _mm256_cvttpd_epi32(fx)));
    // Four loads rather than a gather instruction, which is slow on many
    // processors (and microcoded where its data-sampling fix is on).
    const __m128 loaded = _mm_setr_ps(src[_mm_extract_epi32(offsets, 0)], src[_mm_extract_epi32(offsets, 1)],
                                      src[_mm_extract_epi32(offsets, 2)], src[_mm_extract_epi32(offsets, 3)]);
    const __m128 v = _mm256_cvtpd_ps(_mm256_cvtps_pd(loaded));
    _mm_storeu_ps(row + i, _mm_and_ps(v, _mm_castsi128_ps(read)));
    done |= uint64_t{0xF} << i;
  }
  return done;
}
#endif

// ---- Float images by linear and cubic interpolation: single precision ------------

// Float images read by linear or cubic-convolution interpolation are summed
// in single precision: the weights of each axis are computed in float, each
// row of taps is summed as r = t0 w0, then r = fma(tk, wk, r) for the next
// taps, and the rows as v = r0 wy0, then v = fma(rj, wyj, v). An axis whose
// fraction is 0 (or whose length is 1) reads one tap of weight 1; a whole
// position on both axes reads the pixel itself. Every form below (one pixel
// at a time, 8 pixels with AVX2, 16 with AVX-512) does these very
// operations, fused multiply-adds being exact to one rounding everywhere, so
// they agree bit for bit.

// The weights of K taps for a fraction f, in float (Keys, a = -0.5).
template <int K>
inline void floatWeights(float f, float* w);

template <>
inline void floatWeights<2>(float f, float* w) {
  w[0] = 1.0f - f;
  w[1] = f;
}

inline float cubicNear(float s) { return std::fma(std::fma(1.5f, s, -2.5f) * s, s, 1.0f); }
inline float cubicFar(float s) { return std::fma(std::fma(std::fma(-0.5f, s, 2.5f), s, -4.0f), s, 2.0f); }

template <>
inline void floatWeights<4>(float f, float* w) {
  w[0] = cubicFar(1.0f + f);
  w[1] = cubicNear(f);
  w[2] = cubicNear(1.0f - f);
  w[3] = cubicFar(2.0f - f);
}

// Positions at most this far from 0 are summed here; others (and
// not-a-number) read through the views.
constexpr float kFloatPosition = 1073741824.0f;  // 2^30

// The value at (sx, sy), |sx|, |sy| < kFloatPosition, of a float plane of
// inx x iny pixels, by K = 2 (linear) or 4 (cubic) taps, periodic beyond
// the edges.
template <int K>
float floatTapSum(const float* src, int64_t inx, int64_t iny, float sx, float sy) {
  constexpr int O = K == 2 ? 0 : 1;
  const float bxf = std::floor(sx), byf = std::floor(sy);
  const float fx = sx - bxf, fy = sy - byf;
  float wx[K], wy[K];
  int cx = K, cy = K;
  int64_t x0 = static_cast<int64_t>(bxf) - O, y0 = static_cast<int64_t>(byf) - O;
  if (fx == 0.0f || inx == 1) {
    cx = 1;
    wx[0] = 1.0f;
    x0 += O;
  } else {
    floatWeights<K>(fx, wx);
  }
  if (fy == 0.0f || iny == 1) {
    cy = 1;
    wy[0] = 1.0f;
    y0 += O;
  } else {
    floatWeights<K>(fy, wy);
  }
  if (cx == 1 && cy == 1) return src[zem::wrapIndex(y0, iny) * inx + zem::wrapIndex(x0, inx)];
  float v = 0.0f;
  for (int j = 0; j < cy; ++j) {
    const float* line = src + zem::wrapIndex(y0 + j, iny) * inx;
    float r = line[zem::wrapIndex(x0, inx)] * wx[0];
    for (int k = 1; k < cx; ++k) r = std::fma(line[zem::wrapIndex(x0 + k, inx)], wx[k], r);
    v = j == 0 ? r * wy[0] : std::fma(r, wy[j], v);
  }
  return v;
}

// One row chunk of a float rotation: output pixels first .. first + n - 1
// of the row whose sin and cos terms are sY, cY.
struct FloatRows {
  const float* src;
  int32_t inx, iny;
  double c, ns, dstCx, srcCx, srcCy;
  float hiX, hiY;  // N - 0.5, the range ends
  bool rangeTest;
};

// True when the vector forms may take an input: offsets in 32 bits, range
// ends exact in float, and at least 4 x 4 pixels (lanes that take no direct
// sum read at offset 0, harmlessly).
inline bool floatRowsVector(int64_t inx, int64_t iny) {
  return inx >= 4 && iny >= 4 && inx <= (int64_t{1} << 22) && iny <= (int64_t{1} << 22) && inx * iny < (int64_t{1} << 31);
}

#ifdef ZEM_ROTATION_AVX
#define ZEM_ROTATION_AVX2_TARGET __attribute__((target("avx2,fma")))
#define ZEM_ROTATION_AVX512_TARGET __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,avx2,fma")))

// The vector forms write the pixels of the chunk whose fractions are not 0
// and whose taps all lie inside the input, as they are or wrapped across
// the edges as a whole (and 0 where the range test fails); they list the
// others in `left` (offsets in the chunk) and return their count.

ZEM_ROTATION_AVX2_TARGET inline __m256 cubicNearAvx2(__m256 s) {
  return _mm256_fmadd_ps(_mm256_mul_ps(_mm256_fmadd_ps(_mm256_set1_ps(1.5f), s, _mm256_set1_ps(-2.5f)), s), s,
                         _mm256_set1_ps(1.0f));
}

ZEM_ROTATION_AVX2_TARGET inline __m256 cubicFarAvx2(__m256 s) {
  const __m256 p = _mm256_fmadd_ps(_mm256_set1_ps(-0.5f), s, _mm256_set1_ps(2.5f));
  return _mm256_fmadd_ps(_mm256_fmadd_ps(p, s, _mm256_set1_ps(-4.0f)), s, _mm256_set1_ps(2.0f));
}

template <int K>
ZEM_ROTATION_AVX2_TARGET inline void floatWeightsAvx2(__m256 f, __m256* w) {
  const __m256 one = _mm256_set1_ps(1.0f);
  if constexpr (K == 2) {
    w[0] = _mm256_sub_ps(one, f);
    w[1] = f;
  } else {
    w[0] = cubicFarAvx2(_mm256_add_ps(one, f));
    w[1] = cubicNearAvx2(f);
    w[2] = cubicNearAvx2(_mm256_sub_ps(one, f));
    w[3] = cubicFarAvx2(_mm256_sub_ps(_mm256_set1_ps(2.0f), f));
  }
}

// Lanes whose bases leave all taps inside: lo <= b <= last on both axes.
ZEM_ROTATION_AVX2_TARGET inline __m256 insideAvx2(__m256 bx, __m256 by, __m256 lo, __m256 lastX, __m256 lastY) {
  return _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(bx, lo, _CMP_GE_OQ), _mm256_cmp_ps(bx, lastX, _CMP_LE_OQ)),
                       _mm256_and_ps(_mm256_cmp_ps(by, lo, _CMP_GE_OQ), _mm256_cmp_ps(by, lastY, _CMP_LE_OQ)));
}

template <int K>
ZEM_ROTATION_AVX2_TARGET int floatRowAvx2(const FloatRows& r, int32_t first, double sY, double cY, int n,
                                          float* out, int16_t* left) {
  constexpr int O = K == 2 ? 0 : 1;
  const __m256d c = _mm256_set1_pd(r.c), ns = _mm256_set1_pd(r.ns), dstCx = _mm256_set1_pd(r.dstCx);
  const __m256d srcCx = _mm256_set1_pd(r.srcCx), srcCy = _mm256_set1_pd(r.srcCy);
  const __m256d sYv = _mm256_set1_pd(sY), cYv = _mm256_set1_pd(cY);
  const __m256 lo = _mm256_set1_ps(static_cast<float>(O));
  const __m256 lastX = _mm256_set1_ps(static_cast<float>(r.inx - K + O));
  const __m256 lastY = _mm256_set1_ps(static_cast<float>(r.iny - K + O));
  const __m256 zero = _mm256_setzero_ps(), lowEdge = _mm256_set1_ps(-0.5f);
  const __m256 hiX = _mm256_set1_ps(r.hiX), hiY = _mm256_set1_ps(r.hiY);
  const __m256 sizeX = _mm256_set1_ps(static_cast<float>(r.inx)), sizeY = _mm256_set1_ps(static_cast<float>(r.iny));
  const __m256i rowLength = _mm256_set1_epi32(r.inx), lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  int count = 0, i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 xs = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(first + i), lanes));
    const __m256d X0 = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(xs)), dstCx);
    const __m256d X1 = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(xs, 1)), dstCx);
    const __m256 sx = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c, X1), sYv), srcCx)),
                                      _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c, X0), sYv), srcCx)));
    const __m256 sy = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ns, X1), cYv), srcCy)),
                                      _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ns, X0), cYv), srcCy)));
    __m256 bx = _mm256_floor_ps(sx), by = _mm256_floor_ps(sy);
    const __m256 fx = _mm256_sub_ps(sx, bx), fy = _mm256_sub_ps(sy, by);
    __m256 inRange = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    if (r.rangeTest) {
      inRange = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(sx, lowEdge, _CMP_GE_OQ), _mm256_cmp_ps(sx, hiX, _CMP_LT_OQ)),
                              _mm256_and_ps(_mm256_cmp_ps(sy, lowEdge, _CMP_GE_OQ), _mm256_cmp_ps(sy, hiY, _CMP_LT_OQ)));
    }
    const __m256 split = _mm256_and_ps(
        inRange, _mm256_and_ps(_mm256_cmp_ps(fx, zero, _CMP_NEQ_OQ), _mm256_cmp_ps(fy, zero, _CMP_NEQ_OQ)));
    __m256 direct = _mm256_and_ps(split, insideAvx2(bx, by, lo, lastX, lastY));
    if (_mm256_movemask_ps(_mm256_andnot_ps(direct, split)) != 0) {
      // Taps beyond an edge wrap: tap b - O + k reads where tap (b mod N) -
      // O + k does, so bases reduced into 0 .. N - 1 read contiguous taps
      // unless those cross the edge themselves. Exact for |b| < 2^23: the
      // float quotient of whole numbers by N <= 2^22 never rounds across a
      // whole number.
      const __m256 sign = _mm256_set1_ps(-0.0f), limit = _mm256_set1_ps(8388608.0f);
      const __m256 small = _mm256_and_ps(_mm256_cmp_ps(_mm256_andnot_ps(sign, bx), limit, _CMP_LT_OQ),
                                         _mm256_cmp_ps(_mm256_andnot_ps(sign, by), limit, _CMP_LT_OQ));
      const __m256 wx = _mm256_sub_ps(bx, _mm256_mul_ps(_mm256_floor_ps(_mm256_div_ps(bx, sizeX)), sizeX));
      const __m256 wy = _mm256_sub_ps(by, _mm256_mul_ps(_mm256_floor_ps(_mm256_div_ps(by, sizeY)), sizeY));
      const __m256 wrapped = _mm256_and_ps(_mm256_andnot_ps(direct, _mm256_and_ps(split, small)),
                                           insideAvx2(wx, wy, lo, lastX, lastY));
      bx = _mm256_blendv_ps(bx, wx, wrapped);
      by = _mm256_blendv_ps(by, wy, wrapped);
      direct = _mm256_or_ps(direct, wrapped);
    }
    unsigned rest = static_cast<unsigned>(_mm256_movemask_ps(_mm256_andnot_ps(direct, inRange)));
    while (rest != 0) {
      left[count++] = static_cast<int16_t>(i + __builtin_ctz(rest));
      rest &= rest - 1;
    }
    const __m256i offset = _mm256_and_si256(
        _mm256_castps_si256(direct),
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvttps_epi32(_mm256_sub_ps(by, lo)), rowLength),
                         _mm256_cvttps_epi32(_mm256_sub_ps(bx, lo))));
    __m256 wx[K], wy[K];
    floatWeightsAvx2<K>(fx, wx);
    floatWeightsAvx2<K>(fy, wy);
    __m256 v = zero;
    alignas(32) int32_t o[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(o), offset);
    if constexpr (K == 2) {
      // The two taps of a row are adjacent: one 64-bit read per pixel, as
      // in the AVX-512 form (gathers are slow on many processors); pixels
      // 2m, 2m + 1 in q[m], then taps split into even and odd floats.
      for (int j = 0; j < 2; ++j) {
        const float* line = r.src + j * r.inx;
        __m128 q[4];
        for (int m = 0; m < 4; ++m) {
          q[m] = _mm_castsi128_ps(
              _mm_unpacklo_epi64(_mm_loadu_si64(line + o[2 * m]), _mm_loadu_si64(line + o[2 * m + 1])));
        }
        const __m256 p0 = _mm256_set_m128(q[2], q[0]), p1 = _mm256_set_m128(q[3], q[1]);
        const __m256 t0 = _mm256_shuffle_ps(p0, p1, 0x88), t1 = _mm256_shuffle_ps(p0, p1, 0xDD);
        const __m256 s = _mm256_fmadd_ps(t1, wx[1], _mm256_mul_ps(t0, wx[0]));
        v = j == 0 ? _mm256_mul_ps(s, wy[0]) : _mm256_fmadd_ps(s, wy[1], v);
      }
    } else {
      // The four taps of a row are adjacent: one 128-bit read per pixel,
      // pixels m and 4 + m in the two halves of q[m], then transposed
      // within the halves into one vector per tap.
      for (int j = 0; j < 4; ++j) {
        const float* line = r.src + j * r.inx;
        __m256 q[4];
        for (int m = 0; m < 4; ++m) q[m] = _mm256_set_m128(_mm_loadu_ps(line + o[4 + m]), _mm_loadu_ps(line + o[m]));
        const __m256 u0 = _mm256_unpacklo_ps(q[0], q[1]), u1 = _mm256_unpackhi_ps(q[0], q[1]);
        const __m256 u2 = _mm256_unpacklo_ps(q[2], q[3]), u3 = _mm256_unpackhi_ps(q[2], q[3]);
        const __m256 t0 = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(u0), _mm256_castps_pd(u2)));
        const __m256 t1 = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(u0), _mm256_castps_pd(u2)));
        const __m256 t2 = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(u1), _mm256_castps_pd(u3)));
        const __m256 t3 = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(u1), _mm256_castps_pd(u3)));
        __m256 s = _mm256_mul_ps(t0, wx[0]);
        s = _mm256_fmadd_ps(t1, wx[1], s);
        s = _mm256_fmadd_ps(t2, wx[2], s);
        s = _mm256_fmadd_ps(t3, wx[3], s);
        v = j == 0 ? _mm256_mul_ps(s, wy[0]) : _mm256_fmadd_ps(s, wy[j], v);
      }
    }
    _mm256_storeu_ps(out + i, _mm256_and_ps(v, direct));
  }
  for (; i < n; ++i) left[count++] = static_cast<int16_t>(i);
  return count;
}

// GCC 12's AVX-512 headers fill their "undefined" vectors from themselves,
// which its uninitialised-value analysis reports inside these routines.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
ZEM_ROTATION_AVX512_TARGET inline __m512 cubicNearAvx512(__m512 s) {
  return _mm512_fmadd_ps(_mm512_mul_ps(_mm512_fmadd_ps(_mm512_set1_ps(1.5f), s, _mm512_set1_ps(-2.5f)), s), s,
                         _mm512_set1_ps(1.0f));
}

ZEM_ROTATION_AVX512_TARGET inline __m512 cubicFarAvx512(__m512 s) {
  const __m512 p = _mm512_fmadd_ps(_mm512_set1_ps(-0.5f), s, _mm512_set1_ps(2.5f));
  return _mm512_fmadd_ps(_mm512_fmadd_ps(p, s, _mm512_set1_ps(-4.0f)), s, _mm512_set1_ps(2.0f));
}

template <int K>
ZEM_ROTATION_AVX512_TARGET inline void floatWeightsAvx512(__m512 f, __m512* w) {
  const __m512 one = _mm512_set1_ps(1.0f);
  if constexpr (K == 2) {
    w[0] = _mm512_sub_ps(one, f);
    w[1] = f;
  } else {
    w[0] = cubicFarAvx512(_mm512_add_ps(one, f));
    w[1] = cubicNearAvx512(f);
    w[2] = cubicNearAvx512(_mm512_sub_ps(one, f));
    w[3] = cubicFarAvx512(_mm512_sub_ps(_mm512_set1_ps(2.0f), f));
  }
}

ZEM_ROTATION_AVX512_TARGET inline __mmask16 insideAvx512(__m512 bx, __m512 by, __m512 lo, __m512 lastX,
                                                         __m512 lastY) {
  return _mm512_cmp_ps_mask(bx, lo, _CMP_GE_OQ) & _mm512_cmp_ps_mask(bx, lastX, _CMP_LE_OQ) &
         _mm512_cmp_ps_mask(by, lo, _CMP_GE_OQ) & _mm512_cmp_ps_mask(by, lastY, _CMP_LE_OQ);
}

template <int K>
ZEM_ROTATION_AVX512_TARGET int floatRowAvx512(const FloatRows& r, int32_t first, double sY, double cY, int n,
                                              float* out, int16_t* left) {
  constexpr int O = K == 2 ? 0 : 1;
  const __m512d c = _mm512_set1_pd(r.c), ns = _mm512_set1_pd(r.ns), dstCx = _mm512_set1_pd(r.dstCx);
  const __m512d srcCx = _mm512_set1_pd(r.srcCx), srcCy = _mm512_set1_pd(r.srcCy);
  const __m512d sYv = _mm512_set1_pd(sY), cYv = _mm512_set1_pd(cY);
  const __m512 lo = _mm512_set1_ps(static_cast<float>(O));
  const __m512 lastX = _mm512_set1_ps(static_cast<float>(r.inx - K + O));
  const __m512 lastY = _mm512_set1_ps(static_cast<float>(r.iny - K + O));
  const __m512 zero = _mm512_setzero_ps(), lowEdge = _mm512_set1_ps(-0.5f);
  const __m512 hiX = _mm512_set1_ps(r.hiX), hiY = _mm512_set1_ps(r.hiY);
  const __m512 sizeX = _mm512_set1_ps(static_cast<float>(r.inx)), sizeY = _mm512_set1_ps(static_cast<float>(r.iny));
  const __m512i rowLength = _mm512_set1_epi32(r.inx);
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
  int count = 0, i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512 xs = _mm512_cvtepi32_ps(_mm512_add_epi32(_mm512_set1_epi32(first + i), lanes));
    const __m512d X0 = _mm512_sub_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(xs)), dstCx);
    const __m512d X1 = _mm512_sub_pd(_mm512_cvtps_pd(_mm512_extractf32x8_ps(xs, 1)), dstCx);
    const __m512 sx = _mm512_insertf32x8(
        _mm512_castps256_ps512(_mm512_cvtpd_ps(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(c, X0), sYv), srcCx))),
        _mm512_cvtpd_ps(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(c, X1), sYv), srcCx)), 1);
    const __m512 sy = _mm512_insertf32x8(
        _mm512_castps256_ps512(_mm512_cvtpd_ps(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(ns, X0), cYv), srcCy))),
        _mm512_cvtpd_ps(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(ns, X1), cYv), srcCy)), 1);
    __m512 bx = _mm512_roundscale_ps(sx, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    __m512 by = _mm512_roundscale_ps(sy, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512 fx = _mm512_sub_ps(sx, bx), fy = _mm512_sub_ps(sy, by);
    __mmask16 inRange = 0xFFFF;
    if (r.rangeTest) {
      inRange = _mm512_cmp_ps_mask(sx, lowEdge, _CMP_GE_OQ) & _mm512_cmp_ps_mask(sx, hiX, _CMP_LT_OQ) &
                _mm512_cmp_ps_mask(sy, lowEdge, _CMP_GE_OQ) & _mm512_cmp_ps_mask(sy, hiY, _CMP_LT_OQ);
    }
    const __mmask16 split =
        inRange & _mm512_cmp_ps_mask(fx, zero, _CMP_NEQ_OQ) & _mm512_cmp_ps_mask(fy, zero, _CMP_NEQ_OQ);
    __mmask16 direct = split & insideAvx512(bx, by, lo, lastX, lastY);
    if ((split & ~direct) != 0) {
      // Taps beyond an edge wrap, as in the AVX2 form.
      const __m512 limit = _mm512_set1_ps(8388608.0f);
      const __mmask16 small = _mm512_cmp_ps_mask(_mm512_abs_ps(bx), limit, _CMP_LT_OQ) &
                              _mm512_cmp_ps_mask(_mm512_abs_ps(by), limit, _CMP_LT_OQ);
      const __m512 wx = _mm512_sub_ps(
          bx, _mm512_mul_ps(_mm512_roundscale_ps(_mm512_div_ps(bx, sizeX), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC),
                            sizeX));
      const __m512 wy = _mm512_sub_ps(
          by, _mm512_mul_ps(_mm512_roundscale_ps(_mm512_div_ps(by, sizeY), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC),
                            sizeY));
      const __mmask16 wrapped = split & ~direct & small & insideAvx512(wx, wy, lo, lastX, lastY);
      bx = _mm512_mask_mov_ps(bx, wrapped, wx);
      by = _mm512_mask_mov_ps(by, wrapped, wy);
      direct |= wrapped;
    }
    unsigned rest = static_cast<unsigned>(inRange & ~direct) & 0xFFFFu;
    while (rest != 0) {
      left[count++] = static_cast<int16_t>(i + __builtin_ctz(rest));
      rest &= rest - 1;
    }
    const __m512i offset = _mm512_maskz_add_epi32(
        direct, _mm512_mullo_epi32(_mm512_cvttps_epi32(_mm512_sub_ps(by, lo)), rowLength),
        _mm512_cvttps_epi32(_mm512_sub_ps(bx, lo)));
    __m512 wx[K], wy[K];
    floatWeightsAvx512<K>(fx, wx);
    floatWeightsAvx512<K>(fy, wy);
    __m512 v = zero;
    alignas(64) int32_t o[16];
    _mm512_store_si512(reinterpret_cast<__m512i*>(o), offset);
    if constexpr (K == 2) {
      // The two taps of a row are adjacent: one 64-bit read per pixel, pixel
      // pairs in lanes, then taps split into even and odd floats (single
      // reads, as gather instructions are slow on many processors).
      for (int j = 0; j < 2; ++j) {
        const float* line = r.src + j * r.inx;
        __m512 p[2];
        for (int h = 0; h < 2; ++h) {
          __m128 q[4];
          for (int m = 0; m < 4; ++m) {
            const float* a = line + o[8 * h + 2 * m];
            const float* b = line + o[8 * h + 2 * m + 1];
            q[m] = _mm_castsi128_ps(_mm_unpacklo_epi64(_mm_loadu_si64(a), _mm_loadu_si64(b)));
          }
          __m512 z = _mm512_castps128_ps512(q[0]);
          z = _mm512_insertf32x4(z, q[1], 1);
          z = _mm512_insertf32x4(z, q[2], 2);
          p[h] = _mm512_insertf32x4(z, q[3], 3);
        }
        const __m512 t0 = _mm512_permutex2var_ps(p[0], even, p[1]), t1 = _mm512_permutex2var_ps(p[0], odd, p[1]);
        const __m512 s = _mm512_fmadd_ps(t1, wx[1], _mm512_mul_ps(t0, wx[0]));
        v = j == 0 ? _mm512_mul_ps(s, wy[0]) : _mm512_fmadd_ps(s, wy[1], v);
      }
    } else {
      // The four taps of a row are adjacent: one 128-bit read per pixel,
      // pixels 4l .. 4l + 3 in 128-bit lane l of A .. D, then transposed
      // within the lanes into one vector per tap.
      for (int j = 0; j < 4; ++j) {
        const float* line = r.src + j * r.inx;
        __m512 q[4];
        for (int m = 0; m < 4; ++m) {
          __m512 a = _mm512_castps128_ps512(_mm_loadu_ps(line + o[m]));
          a = _mm512_insertf32x4(a, _mm_loadu_ps(line + o[4 + m]), 1);
          a = _mm512_insertf32x4(a, _mm_loadu_ps(line + o[8 + m]), 2);
          q[m] = _mm512_insertf32x4(a, _mm_loadu_ps(line + o[12 + m]), 3);
        }
        const __m512 u0 = _mm512_unpacklo_ps(q[0], q[1]), u1 = _mm512_unpackhi_ps(q[0], q[1]);
        const __m512 u2 = _mm512_unpacklo_ps(q[2], q[3]), u3 = _mm512_unpackhi_ps(q[2], q[3]);
        const __m512 t0 = _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(u0), _mm512_castps_pd(u2)));
        const __m512 t1 = _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(u0), _mm512_castps_pd(u2)));
        const __m512 t2 = _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(u1), _mm512_castps_pd(u3)));
        const __m512 t3 = _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(u1), _mm512_castps_pd(u3)));
        __m512 s = _mm512_mul_ps(t0, wx[0]);
        s = _mm512_fmadd_ps(t1, wx[1], s);
        s = _mm512_fmadd_ps(t2, wx[2], s);
        s = _mm512_fmadd_ps(t3, wx[3], s);
        v = j == 0 ? _mm512_mul_ps(s, wy[0]) : _mm512_fmadd_ps(s, wy[j], v);
      }
    }
    _mm512_storeu_ps(out + i, _mm512_maskz_mov_ps(direct, v));
  }
  for (; i < n; ++i) left[count++] = static_cast<int16_t>(i);
  return count;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Test hook: a program (a test) may define and export
//   extern "C" int zemTestRotationWidest(void);
// returning the widest form the float rows may use (0 one pixel at a time,
// 1 AVX2, 2 AVX-512), so that every form can be checked on one machine.
// Weak and undefined in libzem: for every other program nothing changes.
extern "C" int zemTestRotationWidest(void) __attribute__((weak));

// The widest form of the float rows this processor runs (and the hook allows).
inline int floatRowsWidest() {
#ifdef ZEM_ROTATION_AVX
  const int widest = zemTestRotationWidest != nullptr ? zemTestRotationWidest() : 2;
  __builtin_cpu_init();
  if (widest >= 2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("fma")) {
    return 2;
  }
  if (widest >= 1 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return 1;
#endif
  return 0;
}

// A read through the view, for the rare positions the sums above do not
// take (kept out of line: it is the general path).
template <class View>
__attribute__((noinline)) double readThroughView(const View& in, float sx, float sy, mrcPixelDataHowToGet how) {
  return in.get(sx, sy, 0.0f, mrcPixelRePart, how);
}

// Rows y0 .. y1 - 1 of a rotation of a float image by K = 2 or 4 taps, in
// the order of rotateBandChunked (chunks of columns, rows within a chunk).
template <int K, class View, class Out>
void rotateBandFloat(const Rotation2D& g, const PlaneView<View>& src, Out& out, int64_t nx, int64_t y0,
                     int64_t y1, bool rangeTest) {
  const int widest = floatRowsWidest();
  const int64_t inx = src.nx(), iny = src.ny();
  const float* pixels = src.row(0);
  const bool vector = widest > 0 && floatRowsVector(inx, iny);
  const FloatRows rows{pixels, static_cast<int32_t>(vector ? inx : 0), static_cast<int32_t>(vector ? iny : 0),
                       g.c, -g.s, g.dstCx, g.srcCx, g.srcCy, static_cast<float>(g.srcHiX),
                       static_cast<float>(g.srcHiY), rangeTest};
  alignas(64) int16_t left[kChunk];
  for (int64_t x0 = 0; x0 < nx; x0 += kChunk) {
    const int n = static_cast<int>(std::min<int64_t>(kChunk, nx - x0));
    const int32_t first = static_cast<int32_t>(x0);
    for (int64_t y = y0; y < y1; ++y) {
      const double Y = static_cast<double>(static_cast<float>(y)) - g.dstCy;
      const double sY = g.s * Y, cY = g.c * Y;
      float* row = out.row(y, x0);
      int count = n;
#ifdef ZEM_ROTATION_AVX
      if (vector && widest == 2) {
        count = floatRowAvx512<K>(rows, first, sY, cY, n, row, left);
      } else if (vector) {
        count = floatRowAvx2<K>(rows, first, sY, cY, n, row, left);
      }
#endif
      for (int q = 0; q < count; ++q) {
        const int i = vector ? left[q] : q;
        const double X = static_cast<double>(static_cast<float>(first + i)) - g.dstCx;
        const float sx = static_cast<float>(g.c * X + sY + g.srcCx);
        const float sy = static_cast<float>(-g.s * X + cY + g.srcCy);
        float v;
        if (rangeTest && !g.inRange(sx, sy)) {
          v = 0.0f;
        } else if (std::fabs(sx) < kFloatPosition && std::fabs(sy) < kFloatPosition) {
          v = floatTapSum<K>(pixels, inx, iny, sx, sy);
        } else {
          v = static_cast<float>(readThroughView(src, sx, sy, K == 2 ? mrcPixelHowLinear : mrcPixelHowCubicConv));
        }
        row[i] = v;
      }
      out.done(y, x0, n);
    }
  }
}

// Rows y0 .. y1 - 1 of a rotation of a real one-band image by method How,
// a chunk of each row at a time, in the order: chunks of columns, rows
// within a chunk, ascending. `out` takes them: out.row(y, x0) gives where
// the chunk of row y starting at column x0 is written, out.done(y, x0, n)
// is told when its n pixels are. Consecutive pixels walk the input along a
// line: their positions, splits and weights are computed a chunk at a time
// in loops the compiler vectorises, each by the very operations of the
// pixel-at-a-time path (Rotation2D::source, zem::splitPosition,
// zem::axisTaps), so every value is the same bit for bit. Pixels whose
// taps all lie inside the input and whose fractions are not 0 then take
// their sum straight from the rows; the others (borders, periodic reads,
// whole positions, which read one tap) go through interpolatePlane.
// Float images by linear or cubic interpolation go to rotateBandFloat.
template <mrcPixelDataHowToGet How, class View, class Out>
void rotateBandChunked(const Rotation2D& g, const PlaneView<View>& src, Out& out, int64_t nx,
                       int64_t y0, int64_t y1, bool rangeTest) {
  using T = typename View::Band;
  using Ker = Kernel<How>;
  constexpr int K = Ker::K, O = Ker::O;
  const int64_t inx = src.nx(), iny = src.ny();
  // The last base that leaves all K taps inside, per axis.
  const int64_t lastX = inx - K + O, lastY = iny - K + O;
  const double loX = O, hiX = static_cast<double>(lastX), loY = O, hiY = static_cast<double>(lastY);

  if constexpr (std::is_same<T, float>::value && (K == 2 || K == 4)) {
    rotateBandFloat<K>(g, src, out, nx, y0, y1, rangeTest);
    return;
  }
  alignas(64) float sx[kChunk], sy[kChunk];
  alignas(64) double fx[kChunk], fy[kChunk], bx[kChunk], by[kChunk];
  alignas(64) double wx[K * kChunk], wy[K * kChunk];

  for (int64_t x0 = 0; x0 < nx; x0 += kChunk) {
    const int n = static_cast<int>(std::min<int64_t>(kChunk, nx - x0));
    const int32_t first = static_cast<int32_t>(x0);
    for (int64_t y = y0; y < y1; ++y) {
      const double Y = static_cast<double>(static_cast<float>(y)) - g.dstCy;
      const double sY = g.s * Y, cY = g.c * Y;
      T* row = out.row(y, x0);
      for (int i = 0; i < n; ++i) {
        const double X = static_cast<double>(static_cast<float>(first + i)) - g.dstCx;
        sx[i] = static_cast<float>(g.c * X + sY + g.srcCx);
        sy[i] = static_cast<float>(-g.s * X + cY + g.srcCy);
      }
      splitPositions(sx, bx, fx, n);
      splitPositions(sy, by, fy, n);
      for (int i = 0; i < n; ++i) {
        Ker::weights(fx[i], wx + i, kChunk);
        Ker::weights(fy[i], wy + i, kChunk);
      }
      for (int i = 0; i < n; ++i) {
        if (rangeTest && !g.inRange(sx[i], sy[i])) {
          row[i] = zem::bandFromDouble<T>(0.0);
          continue;
        }
        // Taps all inside, fractions not 0 (whole positions read one tap), and
        // positions that splitPositions split (not-a-number fails the first).
        const bool direct = std::fabs(static_cast<double>(sx[i])) < kChunkPosition &&
                            std::fabs(static_cast<double>(sy[i])) < kChunkPosition && fx[i] != 0.0 &&
                            fy[i] != 0.0 && bx[i] >= loX && bx[i] <= hiX && by[i] >= loY &&
                            by[i] <= hiY;
        double v;
        if (direct) {
          const auto* p = src.row(static_cast<int64_t>(by[i]) - O) + (static_cast<int64_t>(bx[i]) - O);
          double sre = 0.0;
          for (int j = 0; j < K; ++j) {
            double rre = 0.0;
            for (int k = 0; k < K; ++k) rre += wx[k * kChunk + i] * static_cast<double>(p[j * inx + k]);
            sre += wy[j * kChunk + i] * rre;
          }
          v = 0.0 + sre;
        } else {
          v = interpolatePlane<How>(src, sx[i], sy[i]);
        }
        row[i] = zem::bandFromDouble<T>(v);
      }
      out.done(y, x0, n);
    }
  }
}

// Rows y0 .. y1 - 1 of a rotation of a real one-band image by the nearest
// pixel (the method of mrcPixelHowNearest and of unknown methods), a chunk
// at a time as rotateBandChunked goes. Positions are those of
// Rotation2D::source; indices round halves up (zem::nearestIndex), in
// 32-bit integers for positions below 2^30, computed for the whole chunk
// in loops the compiler vectorises. Pixels whose index lies inside the
// input take its value (through double, as a read and a write of the views
// pass it); the others read through the view, which wraps.
template <class View, class Out>
void rotateBandNearest(const Rotation2D& g, const PlaneView<View>& src, Out& out, int64_t nx,
                       int64_t y0, int64_t y1, bool rangeTest) {
  using T = typename View::Band;
  const int64_t inx = src.nx(), iny = src.ny();
  alignas(64) float sx[kChunk], sy[kChunk];
  alignas(64) int32_t ix[kChunk], iy[kChunk];
  alignas(64) unsigned char direct[kChunk];
#ifdef ZEM_ROTATION_AVX
  const bool vector = avx2Available();
#endif
  for (int64_t x0 = 0; x0 < nx; x0 += kChunk) {
    const int n = static_cast<int>(std::min<int64_t>(kChunk, nx - x0));
    const int32_t first = static_cast<int32_t>(x0);
    for (int64_t y = y0; y < y1; ++y) {
      const double Y = static_cast<double>(static_cast<float>(y)) - g.dstCy;
      const double sY = g.s * Y, cY = g.c * Y;
      T* row = out.row(y, x0);
      uint64_t done = 0;  // pixels the AVX2 path has written
      bool chunked = false;
#ifdef ZEM_ROTATION_AVX
      if constexpr (std::is_same<T, float>::value) {
        if (vector) {
          done = nearestChunkAvx2(g, first, sY, cY, src.row(0), inx, iny, n, sx, sy, rangeTest, row);
          chunked = true;
        }
      }
#endif
      if (!chunked) {
        for (int i = 0; i < n; ++i) {
          const double X = static_cast<double>(static_cast<float>(first + i)) - g.dstCx;
          sx[i] = static_cast<float>(g.c * X + sY + g.srcCx);
          sy[i] = static_cast<float>(-g.s * X + cY + g.srcCy);
        }
      }
      for (int i = 0; i < n; ++i) {
        if ((done >> i) & 1) continue;
        const double dx = static_cast<double>(sx[i]), dy = static_cast<double>(sy[i]);
        const bool small = std::fabs(dx) < kChunkPosition && std::fabs(dy) < kChunkPosition;
        const double hx = (small ? dx : 0.0) + 0.5, hy = (small ? dy : 0.0) + 0.5;
        const int32_t tx = static_cast<int32_t>(hx), ty = static_cast<int32_t>(hy);
        ix[i] = static_cast<double>(tx) > hx ? tx - 1 : tx;
        iy[i] = static_cast<double>(ty) > hy ? ty - 1 : ty;
        direct[i] = small && ix[i] >= 0 && ix[i] < inx && iy[i] >= 0 && iy[i] < iny;
      }
      for (int i = 0; i < n; ++i) {
        if ((done >> i) & 1) continue;
        double v;
        if (rangeTest && !g.inRange(sx[i], sy[i])) {
          v = 0.0;
        } else if (direct[i]) {
          v = static_cast<double>(src.row(iy[i])[ix[i]]);
        } else {
          v = src.get(sx[i], sy[i], 0.0f, mrcPixelRePart, mrcPixelHowNearest);
        }
        row[i] = zem::bandFromDouble<T>(v);
      }
      out.done(y, x0, n);
    }
  }
}

// The rows of an image: chunks written in place.
template <typename T>
struct ImageRows {
  T* pixels;
  int64_t nx;
  T* row(int64_t y, int64_t x0) const { return pixels + y * nx + x0; }
  void done(int64_t, int64_t, int) const {}
};

// The column sums of the rows, never stored: each chunk goes through a
// buffer of the image's type (so its values are those the image would
// hold), and sums[x] adds the column's values in ascending rows, starting
// from 0, as the projection of the image onto x sums them.
template <typename T>
struct ColumnSums {
  double* sums;
  T chunk[kChunk];
  T* row(int64_t, int64_t) { return chunk; }
  void done(int64_t, int64_t x0, int n) {
    for (int i = 0; i < n; ++i) sums[x0 + i] += static_cast<double>(chunk[i]);
  }
};

template <class View>
void rotate2DTyped(const View& in, const View& out, const PixelLayout& inLayout,
                   const PixelLayout& outLayout, const Rotation2D& g, mrcPixelDataHowToGet how,
                   bool rangeTest) {
  const int64_t nx = out.nx(), ny = out.ny();
  auto run = [&](auto read, auto write) {
#pragma omp parallel for schedule(static) num_threads(zemThreads())
    for (int64_t y = 0; y < ny; ++y) rotateRow2D(g, nx, y, rangeTest, read, write);
  };
  if constexpr (View::kComplex || View::kHalf) {
    (void)inLayout;
    (void)outLayout;
    run([&](float sx, float sy) { return in.get(sx, sy, 0.0f, mrcPixelRePart, how); },
        [&](int64_t x, int64_t y, double v) { out.setAt(x, y, 0, v, mrcPixelRePart); });
  } else {
    using T = typename View::Band;
    const PlaneView<View> src(in, inLayout);
    T* const dst = reinterpret_cast<T*>(outLayout.base);
    ImageRows<T> image{dst, nx};
    (void)run;
    auto rows = [&](auto kernel) {
      constexpr mrcPixelDataHowToGet How = decltype(kernel)::value;
      const int64_t bands = (ny + kBand - 1) / kBand;
      const size_t bytes = static_cast<size_t>(nx * ny) * sizeof(T);
      // Bands go to the threads as these come free: bands differ in cost
      // (pixels out of range cost nothing, wrapped taps more), and a core
      // shared with other work falls behind. Each thread first backs its
      // share of the output's pages, so a new output is not faulted in by
      // whichever thread reaches a page first.
#pragma omp parallel num_threads(zemThreads())
      {
#ifdef _OPENMP
        zem::populateShare(dst, bytes, omp_get_thread_num(), omp_get_num_threads());
#else
        zem::populatePages(dst, bytes);
#endif
#pragma omp for schedule(dynamic)
        for (int64_t b = 0; b < bands; ++b) {
          rotateBandChunked<How>(g, src, image, nx, b * kBand, std::min(ny, (b + 1) * kBand), rangeTest);
        }
      }
    };
    switch (how) {
      case mrcPixelHowLinear:
        rows(std::integral_constant<mrcPixelDataHowToGet, mrcPixelHowLinear>());
        break;
      case mrcPixelHowCubicConv:
        rows(std::integral_constant<mrcPixelDataHowToGet, mrcPixelHowCubicConv>());
        break;
      case mrcPixelHowPolySig:
        rows(std::integral_constant<mrcPixelDataHowToGet, mrcPixelHowPolySig>());
        break;
      default: {  // nearest, and unknown methods (which read the nearest pixel)
        const int64_t bands = (ny + kBand - 1) / kBand;
#pragma omp parallel for schedule(dynamic) num_threads(zemThreads())
        for (int64_t b = 0; b < bands; ++b) {
          rotateBandNearest(g, src, image, nx, b * kBand, std::min(ny, (b + 1) * kBand), rangeTest);
        }
        break;
      }
    }
  }
}

// The rotation into dst, already made from src.
void rotation2DInto(mrcImage* dst, mrcImage* src, double angle, mrcPixelDataHowToGet how,
                    bool rangeTest) {
  const Rotation2D g(angle, dst, src);
  const bool typed = zem::withTwinViews(src, dst, [&](const auto& in, const auto& out,
                                                 const PixelLayout& il, const PixelLayout& ol) {
    rotate2DTyped(in, out, il, ol, g, how, rangeTest);
  });
  if (typed) return;
  // The services' definition, for records the views cannot address.
  auto read = [&](float sx, float sy) {
    double v = 0.0;
    mrcPixelDataGet(src, sx, sy, 0.0f, &v, mrcPixelRePart, how);
    return v;
  };
  auto write = [&](int64_t x, int64_t y, double v) {
    mrcPixelDataSet(dst, static_cast<float>(x), static_cast<float>(y), 0.0f, v, mrcPixelRePart);
  };
  const int64_t ny = dst->Header.Cont.N.y, nx = dst->Header.Cont.N.x;
  for (int64_t y = 0; y < ny; ++y) rotateRow2D(g, nx, y, rangeTest, read, write);
}

void rotation2D(mrcImage* dst, mrcImage* src, double angle, mrcPixelDataHowToGet how,
                bool rangeTest) {
  // A single plane of one-band pixels is written whole by the rotation (every
  // path writes every pixel of z = 0, zeros of the range test included), so it
  // need not be zeroed first; other images keep planes or bands unwritten.
  const zem::ModeInfo* info = zem::modeInfo(src->Header.Cont.Mode);
  if (info != nullptr && info->bandPerPixel == 1 && !info->fourierHalf && src->Header.Cont.N.z == 1) {
    zem::createImageForOverwrite(dst, src);
  } else {
    zem::createImageFrom(dst, src);
  }
  rotation2DInto(dst, src, angle, how, rangeTest);
}

// True when the column sums of a rotation of src by method how can be taken
// without making the image: a single plane of a one-band real mode that
// the typed path addresses, read by an interpolation of the chunked rows.
bool columnSumsApply(const mrcImage* src, mrcPixelDataHowToGet how, zem::PixelLayout* layout) {
  if (how != mrcPixelHowLinear && how != mrcPixelHowCubicConv && how != mrcPixelHowPolySig) return false;
  if (!zem::pixelLayoutOf(src, layout)) return false;
  return layout->info->bandPerPixel == 1 && !layout->info->fourierHalf && layout->nz == 1;
}

// ---- 3-D geometry ------------------------------------------------------------------

constexpr int kBackgroundMask = 0x0F;
constexpr int kBackgroundAMean = 0x01;
constexpr int kClipMask = 0xF0;
constexpr int kClipEllipsoid = 0x00;
constexpr int kClipNone = 0x10;

// One term of the clipping test: (v / g)^2, where a zero semi-axis (an
// extent of 1) admits only v = 0.
inline float ellipsoidTerm(float v, float g) {
  if (g == 0.0f) return v == 0.0f ? 0.0f : INFINITY;
  const float q = v / g;
  return q * q;
}

struct Rotation3D {
  float gx, gy, gz;
  int clip;
  double background;
};

// Section z of the output. Each call keeps its own working vector.
template <class Read, class Write>
void rotateSection3D(const Rotation3D& g, Matrix3D mat, int64_t nx, int64_t ny, int64_t z,
                     Read& read, Write& write) {
  floatVector v;
  floatVectorInit(&v, 4);
  const float dz = static_cast<float>(z) - g.gz;
  for (int64_t y = 0; y < ny; ++y) {
    const float dy = static_cast<float>(y) - g.gy;
    for (int64_t x = 0; x < nx; ++x) {
      v.data[0] = static_cast<float>(x) - g.gx;
      v.data[1] = dy;
      v.data[2] = dz;
      v.data[3] = 1.0f;
      matrix3DMultiplyVector(&v, mat);
      const float vx = v.data[0], vy = v.data[1], vz = v.data[2];
      if (g.clip == kClipEllipsoid) {
        const float r = ellipsoidTerm(vx, g.gx) + ellipsoidTerm(vy, g.gy) + ellipsoidTerm(vz, g.gz);
        write(x, y, z, r <= 1.0f ? read(vx + g.gx, vy + g.gy, vz + g.gz) : g.background);
      } else {
        write(x, y, z, read(vx + g.gx, vy + g.gy, vz + g.gz));
      }
    }
  }
  floatVectorFree(&v);
}

// Section z of a rotation of a real one-band volume by linear, cubic or
// six-point interpolation, straight on the buffers. Positions are those of
// rotateSection3D (the matrix product of matrix3DMultiplyVector, written
// out: the same double sums in the same order), a chunk of each row at a
// time in a loop the compiler vectorises; pixels whose taps all lie inside
// the input and whose fractions are not 0 take the weighted sum of
// zem::PixelView::interpolate term by term from the rows, the others read
// through the view.
template <mrcPixelDataHowToGet How, class View>
void rotateSection3DReal(const Rotation3D& g, Matrix3D mat, const View& in, const PixelLayout& il,
                         const PixelLayout& ol, int64_t z) {
  using T = typename View::Band;
  using Ker = Kernel<How>;
  constexpr int K = Ker::K, O = Ker::O;
  const T* src = reinterpret_cast<const T*>(il.base);
  T* dst = reinterpret_cast<T*>(ol.base);
  const int64_t nx = ol.nx, ny = ol.ny, inx = in.nx(), iny = in.ny(), inz = in.nz();
  const double last[3] = {static_cast<double>(inx - K + O), static_cast<double>(iny - K + O),
                          static_cast<double>(inz - K + O)};
  double m[3][4];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = static_cast<double>(mat[r][c]);
  alignas(64) float vx[kChunk], vy[kChunk], vz[kChunk];
  const float dz = static_cast<float>(z) - g.gz;
  for (int64_t y = 0; y < ny; ++y) {
    const float dy = static_cast<float>(y) - g.gy;
    T* row = dst + (z * ny + y) * nx;
    for (int64_t x0 = 0; x0 < nx; x0 += kChunk) {
      const int n = static_cast<int>(std::min<int64_t>(kChunk, nx - x0));
      for (int i = 0; i < n; ++i) {
        const double v[4] = {static_cast<double>(static_cast<float>(x0 + i) - g.gx), static_cast<double>(dy),
                             static_cast<double>(dz), 1.0};
        double sum[3];
        for (int r = 0; r < 3; ++r) {
          sum[r] = 0.0;
          for (int c = 0; c < 4; ++c) sum[r] += m[r][c] * v[c];
        }
        vx[i] = static_cast<float>(sum[0]);
        vy[i] = static_cast<float>(sum[1]);
        vz[i] = static_cast<float>(sum[2]);
      }
      for (int i = 0; i < n; ++i) {
        double value;
        if (g.clip == kClipEllipsoid &&
            !(ellipsoidTerm(vx[i], g.gx) + ellipsoidTerm(vy[i], g.gy) + ellipsoidTerm(vz[i], g.gz) <= 1.0f)) {
          value = g.background;
        } else {
          const float p[3] = {vx[i] + g.gx, vy[i] + g.gy, vz[i] + g.gz};
          double base[3], frac[3];
          bool direct = true;
          for (int a = 0; a < 3; ++a) {
            const double d = p[a];
            direct = direct && std::fabs(d) < kChunkPosition;
            base[a] = std::floor(d);
            frac[a] = d - base[a];
            direct = direct && frac[a] != 0.0 && base[a] >= O && base[a] <= last[a];
          }
          if (direct) {
            double wx[K], wy[K], wz[K];
            Ker::weights(frac[0], wx, 1);
            Ker::weights(frac[1], wy, 1);
            Ker::weights(frac[2], wz, 1);
            const T* corner = src + ((static_cast<int64_t>(base[2]) - O) * iny + (static_cast<int64_t>(base[1]) - O)) * inx +
                              (static_cast<int64_t>(base[0]) - O);
            double re = 0.0;
            for (int k = 0; k < K; ++k) {
              double sre = 0.0;
              for (int j = 0; j < K; ++j) {
                const T* line = corner + (k * iny + j) * inx;
                double rre = 0.0;
                for (int q = 0; q < K; ++q) rre += wx[q] * static_cast<double>(line[q]);
                sre += wy[j] * rre;
              }
              re += wz[k] * sre;
            }
            value = re;
          } else {
            value = in.get(p[0], p[1], p[2], mrcPixelRePart, How);
          }
        }
        row[x0 + i] = zem::bandFromDouble<T>(value);
      }
    }
  }
}

}  // namespace

void zem::rotation2DPeriodicInto(mrcImage* dst, mrcImage* src, double angle,
                                 mrcPixelDataHowToGet how) {
  rotation2DInto(dst, src, angle, how, false);
}

bool zem::rotation2DPeriodicColumnSumsApply(const mrcImage* src, mrcPixelDataHowToGet how) {
  PixelLayout layout;
  return columnSumsApply(src, how, &layout);
}

bool zem::rotation2DPeriodicColumnSums(const mrcImage* src, double angle, mrcPixelDataHowToGet how,
                                       double* sums) {
  PixelLayout layout;
  if (!columnSumsApply(src, how, &layout)) return false;
  const Rotation2D g(angle, src, src);
  const int64_t nx = layout.nx, ny = layout.ny;
  std::fill(sums, sums + nx, 0.0);
  zem::dispatchView(layout, [&](auto view) {
    using View = decltype(view);
    if constexpr (!View::kComplex && !View::kHalf) {
      const PlaneView<View> plane(view, layout);
      ColumnSums<typename View::Band> out{sums, {}};
      auto bands = [&](auto kernel) {
        constexpr mrcPixelDataHowToGet How = decltype(kernel)::value;
        // Bands in ascending order: each column's values are added row
        // after row.
        for (int64_t y0 = 0; y0 < ny; y0 += kBand) {
          rotateBandChunked<How>(g, plane, out, nx, y0, std::min(ny, y0 + kBand), false);
        }
      };
      switch (how) {
        case mrcPixelHowLinear:
          bands(std::integral_constant<mrcPixelDataHowToGet, mrcPixelHowLinear>());
          break;
        case mrcPixelHowCubicConv:
          bands(std::integral_constant<mrcPixelDataHowToGet, mrcPixelHowCubicConv>());
          break;
        default:
          bands(std::integral_constant<mrcPixelDataHowToGet, mrcPixelHowPolySig>());
          break;
      }
    }
  });
  return true;
}

extern "C" {

void lmrcImageRotation3DFollowingMatrix3D(mrcImage* out, mrcImage* in, Matrix3D mat,
                                          mrcPixelDataHowToGet mode, int mode2) {
  zem::createImageFrom(out, in);
  const auto& n = in->Header.Cont.N;
  Rotation3D g;
  g.gx = static_cast<float>((n.x - 1) * 0.5f);
  g.gy = static_cast<float>((n.y - 1) * 0.5f);
  g.gz = static_cast<float>((n.z - 1) * 0.5f);
  g.clip = mode2 & kClipMask;
  g.background =
      (mode2 & kBackgroundMask) == kBackgroundAMean ? static_cast<double>(in->Header.Cont.AMean) : 0.0;
  if (g.clip != kClipEllipsoid && g.clip != kClipNone) return;
  const int64_t nx = out->Header.Cont.N.x, ny = out->Header.Cont.N.y, nz = out->Header.Cont.N.z;
  if (nx <= 0 || ny <= 0 || nz <= 0) return;

  const bool typed = zem::withTwinViews(in, out, [&](const auto& src, const auto& dst, const PixelLayout& il,
                                                const PixelLayout& ol) {
    using View = std::decay_t<decltype(src)>;
    if constexpr (!View::kComplex && !View::kHalf) {
      auto sections = [&](auto kernel) {
        constexpr mrcPixelDataHowToGet How = decltype(kernel)::value;
        zem::ProgressCounter progress("rotating sections", static_cast<long>(nz));
#pragma omp parallel for schedule(static) num_threads(zemThreads())
        for (int64_t z = 0; z < nz; ++z) {
          rotateSection3DReal<How>(g, mat, src, il, ol, z);
          progress.step();
        }
        progress.finish();
      };
      switch (mode) {
        case mrcPixelHowLinear:
          sections(std::integral_constant<mrcPixelDataHowToGet, mrcPixelHowLinear>());
          return;
        case mrcPixelHowCubicConv:
          sections(std::integral_constant<mrcPixelDataHowToGet, mrcPixelHowCubicConv>());
          return;
        case mrcPixelHowPolySig:
          sections(std::integral_constant<mrcPixelDataHowToGet, mrcPixelHowPolySig>());
          return;
        default:
          break;
      }
    }
    auto read = [&](float x, float y, float z) { return src.get(x, y, z, mrcPixelRePart, mode); };
    auto write = [&](int64_t x, int64_t y, int64_t z, double v) {
      dst.setAt(x, y, z, v, mrcPixelRePart);
    };
    zem::ProgressCounter progress("rotating sections", static_cast<long>(nz));
#pragma omp parallel for schedule(static) num_threads(zemThreads())
    for (int64_t z = 0; z < nz; ++z) {
      rotateSection3D(g, mat, nx, ny, z, read, write);
      progress.step();
    }
    progress.finish();
  });
  if (typed) return;
  auto read = [&](float x, float y, float z) {
    double v = 0.0;
    mrcPixelDataGet(in, x, y, z, &v, mrcPixelRePart, mode);
    return v;
  };
  auto write = [&](int64_t x, int64_t y, int64_t z, double v) {
    mrcPixelDataSet(out, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), v,
                    mrcPixelRePart);
  };
  zem::ProgressCounter progress("rotating sections", static_cast<long>(nz));
  for (int64_t z = 0; z < nz; ++z) {
    rotateSection3D(g, mat, nx, ny, z, read, write);
    progress.step();
  }
  progress.finish();
}

void lmrcImageRotation3DFollowingEulerAngle(mrcImage* out, mrcImage* in, const char* EulerMode,
                                            mrcImageParaTypeReal rot1, mrcImageParaTypeReal rot2,
                                            mrcImageParaTypeReal rot3, mrcPixelDataHowToGet mode,
                                            int mode2) {
  Matrix3D mat;
  matrix3DRotationAntiSetFollowingEulerAngle(mat, EulerMode, rot1, rot2, rot3, 1);
  lmrcImageRotation3DFollowingMatrix3D(out, in, mat, mode, mode2);
}

void lmrcImageRotation3DZXY(mrcImage* out, mrcImage* in, mrcImageParaTypeReal rotx,
                            mrcImageParaTypeReal roty, mrcImageParaTypeReal rotz,
                            mrcPixelDataHowToGet mode, int mode2) {
  lmrcImageRotation3DFollowingEulerAngle(out, in, "YOYS", roty, rotx, rotz, mode, mode2);
}

void lmrcImageRotation2DPeriodicBoundary(mrcImage* dst, mrcImage* src, double angle,
                                         mrcPixelDataHowToGet mode) {
  rotation2D(dst, src, angle, mode, false);
}

void lmrcImageRotation2D(mrcImage* dst, mrcImage* src, double angle, mrcPixelDataHowToGet mode) {
  rotation2D(dst, src, angle, mode, true);
}

}  // extern "C"
