// mrcPixelLines.h — the line engine of the shared pixel layer: several
// images worked together a line at a time, each with its mode resolved once.
//
//   zem::PixelLines lines;                  one image's lines:
//   zem::pixelLinesOf(&img, &lines)         false when the record cannot be
//                                           addressed (see pixelLayoutOf)
//   lines.load(first, count, doubles)       band values first .. first+count-1
//   lines.store(first, count, doubles)      stored back with the band
//                                           conversion of mrcPixelDataSet
//   lines.lineStart(y, z)                   index of the first band value of
//                                           row y, section z (Fourier-half rows
//                                           and sections wrap as frequencies)
//
// Boxes of whole positions (PixelBox): realBox (0 .. N - 1), frequencyBox
// (every stored frequency of a Fourier half once), intersection, boxOf (the
// positions an operation on an image visits), covers (an image holds a box
// without wrapping).
//
// Element-wise operations over up to two inputs and the output:
//   zem::elementwise<Inputs, ReadOut>(operands, box, half, f)
// computes each band value of the output as f(out, a, b, place, i), typed and
// line by line when every operand holds the box in the shape asked for, else
// pixel by pixel through the public services (same results; see
// lmrcImageArithmetic.cpp for the operations built on it).
//
// createImageFrom(out, source): the output record an operation makes from
// its input (the input's 1024 header bytes, created without a file name), so
// it has the source's geometry, fixed header values and zero pixels.
#ifndef ZEM_MRC_PIXEL_LINES_H
#define ZEM_MRC_PIXEL_LINES_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "mrcPixelAccess.h"
#include "zemInternal.h"

namespace zem {

// ---- Output records -------------------------------------------------------------

// An output record owns only what its maker gives it: whatever the caller's
// record held in its block pointers (garbage, for a record never made) is
// dropped, so the record can always be released with mrcImageRelease.
inline void startOutput(mrcImage* out) {
  out->Tailer = nullptr;
  out->numTailer = 0;
  out->SymmetryOperator = nullptr;
}

// Releases a working record (pixels, tailers, symmetry block) on scope
// exit, an exception of the fatal hook included; releasing a record that was
// freed already, or never made (all zero), does nothing.
class ReleaseOnExit {
 public:
  explicit ReleaseOnExit(mrcImage* image) : image_(image) {}
  ~ReleaseOnExit() { mrcImageRelease(image_); }
  ReleaseOnExit(const ReleaseOnExit&) = delete;
  ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;

 private:
  mrcImage* image_;
};

// The output record made from `source`: its 1024 header bytes, created
// without a file, so it has the source's geometry, zero pixels and no
// tailers or symmetry block.
inline void createImageFrom(mrcImage* out, const mrcImage* source) {
  std::memmove(&out->Header, &source->Header, sizeof(mrcImageHeader));
  startOutput(out);
  mrcInit(out, nullptr);
}

// mrcInit(mrc, NULL) with the pixels left as the allocator gives them: for
// an image its maker writes in full, so that it is not zeroed first.
mrcStatusType initForOverwrite(mrcImage* mrc);

// createImageFrom for an output every pixel of which the caller writes.
inline void createImageForOverwrite(mrcImage* out, const mrcImage* source) {
  std::memmove(&out->Header, &source->Header, sizeof(mrcImageHeader));
  startOutput(out);
  initForOverwrite(out);
}

// The same with the sizes and mode the output differs in.
inline void createImageFrom(mrcImage* out, const mrcImage* source,
                            const mrcImageParaTypeIntegerCoord& n, mrcImageMode mode) {
  std::memmove(&out->Header, &source->Header, sizeof(mrcImageHeader));
  out->Header.Cont.N = n;
  out->Header.Cont.Mode = mode;
  startOutput(out);
  mrcInit(out, nullptr);
}

// ---- Boxes of positions ---------------------------------------------------------

// A box of whole positions, each axis from `lo` to `hi` inclusive.
struct PixelBox {
  int64_t xlo, xhi, ylo, yhi, zlo, zhi;
  bool empty() const { return xhi < xlo || yhi < ylo || zhi < zlo; }
};

// Real space of size n: 0 .. n - 1 on each axis.
inline PixelBox realBox(const mrcImageParaTypeIntegerCoord& n) {
  return {0, n.x - int64_t{1}, 0, n.y - int64_t{1}, 0, n.z - int64_t{1}};
}

// Frequencies of a Fourier-half image of real-space size n: x = 0 .. n.x/2,
// y = -(n.y/2) .. (n.y+1)/2 - 1, z likewise; every stored pixel once.
inline PixelBox frequencyBox(const mrcImageParaTypeIntegerCoord& n) {
  const int64_t nx = n.x, ny = n.y, nz = n.z;
  return {0, nx / 2, -(ny / 2), (ny + 1) / 2 - 1, -(nz / 2), (nz + 1) / 2 - 1};
}

inline PixelBox intersection(const PixelBox& a, const PixelBox& b) {
  return {std::max(a.xlo, b.xlo), std::min(a.xhi, b.xhi), std::max(a.ylo, b.ylo),
          std::min(a.yhi, b.yhi), std::max(a.zlo, b.zlo), std::min(a.zhi, b.zhi)};
}

// The positions an operation on `image` visits: the frequency ranges for
// Fourier-half modes, real space otherwise.
inline PixelBox boxOf(const mrcImage* image) {
  return isFourierHalfMode(image->Header.Cont.Mode) ? frequencyBox(image->Header.Cont.N)
                                                    : realBox(image->Header.Cont.N);
}

// Calls visit(x, y, z) over the box, z outermost, x fastest.
template <class Visit>
inline void forEachPosition(const PixelBox& box, Visit&& visit) {
  for (int64_t z = box.zlo; z <= box.zhi; ++z)
    for (int64_t y = box.ylo; y <= box.yhi; ++y)
      for (int64_t x = box.xlo; x <= box.xhi; ++x) visit(x, y, z);
}

// ---- The public services at whole positions ------------------------------------

inline double servicesGet(mrcImage* image, int64_t x, int64_t y, int64_t z,
                          mrcPixelDataType part = mrcPixelRePart) {
  double value = 0.0;
  mrcPixelDataGet(image, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
                  &value, part, mrcPixelHowNearest);
  return value;
}

inline void servicesSet(mrcImage* image, int64_t x, int64_t y, int64_t z, double value,
                        mrcPixelDataType part = mrcPixelRePart) {
  mrcPixelDataSet(image, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), value,
                  part);
}

// ---- Typed lines ------------------------------------------------------------------

using LoadSpan = void (*)(const char* base, int64_t first, int64_t count, double* out);
using StoreSpan = void (*)(char* base, int64_t first, int64_t count, const double* in);

template <typename T>
inline void loadSpan(const char* base, int64_t first, int64_t count, double* out) {
  const T* p = reinterpret_cast<const T*>(base) + first;
  for (int64_t i = 0; i < count; ++i) out[i] = static_cast<double>(p[i]);
}

// The band conversion of mrcPixelDataSet (rounding and clamping for integer
// bands, the value as it is for float bands).
template <typename T>
inline void storeSpan(char* base, int64_t first, int64_t count, const double* in) {
  T* p = reinterpret_cast<T*>(base) + first;
  for (int64_t i = 0; i < count; ++i) p[i] = bandFromDouble<T>(in[i]);
}

// An image's pixels with its mode resolved: where each line starts and how
// its band values load and store.
struct PixelLines {
  PixelLayout layout;
  int bands = 1;
  bool half = false;
  LoadSpan loadFn = nullptr;
  StoreSpan storeFn = nullptr;

  // The first band value of the line at row y, section z; rows and
  // sections of Fourier-half images are frequencies and wrap.
  int64_t lineStart(int64_t y, int64_t z) const {
    const int64_t row = wrapIndex(y, layout.ny), section = wrapIndex(z, layout.nz);
    return (section * layout.ny + row) * layout.lineLen * bands;
  }
  // Band values per line.
  int64_t lineValues() const { return layout.lineLen * bands; }
  void load(int64_t first, int64_t count, double* out) const {
    loadFn(layout.base, first, count, out);
  }
  void store(int64_t first, int64_t count, const double* in) const {
    storeFn(layout.base, first, count, in);
  }
  template <typename T>
  T* typed() const {
    return reinterpret_cast<T*>(layout.base);
  }
};

// False when the image cannot be addressed (see pixelLayoutOf).
inline bool pixelLinesOf(const mrcImage* image, PixelLines* lines) {
  if (image == nullptr || !pixelLayoutOf(image, &lines->layout)) return false;
  lines->bands = lines->layout.info->bandPerPixel;
  lines->half = lines->layout.info->fourierHalf;
  withBandType(lines->layout.info->band, [&](auto band) {
    using T = decltype(band);
    lines->loadFn = loadSpan<T>;
    lines->storeFn = storeSpan<T>;
  });
  return true;
}

inline bool isAddressable(const mrcImage* image) {
  PixelLayout layout;
  return image != nullptr && pixelLayoutOf(image, &layout);
}

// True when `lines` has the given shape and holds every position of `box`
// without wrapping.
inline bool covers(const PixelLines& lines, const PixelBox& box, bool half) {
  if (lines.half != half || lines.bands != (half ? 2 : 1)) return false;
  const PixelLayout& l = lines.layout;
  if (box.xlo < 0 || box.xhi >= l.lineLen) return false;
  if (half) {
    const PixelBox stored = frequencyBox({static_cast<mrcImageParaTypeInteger>(l.nx),
                                          static_cast<mrcImageParaTypeInteger>(l.ny),
                                          static_cast<mrcImageParaTypeInteger>(l.nz)});
    return box.ylo >= stored.ylo && box.yhi <= stored.yhi && box.zlo >= stored.zlo &&
           box.zhi <= stored.zhi;
  }
  return box.ylo >= 0 && box.yhi < l.ny && box.zlo >= 0 && box.zhi < l.nz;
}

// ---- Element-wise operations ---------------------------------------------------------

// The operands of an element-wise operation: out (the image written) and
// the inputs (`Inputs` of a and b are used; an input may be out itself).
struct Operands {
  mrcImage* out;
  mrcImage* a;
  mrcImage* b;
};

// Where a value of a line lies: its pixel's x is x0 + i / bands for the
// i-th band value of the line.
struct LinePlace {
  int64_t x0, y, z, bands;
  int64_t x(int64_t i) const { return x0 + i / bands; }
};

// An element-wise operation computes each band value of out as
//   f(out value, a value, b value, place, i)
// (out's value only when ReadOut, 0 for inputs not used), over a box of
// positions in visiting order: z, then y, then x, the real band before the
// imaginary one.

namespace detail {

// Pixels per piece of a line worked at once: the pieces of all operands
// stay in the first-level cache.
constexpr int64_t kPiecePixels = 1024;

// Pixel by pixel through the services, `bands` bands per pixel.
template <int Inputs, bool ReadOut, class F>
void elementwiseByServices(const Operands& ops, const PixelBox& box, int bands, F& f) {
  forEachPosition(box, [&](int64_t x, int64_t y, int64_t z) {
    for (int band = 0; band < bands; ++band) {
      const auto part = band == 0 ? mrcPixelRePart : mrcPixelImPart;
      const double o = ReadOut ? servicesGet(ops.out, x, y, z, part) : 0.0;
      const double a = Inputs >= 1 ? servicesGet(ops.a, x, y, z, part) : 0.0;
      const double b = Inputs >= 2 ? servicesGet(ops.b, x, y, z, part) : 0.0;
      servicesSet(ops.out, x, y, z, f(o, a, b, LinePlace{x, y, z, 1}, 0), part);
    }
  });
}

// Same band type everywhere: each band value is loaded, combined and
// stored in one pass over the line.
template <typename T, int Inputs, bool ReadOut, class F>
void fusedLines(const PixelLines& out, const PixelLines& a, const PixelLines& b,
                const PixelBox& box, F& f) {
  const int64_t bands = out.bands;
  const int64_t count = (box.xhi - box.xlo + 1) * bands;
  const int64_t at = box.xlo * bands;
  for (int64_t z = box.zlo; z <= box.zhi; ++z) {
    for (int64_t y = box.ylo; y <= box.yhi; ++y) {
      T* o = out.typed<T>() + out.lineStart(y, z) + at;
      const T* pa = Inputs >= 1 ? a.typed<T>() + a.lineStart(y, z) + at : nullptr;
      const T* pb = Inputs >= 2 ? b.typed<T>() + b.lineStart(y, z) + at : nullptr;
      const LinePlace place{box.xlo, y, z, bands};
      for (int64_t i = 0; i < count; ++i) {
        const double ov = ReadOut ? static_cast<double>(o[i]) : 0.0;
        const double av = Inputs >= 1 ? static_cast<double>(pa[i]) : 0.0;
        const double bv = Inputs >= 2 ? static_cast<double>(pb[i]) : 0.0;
        o[i] = bandFromDouble<T>(f(ov, av, bv, place, i));
      }
    }
  }
}

// Band types that differ: pieces of each line are widened to double,
// combined, and stored back.
template <int Inputs, bool ReadOut, class F>
void bufferedLines(const PixelLines& out, const PixelLines& a, const PixelLines& b,
                   const PixelBox& box, F& f) {
  const int64_t bands = out.bands;
  const int64_t piece = std::min(box.xhi - box.xlo + 1, kPiecePixels);
  Buffer<double> storage = allocateArray<double>(3 * piece * bands, "in the pixel line engine");
  double* o = storage.get();
  double* av = o + piece * bands;
  double* bv = av + piece * bands;
  for (int64_t z = box.zlo; z <= box.zhi; ++z) {
    for (int64_t y = box.ylo; y <= box.yhi; ++y) {
      for (int64_t x0 = box.xlo; x0 <= box.xhi; x0 += piece) {
        const int64_t count = std::min(piece, box.xhi - x0 + 1) * bands;
        const int64_t at = x0 * bands;
        const int64_t outAt = out.lineStart(y, z) + at;
        if (ReadOut) out.load(outAt, count, o);
        if (Inputs >= 1) a.load(a.lineStart(y, z) + at, count, av);
        if (Inputs >= 2) b.load(b.lineStart(y, z) + at, count, bv);
        const LinePlace place{x0, y, z, bands};
        for (int64_t i = 0; i < count; ++i) o[i] = f(o[i], av[i], bv[i], place, i);
        out.store(outAt, count, o);
      }
    }
  }
}

// The typed path: false, with nothing done, when an operand cannot be
// addressed or does not hold the whole box in the shape asked for.
template <int Inputs, bool ReadOut, class F>
bool elementwiseTyped(const Operands& ops, const PixelBox& box, bool half, F& f) {
  PixelLines out, a, b;
  if (!pixelLinesOf(ops.out, &out) || !covers(out, box, half)) return false;
  if (Inputs >= 1 && (!pixelLinesOf(ops.a, &a) || !covers(a, box, half))) return false;
  if (Inputs >= 2 && (!pixelLinesOf(ops.b, &b) || !covers(b, box, half))) return false;
  if (box.empty()) return true;

  const BandType type = out.layout.info->band;
  const bool sameType = (Inputs < 1 || a.layout.info->band == type) &&
                        (Inputs < 2 || b.layout.info->band == type);
  if (!sameType) {
    bufferedLines<Inputs, ReadOut>(out, a, b, box, f);
    return true;
  }
  withBandType(type, [&](auto band) {
    fusedLines<decltype(band), Inputs, ReadOut>(out, a, b, box, f);
  });
  return true;
}

}  // namespace detail

// An element-wise operation over the box: real space for real images (`half`
// false, one band) or frequencies for Fourier-half images (`half` true, both
// bands), typed when possible, else through the services.
template <int Inputs, bool ReadOut, class F>
void elementwise(const Operands& ops, const PixelBox& box, bool half, F f) {
  if (detail::elementwiseTyped<Inputs, ReadOut>(ops, box, half, f)) return;
  // An output the services cannot address ignores every write and reads 0
  // (so no message either): nothing to visit, however large its header says it is.
  if (!isAddressable(ops.out)) return;
  detail::elementwiseByServices<Inputs, ReadOut>(ops, box, half ? 2 : 1, f);
}

// The same over an image's own positions (boxOf).
template <int Inputs, bool ReadOut, class F>
void elementwiseOver(const mrcImage* driver, const Operands& ops, F f) {
  elementwise<Inputs, ReadOut>(ops, boxOf(driver), isFourierHalfMode(driver->Header.Cont.Mode), f);
}

}  // namespace zem

#endif
