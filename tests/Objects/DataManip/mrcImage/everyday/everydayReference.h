// What the resampling, filter, shell-correlation and stack tests share: a
// direct (slow, obviously right) discrete Fourier transform of small real
// images, the filled test images, comparisons, and the exact-message
// matcher.
#ifndef ZEM_TEST_EVERYDAY_REFERENCE_H
#define ZEM_TEST_EVERYDAY_REFERENCE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "testImage.h"
#include "zem.h"

namespace everyday {

using Complex = std::complex<double>;

struct Grid {
  long nx, ny, nz;
  long count() const { return nx * ny * nz; }
  long at(long x, long y, long z) const { return (z * ny + y) * nx + x; }
};

// Signed frequency of index i of an axis of n: 0 .. (n-1)/2, then negative.
inline long signedIndex(long i, long n) { return i < (n + 1) / 2 ? i : i - n; }

// Full DFT (forward unnormalised), every frequency k of the grid.
inline std::vector<Complex> dft(const std::vector<double>& v, const Grid& g) {
  std::vector<Complex> f(static_cast<size_t>(g.count()));
  for (long kz = 0; kz < g.nz; ++kz)
    for (long ky = 0; ky < g.ny; ++ky)
      for (long kx = 0; kx < g.nx; ++kx) {
        Complex s = 0;
        for (long z = 0; z < g.nz; ++z)
          for (long y = 0; y < g.ny; ++y)
            for (long x = 0; x < g.nx; ++x) {
              const double p = -2 * M_PI *
                               (double(kx * x) / g.nx + double(ky * y) / g.ny + double(kz * z) / g.nz);
              s += v[size_t(g.at(x, y, z))] * std::polar(1.0, p);
            }
        f[size_t(g.at(kx, ky, kz))] = s;
      }
  return f;
}

// Real part of the inverse DFT (normalised by the pixel count).
inline std::vector<double> inverseReal(const std::vector<Complex>& f, const Grid& g) {
  std::vector<double> v(static_cast<size_t>(g.count()));
  for (long z = 0; z < g.nz; ++z)
    for (long y = 0; y < g.ny; ++y)
      for (long x = 0; x < g.nx; ++x) {
        Complex s = 0;
        for (long kz = 0; kz < g.nz; ++kz)
          for (long ky = 0; ky < g.ny; ++ky)
            for (long kx = 0; kx < g.nx; ++kx) {
              const double p = 2 * M_PI *
                               (double(kx * x) / g.nx + double(ky * y) / g.ny + double(kz * z) / g.nz);
              s += f[size_t(g.at(kx, ky, kz))] * std::polar(1.0, p);
            }
        v[size_t(g.at(x, y, z))] = s.real() / double(g.count());
      }
  return v;
}

// Spatial frequency magnitude of full-grid index (kx, ky, kz), pixel 1.
inline double frequencyOf(long kx, long ky, long kz, const Grid& g) {
  const double sx = double(signedIndex(kx, g.nx)) / g.nx, sy = double(signedIndex(ky, g.ny)) / g.ny,
               sz = double(signedIndex(kz, g.nz)) / g.nz;
  return std::sqrt(sx * sx + sy * sy + sz * sz);
}

// Deterministic pseudo-random values in [-1, 1).
inline std::vector<double> noise(long count, unsigned seed) {
  std::vector<double> v(static_cast<size_t>(count));
  unsigned s = seed * 2654435761u + 1u;
  for (double& x : v) {
    s = s * 1664525u + 1013904223u;
    x = double(s >> 8) / double(1u << 23) - 1.0;
  }
  return v;
}

inline void fill(TestImage& img, const std::vector<double>& v) {
  const Grid g{img.n().x, img.n().y, img.n().z};
  for (long z = 0; z < g.nz; ++z)
    for (long y = 0; y < g.ny; ++y)
      for (long x = 0; x < g.nx; ++x) img.set(x, y, z, v[size_t(g.at(x, y, z))]);
}

inline std::vector<double> values(TestImage& img) {
  const Grid g{img.n().x, img.n().y, img.n().z};
  std::vector<double> v(static_cast<size_t>(g.count()));
  for (long z = 0; z < g.nz; ++z)
    for (long y = 0; y < g.ny; ++y)
      for (long x = 0; x < g.nx; ++x) v[size_t(g.at(x, y, z))] = img.get(x, y, z);
  return v;
}

inline ::testing::AssertionResult near(const std::vector<double>& got, const std::vector<double>& want,
                                       double tolerance) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " values, not " << want.size();
  for (size_t i = 0; i < got.size(); ++i)
    if (!(std::fabs(got[i] - want[i]) <= tolerance))
      return ::testing::AssertionFailure() << "value " << i << " is " << got[i] << ", not " << want[i];
  return ::testing::AssertionSuccess();
}

inline ::testing::Matcher<const std::string&> exactly(const std::string& text) {
  return ::testing::Eq(text);
}

// The bytes of an image's pixels computed with 1 and with 2 threads agree.
inline ::testing::AssertionResult sameForThreadCounts(const std::function<void(mrcImage*)>& make) {
  TestImage one, two;
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  make(one);
  omp_set_num_threads(2);
  make(two);
  omp_set_num_threads(saved);
  if (one->BytePerImage != two->BytePerImage ||
      std::memcmp(one->Image, two->Image, size_t(one->BytePerImage)) != 0)
    return ::testing::AssertionFailure() << "1 and 2 threads give different pixels";
  return ::testing::AssertionSuccess();
}

}  // namespace everyday

#endif
