// The statistics and the three map families give bit-for-bit the same
// images with one thread and with two, on images whose lines are longer
// than one piece of work (1024 pixels) and whose values differ everywhere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imageSetFixture.h"
#include "lmrcImagesFTest.h"
#include "lmrcImagesStatDataGet.h"
#include "lmrcImagesTTest.h"
#include "lmrcImagesVarianceMap.h"
#include "mrcImage.h"
#include "testImage.h"

namespace {

double noisy(int k, long x, long y, long z) {
  return std::sin(0.37 * k + 0.011 * x + 1.3 * y + 2.1 * z) * (3 + k % 4) + 0.001 * x;
}

double shifted(int k, long x, long y, long z) { return noisy(k + 11, x, y, z) + 0.2; }

// The maps of one family made with the given thread count.
using Maps = std::function<void(mrcImage*, mrcImage*)>;

std::vector<std::string> mapsWith(int threads, const Maps& make) {
  TestImage a, b;
  withThreads(threads, [&] { make(a, b); });
  return {pixelBytes(a.m), pixelBytes(b.m)};
}

TEST(ImageSetThreads, OneThreadAndTwoGiveTheSameBits) {
  ImageSet first(6, 1500, 3, 2, mrcFloatImage, noisy), second(5, 1500, 3, 2, mrcShortImage, shifted);
  const std::vector<std::pair<const char*, Maps>> families = {
      {"statistics",
       [&](mrcImage* a, mrcImage* b) {
         lmrcImagesStatDataGetInfo s;
         std::memset(&s, 0, sizeof s);
         s.flagSQRAvg = s.flagSN = s.flagt = 1;
         lmrcImagesStatDataGet(&s, first.data(), first.size(), 0);
         *a = s.SN;
         *b = s.t;
         mrcImageFree(&s.SQRAvg, "");
       }},
      {"t-test",
       [&](mrcImage* a, mrcImage* b) {
         lmrcImagesTTest(a, b, first.data(), first.size(), second.data(), second.size(), 0);
       }},
      {"F-test",
       [&](mrcImage* a, mrcImage* b) {
         lmrcImagesFTest(a, b, first.data(), first.size(), second.data(), second.size(), 0);
       }},
      {"variance map",
       [&](mrcImage* a, mrcImage* b) {
         lmrcImagesVarianceMap(a, b, first.data(), first.size(), second.data(), second.size(), 0);
       }},
  };
  for (const auto& family : families) {
    const auto one = mapsWith(1, family.second), two = mapsWith(2, family.second);
    ASSERT_EQ(one.size(), two.size());
    EXPECT_FALSE(one[0].empty()) << family.first;
    EXPECT_TRUE(one == two) << family.first;
  }
}

}  // namespace
