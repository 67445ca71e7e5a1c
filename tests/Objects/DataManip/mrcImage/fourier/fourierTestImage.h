// An image record owned by a test, with whole-position pixel access through
// the public services, shared by the transform, CTF-observation and
// spectrum tests.
#ifndef ZEM_TEST_FOURIER_TEST_IMAGE_H
#define ZEM_TEST_FOURIER_TEST_IMAGE_H

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "mrcImage.h"

namespace fourier_test {

struct Image {
  mrcImage m;
  Image() { std::memset(&m, 0, sizeof m); }
  Image(int nx, int ny, int nz, int mode, float length = 1.0f) : Image() {
    m.Header.Cont.N = {nx, ny, nz};
    m.Header.Cont.Mode = mode;
    m.Header.Cont.Length = {length, length, length};
    mrcInit(&m, nullptr);
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() {
    mrcImageFree(&m, "test");
    std::free(m.Tailer);
  }

  operator mrcImage*() { return &m; }
  const mrcImageParaTypeIntegerCoord& n() const { return m.Header.Cont.N; }
  long mode() const { return m.Header.Cont.Mode; }

  double get(long x, long y, long z, mrcPixelDataType part = mrcPixelRePart) {
    double v = 0;
    mrcPixelDataGet(&m, x, y, z, &v, part, mrcPixelHowNearest);
    return v;
  }
  void set(long x, long y, long z, double v, mrcPixelDataType part = mrcPixelRePart) {
    mrcPixelDataSet(&m, x, y, z, v, part);
  }
  // Frequency ranges of the stored half: x 0 .. N.x/2, y and z every row once.
  long yLow() const { return -(n().y / 2); }
  long yHigh() const { return (n().y + 1) / 2 - 1; }
  long zLow() const { return -(n().z / 2); }
  long zHigh() const { return (n().z + 1) / 2 - 1; }

  // Real-space pixels from a seeded generator, in [lo, hi).
  void randomReal(unsigned seed, double lo = -10, double hi = 10) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    for (long z = 0; z < n().z; ++z)
      for (long y = 0; y < n().y; ++y)
        for (long x = 0; x < n().x; ++x) set(x, y, z, u(g));
  }
  // Both bands of every stored coefficient from a seeded generator.
  void randomHalf(unsigned seed, double lo = -100, double hi = 100) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    for (long z = zLow(); z <= zHigh(); ++z)
      for (long y = yLow(); y <= yHigh(); ++y)
        for (long x = 0; x <= n().x / 2; ++x) {
          set(x, y, z, u(g), mrcPixelRePart);
          set(x, y, z, u(g), mrcPixelImPart);
        }
  }
};

}  // namespace fourier_test

#endif
