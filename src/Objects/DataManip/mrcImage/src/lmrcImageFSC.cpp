// lmrcImageFSC.cpp — Fourier shell correlation. Conventions and messages:
// lmrcImageFSC.h.
//
// Both transforms are read in place through typed views (float or double
// each, so inputs of different precision meet in one loop) and summed shell
// by shell in storage order. The threads first find every coefficient's
// shell (by rows), then each sums the shells of its own range: the sums,
// and so the curve, do not depend on the thread count. Along a row the
// shell grows with x, so each thread finds the stretch of a row that holds
// its shells by bisection and reads only that stretch.
#include "lmrcImageFSC.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lmrcImageFourierWork.h"
#include "mrcPagePopulate.h"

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

// In a row of `line` shells that never fall (-1, beyond the last shell,
// counting as `shells`), the first x whose shell is at least `bound`.
int64_t firstShellAtLeast(const int32_t* shell, int64_t line, long shells, long bound) {
  int64_t a = 0, b = line;
  while (a < b) {
    const int64_t m = a + (b - a) / 2;
    const long key = shell[m] >= 0 ? shell[m] : shells;
    if (key < bound) {
      a = m + 1;
    } else {
      b = m;
    }
  }
  return a;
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
  const int64_t rows = int64_t{n.z} * n.y;
  const int threads = zemThreads();
  // First, on the threads by rows, the shell of every coefficient:
  // round(sqrt(sx² + sy² + sz²) / step.x), or -1 beyond the last shell, and
  // how many coefficients each shell has.
  // The shells, and after them one word per row: 1 where the row's shells
  // never fall as x grows, counting "beyond the last" as above every shell
  // (every row, as the arithmetic goes; any other row is read whole). One block,
  // so that the working storage is the same few blocks call after call.
  zem::Buffer<int32_t> shellOf = zem::allocateArray<int32_t>(rows * line + rows, "in lmrcImageFSC");
  int32_t* const ordered = shellOf.get() + rows * line;
  zem::Buffer<long> perThread = zem::allocateArray<long>(int64_t{threads} * shells, "in lmrcImageFSC");
  const int64_t rowsPerPart = (rows + threads - 1) / threads;
#pragma omp parallel for schedule(static, 1) num_threads(threads)
  for (int part = 0; part < threads; ++part) {
    long* mine = perThread.get() + int64_t{part} * shells;
    const int64_t end = std::min(rows, (part + 1) * rowsPerPart);
    if (end > part * rowsPerPart) {
      zem::populatePages(shellOf.get() + part * rowsPerPart * line,
                         static_cast<size_t>((end - part * rowsPerPart) * line) * sizeof(int32_t));
    }
    for (int64_t r = part * rowsPerPart; r < end; ++r) {
      const int64_t iz = r / n.y, iy = r % n.y;
      const double sz = static_cast<double>(zem::signedFrequency(iz, n.z)) * step.z;
      const double sy = static_cast<double>(zem::signedFrequency(iy, n.y)) * step.y;
      const double syz = sy * sy + sz * sz;
      int32_t* shell = shellOf.get() + r * line;
      long previous = 0;
      bool rising = true;
      for (int64_t x = 0; x < line; ++x) {
        const double sx = static_cast<double>(x) * step.x;
        const double k = std::round(std::sqrt(sx * sx + syz) / step.x);
        shell[x] = k < static_cast<double>(shells) ? static_cast<int32_t>(k) : -1;
        if (shell[x] >= 0) ++mine[shell[x]];
        const long key = shell[x] >= 0 ? shell[x] : shells;
        rising = rising && key >= previous;
        previous = key;
      }
      ordered[r] = rising ? 1 : 0;
    }
  }
  for (int t = 0; t < threads; ++t)
    for (long k = 0; k < shells; ++k) count[k] += perThread[int64_t{t} * shells + k];
  // Then each part of the work (one per thread; a team smaller than asked
  // takes several) owns a range of shells holding about an equal share of
  // the coefficients, and adds its shells' coefficients in storage order:
  // every shell's sums are made in the same order for any thread count.
  std::vector<long> firstShell(static_cast<size_t>(threads) + 1, shells);
  firstShell[0] = 0;
  {
    long total = 0;
    for (long k = 0; k < shells; ++k) total += count[k];
    long seen = 0;
    int t = 1;
    for (long k = 0; k < shells && t < threads; ++k) {
      seen += count[k];
      while (t < threads && seen * threads >= total * t) firstShell[static_cast<size_t>(t++)] = k + 1;
    }
  }
  withTransforms(&fa.ft, &fb.ft, [&](const auto& va, const auto& vb) {
#pragma omp parallel for schedule(static, 1) num_threads(threads)
    for (int part = 0; part < threads; ++part) {
      const long lo = firstShell[static_cast<size_t>(part)], hi = firstShell[static_cast<size_t>(part) + 1];
      if (lo >= hi) continue;
      for (int64_t r = 0; r < rows; ++r) {
        const int32_t* shell = shellOf.get() + r * line;
        int64_t begin = 0, end = line;
        if (ordered[r] != 0) {
          begin = firstShellAtLeast(shell, line, shells, lo);
          end = firstShellAtLeast(shell, line, shells, hi);
        }
        for (int64_t x = begin; x < end; ++x) {
          const long k = shell[x];
          if (k < lo || k >= hi) continue;
          const int64_t i = r * line + x;
          const zem::ComplexValue p = va.stored(i), q = vb.stored(i);
          num[k] += p.re * q.re + p.im * q.im;
          da[k] += p.re * p.re + p.im * p.im;
          db[k] += q.re * q.re + q.im * q.im;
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
