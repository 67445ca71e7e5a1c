// The test image of the Fourier suites: the shared TestImage (testImage.h)
// with a pixel length, the frequency ranges of a Fourier half, and seeded
// random contents in either space.
#ifndef ZEM_TEST_FOURIER_TEST_IMAGE_H
#define ZEM_TEST_FOURIER_TEST_IMAGE_H

#include <random>

#include "testImage.h"

namespace fourier_test {

struct Image : TestImage {
  Image() = default;
  Image(int nx, int ny, int nz, long mode, float length = 1.0f) : TestImage() {
    m.Header.Cont.N = {nx, ny, nz};
    m.Header.Cont.Mode = static_cast<mrcImageMode>(mode);
    m.Header.Cont.Length = {length, length, length};
    mrcInit(&m, nullptr);
  }
  using TestImage::get;

  long mode() const { return m.Header.Cont.Mode; }
  // Frequency ranges of the stored half: x 0 .. N.x/2, y and z every row once.
  long yLow() const { return -(n().y / 2); }
  long yHigh() const { return (n().y + 1) / 2 - 1; }
  long zLow() const { return -(n().z / 2); }
  long zHigh() const { return (n().z + 1) / 2 - 1; }

  // Real-space pixels from a seeded generator, in [lo, hi).
  void randomReal(unsigned seed, double lo = -10, double hi = 10) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    fillWith([&](long, long, long) { return u(g); });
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
