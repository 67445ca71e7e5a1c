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
// Rows (2-D) and sections (3-D) are independent: the typed path runs them on
// all cores with OpenMP. The loops run over whole-number counters; each
// output pixel is computed from the input alone, so the visiting order and
// the number of threads change nothing in the result.
#include "lmrcImageRotation.h"

#include <cmath>
#include <cstdint>

#include "mrcImageOperationsInto.h"
#include "mrcPixelLines.h"
#include "mrcPixelTwinViews.h"
#include "zemInternal.h"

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
  AxisTaps tx, ty;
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
    auto write = [dst, nx](int64_t x, int64_t y, double v) {
      dst[y * nx + x] = zem::bandFromDouble<T>(v);
    };
    switch (how) {
      case mrcPixelHowLinear:
        run([&](float sx, float sy) { return interpolatePlane<mrcPixelHowLinear>(src, sx, sy); },
            write);
        break;
      case mrcPixelHowCubicConv:
        run([&](float sx, float sy) { return interpolatePlane<mrcPixelHowCubicConv>(src, sx, sy); },
            write);
        break;
      case mrcPixelHowPolySig:
        run([&](float sx, float sy) { return interpolatePlane<mrcPixelHowPolySig>(src, sx, sy); },
            write);
        break;
      default:  // nearest, and unknown methods (which read the nearest pixel)
        run([&](float sx, float sy) { return in.get(sx, sy, 0.0f, mrcPixelRePart, how); }, write);
        break;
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
  zem::createImageFrom(dst, src);
  rotation2DInto(dst, src, angle, how, rangeTest);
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

}  // namespace

void zem::rotation2DPeriodicInto(mrcImage* dst, mrcImage* src, double angle,
                                 mrcPixelDataHowToGet how) {
  rotation2DInto(dst, src, angle, how, false);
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

  const bool typed = zem::withTwinViews(in, out, [&](const auto& src, const auto& dst, const PixelLayout&,
                                                const PixelLayout&) {
    auto read = [&](float x, float y, float z) { return src.get(x, y, z, mrcPixelRePart, mode); };
    auto write = [&](int64_t x, int64_t y, int64_t z, double v) {
      dst.setAt(x, y, z, v, mrcPixelRePart);
    };
#pragma omp parallel for schedule(static) num_threads(zemThreads())
    for (int64_t z = 0; z < nz; ++z) rotateSection3D(g, mat, nx, ny, z, read, write);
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
  for (int64_t z = 0; z < nz; ++z) rotateSection3D(g, mat, nx, ny, z, read, write);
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
