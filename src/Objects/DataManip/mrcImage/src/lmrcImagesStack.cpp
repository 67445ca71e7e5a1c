// lmrcImagesStack.cpp — section statistics, background normalisation, flips
// and shifts. Conventions and messages: lmrcImagesStack.h.
//
// Everything but the sub-pixel shift works on the pixels as one double
// array (lmrcImageFourierWork.h) and stores the result once; the sub-pixel
// shift multiplies the transform by its phase ramp.
#include "lmrcImagesStack.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "lmrcImageFourierWork.h"

namespace {

void requireRealImage(mrcImage* in, const char* operation) {
  if (!zem::isRealImage(in)) {
    zem::fatal("Not supported mrcImageMode in %s: %ld\n", operation,
               static_cast<long>(in->Header.Cont.Mode));
  }
}

// Output of `in`'s header with sizes n and `mode`, holding `values`.
void storeResult(mrcImage* out, mrcImage* in, const mrcImageParaTypeIntegerCoord& n, mrcImageMode mode,
                 const double* values) {
  zem::createImageFrom(out, in, n, mode);
  zem::storeRealPixels(out, values);
}

// Mean and population standard deviation of the pixels of block
// [0, count) of `v` lying outside `radius` of the centre, by `outside`.
template <class Outside>
bool backgroundOf(const double* v, int64_t count, Outside outside, double* mean, double* sd) {
  double sum = 0.0;
  int64_t n = 0;
  for (int64_t i = 0; i < count; ++i) {
    if (outside(i)) {
      sum += v[i];
      ++n;
    }
  }
  if (n == 0) return false;
  *mean = sum / static_cast<double>(n);
  double squares = 0.0;
  for (int64_t i = 0; i < count; ++i) {
    if (outside(i)) squares += (v[i] - *mean) * (v[i] - *mean);
  }
  *sd = std::sqrt(squares / static_cast<double>(n));
  return true;
}

bool isWhole(double v) { return std::floor(v) == v; }

}  // namespace

extern "C" {

void lmrcImageSectionStatistics(mrcImage* out, mrcImage* in, long which, long mode) {
  (void)mode;
  requireRealImage(in, "lmrcImageSectionStatistics");
  if (which < lmrcImageSectionMean || which > lmrcImageSectionStdDev) {
    zem::fatal("lmrcImageSectionStatistics: unknown statistic %ld\n", which);
  }
  const zem::RealPixels px = zem::loadRealPixels(in, "in lmrcImageSectionStatistics");
  const int64_t plane = px.nx * px.ny;
  zem::Buffer<double> result = zem::allocateArray<double>(plane, "in lmrcImageSectionStatistics");
  double* r = result.get();
  const double sections = static_cast<double>(px.nz);
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < plane; ++i) {
    double sum = 0.0;
    for (int64_t z = 0; z < px.nz; ++z) sum += px.v[z * plane + i];
    if (which == lmrcImageSectionSum) {
      r[i] = sum;
      continue;
    }
    const double mean = sum / sections;
    if (which == lmrcImageSectionMean) {
      r[i] = mean;
      continue;
    }
    double squares = 0.0;
    for (int64_t z = 0; z < px.nz; ++z) {
      const double d = px.v[z * plane + i] - mean;
      squares += d * d;
    }
    r[i] = std::sqrt(squares / sections);
  }
  storeResult(out, in, {static_cast<int>(px.nx), static_cast<int>(px.ny), 1}, zem::floatingModeOf(in), r);
}

void lmrcImageNormaliseBackground(mrcImage* out, mrcImage* in, double radius, long mode) {
  requireRealImage(in, "lmrcImageNormaliseBackground");
  zem::RealPixels px = zem::loadRealPixels(in, "in lmrcImageNormaliseBackground");
  const bool stack = (mode & lmrcImageStackSectionWise) != 0 || px.nz == 1;
  const int64_t nx = px.nx, ny = px.ny, nz = px.nz;
  const int64_t cx = nx / 2, cy = ny / 2, cz = stack ? 0 : nz / 2;
  const int64_t blockDepth = stack ? 1 : nz, blocks = stack ? nz : 1;
  const int64_t blockSize = nx * ny * blockDepth;
  const double r2 = radius * radius;
  auto outside = [&](int64_t i) {
    const double x = static_cast<double>(i % nx - cx), y = static_cast<double>((i / nx) % ny - cy),
                 z = static_cast<double>(i / (nx * ny) - cz);
    return x * x + y * y + z * z > r2;
  };
  for (int64_t b = 0; b < blocks; ++b) {
    double* v = px.v.get() + b * blockSize;
    double mean = 0.0, sd = 0.0;
    if (!std::isfinite(radius) || !backgroundOf(v, blockSize, outside, &mean, &sd)) {
      zem::fatal("lmrcImageNormaliseBackground: no background pixel beyond radius %g\n", radius);
    }
    const double scale = sd > 0.0 ? 1.0 / sd : 1.0;
    for (int64_t i = 0; i < blockSize; ++i) v[i] = (v[i] - mean) * scale;
  }
  storeResult(out, in, in->Header.Cont.N, zem::floatingModeOf(in), px.v.get());
}

void lmrcImageFlip(mrcImage* out, mrcImage* in, long axes, long mode) {
  (void)mode;
  requireRealImage(in, "lmrcImageFlip");
  const zem::RealPixels px = zem::loadRealPixels(in, "in lmrcImageFlip");
  const int64_t nx = px.nx, ny = px.ny, nz = px.nz;
  zem::Buffer<double> flipped = zem::allocateArray<double>(px.count(), "in lmrcImageFlip");
  const bool fx = (axes & lmrcImageFlipX) != 0, fy = (axes & lmrcImageFlipY) != 0,
             fz = (axes & lmrcImageFlipZ) != 0;
#pragma omp parallel for collapse(2) schedule(static)
  for (int64_t z = 0; z < nz; ++z) {
    for (int64_t y = 0; y < ny; ++y) {
      const double* src = px.v.get() + ((fz ? nz - 1 - z : z) * ny + (fy ? ny - 1 - y : y)) * nx;
      double* dst = flipped.get() + (z * ny + y) * nx;
      for (int64_t x = 0; x < nx; ++x) dst[x] = src[fx ? nx - 1 - x : x];
    }
  }
  storeResult(out, in, in->Header.Cont.N, in->Header.Cont.Mode, flipped.get());
}

void lmrcImageShift(mrcImage* out, mrcImage* in, double dx, double dy, double dz, long mode) {
  requireRealImage(in, "lmrcImageShift");
  if (!(std::isfinite(dx) && std::isfinite(dy) && std::isfinite(dz))) {
    zem::fatal("lmrcImageShift: shifts must be finite\n");
  }
  const bool stack = (mode & lmrcImageStackSectionWise) != 0;
  if (stack) dz = 0.0;
  const mrcImageParaTypeIntegerCoord n = in->Header.Cont.N;
  if (isWhole(dx) && isWhole(dy) && isWhole(dz)) {
    const zem::RealPixels px = zem::loadRealPixels(in, "in lmrcImageShift");
    // Whole shifts reduced modulo each size (exact for any double).
    auto reduce = [](double d, int64_t size) {
      return static_cast<int64_t>(std::fmod(std::fmod(d, static_cast<double>(size)) + size, size));
    };
    const int64_t sx = reduce(dx, px.nx), sy = reduce(dy, px.ny), sz = reduce(dz, px.nz);
    zem::Buffer<double> moved = zem::allocateArray<double>(px.count(), "in lmrcImageShift");
#pragma omp parallel for collapse(2) schedule(static)
    for (int64_t z = 0; z < px.nz; ++z) {
      for (int64_t y = 0; y < px.ny; ++y) {
        const int64_t fromZ = (z - sz + px.nz) % px.nz, fromY = (y - sy + px.ny) % px.ny;
        const double* src = px.v.get() + (fromZ * px.ny + fromY) * px.nx;
        double* dst = moved.get() + (z * px.ny + y) * px.nx;
        for (int64_t x = 0; x < px.nx; ++x) dst[x] = src[(x - sx + px.nx) % px.nx];
      }
    }
    storeResult(out, in, n, in->Header.Cont.Mode, moved.get());
    return;
  }
  const double ax = -2.0 * M_PI * dx / n.x, ay = -2.0 * M_PI * dy / n.y,
               az = stack ? 0.0 : -2.0 * M_PI * dz / n.z;
  // The Nyquist frequency of an even size is its own opposite. A full
  // transform gives the coefficient k the ramp of k and its partner -k the
  // ramp of -k, except along such axes, where both have the same index; the
  // real part of that result is reached here with the factor
  // exp(-i P) cos(Q), P the phase over the other axes and Q the phase over
  // the Nyquist axes (the mean of the two ramps, which keeps the transform
  // Hermitian).
  const int64_t nyquistX = n.x % 2 == 0 ? n.x / 2 : INT64_MIN;
  const int64_t nyquistY = n.y % 2 == 0 ? -(n.y / 2) : INT64_MIN;
  const int64_t nyquistZ = !stack && n.z % 2 == 0 ? -(n.z / 2) : INT64_MIN;
  zem::fourierWeigh(out, in, stack, [&](const zem::Frequency& f) {
    double plain = 0.0, nyquist = 0.0;
    // (the Nyquist column counts as -N.x / 2, like the other axes' Nyquist rows)
    if (f.kx == nyquistX) nyquist -= ax * static_cast<double>(f.kx);
    else plain += ax * static_cast<double>(f.kx);
    (f.ky == nyquistY ? nyquist : plain) += ay * static_cast<double>(f.ky);
    (f.kz == nyquistZ ? nyquist : plain) += az * static_cast<double>(f.kz);
    const double c = std::cos(nyquist);
    return zem::ComplexValue{c * std::cos(plain), c * std::sin(plain)};
  });
}

}  // extern "C"
