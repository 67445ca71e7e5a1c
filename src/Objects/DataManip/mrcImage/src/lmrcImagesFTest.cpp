// lmrcImagesFTest.cpp — the F-test of two image sets' variances, pixel by
// pixel (formulas, maps and messages in lmrcImagesFTest.h). The maps are
// worked line by line and in parallel through zem::pixelMap.
#include "lmrcImagesFTest.h"

#include "betai.h"
#include "lmrcImagesStatDataGet.h"
#include "mrcImageSetStatistics.h"

extern "C" {

void lmrcImagesFTest2(mrcImage* FProb, mrcImage* FValue, mrcImage* Avg1, mrcImage* Var1, long n1,
                      mrcImage*, mrcImage* Var2, long n2, long) {
  // Comes before Avg1 is touched: lmrcImagesFTest passes averages that were not made when a set
  // has fewer than two images.
  if (n2 < 2 || n1 < 2) zem::fatal("Image Number is too small\n");
  zem::createImageFrom(FProb, Avg1);
  zem::createImageFrom(FValue, Avg1);
  const double df1 = static_cast<double>(n1) - 1.0, df2 = static_cast<double>(n2) - 1.0;
  mrcImage* const inputs[] = {Var1, Var2};
  mrcImage* const outputs[] = {FProb, FValue};
  zem::pixelMap(inputs, outputs, [df1, df2](const double (&in)[2], double (&out)[2]) {
    const double var1 = in[0], var2 = in[1];
    // The larger variance goes on top, so F is at least 1 for unequal variances, and the degrees
    // of freedom swap with it: variances 2 and 6 with n1 = 11, n2 = 21 give F = 3, nu1 = 20, nu2 =
    // 10.
    const bool firstLarger = var1 > var2;
    const double F = firstLarger ? var1 / var2 : var2 / var1;
    const double nu1 = firstLarger ? df1 : df2, nu2 = firstLarger ? df2 : df1;
    // Upper tail of the F distribution as an incomplete beta; the numbers above give x = 10 / (10
    // + 60).
    const double p = betai(static_cast<float>(nu2 * 0.5), static_cast<float>(nu1 * 0.5),
                           static_cast<float>(nu2 / (nu2 + nu1 * F)));
    double P = 2.0 * p;
    // Doubling makes the test two-sided; a tail of 0.6 gives 1.2, folded to 0.8.
    if (P > 1.0) P = 2.0 - P;
    out[0] = P;
    out[1] = F;
  });
}

void lmrcImagesFTest(mrcImage* FProb, mrcImage* FValue, mrcImage* src1, long n1, mrcImage* src2,
                     long n2, long mode) {
  lmrcImagesStatDataGetInfo set1, set2;
  zem::requestAverageAndVariance(&set1);
  zem::requestAverageAndVariance(&set2);
  // Minimum 0 leaves refusing a count of 0 or 1 to lmrcImagesFTest2.
  zem::imageSetStatistics(&set1, src1, n1, 0);
  zem::imageSetStatistics(&set2, src2, n2, 0);
  lmrcImagesFTest2(FProb, FValue, &set1.Avg, &set1.Var, n1, &set2.Avg, &set2.Var, n2, mode);
  zem::releaseStatistics(&set1);
  zem::releaseStatistics(&set2);
}

}  // extern "C"
