// Image sets for the statistics suites: n consecutive mrcImage records (as
// the set operations take them), each made the library's way and filled
// through the public services, released on scope exit.
#ifndef ZEM_TEST_IMAGE_SET_FIXTURE_H
#define ZEM_TEST_IMAGE_SET_FIXTURE_H

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mrcImage.h"
#include "testImage.h"

#ifdef _OPENMP
#include <omp.h>
#endif

struct ImageSet {
  std::vector<mrcImage> m;

  // Image k holds value(k, x, y, z) at (x, y, z).
  ImageSet(int n, int nx, int ny, int nz, long mode,
           const std::function<double(int, long, long, long)>& value)
      : m(static_cast<size_t>(n)) {
    for (int k = 0; k < n; ++k) {
      mrcImage& r = m[static_cast<size_t>(k)];
      std::memset(&r, 0, sizeof r);
      r.Header.Cont.N = {nx, ny, nz};
      r.Header.Cont.Mode = static_cast<mrcImageMode>(mode);
      r.Header.Cont.Length = {1.0f, 1.0f, 1.0f};
      mrcInit(&r, nullptr);
      for (long z = 0; z < nz; ++z)
        for (long y = 0; y < ny; ++y)
          for (long x = 0; x < nx; ++x) mrcPixelDataSet(&r, x, y, z, value(k, x, y, z), mrcPixelRePart);
    }
  }
  // Images holding the same value at every pixel, one image per value.
  ImageSet(const std::vector<double>& values, int nx = 2, int ny = 2, long mode = mrcDoubleImage)
      : ImageSet(static_cast<int>(values.size()), nx, ny, 1, mode,
                 [values](int k, long, long, long) { return values[static_cast<size_t>(k)]; }) {}
  ~ImageSet() {
    for (mrcImage& r : m) mrcImageFree(&r, "");
  }
  ImageSet(const ImageSet&) = delete;
  ImageSet& operator=(const ImageSet&) = delete;

  mrcImage* data() { return m.data(); }
  long size() const { return static_cast<long>(m.size()); }
};

// Writes `values` along x into row 0, section 0 of a test image.
inline void setRow(TestImage& img, const std::vector<double>& values) {
  for (size_t x = 0; x < values.size(); ++x) img.set(static_cast<long>(x), 0, 0, values[x]);
}

inline double pixel(mrcImage* img, long x, long y, long z) {
  double v = 0;
  mrcPixelDataGet(img, x, y, z, &v, mrcPixelRePart, mrcPixelHowNearest);
  return v;
}

inline ::testing::Matcher<const std::string&> exactly(const std::string& text) {
  return ::testing::Matcher<const std::string&>(text);
}

// The pixel bytes of an image, for bit-for-bit comparisons.
inline std::string pixelBytes(const mrcImage& img) {
  return std::string(img.Image, static_cast<size_t>(img.BytePerImage));
}

// Death tests re-run the test program instead of forking it: the OpenMP
// thread pool of the parent does not survive a fork.
inline void useThreadsafeDeathTests() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

// Runs f with the given number of OpenMP threads (f alone without OpenMP).
template <class F>
void withThreads(int threads, F f) {
#ifdef _OPENMP
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  f();
  omp_set_num_threads(before);
#else
  (void)threads;
  f();
#endif
}

#endif
