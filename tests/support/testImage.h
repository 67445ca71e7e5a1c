// The test image of every image suite: an mrcImage record owned by the test
// and released on scope exit (pixels, tailers and symmetry block).
//
//   TestImage out;                        an empty output record (all zero)
//   TestImage img(nx, ny, nz, mode);      made the library's way (mrcInit),
//                                         pixel length 1, zero pixels
//   TestImage raw(nx, ny, nz, mode, zemtest::byHand);
//                                         built by hand from the mode table
//                                         (for suites that test the services
//                                         without creation); an unsupported
//                                         mode gets no pixels
//
// Access: img.get() / operator mrcImage* / img-> for the record; img.m for
// the record's fields; img.get(x, y, z[, part]) and img.set(x, y, z, v[, part])
// read and write through the public services at whole positions.
#ifndef ZEM_TEST_TEST_IMAGE_H
#define ZEM_TEST_TEST_IMAGE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "mrcImage.h"
#include "mrcImageModeTable.h"
#include "zemUtil.h"

namespace zemtest {

struct ByHand {};
inline constexpr ByHand byHand{};

}  // namespace zemtest

struct TestImage {
  mrcImage m;

  TestImage() { std::memset(&m, 0, sizeof m); }

  TestImage(int nx, int ny, int nz, long mode) : TestImage() {
    m.Header.Cont.N = {nx, ny, nz};
    m.Header.Cont.Mode = static_cast<mrcImageMode>(mode);
    m.Header.Cont.Length = {1.0f, 1.0f, 1.0f};
    mrcInit(&m, nullptr);
  }

  TestImage(int nx, int ny, int nz, long mode, zemtest::ByHand) : TestImage() {
    m.Header.Cont.N = {nx, ny, nz};
    m.Header.Cont.Mode = static_cast<mrcImageMode>(mode);
    const zem::ModeInfo* info = zem::modeInfo(mode);
    if (info == nullptr) return;  // an unsupported mode gets no pixels
    m.BytePerBand = info->bytePerBand;
    m.BandPerPixel = info->bandPerPixel;
    m.PixelPerImage = (info->fourierHalf ? nx / 2 + 1 : nx) * ny * nz;
    m.BytePerImage = m.BandPerPixel * m.BytePerBand * m.PixelPerImage;
    m.Image = static_cast<char*>(memoryAllocate(static_cast<size_t>(m.BytePerImage), "TestImage"));
    m.ImageCharImage = reinterpret_cast<unsigned char*>(m.Image);
    m.ImageShortImage = reinterpret_cast<unsigned short*>(m.Image);
    m.ImageLongImage = reinterpret_cast<unsigned long*>(m.Image);
    m.ImageFloatImage = reinterpret_cast<float*>(m.Image);
    m.ImageDoubleImage = reinterpret_cast<double*>(m.Image);
  }

  ~TestImage() {
    std::free(m.Image);
    std::free(m.Tailer);
    std::free(m.SymmetryOperator);
  }
  TestImage(const TestImage&) = delete;
  TestImage& operator=(const TestImage&) = delete;

  mrcImage* operator->() { return &m; }
  mrcImage* get() { return &m; }
  operator mrcImage*() { return &m; }
  const mrcImageParaTypeIntegerCoord& n() const { return m.Header.Cont.N; }

  double get(long x, long y, long z, mrcPixelDataType part = mrcPixelRePart) {
    double v = 0;
    mrcPixelDataGet(&m, x, y, z, &v, part, mrcPixelHowNearest);
    return v;
  }
  void set(long x, long y, long z, double v, mrcPixelDataType part = mrcPixelRePart) {
    mrcPixelDataSet(&m, x, y, z, v, part);
  }
  // Writes f(x, y, z) into the real part of every pixel of real space.
  template <class F>
  void fillWith(F f) {
    for (long z = 0; z < n().z; ++z)
      for (long y = 0; y < n().y; ++y)
        for (long x = 0; x < n().x; ++x) set(x, y, z, f(x, y, z));
  }
  void fill(double v) {
    fillWith([v](long, long, long) { return v; });
  }
  // Every real pixel equals v.
  ::testing::AssertionResult allEqual(double v) {
    for (long z = 0; z < n().z; ++z)
      for (long y = 0; y < n().y; ++y)
        for (long x = 0; x < n().x; ++x)
          if (get(x, y, z) != v)
            return ::testing::AssertionFailure()
                   << "(" << x << "," << y << "," << z << ") = " << get(x, y, z) << ", not " << v;
    return ::testing::AssertionSuccess();
  }
  // The stored bands of a float-band image, in buffer order.
  std::vector<float> floats() const {
    return std::vector<float>(m.ImageFloatImage,
                              m.ImageFloatImage + m.PixelPerImage * m.BandPerPixel);
  }
};

#endif
