// The regularised incomplete beta function against closed forms computed
// here: I_x(1, b) = 1 - (1 - x)^b, I_x(a, 1) = x^a, I_1/2(a, a) = 1/2, its
// ends, and not-a-number outside its domain.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "betai.h"

namespace {

struct BetaCase {
  float a, b, x;
  double expected;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case with it instead of
// dumping its bytes.
void PrintTo(const BetaCase& c, std::ostream* os) {
  *os << "I_" << c.x << "(" << c.a << ", " << c.b << ")";
}

std::vector<BetaCase> closedForms() {
  std::vector<BetaCase> cases;
  for (float x : {0.01f, 0.1f, 0.375f, 0.5f, 0.9f, 0.999f}) {
    // Widening 0.1f gives about 0.1000000015; a closed form taken at 0.1 would miss by far more
    // than the tolerance.
    const double dx = x;  // the value betai receives
    for (float b : {0.5f, 1.0f, 2.0f, 3.5f, 30.0f}) cases.push_back({1.0f, b, x, 1.0 - std::pow(1.0 - dx, b)});
    for (float a : {0.5f, 2.0f, 7.25f, 25.0f}) cases.push_back({a, 1.0f, x, std::pow(dx, a)});
  }
  // By the symmetry I_x(a, b) = 1 - I_1-x(b, a), equal parameters give exactly one half at x =
  // 1/2, however large a is.
  for (float a : {0.25f, 0.5f, 1.0f, 3.0f, 24.5f, 200.0f}) cases.push_back({a, a, 0.5f, 0.5});
  return cases;
}

class BetaiClosedForm : public ::testing::TestWithParam<BetaCase> {};

TEST_P(BetaiClosedForm, MatchesToDoublePrecision) {
  const BetaCase c = GetParam();
  // The absolute term carries tiny results: 0.01 to the power 25 is about 1e-50, where the
  // relative term alone would be out of reach.
  EXPECT_NEAR(betai(c.a, c.b, c.x), c.expected, 1e-14 + 1e-13 * c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BetaiClosedForm, ::testing::ValuesIn(closedForms()));

TEST(Betai, RisesFromZeroAtZeroToOneAtOne) {
  for (float a : {0.5f, 3.0f})
    for (float b : {0.5f, 3.0f}) {
      // The ends are compared exactly, without the tolerance used above.
      EXPECT_EQ(betai(a, b, 0.0f), 0.0);
      EXPECT_EQ(betai(a, b, 1.0f), 1.0);
    }
}

TEST(Betai, OutsideItsDomainGivesNotANumber) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each row is a, b, x with one argument outside the domain and the others valid, so no bad
  // argument can hide behind another.
  const float bad[][3] = {{1, 1, -0.001f}, {1, 1, 1.001f}, {1, 1, nan},  {0, 1, 0.5f},
                          {-1, 1, 0.5f},   {1, 0, 0.5f},   {1, -2, 0.5f}, {nan, 1, 0.5f},
                          {1, nan, 0.5f},  {inf, 1, 0.5f}, {1, inf, 0.5f}, {1, 1, inf}};
  for (const auto& args : bad)
    EXPECT_TRUE(std::isnan(betai(args[0], args[1], args[2])))
        << "a " << args[0] << " b " << args[1] << " x " << args[2];
}

}  // namespace
