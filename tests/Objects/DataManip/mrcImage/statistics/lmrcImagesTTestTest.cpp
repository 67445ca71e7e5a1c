// Welch's t-test maps: the zero-variance rule, the Welch–Satterthwaite
// degrees of freedom, the clamp at +-1000, modes 0 and 1 with signed
// percentages, the probabilities against the closed forms of Student's t,
// a whole chain worked by hand, and the messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imageSetFixture.h"
#include "lmrcImagesTTest.h"
#include "mrcImage.h"
#include "testImage.h"

namespace {

const double kPi = std::acos(-1.0);

// The four input rows of lmrcImagesTTest2 and its two maps.
struct TTestRows {
  TestImage avg1, var1, avg2, var2, prob, t;
  explicit TTestRows(int n)
      : avg1(n, 1, 1, mrcDoubleImage), var1(n, 1, 1, mrcDoubleImage), avg2(n, 1, 1, mrcDoubleImage),
        var2(n, 1, 1, mrcDoubleImage) {}
  void run(long n1, long n2, long mode) {
    // Made anew by every run.
    mrcImageFree(prob, "");
    mrcImageFree(t, "");
    lmrcImagesTTest2(prob, t, avg1, var1, n1, avg2, var2, n2, mode);
  }
};

TEST(TTest2, BothVariancesZeroGiveHundredWithTheSignAndNoProbability) {
  TTestRows r(3);
  setRow(r.avg1, {5, 3, 4});
  setRow(r.avg2, {3, 5, 4});
  r.run(4, 4, 0);
  EXPECT_EQ(r.t.get(0, 0, 0), 100);
  EXPECT_EQ(r.t.get(1, 0, 0), -100);
  EXPECT_EQ(r.t.get(2, 0, 0), 0);
  for (long x = 0; x < 3; ++x) EXPECT_EQ(r.prob.get(x, 0, 0), 0) << x;
  EXPECT_EQ(r.prob.m.Header.Cont.Mode, mrcDoubleImage) << "the maps take Avg1's header";
}

TEST(TTest2, EqualAveragesGiveTZeroAndProbabilityByMode) {
  TTestRows r(1);
  setRow(r.avg1, {2});
  setRow(r.avg2, {2});
  setRow(r.var1, {3});
  setRow(r.var2, {5});
  r.run(4, 6, 0);
  EXPECT_EQ(r.t.get(0, 0, 0), 0);
  EXPECT_NEAR(r.prob.get(0, 0, 0), 0, 1e-12);  // confidence 1 - 1
  r.run(4, 6, 1);
  EXPECT_NEAR(r.prob.get(0, 0, 0), 100, 1e-12);  // tail probability 1
}

TEST(TTest2, TIsClampedAtThousandKeepingItsSign) {
  TTestRows r(2);
  setRow(r.avg1, {0, 1e6});
  setRow(r.avg2, {1e6, 0});
  setRow(r.var1, {1e-3, 1e-3});
  setRow(r.var2, {1e-3, 1e-3});
  r.run(5, 5, 0);
  EXPECT_EQ(r.t.get(0, 0, 0), -1000);
  EXPECT_EQ(r.t.get(1, 0, 0), 1000);
  EXPECT_LT(r.prob.get(0, 0, 0), -99.99);
  EXPECT_GT(r.prob.get(1, 0, 0), 99.99);
}

// Two-sided tail probabilities of Student's t (Abramowitz and Stegun
// 26.7.3 for even degrees of freedom), with theta = atan(|t| / sqrt(nu)):
//   nu = 1: 1 - 2 theta / pi
//   nu = 2: 1 - sin(theta)
//   nu = 6: 1 - sin(theta) (1 + cos^2 / 2 + 3 cos^4 / 8)
double studentTail(int nu, double t) {
  const double theta = std::atan(std::fabs(t) / std::sqrt(nu));
  const double c2 = std::pow(std::cos(theta), 2);
  switch (nu) {
    case 1: return 1 - 2 * theta / kPi;
    case 2: return 1 - std::sin(theta);
    default: return 1 - std::sin(theta) * (1 + c2 / 2 + 3 * c2 * c2 / 8);
  }
}

// Counts and variances chosen for a whole number of degrees of freedom:
//   n1 = 2, var1 = 2, var2 = 0:   a = 1, b = 0, df = 1 / (1 / 1) = 1
//   n1 = n2 = 2, var1 = var2 = 2: a = b = 1, df = 4 / (1 + 1) = 2
//   n1 = n2 = 4, var1 = var2 = 8: a = b = 2, df = 16 / (4/3 + 4/3) = 6
struct StudentCase {
  int df;
  long n1, n2;
  double var1, var2;
};

void PrintTo(const StudentCase& c, std::ostream* os) { *os << "df " << c.df; }

class TTest2Student : public ::testing::TestWithParam<StudentCase> {};

TEST_P(TTest2Student, ProbabilitiesAreTheClosedForms) {
  const StudentCase c = GetParam();
  const std::vector<double> differences = {-12, -3, -0.5, 0.2, 1, 2.5, 7};
  const int n = static_cast<int>(differences.size());
  TTestRows r(n);
  setRow(r.avg1, differences);
  setRow(r.var1, std::vector<double>(n, c.var1));
  setRow(r.var2, std::vector<double>(n, c.var2));
  const double scale = std::sqrt(c.var1 / c.n1 + c.var2 / c.n2);
  for (long mode : {0L, 1L}) {
    r.run(c.n1, c.n2, mode);
    for (int x = 0; x < n; ++x) {
      const double t = differences[x] / scale;
      // betai takes x = df / (df + t^2) as a float: the closed form is taken
      // at the t that float stands for.
      const float xf = static_cast<float>(c.df / (c.df + t * t));
      const double tf = std::sqrt(c.df * (1.0 - xf) / xf);
      const double tail = studentTail(c.df, tf);
      const double expected = (mode == 0 ? 1 - tail : tail) * 100 * (t < 0 ? -1 : 1);
      EXPECT_NEAR(r.t.get(x, 0, 0), t, 1e-12);
      EXPECT_NEAR(r.prob.get(x, 0, 0), expected, 1e-10) << "mode " << mode << " t " << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DegreesOfFreedom, TTest2Student,
                         ::testing::Values(StudentCase{1, 2, 7, 2, 0}, StudentCase{2, 2, 2, 2, 2},
                                           StudentCase{6, 4, 4, 8, 8}));

TEST(TTest, WholeChainWorkedByHand) {
  // Set 1 = {0, 2}: mean 1, unbiased variance ((0-1)^2 + (2-1)^2) / 1 = 2.
  // Set 2 = {4, 6}: mean 5, variance 2. n1 = n2 = 2.
  // a = b = 2 / 2 = 1; t = (1 - 5) / sqrt(2) = -2 sqrt(2) = -2.8284271;
  // df = (1 + 1)^2 / (1/1 + 1/1) = 2; the two-sided tail of Student's t with
  // 2 degrees of freedom is 1 - |t| / sqrt(2 + t^2) = 1 - sqrt(8/10), so the
  // confidence is sqrt(0.8) = 0.8944272 and, t being negative,
  // Prob = -89.44272 (mode 0). With a variance divided by n instead
  // (1 each), t would be -4.
  ImageSet first(2, 3, 2, 1, mrcFloatImage, [](int k, long, long, long) { return 2.0 * k; });
  ImageSet second(2, 3, 2, 1, mrcFloatImage, [](int k, long, long, long) { return 4 + 2.0 * k; });
  TestImage prob, t;
  lmrcImagesTTest(prob, t, first.data(), 2, second.data(), 2, 0);
  EXPECT_EQ(t.m.Header.Cont.Mode, mrcFloatImage);
  for (long y = 0; y < 2; ++y)
    for (long x = 0; x < 3; ++x) {
      EXPECT_NEAR(t.get(x, y, 0), -2 * std::sqrt(2.0), 1e-6);
      EXPECT_NEAR(prob.get(x, y, 0), -100 * std::sqrt(0.8), 1e-4);
    }
}

TEST(TTest2, SmallerInputIsReadPeriodically) {
  // Var1 of 2 pixels under an Avg1 of 4: positions 2 and 3 read Var1 at 0
  // and 1, as the image services read; the same as a Var1 tiled by hand.
  TTestRows small(4), tiled(4);
  TestImage shortVar(2, 1, 1, mrcDoubleImage);
  setRow(shortVar, {1, 4});
  for (TTestRows* r : {&small, &tiled}) {
    setRow(r->avg1, {1, 2, 3, 4});
    setRow(r->avg2, {0, 0, 0, 0});
    setRow(r->var2, {1, 1, 1, 1});
  }
  setRow(tiled.var1, {1, 4, 1, 4});
  lmrcImagesTTest2(small.prob, small.t, small.avg1, shortVar, 3, small.avg2, small.var2, 3, 0);
  tiled.run(3, 3, 0);
  EXPECT_EQ(pixelBytes(small.t.m), pixelBytes(tiled.t.m));
  EXPECT_EQ(pixelBytes(small.prob.m), pixelBytes(tiled.prob.m));
}

TEST(TTest2, UnknownModeIsNeverReachedWhereBothVariancesAreZero) {
  TTestRows r(2);
  setRow(r.avg1, {1, 0});
  r.run(3, 3, 7);
  EXPECT_EQ(r.t.get(0, 0, 0), 100);
  EXPECT_EQ(r.t.get(1, 0, 0), 0);
}

TEST(TTestDeath, Messages) {
  useThreadsafeDeathTests();
  TTestRows r(3);
  setRow(r.var2, {0, 0, 1});
  EXPECT_EXIT(r.run(3, 3, 2), ::testing::ExitedWithCode(1), exactly("Not supported in TTest : 2 \n"));
  EXPECT_EXIT(r.run(3, 3, -1), ::testing::ExitedWithCode(1), exactly("Not supported in TTest : -1 \n"));

  ImageSet one({1}), two({1, 2});
  TestImage prob, t;
  EXPECT_EXIT(lmrcImagesTTest(prob, t, one.data(), 1, two.data(), 2, 0), ::testing::ExitedWithCode(1),
              exactly("Image Number is too small\n"));
  EXPECT_EXIT(lmrcImagesTTest(prob, t, two.data(), 2, one.data(), 1, 0), ::testing::ExitedWithCode(1),
              exactly("Image Number is too small\n"));
}

}  // namespace
