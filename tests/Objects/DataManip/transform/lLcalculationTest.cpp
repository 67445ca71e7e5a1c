// The common-line discrepancy L: the Fourier measures (squared distance and
// phase error) with their radial factor, start index and range, the
// real-space measures through the line correlation, and the open cases
// decided.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "lLcalculation.h"
#include "lmrcImageOneLineDerivationCalculation.h"
#include "lmrcImageSinogramCorrelationAdditionalWeight.h"
#include "testImage.h"

namespace {

// One entry of a Fourier line: m is the frequency index, from 0 to n / 2 for a line of real-space
// length n.
struct Coefficient {
  long m;
  double re, im;
};

// A Fourier line of real-space length n with the given coefficients, the
// others 0.
void makeFourierLine(TestImage& line, int n, const std::vector<Coefficient>& coefficients) {
  mrcImageFree(line, nullptr);  // a line may be made again
  // N.x is the real-space length, not the number of coefficients. The header is filled in before
  // mrcInit, which gets the size and mode from nowhere else.
  line->Header.Cont.N = {n, 1, 1};
  line->Header.Cont.Mode = mrcComplexFloatFT;
  mrcInit(line, nullptr);
  for (const Coefficient& c : coefficients) {
    line.set(c.m, 0, 0, c.re, mrcPixelRePart);
    line.set(c.m, 0, 0, c.im, mrcPixelImPart);
  }
}

void makeLine(TestImage& line, const std::vector<double>& values) {
  mrcImageFree(line, nullptr);  // a line may be made again
  line->Header.Cont.N = {static_cast<int>(values.size()), 1, 1};
  line->Header.Cont.Mode = mrcFloatImage;
  line->Header.Cont.Length = {1.0f, 1.0f, 1.0f};
  mrcInit(line, nullptr);
  for (size_t x = 0; x < values.size(); ++x) line.set(static_cast<long>(x), 0, 0, values[x]);
}

// Everything one call of lLcalculation needs, with defaults, so that a test sets up just the lines
// and modes it is about.
struct Pair {
  lmrcImageOrientationSearchBySimultaneousMinimizationInfo info;
  CommonLineData lines[3];
  TestImage refFT, otherFT, refSino, otherSino;

  Pair() {
    // Zeroing gives ModeL 0 and ModeCalculationArea 0, so the sums start at m = 0 unless a test
    // asks otherwise.
    std::memset(&info, 0, sizeof info);
    std::memset(lines, 0, sizeof lines);
    // The other two entries keep weight 0, so picking the wrong one would turn the nonzero results
    // expected below into 0.
    lines[1].angularweight = 2.0f;  // the entry used (Num 1)
    makeLine(refSino, {0, 1, 2, 3});
    makeLine(otherSino, {0, 1, 2, 3});
  }
  double L(double delU) {
    return lLcalculation(&info, refFT, otherFT, refSino, otherSino, lines, delU, 1, 0);
  }
};

TEST(LFourier, SquaredDistanceWithRadialFactorUpToHalfInclusive) {
  Pair p;
  p.info.ModeL = 0;
  makeFourierLine(p.refFT, 8, {{0, 5, 5}, {1, 1, 0}});
  // m = 0 differs but has radial factor 0; m = 1 equal; m = 2 and m = 4 = half differ.
  makeFourierLine(p.otherFT, 8, {{0, -5, 0}, {1, 1, 0}, {2, 1, 1}, {4, 0, 3}});
  // delU 0.5, w 2: rho(2) = 0.5 * 1^2, rho(4) = 0.5 * 2^2;
  // L = 2 * 0.5 * 2 + 2 * 2 * 9.
  EXPECT_DOUBLE_EQ(p.L(0.5), 38.0);
}

TEST(LFourier, IdenticalLinesGiveZeroInBothMeasures) {
  Pair p;
  makeFourierLine(p.refFT, 16, {{0, 1, 0}, {1, 0.5, -2}, {3, -1, 1}});
  makeFourierLine(p.otherFT, 16, {{0, 1, 0}, {1, 0.5, -2}, {3, -1, 1}});
  // Most coefficients are 0 in both lines, so the phase measure must also cope with entries that
  // have no phase.
  for (int modeL : {0, 1}) {
    p.info.ModeL = modeL;
    EXPECT_EQ(p.L(0.25), 0.0) << "ModeL " << modeL;
  }
}

TEST(LFourier, PhaseErrorTakesTheShorterWayRoundWhicheverLineLeads) {
  Pair p;
  p.info.ModeL = 1;
  makeFourierLine(p.refFT, 8, {{1, std::cos(0.1), std::sin(0.1)}});
  makeFourierLine(p.otherFT, 8, {{1, std::cos(-0.1), std::sin(-0.1)}});
  // With a single coefficient the weights cancel in the root mean square and L is the phase
  // difference itself. It is 0.2 the short way and 2 pi - 0.2, about 6.08, the long way; the
  // tolerance allows for coefficients stored as float.
  EXPECT_NEAR(p.L(1.0), 0.2, 1e-6);
  TestImage swappedRef, swappedOther;
  makeFourierLine(swappedRef, 8, {{1, std::cos(-0.1), std::sin(-0.1)}});
  makeFourierLine(swappedOther, 8, {{1, std::cos(0.1), std::sin(0.1)}});
  EXPECT_EQ(lLcalculation(&p.info, swappedRef, swappedOther, p.refSino, p.otherSino, p.lines, 1.0,
                          1, 0),
            p.L(1.0));
}

TEST(LFourier, PhaseErrorIsTheAmplitudeAndFrequencyWeightedRootMeanSquare) {
  Pair p;
  p.info.ModeL = 1;
  // m = 1: amplitudes 1 and 1, phase difference pi/2, rho 1;
  // m = 2: amplitudes 2 and 2, difference 0, rho 4.
  makeFourierLine(p.refFT, 8, {{1, 1, 0}, {2, 2, 0}});
  makeFourierLine(p.otherFT, 8, {{1, 0, 1}, {2, 2, 0}});
  // The term m = 2 has no phase difference and adds only to the denominator, 1 + 8 = 9, so the
  // result is (pi / 2) / 3 = pi / 6.
  const double expected = std::sqrt((1.0 * 1.0 * M_PI / 2 * M_PI / 2) / (1.0 * 1.0 + 4.0 * 2.0));
  EXPECT_DOUBLE_EQ(p.L(1.0), expected);
}

// The start index m0 = (int)(ThresholdCalculationArea / delU) with
// ModeCalculationArea 1: one differing coefficient at each m shows which
// frequencies are summed.
struct StartCase {
  const char* what;
  int modeCalculationArea;
  double threshold, delU;
  int n;
  long firstSummed;  // -1: nothing summed
};

// GoogleTest finds this function by argument-dependent lookup and shows the case's text in place
// of its raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.what; }

class LStartIndex : public ::testing::TestWithParam<StartCase> {};

// The third row says 1 although its sum starts at 0, because m = 0 has radial factor 0 and adds
// nothing. In the fourth row 2 / 0.125 = 16 lies beyond half of 16, which is 8; in the last, 4 /
// 0.125 = 32 is exactly half of 64.
const StartCase kStartCases[] = {
    {"0.5 / 0.125 starts at 4", 1, 0.5, 0.125, 16, 4},
    {"0.3 / 0.1 truncates 2.9999999999999996 to 2", 1, 0.3, 0.1, 16, 2},
    {"another ModeCalculationArea starts at 0", 0, 0.5, 0.125, 16, 1},
    {"a start beyond half sums nothing", 1, 2.0, 0.125, 16, -1},
    {"delU 0 sums nothing", 1, 0.5, 0.0, 16, -1},
    {"a line of 64 runs up to 32", 1, 4.0, 0.125, 64, 32},
};

TEST_P(LStartIndex, SumsFromTheStartIndexToHalf) {
  const StartCase& c = GetParam();
  Pair p;
  p.info.ModeL = 0;
  p.info.ModeCalculationArea = c.modeCalculationArea;
  p.info.ThresholdCalculationArea = c.threshold;
  std::vector<Coefficient> other;
  // Each coefficient differs from the empty reference line by 1, so every frequency summed adds
  // its own radial factor and the total shows where the sum began.
  for (long m = 0; m <= c.n / 2; ++m) other.push_back({m, 1.0, 0.0});
  makeFourierLine(p.refFT, c.n, {});
  makeFourierLine(p.otherFT, c.n, other);
  double expected = 0.0;
  if (c.firstSummed >= 0) {
    for (long m = c.firstSummed; m <= c.n / 2; ++m) {
      const double f = static_cast<double>(m) * c.delU;
      // The 2.0 is the weight set in Pair. For delU 0.125 and m = 4, f is 0.5 and the term is 2 *
      // 0.125 * 0.25 = 0.0625.
      expected += 2.0 * (c.delU * f * f);
    }
  }
  EXPECT_DOUBLE_EQ(p.L(c.delU), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LStartIndex, ::testing::ValuesIn(kStartCases));

TEST(LFourier, PhaseErrorWithNothingSummedIsZero) {
  Pair p;
  p.info.ModeL = 1;
  makeFourierLine(p.refFT, 8, {});
  makeFourierLine(p.otherFT, 8, {});
  // With no amplitude, or with weight 0 as below, the weighted mean has nothing to divide by; the
  // result must be 0 and not a NaN.
  EXPECT_EQ(p.L(1.0), 0.0);
  p.lines[1].angularweight = 0.0f;
  makeFourierLine(p.otherFT, 8, {{2, 1, 1}});
  EXPECT_EQ(p.L(1.0), 0.0);
}

TEST(LRealSpace, IdenticalSinogramLinesGiveZero) {
  Pair p;
  makeLine(p.refSino, {0, 0, 3, 8, 9, 7, 2, 0, 0, 0});
  makeLine(p.otherSino, {0, 0, 3, 8, 9, 7, 2, 0, 0, 0});
  for (int modeL : {2, 3}) {
    p.info.ModeL = modeL;
    EXPECT_EQ(p.L(1.0), 0.0) << "ModeL " << modeL;
  }
}

TEST(LRealSpace, CombinesTheLineAndDerivativeScoresWithTheWeight) {
  Pair p;
  makeLine(p.refSino, {0, 0, 3, 8, 9, 7, 2, 0, 0, 0});
  makeLine(p.otherSino, {0, 0, 0, 2, 7, 9, 8, 3, 0, 0});
  TestImage dRef, dOther;
  lmrcImageOneLineDerivationCalculation(dRef, p.refSino, 1);
  lmrcImageOneLineDerivationCalculation(dOther, p.otherSino, 1);
  for (int modeL : {2, 3}) {
    // The expected scores come from the same functions that have their own tests, so this test
    // fixes just how lLcalculation combines them.
    const double lines =
        lmrcImageOneLineSinogramCorrelationAdditionalWeight(p.refSino, p.otherSino, modeL);
    const double slopes = lmrcImageOneLineSinogramCorrelationAdditionalWeight(dRef, dOther, modeL);
    // Mode 2 is a similarity, 1 for equal lines, so it enters as 1 - score; mode 3 is already a
    // distance. The factor 2.0 is Pair's weight.
    const double expected = modeL == 2 ? (1.0 - lines) * (1.0 - slopes) * 2.0 : lines * slopes * 2.0;
    p.info.ModeL = modeL;
    EXPECT_DOUBLE_EQ(p.L(1.0), expected) << "ModeL " << modeL;
    // Without this check, two zeros could agree and prove nothing.
    EXPECT_NE(expected, 0.0);
  }
}

TEST(LOtherModes, GiveZero) {
  Pair p;
  // Under ModeL 0 these lines would give 2 * 2^2 * 1 = 8, so the zeros below come from the mode
  // and not from the data.
  makeFourierLine(p.refFT, 8, {{2, 1, 0}});
  makeFourierLine(p.otherFT, 8, {});
  for (int modeL : {-1, 4, 5}) {
    p.info.ModeL = modeL;
    EXPECT_EQ(p.L(1.0), 0.0) << "ModeL " << modeL;
  }
}

}  // namespace
