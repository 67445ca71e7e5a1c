// Variance maps: the ratio with its pooled term divided by df3 twice, the
// sign and size of the probability, the worked numbers, the whole chain,
// the sixteen-line description and the count test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "imageSetFixture.h"
#include "lmrcImagesVarianceMap.h"
#include "mrcImage.h"
#include "testImage.h"

namespace {

const std::string kDescription =
    "---- Variance Map -----\n"
    "-- Algorithm\n"
    "   VarianceMap := VarinceOfAll/((VarianceOfDataSet1*n1+VarianceOfDataSet2*n2)/n1+n2)\n"
    "                  VarinceOfAll:      variance of all data from Set1 and Set2\n"
    "                  VarinceOfDataSet1: variance of all data from Set1 \n"
    "                  VarinceOfDataSet2: variance of all data from Set2 \n"
    "                  \n"
    "   \n"
    "   Kai-distribution: Kai^2 = SumOf (Xi - AvgOfXi)^2/sigma^2  \n"
    "                           = s^2*(n-1)/sigma^2  : degree of freedom n-1 \n"
    "                             when variables Xi are due to N(u, sigma^2)\n"
    "   Kai-distribution: Kai^2 = Kai1^2 + Kai2^2 : degree of freedom m1 + m2\n"
    "   F-distribution: F = (Kai1^2/k1)/(Kai2^2/k2)           : degree of freedom : (k1, k2)\n"
    "                       (s1^2/sigma1^2)/(s2^2/sigma2^2)   : degree of freedom : (k1-1, k2-1)\n"
    "   If sigma1 == sigma2, then                    \n"
    "                       s1^2/s2^2  (Variance Ratio)       : degree of freedom : (k1-1, k2-1)\n";

struct MapRows {
  TestImage avg, var, avg1, var1, avg2, var2, prob, ratio;
  explicit MapRows(int n)
      : avg(n, 1, 1, mrcDoubleImage), var(n, 1, 1, mrcDoubleImage), avg1(n, 1, 1, mrcDoubleImage),
        var1(n, 1, 1, mrcDoubleImage), avg2(n, 1, 1, mrcDoubleImage), var2(n, 1, 1, mrcDoubleImage) {}
  void run(long n1, long n2) {
    // Made anew by every run.
    mrcImageFree(prob, "");
    mrcImageFree(ratio, "");
    lmrcImagesVarianceMap2(prob, ratio, avg, var, avg1, var1, n1, avg2, var2, n2, 0);
  }
};

// I_x(2, b) = 1 - (1 - x)^b (1 + b x), from I_x(1, b) = 1 - (1 - x)^b and
// I_x(a + 1, b) = I_x(a, b) - x^a (1 - x)^b / (a B(a, b)) with B(1, b) = 1/b.
double incompleteBetaA2(double b, double x) { return 1 - std::pow(1 - x, b) * (1 + b * x); }

TEST(VarianceMap2, WorkedNumbers) {
  // n1 = n2 = 3: df = 5, df1 = df2 = 2, df3 = 4.
  // Pixel 0: var 6, var1 = var2 = 2: (6/5) / ((4 + 4) / 4 / 4) = 1.2 / 0.5
  //   = 2.4 > 1: p = I_x(2, 2.5) at x = 4 / (4 + 5 * 2.4) = 0.25; 2p < 1,
  //   so Prob = 100 (1 - p).
  // Pixel 1: var 1, var1 = var2 = 4: 0.2 / 1 = 0.2: p = I_x(2.5, 2) at
  //   x = 5 / (5 + 4 / 0.2) = 0.2, which is 1 - I_0.8(2, 2.5); Prob negative.
  // Pixel 2: var 2.5, var1 = var2 = 2: 0.5 / 0.5 = 1, the second branch.
  MapRows r(3);
  setRow(r.var, {6, 1, 2.5});
  setRow(r.var1, {2, 4, 2});
  setRow(r.var2, {2, 4, 2});
  r.run(3, 3);
  EXPECT_NEAR(r.ratio.get(0, 0, 0), 2.4, 1e-12);
  EXPECT_NEAR(r.prob.get(0, 0, 0), 100 * (1 - incompleteBetaA2(2.5, 0.25)), 1e-5);
  EXPECT_NEAR(r.ratio.get(1, 0, 0), 0.2, 1e-12);
  EXPECT_NEAR(r.prob.get(1, 0, 0), -100 * incompleteBetaA2(2.5, 0.8), 1e-5);
  EXPECT_EQ(r.ratio.get(2, 0, 0), 1);
  EXPECT_LT(r.prob.get(2, 0, 0), -50);
}

TEST(VarianceMap2, ProbabilityIsSignedAndNeverInsideFifty) {
  const int n = 200;
  MapRows r(n);
  std::vector<double> var(n);
  for (int x = 0; x < n; ++x) var[x] = std::exp(-6 + 12.0 * x / n);
  setRow(r.var, var);
  setRow(r.var1, std::vector<double>(n, 1.5));
  setRow(r.var2, std::vector<double>(n, 0.5));
  for (auto counts : {std::pair<long, long>{3, 3}, {2, 9}, {40, 25}}) {
    r.run(counts.first, counts.second);
    for (int x = 0; x < n; ++x) {
      const double prob = r.prob.get(x, 0, 0);
      EXPECT_GE(std::fabs(prob), 50) << x;
      EXPECT_LE(std::fabs(prob), 100) << x;
      EXPECT_EQ(prob > 0, r.ratio.get(x, 0, 0) > 1) << x;
    }
  }
}

TEST(VarianceMap, WholeChain) {
  // {1, 2, 3} and {4, 5, 6}: var1 = var2 = 1; all six: mean 3.5, variance
  // 17.5 / 5 = 3.5. Ratio (3.5 / 5) / ((2 + 2) / 4 / 4) = 0.7 / 0.25 = 2.8;
  // p = I_x(2, 2.5) at x = 4 / (4 + 5 * 2.8) = 2/9; Prob = 100 (1 - p).
  ImageSet first({1, 2, 3}, 3, 2, mrcFloatImage), second({4, 5, 6}, 3, 2, mrcFloatImage);
  TestImage prob, ratio;
  lmrcImagesVarianceMap(prob, ratio, first.data(), 3, second.data(), 3, 0);
  EXPECT_EQ(ratio.m.Header.Cont.Mode, mrcFloatImage);
  for (long y = 0; y < 2; ++y)
    for (long x = 0; x < 3; ++x) {
      EXPECT_NEAR(ratio.get(x, y, 0), 2.8, 1e-6);
      EXPECT_NEAR(prob.get(x, y, 0), 100 * (1 - incompleteBetaA2(2.5, 2.0 / 9)), 1e-4);
    }
  EXPECT_TRUE(first.m[0].Image != nullptr) << "the inputs keep their pixels";
  EXPECT_EQ(pixel(&second.m[2], 0, 0, 0), 6);
}

TEST(VarianceMap, DescriptionIsTheSixteenLines) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  lmrcImagesVarianceMapInformationPrint(f);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(f);
  EXPECT_EQ(text, kDescription);
}

TEST(VarianceMapDeath, TooFewImagesAfterTheStatistics) {
  useThreadsafeDeathTests();
  ImageSet one({1}), three({1, 2, 3});
  TestImage prob, ratio;
  EXPECT_EXIT(lmrcImagesVarianceMap(prob, ratio, one.data(), 1, three.data(), 3, 0),
              ::testing::ExitedWithCode(1), exactly("Image Number is too small\n" + kDescription));
  EXPECT_EXIT(lmrcImagesVarianceMap(prob, ratio, three.data(), 3, one.data(), 0, 0),
              ::testing::ExitedWithCode(1), exactly("Image Number is too small\n" + kDescription));
  // The combined set's statistics come first: sizes that differ across the
  // two sets are reported before the count.
  ImageSet wide({1}, 3, 2);
  EXPECT_EXIT(lmrcImagesVarianceMap(prob, ratio, three.data(), 3, wide.data(), 1, 0),
              ::testing::ExitedWithCode(1),
              exactly("Image size is different in lmrcImagesStatDataGet : image 3 is 3x2x1, image 0 "
                      "is 2x2x1\n"));
}

}  // namespace
