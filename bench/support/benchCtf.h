// The CTF workload shared by the transform benchmarks and the peer timings:
//   benchMicroscope()        the microscope (300 kV, 1.5 um defocus, Cs 2.7 mm,
//                            10 % amplitude contrast, envelope and window on)
//   BenchFftwPair p(image, nx, ny)
//                            FFTW r2c and c2r plans of an nx x ny float image,
//                            measured once (FFTW_MEASURE) on buffers kept for
//                            the whole run: p.real holds the image, the
//                            forward transform writes p.coefficients
//                            (ny rows of nx / 2 + 1), the backward one p.back.
// The thread count of the plans is the caller's (fftwf_plan_with_nthreads
// before constructing, where the threaded library is linked).
#ifndef ZEM_BENCH_CTF_H
#define ZEM_BENCH_CTF_H

#include <fftw3.h>

#include <cstddef>
#include <cstring>

#include "ctfInfo.h"

inline ctfInfo benchMicroscope() {
  ctfInfo c{};
  c.kV = 300;
  c.defocus = 15000;
  c.Cs = 2.7f;
  c.ratioOfAmpToPhase = 0.1f;
  c.Ain = 0.02f;
  c.Cc = 2.7f;
  c.dE = 1.0f;
  c.flagWin = 1;
  c.CutLow = 0.3f;
  c.CutHigh = 0.45f;
  return c;
}

struct BenchFftwPair {
  int nx, ny;
  float* real;
  fftwf_complex* coefficients;
  float* back;
  fftwf_plan forward, backward;

  BenchFftwPair(const float* image, int width, int height) : nx(width), ny(height) {
    const size_t pixels = static_cast<size_t>(nx) * static_cast<size_t>(ny);
    real = fftwf_alloc_real(pixels);
    back = fftwf_alloc_real(pixels);
    coefficients = fftwf_alloc_complex(static_cast<size_t>(nx / 2 + 1) * static_cast<size_t>(ny));
    // Measuring overwrites the arrays: the image is copied in afterwards.
    forward = fftwf_plan_dft_r2c_2d(ny, nx, real, coefficients, FFTW_MEASURE);
    backward = fftwf_plan_dft_c2r_2d(ny, nx, coefficients, back, FFTW_MEASURE);
    std::memcpy(real, image, sizeof(float) * pixels);
  }
  BenchFftwPair(const BenchFftwPair&) = delete;
  BenchFftwPair& operator=(const BenchFftwPair&) = delete;
  ~BenchFftwPair() {
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(backward);
    fftwf_free(real);
    fftwf_free(back);
    fftwf_free(coefficients);
  }
};

#endif
