// lmrcImageArithmetic.cpp — pixel-wise arithmetic over images: accumulation
// of sums and sums of squares over image sets, division by a number or by
// another image, roots, standard deviation and error, signal-to-noise and
// t maps, and convolution with a kernel. Behaviour, messages and the
// decisions taken where it was open are described in lmrcImageArithmetic.h.
//
// Two paths, one result. The typed path resolves each image's mode once per
// call (mrcPixelAccess.h) and works a line at a time: the band values of a
// line are widened to double, combined, and stored back with the band
// conversion of mrcPixelDataSet. It is taken when every image involved can
// be addressed and their layouts agree over the positions visited. Anything
// else (an image without pixels, sizes that differ where no check is made,
// real and complex images mixed) goes pixel by pixel through the public
// services, which define reads and writes everywhere.
#include "lmrcImageArithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mrcPixelAccess.h"
#include "zemUtil.h"

namespace {

// ---- Modes and sizes --------------------------------------------------------

bool isRealMode(long mode) {
  return mode == mrcCharImage || mode == mrcShortImage || mode == mrcFloatImage ||
         mode == mrcFloatImage101 || mode == mrcDoubleImage;
}

bool isComplexMode(long mode) {
  return mode == mrcComplexShortFT || mode == mrcComplexFloatFT || mode == mrcComplexFloatFT103 ||
         mode == mrcComplexDoubleFT;
}

// Fourier-half modes hold complex pixels addressed by frequency.
bool isFourierHalf(long mode) {
  const zem::ModeInfo* info = zem::modeInfo(mode);
  return info != nullptr && info->fourierHalf;
}

const mrcImageParaTypeIntegerCoord& sizeOf(const mrcImage* image) { return image->Header.Cont.N; }

bool sameSize(const mrcImage* a, const mrcImage* b) {
  const auto& na = sizeOf(a);
  const auto& nb = sizeOf(b);
  return na.x == nb.x && na.y == nb.y && na.z == nb.z;
}

int64_t smaller(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t larger(int64_t a, int64_t b) { return a > b ? a : b; }

// ---- Messages and outputs -----------------------------------------------------

[[noreturn]] void fail(const char* text) {
  std::fputs(text, stderr);
  std::exit(EXIT_FAILURE);
}

void reportModeNotSupported(const mrcImage* image, const char* where) {
  std::fprintf(stderr, "Not Supported mrcImageMode %d in %s\n", image->Header.Cont.Mode, where);
}

// An output record made from its source: the source's 1024 header bytes,
// created without a file, so it has the source's geometry and zero pixels.
void createFrom(mrcImage* out, const mrcImage* source) {
  std::memmove(&out->Header, &source->Header, sizeof(mrcImageHeader));
  mrcInit(out, nullptr);
}

// Working storage of doubles from memoryAllocate (zero-filled; the process
// ends when there is none), released on scope exit.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Scratch = std::unique_ptr<double[], FreeDeleter>;

Scratch scratch(int64_t count) {
  return Scratch(static_cast<double*>(
      memoryAllocate(static_cast<size_t>(count) * sizeof(double), "in lmrcImageArithmetic")));
}

// ---- Positions ------------------------------------------------------------------

// A box of whole positions, each axis from `lo` to `hi` inclusive.
struct Box {
  int64_t xlo, xhi, ylo, yhi, zlo, zhi;
};

// Real space of size n: 0 .. n - 1 on each axis.
Box realBox(const mrcImageParaTypeIntegerCoord& n) {
  return {0, n.x - int64_t{1}, 0, n.y - int64_t{1}, 0, n.z - int64_t{1}};
}

// Frequencies of a Fourier-half image of real-space size n: x = 0 .. n.x/2,
// y = -(n.y/2) .. (n.y+1)/2 - 1, z likewise; every stored pixel once.
Box frequencyBox(const mrcImageParaTypeIntegerCoord& n) {
  const int64_t nx = n.x, ny = n.y, nz = n.z;
  return {0, nx / 2, -(ny / 2), (ny + 1) / 2 - 1, -(nz / 2), (nz + 1) / 2 - 1};
}

Box intersection(const Box& a, const Box& b) {
  return {larger(a.xlo, b.xlo), smaller(a.xhi, b.xhi), larger(a.ylo, b.ylo),
          smaller(a.yhi, b.yhi), larger(a.zlo, b.zlo), smaller(a.zhi, b.zhi)};
}

// The positions an operation on `image` visits: the frequency ranges for
// Fourier-half modes, real space otherwise.
Box boxOf(const mrcImage* image) {
  return isFourierHalf(image->Header.Cont.Mode) ? frequencyBox(sizeOf(image))
                                                : realBox(sizeOf(image));
}

// ---- Pixel by pixel, through the public services ------------------------------

double pixelGet(mrcImage* image, int64_t x, int64_t y, int64_t z,
                mrcPixelDataType part = mrcPixelRePart) {
  double value = 0.0;
  mrcPixelDataGet(image, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), &value,
                  part, mrcPixelHowNearest);
  return value;
}

void pixelSet(mrcImage* image, int64_t x, int64_t y, int64_t z, double value,
              mrcPixelDataType part = mrcPixelRePart) {
  mrcPixelDataSet(image, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), value,
                  part);
}

// Calls visit(x, y, z) over the box, z outermost, x fastest.
template <class Visit>
void forEach(const Box& box, Visit visit) {
  for (int64_t z = box.zlo; z <= box.zhi; ++z)
    for (int64_t y = box.ylo; y <= box.yhi; ++y)
      for (int64_t x = box.xlo; x <= box.xhi; ++x) visit(x, y, z);
}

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

// Pixel by pixel through the services, `bands` bands per pixel.
template <int Inputs, bool ReadOut, class F>
void elementwiseByServices(const Operands& ops, const Box& box, int bands, F& f) {
  forEach(box, [&](int64_t x, int64_t y, int64_t z) {
    for (int band = 0; band < bands; ++band) {
      const auto part = band == 0 ? mrcPixelRePart : mrcPixelImPart;
      const double o = ReadOut ? pixelGet(ops.out, x, y, z, part) : 0.0;
      const double a = Inputs >= 1 ? pixelGet(ops.a, x, y, z, part) : 0.0;
      const double b = Inputs >= 2 ? pixelGet(ops.b, x, y, z, part) : 0.0;
      pixelSet(ops.out, x, y, z, f(o, a, b, LinePlace{x, y, z, 1}, 0), part);
    }
  });
}

// ---- Line by line, typed once per call ------------------------------------------

using LoadSpan = void (*)(const char* base, int64_t first, int64_t count, double* out);
using StoreSpan = void (*)(char* base, int64_t first, int64_t count, const double* in);

template <typename T>
void loadSpan(const char* base, int64_t first, int64_t count, double* out) {
  const T* p = reinterpret_cast<const T*>(base) + first;
  for (int64_t i = 0; i < count; ++i) out[i] = static_cast<double>(p[i]);
}

// The band conversion of mrcPixelDataSet (rounding and clamping for integer
// bands, the value as it is for float bands).
template <typename T>
void storeSpan(char* base, int64_t first, int64_t count, const double* in) {
  T* p = reinterpret_cast<T*>(base) + first;
  for (int64_t i = 0; i < count; ++i) p[i] = zem::bandFromDouble<T>(in[i]);
}

// An image's pixels with its mode resolved: where each line starts and how
// its band values load and store.
struct Plane {
  zem::PixelLayout layout;
  int bands = 1;
  bool half = false;
  LoadSpan load = nullptr;
  StoreSpan store = nullptr;

  // The first band value of the line at row y, section z; rows and
  // sections of Fourier-half images are frequencies and wrap.
  int64_t lineStart(int64_t y, int64_t z) const {
    const int64_t row = zem::wrapIndex(y, layout.ny), section = zem::wrapIndex(z, layout.nz);
    return (section * layout.ny + row) * layout.lineLen * bands;
  }
};

template <typename T>
void bind(Plane* plane) {
  plane->load = loadSpan<T>;
  plane->store = storeSpan<T>;
}

// False when the image cannot be addressed (see zem::pixelLayoutOf).
bool planeOf(const mrcImage* image, Plane* plane) {
  if (image == nullptr || !zem::pixelLayoutOf(image, &plane->layout)) return false;
  plane->bands = plane->layout.info->bandPerPixel;
  plane->half = plane->layout.info->fourierHalf;
  switch (plane->layout.info->band) {
    case zem::BandType::UInt8: bind<uint8_t>(plane); break;
    case zem::BandType::Int16: bind<int16_t>(plane); break;
    case zem::BandType::Float32: bind<float>(plane); break;
    case zem::BandType::Float64: bind<double>(plane); break;
  }
  return true;
}

bool addressable(const mrcImage* image) {
  zem::PixelLayout layout;
  return image != nullptr && zem::pixelLayoutOf(image, &layout);
}

// True when `plane` has the given shape and holds every position of `box`
// without wrapping.
bool covers(const Plane& plane, const Box& box, bool half) {
  if (plane.half != half || plane.bands != (half ? 2 : 1)) return false;
  const zem::PixelLayout& l = plane.layout;
  if (box.xlo < 0 || box.xhi >= l.lineLen) return false;
  if (half) {
    const Box stored = frequencyBox({static_cast<mrcImageParaTypeInteger>(l.nx),
                                     static_cast<mrcImageParaTypeInteger>(l.ny),
                                     static_cast<mrcImageParaTypeInteger>(l.nz)});
    return box.ylo >= stored.ylo && box.yhi <= stored.yhi && box.zlo >= stored.zlo &&
           box.zhi <= stored.zhi;
  }
  return box.ylo >= 0 && box.yhi < l.ny && box.zlo >= 0 && box.zhi < l.nz;
}

// Pixels per piece of a line worked at once: the pieces of all operands
// stay in the first-level cache.
constexpr int64_t kPiecePixels = 1024;

// Same band type everywhere: each band value is loaded, combined and
// stored in one pass over the line.
template <typename T, int Inputs, bool ReadOut, class F>
void fusedLines(const Plane& out, const Plane& a, const Plane& b, const Box& box, F& f) {
  const int64_t bands = out.bands;
  const int64_t count = (box.xhi - box.xlo + 1) * bands;
  const int64_t at = box.xlo * bands;
  for (int64_t z = box.zlo; z <= box.zhi; ++z) {
    for (int64_t y = box.ylo; y <= box.yhi; ++y) {
      T* o = reinterpret_cast<T*>(out.layout.base) + out.lineStart(y, z) + at;
      const T* pa = Inputs >= 1 ? reinterpret_cast<const T*>(a.layout.base) + a.lineStart(y, z) + at
                                : nullptr;
      const T* pb = Inputs >= 2 ? reinterpret_cast<const T*>(b.layout.base) + b.lineStart(y, z) + at
                                : nullptr;
      const LinePlace place{box.xlo, y, z, bands};
      for (int64_t i = 0; i < count; ++i) {
        const double ov = ReadOut ? static_cast<double>(o[i]) : 0.0;
        const double av = Inputs >= 1 ? static_cast<double>(pa[i]) : 0.0;
        const double bv = Inputs >= 2 ? static_cast<double>(pb[i]) : 0.0;
        o[i] = zem::bandFromDouble<T>(f(ov, av, bv, place, i));
      }
    }
  }
}

// Band types that differ: pieces of each line are widened to double,
// combined, and stored back.
template <int Inputs, bool ReadOut, class F>
void bufferedLines(const Plane& out, const Plane& a, const Plane& b, const Box& box, F& f) {
  const int64_t bands = out.bands;
  const int64_t piece = smaller(box.xhi - box.xlo + 1, kPiecePixels);
  Scratch storage = scratch(3 * piece * bands);
  double* o = storage.get();
  double* av = o + piece * bands;
  double* bv = av + piece * bands;
  for (int64_t z = box.zlo; z <= box.zhi; ++z) {
    for (int64_t y = box.ylo; y <= box.yhi; ++y) {
      for (int64_t x0 = box.xlo; x0 <= box.xhi; x0 += piece) {
        const int64_t count = smaller(piece, box.xhi - x0 + 1) * bands;
        const int64_t at = x0 * bands;
        const int64_t outAt = out.lineStart(y, z) + at;
        if (ReadOut) out.load(out.layout.base, outAt, count, o);
        if (Inputs >= 1) a.load(a.layout.base, a.lineStart(y, z) + at, count, av);
        if (Inputs >= 2) b.load(b.layout.base, b.lineStart(y, z) + at, count, bv);
        const LinePlace place{x0, y, z, bands};
        for (int64_t i = 0; i < count; ++i) o[i] = f(o[i], av[i], bv[i], place, i);
        out.store(out.layout.base, outAt, count, o);
      }
    }
  }
}

// The typed path: false, with nothing done, when an operand cannot be
// addressed or does not hold the whole box in the shape asked for.
template <int Inputs, bool ReadOut, class F>
bool elementwiseTyped(const Operands& ops, const Box& box, bool half, F& f) {
  Plane out, a, b;
  if (!planeOf(ops.out, &out) || !covers(out, box, half)) return false;
  if (Inputs >= 1 && (!planeOf(ops.a, &a) || !covers(a, box, half))) return false;
  if (Inputs >= 2 && (!planeOf(ops.b, &b) || !covers(b, box, half))) return false;
  if (box.xhi < box.xlo || box.yhi < box.ylo || box.zhi < box.zlo) return true;

  const zem::BandType type = out.layout.info->band;
  const bool sameType = (Inputs < 1 || a.layout.info->band == type) &&
                        (Inputs < 2 || b.layout.info->band == type);
  if (!sameType) {
    bufferedLines<Inputs, ReadOut>(out, a, b, box, f);
    return true;
  }
  switch (type) {
    case zem::BandType::UInt8: fusedLines<uint8_t, Inputs, ReadOut>(out, a, b, box, f); break;
    case zem::BandType::Int16: fusedLines<int16_t, Inputs, ReadOut>(out, a, b, box, f); break;
    case zem::BandType::Float32: fusedLines<float, Inputs, ReadOut>(out, a, b, box, f); break;
    case zem::BandType::Float64: fusedLines<double, Inputs, ReadOut>(out, a, b, box, f); break;
  }
  return true;
}

// An element-wise operation over the box: real space for real images (`half`
// false, one band) or frequencies for Fourier-half images (`half` true, both
// bands), typed when possible, else through the services.
template <int Inputs, bool ReadOut, class F>
void elementwise(const Operands& ops, const Box& box, bool half, F f) {
  if (elementwiseTyped<Inputs, ReadOut>(ops, box, half, f)) return;
  // An output the services cannot address ignores every write and reads 0
  // (so no message either): nothing to visit, however large its header says it is.
  if (!addressable(ops.out)) return;
  elementwiseByServices<Inputs, ReadOut>(ops, box, half ? 2 : 1, f);
}

// The same over an image's own positions (boxOf).
template <int Inputs, bool ReadOut, class F>
void elementwiseOver(const mrcImage* driver, const Operands& ops, F f) {
  elementwise<Inputs, ReadOut>(ops, boxOf(driver), isFourierHalf(driver->Header.Cont.Mode), f);
}

// ---- Convolution -----------------------------------------------------------------

// The span of output x for which input x + shift lies in 0 .. n - 1.
void validSpan(int64_t n, int64_t shift, int64_t* first, int64_t* end) {
  *first = larger(0, -shift);
  *end = smaller(n, n - shift);
}

// The typed convolution of real images: one output line at a time, summed
// in double in the order kernel z, kernel y, kernel x for every pixel.
bool convolutionTyped(mrcImage* out, mrcImage* in, mrcImage* kernel) {
  Plane o, src, k;
  if (!planeOf(out, &o) || !planeOf(in, &src) || !planeOf(kernel, &k)) return false;
  if (o.half || src.half || k.half || o.bands != 1 || src.bands != 1 || k.bands != 1) return false;
  if (o.layout.nx != src.layout.nx || o.layout.ny != src.layout.ny || o.layout.nz != src.layout.nz)
    return false;

  const int64_t nx = src.layout.nx, ny = src.layout.ny, nz = src.layout.nz;
  const int64_t kx = k.layout.nx, ky = k.layout.ny, kz = k.layout.nz;
  const int64_t hx = kx / 2, hy = ky / 2, hz = kz / 2;
  Scratch weights = scratch(kx * ky * kz);
  k.load(k.layout.base, 0, kx * ky * kz, weights.get());
  Scratch lines = scratch(2 * nx);
  double* sum = lines.get();
  double* line = sum + nx;

  for (int64_t z = 0; z < nz; ++z) {
    for (int64_t y = 0; y < ny; ++y) {
      std::fill(sum, sum + nx, 0.0);
      for (int64_t r = 0; r < kz; ++r) {
        const int64_t zi = z + r - hz;
        if (zi < 0 || zi >= nz) continue;
        for (int64_t q = 0; q < ky; ++q) {
          const int64_t yi = y + q - hy;
          if (yi < 0 || yi >= ny) continue;
          src.load(src.layout.base, src.lineStart(yi, zi), nx, line);
          const double* w = weights.get() + (r * ky + q) * kx;
          for (int64_t p = 0; p < kx; ++p) {
            const int64_t shift = p - hx;
            int64_t first, end;
            validSpan(nx, shift, &first, &end);
            const double wp = w[p];
            const double* from = line + shift;
            for (int64_t x = first; x < end; ++x) sum[x] += wp * from[x];
          }
        }
      }
      o.store(o.layout.base, o.lineStart(y, z), nx, sum);
    }
  }
  return true;
}

void convolutionByServices(mrcImage* out, mrcImage* in, mrcImage* kernel) {
  const auto& n = sizeOf(in);
  const auto& k = sizeOf(kernel);
  const int64_t hx = k.x / 2, hy = k.y / 2, hz = k.z / 2;
  forEach(realBox(sizeOf(out)), [&](int64_t x, int64_t y, int64_t z) {
    double sum = 0.0;
    for (int64_t kk = larger(0, z - hz); kk < smaller(z + k.z - hz, n.z); ++kk)
      for (int64_t j = larger(0, y - hy); j < smaller(y + k.y - hy, n.y); ++j)
        for (int64_t i = larger(0, x - hx); i < smaller(x + k.x - hx, n.x); ++i)
          sum += pixelGet(kernel, i - x + hx, j - y + hy, kk - z + hz) * pixelGet(in, i, j, kk);
    pixelSet(out, x, y, z, sum);
  });
}

// ---- Shared steps -----------------------------------------------------------------

// The value-only forms of the element-wise functions.
template <class F>
auto ofOut(F f) {
  return [f](double o, double, double, const LinePlace&, int64_t) { return f(o); };
}
template <class F>
auto ofInputs(F f) {
  return [f](double, double a, double b, const LinePlace&, int64_t) { return f(a, b); };
}

// In-place real arithmetic with a mode check: image = f(image).
template <class F>
void inPlaceReal(mrcImage* img, F f) {
  if (!isRealMode(img->Header.Cont.Mode)) {
    reportModeNotSupported(img, "lfft");
    return;
  }
  elementwise<0, true>({img, nullptr, nullptr}, realBox(sizeOf(img)), false, ofOut(f));
}

}  // namespace

extern "C" {

void lmrcImageAdd(mrcImage* acc, mrcImage* img, long* counter) {
  if (*counter == 0) {
    createFrom(acc, img);
  } else if (!sameSize(acc, img)) {
    std::fputs("Image Size is different in lmrcImageAdd !!\n", stderr);
  }
  ++*counter;
  const long mode = acc->Header.Cont.Mode;
  auto add = [](double sum, double v, double, const LinePlace&, int64_t) { return v + sum; };
  if (isRealMode(mode)) {
    elementwise<1, true>({acc, img, nullptr},
                         intersection(realBox(sizeOf(img)), realBox(sizeOf(acc))), false, add);
  } else if (isComplexMode(mode)) {
    elementwise<1, true>({acc, img, nullptr},
                         intersection(frequencyBox(sizeOf(img)), frequencyBox(sizeOf(acc))), true,
                         add);
  } else {
    reportModeNotSupported(acc, "lfft");
    std::exit(EXIT_FAILURE);
  }
}

void lmrcSQRImageAdd(mrcImage* acc, mrcImage* img, long* counter) {
  if (*counter == 0) {
    // The new accumulator is all zeros already; a mode it cannot take is
    // reported here and once more below.
    createFrom(acc, img);
    if (!isRealMode(acc->Header.Cont.Mode)) reportModeNotSupported(acc, "lfft");
  } else if (!sameSize(acc, img)) {
    fail("Image Size is Wrong!!\n");
  }
  ++*counter;
  if (!isRealMode(acc->Header.Cont.Mode)) {
    reportModeNotSupported(acc, "lfft");
    return;
  }
  elementwise<1, true>(
      {acc, img, nullptr}, realBox(sizeOf(img)), false,
      [](double sum, double v, double, const LinePlace&, int64_t) { return v * v + sum; });
}

void lmrcImageAbs(mrcImage* out, mrcImage* in) {
  createFrom(out, in);
  elementwiseOver<1, false>(in, {out, in, nullptr},
                            ofInputs([](double v, double) { return std::fabs(v); }));
  mrcStatDataSet(out, 0);
}

void lmrcImageSquare(mrcImage* img) {
  elementwiseOver<0, true>(img, {img, nullptr, nullptr}, ofOut([](double v) { return v * v; }));
  mrcStatDataSet(img, 0);
}

void lmrcImageRoot(mrcImage* img, double threshold) {
  elementwiseOver<0, true>(
      img, {img, nullptr, nullptr},
      [threshold](double v, double, double, const LinePlace& place, int64_t i) {
        if (v > threshold) return std::sqrt(v);
        if (v < 0) {
          std::fprintf(stderr, "Data is negative! (x,y,z)=(%d,%d,%d) \n",
                       static_cast<int>(place.x(i)), static_cast<int>(place.y),
                       static_cast<int>(place.z));
        }
        return 0.0;
      });
  mrcStatDataSet(img, 0);
}

void lmrcImageAddedByReal(mrcImage* img, double value) {
  inPlaceReal(img, [value](double v) { return v + value; });
}

void lmrcImageDevidedByReal(mrcImage* img, double value) {
  inPlaceReal(img, [value](double v) { return v / value; });
}

void lmrcImageDevidedByRealForOnlyPositive(mrcImage* img, double value) {
  inPlaceReal(img, [value](double v) { return v >= 0 ? v / value : v; });
}

void lmrcImageStdDev(mrcImage* sd, mrcImage* mean, mrcImage* meanSquare) {
  createFrom(sd, mean);
  if (!isRealMode(sd->Header.Cont.Mode)) {
    reportModeNotSupported(sd, "lmrcImageStdDev");
    return;
  }
  elementwise<2, false>({sd, mean, meanSquare}, realBox(sizeOf(sd)), false,
                        ofInputs([](double m, double m2) { return std::sqrt(m2 - m * m); }));
}

void lmrcImageStdErr(mrcImage* se, mrcImage* mean, mrcImage* meanSquare, long n) {
  lmrcImageStdDev(se, mean, meanSquare);
  lmrcImageDevidedByReal(se, static_cast<double>(n));
}

void lmrcImageDevidedByImage(mrcImage* out, mrcImage* numerator, mrcImage* denominator) {
  if (!sameSize(numerator, denominator)) {
    fail("ImageSize is different in lmrcImageDevidedByImage\n");
  }
  createFrom(out, numerator);
  if (!isRealMode(out->Header.Cont.Mode)) {
    reportModeNotSupported(out, "lfft");
    return;
  }
  elementwise<2, false>({out, numerator, denominator}, realBox(sizeOf(out)), false,
                        ofInputs([](double a, double b) { return b == 0 ? 0.0 : a / b; }));
}

void lmrcImageSN(mrcImage* out, mrcImage* mean, mrcImage* sd) {
  lmrcImageDevidedByImage(out, mean, sd);
}

void lmrcImagetMapForZero(mrcImage* out, mrcImage* mean, mrcImage* se) {
  lmrcImageDevidedByImage(out, mean, se);
}

void lmrcImageConvolution(mrcImage* out, mrcImage* in, mrcImage* kernel) {
  createFrom(out, in);
  if (!convolutionTyped(out, in, kernel) && addressable(out)) convolutionByServices(out, in, kernel);
}

}  // extern "C"
