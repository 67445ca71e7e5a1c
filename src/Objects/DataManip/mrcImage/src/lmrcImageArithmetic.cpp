// lmrcImageArithmetic.cpp — pixel-wise arithmetic over images: accumulation
// of sums and sums of squares over image sets, division by a number or by
// another image, roots, standard deviation and error, signal-to-noise and
// t maps (the convolution with a kernel is in lmrcImageConvolution.cpp).
// Behaviour, messages and the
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

}  // extern "C"
