// Sinogram line correlation with additional weight: mean subtraction over
// the support, the weight w (x w)^2, the common support, both scores
// against hand-computed values, the pixel-length scaling, and the open
// cases decided (no common support, other modes).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lmrcImageSinogramCorrelationAdditionalWeight.h"
#include "testImage.h"

namespace {

// A one-row float line of the given values and pixel length.
void makeLine(TestImage& line, const std::vector<double>& values, float length = 1.0f) {
  mrcImageFree(line, nullptr);  // a line may be made again
  line->Header.Cont.N = {static_cast<int>(values.size()), 1, 1};
  line->Header.Cont.Mode = mrcFloatImage;
  line->Header.Cont.Length = {length, 1.0f, 1.0f};
  mrcInit(line, nullptr);
  for (size_t x = 0; x < values.size(); ++x) line.set(static_cast<long>(x), 0, 0, values[x]);
}

std::vector<double> row0(TestImage& img) {
  std::vector<double> v;
  for (long x = 0; x < img->Header.Cont.N.x; ++x) v.push_back(img.get(x, 0, 0));
  return v;
}

double score(TestImage& in, TestImage& ref, int mode) {
  return lmrcImageOneLineSinogramCorrelationAdditionalWeight(in, ref, mode);
}

// A sinogram-like line: zero background and a bump.
std::vector<double> bump(double centre, double height, int n = 32) {
  std::vector<double> v(n, 0.0);
  for (int x = 0; x < n; ++x) {
    const double d = (x - centre) / 3.0;
    if (std::fabs(d) < 1.0) v[x] = height * (1.0 - d * d);
  }
  return v;
}

TEST(DensitySubtract, SubtractsTheSupportMeanEverywhere) {
  TestImage in, tmp;
  makeLine(in, {0, 0, 10, 20});
  makeLine(tmp, {9, 9, 9, 9});
  double threshold = 5.0;
  __DensitySubtractAdditionalWeight(tmp, in, &threshold, 0, 0);
  EXPECT_EQ(row0(tmp), (std::vector<double>{-15, -15, -5, 5}));
}

TEST(DensitySubtract, ALineWithoutSupportKeepsItsValuesAndTheRowIsChosenByY) {
  TestImage in(3, 2, 1, mrcFloatImage), tmp;
  in.fillWith([](long x, long y, long) { return y == 1 ? x + 1.0 : 100.0; });
  makeLine(tmp, {0, 0, 0});
  double thresholds[] = {0.0, 50.0};
  __DensitySubtractAdditionalWeight(tmp, in, thresholds, 1, 0);
  EXPECT_EQ(row0(tmp), (std::vector<double>{1, 2, 3}));
}

// The score helper with hand-made mean-subtracted lines, every position on
// the support (thresholds far below): a = 9, 1, 2 and b = -3, 2, 1 with
// W = w (x w)^2 (position 0, where they differ most, has weight 0).
struct HelperCase {
  const char* what;
  float length;
  int mode;
  double expected;
};

void PrintTo(const HelperCase& c, std::ostream* os) { *os << c.what; }

class ScoreHelper : public ::testing::TestWithParam<HelperCase> {};

const HelperCase kHelperCases[] = {
    // w = 1: W = 0, 1, 4; a' = 0, 1, 8; b' = 0, 2, 4: S 34, A 65, B 20.
    {"mode 2", 1.0f, 2, 34.0 / std::sqrt(65.0 * 20.0)},
    // 1 * 1^2 + 4 * 1^2; position 0 (9 against 9 or not) never counts.
    {"mode 3", 1.0f, 3, 5.0},
    // w = 2: every weight times 8.
    {"mode 2, double pixel length", 2.0f, 2, 34.0 / std::sqrt(65.0 * 20.0)},
    {"mode 3, double pixel length", 2.0f, 3, 40.0},
    {"mode 0", 1.0f, 0, 0.0},
    {"mode 1", 1.0f, 1, 0.0},
    {"mode 4", 1.0f, 4, 0.0},
};

TEST_P(ScoreHelper, MatchesTheHandComputedScore) {
  const HelperCase& c = GetParam();
  TestImage in, ref, a, b;
  makeLine(in, {1, 1, 1});
  makeLine(ref, {1, 1, 1});
  makeLine(a, {9, 1, 2}, c.length);
  makeLine(b, {-3, 2, 1}, c.length);
  double thresIn = -1e300, thresRef = -1e300;
  EXPECT_DOUBLE_EQ(__OneLineCorrelationCalculationAdditionalWeight(in, ref, a, b, &thresIn,
                                                                   &thresRef, 0, 0, c.mode),
                   c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScoreHelper, ::testing::ValuesIn(kHelperCases));

TEST(ScoreHelperSupport, APositionCountsOnlyWhereBothLinesAreAboveTheirThresholds) {
  // Position 1: only in is above; position 2: only ref; position 3: both.
  TestImage in, ref, a, b;
  makeLine(in, {10, 10, 0, 10});
  makeLine(ref, {10, 0, 10, 10});
  makeLine(a, {0, 5, 5, 1});
  makeLine(b, {0, -5, -5, 3});
  double thresIn = 5.0, thresRef = 5.0;
  // Only x = 3: W = 9, squared difference 4.
  EXPECT_EQ(__OneLineCorrelationCalculationAdditionalWeight(in, ref, a, b, &thresIn, &thresRef, 0,
                                                            0, 3),
            36.0);
  EXPECT_DOUBLE_EQ(__OneLineCorrelationCalculationAdditionalWeight(in, ref, a, b, &thresIn,
                                                                   &thresRef, 0, 0, 2),
                   1.0);
}

TEST(SinogramLineCorrelation, IdenticalLinesScoreOneAndZero) {
  TestImage in, ref;
  makeLine(in, bump(15.0, 8.0));
  makeLine(ref, bump(15.0, 8.0));
  EXPECT_DOUBLE_EQ(score(in, ref, 2), 1.0);
  EXPECT_EQ(score(in, ref, 3), 0.0);
}

TEST(SinogramLineCorrelation, AShiftedLineScoresWorse) {
  TestImage in, ref;
  makeLine(in, bump(15.0, 8.0));
  makeLine(ref, bump(16.0, 8.0));
  EXPECT_LT(score(in, ref, 2), 1.0);
  EXPECT_GT(score(in, ref, 3), 0.0);
}

TEST(SinogramLineCorrelation, DoublingThePixelLengthKeepsModeTwoAndMultipliesModeThreeByEight) {
  TestImage in, ref, in2, ref2;
  makeLine(in, bump(12.0, 8.0));
  makeLine(ref, bump(13.0, 6.0));
  makeLine(in2, bump(12.0, 8.0), 2.0f);
  makeLine(ref2, bump(13.0, 6.0), 2.0f);
  EXPECT_DOUBLE_EQ(score(in2, ref2, 2), score(in, ref, 2));
  EXPECT_DOUBLE_EQ(score(in2, ref2, 3), 8.0 * score(in, ref, 3));
}

TEST(SinogramLineCorrelation, LinesWithoutCommonSupportScoreZero) {
  TestImage in, ref;
  makeLine(in, bump(6.0, 8.0));
  makeLine(ref, bump(24.0, 8.0));
  EXPECT_EQ(score(in, ref, 2), 0.0);
  EXPECT_EQ(score(in, ref, 3), 0.0);
}

TEST(SinogramLineCorrelation, OtherModesScoreZeroAndTheLinesStayAsTheyWere) {
  TestImage in, ref;
  makeLine(in, bump(15.0, 8.0));
  makeLine(ref, bump(17.0, 8.0));
  for (int mode : {0, 1, 5}) EXPECT_EQ(score(in, ref, mode), 0.0) << "mode " << mode;
  std::vector<double> stored;
  for (double v : bump(15.0, 8.0)) stored.push_back(static_cast<float>(v));
  EXPECT_EQ(row0(in), stored);
}

}  // namespace
