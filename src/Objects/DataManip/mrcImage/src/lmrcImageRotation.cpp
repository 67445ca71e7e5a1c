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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#define ZEM_ROTATION_AVX 1
#include <immintrin.h>
#endif

#include "mrcImageOperationsInto.h"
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
// Four pixels at a time with AVX (double precision, four lanes; no fused
// multiply-add, so every value is the scalar one bit for bit), for float
// images and K = 2 or 4 taps. From the chunk's source positions sx, sy it
// splits, weighs and sums pixels i .. i + 3 when all four take the direct
// path (taps inside, fractions not 0, in range when tested), and marks them
// in `done`; the others are left to the caller. floor() is exact, and
// equals the split of splitPositions where that is used. `limits`: loX,
// hiX, loY, hiY of the bases, then the range ends srcHiX, srcHiY.
__attribute__((target("avx"))) inline __m256d cubicNearAvx(__m256d t) {
  const __m256d u = _mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(1.5), t), _mm256_set1_pd(2.5));
  return _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(u, t), t), _mm256_set1_pd(1.0));
}

__attribute__((target("avx"))) inline __m256d cubicFarAvx(__m256d t) {
  const __m256d u = _mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(-0.5), t), _mm256_set1_pd(-2.5));
  const __m256d v = _mm256_add_pd(_mm256_mul_pd(u, t), _mm256_set1_pd(-4.0));
  return _mm256_sub_pd(_mm256_mul_pd(v, t), _mm256_set1_pd(-2.0));
}

template <mrcPixelDataHowToGet How>
__attribute__((target("avx"))) inline void weightsAvx(__m256d f, __m256d* w) {
  if constexpr (How == mrcPixelHowLinear) {
    w[0] = _mm256_sub_pd(_mm256_set1_pd(1.0), f);
    w[1] = f;
  } else {
    // Kernel<mrcPixelHowCubicConv> with a = -0.5 folded into its constants.
    const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
    w[0] = cubicFarAvx(_mm256_add_pd(one, f));
    w[1] = cubicNearAvx(f);
    w[2] = cubicNearAvx(_mm256_sub_pd(one, f));
    w[3] = cubicFarAvx(_mm256_sub_pd(two, f));
  }
}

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

// True when all four bases of both axes lie within lo .. hi.
__attribute__((target("avx"))) inline bool basesInside(__m256d bx, __m256d by, __m256d loX,
                                                       __m256d hiX, __m256d loY, __m256d hiY) {
  const __m256d x = _mm256_and_pd(_mm256_cmp_pd(bx, loX, _CMP_GE_OQ), _mm256_cmp_pd(bx, hiX, _CMP_LE_OQ));
  const __m256d y = _mm256_and_pd(_mm256_cmp_pd(by, loY, _CMP_GE_OQ), _mm256_cmp_pd(by, hiY, _CMP_LE_OQ));
  return _mm256_movemask_pd(_mm256_and_pd(x, y)) == 0xF;
}

template <mrcPixelDataHowToGet How>
__attribute__((target("avx"))) uint64_t chunkDirectAvx(const Rotation2D& g, int32_t first,
                                                       double sY, double cY, const float* src,
                                                       int64_t inx, int64_t iny, int n, float* sx,
                                                       float* sy,
                                                       const double* limits, bool rangeTest,
                                                       float* row) {
  constexpr int K = Kernel<How>::K, O = Kernel<How>::O;
  uint64_t done = 0;
  // An axis of length 1 reads one tap: left to the scalar path; so are
  // images of 2^31 pixels or more, whose offsets need 64 bits.
  const bool sums = inx > 1 && iny > 1 && inx * iny < (int64_t{1} << 31);
  const __m128i rowLength = _mm_set1_epi32(static_cast<int32_t>(sums ? inx : 0));
  sourcePositionsAvx(g, first, sY, cY, n, sx, sy);

  const __m256d sign = _mm256_set1_pd(-0.0), far = _mm256_set1_pd(kChunkPosition);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d loX = _mm256_set1_pd(limits[0]), hiX = _mm256_set1_pd(limits[1]);
  const __m256d loY = _mm256_set1_pd(limits[2]), hiY = _mm256_set1_pd(limits[3]);
  const __m256d lowEdge = _mm256_set1_pd(-0.5);
  const __m256d edgeX = _mm256_set1_pd(limits[4]), edgeY = _mm256_set1_pd(limits[5]);
  const __m256d sizeX = _mm256_set1_pd(static_cast<double>(inx));
  const __m256d sizeY = _mm256_set1_pd(static_cast<double>(iny));
  for (int i = 0; sums && i + 4 <= n; i += 4) {
    const __m256d dx = _mm256_cvtps_pd(_mm_loadu_ps(sx + i));
    const __m256d dy = _mm256_cvtps_pd(_mm_loadu_ps(sy + i));
    __m256d bxv = _mm256_floor_pd(dx), byv = _mm256_floor_pd(dy);
    const __m256d fxv = _mm256_sub_pd(dx, bxv), fyv = _mm256_sub_pd(dy, byv);
    // Split where the scalar path splits, fractions not 0, in range when
    // tested: the sum is the weighted one; its taps are contiguous when the
    // bases are inside too, else they wrap as the views' taps do.
    __m256d ok = _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, dx), far, _CMP_LT_OQ),
                               _mm256_cmp_pd(_mm256_andnot_pd(sign, dy), far, _CMP_LT_OQ));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(fxv, zero, _CMP_NEQ_UQ));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(fyv, zero, _CMP_NEQ_UQ));
    if (rangeTest) {
      ok = _mm256_and_pd(ok, _mm256_and_pd(_mm256_cmp_pd(dx, lowEdge, _CMP_GE_OQ),
                                           _mm256_cmp_pd(dx, edgeX, _CMP_LT_OQ)));
      ok = _mm256_and_pd(ok, _mm256_and_pd(_mm256_cmp_pd(dy, lowEdge, _CMP_GE_OQ),
                                           _mm256_cmp_pd(dy, edgeY, _CMP_LT_OQ)));
    }
    if (_mm256_movemask_pd(ok) != 0xF) continue;
    bool contiguous = basesInside(bxv, byv, loX, hiX, loY, hiY);
    if (!contiguous) {
      // Taps wrap: tap b - O + k reads where tap (b mod N) - O + k does, so
      // bases reduced into 0 .. N - 1 (exactly: the quotient of integers
      // below 2^30 by N rounds to the right side of every whole number)
      // read contiguous taps unless those cross the edge themselves.
      const __m256d qx = _mm256_floor_pd(_mm256_div_pd(bxv, sizeX));
      const __m256d qy = _mm256_floor_pd(_mm256_div_pd(byv, sizeY));
      bxv = _mm256_sub_pd(bxv, _mm256_mul_pd(qx, sizeX));
      byv = _mm256_sub_pd(byv, _mm256_mul_pd(qy, sizeY));
      contiguous = basesInside(bxv, byv, loX, hiX, loY, hiY);
    }

    __m256d wx[K], wy[K];
    weightsAvx<How>(fxv, wx);
    weightsAvx<How>(fyv, wy);
    const __m128i ix = _mm256_cvttpd_epi32(bxv), iy = _mm256_cvttpd_epi32(byv);
    alignas(16) int32_t bxs[4], bys[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(bxs), ix);
    _mm_store_si128(reinterpret_cast<__m128i*>(bys), iy);
    // Offsets of the first tap, kept in registers (the image holds fewer
    // than 2^31 pixels, see `sums`).
    int64_t o0 = 0, o1 = 0, o2 = 0, o3 = 0;
    if (contiguous) {
      const __m128i first = _mm_add_epi32(_mm_mullo_epi32(_mm_sub_epi32(iy, _mm_set1_epi32(O)), rowLength),
                                          _mm_sub_epi32(ix, _mm_set1_epi32(O)));
      o0 = _mm_extract_epi32(first, 0);
      o1 = _mm_extract_epi32(first, 1);
      o2 = _mm_extract_epi32(first, 2);
      o3 = _mm_extract_epi32(first, 3);
    }

    __m256d sre = zero;
    for (int j = 0; j < K; ++j) {
      __m128 c[K];
      if (!contiguous) {
        // Taps across an edge: each read where the views read it.
        alignas(16) float v[K][4];
        for (int q = 0; q < 4; ++q) {
          const float* line = src + zem::wrapIndex(int64_t{bys[q]} - O + j, iny) * inx;
          for (int k = 0; k < K; ++k) v[k][q] = line[zem::wrapIndex(int64_t{bxs[q]} - O + k, inx)];
        }
        for (int k = 0; k < K; ++k) c[k] = _mm_load_ps(v[k]);
      } else if constexpr (K == 4) {
        const float* line = src + j * inx;
        c[0] = _mm_loadu_ps(line + o0);
        c[1] = _mm_loadu_ps(line + o1);
        c[2] = _mm_loadu_ps(line + o2);
        c[3] = _mm_loadu_ps(line + o3);
        _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
      } else {
        const float* line = src + j * inx;
        const __m128 r01 = _mm_loadh_pi(
            _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(line + o0)),
            reinterpret_cast<const __m64*>(line + o1));
        const __m128 r23 = _mm_loadh_pi(
            _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(line + o2)),
            reinterpret_cast<const __m64*>(line + o3));
        c[0] = _mm_shuffle_ps(r01, r23, _MM_SHUFFLE(2, 0, 2, 0));
        c[1] = _mm_shuffle_ps(r01, r23, _MM_SHUFFLE(3, 1, 3, 1));
      }
      __m256d rre = zero;
      for (int k = 0; k < K; ++k) rre = _mm256_add_pd(rre, _mm256_mul_pd(wx[k], _mm256_cvtps_pd(c[k])));
      sre = _mm256_add_pd(sre, _mm256_mul_pd(wy[j], rre));
    }
    _mm_storeu_ps(row + i, _mm256_cvtpd_ps(_mm256_add_pd(zero, sre)));
    done |= uint64_t{0xF} << i;
  }
  return done;
}

bool avxAvailable() {
  static const bool available = __builtin_cpu_supports("avx");
  return available;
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

  alignas(64) float sx[kChunk], sy[kChunk];
  alignas(64) double fx[kChunk], fy[kChunk], bx[kChunk], by[kChunk];
  alignas(64) double wx[K * kChunk], wy[K * kChunk];
  const double limits[6] = {loX, hiX, loY, hiY, g.srcHiX, g.srcHiY};
#ifdef ZEM_ROTATION_AVX
  const bool vector = avxAvailable();
#endif
  (void)limits;

  for (int64_t x0 = 0; x0 < nx; x0 += kChunk) {
    const int n = static_cast<int>(std::min<int64_t>(kChunk, nx - x0));
    const int32_t first = static_cast<int32_t>(x0);
    for (int64_t y = y0; y < y1; ++y) {
      const double Y = static_cast<double>(static_cast<float>(y)) - g.dstCy;
      const double sY = g.s * Y, cY = g.c * Y;
      T* row = out.row(y, x0);
      uint64_t done = 0;  // pixels the AVX path has written
      bool chunked = false;
#ifdef ZEM_ROTATION_AVX
      if constexpr (std::is_same<T, float>::value && (K == 2 || K == 4)) {
        if (vector) {
          done = chunkDirectAvx<How>(g, first, sY, cY, src.row(0), inx, iny, n, sx, sy, limits,
                                     rangeTest, row);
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
        splitPositions(sx, bx, fx, n);
        splitPositions(sy, by, fy, n);
        for (int i = 0; i < n; ++i) {
          Ker::weights(fx[i], wx + i, kChunk);
          Ker::weights(fy[i], wy + i, kChunk);
        }
      }
      for (int i = 0; i < n; ++i) {
        if ((done >> i) & 1) continue;
        if (rangeTest && !g.inRange(sx[i], sy[i])) {
          row[i] = zem::bandFromDouble<T>(0.0);
          continue;
        }
        if (chunked) {  // split and weights only for the pixels above
          row[i] = zem::bandFromDouble<T>(interpolatePlane<How>(src, sx[i], sy[i]));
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
#pragma omp parallel for schedule(static) num_threads(zemThreads())
      for (int64_t b = 0; b < bands; ++b) {
        rotateBandChunked<How>(g, src, image, nx, b * kBand, std::min(ny, (b + 1) * kBand), rangeTest);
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
#pragma omp parallel for schedule(static) num_threads(zemThreads())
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
