// lmrcImageFilter.cpp — Fourier low/high/band-pass and B-factor filters and
// the separable real-space Gaussian. Conventions, units and messages:
// lmrcImageFilter.h.
//
// The Fourier filters weigh each stored coefficient by a real factor of its
// spatial frequency (lmrcImageFourierWork.h). The Gaussian works on the
// pixels as one double array, one axis at a time: along x each row is
// copied with its mirrored margins and convolved; along y and z whole rows
// (planes) are summed with the kernel's weights, which keeps the inner loop
// contiguous.
#include "lmrcImageFilter.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "lmrcImageFourierWork.h"

namespace {

using zem::ComplexValue;
using zem::Frequency;

// Raised-cosine step from 1 (below lo) to 0 (above hi).
double cosineFall(double s, double lo, double hi) {
  if (s < lo) return 1.0;
  if (s > hi) return 0.0;
  return 0.5 + 0.5 * std::cos(M_PI * (s - lo) / (hi - lo));
}

// The low-pass factor at s for cut frequency c and edge width e.
double lowPassFactor(double s, double c, double e) {
  if (e <= 0.0) return s <= c ? 1.0 : 0.0;
  return cosineFall(s, std::max(0.0, c - 0.5 * e), c + 0.5 * e);
}

double highPassFactor(double s, double c, double e) {
  if (e <= 0.0) return s >= c ? 1.0 : 0.0;
  return 1.0 - cosineFall(s, std::max(0.0, c - 0.5 * e), c + 0.5 * e);
}

void requireRealImage(mrcImage* in, const char* operation) {
  if (!zem::isRealImage(in)) {
    zem::fatal("Not supported mrcImageMode in %s: %ld\n", operation,
               static_cast<long>(in->Header.Cont.Mode));
  }
}

// Half-sample mirror of index i into 0 .. n - 1 (period 2n).
inline int64_t mirrorIndex(int64_t i, int64_t n) {
  const int64_t period = 2 * n;
  int64_t r = i % period;
  if (r < 0) r += period;
  return r < n ? r : period - 1 - r;
}

// Normalised Gaussian weights w[0 .. 2r].
std::vector<double> gaussianKernel(double sigma) {
  const int64_t r = static_cast<int64_t>(4.0 * sigma + 0.5);
  std::vector<double> w(static_cast<size_t>(2 * r + 1));
  double sum = 0.0;
  for (int64_t j = -r; j <= r; ++j) {
    const double v = std::exp(-0.5 / (sigma * sigma) * static_cast<double>(j * j));
    w[static_cast<size_t>(j + r)] = v;
    sum += v;
  }
  for (double& v : w) v /= sum;
  return w;
}

// Along x: every row convolved with `w`, margins mirrored.
void convolveRows(zem::RealPixels& px, const std::vector<double>& w) {
  const int64_t nx = px.nx, rows = px.ny * px.nz;
  const int64_t r = static_cast<int64_t>(w.size() / 2);
  double* v = px.v.get();
#pragma omp parallel num_threads(zemThreads())
  {
    std::vector<double> padded(static_cast<size_t>(nx + 2 * r));
#pragma omp for schedule(static)
    for (int64_t row = 0; row < rows; ++row) {
      double* line = v + row * nx;
      for (int64_t i = -r; i < nx + r; ++i) padded[static_cast<size_t>(i + r)] = line[mirrorIndex(i, nx)];
      // Each line[x] is 0 + w[0] p[x] + w[1] p[x + 1] + ... in this order;
      // with x innermost the loop runs over contiguous pixels and
      // vectorises, and every sum keeps its order (the same bits).
      for (int64_t x = 0; x < nx; ++x) line[x] = 0.0;
      for (size_t j = 0; j < w.size(); ++j) {
        const double wj = w[j];
        const double* p = padded.data() + j;
        for (int64_t x = 0; x < nx; ++x) line[x] += wj * p[x];
      }
    }
  }
}

// Along y: each plane's rows summed with the weights into a plane of
// working storage, then copied back.
void convolveColumns(zem::RealPixels& px, const std::vector<double>& w) {
  const int64_t nx = px.nx, ny = px.ny, r = static_cast<int64_t>(w.size() / 2);
  zem::Buffer<double> plane = zem::allocateArray<double>(nx * ny, "in lmrcImageGaussianFilter");
  for (int64_t z = 0; z < px.nz; ++z) {
    double* in = px.v.get() + z * nx * ny;
#pragma omp parallel for schedule(static) num_threads(zemThreads())
    for (int64_t y = 0; y < ny; ++y) {
      double* o = plane.get() + y * nx;
      for (int64_t x = 0; x < nx; ++x) o[x] = 0.0;
      for (int64_t j = -r; j <= r; ++j) {
        const double wj = w[static_cast<size_t>(j + r)];
        const double* src = in + mirrorIndex(y + j, ny) * nx;
        for (int64_t x = 0; x < nx; ++x) o[x] += wj * src[x];
      }
    }
    std::copy(plane.get(), plane.get() + nx * ny, in);
  }
}

// Along z: for each row index y, the rows of all planes summed with the
// weights into working storage of one row per plane, then copied back.
void convolvePlanes(zem::RealPixels& px, const std::vector<double>& w) {
  const int64_t nx = px.nx, ny = px.ny, nz = px.nz, r = static_cast<int64_t>(w.size() / 2);
  double* v = px.v.get();
#pragma omp parallel num_threads(zemThreads())
  {
    std::vector<double> rows(static_cast<size_t>(nz * nx));
#pragma omp for schedule(static)
    for (int64_t y = 0; y < ny; ++y) {
      for (int64_t z = 0; z < nz; ++z) {
        double* o = rows.data() + z * nx;
        for (int64_t x = 0; x < nx; ++x) o[x] = 0.0;
        for (int64_t j = -r; j <= r; ++j) {
          const double wj = w[static_cast<size_t>(j + r)];
          const double* src = v + (mirrorIndex(z + j, nz) * ny + y) * nx;
          for (int64_t x = 0; x < nx; ++x) o[x] += wj * src[x];
        }
      }
      for (int64_t z = 0; z < nz; ++z) std::copy(rows.data() + z * nx, rows.data() + (z + 1) * nx, v + (z * ny + y) * nx);
    }
  }
}

}  // namespace

extern "C" {

void lmrcImageFourierFilter(mrcImage* out, mrcImage* in, const lmrcImageFourierFilterInfo* info,
                            long mode) {
  requireRealImage(in, "lmrcImageFourierFilter");
  const double low = info->lowPass, high = info->highPass, edge = info->edgeWidth,
               b = info->bFactor;
  if (!(std::isfinite(low) && std::isfinite(high) && std::isfinite(edge) && std::isfinite(b)) ||
      low < 0.0 || high < 0.0 || edge < 0.0) {
    zem::fatal("lmrcImageFourierFilter: resolutions and edge must be finite and not negative\n");
  }
  const mrcImageHeader& h = in->Header;
  auto lengthOf = [](float l) { return l == 0.0f ? 1.0 : std::fabs(static_cast<double>(l)); };
  double maxLength = lengthOf(h.Cont.Length.x);
  if (h.Cont.N.y > 1) maxLength = std::max(maxLength, lengthOf(h.Cont.Length.y));
  if (h.Cont.N.z > 1 && !(mode & lmrcImageFilterSectionWise)) {
    maxLength = std::max(maxLength, lengthOf(h.Cont.Length.z));
  }
  const double nyquist = 0.5 / maxLength;
  const double lowCut = low > 0.0 ? 1.0 / low : 0.0, highCut = high > 0.0 ? 1.0 / high : 0.0;
  zem::fourierWeigh(out, in, (mode & lmrcImageFilterSectionWise) != 0, [&](const Frequency& f) {
    double w = 1.0;
    if (low > 0.0) w *= lowPassFactor(f.s, lowCut, edge);
    if (high > 0.0) w *= highPassFactor(f.s, highCut, edge);
    if (b != 0.0) w = f.s > nyquist ? 0.0 : w * std::exp(-0.25 * b * f.s * f.s);
    return ComplexValue{w, 0.0};
  });
}

void lmrcImageGaussianFilter(mrcImage* out, mrcImage* in, double sigmaX, double sigmaY,
                             double sigmaZ, long mode) {
  requireRealImage(in, "lmrcImageGaussianFilter");
  for (double s : {sigmaX, sigmaY, sigmaZ}) {
    if (!(std::isfinite(s) && s >= 0.0)) {
      zem::fatal("lmrcImageGaussianFilter: sigma must be finite and not negative: %g\n", s);
    }
  }
  zem::RealPixels px = zem::loadRealPixels(in, "in lmrcImageGaussianFilter");
  if (sigmaX > 0.0) convolveRows(px, gaussianKernel(sigmaX));
  if (sigmaY > 0.0 && px.ny > 1) convolveColumns(px, gaussianKernel(sigmaY));
  if (sigmaZ > 0.0 && px.nz > 1 && !(mode & lmrcImageFilterSectionWise)) {
    convolvePlanes(px, gaussianKernel(sigmaZ));
  }
  zem::createImageForOverwrite(out, in);
  zem::storeRealPixels(out, px.v.get());
}

}  // extern "C"
