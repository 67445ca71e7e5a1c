// The sum of an image's pixel values: exact on whole numbers in every mode
// it takes and at every length around its blocks, the same bits for one
// thread and two, close to an extended-precision sum, and the messages of
// the images it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "imageSetFixture.h"
#include "lmrcImageSum.h"
#include "mrcImage.h"
#include "testImage.h"

namespace {

// Fills the image with whole numbers the mode holds (negative ones where it
// can) and returns their sum.
int64_t fillWholeNumbers(TestImage& img, long mode) {
  const mrcImageParaTypeIntegerCoord n = img.n();
  int64_t sum = 0, i = 0;
  for (long z = 0; z < n.z; ++z)
    for (long y = 0; y < n.y; ++y)
      for (long x = 0; x < n.x; ++x, ++i) {
        const int64_t v = i % 251 - (mode == mrcCharImage ? 0 : 100);
        img.set(x, y, z, static_cast<double>(v));
        sum += v;
      }
  return sum;
}

TEST(ImageSum, WholeNumbersSumExactlyInEveryModeAndLength) {
  struct Size {
    int nx, ny, nz;
  };
  // One value, less than one lane step, a block and a bit, several blocks
  // with a remainder, 3-D.
  const Size sizes[] = {{1, 1, 1}, {7, 1, 1}, {8192 + 9, 1, 1}, {300, 100, 3}};
  for (long mode : {0L, 1L, 2L, 6L, 101L, 102L}) {
    for (const Size& s : sizes) {
      TestImage img(s.nx, s.ny, s.nz, mode);
      const int64_t expected = fillWholeNumbers(img, mode);
      EXPECT_EQ(static_cast<double>(expected), lmrcImageSum(img))
          << "mode " << mode << ", " << s.nx << "x" << s.ny << "x" << s.nz;
    }
  }
}

TEST(ImageSum, SameBitsForOneThreadAndTwoAndCloseToAnExactSum) {
  TestImage img(1000, 70, 3, mrcFloatImage);
  long double exact = 0;
  for (long z = 0; z < 3; ++z)
    for (long y = 0; y < 70; ++y)
      for (long x = 0; x < 1000; ++x) {
        img.set(x, y, z, 1e4 + std::sin(0.1 * x + y + 7.0 * z) * 3.3);
        exact += static_cast<long double>(img.get(x, y, z));
      }
  double one = 0, two = 0;
  withThreads(1, [&] { one = lmrcImageSum(img); });
  withThreads(2, [&] { two = lmrcImageSum(img); });
  EXPECT_EQ(0, std::memcmp(&one, &two, sizeof one));
  EXPECT_NEAR(static_cast<double>(exact), one, 1e-12 * static_cast<double>(exact));
}

TEST(ImageSum, RefusedImagesEndWithTheirMessage) {
  useThreadsafeDeathTests();
  TestImage complex(4, 4, 1, mrcComplexFloatFT), empty;
  empty->Header.Cont.N = {4, 4, 1};
  empty->Header.Cont.Mode = mrcFloatImage;
  EXPECT_EXIT(lmrcImageSum(complex), ::testing::ExitedWithCode(1),
              exactly("Not supported in lmrcImageSum : mode 4\n"));
  EXPECT_EXIT(lmrcImageSum(empty), ::testing::ExitedWithCode(1),
              exactly("Image has no pixels in lmrcImageSum\n"));
}

}  // namespace
