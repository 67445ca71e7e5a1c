// The image record of every benchmark: owned, released on scope exit.
//   BenchImage out;                    an empty output record
//   BenchImage img(nx, ny, nz[, mode]); made the library's way (mrcInit),
//                                      pixel length 1, zero pixels
//   benchNoiseImage(nx, ny, nz, seed)  a float image of noise uniform in
//                                      [-1, 1) from splitmix64, kept for the
//                                      whole run (a plain linear congruential
//                                      sequence has a structured spectrum
//                                      that makes transforms of it
//                                      unrepresentative)
#ifndef ZEM_BENCH_IMAGE_H
#define ZEM_BENCH_IMAGE_H

#include <cstdint>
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

inline mrcImage* benchNoiseImage(int nx, int ny, int nz, uint64_t seed) {
  BenchImage* im = new BenchImage(nx, ny, nz);
  uint64_t s = seed;
  for (long i = 0; i < long(nx) * ny * nz; ++i) {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    im->data()[i] = static_cast<float>(static_cast<double>(z >> 11) * 0x1.0p-52 - 1.0);
  }
  return &im->m;
}

#endif
