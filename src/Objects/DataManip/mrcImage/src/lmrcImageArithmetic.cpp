// lmrcImageArithmetic.cpp — pixel-wise arithmetic over images: accumulation
// of sums and sums of squares over image sets, division by a number or by
// another image, roots, standard deviation and error, signal-to-noise and
// t maps, and convolution with a kernel. Behaviour, messages and the
// decisions taken where it was open are described in lmrcImageArithmetic.h.
//
// Two paths, one result. The typed path resolves each image's mode once per
// call (the line engine of mrcPixelLines.h) and works a line at a time: the band values of a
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

#include "mrcPixelLines.h"
#include "zemInternal.h"

namespace {

using zem::LinePlace;
using zem::PixelBox;
using zem::PixelLines;
using zem::elementwise;
using zem::elementwiseOver;
using zem::frequencyBox;
using zem::realBox;

// ---- Modes and sizes --------------------------------------------------------

bool isRealMode(long mode) { return zem::modeIn(zem::kArithmeticRealModes, mode); }

bool isComplexMode(long mode) { return zem::modeIn(zem::kArithmeticComplexModes, mode); }

const mrcImageParaTypeIntegerCoord& sizeOf(const mrcImage* image) { return image->Header.Cont.N; }

bool sameSize(const mrcImage* a, const mrcImage* b) {
  const auto& na = sizeOf(a);
  const auto& nb = sizeOf(b);
  return na.x == nb.x && na.y == nb.y && na.z == nb.z;
}

// ---- Messages -------------------------------------------------------------------

void reportModeNotSupported(const mrcImage* image, const char* where) {
  std::fprintf(stderr, "Not Supported mrcImageMode %d in %s\n", image->Header.Cont.Mode, where);
}

constexpr const char* kScratchPurpose = "in lmrcImageArithmetic";

// ---- Convolution -----------------------------------------------------------------

// The span of output x for which input x + shift lies in 0 .. n - 1.
void validSpan(int64_t n, int64_t shift, int64_t* first, int64_t* end) {
  *first = std::max<int64_t>(0, -shift);
  *end = std::min(n, n - shift);
}

// The typed convolution of real images: one output line at a time, summed
// in double in the order kernel z, kernel y, kernel x for every pixel.
bool convolutionTyped(mrcImage* out, mrcImage* in, mrcImage* kernel) {
  PixelLines o, src, k;
  if (!zem::pixelLinesOf(out, &o) || !zem::pixelLinesOf(in, &src) || !zem::pixelLinesOf(kernel, &k))
    return false;
  if (o.half || src.half || k.half || o.bands != 1 || src.bands != 1 || k.bands != 1) return false;
  if (o.layout.nx != src.layout.nx || o.layout.ny != src.layout.ny || o.layout.nz != src.layout.nz)
    return false;

  const int64_t nx = src.layout.nx, ny = src.layout.ny, nz = src.layout.nz;
  const int64_t kx = k.layout.nx, ky = k.layout.ny, kz = k.layout.nz;
  const int64_t hx = kx / 2, hy = ky / 2, hz = kz / 2;
  zem::Buffer<double> weights = zem::allocateArray<double>(kx * ky * kz, kScratchPurpose);
  k.load(0, kx * ky * kz, weights.get());
  zem::Buffer<double> lines = zem::allocateArray<double>(2 * nx, kScratchPurpose);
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
          src.load(src.lineStart(yi, zi), nx, line);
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
      o.store(o.lineStart(y, z), nx, sum);
    }
  }
  return true;
}

void convolutionByServices(mrcImage* out, mrcImage* in, mrcImage* kernel) {
  const auto& n = sizeOf(in);
  const auto& k = sizeOf(kernel);
  const int64_t hx = k.x / 2, hy = k.y / 2, hz = k.z / 2;
  using zem::servicesGet;
  zem::forEachPosition(realBox(sizeOf(out)), [&](int64_t x, int64_t y, int64_t z) {
    double sum = 0.0;
    for (int64_t kk = std::max<int64_t>(0, z - hz); kk < std::min<int64_t>(z + k.z - hz, n.z); ++kk)
      for (int64_t j = std::max<int64_t>(0, y - hy); j < std::min<int64_t>(y + k.y - hy, n.y); ++j)
        for (int64_t i = std::max<int64_t>(0, x - hx); i < std::min<int64_t>(x + k.x - hx, n.x); ++i)
          sum += servicesGet(kernel, i - x + hx, j - y + hy, kk - z + hz) * servicesGet(in, i, j, kk);
    zem::servicesSet(out, x, y, z, sum);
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
  elementwise<0, true>(zem::Operands{img, nullptr, nullptr}, realBox(sizeOf(img)), false, ofOut(f));
}

}  // namespace

extern "C" {

void lmrcImageAdd(mrcImage* acc, mrcImage* img, long* counter) {
  if (*counter == 0) {
    zem::createImageFrom(acc, img);
  } else if (!sameSize(acc, img)) {
    std::fputs("Image Size is different in lmrcImageAdd !!\n", stderr);
  }
  ++*counter;
  const long mode = acc->Header.Cont.Mode;
  auto add = [](double sum, double v, double, const LinePlace&, int64_t) { return v + sum; };
  if (isRealMode(mode)) {
    elementwise<1, true>(zem::Operands{acc, img, nullptr},
                         zem::intersection(realBox(sizeOf(img)), realBox(sizeOf(acc))), false, add);
  } else if (isComplexMode(mode)) {
    elementwise<1, true>(zem::Operands{acc, img, nullptr},
                         zem::intersection(frequencyBox(sizeOf(img)), frequencyBox(sizeOf(acc))),
                         true, add);
  } else {
    zem::fatal("Not Supported mrcImageMode %d in %s\n", acc->Header.Cont.Mode, "lfft");
  }
}

void lmrcSQRImageAdd(mrcImage* acc, mrcImage* img, long* counter) {
  if (*counter == 0) {
    // The new accumulator is all zeros already; a mode it cannot take is
    // reported here and once more below.
    zem::createImageFrom(acc, img);
    if (!isRealMode(acc->Header.Cont.Mode)) reportModeNotSupported(acc, "lfft");
  } else if (!sameSize(acc, img)) {
    zem::fatal("Image Size is Wrong!!\n");
  }
  ++*counter;
  if (!isRealMode(acc->Header.Cont.Mode)) {
    reportModeNotSupported(acc, "lfft");
    return;
  }
  elementwise<1, true>(
      zem::Operands{acc, img, nullptr}, realBox(sizeOf(img)), false,
      [](double sum, double v, double, const LinePlace&, int64_t) { return v * v + sum; });
}

void lmrcImageAbs(mrcImage* out, mrcImage* in) {
  zem::createImageFrom(out, in);
  elementwiseOver<1, false>(in, zem::Operands{out, in, nullptr},
                            ofInputs([](double v, double) { return std::fabs(v); }));
  mrcStatDataSet(out, 0);
}

void lmrcImageSquare(mrcImage* img) {
  elementwiseOver<0, true>(img, zem::Operands{img, nullptr, nullptr}, ofOut([](double v) { return v * v; }));
  mrcStatDataSet(img, 0);
}

void lmrcImageRoot(mrcImage* img, double threshold) {
  elementwiseOver<0, true>(
      img, zem::Operands{img, nullptr, nullptr},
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
  zem::createImageFrom(sd, mean);
  if (!isRealMode(sd->Header.Cont.Mode)) {
    reportModeNotSupported(sd, "lmrcImageStdDev");
    return;
  }
  elementwise<2, false>(zem::Operands{sd, mean, meanSquare}, realBox(sizeOf(sd)), false,
                        ofInputs([](double m, double m2) { return std::sqrt(m2 - m * m); }));
}

void lmrcImageStdErr(mrcImage* se, mrcImage* mean, mrcImage* meanSquare, long n) {
  lmrcImageStdDev(se, mean, meanSquare);
  lmrcImageDevidedByReal(se, static_cast<double>(n));
}

void lmrcImageDevidedByImage(mrcImage* out, mrcImage* numerator, mrcImage* denominator) {
  if (!sameSize(numerator, denominator)) {
    zem::fatal("ImageSize is different in lmrcImageDevidedByImage\n");
  }
  zem::createImageFrom(out, numerator);
  if (!isRealMode(out->Header.Cont.Mode)) {
    reportModeNotSupported(out, "lfft");
    return;
  }
  elementwise<2, false>(zem::Operands{out, numerator, denominator}, realBox(sizeOf(out)), false,
                        ofInputs([](double a, double b) { return b == 0 ? 0.0 : a / b; }));
}

void lmrcImageSN(mrcImage* out, mrcImage* mean, mrcImage* sd) {
  lmrcImageDevidedByImage(out, mean, sd);
}

void lmrcImagetMapForZero(mrcImage* out, mrcImage* mean, mrcImage* se) {
  lmrcImageDevidedByImage(out, mean, se);
}

void lmrcImageConvolution(mrcImage* out, mrcImage* in, mrcImage* kernel) {
  zem::createImageFrom(out, in);
  if (!convolutionTyped(out, in, kernel) && zem::isAddressable(out)) convolutionByServices(out, in, kernel);
}

}  // extern "C"
