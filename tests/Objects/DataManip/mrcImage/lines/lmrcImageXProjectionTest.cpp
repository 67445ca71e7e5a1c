// Projection onto x: column sums, the output record, padding, 3-D maps,
// and the mode message.
#include <gtest/gtest.h>

#include <cstring>

#include "lmrcImageXProjection.h"
#include "testImage.h"

namespace {

TEST(XProjection, RowZeroHoldsTheColumnSumsInAOneRowFloatImage) {
  // The values x + 10 y stay within 0 .. 32, so all five modes, 8-bit pixels included, hold them
  // exactly and share one expected result.
  for (long mode : {mrcCharImage, mrcShortImage, mrcFloatImage, mrcFloatImageMode6, mrcDoubleImage}) {
    SCOPED_TRACE(mode);
    TestImage img(3, 4, 1, mode);
    img->Header.Cont.Length = {2.5f, 3.0f, 1.0f};
    std::strcpy(img->Header.Cont.Label[0], "source");
    img.fillWith([](long x, long y, long) { return x + 10.0 * y; });

    TestImage proj;
    lmrcImageXProjection(proj, img);

    EXPECT_EQ(proj->Header.Cont.N.x, 3);
    EXPECT_EQ(proj->Header.Cont.N.y, 1);
    EXPECT_EQ(proj->Header.Cont.N.z, 1);
    EXPECT_EQ(proj->Header.Cont.Mode, mrcFloatImage);
    EXPECT_EQ(proj->Header.Cont.Length.x, 2.5f);
    EXPECT_STREQ(proj->Header.Cont.Label[0], "source");
    // Four rows of x + 10 y sum to 4 x + 10 (0 + 1 + 2 + 3) = 4 x + 60.
    for (long x = 0; x < 3; ++x) EXPECT_EQ(proj.get(x, 0, 0), 4.0 * x + 60.0) << "x " << x;
  }
}

TEST(XProjection, ZeroRowsAddedAboveAndBelowChangeNothing) {
  TestImage small(5, 2, 1, mrcFloatImage), padded(5, 8, 1, mrcFloatImage);
  auto f = [](long x, long y, long) { return 0.25 * x - 1.5 * y + 3.0; };
  small.fillWith(f);
  // Rows 3 and 4 repeat rows 0 and 1 of the small image. The values are multiples of 0.25, exact
  // in float, so the two sums can be compared without tolerance.
  padded.fillWith([&](long x, long y, long z) { return y == 3 || y == 4 ? f(x, y - 3, z) : 0.0; });
  TestImage a, b;
  lmrcImageXProjection(a, small);
  lmrcImageXProjection(b, padded);
  EXPECT_EQ(a.floats(), b.floats());
}

TEST(XProjection, AMapProjectsOverEveryRowAndSection) {
  TestImage map(2, 3, 4, mrcFloatImage);
  // The factor 100 on z makes a skipped section visible: leaving out section 3 alone would lower
  // each sum by 900.
  map.fillWith([](long x, long y, long z) { return x + y + 100.0 * z; });
  TestImage proj;
  lmrcImageXProjection(proj, map);
  // sum over y = 0..2, z = 0..3 of x + y + 100 z = 12 x + 4 * 3 + 3 * 600
  EXPECT_EQ(proj.get(0, 0, 0), 1812.0);
  EXPECT_EQ(proj.get(1, 0, 0), 1824.0);
}

TEST(XProjectionDeathTest, AComplexImageIsNotSupported) {
  TestImage ft(4, 4, 1, mrcComplexFloatFT);
  TestImage proj;
  // The anchors make the pattern cover the whole of stderr, so extra output fails too.
  EXPECT_EXIT(lmrcImageXProjection(proj, ft), ::testing::ExitedWithCode(1),
              "^Not supported mode 4 in lmrcImageXProjection\n$");
}

}  // namespace
