// Pixel-wise image arithmetic: accumulation with its counter and header,
// Fourier-half ranges, division rules, standard deviation and error, roots,
// convolution, and every message with its exit status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <omp.h>

#include "lmrcImageArithmetic.h"
#include "mrcImage.h"
#include "testImage.h"

namespace {

using Image = TestImage;

// Mode 4 is mrcComplexFloatFT. Tests join as many copies of this line as they expect refusals, so
// the number of messages is checked along with the text.
const std::string lfft4 = "Not Supported mrcImageMode 4 in lfft\n";

::testing::Matcher<const std::string&> exactly(const std::string& text) {
  // A plain string handed to EXPECT_EXIT is taken as a regular expression, in which the dots and
  // parentheses of these messages have a special meaning. A matcher built from the string asks for
  // equality instead.
  return ::testing::Matcher<const std::string&>(text);
}

// ---- Accumulation ------------------------------------------------------------

TEST(ImageAdd, SumsThreeImagesCountsThemAndKeepsTheFirstHeader) {
  Image one(6, 5, 2, mrcFloatImage), two(6, 5, 2, mrcFloatImage), three(6, 5, 2, mrcFloatImage);
  one.m.Header.Cont.Length = {2.5f, 2.5f, 3.0f};
  std::strcpy(one.m.Header.Cont.Label[0], "first image");
  one.m.Header.Cont.LabelN = 1;
  two.m.Header.Cont.Length = {9.0f, 9.0f, 9.0f};
  one.fill(1);
  two.fill(2);
  three.fill(3);

  // The accumulator starts without a size. The counter has to start at 0, because the first
  // addition is the one that gives the accumulator its size, mode and header.
  Image acc;
  long counter = 0;
  lmrcImageAdd(acc, one, &counter);
  lmrcImageAdd(acc, two, &counter);
  lmrcImageAdd(acc, three, &counter);

  EXPECT_EQ(counter, 3);
  EXPECT_TRUE(acc.allEqual(6));
  // The whole header is compared, so neither the length 9 of the second image nor statistics
  // refreshed to the sum 6 may get into it.
  EXPECT_EQ(0, std::memcmp(acc.m.Header.All, one.m.Header.All, MRC_HEADER_BYTES));
  EXPECT_TRUE(one.allEqual(1)) << "the added image is not changed";
}

TEST(ImageAdd, OneAccumulatorTakesImagesOfAnotherRealMode) {
  Image first(4, 3, 1, mrcDoubleImage), second(4, 3, 1, mrcShortImage);
  first.fill(0.25);
  second.fill(-7);
  Image acc;
  long counter = 0;
  lmrcImageAdd(acc, first, &counter);
  lmrcImageAdd(acc, second, &counter);
  // The sum 0.25 - 7 = -6.75 needs a fraction, so it survives only if the accumulator keeps the
  // double mode of the first image when a short image follows.
  EXPECT_EQ(acc.m.Header.Cont.Mode, mrcDoubleImage);
  EXPECT_TRUE(acc.allEqual(-6.75));
}

// Every stored complex pixel is visited exactly once: two additions of an
// image whose bands all differ give twice each band, none missed or doubled.
struct FourierCase {
  int nx, ny, nz, mode;
  // The division is an integer one: a width of 7 stores 7 / 2 + 1 = 4 columns, so 7 x 7 holds 28
  // pixels, while a width of 8 stores 5 columns.
  int storedPixels;  // (nx / 2 + 1) * ny * nz
};

// googletest finds this function by argument-dependent lookup and uses it in place of a byte dump,
// so it must stay in the namespace of FourierCase.
void PrintTo(const FourierCase& c, std::ostream* os) {
  *os << c.nx << "x" << c.ny << "x" << c.nz << " mode " << c.mode;
}

class ImageAddFourier : public ::testing::TestWithParam<FourierCase> {};

TEST_P(ImageAddFourier, VisitsEveryStoredPixelOnce) {
  const FourierCase c = GetParam();
  Image img(c.nx, c.ny, c.nz, c.mode);
  ASSERT_EQ(img.m.PixelPerImage, c.storedPixels);
  // A complex pixel holds two numbers, real and imaginary, so the flat arrays are twice as long as
  // the pixel count.
  const long bands = img.m.PixelPerImage * 2L;
  // Values start at 1 because a band 0 holding 0 would look right even if it were skipped. The
  // largest value, 280 for 8 x 7 x 4, and its double are exact in float.
  for (long i = 0; i < bands; ++i) {
    if (c.mode == mrcComplexDoubleFT) img.m.ImageDoubleImage[i] = i + 1;
    else img.m.ImageFloatImage[i] = i + 1;
  }
  Image acc;
  long counter = 0;
  lmrcImageAdd(acc, img, &counter);
  lmrcImageAdd(acc, img, &counter);
  EXPECT_EQ(counter, 2);
  for (long i = 0; i < bands; ++i) {
    // The pointer has to match the mode: mrcComplexDoubleFT stores doubles, and reading them
    // through the float pointer would return pieces of numbers.
    const double v = c.mode == mrcComplexDoubleFT ? acc.m.ImageDoubleImage[i]
                                                  : acc.m.ImageFloatImage[i];
    ASSERT_EQ(v, 2.0 * (i + 1)) << "band " << i;
  }
}

// Even and odd widths and heights are mixed because only an even size has a row at -N / 2, which
// is where a wrong range would drop or repeat pixels. The last two cases add sections.
INSTANTIATE_TEST_SUITE_P(EvenAndOddSizes, ImageAddFourier,
                         ::testing::Values(FourierCase{8, 8, 1, mrcComplexFloatFT, 5 * 8},
                                           FourierCase{7, 7, 1, mrcComplexFloatFT, 4 * 7},
                                           FourierCase{8, 7, 4, mrcComplexDoubleFT, 5 * 7 * 4},
                                           FourierCase{7, 6, 3, mrcComplexFloatFT103, 4 * 6 * 3}));

TEST(ImageAdd, FourierRangesAreTheFrequenciesOfEvenAndOddSizes) {
  // 8 x 8 holds y = -4 .. 3, x = 0 .. 4; 7 x 7 holds y = -3 .. 3, x = 0 .. 3.
  // Writing every frequency of the range with a distinct value and adding
  // the image once must read each back unchanged.
  for (int size : {8, 7}) {
    Image img(size, size, 1, mrcComplexFloatFT);
    const int ylo = -(size / 2), yhi = (size + 1) / 2 - 1;
    for (int y = ylo; y <= yhi; ++y)
      for (int x = 0; x <= size / 2; ++x) {
        // With x at most 4, 10 * y + x is different for every pixel. The real parts are whole
        // numbers and the imaginary parts end in .5, so a swap of the two parts cannot go unseen.
        img.set(x, y, 0, 10 * y + x);
        img.set(x, y, 0, -(10 * y + x) - 0.5, mrcPixelImPart);
      }
    Image acc;
    long counter = 0;
    lmrcImageAdd(acc, img, &counter);
    for (int y = ylo; y <= yhi; ++y)
      for (int x = 0; x <= size / 2; ++x) {
        EXPECT_EQ(acc.get(x, y, 0), 10 * y + x) << size << ": " << x << "," << y;
        EXPECT_EQ(acc.get(x, y, 0, mrcPixelImPart), -(10 * y + x) - 0.5);
      }
  }
}

TEST(ImageAdd, DifferentSizesWarnAndSumOnlyWhereBothImagesHavePixels) {
  Image first(4, 4, 1, mrcFloatImage), wide(6, 3, 1, mrcFloatImage);
  first.fill(1);
  for (long y = 0; y < 3; ++y)
    for (long x = 0; x < 6; ++x) wide.set(x, y, 0, 10 + x + 100 * y);
  Image acc;
  long counter = 0;
  lmrcImageAdd(acc, first, &counter);
  ::testing::internal::CaptureStderr();
  lmrcImageAdd(acc, wide, &counter);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Image Size is different in lmrcImageAdd !!\n");
  EXPECT_EQ(counter, 2);
  // Pixel (2,1) becomes 1 + (10 + 2 + 100) = 113. Row 3 has no partner in the 6 x 3 image and
  // stays 1; a periodic read would have added row 0 there. Columns 4 and 5 of the wide image have
  // nowhere to go and are dropped.
  for (long y = 0; y < 4; ++y)
    for (long x = 0; x < 4; ++x)
      EXPECT_EQ(acc.get(x, y, 0), y < 3 ? 11 + x + 100 * y : 1) << x << "," << y;
}

TEST(ImageAdd, LargerFourierImageIsNotFoldedOntoOtherFrequencies) {
  // The small image is never written, so the sum at each shared frequency must be the large
  // image's value alone: (2,-3) gives 1000 - 30 + 2 = 972. Folding would add the value of a
  // frequency outside the 8 x 8 range.
  Image small(8, 8, 1, mrcComplexFloatFT), large(16, 16, 1, mrcComplexFloatFT);
  for (int y = -8; y <= 7; ++y)
    for (int x = 0; x <= 8; ++x) large.set(x, y, 0, 1000 + 10 * y + x);
  Image acc;
  long counter = 0;
  lmrcImageAdd(acc, small, &counter);
  ::testing::internal::CaptureStderr();
  lmrcImageAdd(acc, large, &counter);
  ::testing::internal::GetCapturedStderr();
  for (int y = -4; y <= 3; ++y)
    for (int x = 0; x <= 4; ++x) EXPECT_EQ(acc.get(x, y, 0), 1000 + 10 * y + x) << x << "," << y;
}

TEST(SQRImageAdd, AddsSquaresAndCounts) {
  Image img(5, 4, 1, mrcFloatImage);
  img.fill(-2);
  Image acc;
  long counter = 0;
  // The first call must square as well. If it merely copied the image, the accumulator would hold
  // -2 and then -2 + 4 = 2 instead of 4 and 8.
  lmrcSQRImageAdd(acc, img, &counter);
  EXPECT_EQ(counter, 1);
  EXPECT_TRUE(acc.allEqual(4));
  lmrcSQRImageAdd(acc, img, &counter);
  EXPECT_EQ(counter, 2);
  EXPECT_TRUE(acc.allEqual(8));
  EXPECT_TRUE(img.allEqual(-2));
}

// The values written are those mrcPixelDataSet gives in the accumulator's
// mode (rounding and clamping in integer modes), whatever the two modes.
class ImageAddModes : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(ImageAddModes, StoresWhatThePixelServicesStore) {
  const int accMode = std::get<0>(GetParam()), imgMode = std::get<1>(GetParam());
  // The halves expose the rounding rule, and 300.2 and 40000 lie beyond what 8-bit and 16-bit
  // pixels can hold, so clamping is reached too.
  const double values[] = {-300.7, -2.5, -0.4, 0.5, 1.49, 2.5, 254.6, 300.2, 40000.0, -40000.0};
  Image first(5, 2, 1, accMode), second(5, 2, 1, imgMode), expected(5, 2, 1, accMode);
  for (int i = 0; i < 10; ++i) {
    first.set(i % 5, i / 5, 0, values[i]);
    second.set(i % 5, i / 5, 0, values[9 - i] * 0.75);
  }
  // The sum is built from stored values and then stored again, so rounding happens at both steps.
  // With both modes short, pixel 0 holds -300.7 as -301, the second image holds -40000 * 0.75 =
  // -30000, and the result is -30301.
  for (int i = 0; i < 10; ++i) {
    expected.set(i % 5, i / 5, 0, first.get(i % 5, i / 5, 0));
    expected.set(i % 5, i / 5, 0, second.get(i % 5, i / 5, 0) + expected.get(i % 5, i / 5, 0));
  }
  Image acc;
  long counter = 0;
  lmrcImageAdd(acc, first, &counter);
  lmrcImageAdd(acc, second, &counter);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(acc.get(i % 5, i / 5, 0), expected.get(i % 5, i / 5, 0)) << "pixel " << i;
}

// The four real modes are paired in both roles, which makes 16 combinations, including an
// accumulator narrower than the image added to it.
INSTANTIATE_TEST_SUITE_P(RealModePairs, ImageAddModes,
                         ::testing::Combine(::testing::Values(mrcCharImage, mrcShortImage,
                                                              mrcFloatImage, mrcDoubleImage),
                                            ::testing::Values(mrcCharImage, mrcShortImage,
                                                              mrcFloatImage, mrcDoubleImage)));

// ---- Statistics chain --------------------------------------------------------

TEST(StatisticsChain, MeanStdDevStdErrSignalToNoiseAndTMap) {
  // Four images holding 1, 2, 3, 4: mean 2.5, mean square 7.5, sd sqrt(1.25).
  std::vector<Image*> images;
  for (int v = 1; v <= 4; ++v) {
    images.push_back(new Image(3, 2, 2, mrcDoubleImage));
    images.back()->fill(v);
  }
  Image sum, sum2;
  long n = 0, n2 = 0;
  for (Image* img : images) {
    // Each accumulator has its own counter because that counter is later its divisor; one shared
    // counter would reach 8 and halve both means.
    lmrcImageAdd(sum, &img->m, &n);
    lmrcSQRImageAdd(sum2, &img->m, &n2);
  }
  // The images are released before the sums are used, so the accumulators must own their pixels.
  for (Image* img : images) delete img;
  ASSERT_EQ(n, 4);
  ASSERT_EQ(n2, 4);
  // The division comes before the deviation because that step subtracts the squared mean from the
  // mean square. With the raw sums it would see 30 - 10 * 10, which is negative, and give
  // not-a-number.
  lmrcImageDevidedByReal(sum, n);
  lmrcImageDevidedByReal(sum2, n2);
  EXPECT_TRUE(sum.allEqual(2.5));
  EXPECT_TRUE(sum2.allEqual(7.5));

  // The later steps consume the earlier outputs: the deviation feeds the signal-to-noise image,
  // 2.5 / 1.118 = about 2.236, and the error image feeds the t map.
  Image sd, se, sn, t;
  lmrcImageStdDev(sd, sum, sum2);
  lmrcImageStdErr(se, sum, sum2, n);
  lmrcImageSN(sn, sum, sd);
  lmrcImagetMapForZero(t, sum, se);
  EXPECT_TRUE(sd.allEqual(std::sqrt(1.25)));
  EXPECT_TRUE(se.allEqual(std::sqrt(1.25) / 4));
  EXPECT_TRUE(sn.allEqual(2.5 / std::sqrt(1.25)));
  EXPECT_TRUE(t.allEqual(2.5 / (std::sqrt(1.25) / 4)));
}

TEST(StdDev, WorkedNumbersAndHeaderFromTheMean) {
  Image mean(2, 2, 1, mrcFloatImage), meanSquare(2, 2, 1, mrcFloatImage);
  mean.m.Header.Cont.Length = {4.0f, 4.0f, 4.0f};
  mean.fill(2);
  meanSquare.fill(5);
  meanSquare.set(1, 1, 0, 3);  // 3 - 4 < 0: not-a-number
  Image sd, se;
  lmrcImageStdDev(sd, mean, meanSquare);
  lmrcImageStdErr(se, mean, meanSquare, 4);
  // The mean square 5 less the squared mean 4 leaves 1, whose root is exact, so equality can be
  // tested.
  EXPECT_EQ(sd.get(0, 0, 0), 1);
  EXPECT_EQ(se.get(0, 0, 0), 0.25);
  // Not-a-number equals nothing, itself included, so it needs isnan. The pixel at (0,0) shows that
  // one such result does not spread to its neighbours.
  EXPECT_TRUE(std::isnan(sd.get(1, 1, 0)));
  EXPECT_EQ(sd.m.Header.Cont.Length.x, 4.0f);
  EXPECT_EQ(sd.m.Header.Cont.Mode, mrcFloatImage);
}

TEST(DevidedByImage, QuotientAndZeroForAZeroDenominator) {
  Image num(3, 1, 1, mrcFloatImage), den(3, 1, 1, mrcFloatImage);
  num.set(0, 0, 0, 6);
  den.set(0, 0, 0, 3);
  // Plain floating-point division would give infinity for this pixel and not-a-number for the
  // next; the image division stores 0 for both.
  num.set(1, 0, 0, 6);  // denominator 0
  num.set(2, 0, 0, 0);  // 0 / 0
  Image out;
  lmrcImageDevidedByImage(out, num, den);
  EXPECT_EQ(out.get(0, 0, 0), 2);
  EXPECT_EQ(out.get(1, 0, 0), 0);
  EXPECT_EQ(out.get(2, 0, 0), 0);
}

TEST(DevidedByImage, OperandsOfOtherModesAreReadAsTheServicesReadThem) {
  Image num(3, 1, 1, mrcShortImage), den(3, 1, 1, mrcDoubleImage);
  num.set(0, 0, 0, 7);
  den.set(0, 0, 0, 2);  // 3.5, rounded away from zero in mode 1
  num.set(1, 0, 0, -7);
  den.set(1, 0, 0, 0.5);
  num.set(2, 0, 0, 1);
  den.set(2, 0, 0, 3);
  Image out;
  lmrcImageDevidedByImage(out, num, den);
  // The output takes the numerator's short mode while the denominator keeps its fraction: -7 / 0.5
  // = -14 needs the 0.5 to be read unrounded. The last quotient, 1 / 3, rounds to 0.
  EXPECT_EQ(out.m.Header.Cont.Mode, mrcShortImage);
  EXPECT_EQ(out.get(0, 0, 0), 4);
  EXPECT_EQ(out.get(1, 0, 0), -14);
  EXPECT_EQ(out.get(2, 0, 0), 0);
}

TEST(StdDev, AMeanSquareOfAnotherSizeIsReadWhereTheServicesPlaceIt) {
  // No size check here: the smaller image is read periodically, as the
  // pixel services read positions beyond an image.
  Image mean(4, 4, 1, mrcFloatImage), meanSquare(2, 2, 1, mrcFloatImage);
  mean.fill(1);
  // Less the squared mean 1, the four values leave 4, 9, 16 and 25, with roots 2, 3, 4 and 5. That
  // is 2 + x + 2 * y inside the small image, and the remainders by 2 below repeat it over the 4 x
  // 4 one.
  meanSquare.set(0, 0, 0, 5);
  meanSquare.set(1, 0, 0, 10);
  meanSquare.set(0, 1, 0, 17);
  meanSquare.set(1, 1, 0, 26);
  Image sd;
  lmrcImageStdDev(sd, mean, meanSquare);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(sd.get(x, y, 0), 2 + (x % 2) + 2 * (y % 2)) << x << "," << y;
}

// ---- In-place operations -----------------------------------------------------

TEST(ByReal, AddDivideAndOnlyPositiveLeaveTheStatisticsAlone) {
  // The steps run on the same image, so each expectation depends on the one before: 4 becomes 2,
  // then 3.5, then -7, and -4 stays -4, then becomes -2.5, then 5.
  Image img(3, 1, 1, mrcFloatImage);
  img.set(0, 0, 0, 4);
  img.set(1, 0, 0, 0);
  img.set(2, 0, 0, -4);
  // No step below produces -99 or 99 as a pixel, so a recomputed minimum or maximum would show at
  // the end.
  img.m.Header.Cont.AMin = -99;
  img.m.Header.Cont.AMax = 99;

  lmrcImageDevidedByRealForOnlyPositive(img, 2);
  EXPECT_EQ(img.get(0, 0, 0), 2);
  EXPECT_EQ(img.get(1, 0, 0), 0);
  EXPECT_EQ(img.get(2, 0, 0), -4);

  lmrcImageAddedByReal(img, 1.5);
  EXPECT_EQ(img.get(0, 0, 0), 3.5);
  EXPECT_EQ(img.get(2, 0, 0), -2.5);

  lmrcImageDevidedByReal(img, -0.5);
  EXPECT_EQ(img.get(0, 0, 0), -7);
  EXPECT_EQ(img.get(2, 0, 0), 5);

  lmrcImageDevidedByReal(img, 0);  // floating-point rules
  // Unlike division by an image, which stores 0 for a zero denominator, division by the number 0
  // turns -7 into minus infinity.
  EXPECT_EQ(img.get(0, 0, 0), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(img.m.Header.Cont.AMin, -99);
  EXPECT_EQ(img.m.Header.Cont.AMax, 99);
}

TEST(InPlace, AnImageWithoutPixelsIsLeftAloneWhateverItsHeaderSays) {
  // Released pixels and a header claiming 2^60 of them: nothing can be
  // written, so nothing is visited (this returns at once).
  Image img(4, 4, 1, mrcFloatImage);
  mrcImageFree(img, "test");
  img.m.Header.Cont.N = {1 << 30, 1 << 30, 1};
  lmrcImageAddedByReal(img, 1);
  lmrcImageSquare(img);
  lmrcImageRoot(img, 0);
  // None of the three calls may allocate pixels to match the header's claim.
  EXPECT_EQ(img.m.Image, nullptr);
}

TEST(Root, RootsAboveTheThresholdZeroElseAndReportsNegativeData) {
  // Only row 1 is written, so the y in the message must come out as 1, and the zeros of row 0 must
  // stay silent.
  Image img(4, 2, 1, mrcFloatImage);
  img.set(0, 1, 0, 9);
  img.set(1, 1, 0, 0);
  img.set(2, 1, 0, -1);
  // Not-a-number is neither above the threshold nor below zero, so it ends as 0 without a message.
  img.set(3, 1, 0, std::nan(""));
  ::testing::internal::CaptureStderr();
  lmrcImageRoot(img, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Data is negative! (x,y,z)=(2,1,0) \n");
  EXPECT_EQ(img.get(0, 1, 0), 3);
  EXPECT_EQ(img.get(1, 1, 0), 0);
  EXPECT_EQ(img.get(2, 1, 0), 0);
  EXPECT_EQ(img.get(3, 1, 0), 0);
  // The root refreshes the statistics, in contrast to the operations by a real number: the pixels
  // are now 3 and zeros.
  EXPECT_EQ(img.m.Header.Cont.AMin, 0);
  EXPECT_EQ(img.m.Header.Cont.AMax, 3);

  Image neg(2, 1, 1, mrcFloatImage);
  neg.set(0, 0, 0, -1);
  neg.set(1, 0, 0, 4);
  ::testing::internal::CaptureStderr();
  lmrcImageRoot(neg, 2.5);  // 4 > 2.5: root; -1 <= 2.5 and < 0: message, 0
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Data is negative! (x,y,z)=(0,0,0) \n");
  EXPECT_EQ(neg.get(0, 0, 0), 0);
  EXPECT_EQ(neg.get(1, 0, 0), 2);
  Image through(1, 1, 1, mrcFloatImage);
  through.set(0, 0, 0, -1);
  // Here -1 lies above the threshold -2, so the threshold test lets it through to the root, which
  // gives not-a-number. The check for negative data applies only to values the threshold holds
  // back.
  lmrcImageRoot(through, -2);
  EXPECT_TRUE(std::isnan(through.get(0, 0, 0)));
}

TEST(AbsAndSquare, RefreshTheStatistics) {
  Image in(2, 1, 1, mrcFloatImage);
  in.set(0, 0, 0, -3);
  in.set(1, 0, 0, 2);
  Image out;
  // The absolute value goes to a separate image and must leave the input at -3, because the
  // in-place square below starts from the same pixels.
  lmrcImageAbs(out, in);
  EXPECT_EQ(out.get(0, 0, 0), 3);
  EXPECT_EQ(out.get(1, 0, 0), 2);
  EXPECT_EQ(out.m.Header.Cont.AMin, 2);
  EXPECT_EQ(out.m.Header.Cont.AMax, 3);
  // The statistics describe the new pixels: (3 + 2) / 2 = 2.5 here, and (9 + 4) / 2 = 6.5 after
  // the square.
  EXPECT_EQ(out.m.Header.Cont.AMean, 2.5);
  EXPECT_EQ(in.get(0, 0, 0), -3);

  lmrcImageSquare(in);
  EXPECT_EQ(in.get(0, 0, 0), 9);
  EXPECT_EQ(in.get(1, 0, 0), 4);
  EXPECT_EQ(in.m.Header.Cont.AMax, 9);
  EXPECT_EQ(in.m.Header.Cont.AMean, 6.5);
}

TEST(AbsSquareRoot, ComplexImagesWorkOnEachBand) {
  Image in(6, 4, 1, mrcComplexFloatFT);
  // Real parts are positive and imaginary parts negative: 1, -2, 3, -4 and so on. A function
  // working on the amplitude of a pixel would give sqrt(5) for the first one instead of 1 and 2.
  for (long i = 0; i < in.m.PixelPerImage * 2L; ++i)
    in.m.ImageFloatImage[i] = static_cast<float>(i % 2 ? -(i + 1) : i + 1);
  // The copy is taken first because the square overwrites its input.
  const std::vector<float> before = in.floats();
  Image abs;
  lmrcImageAbs(abs, in);
  lmrcImageSquare(in);
  const std::vector<float> absolute = abs.floats(), squared = in.floats();
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(absolute[i], std::fabs(before[i]));
    EXPECT_EQ(squared[i], before[i] * before[i]);
  }
  // The 32 bands hold squares up to 32 * 32 = 1024, which float stores exactly, so the roots
  // return the magnitudes without rounding error.
  lmrcImageRoot(in, 0);
  const std::vector<float> rooted = in.floats();
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(rooted[i], std::fabs(before[i]));

  // A negative band is reported with the frequency of its pixel.
  Image ft(6, 4, 1, mrcComplexFloatFT);
  // The two parts of one pixel get opposite signs to show that they are handled apart: 9 becomes
  // 3, while -4 is reported and becomes 0.
  ft.set(1, -2, 0, 9);
  ft.set(1, -2, 0, -4, mrcPixelImPart);
  ::testing::internal::CaptureStderr();
  lmrcImageRoot(ft, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Data is negative! (x,y,z)=(1,-2,0) \n");
  EXPECT_EQ(ft.get(1, -2, 0), 3);
  EXPECT_EQ(ft.get(1, -2, 0, mrcPixelImPart), 0);
}

// ---- Convolution -------------------------------------------------------------

}  // namespace

// The widest row kernel the convolution may use (see the library's hook):
// 0 baseline, 1 AVX2, 2 AVX-512; kernels the processor lacks are skipped.
static int widestConvolutionKernel = 2;
// The function stands outside the unnamed namespace because a name declared in there has internal
// linkage, and the library could not link to it.
extern "C" int zemTestConvolutionWidest(void) { return widestConvolutionKernel; }

namespace {

// The rows are 1 2 3, 4 5 6 and 7 8 9. No two weights are equal, so a mirrored or transposed
// kernel gives different results. The caller owns the returned image.
Image* kernelOneToNine() {
  Image* k = new Image(3, 3, 1, mrcFloatImage);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) k->set(x, y, 0, 1 + x + 3 * y);
  return k;
}

TEST(Convolution, SinglePixelSpreadsTheUnmirroredKernel) {
  std::unique_ptr<Image> kernel(kernelOneToNine());
  Image in(10, 10, 1, mrcFloatImage);
  in.set(5, 5, 0, 1);
  Image out;
  lmrcImageConvolution(out, in, &kernel->m);
  // An output pixel sums kernel(p,q) * in(x + p - 1, y + q - 1). From (4,4) the bright pixel is
  // reached with p = q = 2, weight 9; from (6,6) with p = q = 0, weight 1.
  EXPECT_EQ(out.get(4, 4, 0), 9);
  EXPECT_EQ(out.get(6, 6, 0), 1);
  double total = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool near = std::abs(x - 5) <= 1 && std::abs(y - 5) <= 1;
      // Solving x + p - 1 = 5 for p gives p = 1 - (x - 5), and likewise for q; both are then put
      // into the kernel formula 1 + p + 3 * q.
      const double expected = near ? 1 + (1 - (x - 5)) + 3 * (1 - (y - 5)) : 0;
      EXPECT_EQ(out.get(x, y, 0), expected) << x << "," << y;
      total += out.get(x, y, 0);
    }
  // The pixel lies away from the border, so every weight lands once and the total is 1 + 2 + ... +
  // 9.
  EXPECT_EQ(total, 45);
}

TEST(Convolution, MissingNeighboursAtTheBorderAddNothing) {
  std::unique_ptr<Image> kernel(kernelOneToNine());
  Image in(10, 10, 1, mrcFloatImage);
  in.set(0, 0, 0, 1);
  in.set(9, 9, 0, 1);
  Image out;
  lmrcImageConvolution(out, in, &kernel->m);
  // At (0,0) the bright pixel sits under the kernel centre, weight 5; from (1,0) it is reached
  // with p = 0, q = 1, weight 4.
  EXPECT_EQ(out.get(0, 0, 0), 5);
  EXPECT_EQ(out.get(1, 0, 0), 4);
  EXPECT_EQ(out.get(0, 1, 0), 2);
  EXPECT_EQ(out.get(1, 1, 0), 1);
  EXPECT_EQ(out.get(9, 9, 0), 5);
  EXPECT_EQ(out.get(8, 8, 0), 9);
  // With periodic edges this corner would collect weight 6 from (0,0) and weight 2 from (9,9), so
  // 8 instead of 0.
  EXPECT_EQ(out.get(9, 0, 0), 0) << "nothing wraps round";
  EXPECT_EQ(out.get(0, 9, 0), 0);
}

// The typed convolution against a direct double-precision sum on random
// data: odd and even kernels, 3-D, images smaller than the kernel, integer
// and double images. Double sums may differ only in their order, so each
// pixel agrees within 1e-6 of the sum of the magnitudes of its terms; float
// images with float kernels are summed in float, one rounding per term,
// within (terms + 1) * 2^-24 of that sum.
struct ConvolutionCase {
  int nx, ny, nz, kx, ky, kz, mode;
};

class ConvolutionAgainstDirectSum : public ::testing::TestWithParam<ConvolutionCase> {};

TEST_P(ConvolutionAgainstDirectSum, AgreesPixelByPixel) {
  const ConvolutionCase c = GetParam();
  Image in(c.nx, c.ny, c.nz, c.mode), kernel(c.kx, c.ky, c.kz, mrcFloatImage);
  // A fixed seed repeats the same data on every run. The unsigned product wraps by definition, and
  // 16 of its bits are scaled to values from 0 up to but not including 1.
  unsigned seed = 12345;
  auto random = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) & 0xFFFF) / 65536.0;
  };
  // Scale and offset fit the data to the mode: 0 to 255 for bytes, -1000 to 1000 for shorts, and
  // -0.5 to 0.5 for float and double.
  const double scale = c.mode == mrcCharImage ? 255 : c.mode == mrcShortImage ? 2000 : 1;
  const double offset = c.mode == mrcCharImage ? 0 : 0.5;
  in.fillWith([&](long, long, long) { return scale * (random() - offset); });
  kernel.fillWith([&](long, long, long) { return random() - 0.5; });
  // Every row kernel (float rows read in place, other modes widened).
  Image outs[3];
  for (int widest = 0; widest < 3; ++widest) {
    widestConvolutionKernel = widest;
    lmrcImageConvolution(outs[widest], in, kernel);
  }
  // The variable is shared by the whole program, so leaving it at a lower value would narrow the
  // kernels used by later tests.
  widestConvolutionKernel = 2;
  // The centre is the size halved and rounded down. A kernel of 5 reaches from x - 2 to x + 2, an
  // even one of 4 from x - 2 to x + 1.
  const int hx = c.kx / 2, hy = c.ky / 2, hz = c.kz / 2;
  for (int z = 0; z < c.nz; ++z)
    for (int y = 0; y < c.ny; ++y)
      for (int x = 0; x < c.nx; ++x) {
        double sum = 0, magnitude = 0;
        int terms = 0;
        for (int r = 0; r < c.kz; ++r)
          for (int q = 0; q < c.ky; ++q)
            for (int p = 0; p < c.kx; ++p) {
              const int i = x + p - hx, j = y + q - hy, k = z + r - hz;
              // Neighbours outside the image are neither added nor counted, so the float tolerance
              // shrinks at the borders along with the number of terms.
              if (i < 0 || i >= c.nx || j < 0 || j >= c.ny || k < 0 || k >= c.nz) continue;
              const double term = kernel.get(p, q, r) * in.get(i, j, k);
              sum += term;
              // The weights have both signs and the sum may cancel to nearly 0, so the error is
              // measured against the sum of magnitudes instead.
              magnitude += std::fabs(term);
              ++terms;
            }
        // The sum as the output's mode stores it (integers round and clamp).
        Image one(1, 1, 1, c.mode);
        one.set(0, 0, 0, sum);
        const double stored = one.get(0, 0, 0);
        const bool integer = c.mode == mrcShortImage || c.mode == mrcCharImage;
        // Integer modes are allowed 1 because two sums on either side of a half round to
        // neighbouring integers. For a float pixel with all 25 terms of a 5 x 5 kernel the bound
        // is 26 * 2^-24, about 1.5e-6 of the magnitude.
        const double tolerance = integer                 ? 1.0
                                 : c.mode == mrcFloatImage ? (terms + 1) * 0x1p-24 * magnitude
                                                           : 1e-6 * magnitude;
        for (int widest = 0; widest < 3; ++widest)
          ASSERT_NEAR(outs[widest].get(x, y, z), stored, tolerance)
              << x << "," << y << "," << z << ", widest row kernel " << widest;
      }
}

// Two cases, 3 x 2 under a 5 x 5 kernel and 17 x 4 x 2 under a 20 x 7 x 5 one, have no output
// pixel with all its neighbours. The others mix odd and even kernels, sections and modes.
INSTANTIATE_TEST_SUITE_P(
    Kernels, ConvolutionAgainstDirectSum,
    ::testing::Values(ConvolutionCase{53, 41, 1, 3, 3, 1, mrcFloatImage},
                      ConvolutionCase{53, 41, 1, 5, 5, 1, mrcFloatImage},
                      ConvolutionCase{70, 9, 1, 9, 9, 1, mrcFloatImage},
                      ConvolutionCase{40, 30, 1, 4, 6, 1, mrcFloatImage},
                      ConvolutionCase{24, 21, 13, 3, 3, 3, mrcFloatImage},
                      ConvolutionCase{19, 18, 9, 4, 2, 5, mrcDoubleImage},
                      ConvolutionCase{3, 2, 1, 5, 5, 1, mrcFloatImage},
                      ConvolutionCase{17, 4, 2, 20, 7, 5, mrcFloatImage},
                      ConvolutionCase{37, 12, 1, 5, 3, 1, mrcShortImage},
                      ConvolutionCase{37, 12, 1, 3, 5, 1, mrcCharImage},
                      ConvolutionCase{303, 5, 1, 5, 5, 1, mrcFloatImage},
                      ConvolutionCase{150, 4, 3, 4, 3, 2, mrcDoubleImage}));

// Every row kernel gives the bits of the baseline one (float sums fuse each
// term in every form; double sums multiply and add in every form), over
// rows wide enough for whole register blocks, single vectors and single
// pixels, and sections whose rows do not fill the last group of four.
TEST(Convolution, EveryRowKernelGivesTheSameBits) {
  for (const int mode : {mrcFloatImage, mrcDoubleImage, mrcShortImage})
    for (const int nx : {303, 40, 11})
      for (const int kx : {3, 5, 8}) {
        // Seven rows in a section make one group of four and three left over.
        Image in(nx, 7, 2, mode), kernel(kx, 3, 1, mrcFloatImage);
        in.fillWith([](long x, long y, long z) { return std::sin(0.37 * x + 0.71 * y + 1.3 * z) * 1e3; });
        kernel.fillWith([](long x, long y, long) { return std::cos(0.9 * x + 0.4 * y); });
        Image results[3];
        for (int widest = 0; widest < 3; ++widest) {
          widestConvolutionKernel = widest;
          lmrcImageConvolution(results[widest], in, kernel);
        }
        widestConvolutionKernel = 2;
        for (int widest = 1; widest < 3; ++widest) {
          // The byte counts must agree first, because the comparison takes its length from the
          // baseline result alone.
          ASSERT_EQ(results[0].m.BytePerImage, results[widest].m.BytePerImage);
          EXPECT_EQ(0, std::memcmp(results[0].m.Image, results[widest].m.Image,
                                   static_cast<size_t>(results[0].m.BytePerImage)))
              << "mode " << mode << ", width " << nx << ", kernel " << kx << ", widest row kernel " << widest;
        }
      }
}

// Rows are shared among the threads; every thread count gives the same bits.
TEST(Convolution, OneThreadAndTwoGiveTheSameBits) {
  Image in(150, 120, 3, mrcFloatImage), kernel(5, 5, 3, mrcFloatImage);
  in.fillWith([](long x, long y, long z) { return std::sin(0.37 * x + 0.71 * y + 1.3 * z); });
  kernel.fillWith([](long x, long y, long z) { return 1.0 / (1 + x + 2 * y + 3 * z); });
  Image one, two;
  // The thread count applies to parallel regions started afterwards, so each setting has to come
  // before its convolution. Float sums depend on the order of their terms; equal bits therefore
  // mean that sharing out the rows leaves that order unchanged.
  omp_set_num_threads(1);
  lmrcImageConvolution(one, in, kernel);
  omp_set_num_threads(2);
  lmrcImageConvolution(two, in, kernel);
  ASSERT_EQ(one.m.BytePerImage, two.m.BytePerImage);
  EXPECT_EQ(0, std::memcmp(one.m.Image, two.m.Image, static_cast<size_t>(one.m.BytePerImage)));
}

// A Fourier-half input has no typed convolution: the services path sums the
// real parts read at real-space positions 0 .. N - 1 (beyond the stored half
// they are read through the conjugate), and writes the stored half only.
TEST(Convolution, FourierHalfInputGoesThroughTheServices) {
  const int nx = 6, ny = 4;
  Image in(nx, ny, 1, mrcComplexFloatFT), kernel(3, 3, 1, mrcFloatImage);
  for (int y = 0; y < ny; ++y)
    for (int x = 0; x <= nx / 2; ++x) {
      in.set(x, y, 0, 1 + x + 10 * y);
      // The imaginary parts are filled so that any leak into the real sums, or into the imaginary
      // output expected to be 0, becomes visible.
      in.set(x, y, 0, 0.5 * x - y, mrcPixelImPart);
    }
  for (int q = 0; q < 3; ++q)
    for (int p = 0; p < 3; ++p) kernel.set(p, q, 0, 1 + p + 3 * q);
  Image out;
  lmrcImageConvolution(out, in, kernel);
  ASSERT_EQ(out.m.Header.Cont.Mode, mrcComplexFloatFT);
  for (int y = 0; y < ny; ++y)
    for (int x = 0; x <= nx / 2; ++x) {
      double sum = 0;
      for (int q = 0; q < 3; ++q)
        for (int p = 0; p < 3; ++p) {
          const int i = x + p - 1, j = y + q - 1;
          // The bound is the full width 6, not the 4 stored columns: the output at x = 3 also
          // reads position 4, which lies beyond the stored half.
          if (i >= 0 && i < nx && j >= 0 && j < ny) sum += kernel.get(p, q, 0) * in.get(i, j, 0);
        }
      EXPECT_FLOAT_EQ(out.get(x, y, 0), sum) << x << "," << y;
      EXPECT_EQ(out.get(x, y, 0, mrcPixelImPart), 0) << x << "," << y;
    }
}

// A kernel without pixels reads 0 everywhere through the services.
TEST(Convolution, KernelWithoutPixelsGivesZeros) {
  Image in(5, 4, 1, mrcFloatImage), kernel;
  in.fill(3);
  // The header claims 3 x 3 although no pixels were created, so the size alone would suggest a
  // usable kernel. Since the input is filled with 3, a single non-zero weight would show in the
  // output.
  kernel.m.Header.Cont.N = {3, 3, 1};
  kernel.m.Header.Cont.Mode = mrcFloatImage;
  Image out;
  lmrcImageConvolution(out, in, kernel);
  EXPECT_EQ(out.n().x, 5);
  EXPECT_TRUE(out.allEqual(0));
}

TEST(Convolution, EvenKernelIn3DMatchesADirectSum) {
  // The kernel is even in x and z and odd in y, so a centre computed wrongly for one parity shows
  // up in a single run.
  const int nx = 7, ny = 6, nz = 5, kx = 4, ky = 3, kz = 2;
  Image in(nx, ny, nz, mrcDoubleImage), kernel(kx, ky, kz, mrcDoubleImage);
  auto valueAt = [](int x, int y, int z) { return std::sin(0.7 * x + 1.3 * y + 2.1 * z); };
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) in.set(x, y, z, valueAt(x, y, z));
  for (int r = 0; r < kz; ++r)
    for (int q = 0; q < ky; ++q)
      for (int p = 0; p < kx; ++p) kernel.set(p, q, r, 1 + p + 10 * q + 100 * r);
  // The weights spell out their own position: 1 + p + 10 * q + 100 * r differs for every element,
  // so swapped axes change the sums.
  Image out;
  lmrcImageConvolution(out, in, &kernel.m);
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) {
        double sum = 0;
        for (int r = 0; r < kz; ++r)
          for (int q = 0; q < ky; ++q)
            for (int p = 0; p < kx; ++p) {
              const int i = x + p - kx / 2, j = y + q - ky / 2, k = z + r - kz / 2;
              if (i < 0 || j < 0 || k < 0 || i >= nx || j >= ny || k >= nz) continue;
              sum += (1 + p + 10 * q + 100 * r) * valueAt(i, j, k);
            }
        // At most 24 terms with weights up to 124 are summed in double, which keeps the rounding
        // error far below 1e-9.
        ASSERT_NEAR(out.get(x, y, z), sum, 1e-9) << x << "," << y << "," << z;
      }
}

// ---- Refusals and messages ---------------------------------------------------

TEST(RealOnly, Mode4ImagesAreRefusedAndLeftAsTheyWere) {
  Image img(4, 4, 1, mrcComplexFloatFT);
  // The values start at -5 and pass through 0 into the positive range, so the call that divides
  // only positive pixels would also have something to change.
  for (long i = 0; i < img.m.PixelPerImage * 2L; ++i) img.m.ImageFloatImage[i] = i - 5.0f;
  const std::vector<float> before = img.floats();
  ::testing::internal::CaptureStderr();
  lmrcImageAddedByReal(img, 1);
  lmrcImageDevidedByReal(img, 2);
  lmrcImageDevidedByRealForOnlyPositive(img, 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            lfft4 + lfft4 + lfft4);
  EXPECT_EQ(img.floats(), before);

  // Copying operations leave their output created with zero pixels.
  Image sd, q, acc;
  long counter = 0;
  ::testing::internal::CaptureStderr();
  lmrcImageStdDev(sd, img, img);
  lmrcImageDevidedByImage(q, img, img);
  // The counter goes up to 1 even though the squares are refused, so it records the call and not a
  // successful addition.
  lmrcSQRImageAdd(acc, img, &counter);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(counter, 1);
  for (mrcImage* out : {&sd.m, &q.m, &acc.m}) {
    ASSERT_EQ(out->Header.Cont.Mode, mrcComplexFloatFT);
    // The outputs take the size and mode of the input before the refusal, so the pixels exist and
    // can be read here.
    for (long i = 0; i < out->PixelPerImage * 2L; ++i) ASSERT_EQ(out->ImageFloatImage[i], 0.0f);
  }
}

struct MessageCase {
  // The name also becomes the last part of the test's name, so it must be unique and made of
  // letters and digits.
  const char* name;
  // Each call builds its images inside the function, so nothing is shared between cases, and a
  // fatal case creates them in the child process that ends.
  std::function<void()> call;
  std::string message;
  bool exits;  // with status 1
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class Messages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(Messages, AreWrittenByteForByte) {
  const MessageCase& c = GetParam();
  if (c.exits) {
    // An exiting call needs a child process, whose whole error output is compared. The other calls
    // run in this process with the error stream captured.
    EXPECT_EXIT(c.call(), ::testing::ExitedWithCode(1), exactly(c.message));
  } else {
    ::testing::internal::CaptureStderr();
    c.call();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
  }
}

// The first addition only sets up the accumulator, so sizes can first disagree in the second. The
// size cases use 5 x 4 and 4 x 5, which both have 20 pixels, so comparing pixel counts would not
// tell them apart.
void addTwo(int mode, int nx1, int ny1, int nx2, int ny2,
            void (*add)(mrcImage*, mrcImage*, long*)) {
  Image first(nx1, ny1, 1, mode), second(nx2, ny2, 1, mode), acc;
  long counter = 0;
  add(&acc.m, &first.m, &counter);
  add(&acc.m, &second.m, &counter);
}

// The images differ only in their number of sections, so a check of width and height alone would
// let them pass.
void divideMismatched(void (*divide)(mrcImage*, mrcImage*, mrcImage*)) {
  Image a(4, 4, 1, mrcFloatImage), b(4, 4, 2, mrcFloatImage), out;
  divide(&out.m, &a.m, &b.m);
}

// The image lives only for the duration of the call, so the function must not keep the pointer.
void onMode(int mode, const std::function<void(mrcImage*)>& f) {
  Image img(4, 4, 1, mode);
  f(&img.m);
}

// The signal-to-noise and t map cases expect this text as well: their size error is reported under
// the name of the division.
const std::string divSize = "ImageSize is different in lmrcImageDevidedByImage\n";

INSTANTIATE_TEST_SUITE_P(
    Arithmetic, Messages,
    ::testing::Values(
        MessageCase{"AddMode6",
                    [] { addTwo(mrcFloatImageMode6, 4, 4, 4, 4, lmrcImageAdd); },
                    "Not Supported mrcImageMode 6 in lfft\n", true},
        MessageCase{"AddMode5",
                    [] { addTwo(mrcComplexFloatFTInt, 4, 4, 4, 4, lmrcImageAdd); },
                    "Not Supported mrcImageMode 5 in lfft\n", true},
        MessageCase{"AddSizes", [] { addTwo(mrcFloatImage, 5, 4, 4, 5, lmrcImageAdd); },
                    "Image Size is different in lmrcImageAdd !!\n", false},
        MessageCase{"SQRAddSizes", [] { addTwo(mrcFloatImage, 5, 4, 4, 5, lmrcSQRImageAdd); },
                    "Image Size is Wrong!!\n", true},
        MessageCase{"SQRAddMode4FirstCall",
                    [] {
                      // A single first call is enough to produce the message twice, and the
                      // process goes on.
                      Image img(4, 4, 1, mrcComplexFloatFT), acc;
                      long counter = 0;
                      lmrcSQRImageAdd(&acc.m, &img.m, &counter);
                    },
                    lfft4 + lfft4, false},
        MessageCase{"DevidedByImageSizes", [] { divideMismatched(lmrcImageDevidedByImage); },
                    divSize, true},
        MessageCase{"SNSizes", [] { divideMismatched(lmrcImageSN); }, divSize, true},
        MessageCase{"TMapSizes", [] { divideMismatched(lmrcImagetMapForZero); }, divSize, true},
        MessageCase{"DevidedByImageMode4",
                    [] {
                      Image a(4, 4, 1, mrcComplexFloatFT), out;
                      lmrcImageDevidedByImage(&out.m, &a.m, &a.m);
                    },
                    lfft4, false},
        MessageCase{"StdDevMode4",
                    [] {
                      Image a(4, 4, 1, mrcComplexFloatFT), out;
                      lmrcImageStdDev(&out.m, &a.m, &a.m);
                    },
                    "Not Supported mrcImageMode 4 in lmrcImageStdDev\n", false},
        MessageCase{"StdErrMode4",
                    [] {
                      // Two lines are expected, so the call continues after the deviation has been
                      // refused and meets a second refusal.
                      Image a(4, 4, 1, mrcComplexFloatFT), out;
                      lmrcImageStdErr(&out.m, &a.m, &a.m, 3);
                    },
                    "Not Supported mrcImageMode 4 in lmrcImageStdDev\n" + lfft4, false},
        MessageCase{"AddedByRealMode104",
                    [] { onMode(mrcComplexDoubleFT, [](mrcImage* m) { lmrcImageAddedByReal(m, 1); }); },
                    "Not Supported mrcImageMode 104 in lfft\n", false},
        MessageCase{"RootNegative",
                    [] {
                      // Only (3,2) is negative. The remaining pixels are 0, which is not below
                      // zero, so exactly one line appears.
                      onMode(mrcShortImage, [](mrcImage* m) {
                        mrcPixelDataSet(m, 3, 2, 0, -5, mrcPixelRePart);
                        lmrcImageRoot(m, 0);
                      });
                    },
                    "Data is negative! (x,y,z)=(3,2,0) \n", false}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

}  // namespace
