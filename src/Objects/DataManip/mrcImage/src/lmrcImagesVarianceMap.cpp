// lmrcImagesVarianceMap.cpp — variance maps of two image sets (formulas,
// maps, text and messages in lmrcImagesVarianceMap.h). The maps are worked
// line by line and in parallel through zem::pixelMap.
#include "lmrcImagesVarianceMap.h"

#include <algorithm>
#include <cstdio>

#include "betai.h"
#include "lmrcImagesStatDataGet.h"
#include "mrcImageSetStatistics.h"

namespace {

// The description of the method, line by line as printed.
const char* const kInformation[] = {
    "---- Variance Map -----\n",
    "-- Algorithm\n",
    "   VarianceMap := VarinceOfAll/((VarianceOfDataSet1*n1+VarianceOfDataSet2*n2)/n1+n2)\n",
    "                  VarinceOfAll:      variance of all data from Set1 and Set2\n",
    "                  VarinceOfDataSet1: variance of all data from Set1 \n",
    "                  VarinceOfDataSet2: variance of all data from Set2 \n",
    "                  \n",
    "   \n",
    "   Kai-distribution: Kai^2 = SumOf (Xi - AvgOfXi)^2/sigma^2  \n",
    "                           = s^2*(n-1)/sigma^2  : degree of freedom n-1 \n",
    "                             when variables Xi are due to N(u, sigma^2)\n",
    "   Kai-distribution: Kai^2 = Kai1^2 + Kai2^2 : degree of freedom m1 + m2\n",
    "   F-distribution: F = (Kai1^2/k1)/(Kai2^2/k2)           : degree of freedom : (k1, k2)\n",
    "                       (s1^2/sigma1^2)/(s2^2/sigma2^2)   : degree of freedom : (k1-1, k2-1)\n",
    "   If sigma1 == sigma2, then                    \n",
    "                       s1^2/s2^2  (Variance Ratio)       : degree of freedom : (k1-1, k2-1)\n",
};

}  // namespace

extern "C" {

void lmrcImagesVarianceMapInformationPrint(FILE* fpt) {
  for (const char* line : kInformation) std::fputs(line, fpt);
}

// Of the averages only Avg is used, and only as the model for creating the two output images; the
// averages of the two sets and the last argument are ignored. The counts are not checked here, so
// a direct caller must keep n1 + n2 above 2, or df3 is not positive and the divisions by it break
// down.
void lmrcImagesVarianceMap2(mrcImage* Prob, mrcImage* Variance, mrcImage* Avg, mrcImage* Var,
                            mrcImage*, mrcImage* Var1, long n1, mrcImage*, mrcImage* Var2, long n2,
                            long) {
  zem::createImageFrom(Prob, Avg);
  zem::createImageFrom(Variance, Avg);
  // For n1 = 5 and n2 = 4 this gives df = 8, df1 = 4, df2 = 3 and df3 = 7.
  const double df = static_cast<double>(n1) + static_cast<double>(n2) - 1.0;
  const double df1 = static_cast<double>(n1) - 1.0, df2 = static_cast<double>(n2) - 1.0;
  const double df3 = df1 + df2;
  mrcImage* const inputs[] = {Var, Var1, Var2};
  mrcImage* const outputs[] = {Prob, Variance};
  zem::pixelMap(inputs, outputs, [=](const double (&in)[3], double (&out)[2]) {
    const double var = in[0], var1 = in[1], var2 = in[2];
    const double ratio = (var / df) / ((df1 * var1 + df2 * var2) / df3 / df3);
    const bool above = ratio > 1.0;
    // p is the tail of the F-distribution on the side where the ratio lies. Below 1 the degrees of
    // freedom swap places and the ratio is inverted, which turns the lower tail into an upper one.
    // A ratio of exactly 1 takes this second branch and so gets a negative sign.
    const double p = above ? betai(static_cast<float>(df3 * 0.5), static_cast<float>(df * 0.5),
                                   static_cast<float>(df3 / (df3 + df * ratio)))
                           : betai(static_cast<float>(df * 0.5), static_cast<float>(df3 * 0.5),
                                   static_cast<float>(df / (df + df3 * (1.0 / ratio))));
    // Doubling and folding leave the larger of p and 1 - p: p = 0.03 gives q = 0.06 and prob =
    // 0.97, p = 0.6 gives q = 1.2, then 0.8, and prob = 0.6. The map therefore holds magnitudes
    // from 50 to 100, the sign telling the side of 1.
    double q = 2.0 * p;
    if (q > 1.0) q = 2.0 - q;
    double prob = q * (-0.5) + 1.0;
    if (!above) prob = -prob;
    out[0] = 100.0 * prob;
    out[1] = ratio;
  });
}

void lmrcImagesVarianceMap(mrcImage* Prob, mrcImage* Variance, mrcImage* src1, long n1,
                           mrcImage* src2, long n2, long mode) {
  // A negative count becomes 0 so that the allocation and the copy ranges below stay valid; the
  // counts are not rejected until after the statistics.
  const long count1 = std::max(n1, 0L), count2 = std::max(n2, 0L);
  zem::Buffer<mrcImage> all = zem::allocateArray<mrcImage>(count1 + count2, "in lmrcImagesVarianceMap");
  // Only the records are copied; their Image pointers still lead to the pixels of src1 and src2.
  std::copy(src1, src1 + count1, all.get());
  std::copy(src2, src2 + count2, all.get() + count1);

  lmrcImagesStatDataGetInfo both, set1, set2;
  zem::requestAverageAndVariance(&both);
  zem::requestAverageAndVariance(&set1);
  zem::requestAverageAndVariance(&set2);
  zem::imageSetStatistics(&both, all.get(), count1 + count2, 0);
  zem::imageSetStatistics(&set1, src1, n1, 0);
  zem::imageSetStatistics(&set2, src2, n2, 0);
  if (n2 < 2 || n1 < 2) {
    std::fputs("Image Number is too small\n", stderr);
    lmrcImagesVarianceMapInformationPrint(stderr);
    zem::fatalExit("Image Number is too small\n");
  }
  lmrcImagesVarianceMap2(Prob, Variance, &both.Avg, &both.Var, &set1.Avg, &set1.Var, n1, &set2.Avg,
                         &set2.Var, n2, mode);
  // The maps inside these sets are inputs of the call above, so they can be released only after
  // it.
  zem::releaseStatistics(&both);
  zem::releaseStatistics(&set1);
  zem::releaseStatistics(&set2);
}

}  // extern "C"
