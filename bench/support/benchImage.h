// The image record of every benchmark: owned, released on scope exit.
//   BenchImage out;                    an empty output record
//   BenchImage img(nx, ny, nz[, mode]); made the library's way (mrcInit),
//                                      pixel length 1, zero pixels
#ifndef ZEM_BENCH_IMAGE_H
#define ZEM_BENCH_IMAGE_H

#include <cstdlib>
#include <cstring>

#include "mrcImage.h"

struct BenchImage {
  mrcImage m;
  BenchImage() { std::memset(&m, 0, sizeof m); }
  BenchImage(int nx, int ny, int nz, long mode = mrcFloatImage) : BenchImage() {
    m.Header.Cont.N = {nx, ny, nz};
    m.Header.Cont.Mode = static_cast<mrcImageMode>(mode);
    m.Header.Cont.Length = {1.0f, 1.0f, 1.0f};
    mrcInit(&m, nullptr);
  }
  BenchImage(const BenchImage&) = delete;
  BenchImage& operator=(const BenchImage&) = delete;
  ~BenchImage() {
    mrcImageFree(&m, "bench");
    std::free(m.Tailer);
  }
  float* data() { return m.ImageFloatImage; }
};

#endif
