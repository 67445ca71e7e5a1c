// Edge means: edge numbering, segment order along each edge, strip depth,
// empty segments, release, refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lmrcImageEdgeAverage.h"
#include "mrcImage.h"
#include "testImage.h"

namespace {

struct EdgeCase {
  const char* name;
  int devide, width;
  // avg[k][j] and count[k][j], k = bottom, right, top, left.
  std::vector<std::vector<float>> avg, count;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class EdgeAverage : public ::testing::TestWithParam<EdgeCase> {};

// A 6 x 4 image v = x + 10 y.
TEST_P(EdgeAverage, SegmentMeansOfEachEdge) {
  const EdgeCase& c = GetParam();
  TestImage img(6, 4, 1, mrcFloatImage);
  img.fillWith([](long x, long y, long) { return x + 10.0 * y; });
  lmrcImageEdgeAverageInfo info{};
  info.devide = c.devide;
  info.width = c.width;
  lmrcImageEdgeAverage(img, &info, 0);
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < c.devide; ++j) {
      EXPECT_FLOAT_EQ(info.avg[k][j], c.avg[k][j]) << "edge " << k << " segment " << j;
      EXPECT_EQ(info.count[k][j], c.count[k][j]) << "edge " << k << " segment " << j;
    }
  lmrcImageEdgeAverageInfoFree(&info);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(info.avg[k], nullptr);
    EXPECT_EQ(info.count[k], nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Strips, EdgeAverage,
    ::testing::Values(
        // Bottom y = 0: x 0..2 and 3..5; right x = 5: y 0..1 and 2..3; top y = 3;
        // left x = 0.
        EdgeCase{"OnePixelDeep", 2, 1, {{1, 4}, {10, 30}, {31, 34}, {5, 25}},
                 {{3, 3}, {2, 2}, {3, 3}, {2, 2}}},
        EdgeCase{"TwoPixelsDeep", 2, 2, {{6, 9}, {9.5f, 29.5f}, {26, 29}, {5.5f, 25.5f}},
                 {{6, 6}, {4, 4}, {6, 6}, {4, 4}}},
        // A width beyond the image is the whole image; below 1 it is 1.
        EdgeCase{"WholeImage", 1, 50, {{17.5f}, {17.5f}, {17.5f}, {17.5f}},
                 {{24}, {24}, {24}, {24}}},
        EdgeCase{"ZeroWidth", 1, 0, {{2.5f}, {20}, {32.5f}, {15}}, {{6}, {4}, {6}, {4}}},
        // Six segments on the 4-pixel left and right edges: floor(j * 4 / 6)
        // gives starts 0 0 1 2 2 3, so segments 0 and 3 are empty.
        EdgeCase{"EmptySegments", 6, 1,
                 {{0, 1, 2, 3, 4, 5}, {0, 5, 15, 0, 25, 35}, {30, 31, 32, 33, 34, 35},
                  {0, 0, 10, 0, 20, 30}},
                 {{1, 1, 1, 1, 1, 1}, {0, 1, 1, 0, 1, 1}, {1, 1, 1, 1, 1, 1},
                  {0, 1, 1, 0, 1, 1}}}));

TEST(EdgeAverageDeathTest, Refusals) {
  TestImage img(4, 4, 1, mrcFloatImage), complex(4, 4, 1, mrcComplexFloatFT);
  lmrcImageEdgeAverageInfo info{};
  info.width = 1;
  info.devide = 0;
  EXPECT_EXIT(lmrcImageEdgeAverage(img, &info, 0), ::testing::ExitedWithCode(1),
              ::testing::Matcher<const std::string&>("Not supported devide in lmrcImageEdgeAverage: 0\n"));
  info.devide = 2;
  EXPECT_EXIT(lmrcImageEdgeAverage(complex, &info, 0), ::testing::ExitedWithCode(1),
              ::testing::Matcher<const std::string&>(
                  "Not supported mrcImageMode in lmrcImageEdgeAverage: 4\n"));
  mrcImageFree(img, "");
  EXPECT_EXIT(lmrcImageEdgeAverage(img, &info, 0), ::testing::ExitedWithCode(1),
              ::testing::Matcher<const std::string&>("lmrcImageEdgeAverage: the image has no pixels\n"));
}

}  // namespace
