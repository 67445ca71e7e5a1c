// mrcPixelAccess.h — the shared typed pixel engine of the image operations.
//
// mrcPixelDataGet / mrcPixelDataSet look the image's mode up on every call.
// Whole-image operations resolve the mode once per call instead, with one of
// three tools, all with exactly the results of the public services:
//
//  1. One image, random access (rotation, filters, anything that reads
//     neighbours or interpolates): a typed view.
//
//       zem::withPixelView(&img, [&](auto view) {
//         for (...) view.setAt(x, y, z, f(view.getAt(x, y, z, mrcPixelRePart)), mrcPixelRePart);
//       });
//
//     withPixelView returns what the callable returns, wrapped in a
//     std::optional that is empty when the record cannot be addressed (the
//     public services then read 0 and ignore writes); for a callable that
//     returns nothing it returns true, or false without calling it.
//
//  2. Several images at once, line by line (arithmetic over image sets,
//     statistics, copies between images of different modes): the line engine
//     of mrcPixelLines.h. Each image's lines load into double and store back
//     with the band conversion of mrcPixelDataSet; no nesting of views, so
//     any number of operands costs one instantiation.
//
//  3. The public services themselves, pixel by pixel: the reference, and the
//     fallback for records the typed paths refuse (no pixels, sizes that
//     disagree, shapes mixed).
//
// A PixelView<Band, Bands, Half> has exactly the semantics of the services
// (documented in mrcImage.h under "Image services"):
//   view.get(x, y, z, part, how)   == mrcPixelDataGet(img, x, y, z, &v, part, how)
//   view.set(x, y, z, value, part) == mrcPixelDataSet(img, x, y, z, value, part)
//   view.getAt(ix, iy, iz, part)   == mrcPixelDataGet at the whole position
//                                     (ix, iy, iz), any method
//   view.setAt(ix, iy, iz, v, part)== mrcPixelDataSet at the whole position
// Whole positions are 64-bit integers; they wrap (reads) and are range
// checked (writes) just as float positions are. Further members: tap() (the
// complex value at any whole position), interpolate(), stored()/store()
// (stored pixel i, for whole-buffer passes), nx(), ny(), nz(), lineLength().
//
// A view holds no ownership: it is valid while the record's pixel buffer
// and its N, Mode and derived sizes stay as they were when it was made.
//
// The band type is switched on in one place, withBandType(); everything
// else (views, line loaders, print-outs) is built on it.
//
// Everything here is inline so that the per-pixel work compiles into the
// operation's own loop.
#ifndef ZEM_MRC_PIXEL_ACCESS_H
#define ZEM_MRC_PIXEL_ACCESS_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include "mrcImage.h"
#include "mrcImageModeTable.h"

namespace zem {

// Where a record's pixels are and how they are laid out.
struct PixelLayout {
  char* base = nullptr;
  const ModeInfo* info = nullptr;
  int64_t nx = 0, ny = 0, nz = 0;  // N, the real-space sizes
  int64_t lineLen = 0;             // pixels stored per line (N.x / 2 + 1 for Fourier halves)
};

// Fills `layout` for `mrc`. False when the record has no pixel buffer, a
// mode outside the table, derived sizes that disagree with the mode, a size
// below 1, or a buffer smaller than N and the mode need: such a record is
// never addressed, so no header value can move an access outside the buffer.
inline bool pixelLayoutOf(const mrcImage* mrc, PixelLayout* layout) {
  if (mrc == nullptr || mrc->Image == nullptr) return false;
  const ModeInfo* info = modeInfo(mrc->Header.Cont.Mode);
  if (info == nullptr || info->bytePerBand != mrc->BytePerBand ||
      info->bandPerPixel != mrc->BandPerPixel) {
    return false;
  }
  const int64_t nx = mrc->Header.Cont.N.x, ny = mrc->Header.Cont.N.y, nz = mrc->Header.Cont.N.z;
  if (nx < 1 || ny < 1 || nz < 1) return false;
  const int64_t line = info->fourierHalf ? nx / 2 + 1 : nx;
  // The product in double precision: exact while it matters (below 2^53),
  // and a larger product can never compare as fitting a 32-bit count.
  const double stored = static_cast<double>(mrc->PixelPerImage);
  if (static_cast<double>(line) * static_cast<double>(ny) * static_cast<double>(nz) > stored ||
      stored * (info->bytePerBand * info->bandPerPixel) > static_cast<double>(mrc->BytePerImage)) {
    return false;
  }
  layout->base = mrc->Image;
  layout->info = info;
  layout->nx = nx;
  layout->ny = ny;
  layout->nz = nz;
  layout->lineLen = line;
  return true;
}

// ---- Bands: loading and storing one band value -------------------------------

// Integer bands round to nearest (halves away from zero) and clamp to their
// range; not-a-number stores as 0. Float bands take the value as it is.
template <typename T>
inline T bandFromDouble(double v);

template <>
inline uint8_t bandFromDouble<uint8_t>(double v) {
  if (!(v > 0.0)) return 0;  // negatives and not-a-number
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(v + 0.5);
}

template <>
inline int16_t bandFromDouble<int16_t>(double v) {
  if (v != v) return 0;
  if (v <= -32768.0) return -32768;
  if (v >= 32767.0) return 32767;
  return static_cast<int16_t>(v < 0.0 ? v - 0.5 : v + 0.5);
}

template <>
inline float bandFromDouble<float>(double v) {
  return static_cast<float>(v);
}

template <>
inline double bandFromDouble<double>(double v) {
  return v;
}

// ---- Positions -----------------------------------------------------------------

// i mod n in 0 .. n - 1 (n >= 1), with a single compare for the usual case.
inline int64_t wrapIndex(int64_t i, int64_t n) {
  if (static_cast<uint64_t>(i) < static_cast<uint64_t>(n)) return i;
  const int64_t r = i % n;
  return r < 0 ? r + n : r;
}

// Positions beyond this magnitude are first reduced modulo the axis length
// (exactly: fmod of a float is exact), so the integer arithmetic below never
// overflows and huge finite positions still wrap periodically.
constexpr double kPositionLimit = 1.0e15;

// The nearest whole number to d (|d| < kPositionLimit), halves rounding up.
inline int64_t roundHalfUp(double d) {
  d += 0.5;
  int64_t t = static_cast<int64_t>(d);
  if (static_cast<double>(t) > d) --t;
  return t;
}

// The nearest whole position to v (halves round up); false for not-a-number
// and infinite positions. `n` is the axis length used to reduce huge values.
inline bool nearestIndex(float v, int64_t n, int64_t* index) {
  double d = static_cast<double>(v);
  if (!(std::fabs(d) < kPositionLimit)) {
    if (!std::isfinite(d)) return false;
    d = std::fmod(d, static_cast<double>(n));
  }
  *index = roundHalfUp(d);
  return true;
}

// floor(v) and v - floor(v); false for not-a-number and infinite positions.
inline bool splitPosition(float v, int64_t n, int64_t* base, double* frac) {
  double d = static_cast<double>(v);
  if (!(std::fabs(d) < kPositionLimit)) {
    if (!std::isfinite(d)) return false;
    d = std::fmod(d, static_cast<double>(n));
  }
  const double f = std::floor(d);
  *base = static_cast<int64_t>(f);
  *frac = d - f;
  return true;
}

// ---- Parts of a pixel ----------------------------------------------------------

struct ComplexValue {
  double re, im;
};

// The part of a (real or complex) pixel value; an unknown part selector
// yields the real part.
inline double pixelPart(ComplexValue c, mrcPixelDataType part) {
  switch (part) {
    case mrcPixelImPart: return c.im;
    case mrcPixelMag: return std::hypot(c.re, c.im);
    case mrcPixelPow: return c.re * c.re + c.im * c.im;
    case mrcPixelLogMag: return std::log(std::hypot(c.re, c.im));
    case mrcPixelLogPow: return std::log(c.re * c.re + c.im * c.im);
    case mrcPixelPhase: return std::atan2(c.im, c.re);
    case mrcPixelRePart:
    default: return c.re;
  }
}

// The pixel value after writing `v` into `part` of `c`. Magnitude-like parts
// keep the phase (a zero pixel takes phase 0), the phase keeps the magnitude.
// For a real pixel the imaginary part cannot change (the write is dropped)
// and "phase" leaves its magnitude times cos(v).
inline ComplexValue withPart(ComplexValue c, double v, mrcPixelDataType part, bool complex) {
  auto scaleTo = [&](double mag) {
    const double old = std::hypot(c.re, c.im);
    if (old == 0.0) return ComplexValue{mag, 0.0};
    return ComplexValue{c.re / old * mag, c.im / old * mag};
  };
  switch (part) {
    case mrcPixelImPart: return complex ? ComplexValue{c.re, v} : c;
    case mrcPixelMag: return scaleTo(v);
    case mrcPixelPow: return scaleTo(std::sqrt(v));
    case mrcPixelLogMag: return scaleTo(std::exp(v));
    case mrcPixelLogPow: return scaleTo(std::exp(0.5 * v));
    case mrcPixelPhase: {
      const double mag = std::hypot(c.re, c.im);
      return ComplexValue{mag * std::cos(v), complex ? mag * std::sin(v) : 0.0};
    }
    case mrcPixelRePart:
    default: return ComplexValue{v, c.im};
  }
}

// ---- Interpolation kernels -----------------------------------------------------

// Taps of one axis: positions base + first .. base + first + count - 1 with
// their weights. An axis of length 1, or a whole position, has one tap of
// weight 1, so every method returns the pixel itself at whole positions.
struct AxisTaps {
  int64_t start;
  int count;
  double w[6];
};

inline void axisTaps(int64_t base, double f, int64_t n, mrcPixelDataHowToGet how, AxisTaps* t) {
  if (f == 0.0 || n == 1) {
    t->start = base;
    t->count = 1;
    t->w[0] = 1.0;
    return;
  }
  switch (how) {
    case mrcPixelHowCubicConv: {
      // Keys cubic convolution, a = -0.5: taps at -1, 0, 1, 2.
      const double a = -0.5;
      auto near = [a](double s) { return ((a + 2.0) * s - (a + 3.0)) * s * s + 1.0; };
      auto far = [a](double s) { return ((a * s - 5.0 * a) * s + 8.0 * a) * s - 4.0 * a; };
      t->start = base - 1;
      t->count = 4;
      t->w[0] = far(1.0 + f);
      t->w[1] = near(f);
      t->w[2] = near(1.0 - f);
      t->w[3] = far(2.0 - f);
      return;
    }
    case mrcPixelHowPolySig: {
      // Six-point Lagrange polynomial through positions -2 .. 3: exact for
      // polynomials up to degree 5.
      t->start = base - 2;
      t->count = 6;
      for (int k = 0; k < 6; ++k) {
        double w = 1.0;
        for (int j = 0; j < 6; ++j) {
          if (j != k) w *= (f - (j - 2)) / static_cast<double>(k - j);
        }
        t->w[k] = w;
      }
      return;
    }
    case mrcPixelHowLinear:
      t->start = base;
      t->count = 2;
      t->w[0] = 1.0 - f;
      t->w[1] = f;
      return;
    case mrcPixelHowNearest:
    default:
      // Not reached: nearest reads never come here.
      t->start = base + (f >= 0.5 ? 1 : 0);
      t->count = 1;
      t->w[0] = 1.0;
      return;
  }
}

// ---- The typed view ------------------------------------------------------------

// T: band type (uint8_t, int16_t, float, double); Bands: 1 real, 2 complex;
// Half: Fourier-half layout.
template <typename T, int Bands, bool Half>
class PixelView {
 public:
  using Band = T;
  static constexpr bool kComplex = Bands == 2;
  static constexpr bool kHalf = Half;

  explicit PixelView(const PixelLayout& l)
      : p_(reinterpret_cast<T*>(l.base)), nx_(l.nx), ny_(l.ny), nz_(l.nz), line_(l.lineLen) {}

  int64_t nx() const { return nx_; }
  int64_t ny() const { return ny_; }
  int64_t nz() const { return nz_; }
  int64_t lineLength() const { return line_; }

  // The stored pixel at any whole position: real-space positions wrap on
  // every axis; Fourier-half positions wrap as frequencies, and x beyond the
  // stored half reads the complex conjugate of (-x, -y, -z).
  ComplexValue tap(int64_t x, int64_t y, int64_t z) const {
    x = wrapIndex(x, nx_);
    y = wrapIndex(y, ny_);
    z = wrapIndex(z, nz_);
    bool conj = false;
    if (Half && x >= line_) {
      x = nx_ - x;
      y = y == 0 ? 0 : ny_ - y;
      z = z == 0 ? 0 : nz_ - z;
      conj = true;
    }
    const T* px = p_ + Bands * ((z * ny_ + y) * line_ + x);
    if constexpr (Bands == 2) {
      const double im = static_cast<double>(px[1]);
      return ComplexValue{static_cast<double>(px[0]), conj ? -im : im};
    } else {
      return ComplexValue{static_cast<double>(px[0]), 0.0};
    }
  }

  double getAt(int64_t x, int64_t y, int64_t z, mrcPixelDataType part) const {
    if constexpr (Bands == 1 && !Half) {
      if (part == mrcPixelRePart && static_cast<uint64_t>(x) < static_cast<uint64_t>(nx_) &&
          static_cast<uint64_t>(y) < static_cast<uint64_t>(ny_) &&
          static_cast<uint64_t>(z) < static_cast<uint64_t>(nz_)) {
        return static_cast<double>(p_[(z * ny_ + y) * nx_ + x]);
      }
    }
    return pixelPart(tap(x, y, z), part);
  }

  double get(float x, float y, float z, mrcPixelDataType part, mrcPixelDataHowToGet how) const {
    if (how == mrcPixelHowNearest || how < mrcPixelHowNearest || how > mrcPixelHowPolySig) {
      int64_t ix, iy, iz;
      if (!nearestIndex(x, nx_, &ix) || !nearestIndex(y, ny_, &iy) || !nearestIndex(z, nz_, &iz)) {
        return 0.0;
      }
      return getAt(ix, iy, iz, part);
    }
    return pixelPart(interpolate(x, y, z, how), part);
  }

  // Writes `v` into `part` of the pixel at a whole position. Real space:
  // the position must lie in 0 .. N - 1 on every axis. Fourier half: x in
  // 0 .. N.x / 2; y and z are frequencies and wrap. Elsewhere nothing is
  // written and 0 is returned; otherwise the part as now stored.
  double setAt(int64_t x, int64_t y, int64_t z, double v, mrcPixelDataType part) const {
    if constexpr (Half) {
      if (static_cast<uint64_t>(x) >= static_cast<uint64_t>(line_)) return 0.0;
      y = wrapIndex(y, ny_);
      z = wrapIndex(z, nz_);
    } else {
      if (static_cast<uint64_t>(x) >= static_cast<uint64_t>(nx_) ||
          static_cast<uint64_t>(y) >= static_cast<uint64_t>(ny_) ||
          static_cast<uint64_t>(z) >= static_cast<uint64_t>(nz_)) {
        return 0.0;
      }
    }
    T* px = p_ + Bands * ((z * ny_ + y) * line_ + x);
    if (part == mrcPixelRePart) {
      px[0] = bandFromDouble<T>(v);
      return static_cast<double>(px[0]);
    }
    ComplexValue c{static_cast<double>(px[0]), Bands == 2 ? static_cast<double>(px[Bands - 1]) : 0.0};
    c = withPart(c, v, part, Bands == 2);
    px[0] = bandFromDouble<T>(c.re);
    if constexpr (Bands == 2) px[1] = bandFromDouble<T>(c.im);
    ComplexValue stored{static_cast<double>(px[0]),
                        Bands == 2 ? static_cast<double>(px[Bands - 1]) : 0.0};
    return pixelPart(stored, part);
  }

  double set(float x, float y, float z, double v, mrcPixelDataType part) const {
    // Not-a-number, infinite and huge positions lie outside every image.
    if (!(std::fabs(x) < kPositionLimit && std::fabs(y) < kPositionLimit &&
          std::fabs(z) < kPositionLimit)) {
      return 0.0;
    }
    return setAt(roundHalfUp(x), roundHalfUp(y), roundHalfUp(z), v, part);
  }

  // The interpolated (complex) value at (x, y, z) by `how` (not nearest).
  ComplexValue interpolate(float x, float y, float z, mrcPixelDataHowToGet how) const {
    int64_t bx, by, bz;
    double fx, fy, fz;
    if (!splitPosition(x, nx_, &bx, &fx) || !splitPosition(y, ny_, &by, &fy) ||
        !splitPosition(z, nz_, &bz, &fz)) {
      return ComplexValue{0.0, 0.0};
    }
    AxisTaps tx, ty, tz;
    axisTaps(bx, fx, nx_, how, &tx);
    axisTaps(by, fy, ny_, how, &ty);
    axisTaps(bz, fz, nz_, how, &tz);
    // A whole position: the pixel itself, bit for bit (a sum would turn -0
    // into +0 and change its phase).
    if (tx.count == 1 && ty.count == 1 && tz.count == 1) return tap(tx.start, ty.start, tz.start);
    double re = 0.0, im = 0.0;
    for (int k = 0; k < tz.count; ++k) {
      double sre = 0.0, sim = 0.0;
      for (int j = 0; j < ty.count; ++j) {
        double rre = 0.0, rim = 0.0;
        for (int i = 0; i < tx.count; ++i) {
          const ComplexValue c = tap(tx.start + i, ty.start + j, tz.start + k);
          rre += tx.w[i] * c.re;
          if constexpr (Bands == 2) rim += tx.w[i] * c.im;
        }
        sre += ty.w[j] * rre;
        if constexpr (Bands == 2) sim += ty.w[j] * rim;
      }
      re += tz.w[k] * sre;
      if constexpr (Bands == 2) im += tz.w[k] * sim;
    }
    return ComplexValue{re, im};
  }

  // Raw access to stored pixel i (0 .. stored count - 1), for whole-buffer
  // passes that do not care about positions (statistics, copies).
  ComplexValue stored(int64_t i) const {
    const T* px = p_ + Bands * i;
    return ComplexValue{static_cast<double>(px[0]), Bands == 2 ? static_cast<double>(px[Bands - 1]) : 0.0};
  }
  int64_t storedCount() const { return line_ * ny_ * nz_; }
  // Writes stored pixel i with the conversion rules of the band type.
  void store(int64_t i, ComplexValue c) const {
    T* px = p_ + Bands * i;
    px[0] = bandFromDouble<T>(c.re);
    if constexpr (Bands == 2) px[1] = bandFromDouble<T>(c.im);
  }

 private:
  T* p_;
  int64_t nx_, ny_, nz_, line_;
};

// The one switch on the band type: calls f(T{}) with T the band's C++ type
// (uint8_t, int16_t, float, double) and returns its result.
template <class F>
inline decltype(auto) withBandType(BandType band, F&& f) {
  switch (band) {
    case BandType::UInt8: return f(uint8_t{});
    case BandType::Int16: return f(int16_t{});
    case BandType::Float64: return f(double{});
    case BandType::Float32:
    default: return f(float{});
  }
}

// Calls f(view) with the view typed for the layout's mode; returns f's result.
template <class F>
inline decltype(auto) dispatchView(const PixelLayout& l, F&& f) {
  return withBandType(l.info->band, [&](auto band) -> decltype(auto) {
    using T = decltype(band);
    if (l.info->bandPerPixel == 2) {
      if (l.info->fourierHalf) return f(PixelView<T, 2, true>(l));
      return f(PixelView<T, 2, false>(l));
    }
    if (l.info->fourierHalf) return f(PixelView<T, 1, true>(l));
    return f(PixelView<T, 1, false>(l));
  });
}

// Runs f(view) for the record's pixels. A callable returning nothing: true,
// or false (f not called) when the record cannot be addressed (see
// pixelLayoutOf). A callable returning R: std::optional<R>, empty when the
// record cannot be addressed.
template <class F>
inline auto withPixelView(const mrcImage* mrc, F&& f) {
  using R = decltype(f(std::declval<PixelView<float, 1, false>>()));
  PixelLayout l;
  const bool addressable = pixelLayoutOf(mrc, &l);
  if constexpr (std::is_void_v<R>) {
    if (addressable) dispatchView(l, f);
    return addressable;
  } else {
    if (!addressable) return std::optional<R>();
    return std::optional<R>(dispatchView(l, f));
  }
}

}  // namespace zem

#endif
