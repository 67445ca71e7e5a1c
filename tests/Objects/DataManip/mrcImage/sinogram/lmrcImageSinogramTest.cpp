// Sinograms: the header table and row counts, row 0 and the sense of the
// projection angle, every row against a turned and projected input, the
// averaging windows of mode 1 with their wrap-around, the modes that do
// nothing, the messages, and the same result for any number of threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "lmrcImageRotation.h"
#include "lmrcImageSinogram.h"
#include "lmrcImageXProjection.h"
#include "testImage.h"

namespace {

constexpr double kDegree = M_PI / 180.0;

// A small image with distinct values everywhere.
void fillPattern(TestImage& img) {
  img.fillWith([](long x, long y, long) { return std::sin(0.7 * x + 0.3) * std::cos(0.45 * y) + 0.1 * x; });
}

std::vector<float> row(TestImage& img, long y) {
  std::vector<float> v;
  for (long x = 0; x < img->Header.Cont.N.x; ++x) v.push_back(static_cast<float>(img.get(x, y, 0)));
  return v;
}

TEST(SinogramHeader, OneDegreeStepsGive360RowsOfTheInputWidth) {
  TestImage in(256, 3, 1, mrcFloatImage);
  in->Header.Cont.Length = {2.0f, 3.0f, 5.0f};
  TestImage out;
  lmrcImageSinogramCreate0(out, in, kDegree, 0);
  EXPECT_EQ(out->Header.Cont.N.x, 256);
  EXPECT_EQ(out->Header.Cont.N.y, 360);
  EXPECT_EQ(out->Header.Cont.N.z, 1);
  EXPECT_EQ(out->Header.Cont.Mode, 6);
  EXPECT_EQ(out->Header.Cont.Length.x, 3.0f) << "the input's Length.y";
  EXPECT_EQ(out->Header.Cont.Length.y, 1.0f) << "dphi in degrees";
  EXPECT_EQ(out->Header.Cont.Length.z, 0.0f);
}

struct RowCountCase {
  double dphi;
  int rows;
};

class SinogramRows : public ::testing::TestWithParam<RowCountCase> {};

TEST_P(SinogramRows, RoundsTheTurnOverTheStepHalfUp) {
  TestImage in(4, 4, 1, mrcFloatImage), out;
  lmrcImageSinogramCreate0(out, in, GetParam().dphi, 0);
  EXPECT_EQ(out->Header.Cont.N.y, GetParam().rows);
  EXPECT_EQ(out->Header.Cont.Length.y, static_cast<float>(GetParam().dphi * 180.0 / M_PI));
}

INSTANTIATE_TEST_SUITE_P(Cases, SinogramRows,
                         ::testing::Values(RowCountCase{2 * M_PI / 7, 7}, RowCountCase{2 * M_PI / 7.4, 7},
                                           RowCountCase{2 * M_PI / 7.6, 8},
                                           RowCountCase{5 * M_PI, 1}));  // 0 rows made 1 by mrcInit

TEST(SinogramRows, RowZeroIsTheProjectionOfTheUnrotatedInput) {
  TestImage in(9, 6, 1, mrcFloatImage), out, proj;
  fillPattern(in);
  lmrcImageSinogramCreate0(out, in, 2 * M_PI / 5, 0);
  lmrcImageXProjection(proj, in);
  EXPECT_EQ(row(out, 0), proj.floats());
}

TEST(SinogramRows, RowIIsTheInputTurnedByMinusPhiAndProjected) {
  // One bright pixel at offset (4, 2) from the centre of a 15 x 15 image
  // projects to x = 7 + 4 cos(phi) + 2 sin(phi).
  TestImage in(15, 15, 1, mrcFloatImage), out;
  in.set(11, 9, 0, 100.0);
  lmrcImageSinogramCreate0(out, in, M_PI / 2, 0);
  ASSERT_EQ(out->Header.Cont.N.y, 4);
  const long peaks[] = {11, 9, 3, 5};
  for (long i = 0; i < 4; ++i) {
    const std::vector<float> r = row(out, i);
    long best = 0;
    for (long x = 1; x < 15; ++x) best = r[x] > r[best] ? x : best;
    EXPECT_EQ(best, peaks[i]) << "row " << i;
    EXPECT_NEAR(r[best], 100.0, 1e-3) << "row " << i;
  }
}

// Every row against the public operations it stands for: the input turned
// by -phi_i (periodic reads, cubic convolution) and projected onto x, bit
// for bit, for the modes of the input, rows wider than a chunk of columns
// and taller than a band of rows, axes of one pixel, and inputs whose
// pixels the rows' direct sums never reach.
struct TurnedCase {
  const char* what;
  int nx, ny;
  long mode;
  double degrees;
};

void PrintTo(const TurnedCase& c, std::ostream* os) { *os << c.what; }

class SinogramTurned : public ::testing::TestWithParam<TurnedCase> {};

TEST_P(SinogramTurned, RowsAreTheProjectionsOfTheTurnedInputBitForBit) {
  const TurnedCase& c = GetParam();
  TestImage in(c.nx, c.ny, 1, c.mode), out;
  in.fillWith([](long x, long y, long) {
    return 60.0 + 50.0 * std::sin(0.7 * x + 0.3) * std::cos(0.45 * y) + 0.3 * x;
  });
  lmrcImageSinogramCreate0(out, in, c.degrees * kDegree, 0);
  for (long i = 0; i < out->Header.Cont.N.y; ++i) {
    TestImage turned, proj;
    const float phi = static_cast<float>(i * c.degrees * kDegree);
    lmrcImageRotation2DPeriodicBoundary(turned, in, -static_cast<double>(phi), mrcPixelHowCubicConv);
    lmrcImageXProjection(proj, turned);
    ASSERT_EQ(row(out, i), proj.floats()) << "row " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SinogramTurned,
    ::testing::Values(TurnedCase{"float 70 x 45, 7 degrees", 70, 45, mrcFloatImage, 7.0},
                      TurnedCase{"float 16 x 16, 30 degrees", 16, 16, mrcFloatImage, 30.0},
                      TurnedCase{"short 67 x 33, 11 degrees", 67, 33, mrcShortImage, 11.0},
                      TurnedCase{"byte 20 x 9, 40 degrees", 20, 9, mrcCharImage, 40.0},
                      TurnedCase{"double 9 x 13, 25 degrees", 9, 13, mrcDoubleImage, 25.0},
                      TurnedCase{"float 1 x 6, 45 degrees", 1, 6, mrcFloatImage, 45.0},
                      TurnedCase{"float 5 x 1, 45 degrees", 5, 1, mrcFloatImage, 45.0},
                      TurnedCase{"float 3 x 3, 90 degrees", 3, 3, mrcFloatImage, 90.0}));

// Mode 1 against the fine sinogram made directly: coarse row i is the mean
// of fine rows (int)(i Lc + k - check), wrapped once.
struct WindowCase {
  const char* what;
  double degrees;
  std::vector<int> offsets;  // fine rows relative to i * degrees
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.what; }

class SinogramWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(SinogramWindow, AveragesTheFineRowsAroundTheSameAngle) {
  const WindowCase& c = GetParam();
  TestImage in(8, 7, 1, mrcFloatImage), fine, coarse;
  fillPattern(in);
  lmrcImageSinogramCreate0(fine, in, kDegree, 0);

  lmrcImageSinogramInfo info;
  std::memset(&info, 0, sizeof info);
  info.dphi = c.degrees * kDegree;
  info.Smalldphi = kDegree;
  lmrcImageSinogramCreate(coarse, in, &info, 1);

  const int rows = static_cast<int>(360 / c.degrees + 0.5);
  ASSERT_EQ(coarse->Header.Cont.N.y, rows);
  for (int i = 0; i < rows; ++i) {
    for (long x = 0; x < 8; ++x) {
      double sum = 0.0;
      for (int offset : c.offsets) {
        const int fineRow = (static_cast<int>(i * c.degrees) + offset + 360) % 360;
        sum += fine.get(x, fineRow, 0);
      }
      ASSERT_EQ(coarse.get(x, i, 0), static_cast<float>(sum / c.offsets.size()))
          << "row " << i << " x " << x;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SinogramWindow,
    ::testing::Values(WindowCase{"five degrees: 5 rows, 2 before", 5, {-2, -1, 0, 1, 2}},
                      WindowCase{"four degrees: 3 rows, 1 before", 4, {-1, 0, 1}},
                      WindowCase{"one degree: the fine sinogram itself", 1, {0}},
                      WindowCase{"two degrees: 1 row", 2, {0}}));

TEST(SinogramWindow, RowZeroOfFiveDegreesTakesTheEndOfTheTurn) {
  // Fine rows 358, 359, 0, 1, 2: an image whose projection changes with
  // the angle makes the wrap visible.
  TestImage in(8, 7, 1, mrcFloatImage), fine, coarse;
  fillPattern(in);
  lmrcImageSinogramCreate0(fine, in, kDegree, 0);
  lmrcImageSinogramInfo info;
  std::memset(&info, 0, sizeof info);
  info.dphi = 5 * kDegree;
  info.Smalldphi = kDegree;
  lmrcImageSinogramCreate1(coarse, in, &info, 1);
  for (long x = 0; x < 8; ++x) {
    const double sum = fine.get(x, 358, 0) + fine.get(x, 359, 0) + fine.get(x, 0, 0) +
                       fine.get(x, 1, 0) + fine.get(x, 2, 0);
    EXPECT_EQ(coarse.get(x, 0, 0), static_cast<float>(sum / 5)) << "x " << x;
  }
}

TEST(SinogramCreate, OtherModesLeaveTheOutputUntouched) {
  TestImage in(8, 8, 1, mrcFloatImage), out;
  lmrcImageSinogramInfo info;
  std::memset(&info, 0, sizeof info);
  info.dphi = kDegree;
  for (int mode : {2, -1}) {
    lmrcImageSinogramCreate(out, in, &info, mode);
    mrcImage empty;
    std::memset(&empty, 0, sizeof empty);
    EXPECT_EQ(0, std::memcmp(out.get(), &empty, sizeof empty)) << "mode " << mode;
  }
}

TEST(SinogramThreads, OneThreadAndTwoGiveTheSameBits) {
  TestImage in(24, 20, 1, mrcFloatImage), one, two;
  fillPattern(in);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  lmrcImageSinogramCreate0(one, in, 3 * kDegree, 0);
  omp_set_num_threads(2);
  lmrcImageSinogramCreate0(two, in, 3 * kDegree, 0);
  omp_set_num_threads(saved);
  EXPECT_EQ(one.floats(), two.floats());
}

TEST(SinogramDeathTest, StepsWithoutARowCountOrAWindowEndTheProcess) {
  TestImage in(8, 8, 1, mrcFloatImage), ft(8, 8, 1, mrcComplexFloatFT), out;
  lmrcImageSinogramInfo info;
  std::memset(&info, 0, sizeof info);
  info.Smalldphi = kDegree;
  info.dphi = 0.5 * kDegree;
  EXPECT_EXIT(lmrcImageSinogramCreate1(out, in, &info, 1), ::testing::ExitedWithCode(1),
              "^Not supported coarse step in lmrcImageSinogramCreate1: 0.5 degrees "
              "\\(1 to 2147483647 needed\\)\n$");
  EXPECT_EXIT(lmrcImageSinogramCreate0(out, in, 0.0, 0), ::testing::ExitedWithCode(1),
              "^Not supported dphi in lmrcImageSinogramCreate0: 0 radians\n$");
  info.dphi = std::nan("");
  EXPECT_EXIT(lmrcImageSinogramCreate1(out, in, &info, 1), ::testing::ExitedWithCode(1),
              "^Not supported dphi in lmrcImageSinogramCreate1: nan radians\n$");
  EXPECT_EXIT(lmrcImageSinogramCreate0(out, ft, kDegree, 0), ::testing::ExitedWithCode(1),
              "Not supported mode 4 in lmrcImageXProjection\n$");
}

}  // namespace
