// lmrcImageOneLineDerivationCalculation.cpp — first derivative of row 0 of a
// line image by central differences, one-sided at the ends (see the header).
#include "lmrcImageOneLineDerivationCalculation.h"

#include <cstdint>

#include "mrcPixelLines.h"
#include "zemInternal.h"

namespace {

constexpr const char* kRoutine = "lmrcImageOneLineDerivationCalculation";

// d = df/dx of the n values f, taken `step` apart (separate arrays).
void differentiate(const double* f, double* d, int64_t n, double step) {
  if (n == 1) {
    d[0] = 0.0;
    return;
  }
  d[0] = (f[1] - f[0]) / step;
  for (int64_t x = 1; x + 1 < n; ++x) d[x] = (f[x + 1] - f[x - 1]) / (2.0 * step);
  d[n - 1] = (f[n - 1] - f[n - 2]) / step;
}

}  // namespace

extern "C" void lmrcImageOneLineDerivationCalculation(mrcImage* out, mrcImage* line, int /*mode*/) {
  if (!zem::modeIn(zem::kOneBandRealModes, line->Header.Cont.Mode)) {
    zem::fatal("Not supported mode %d in %s\n", line->Header.Cont.Mode, kRoutine);
  }
  const mrcImageParaTypeIntegerCoord n{line->Header.Cont.N.x, 1, 1};
  zem::createImageFrom(out, line, n, mrcFloatImage);

  zem::PixelLines in, d;
  if (!zem::pixelLinesOf(line, &in) || !zem::pixelLinesOf(out, &d)) return;  // zeros
  const int64_t count = in.layout.nx;
  if (d.layout.nx != count) return;
  zem::Buffer<double> values = zem::allocateArray<double>(2 * count, kRoutine);
  double* f = values.get();
  double* derivative = f + count;
  in.load(in.lineStart(0, 0), count, f);
  differentiate(f, derivative, count, static_cast<double>(line->Header.Cont.Length.x));
  d.store(d.lineStart(0, 0), count, derivative);
}
