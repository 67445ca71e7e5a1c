// The noise inputs the everyday-operation benchmarks share, made once and
// kept for the whole run:
//   benchNoise2D()        1024 x 1024
//   benchNoiseMap(which)  128^3, two different maps (which 0 or 1)
//   benchNoiseStack()     64 sections of 256 x 256
#ifndef ZEM_BENCH_NOISE_INPUTS_H
#define ZEM_BENCH_NOISE_INPUTS_H

#include "benchImage.h"

inline mrcImage* benchNoise2D() {
  static mrcImage* m = benchNoiseImage(1024, 1024, 1, 1);
  return m;
}
inline mrcImage* benchNoiseMap(int which) {
  static mrcImage* a = benchNoiseImage(128, 128, 128, 2);
  static mrcImage* b = benchNoiseImage(128, 128, 128, 3);
  return which == 0 ? a : b;
}
inline mrcImage* benchNoiseStack() {
  static mrcImage* m = benchNoiseImage(256, 256, 64, 4);
  return m;
}

#endif
