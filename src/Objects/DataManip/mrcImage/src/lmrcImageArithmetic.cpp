// lmrcImageArithmetic.cpp — pixel-wise arithmetic over images: accumulation
// of sums and sums of squares over image sets, division by a number or by
// another image, roots, standard deviation and error, signal-to-noise and
// t maps, and convolution with a kernel. Behaviour, messages and the
// decisions taken where it was open are described in lmrcImageArithmetic.h.
//
// Every pixel goes through the image services (mrcPixelDataGet/Set at whole
// positions, nearest pixel).
#include "lmrcImageArithmetic.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

const mrcImageParaTypeIntegerCoord& sizeOf(const mrcImage* image) { return image->Header.Cont.N; }

bool sameSize(const mrcImage* a, const mrcImage* b) {
  const auto& na = sizeOf(a);
  const auto& nb = sizeOf(b);
  return na.x == nb.x && na.y == nb.y && na.z == nb.z;
}

long smaller(long a, long b) { return a < b ? a : b; }
long larger(long a, long b) { return a > b ? a : b; }

// ---- Messages ---------------------------------------------------------------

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

// ---- Pixel access through the services ---------------------------------------

double pixelGet(mrcImage* image, long x, long y, long z, mrcPixelDataType part = mrcPixelRePart) {
  double value = 0.0;
  mrcPixelDataGet(image, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), &value,
                  part, mrcPixelHowNearest);
  return value;
}

void pixelSet(mrcImage* image, long x, long y, long z, double value,
              mrcPixelDataType part = mrcPixelRePart) {
  mrcPixelDataSet(image, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), value,
                  part);
}

// ---- Ranges -------------------------------------------------------------------

// A box of whole positions, each axis from `lo` to `hi` inclusive.
struct Box {
  long xlo, xhi, ylo, yhi, zlo, zhi;
};

// Real space of size n: 0 .. n - 1 on each axis.
Box realBox(const mrcImageParaTypeIntegerCoord& n) { return {0, n.x - 1L, 0, n.y - 1L, 0, n.z - 1L}; }

// Frequencies of a Fourier-half image of real-space size n: x = 0 .. n.x/2,
// y = -(n.y/2) .. (n.y+1)/2 - 1, z likewise; every stored pixel once.
Box frequencyBox(const mrcImageParaTypeIntegerCoord& n) {
  return {0L,          n.x / 2L, -(n.y / 2L), (n.y + 1L) / 2L - 1L,
          -(n.z / 2L), (n.z + 1L) / 2L - 1L};
}

Box intersection(const Box& a, const Box& b) {
  return {larger(a.xlo, b.xlo), smaller(a.xhi, b.xhi), larger(a.ylo, b.ylo),
          smaller(a.yhi, b.yhi), larger(a.zlo, b.zlo), smaller(a.zhi, b.zhi)};
}

// Calls visit(x, y, z) over the box, z outermost, x fastest.
template <class Visit>
void forEach(const Box& box, Visit visit) {
  for (long z = box.zlo; z <= box.zhi; ++z)
    for (long y = box.ylo; y <= box.yhi; ++y)
      for (long x = box.xlo; x <= box.xhi; ++x) visit(x, y, z);
}

// The positions an operation on `image` visits: real space for one band,
// the frequency ranges for Fourier-half modes.
Box boxOf(const mrcImage* image) {
  return isComplexMode(image->Header.Cont.Mode) ? frequencyBox(sizeOf(image)) : realBox(sizeOf(image));
}

// Applies f to every band value of `image` in place (both bands of complex
// pixels, real band first), visiting positions as boxOf says.
template <class F>
void transformBands(mrcImage* image, F f) {
  const bool complex = isComplexMode(image->Header.Cont.Mode);
  forEach(boxOf(image), [&](long x, long y, long z) {
    pixelSet(image, x, y, z, f(pixelGet(image, x, y, z), x, y, z));
    if (complex) {
      pixelSet(image, x, y, z, f(pixelGet(image, x, y, z, mrcPixelImPart), x, y, z), mrcPixelImPart);
    }
  });
}

// Real pixels of `image` in place: image = f(image).
template <class F>
void transformReal(mrcImage* image, F f) {
  forEach(realBox(sizeOf(image)),
          [&](long x, long y, long z) { pixelSet(image, x, y, z, f(pixelGet(image, x, y, z))); });
}

// out = f(a, b) over out's real space.
template <class F>
void combineReal(mrcImage* out, mrcImage* a, mrcImage* b, F f) {
  forEach(realBox(sizeOf(out)), [&](long x, long y, long z) {
    pixelSet(out, x, y, z, f(pixelGet(a, x, y, z), pixelGet(b, x, y, z)));
  });
}

// ---- Accumulation -------------------------------------------------------------

// acc += f(img) over `box`, real band; both bands when `complex`.
template <class F>
void accumulate(mrcImage* acc, mrcImage* img, const Box& box, bool complex, F f) {
  forEach(box, [&](long x, long y, long z) {
    pixelSet(acc, x, y, z, f(pixelGet(img, x, y, z)) + pixelGet(acc, x, y, z));
    if (complex) {
      pixelSet(acc, x, y, z,
               f(pixelGet(img, x, y, z, mrcPixelImPart)) + pixelGet(acc, x, y, z, mrcPixelImPart),
               mrcPixelImPart);
    }
  });
}

double identity(double v) { return v; }
double square(double v) { return v * v; }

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
  if (isRealMode(mode)) {
    const Box box = intersection(realBox(sizeOf(img)), realBox(sizeOf(acc)));
    accumulate(acc, img, box, false, identity);
  } else if (isComplexMode(mode)) {
    const Box box = intersection(frequencyBox(sizeOf(img)), frequencyBox(sizeOf(acc)));
    accumulate(acc, img, box, true, identity);
  } else {
    reportModeNotSupported(acc, "lfft");
    std::exit(EXIT_FAILURE);
  }
}

void lmrcSQRImageAdd(mrcImage* acc, mrcImage* img, long* counter) {
  if (*counter == 0) {
    createFrom(acc, img);
    // The new accumulator is all zeros already; a mode it cannot take is
    // reported here and once more below.
    if (!isRealMode(acc->Header.Cont.Mode)) reportModeNotSupported(acc, "lfft");
  } else if (!sameSize(acc, img)) {
    fail("Image Size is Wrong!!\n");
  }
  ++*counter;
  if (!isRealMode(acc->Header.Cont.Mode)) {
    reportModeNotSupported(acc, "lfft");
    return;
  }
  accumulate(acc, img, realBox(sizeOf(img)), false, square);
}

void lmrcImageAbs(mrcImage* out, mrcImage* in) {
  createFrom(out, in);
  const bool complex = isComplexMode(in->Header.Cont.Mode);
  forEach(boxOf(in), [&](long x, long y, long z) {
    pixelSet(out, x, y, z, std::fabs(pixelGet(in, x, y, z)));
    if (complex) {
      pixelSet(out, x, y, z, std::fabs(pixelGet(in, x, y, z, mrcPixelImPart)), mrcPixelImPart);
    }
  });
  mrcStatDataSet(out, 0);
}

void lmrcImageSquare(mrcImage* img) {
  transformBands(img, [](double v, long, long, long) { return v * v; });
  mrcStatDataSet(img, 0);
}

void lmrcImageRoot(mrcImage* img, double threshold) {
  transformBands(img, [threshold](double v, long x, long y, long z) {
    if (v > threshold) return std::sqrt(v);
    if (v < 0) {
      std::fprintf(stderr, "Data is negative! (x,y,z)=(%d,%d,%d) \n", static_cast<int>(x),
                   static_cast<int>(y), static_cast<int>(z));
    }
    return 0.0;
  });
  mrcStatDataSet(img, 0);
}

void lmrcImageAddedByReal(mrcImage* img, double value) {
  if (!isRealMode(img->Header.Cont.Mode)) {
    reportModeNotSupported(img, "lfft");
    return;
  }
  transformReal(img, [value](double v) { return v + value; });
}

void lmrcImageDevidedByReal(mrcImage* img, double value) {
  if (!isRealMode(img->Header.Cont.Mode)) {
    reportModeNotSupported(img, "lfft");
    return;
  }
  transformReal(img, [value](double v) { return v / value; });
}

void lmrcImageDevidedByRealForOnlyPositive(mrcImage* img, double value) {
  if (!isRealMode(img->Header.Cont.Mode)) {
    reportModeNotSupported(img, "lfft");
    return;
  }
  transformReal(img, [value](double v) { return v >= 0 ? v / value : v; });
}

void lmrcImageStdDev(mrcImage* sd, mrcImage* mean, mrcImage* meanSquare) {
  createFrom(sd, mean);
  if (!isRealMode(sd->Header.Cont.Mode)) {
    reportModeNotSupported(sd, "lmrcImageStdDev");
    return;
  }
  combineReal(sd, mean, meanSquare, [](double m, double m2) { return std::sqrt(m2 - m * m); });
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
  combineReal(out, numerator, denominator, [](double a, double b) { return b == 0 ? 0.0 : a / b; });
}

void lmrcImageSN(mrcImage* out, mrcImage* mean, mrcImage* sd) {
  lmrcImageDevidedByImage(out, mean, sd);
}

void lmrcImagetMapForZero(mrcImage* out, mrcImage* mean, mrcImage* se) {
  lmrcImageDevidedByImage(out, mean, se);
}

void lmrcImageConvolution(mrcImage* out, mrcImage* in, mrcImage* kernel) {
  createFrom(out, in);
  const auto& n = sizeOf(in);
  const auto& k = sizeOf(kernel);
  const long hx = k.x / 2, hy = k.y / 2, hz = k.z / 2;
  forEach(realBox(sizeOf(out)), [&](long x, long y, long z) {
    double sum = 0.0;
    for (long kk = larger(0, z - hz); kk < smaller(z + k.z - hz, n.z); ++kk)
      for (long j = larger(0, y - hy); j < smaller(y + k.y - hy, n.y); ++j)
        for (long i = larger(0, x - hx); i < smaller(x + k.x - hx, n.x); ++i)
          sum += pixelGet(kernel, i - x + hx, j - y + hy, kk - z + hz) * pixelGet(in, i, j, kk);
    pixelSet(out, x, y, z, sum);
  });
}

}  // extern "C"
