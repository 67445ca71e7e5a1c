// Per-pixel statistics over an image set: the seven statistics against a
// direct two-pass computation, the unbiased variance, accuracy where a
// sum of squares would cancel, the modes of the results, the header they
// take, and every message with its exit status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imageSetFixture.h"
#include "lmrcImagesStatDataGet.h"
#include "mrcImage.h"
#include "testImage.h"

namespace {

// Holds one zeroed info for a test and, on leaving scope, hands all seven result images to
// mrcImageFree, including those whose flag was never set and whose Image is therefore still null.
struct Statistics {
  lmrcImagesStatDataGetInfo info;
  // The zero fill turns every flag off and nulls every Image pointer; without it the destructor
  // would free indeterminate pointers.
  Statistics() { std::memset(&info, 0, sizeof info); }
  ~Statistics() {
    for (mrcImage* img : {&info.Avg, &info.SQRAvg, &info.Var, &info.SD, &info.SN, &info.SE, &info.t})
      mrcImageFree(img, "");
  }
  void requestAll() {
    info.flagAvg = info.flagSQRAvg = info.flagVar = info.flagSD = info.flagSN = info.flagSE =
        info.flagt = 1;
  }
};

// Values whose mean and spread vary from pixel to pixel; pixel (1, 0, 1)
// is the same in every image (zero variance).
double sample(int k, long x, long y, long z) {
  // -2.5 and its fivefold sum -12.5 are exact in double, so the mean is exact and every deviation
  // is exactly 0. The exact comparisons for this pixel rely on that.
  if (x == 1 && y == 0 && z == 1) return -2.5;
  // Only the sine depends on k, so it alone makes the spread; the factor 1 + y doubles its
  // amplitude in row 1. The other terms shift the mean from pixel to pixel.
  return 0.5 * x - 3.0 * y + z + std::sin(1.0 + k * 1.7 + x * 0.3) * (1 + y);
}

TEST(StatDataGet, EveryStatisticAgainstATwoPassComputation) {
  const int n = 5;
  ImageSet set(n, 3, 2, 2, mrcDoubleImage, sample);
  // Length and label are set on image 0 alone, so finding them in the results shows that the
  // header comes from the first image.
  set.m[0].Header.Cont.Length = {2.0f, 2.0f, 3.0f};
  std::strcpy(set.m[0].Header.Cont.Label[0], "set");
  set.m[0].Header.Cont.LabelN = 1;
  Statistics s;
  s.requestAll();
  lmrcImagesStatDataGet(&s.info, set.data(), n, 0);

  EXPECT_EQ(s.info.numImage, n);
  EXPECT_EQ(0, std::memcmp(&s.info.Var.Header.Cont.N, &set.m[0].Header.Cont.N, 12));
  EXPECT_EQ(s.info.t.Header.Cont.Length.z, 3.0f);
  EXPECT_STREQ(s.info.SD.Header.Cont.Label[0], "set");
  for (long z = 0; z < 2; ++z)
    for (long y = 0; y < 2; ++y)
      for (long x = 0; x < 3; ++x) {
        double sum = 0, squares = 0;
        for (int k = 0; k < n; ++k) {
          sum += sample(k, x, y, z);
          squares += sample(k, x, y, z) * sample(k, x, y, z);
        }
        // The second pass needs the finished mean, so the deviations are summed in a loop of their
        // own instead of being derived from the sum of squares.
        const double avg = sum / n;
        double deviations = 0;
        for (int k = 0; k < n; ++k) deviations += std::pow(sample(k, x, y, z) - avg, 2);
        const double var = deviations / (n - 1), sd = std::sqrt(var), se = sd / std::sqrt(n);
        const double sn = sd == 0 ? 0 : avg / sd, t = se == 0 ? 0 : avg / se;
        const double tol = 1e-12;
        EXPECT_NEAR(pixel(&s.info.Avg, x, y, z), avg, tol);
        EXPECT_NEAR(pixel(&s.info.SQRAvg, x, y, z), squares / n, tol);
        EXPECT_NEAR(pixel(&s.info.Var, x, y, z), var, tol);
        EXPECT_NEAR(pixel(&s.info.SD, x, y, z), sd, tol);
        EXPECT_NEAR(pixel(&s.info.SE, x, y, z), se, tol);
        // SN and t divide by the spread and can grow large where it is small, so their tolerance
        // scales with the expected value; the absolute 1e-12 above suits values of a few units.
        EXPECT_NEAR(pixel(&s.info.SN, x, y, z), sn, 1e-10 * (1 + std::fabs(sn)));
        EXPECT_NEAR(pixel(&s.info.t, x, y, z), t, 1e-10 * (1 + std::fabs(t)));
      }
  // The pixel without spread: SN and t are 0, not a division by zero.
  EXPECT_EQ(pixel(&s.info.Var, 1, 0, 1), 0.0);
  EXPECT_EQ(pixel(&s.info.SN, 1, 0, 1), 0.0);
  EXPECT_EQ(pixel(&s.info.t, 1, 0, 1), 0.0);
}

TEST(StatDataGet, MakesOnlyTheRequestedImages) {
  ImageSet set({1, 2, 4});
  Statistics s;
  s.info.flagAvg = s.info.flagVar = 1;
  lmrcImagesStatDataGet(&s.info, set.data(), set.size(), 0);
  EXPECT_NEAR(pixel(&s.info.Avg, 1, 1, 0), 7.0 / 3, 1e-15);
  EXPECT_NEAR(pixel(&s.info.Var, 1, 1, 0), 7.0 / 3, 1e-15);  // (16/9 + 1/9 + 25/9) / 2
  // The other five keep the null Image from the zero fill, which shows that no image is allocated
  // without its flag.
  for (mrcImage* img : {&s.info.SQRAvg, &s.info.SD, &s.info.SN, &s.info.SE, &s.info.t})
    EXPECT_EQ(img->Image, nullptr);
}

TEST(StatDataGet, VarianceStaysExactBesideALargeAverage) {
  // 1e9 + {0, 1, 2}: variance 1. The mean square minus the squared mean
  // would lose every digit (1e18 carries no units in double).
  ImageSet set({1e9, 1e9 + 1, 1e9 + 2});
  Statistics s;
  // Avg is not requested here, so the variance must come out right without an average image to
  // read from.
  s.info.flagVar = s.info.flagSQRAvg = 1;
  lmrcImagesStatDataGet(&s.info, set.data(), 3, 0);
  EXPECT_EQ(pixel(&s.info.Var, 0, 0, 0), 1.0);
  // The squares add up to 3e18 + (2 + 4)e9 + (1 + 4). Terms near 1e18 are rounded in double, hence
  // the comparison within a few units in the last place, while the variance, (1 + 0 + 1) / 2, must
  // be exact.
  EXPECT_DOUBLE_EQ(pixel(&s.info.SQRAvg, 0, 0, 0), (3e18 + 6e9 + 5) / 3);
}

// Integer inputs give float results (a mean of 1 and 2 is 1.5, a variance
// 0.5); floating-point inputs keep their mode.
struct ModeCase {
  int input, result;
};

class StatDataGetModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(StatDataGetModes, ResultModeAndValues) {
  const ModeCase c = GetParam();
  ImageSet set({1, 2}, 3, 2, c.input);
  Statistics s;
  s.info.flagAvg = s.info.flagVar = s.info.flagSN = 1;
  lmrcImagesStatDataGet(&s.info, set.data(), 2, 0);
  for (mrcImage* img : {&s.info.Avg, &s.info.Var, &s.info.SN}) EXPECT_EQ(img->Header.Cont.Mode, c.result);
  EXPECT_EQ(pixel(&s.info.Avg, 2, 1, 0), 1.5);
  EXPECT_EQ(pixel(&s.info.Var, 2, 1, 0), 0.5);
  const double sn = 1.5 / std::sqrt(0.5);
  // 1.5 and 0.5 are exact in float, but 1.5 / sqrt(0.5) = 2.1213... is not, so the expected value
  // is rounded to float unless the result is stored as double.
  EXPECT_EQ(pixel(&s.info.SN, 2, 1, 0),
            c.result == mrcDoubleImage ? sn : static_cast<double>(static_cast<float>(sn)));
}

INSTANTIATE_TEST_SUITE_P(RealModes, StatDataGetModes,
                         ::testing::Values(ModeCase{mrcCharImage, mrcFloatImage},
                                           ModeCase{mrcShortImage, mrcFloatImage},
                                           ModeCase{mrcFloatImage, mrcFloatImage},
                                           ModeCase{mrcFloatImageMode6, mrcFloatImageMode6},
                                           ModeCase{mrcFloatImage101, mrcFloatImage101},
                                           ModeCase{mrcDoubleImage, mrcDoubleImage}));

TEST(StatDataGet, ImagesOfDifferentModesMix) {
  ImageSet shorts({-3, 5}, 2, 2, mrcShortImage), floats({0.25}, 2, 2, mrcFloatImage);
  // The vector copies only the mrcImage structs; the pixels still belong to shorts and floats,
  // which must outlive the call. The short image comes first, so the float result cannot simply be
  // the first image's mode.
  std::vector<mrcImage> set = {shorts.m[0], floats.m[0], shorts.m[1]};
  Statistics s;
  s.info.flagAvg = 1;
  lmrcImagesStatDataGet(&s.info, set.data(), 3, 0);
  EXPECT_EQ(s.info.Avg.Header.Cont.Mode, mrcFloatImage);
  EXPECT_FLOAT_EQ(pixel(&s.info.Avg, 1, 1, 0), 2.25 / 3);
}

// ---- Messages ----------------------------------------------------------------------

struct FailureCase {
  const char* name;
  std::function<void()> call;
  std::string message;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class StatDataGetFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StatDataGetFailures, ExactMessageAndExitStatus1) {
  useThreadsafeDeathTests();
  const FailureCase& c = GetParam();
  // EXPECT_EXIT makes the call in a child process, so its exit leaves the test program running,
  // and the matcher is applied to what the child wrote to stderr.
  EXPECT_EXIT(c.call(), ::testing::ExitedWithCode(1), exactly(c.message));
}

// Requests a single statistic, enough to reach the input checks. With an empty set data() may be
// null, so the count has to be refused before any image is read.
void statsOf(std::vector<mrcImage> set) {
  lmrcImagesStatDataGetInfo info;
  std::memset(&info, 0, sizeof info);
  info.flagAvg = 1;
  lmrcImagesStatDataGet(&info, set.data(), static_cast<long>(set.size()), 0);
}

// Each case stores a closure, so its images are built only when the call runs in the child, not
// when the table is made at test registration.
std::vector<FailureCase> failures() {
  auto image = [](int nx, int ny, long mode) {
    mrcImage m;
    std::memset(&m, 0, sizeof m);
    m.Header.Cont.N = {nx, ny, 1};
    m.Header.Cont.Mode = static_cast<mrcImageMode>(mode);
    // Size and mode must be in the header before this call, which allocates the pixels from them.
    mrcInit(&m, nullptr);
    return m;  // released with the dying child
  };
  return {
      {"one image", [=] { statsOf({image(3, 3, 2)}); },
       "Image number is too small in lmrcImagesStatDataGet : 1 (at least 2)\n"},
      {"no image", [=] { statsOf({}); },
       "Image number is too small in lmrcImagesStatDataGet : 0 (at least 2)\n"},
      {"complex mode", [=] { statsOf({image(3, 3, 2), image(3, 3, 4)}); },
       "Not supported in lmrcImagesStatDataGet : mode 4 of image 1\n"},
      {"no pixels",
       [=] {
         // Size and mode match image 0 and only mrcInit is left out, so the null Image is the sole
         // reason for refusal.
         mrcImage empty;
         std::memset(&empty, 0, sizeof empty);
         empty.Header.Cont.N = {3, 3, 1};
         empty.Header.Cont.Mode = 2;
         statsOf({image(3, 3, 2), empty});
       },
       "Image has no pixels in lmrcImagesStatDataGet : image 1\n"},
      {"sizes differ", [=] { statsOf({image(3, 3, 2), image(3, 3, 1), image(4, 3, 2)}); },
       "Image size is different in lmrcImagesStatDataGet : image 2 is 4x3x1, image 0 is 3x3x1\n"},
  };
}

INSTANTIATE_TEST_SUITE_P(Table, StatDataGetFailures, ::testing::ValuesIn(failures()));

}  // namespace
