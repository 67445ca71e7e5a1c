// Correction weights against the evaluator's CTF value at the same
// frequency, for every mode of both forms, and their usage text and
// fatal modes.
#include "ctfInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Value initialisation leaves the fields not named here at zero. WhiteNoise 0.3 and
// WhiteNoiseRaising 4 return as the literals 0.3f and 4.0f in the sweep below, so a change to
// either must be made in both places.
ctfInfo microscope() {
  ctfInfo c{};
  c.kV = 200;
  c.defocus = 18000;
  c.Cs = 2.0f;
  c.ratioOfAmpToPhase = 0.07f;
  c.Cc = 2.0f;
  c.dE = 0.8f;
  c.WhiteNoise = 0.3f;
  c.WhiteNoiseRaising = 4.0f;
  return c;
}

// The weight each mode gives for the CTF value `ctf`, written out from the
// mode list (float arithmetic; the floor compares in double).
float expectedWeight(long mode, float ctf, float NS, bool twoDimensional, float NSr) {
  // The cut includes 0.1 itself. A float holding 0.1f widens to slightly more than 0.1, so it is
  // not floored here, whereas a comparison in float would floor it.
  const bool floor = std::fabs(static_cast<double>(ctf)) <= 0.1;
  switch (mode) {
    case 0: return 1.0f;
    case 1: return ctf == 0 ? 0.0f : (ctf > 0 ? 1.0f : -1.0f);
    case 2: return ctf;
    case 3: return floor ? 0.0f : 1.0f / ctf;
    case 4: return ctf / (NS * NS + ctf * ctf);
    case 5: return ctf == 0 ? 0.0f : (ctf > 0 ? ctf * ctf : -(ctf * ctf));
    // For a value of 0.05 the 1-D form gives 1 / 0.05 = 20 and the 2-D form gives 0; only an exact
    // zero is held back from the division in 1-D.
    case 6: return (twoDimensional ? floor : ctf == 0) ? 0.0f : 1.0f / std::fabs(ctf);
    case 7: return std::fabs(ctf) / (NS * NS + ctf * ctf);
    case 8: return ctf / (ctf * ctf + NSr * NSr);
    case 9: return std::fabs(ctf) / (ctf * ctf + NSr * NSr);
  }
  // NaN compares unequal to everything, so a mode missing from the switch fails the comparison
  // instead of passing unnoticed.
  return NAN;
}

TEST(CtfWeight, EveryModeFollowsTheEvaluator) {
  ctfInfo c = microscope();
  int floored = 0;
  int smallDivided = 0;
  // Steps of 0.0011 up to 0.45 give about 410 frequencies, close enough together for several to
  // land where the magnitude is at most 0.1.
  for (float k = 0.0f; k < 0.45f; k += 0.0011f) {
    // The reference value comes from the evaluator itself, so a failure points at the weight
    // formula and not at the CTF.
    const float ctf = ctfFunction(&c, k, 0);
    // An exact zero is left out because mode 6 returns 0 for it even in 1-D, which would break the
    // bound of 10 tested below.
    if (ctf != 0 && std::fabs(static_cast<double>(ctf)) <= 0.1) ++floored;
    for (long mode = 0; mode <= 7; ++mode) {
      EXPECT_FLOAT_EQ(ctfWeightForCorrection(&c, k, mode), expectedWeight(mode, ctf, 0.3f, false, 0))
          << "mode " << mode << " k " << k << " ctf " << ctf;
    }
    // The same frequency as a 2-D point off the axes.
    const float X = k * 0.6f;
    const float Y = k * 0.8f;
    // 0.6 and 0.8 are the sides of a 3-4-5 triangle, so the radius is k up to rounding. The value
    // is evaluated anew because that rounding can shift it slightly from the 1-D one.
    const float ctf2 = ctfFunction2D(&c, X, Y, 0);
    const float R = std::sqrt(X * X + Y * Y);
    // The noise starts at 0.3 for R = 0 and grows with R: at R = 0.25 the exponent is 1 and the
    // result about 0.815. The product is taken in float and the exponential in double.
    const float NSr = static_cast<float>(0.3f * std::exp(static_cast<double>(R * 4.0f)));
    for (long mode = 0; mode <= 9; ++mode) {
      EXPECT_FLOAT_EQ(ctfWeightForCorrection2D(&c, X, Y, mode),
                      expectedWeight(mode, ctf2, 0.3f, true, NSr))
          << "mode " << mode << " k " << k << " ctf " << ctf2;
    }
    if (ctf != 0 && std::fabs(static_cast<double>(ctf)) <= 0.1) {
      // Mode 6 divides in 1-D and floors in 2-D; mode 3 floors in both.
      EXPECT_GE(ctfWeightForCorrection(&c, k, 6), 10.0f);
      EXPECT_EQ(ctfWeightForCorrection2D(&c, k, 0.0f, 6), 0.0f);
      EXPECT_EQ(ctfWeightForCorrection(&c, k, 3), 0.0f);
      EXPECT_EQ(ctfWeightForCorrection2D(&c, k, 0.0f, 3), 0.0f);
      ++smallDivided;
    }
  }
  EXPECT_GT(floored, 5) << "the sweep must reach the floor";
  EXPECT_EQ(smallDivided, floored);
}

TEST(CtfWeight, ZeroTransferGivesZeroWeights) {
  // Without amplitude contrast the CTF is exactly 0 at the origin.
  ctfInfo c = microscope();
  c.ratioOfAmpToPhase = 0;
  ASSERT_EQ(ctfFunction(&c, 0.0f, 0), 0.0f);
  // Mode 0 is left out since it gives 1 whatever the transfer is. Modes 8 and 9 follow separately
  // because only the 2-D form accepts them.
  for (long mode : {1L, 2L, 3L, 4L, 5L, 6L, 7L}) {
    EXPECT_EQ(ctfWeightForCorrection(&c, 0.0f, mode), 0.0f) << mode;
    EXPECT_EQ(ctfWeightForCorrection2D(&c, 0.0f, 0.0f, mode), 0.0f) << mode;
  }
  EXPECT_EQ(ctfWeightForCorrection2D(&c, 0.0f, 0.0f, 8), 0.0f);
  EXPECT_EQ(ctfWeightForCorrection2D(&c, 0.0f, 0.0f, 9), 0.0f);
}

TEST(CtfWeight, RisingNoiseWithoutRiseIsTheWienerFilter) {
  ctfInfo c = microscope();
  c.WhiteNoiseRaising = 0;
  for (float k = 0.01f; k < 0.4f; k += 0.013f) {
    // A rise of 0 makes the factor exp(0) = 1, so the denominators of modes 8 and 4 are the same
    // numbers and exact equality can be asked for.
    EXPECT_EQ(ctfWeightForCorrection2D(&c, k, -k, 8), ctfWeightForCorrection2D(&c, k, -k, 4));
    EXPECT_EQ(ctfWeightForCorrection2D(&c, k, -k, 9), ctfWeightForCorrection2D(&c, k, -k, 7));
  }
}

TEST(CtfWeight, ModeZeroNeverEvaluatesTheCtf) {
  ctfInfo c{};  // kV 0: evaluating would end the process
  EXPECT_EQ(ctfWeightForCorrection(&c, 0.3f, 0), 1.0f);
  EXPECT_EQ(ctfWeightForCorrection2D(&c, 0.3f, 0.1f, 0), 1.0f);
}

TEST(CtfWeightDeathTest, UnsupportedModesEndTheProcessBeforeEvaluating) {
  ctfInfo c{};  // kV 0: the evaluator's own message would show if it ran
  // Modes 8 and 9 are refused in 1-D only, and 10 is the first number past the 2-D list. The
  // anchors make each pattern cover the whole error output, so one extra line from the evaluator
  // would fail the case.
  struct {
    long mode;
    bool twoDimensional;
    const char* message;
  } cases[] = {
      {8, false, "^Not supported mode : 8 in ctfWeightForCorrection\n$"},
      {9, false, "^Not supported mode : 9 in ctfWeightForCorrection\n$"},
      {-1, false, "^Not supported mode : -1 in ctfWeightForCorrection\n$"},
      {10, true, "^Not supported mode : 10 in ctfWeightForCorrection2D\n$"},
      {-1, true, "^Not supported mode : -1 in ctfWeightForCorrection2D\n$"},
  };
  for (const auto& k : cases) {
    // The statement runs in a child process, so its exit does not stop the loop over the remaining
    // cases.
    EXPECT_EXIT(
        {
          if (k.twoDimensional) {
            ctfWeightForCorrection2D(&c, 0.1f, 0.1f, k.mode);
          } else {
            ctfWeightForCorrection(&c, 0.1f, k.mode);
          }
        },
        testing::ExitedWithCode(1), k.message);
  }
}

TEST(CtfWeight, UsageListsTheTenModes) {
  FILE* stream = std::tmpfile();
  ctfWeightForCorrectionUsage(stream);
  // A stream open for update must be repositioned between writing and reading.
  std::rewind(stream);
  std::string text;
  // The variable is an int so that EOF stays distinct from every byte value.
  for (int c; (c = std::fgetc(stream)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(stream);
  EXPECT_EQ(text,
            "mode 0: No Correction\n"
            "mode 1: x ctf/|ctf|, phase flipping\n"
            "mode 2: x ctf,       phase flipping and ctf-multiplying\n"
            "mode 3: x 1/ctf    (0.1<|ctf|       phase flipping and ctf-divided\n"
            "mode 4: x ctf/(SQR(ctf)+SQR(NS))    phase-flipping + Winner Filtering \n"
            "mode 5: x SQR(ctf) x ctf/|ctf|      phase-flipping + ctf-Weighted\n"
            "mode 6: x 1/|ctf|  (0.1<|ctf|)      No phase-flipping + ctf-divided\n"
            "mode 7: x |ctf|/(SQR(ctf)+SQR(NS))  No phase flipping + Winner Filtering \n"
            "mode 8: x  ctf /(SQR(ctf)+SQR(NS*exp(a*R)))  phase flipping + Winner Filtering + "
            "NS-raising \n"
            "mode 9: x |ctf|/(SQR(ctf)+SQR(NS*exp(a*R)))  No phase flipping + Winner Filtering + "
            "NS-raising \n");
}

}  // namespace
