// The micrograph of the CTF-estimation benchmarks, simulated once and kept
// for the whole run: 4096 x 4096, 300 kV, 1.1 A pixels, 2 um defocus, 600 A
// astigmatism at 35 degrees, signal-to-noise 0.1 (ctfSimulation.h).
#ifndef ZEM_BENCH_MICROGRAPH_H
#define ZEM_BENCH_MICROGRAPH_H

#include "ctfSimulation.h"
#include "mrcImage.h"

inline mrcImage* benchMicrograph4096() {
  static mrcImage* image = [] {
    mrcImage* m = new mrcImage;
    zemtest::simulateMicrograph(m, zemtest::CtfCase{4096, 1.1, 300, 20000, 600, 35, 0.1, 11});
    return m;
  }();
  return image;
}

#endif
