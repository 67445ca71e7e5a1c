// lmrcImagesTTest.cpp — Welch's t-test between two image sets, pixel by
// pixel (formulas, maps and messages in lmrcImagesTTest.h).
//
// The maps are worked line by line through zem::pixelMap, in parallel. A
// mode other than 0 or 1 is noted by the pixels that reach the test and
// reported once the pass is over, so that no thread ends the process in
// the middle of a parallel region; the maps are then dropped with the
// process.
#include "lmrcImagesTTest.h"

#include <atomic>
#include <cmath>

#include "betai.h"
#include "lmrcImagesStatDataGet.h"
#include "mrcImageSetStatistics.h"

namespace {

constexpr double kZeroVarianceT = 100.0;
constexpr double kTLimit = 1000.0;
constexpr double kDfFloor = 0.001;

// TTest and Prob at one pixel. False when the pixel reaches the mode test
// with a mode other than 0 or 1 (nothing is computed then).
struct WelchPixel {
  double n1, n2;
  long mode;

  bool operator()(double avg1, double var1, double avg2, double var2, double* t, double* prob) const {
    if (var1 == 0.0 && var2 == 0.0) {
      *t = avg1 > avg2 ? kZeroVarianceT : avg1 < avg2 ? -kZeroVarianceT : 0.0;
      return true;
    }
    if (mode != 0 && mode != 1) return false;
    const double a = var1 / n1, b = var2 / n2;
    double tv = (avg1 - avg2) / std::sqrt(a + b);
    double df = (a + b) * (a + b) / (a * a / (n1 - 1) + b * b / (n2 - 1));
    if (df < kDfFloor) df = 0.0;
    if (std::fabs(tv) > kTLimit) tv = std::copysign(kTLimit, tv);
    const double p = betai(static_cast<float>(df * 0.5), 0.5f, static_cast<float>(df / (df + tv * tv)));
    double P = mode == 0 ? 1.0 - p : p;
    if (tv < 0) P = -P;
    *t = tv;
    *prob = 100.0 * P;
    return true;
  }
};

}  // namespace

extern "C" {

void lmrcImagesTTest2(mrcImage* Prob, mrcImage* TTest, mrcImage* Avg1, mrcImage* Var1, long n1,
                      mrcImage* Avg2, mrcImage* Var2, long n2, long mode) {
  zem::createImageFrom(Prob, Avg1);
  zem::createImageFrom(TTest, Avg1);
  const WelchPixel welch{static_cast<double>(n1), static_cast<double>(n2), mode};
  std::atomic<bool> modeReached{false};
  mrcImage* const inputs[] = {Avg1, Var1, Avg2, Var2};
  mrcImage* const outputs[] = {Prob, TTest};
  zem::pixelMap(inputs, outputs, [&](const double (&in)[4], double (&out)[2]) {
    if (!welch(in[0], in[1], in[2], in[3], &out[1], &out[0]))
      modeReached.store(true, std::memory_order_relaxed);
  });
  if (modeReached.load()) zem::fatal("Not supported in TTest : %d \n", static_cast<int>(mode));
}

void lmrcImagesTTest(mrcImage* Prob, mrcImage* TTest, mrcImage* src1, long n1, mrcImage* src2,
                     long n2, long mode) {
  if (n2 < 2 || n1 < 2) zem::fatal("Image Number is too small\n");
  lmrcImagesStatDataGetInfo set1, set2;
  zem::requestAverageAndVariance(&set1);
  zem::requestAverageAndVariance(&set2);
  lmrcImagesStatDataGet(&set1, src1, n1, mode);
  lmrcImagesStatDataGet(&set2, src2, n2, mode);
  lmrcImagesTTest2(Prob, TTest, &set1.Avg, &set1.Var, n1, &set2.Avg, &set2.Var, n2, mode);
  zem::releaseStatistics(&set1);
  zem::releaseStatistics(&set2);
}

void lmrcImagesTTestFromFiles(mrcImage* Prob, mrcImage* TTest, char** files1, long n1,
                              char** files2, long n2, long mode) {
  if (n2 < 2 || n1 < 2) zem::fatal("Image Number is too small\n");
  lmrcImagesStatDataGetInfo set1, set2;
  zem::requestAverageAndVariance(&set1);
  zem::requestAverageAndVariance(&set2);
  lmrcImagesStatDataGetFromFiles(&set1, files1, n1, mode);
  lmrcImagesStatDataGetFromFiles(&set2, files2, n2, mode);
  lmrcImagesTTest2(Prob, TTest, &set1.Avg, &set1.Var, n1, &set2.Avg, &set2.Var, n2, mode);
  zem::releaseStatistics(&set1);
  zem::releaseStatistics(&set2);
}

}  // extern "C"
