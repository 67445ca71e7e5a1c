// Otsu's threshold: hand-computed cases on the 256-bin histogram from the
// minimum to the maximum, the bin-edge convention, a bimodal image,
// constant images, values that are not finite, and the messages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod.h"
#include "testImage.h"

namespace {

double otsu(mrcImage* img) {
  return lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod(img, 256, 0);
}

struct OtsuCase {
  const char* what;
  std::vector<double> values;
  double threshold;
};

void PrintTo(const OtsuCase& c, std::ostream* os) { *os << c.what; }

class OtsuThreshold : public ::testing::TestWithParam<OtsuCase> {};

// Worked by hand. Bin width (max - min) / 256; bin b holds
// (min + b w, min + (b + 1) w]; the lower class is bins 0 .. k.
const OtsuCase kOtsuCases[] = {
    // 0, 1, 2, 10: w = 10/256, bins 0, 25, 51, 255. Splits {0}|{..}: 2282.6,
    // {0,1}|{..}: 4935.1, {0,1,2}|{10}: 9890.0 (first at k = 51), so the
    // threshold is 52 w = 2.03125.
    {"four values", {0, 1, 2, 10}, 2.03125},
    // 5 lies exactly on the upper edge of bin 127 (128 w = 5): {0,5}|{10,10}
    // wins, and the threshold 5 leaves the pixel 5 below the object.
    {"a value on a bin edge", {0, 5, 10, 10}, 5.0},
    // Not-a-number and infinities take no part.
    {"values that are not finite",
     {0, 1, 2, 10, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()},
     2.03125},
    {"a constant image", {7.5, 7.5, 7.5}, 7.5},
    {"a negative constant", {-3, -3}, -3.0},
    {"no finite value", {std::numeric_limits<double>::quiet_NaN()}, 0.0},
};

TEST_P(OtsuThreshold, MatchesTheHandComputedValue) {
  const OtsuCase& c = GetParam();
  TestImage img(static_cast<int>(c.values.size()), 1, 1, mrcDoubleImage);
  for (size_t i = 0; i < c.values.size(); ++i) img.set(static_cast<long>(i), 0, 0, c.values[i]);
  EXPECT_EQ(otsu(img), c.threshold);
}

INSTANTIATE_TEST_SUITE_P(Cases, OtsuThreshold, ::testing::ValuesIn(kOtsuCases));

TEST(OtsuThresholdImage, SplitsABimodalImageBetweenItsModes) {
  // Background 10 +- 1 on the left, object 50 +- 2 on the right, over rows
  // and sections: the object is exactly the pixels above the threshold.
  TestImage img(16, 8, 2, mrcFloatImage);
  img.fillWith([](long x, long y, long z) {
    const double ripple = ((x * 7 + y * 3 + z) % 5) - 2.0;  // -2 .. 2
    return x < 6 ? 10.0 + 0.5 * ripple : 50.0 + ripple;
  });
  const double t = otsu(img);
  EXPECT_GT(t, 11.0);
  EXPECT_LT(t, 48.0);
  long above = 0;
  img.fillWith([&](long x, long y, long z) {
    const double v = img.get(x, y, z);
    above += v > t ? 1 : 0;
    return v;
  });
  EXPECT_EQ(above, 10 * 8 * 2);
}

TEST(OtsuThresholdImage, AnIntegerImageIsThresholdedInItsPixelUnits) {
  TestImage img(4, 1, 1, mrcShortImage);
  const double values[] = {0, 100, 200, 1000};
  for (long x = 0; x < 4; ++x) img.set(x, 0, 0, values[x]);
  EXPECT_EQ(otsu(img), 203.125);  // 100 times the first case
}

TEST(OtsuThresholdDeathTest, RefusesComplexImagesAndTooFewLevels) {
  TestImage ft(4, 4, 1, mrcComplexFloatFT), img(4, 1, 1, mrcFloatImage);
  EXPECT_EXIT(otsu(ft), ::testing::ExitedWithCode(1),
              "^Not supported mode 4 in "
              "lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod\n$");
  EXPECT_EXIT(lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod(img, 1, 0),
              ::testing::ExitedWithCode(1),
              "^Not supported level count 1 in "
              "lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod\n$");
}

}  // namespace
