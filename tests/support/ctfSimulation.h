// Micrographs of known CTF for the estimator's accuracy checks and
// benchmarks: a textured specimen (white density plus Gaussian blobs of
// particle size) recorded through the library's own CTF observation
// (lmrcImageCTFObservation, astigmatic evaluator, a mild spatial-coherence
// envelope), plus white Gaussian noise at a given signal-to-noise ratio per
// pixel (variance of the recorded signal over the variance of the noise).
// Deterministic for a seed.
//
//   zemtest::CtfCase c{1024, 1.2, 300, 15000, 800, 30, 0.1, 7};   (phase shift 0)
//   mrcImage micrograph;
//   zemtest::simulateMicrograph(&micrograph, c);
//   ... mrcImageFree(&micrograph, "") ...
#ifndef ZEM_TEST_CTF_SIMULATION_H
#define ZEM_TEST_CTF_SIMULATION_H

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ctfInfo.h"
#include "lmrcImageCTFObservation.h"
#include "mrcImage.h"

namespace zemtest {

struct CtfCase {
  int size;              // pixels along x and y
  double pixelSize;      // Angstrom
  double kV;
  double defocus;        // mean defocus, Angstrom
  double astigmatism;    // defocus1 - defocus2, Angstrom
  double angle;          // degrees of defocus1 from x
  double snr;            // signal variance / noise variance per pixel
  unsigned seed;
  double phaseShift = 0;  // degrees of additional phase shift (phase plate)
  unsigned noiseSeed = 0; // 0: derived from seed; else the noise's own seed
  double defocus1() const { return defocus + 0.5 * astigmatism; }
  double defocus2() const { return defocus - 0.5 * astigmatism; }
};

inline ctfInfo simulationCtf(const CtfCase& c) {
  ctfInfo ctf;
  std::memset(&ctf, 0, sizeof ctf);
  ctf.kV = static_cast<float>(c.kV);
  ctf.Cs = 2.7f;
  // Amplitude contrast 0.07; a phase shift adds to its phase atan(ratio).
  const double phase = std::atan(0.07 / std::sqrt(1.0 - 0.07 * 0.07)) + c.phaseShift * 3.14159265358979323846 / 180.0;
  ctf.ratioOfAmpToPhase = static_cast<float>(std::tan(phase));
  ctf.Ain = 0.02f;  // mrad: rings fade at high frequency and large defocus
  ctf.defocus = static_cast<float>(c.defocus);
  ctf.flagAstigmatism = 1;
  ctf.defocus2D[0] = static_cast<float>(c.defocus1());
  ctf.defocus2D[1] = static_cast<float>(c.defocus2());
  ctf.defocus0axis = static_cast<float>(c.angle);
  return ctf;
}

// The specimen: unit white density plus blobs of 15 A radius at random
// places (one per 60 x 60 A), so that low frequencies carry more power.
inline void simulateSpecimen(mrcImage* out, const CtfCase& c) {
  std::memset(out, 0, sizeof *out);
  out->Header.Cont.N = {c.size, c.size, 1};
  out->Header.Cont.Mode = mrcFloatImage;
  const float px = static_cast<float>(c.pixelSize);
  out->Header.Cont.Length = {px, px, px};
  mrcInit(out, nullptr);
  float* v = reinterpret_cast<float*>(out->Image);
  std::mt19937_64 random(c.seed);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  const size_t n = static_cast<size_t>(c.size) * c.size;
  for (size_t i = 0; i < n; ++i) v[i] = gauss(random);
  const double sigma = 15.0 / c.pixelSize;
  const int reach = static_cast<int>(std::ceil(3 * sigma));
  const double area = (c.size * c.pixelSize) * (c.size * c.pixelSize);
  const long blobs = static_cast<long>(area / (60.0 * 60.0));
  std::uniform_real_distribution<double> place(0.0, c.size);
  std::vector<float> kernel((2 * reach + 1) * (2 * reach + 1));
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx)
      kernel[(dy + reach) * (2 * reach + 1) + dx + reach] =
          static_cast<float>(2.0 * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma)));
  for (long b = 0; b < blobs; ++b) {
    const int cx = static_cast<int>(place(random)), cy = static_cast<int>(place(random));
    for (int dy = -reach; dy <= reach; ++dy) {
      const int y = cy + dy;
      if (y < 0 || y >= c.size) continue;
      for (int dx = -reach; dx <= reach; ++dx) {
        const int x = cx + dx;
        if (x < 0 || x >= c.size) continue;
        v[static_cast<size_t>(y) * c.size + x] += kernel[(dy + reach) * (2 * reach + 1) + dx + reach];
      }
    }
  }
}

// The recorded micrograph (float image) of case c.
inline void simulateMicrograph(mrcImage* out, const CtfCase& c) {
  mrcImage specimen;
  simulateSpecimen(&specimen, c);
  ctfInfo ctf = simulationCtf(c);
  std::memset(out, 0, sizeof *out);
  lmrcImageCTFObservation(out, &specimen, &ctf, 0x10);
  mrcImageFree(&specimen, "");
  float* v = reinterpret_cast<float*>(out->Image);
  const size_t n = static_cast<size_t>(c.size) * c.size;
  double sum = 0.0, sum2 = 0.0;
  for (size_t i = 0; i < n; ++i) {
    sum += v[i];
    sum2 += static_cast<double>(v[i]) * v[i];
  }
  const double mean = sum / n, variance = sum2 / n - mean * mean;
  std::mt19937_64 random(c.noiseSeed != 0 ? c.noiseSeed : c.seed * 7919u + 17u);
  std::normal_distribution<double> gauss(0.0, std::sqrt(variance / c.snr));
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(v[i] + gauss(random));
}

}  // namespace zemtest

#endif
