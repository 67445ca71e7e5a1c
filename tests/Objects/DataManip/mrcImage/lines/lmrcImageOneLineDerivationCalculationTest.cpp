// Derivative of a line: central differences over the pixel length,
// one-sided ends, the output record, and the mode message.
#include <gtest/gtest.h>

#include <vector>

#include "lmrcImageOneLineDerivationCalculation.h"
#include "testImage.h"

namespace {

TEST(OneLineDerivation, CentralInsideOneSidedAtTheEndsOverThePixelLength) {
  // f = x^2 (in pixels) with pixels 0.5 apart.
  TestImage line(5, 2, 1, mrcShortImage);
  line->Header.Cont.Length = {0.5f, 7.0f, 1.0f};
  line.fillWith([](long x, long y, long) { return y == 0 ? double(x * x) : 99.0; });

  TestImage d;
  lmrcImageOneLineDerivationCalculation(d, line, 1);

  EXPECT_EQ(d->Header.Cont.N.x, 5);
  EXPECT_EQ(d->Header.Cont.N.y, 1);
  EXPECT_EQ(d->Header.Cont.N.z, 1);
  EXPECT_EQ(d->Header.Cont.Mode, mrcFloatImage);
  EXPECT_EQ(d->Header.Cont.Length.x, 0.5f);
  // (1-0)/0.5, (4-0)/1, (9-1)/1, (16-4)/1, (16-9)/0.5; row 1 is not read
  EXPECT_EQ(d.floats(), (std::vector<float>{2, 4, 8, 12, 14}));
}

TEST(OneLineDerivation, ASinglePixelHasSlopeZero) {
  TestImage line(1, 1, 1, mrcFloatImage);
  line.set(0, 0, 0, 42.0);
  TestImage d;
  lmrcImageOneLineDerivationCalculation(d, line, 1);
  EXPECT_EQ(d.floats(), std::vector<float>{0.0f});
}

TEST(OneLineDerivationDeathTest, AComplexLineIsNotSupported) {
  TestImage ft(8, 1, 1, mrcComplexFloatFT);
  TestImage d;
  EXPECT_EXIT(lmrcImageOneLineDerivationCalculation(d, ft, 1), ::testing::ExitedWithCode(1),
              "^Not supported mode 4 in lmrcImageOneLineDerivationCalculation\n$");
}

}  // namespace
