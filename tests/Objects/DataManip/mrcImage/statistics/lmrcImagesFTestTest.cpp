// F-test maps: the larger variance over the smaller with its degrees of
// freedom, the two-sided folding, the probabilities against the closed
// forms of F(2, 2) and F(1, 2), zero variances, and the count test that
// comes after the statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imageSetFixture.h"
#include "lmrcImagesFTest.h"
#include "mrcImage.h"
#include "testImage.h"

namespace {

struct FTestRows {
  TestImage avg1, var1, avg2, var2, prob, f;
  explicit FTestRows(int n)
      : avg1(n, 1, 1, mrcDoubleImage), var1(n, 1, 1, mrcDoubleImage), avg2(n, 1, 1, mrcDoubleImage),
        var2(n, 1, 1, mrcDoubleImage) {}
  void run(long n1, long n2) {
    // Made anew by every run.
    mrcImageFree(prob, "");
    mrcImageFree(f, "");
    lmrcImagesFTest2(prob, f, avg1, var1, n1, avg2, var2, n2, 0);
  }
};

TEST(FTest2, FTwoTwoIsTheClosedForm) {
  // n1 = n2 = 3: nu1 = nu2 = 2, and the upper tail of F(2, 2) beyond f is
  // 1 / (1 + f), so FProb = 2 / (1 + F).
  const std::vector<double> var1 = {4, 1, 2.5, 100, 3}, var2 = {1, 9, 1, 0.5, 3};
  FTestRows r(5);
  setRow(r.var1, var1);
  setRow(r.var2, var2);
  setRow(r.avg1, {7, -7, 1e9, 0, 3});  // the averages are not read
  r.run(3, 3);
  for (int x = 0; x < 5; ++x) {
    const double F = std::max(var1[x], var2[x]) / std::min(var1[x], var2[x]);
    EXPECT_NEAR(r.f.get(x, 0, 0), F, 1e-12) << x;
    EXPECT_NEAR(r.prob.get(x, 0, 0), 2 / (1 + F), 1e-6) << x;
  }
  EXPECT_NEAR(r.prob.get(4, 0, 0), 1, 1e-6) << "equal variances";
}

TEST(FTest2, TheLargerVarianceBringsItsOwnDegreesOfFreedom) {
  // var1 = 2 (n1 = 3), var2 = 8 (n2 = 2): F = 8 / 2 = 4 with nu1 = n2 - 1 = 1
  // and nu2 = n1 - 1 = 2. F(1, 2) is the square of Student's t with 2
  // degrees of freedom: its upper tail beyond 4 is 1 - 2 / sqrt(2 + 4), so
  // FProb = 2 (1 - 2 / sqrt(6)) = 0.3670068. The swapped degrees of freedom
  // would give 2/3 (below).
  FTestRows r(2);
  setRow(r.var1, {2, 8});
  setRow(r.var2, {8, 2});
  r.run(3, 2);
  EXPECT_EQ(r.f.get(0, 0, 0), 4);
  EXPECT_NEAR(r.prob.get(0, 0, 0), 2 * (1 - 2 / std::sqrt(6.0)), 1e-6);
  // The same variances the other way round: nu1 = n1 - 1 = 2, nu2 = 1; the
  // upper tail of F(2, 1) = 1 / F(1, 2) beyond 4 is P(F(1, 2) < 1/4) =
  // P(|t| < 1/2) on 2 degrees of freedom = (1/2) / sqrt(2 + 1/4) = 1/3.
  EXPECT_EQ(r.f.get(1, 0, 0), 4);
  EXPECT_NEAR(r.prob.get(1, 0, 0), 2.0 / 3, 1e-6);
}

TEST(FTest2, ZeroVariancesFollowTheDivision) {
  FTestRows r(2);
  setRow(r.var1, {0, 5});
  setRow(r.var2, {0, 0});
  r.run(4, 4);
  EXPECT_TRUE(std::isnan(r.f.get(0, 0, 0)));
  EXPECT_TRUE(std::isnan(r.prob.get(0, 0, 0)));
  EXPECT_TRUE(std::isinf(r.f.get(1, 0, 0)));
  EXPECT_EQ(r.prob.get(1, 0, 0), 0);
}

TEST(FTest, WholeChain) {
  // {1, 2, 3}: variance 1; {0, 2, 4}: variance 4. F = 4 on F(2, 2):
  // FProb = 2 / 5.
  ImageSet first({1, 2, 3}, 3, 2, mrcFloatImage), second({0, 2, 4}, 3, 2, mrcFloatImage);
  TestImage prob, f;
  lmrcImagesFTest(prob, f, first.data(), 3, second.data(), 3, 0);
  EXPECT_TRUE(f.allEqual(4));
  EXPECT_NEAR(prob.get(2, 1, 0), 0.4, 1e-6);
  EXPECT_EQ(prob.m.Header.Cont.Mode, mrcFloatImage);
}

TEST(FTestDeath, CountTestComesAfterTheStatistics) {
  useThreadsafeDeathTests();
  ImageSet one({1}), two({1, 2});
  TestImage prob, f;
  EXPECT_EXIT(lmrcImagesFTest(prob, f, one.data(), 1, two.data(), 2, 0), ::testing::ExitedWithCode(1),
              exactly("Image Number is too small\n"));
  EXPECT_EXIT(lmrcImagesFTest(prob, f, two.data(), 2, one.data(), 1, 0), ::testing::ExitedWithCode(1),
              exactly("Image Number is too small\n"));
  // A set whose sizes differ is reported by the statistics of the first set
  // before the second set's count is looked at.
  ImageSet wide({1}, 3, 2);
  std::vector<mrcImage> mixed = {two.m[0], wide.m[0]};
  EXPECT_EXIT(lmrcImagesFTest(prob, f, mixed.data(), 2, one.data(), 1, 0),
              ::testing::ExitedWithCode(1),
              exactly("Image size is different in lmrcImagesStatDataGet : image 1 is 3x2x1, image 0 "
                      "is 2x2x1\n"));
  FTestRows r(1);
  EXPECT_EXIT(r.run(1, 5), ::testing::ExitedWithCode(1), exactly("Image Number is too small\n"));
}

}  // namespace
