// lmrcImageResample.cpp — Fourier resizing, binning and windowing.
// Conventions, units and messages: lmrcImageResample.h.
//
// Resizing copies the transform's coefficients between two Fourier halves
// of the same band type (the transform of the input and an empty one of the
// new box), frequency by frequency, and transforms the new one back.
// Binning and windowing work on the pixels as one double array and store
// the result in the input's mode.
#include "lmrcImageResample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <omp.h>

#include "lmrcImageFourierWork.h"

namespace {

using zem::ComplexValue;

void requireRealImage(mrcImage* in, const char* operation) {
  if (!zem::isRealImage(in)) {
    zem::fatal("Not supported mrcImageMode in %s: %ld\n", operation,
               static_cast<long>(in->Header.Cont.Mode));
  }
}

// A box whose complex Fourier half of doubles still fits the record's
// 32-bit byte count.
bool boxFits(long nx, long ny, long nz) {
  if (nx < 1 || ny < 1 || nz < 1) return false;
  const double bytes = (static_cast<double>(nx) + 2.0) * static_cast<double>(ny) *
                       static_cast<double>(nz) * 8.0;
  return bytes < 2147483647.0;
}

// Signed frequencies an axis of n holds, the Nyquist row of an even size
// counted as +n / 2 (as along x): -((n - 1) / 2) .. n / 2.
int64_t lowestFrequency(int64_t n) { return -((n - 1) / 2); }
int64_t highestFrequency(int64_t n) { return n / 2; }

// Fills the empty Fourier half `dst` (made here with sizes n) from the
// Fourier half `src`, every frequency both hold, scaled by `scale`.
// With `sphere`, only frequencies whose index radius is at most N.x / 2
// of `src` are taken.
void windowTransform(mrcImage* dst, mrcImage* src, const mrcImageParaTypeIntegerCoord& n,
                     double scale, bool sphere) {
  zem::createImageFrom(dst, src, n, src->Header.Cont.Mode);
  zem::PixelLayout to;
  if (!zem::pixelLayoutOf(dst, &to)) return;
  zem::withPixelView(src, [&](auto from) {
    using View = decltype(from);
    if constexpr (View::kHalf && View::kComplex) {
      const View into(to);
      const int64_t kxMax = std::min(from.lineLength(), into.lineLength()) - 1;
      const int64_t kyLo = std::max(lowestFrequency(from.ny()), lowestFrequency(into.ny()));
      const int64_t kyHi = std::min(highestFrequency(from.ny()), highestFrequency(into.ny()));
      const int64_t kzLo = std::max(lowestFrequency(from.nz()), lowestFrequency(into.nz()));
      const int64_t kzHi = std::min(highestFrequency(from.nz()), highestFrequency(into.nz()));
      // Every coefficient is copied alone: rows on the threads.
#pragma omp parallel for collapse(2) schedule(static) num_threads(zemThreads())
      for (int64_t kz = kzLo; kz <= kzHi; ++kz) {
        for (int64_t ky = kyLo; ky <= kyHi; ++ky) {
          const int64_t a = (zem::wrapIndex(kz, from.nz()) * from.ny() + zem::wrapIndex(ky, from.ny())) *
                            from.lineLength();
          const int64_t b = (zem::wrapIndex(kz, into.nz()) * into.ny() + zem::wrapIndex(ky, into.ny())) *
                            into.lineLength();
          const int64_t r2 = sphere ? (from.lineLength() - 1) * (from.lineLength() - 1) : INT64_MAX;
          for (int64_t kx = 0; kx <= kxMax; ++kx) {
            if (kx * kx + ky * ky + kz * kz > r2) continue;
            const ComplexValue c = from.stored(a + kx);
            into.store(b + kx, ComplexValue{c.re * scale, c.im * scale});
          }
        }
      }
    }
  });
}

// row[x] += the sum, in order from 0, of the `width` values src[x f ..]
// of each block along the row (the width a compile-time constant when W
// is not 0).
template <int W, typename T>
inline void addBlockRow(double* row, const T* src, int64_t nx, int64_t width, int64_t f = W) {
  const int64_t w = W != 0 ? W : width;
  for (int64_t x = 0; x < nx; ++x) {
    double s = 0.0;
    for (int64_t i = 0; i < w; ++i) s += static_cast<double>(src[x * f + i]);
    row[x] += s;
  }
}

// The pixel length of an axis of n pixels resampled to m.
float resampledLength(float length, int n, long m) {
  return static_cast<float>(static_cast<double>(length) * n / static_cast<double>(m));
}

// out = the image or map `in` resized to n (out made here).
void resizeOne(mrcImage* out, mrcImage* in, const mrcImageParaTypeIntegerCoord& n, bool sphere) {
  mrcImage ft, resized;
  std::memset(&ft, 0, sizeof ft);
  std::memset(&resized, 0, sizeof resized);
  lmrcImageFFT(&ft, in, 0);
  const mrcImageParaTypeIntegerCoord& old = in->Header.Cont.N;
  const double scale = (static_cast<double>(n.x) * n.y * n.z) /
                       (static_cast<double>(old.x) * old.y * old.z);
  const bool grows = n.x > old.x || n.y > old.y || n.z > old.z;
  windowTransform(&resized, &ft, n, scale, sphere && grows);
  mrcImageFree(&ft, "");
  lmrcImageFFT(out, &resized, 0);
  mrcImageFree(&resized, "");
  mrcImageParaTypeRealCoord& length = out->Header.Cont.Length;
  length.x = resampledLength(in->Header.Cont.Length.x, old.x, n.x);
  length.y = resampledLength(in->Header.Cont.Length.y, old.y, n.y);
  length.z = resampledLength(in->Header.Cont.Length.z, old.z, n.z);
}

}  // namespace

extern "C" {

long lmrcImageResizeBoxForPixelSize(long n, double pixel, double newPixel) {
  if (!(std::isfinite(pixel) && std::isfinite(newPixel) && pixel > 0.0 && newPixel > 0.0) || n < 1) {
    return 0;
  }
  const double box = std::round(static_cast<double>(n) * pixel / newPixel);
  if (!(box < 2147483646.0)) return 0;
  long m = static_cast<long>(box);
  m -= m % 2;
  return std::max(m, 2L);
}

void lmrcImageFourierResize(mrcImage* out, mrcImage* in, long nx, long ny, long nz, long mode) {
  requireRealImage(in, "lmrcImageFourierResize");
  const bool stack = (mode & lmrcImageResampleSectionWise) != 0 && in->Header.Cont.N.z > 1;
  const bool sphere = (mode & lmrcImageResampleSphere) != 0;
  if (!boxFits(nx, ny, nz) || (stack && nz != in->Header.Cont.N.z)) {
    zem::fatal("lmrcImageFourierResize: new box %ld x %ld x %ld is not possible\n", nx, ny, nz);
  }
  if (!stack) {
    resizeOne(out, in, {static_cast<int>(nx), static_cast<int>(ny), static_cast<int>(nz)}, sphere);
    return;
  }
  const mrcImageParaTypeIntegerCoord n{static_cast<int>(nx), static_cast<int>(ny), static_cast<int>(nz)};
  zem::createImageFrom(out, in, n, zem::floatingModeOf(in));
  for (int z = 0; z < n.z; ++z) {
    mrcImage section, done;
    std::memset(&section, 0, sizeof section);
    std::memset(&done, 0, sizeof done);
    mrcImageSectionGet(&section, in, static_cast<float>(z), 1);
    resizeOne(&done, &section, {n.x, n.y, 1}, sphere);
    mrcImageSectionSet(out, &done, static_cast<float>(z), 0);
    mrcImageFree(&done, "");
  }
  out->Header.Cont.Length.x = resampledLength(in->Header.Cont.Length.x, in->Header.Cont.N.x, nx);
  out->Header.Cont.Length.y = resampledLength(in->Header.Cont.Length.y, in->Header.Cont.N.y, ny);
}

void lmrcImageBin(mrcImage* out, mrcImage* in, long factor, long mode) {
  requireRealImage(in, "lmrcImageBin");
  if (factor < 1 || factor > 2147483647L) zem::fatal("lmrcImageBin: factor %ld is not possible\n", factor);
  zem::PixelLayout from;
  if (!zem::pixelLayoutOf(in, &from)) zem::fatal("Not supported mrcImageMode in lmrcImageBin: %ld\n",
                                                 static_cast<long>(in->Header.Cont.Mode));
  const bool binZ = (mode & lmrcImageResampleSectionWise) == 0;
  const int64_t f = factor, fz = (binZ && from.nz > 1) ? f : 1;
  const int64_t nx = std::max<int64_t>(1, from.nx / f), ny = std::max<int64_t>(1, from.ny / f),
                nz = std::max<int64_t>(1, from.nz / fz);
  // Each block: the pixels of the input it covers (fewer on an axis shorter
  // than the factor).
  const int64_t bx = std::min(f, from.nx), by = std::min(f, from.ny), bz = std::min(fz, from.nz);
  const double count = static_cast<double>(bx * by * bz);
  const mrcImageParaTypeIntegerCoord n{static_cast<int>(nx), static_cast<int>(ny), static_cast<int>(nz)};
  zem::createSizedForOverwrite(out, in, n, in->Header.Cont.Mode);
  out->Header.Cont.Length.x = static_cast<float>(in->Header.Cont.Length.x * static_cast<double>(f));
  out->Header.Cont.Length.y = static_cast<float>(in->Header.Cont.Length.y * static_cast<double>(f));
  out->Header.Cont.Length.z = static_cast<float>(in->Header.Cont.Length.z * static_cast<double>(fz));
  zem::PixelLines to;
  if (!zem::pixelLinesOf(out, &to)) return;
  // The pixels are read in their stored type and summed in double (each
  // value converted exactly), without a double copy of the whole input;
  // each output row is summed in a row of doubles of its thread and stored
  // at once, so the whole result is written by the threads that make it.
  // (The rows are allocated here: nothing inside the region can fail.)
  const int team = zemThreads();
  zem::Buffer<double> rows = zem::allocateArray<double>(int64_t{team} * nx, "in lmrcImageBin");
  double* const rowsBase = rows.get();
  zem::withRealBands(in, [&](const auto* v, const zem::PixelLayout&) {
#pragma omp parallel num_threads(team)
    {
      double* row = rowsBase + int64_t{omp_get_thread_num()} * nx;
#pragma omp for collapse(2) schedule(static)
      for (int64_t z = 0; z < nz; ++z) {
        for (int64_t y = 0; y < ny; ++y) {
          std::fill(row, row + nx, 0.0);
          for (int64_t k = 0; k < bz; ++k) {
            for (int64_t j = 0; j < by; ++j) {
              const auto* src = v + ((z * fz + k) * from.ny + y * f + j) * from.nx;
              // The common factors with the block's width known to the
              // compiler, so that it vectorises along the row.
              if (bx == 2 && f == 2) {
                addBlockRow<2>(row, src, nx, 2);
              } else if (bx == 4 && f == 4) {
                addBlockRow<4>(row, src, nx, 4);
              } else {
                addBlockRow<0>(row, src, nx, bx, f);
              }
            }
          }
          for (int64_t x = 0; x < nx; ++x) row[x] /= count;
          to.store((z * ny + y) * nx, nx, row);
        }
      }
    }
  });
}

void lmrcImageWindow(mrcImage* out, mrcImage* in, long nx, long ny, long nz, long cx, long cy,
                     long cz, double fill, long mode) {
  (void)mode;
  requireRealImage(in, "lmrcImageWindow");
  if (!boxFits(nx, ny, nz)) {
    zem::fatal("lmrcImageWindow: box %ld x %ld x %ld is not possible\n", nx, ny, nz);
  }
  const mrcImageParaTypeIntegerCoord n{static_cast<int>(nx), static_cast<int>(ny), static_cast<int>(nz)};
  zem::createSizedForOverwrite(out, in, n, in->Header.Cont.Mode);
  // Same mode on both sides: rows are copied as they are stored.
  zem::PixelLayout to;
  if (!zem::pixelLayoutOf(out, &to)) return;
  zem::withRealBands(in, [&](const auto* src, const zem::PixelLayout& from) {
    using T = std::remove_const_t<std::remove_pointer_t<decltype(src)>>;
    T* dst = reinterpret_cast<T*>(to.base);
    const T pad = zem::bandFromDouble<T>(fill);
    const int64_t ox = int64_t{cx} - nx / 2, oy = int64_t{cy} - ny / 2, oz = int64_t{cz} - nz / 2;
    // The columns of a row that hold input pixels: x0 .. x1 - 1.
    const int64_t x0 = std::clamp<int64_t>(-ox, 0, nx), x1 = std::clamp<int64_t>(from.nx - ox, x0, nx);
#pragma omp parallel for collapse(2) schedule(static) num_threads(zemThreads())
    for (int64_t z = 0; z < nz; ++z) {
      for (int64_t y = 0; y < ny; ++y) {
        T* row = dst + (z * ny + y) * nx;
        const int64_t sy = y + oy, sz = z + oz;
        if (sy < 0 || sy >= from.ny || sz < 0 || sz >= from.nz) {
          std::fill(row, row + nx, pad);
          continue;
        }
        std::fill(row, row + x0, pad);
        std::copy(src + (sz * from.ny + sy) * from.nx + x0 + ox, src + (sz * from.ny + sy) * from.nx + x1 + ox,
                  row + x0);
        std::fill(row + x1, row + nx, pad);
      }
    }
  });
}

}  // extern "C"
