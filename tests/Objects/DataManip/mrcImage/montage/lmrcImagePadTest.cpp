// Padding: placement (centred, at the origin, cropped), the padding value of
// every defined mode on one small image, the conversion into integer modes,
// and the refusals.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lmrcImagePad.h"
#include "mrcImage.h"
#include "testImage.h"

namespace {

::testing::Matcher<const std::string&> exactly(const std::string& text) {
  // A matcher built from a string asks for equality, not a pattern search, so the whole of stderr
  // must match, final newline included.
  return ::testing::Matcher<const std::string&>(text);
}

// A 4 x 4 image whose selections all have different means: corners 5, the
// four inner pixels 100, the other border pixels 1.
//   mean 428/16 = 26.75, border 28/12, outside the inscribed circle (the
//   corners) 5, rows 0 and 3 average 3, rows 1 and 2 average 50.5.
void fillProbe(TestImage& img) {
  // Different means for each selection let the padding value alone show which pixels a mode
  // averaged. Row 0 is 5 1 1 5 with mean 3, and row 1 is 1 100 100 1 with mean 50.5.
  img.fillWith([](long x, long y, long) {
    const bool xEdge = x == 0 || x == 3, yEdge = y == 0 || y == 3;
    if (xEdge && yEdge) return 5.0;
    if (!xEdge && !yEdge) return 100.0;
    return 1.0;
  });
}

lmrcImagePadInfo padInfo(int width, int height, float value) {
  // The braces zero the fields not set here, among them AWSize, AWMin and AWMax, which the
  // windowed and ring cases fill in afterwards.
  lmrcImagePadInfo info{};
  info.Width = width;
  info.Height = height;
  info.Value = value;
  return info;
}

// One padding mode with its settings and expected output. fill has an entry per output row because
// the row-averaging modes pad each row differently; for the other modes all six are equal.
struct PadCase {
  const char* name;
  lmrcImagePadMode mode;
  float awSize, awMin, awMax;
  int ox, oy;                // where input pixel (0, 0) lands
  std::vector<double> fill;  // padding value of output rows 0 .. 5
  bool masked;               // the input's corners become Value (7)
};

void PrintTo(const PadCase& c, std::ostream* os) { *os << c.name; }

class PadModes : public ::testing::TestWithParam<PadCase> {};

// A 4 x 4 input goes into 8 x 6, so centred modes place it at ox = (8 - 4) / 2 = 2 and oy = (6 -
// 4) / 2 = 1, and bottom-left modes at 0, 0.
TEST_P(PadModes, PlaceTheInputAndPadWithTheModesValue) {
  const PadCase& c = GetParam();
  TestImage in(4, 4, 1, mrcFloatImage);
  fillProbe(in);
  in->Header.Cont.Length = {2.5f, 2.5f, 1.0f};
  lmrcImagePadInfo info = padInfo(8, 6, 7.0f);
  info.AWSize = c.awSize;
  info.AWMin = c.awMin;
  info.AWMax = c.awMax;

  TestImage out;
  lmrcImagePad(out, in, &info, c.mode);
  ASSERT_EQ(out.n().x, 8);
  ASSERT_EQ(out.n().y, 6);
  ASSERT_EQ(out.n().z, 1);
  EXPECT_EQ(out->Header.Cont.Mode, mrcFloatImage);
  EXPECT_EQ(out->Header.Cont.Length.x, 2.5f);
  for (long y = 0; y < 6; ++y)
    for (long x = 0; x < 8; ++x) {
      // Maps the output pixel back to input coordinates, which are negative or at least 4 in the
      // padding; the input is read only once inside is known to hold.
      const long xi = x - c.ox, yi = y - c.oy;
      const bool inside = xi >= 0 && xi < 4 && yi >= 0 && yi < 4;
      const bool corner = (xi == 0 || xi == 3) && (yi == 0 || yi == 3);
      const double expected =
          !inside ? c.fill[y] : (c.masked && corner ? 7.0 : in.get(xi, yi, 0));
      // The comparison allows float rounding because means such as 28/12 have no exact float
      // value, while the expected values are doubles.
      ASSERT_FLOAT_EQ(out.get(x, y, 0), expected) << x << "," << y;
    }
}

const std::vector<double> rows(double v) { return std::vector<double>(6, v); }

// The row modes match output row y to input row y - 1, and rows beyond the input use its nearest
// edge row: AveragedYAxis gives 3 for output rows 0 and 1, 50.5 for rows 2 and 3, and 3 again for
// rows 4 and 5. The ring 1.0 to 1.6 selects only the border pixels at 1.58, all equal to 1,
// whereas the ring 3 to 4 selects nothing and falls back to the mean of the whole image, 26.75.
INSTANTIATE_TEST_SUITE_P(
    EveryDefinedMode, PadModes,
    ::testing::Values(
        PadCase{"Average", lmrcImagePadModeAverage, 0, 0, 0, 2, 1, rows(26.75), false},
        PadCase{"AveragedYAxis", lmrcImagePadModeAveragedYAxis, 0, 0, 0, 2, 1,
                {3, 3, 50.5, 50.5, 3, 3}, false},
        // Two rows from the matched row upward: rows 0-1, 1-2, 2-3, and row 3 alone.
        PadCase{"DynamicAveragedYAxis", lmrcImagePadModeDynamicAveragedYAxis, 2, 0, 0, 2, 1,
                {26.75, 26.75, 50.5, 26.75, 3, 3}, false},
        // A window held to the image's 4 rows: rows yi - 1 .. yi + 2 that exist.
        PadCase{"DynamicAveragedYAxisWideWindow", lmrcImagePadModeDynamicAveragedYAxis, 99, 0, 0,
                2, 1, {416.0 / 12, 416.0 / 12, 26.75, 416.0 / 12, 26.75, 26.75}, false},
        PadCase{"AveragedEdge", lmrcImagePadModeAveragedEdge, 0, 0, 0, 2, 1, rows(28.0 / 12.0),
                false},
        PadCase{"BottomLeft", lmrcImagePadModeBottomLeft, 0, 0, 0, 0, 0, rows(26.75), false},
        PadCase{"CenterWithoutAveraging", lmrcImagePadModeCenterWithoutAveraging, 0, 0, 0, 2, 1,
                rows(7), false},
        PadCase{"BottomLeftWithoutAveraging", lmrcImagePadModeBottomLeftWithoutAveraging, 0, 0, 0,
                0, 0, rows(7), false},
        PadCase{"AveragedOutsideCircle", lmrcImagePadModeAveragedOutsideCircle, 0, 0, 0, 2, 1,
                rows(5), false},
        // Distances from the centre: inner 0.71, other border 1.58, corners 2.12.
        PadCase{"AveragedOutsideRing", lmrcImagePadModeAveragedOutsideRing, 0, 1.0f, 1.6f, 2, 1,
                rows(1), false},
        PadCase{"AveragedOutsideEmptyRing", lmrcImagePadModeAveragedOutsideRing, 0, 3.0f, 4.0f, 2,
                1, rows(26.75), false},
        PadCase{"ByValue", lmrcImagePadModeByValue, 0, 0, 0, 2, 1, rows(7), false},
        PadCase{"PeripheryMaskingByValue", lmrcImagePadModePeripheryMaskingByValue, 0, 0, 0, 2, 1,
                rows(7), true}));

// The centring offset must round down: -3 / 2 in integer division would give -1 rather than -2.
// Output pixel (0, 0) of the centred result is therefore input pixel (2, 1), with value 12, while
// the bottom-left mode starts at input pixel (0, 0).
TEST(Pad, LargerInputIsCroppedAboutTheSamePlace) {
  TestImage in(7, 5, 1, mrcFloatImage);
  in.fillWith([](long x, long y, long) { return x + 10.0 * y; });
  const lmrcImagePadInfo info = padInfo(4, 4, 0);
  TestImage centred, corner;
  lmrcImagePad(centred, in, &info, lmrcImagePadModeByValue);
  lmrcImagePad(corner, in, &info, lmrcImagePadModeBottomLeft);
  // ox = floor((4 - 7) / 2) = -2, oy = floor((4 - 5) / 2) = -1.
  for (long y = 0; y < 4; ++y)
    for (long x = 0; x < 4; ++x) {
      EXPECT_EQ(centred.get(x, y, 0), (x + 2) + 10.0 * (y + 1)) << x << "," << y;
      EXPECT_EQ(corner.get(x, y, 0), x + 10.0 * y) << x << "," << y;
    }
}

TEST(Pad, PlaneZeroOfAMapIsPadded) {
  TestImage in(2, 2, 3, mrcFloatImage);
  in.fillWith([](long x, long y, long z) { return 1 + x + 2 * y + 100 * z; });
  // Output and input have the same size, so no padding appears and every pixel tests the choice of
  // plane; a later plane would be off by 100 or more.
  const lmrcImagePadInfo info = padInfo(2, 2, 0);
  TestImage out;
  lmrcImagePad(out, in, &info, lmrcImagePadModeAverage);
  ASSERT_EQ(out.n().z, 1);
  for (long y = 0; y < 2; ++y)
    for (long x = 0; x < 2; ++x) EXPECT_EQ(out.get(x, y, 0), 1 + x + 2 * y);
}

// Input pixels are copied exactly and the padding value is stored as
// mrcPixelDataSet stores it in the input's mode.
class PadPixelModes : public ::testing::TestWithParam<int> {};

TEST_P(PadPixelModes, KeepThePixelsAndConvertThePaddingValue) {
  const int mode = GetParam();
  TestImage in(3, 2, 1, mode);
  // The 0.25 cannot be kept by integer modes, so the test reads the stored pixels back with get
  // instead of repeating this formula.
  in.fillWith([](long x, long y, long) { return 3.0 * x + 7.0 * y + 0.25; });
  const lmrcImagePadInfo info = padInfo(5, 4, 0);
  TestImage out, reference(1, 1, 1, mode);
  lmrcImagePad(out, in, &info, lmrcImagePadModeAverage);
  EXPECT_EQ(out->Header.Cont.Mode, mode);
  double sum = 0;
  for (long y = 0; y < 2; ++y)
    for (long x = 0; x < 3; ++x) sum += in.get(x, y, 0);
  // A one-pixel image of the same mode converts the expected mean. The float modes store a sum of
  // 40.5 and a mean of 6.75; whole-number pixels 0, 3, 6, 7, 10, 13 sum to 39 and give 6.5, where
  // the result depends on how the mode rounds.
  reference.set(0, 0, 0, sum / 6);
  for (long y = 0; y < 4; ++y)
    for (long x = 0; x < 5; ++x) {
      // Both offsets are 1: (5 - 3) / 2 in x and (4 - 2) / 2 in y.
      const long xi = x - 1, yi = y - 1;
      const bool inside = xi >= 0 && xi < 3 && yi >= 0 && yi < 2;
      ASSERT_EQ(out.get(x, y, 0), inside ? in.get(xi, yi, 0) : reference.get(0, 0, 0))
          << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(RealModes, PadPixelModes,
                         ::testing::Values(mrcCharImage, mrcShortImage, mrcFloatImage,
                                           mrcFloatImageMode6, mrcFloatImage101, mrcDoubleImage));

// The call is stored as a function rather than made while the table is built, because a refusal
// ends the process and must happen inside the death test.
struct RefusalCase {
  const char* name;
  std::function<void()> call;
  std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class PadRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PadRefusals, EndWithTheirMessage) {
  // EXPECT_EXIT runs the call in a child process, so the exit with code 1 does not stop the
  // remaining cases.
  EXPECT_EXIT(GetParam().call(), ::testing::ExitedWithCode(1), exactly(GetParam().message));
}

// Builds its own images on each call, so the cases share no state. padMode is an int so that
// numbers such as -1 can be passed and cast to the enum.
void padWith(int imageMode, int width, int height, int padMode, bool withPixels = true) {
  TestImage in(4, 4, 1, imageMode), out;
  // Releases the pixel buffer but keeps the record, to reach the refusal of an image without
  // pixels.
  if (!withPixels) mrcImageFree(in, "");
  const lmrcImagePadInfo info = padInfo(width, height, 0);
  lmrcImagePad(out, in, &info, static_cast<lmrcImagePadMode>(padMode));
}

// Each row departs from an otherwise accepted call in one respect only, so the message it expects
// does not depend on the order in which lmrcImagePad makes its checks.
INSTANTIATE_TEST_SUITE_P(
    Messages, PadRefusals,
    ::testing::Values(
        RefusalCase{"Normalised11", [] { padWith(2, 8, 8, 11); }, "Not supported lmrcImagePadMode: 11\n"},
        RefusalCase{"Normalised14", [] { padWith(2, 8, 8, 14); }, "Not supported lmrcImagePadMode: 14\n"},
        RefusalCase{"TiltedCircle15", [] { padWith(2, 8, 8, 15); }, "Not supported lmrcImagePadMode: 15\n"},
        RefusalCase{"Negative", [] { padWith(2, 8, 8, -1); }, "Not supported lmrcImagePadMode: -1\n"},
        RefusalCase{"ComplexImage", [] { padWith(mrcComplexFloatFT, 8, 8, 9); },
                    "Not supported mrcImageMode in lmrcImagePad: 4\n"},
        RefusalCase{"ZeroWidth", [] { padWith(2, 0, 8, 9); },
                    "Not supported tile size in lmrcImagePad: 0 x 8\n"},
        RefusalCase{"NoPixels", [] { padWith(2, 8, 8, 9, false); },
                    "lmrcImagePad: the image has no pixels\n"}));

}  // namespace
