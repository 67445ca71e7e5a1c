// A test image built by hand: header N and Mode, derived sizes from the
// mode table, a zero-filled buffer from memoryAllocate. The record is
// released (pixels and tailers) when the object goes out of scope.
#ifndef ZEM_TEST_SERVICE_TEST_IMAGE_H
#define ZEM_TEST_SERVICE_TEST_IMAGE_H

#include <cstdlib>
#include <cstring>

#include "mrcImage.h"
#include "mrcImageModeTable.h"
#include "zemUtil.h"

struct TestImage {
  mrcImage m;

  TestImage(int nx, int ny, int nz, long mode) {
    std::memset(&m, 0, sizeof m);
    m.Header.Cont.N.x = nx;
    m.Header.Cont.N.y = ny;
    m.Header.Cont.N.z = nz;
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
  }
  TestImage(const TestImage&) = delete;
  TestImage& operator=(const TestImage&) = delete;

  mrcImage* operator->() { return &m; }
  mrcImage* get() { return &m; }
};

#endif
