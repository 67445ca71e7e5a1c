// lmrcImageFSC.cpp — Fourier shell correlation. Conventions and messages:
// lmrcImageFSC.h.
//
// Both transforms are read in place through typed views (float or double
// each, so inputs of different precision meet in one loop) and summed shell
// by shell in one pass, in storage order: the sums, and so the curve, do
// not depend on the thread count.
#include "lmrcImageFSC.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lmrcImageFourierWork.h"

namespace {

void requireRealImage(mrcImage* in) {
  if (!zem::isRealImage(in)) {
    zem::fatal("Not supported mrcImageMode in lmrcImageFSC: %ld\n",
               static_cast<long>(in->Header.Cont.Mode));
  }
}

void requireSameSize(const mrcImage* a, const mrcImage* b) {
  const mrcImageParaTypeIntegerCoord& p = a->Header.Cont.N;
  const mrcImageParaTypeIntegerCoord& q = b->Header.Cont.N;
  if (p.x != q.x || p.y != q.y || p.z != q.z) {
    zem::fatal("lmrcImageFSC: the images differ in size: %d x %d x %d and %d x %d x %d\n", p.x, p.y,
               p.z, q.x, q.y, q.z);
  }
}

// An image's Fourier half (times `mask` when given), released on scope exit.
struct Transform {
  mrcImage ft;
  Transform(mrcImage* in, const zem::RealPixels* mask) {
    std::memset(&ft, 0, sizeof ft);
    if (mask == nullptr) {
      lmrcImageFFT(&ft, in, 0);
      return;
    }
    mrcImage masked;
    std::memset(&masked, 0, sizeof masked);
    zem::RealPixels px = zem::loadRealPixels(in, "in lmrcImageFSC");
    for (int64_t i = 0; i < px.count(); ++i) px.v[i] *= mask->v[i];
    zem::createImageFrom(&masked, in, in->Header.Cont.N, zem::floatingModeOf(in));
    zem::storeRealPixels(&masked, px.v.get());
    lmrcImageFFT(&ft, &masked, 0);
    mrcImageFree(&masked, "");
  }
  ~Transform() { mrcImageFree(&ft, ""); }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;
};

// Calls f(a, b) with the stored complex pixels of both transforms typed
// (float or double, each as its own transform is).
template <class F>
void withTransforms(mrcImage* a, mrcImage* b, F&& f) {
  zem::withPixelView(a, [&](auto va) {
    using A = decltype(va);
    if constexpr (A::kHalf && A::kComplex) {
      zem::withPixelView(b, [&](auto vb) {
        using B = decltype(vb);
        if constexpr (B::kHalf && B::kComplex) f(va, vb);
      });
    }
  });
}

}  // namespace

extern "C" {

double lmrcImageFSCResolution(const lmrcImageFSCResult* result, double threshold) {
  if (result->n < 1) return 0.0;
  for (long k = 1; k < result->n; ++k) {
    const double before = result->fsc[k - 1], here = result->fsc[k];
    if (here < threshold) {
      double t = before > here ? (before - threshold) / (before - here) : 1.0;
      t = std::min(1.0, std::max(0.0, t));
      const double f = result->frequency[k - 1] + t * result->step;
      return f > 0.0 ? 1.0 / f : 0.0;
    }
  }
  const double last = result->frequency[result->n - 1];
  return last > 0.0 ? 1.0 / last : 0.0;
}

void lmrcImageFSC(lmrcImageFSCResult* result, mrcImage* a, mrcImage* b, mrcImage* mask, long mode) {
  (void)mode;
  requireRealImage(a);
  requireRealImage(b);
  requireSameSize(a, b);
  zem::RealPixels maskPixels;
  if (mask != nullptr) {
    requireRealImage(mask);
    requireSameSize(a, mask);
    maskPixels = zem::loadRealPixels(mask, "in lmrcImageFSC");
  }
  const zem::RealPixels* m = mask != nullptr ? &maskPixels : nullptr;
  Transform fa(a, m), fb(b, m);

  const mrcImageParaTypeIntegerCoord& n = a->Header.Cont.N;
  const zem::FrequencyStep step = zem::frequencyStepOf(a);
  const long shells = n.x / 2 + 1;
  zem::Buffer<double> sums = zem::allocateArray<double>(3 * int64_t{shells}, "in lmrcImageFSC");
  double* num = sums.get();
  double* da = num + shells;
  double* db = da + shells;
  zem::Buffer<long> count = zem::allocateArray<long>(shells, "in lmrcImageFSC");
  const int64_t line = n.x / 2 + 1;
  // Shell of each x along a row: round(sqrt(sx² + syz²) / step.x), found
  // per row from syz² with the exact rule for every coefficient.
  std::vector<long> shellOf(static_cast<size_t>(line));
  withTransforms(&fa.ft, &fb.ft, [&](const auto& va, const auto& vb) {
    for (int64_t iz = 0; iz < n.z; ++iz) {
      const double sz = static_cast<double>(zem::signedFrequency(iz, n.z)) * step.z;
      for (int64_t iy = 0; iy < n.y; ++iy) {
        const double sy = static_cast<double>(zem::signedFrequency(iy, n.y)) * step.y;
        const double syz = sy * sy + sz * sz;
        const int64_t row = (iz * n.y + iy) * line;
        for (int64_t x = 0; x < line; ++x) {
          const double sx = static_cast<double>(x) * step.x;
          const double shell = std::round(std::sqrt(sx * sx + syz) / step.x);
          shellOf[static_cast<size_t>(x)] = shell < static_cast<double>(shells) ? static_cast<long>(shell) : -1;
        }
        for (int64_t x = 0; x < line; ++x) {
          const long k = shellOf[static_cast<size_t>(x)];
          if (k < 0) continue;
          const zem::ComplexValue p = va.stored(row + x), q = vb.stored(row + x);
          num[k] += p.re * q.re + p.im * q.im;
          da[k] += p.re * p.re + p.im * p.im;
          db[k] += q.re * q.re + q.im * q.im;
          ++count[k];
        }
      }
    }
  });

  std::memset(result, 0, sizeof *result);
  result->n = shells;
  result->step = step.x;
  zem::Buffer<double> frequency = zem::allocateArray<double>(shells, "in lmrcImageFSC");
  zem::Buffer<double> fsc = zem::allocateArray<double>(shells, "in lmrcImageFSC");
  for (long k = 0; k < shells; ++k) {
    frequency[k] = static_cast<double>(k) * step.x;
    const double d = da[k] * db[k];
    fsc[k] = d > 0.0 ? num[k] / std::sqrt(d) : 0.0;
  }
  result->frequency = frequency.release();
  result->fsc = fsc.release();
  result->count = count.release();
  result->resolution0143 = lmrcImageFSCResolution(result, 0.143);
  result->resolution05 = lmrcImageFSCResolution(result, 0.5);
}

void lmrcImageFSCResultFree(lmrcImageFSCResult* result) {
  std::free(result->frequency);
  std::free(result->fsc);
  std::free(result->count);
  result->frequency = nullptr;
  result->fsc = nullptr;
  result->count = nullptr;
}

}  // extern "C"
