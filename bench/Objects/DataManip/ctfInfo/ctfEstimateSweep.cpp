// Accuracy sweep of ctfEstimate on simulated micrographs (ctfSimulation.h):
// random cases over size, voltage, defocus 0.5 to 4 um, astigmatism 0 to
// 2000 A at random angles and signal-to-noise 0.1 or 0.02 per pixel. Prints
// one line per case and the median and 95th percentile of the relative
// defocus error and of the angle error where the astigmatism exceeds 200 A.
//
//   ctf_estimate_sweep [cases [size [seed [box [snr [high [margin]]]]]]]
//     size 0: 1024, 2048, 4096 in turn; box 0: the estimator's choice;
//     snr 0: 0.1 or 0.02 at random, else that signal-to-noise for every case;
//     high: the band's high-resolution end in Angstrom (omitted: the default);
//     margin: pixels simulated around the micrograph and cut off, so that
//     it is not periodic as the simulated field is (default 0)
// (scripts/ctf-sweep.sh builds it and runs each size). The last column is
// the estimate's CPU time in seconds.
//
// A case off by more than 2 % is estimated once more with the defocus
// search confined to 3 % around the true mean defocus, and the two scores
// compared: when the confined fit scores higher, the estimator's own score
// prefers the truth and the search missed it ("search"); otherwise the
// score itself prefers the wrong answer ("score").
#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "ctfEstimate.h"
#include "ctfSimulation.h"

namespace {

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * v.size())) - 1);
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  const int cases = argc > 1 ? std::atoi(argv[1]) : 24;
  const int fixedSize = argc > 2 ? std::atoi(argv[2]) : 0;
  const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1u;
  const long box = argc > 4 ? std::atol(argv[4]) : 0;
  const double fixedSnr = argc > 5 ? std::atof(argv[5]) : 0.0;
  const double high = argc > 6 ? std::atof(argv[6]) : -1.0;
  const int margin = argc > 7 ? std::max(0, std::atoi(argv[7])) : 0;
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> defocusErrors, angleErrors;
  int missed = 0, angleMissed = 0, searchMissed = 0;
  std::printf(
      "size px kV snr defocus1 defocus2 angle | fit1 fit2 angle | err1%% err2%% angleErr score res cpu-seconds"
      " [miss: score near the truth]\n");
  for (int i = 0; i < cases; ++i) {
    zemtest::CtfCase c;
    c.size = fixedSize > 0 ? fixedSize : (i % 3 == 0 ? 1024 : i % 3 == 1 ? 2048 : 4096);
    c.pixelSize = 1.0 + 0.5 * unit(random);
    c.kV = unit(random) < 0.5 ? 200.0 : 300.0;
    c.defocus = 5000.0 + 35000.0 * unit(random);
    c.astigmatism = 2000.0 * unit(random);
    c.angle = 180.0 * unit(random);
    c.snr = unit(random) < 0.5 ? 0.1 : 0.02;
    if (fixedSnr > 0.0) c.snr = fixedSnr;
    c.seed = seed * 1000u + static_cast<unsigned>(i);
    mrcImage micrograph;
    if (margin > 0) {
      zemtest::CtfCase wide = c;
      wide.size = c.size + 2 * margin;
      mrcImage field;
      zemtest::simulateMicrograph(&field, wide);
      std::memset(&micrograph, 0, sizeof micrograph);
      micrograph.Header = field.Header;
      micrograph.Header.Cont.N = {c.size, c.size, 1};
      mrcInit(&micrograph, nullptr);
      for (int y = 0; y < c.size; ++y)
        std::memcpy(reinterpret_cast<float*>(micrograph.Image) + static_cast<size_t>(y) * c.size,
                    reinterpret_cast<float*>(field.Image) + static_cast<size_t>(y + margin) * wide.size + margin,
                    sizeof(float) * c.size);
      mrcImageFree(&field, "");
    } else {
      zemtest::simulateMicrograph(&micrograph, c);
    }
    ctfEstimateInfo info;
    ctfEstimateInfoDefault(&info);
    info.kV = c.kV;
    info.Cs = 2.7;
    info.amplitudeContrast = 0.07;
    if (box > 0) info.box = box;
    if (high >= 0.0) info.highResolution = high;
    ctfEstimateResult fit;
    const std::clock_t t0 = std::clock();
    ctfEstimate(&fit, &micrograph, &info, 0);
    const double seconds = static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
    const double e1 = (fit.defocus1 - c.defocus1()) / c.defocus1();
    const double e2 = (fit.defocus2 - c.defocus2()) / c.defocus2();
    double angleError = NAN;
    if (c.astigmatism > 200.0) {
      angleError = std::fabs(std::remainder(fit.astigmatismAngle - c.angle, 180.0));
      angleErrors.push_back(angleError);
      if (angleError > 3.0) ++angleMissed;
    }
    const bool off = std::fabs(e1) > 0.02 || std::fabs(e2) > 0.02;
    defocusErrors.push_back(std::fabs(e1));
    defocusErrors.push_back(std::fabs(e2));
    std::printf("%d %.2f %.0f %.2f %.0f %.0f %.1f | %.0f %.0f %.1f | %.2f %.2f %.1f %.3f %.1f %.2f", c.size,
                c.pixelSize, c.kV, c.snr, c.defocus1(), c.defocus2(), c.angle, fit.defocus1, fit.defocus2,
                fit.astigmatismAngle, 100 * e1, 100 * e2, angleError, fit.score, fit.resolution, seconds);
    if (off) {
      ++missed;
      ctfEstimateInfo near = info;
      near.defocusMin = 0.97 * c.defocus;
      near.defocusMax = 1.03 * c.defocus;
      ctfEstimateResult confined;
      ctfEstimate(&confined, &micrograph, &near, 0);
      const bool search = confined.score > fit.score;
      if (search) ++searchMissed;
      std::printf(" [miss: %.4f %s]", confined.score, search ? "search" : "score");
      ctfEstimateResultFree(&confined);
    }
    std::printf("\n");
    std::fflush(stdout);
    ctfEstimateResultFree(&fit);
    mrcImageFree(&micrograph, "");
  }
  std::printf("defocus |error|: median %.3f %%, 95th percentile %.3f %% (%zu values)\n",
              100 * percentile(defocusErrors, 0.5), 100 * percentile(defocusErrors, 0.95), defocusErrors.size());
  std::printf("angle |error| (astigmatism > 200 A): median %.2f deg, 95th percentile %.2f deg, max %.2f deg (%zu cases)\n",
              percentile(angleErrors, 0.5), percentile(angleErrors, 0.95), percentile(angleErrors, 1.0),
              angleErrors.size());
  std::printf("cases with a defocus off by more than 2 %%: %d of %d; angle off by more than 3 deg: %d of %zu\n", missed,
              cases, angleMissed, angleErrors.size());
  std::printf("of the defocus misses, the score prefers a fit near the truth (search misses): %d; the wrong answer: %d\n",
              searchMissed, missed - searchMissed);
  return 0;
}
