// The CTF evaluator against numbers worked out here independently: the
// electron wavelength, the zeros of a pure defocus CTF, the astigmatic
// defocus along and across the axis, and the envelopes.
#include "ctfInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

// lambda = hc / sqrt(E (E + 2 m c^2)), energies in eV, hc in eV A.
double referenceWavelength(double kV) {
  const double E = kV * 1e3;
  // 510998.95 eV is the electron's rest energy, counted twice under the root. At 300 kV, E is 3e5,
  // the root is about 629761, and lambda comes to 0.019687 A.
  return 12398.419843320026 / std::sqrt(E * (E + 2.0 * 510998.95));
}

// Value initialisation leaves Cs, the amplitude ratio and the envelope parameters at zero, so the
// transfer reduces to -sin(pi lambda defocus k^2) until a test sets more fields.
ctfInfo pureDefocus(float kV, float defocus) {
  ctfInfo c{};
  c.kV = kV;
  c.defocus = defocus;
  return c;
}

TEST(CtfFunction, ElectronWavelength) {
  struct {
    double kV;
    double published;  // A, five significant digits
  } cases[] = {{100, 0.037014}, {200, 0.025079}, {300, 0.019687}};
  for (const auto& k : cases) {
    const double lambda = ctfElectronWavelength(k.kV);
    // The listed wavelengths are rounded to six decimals, so 5e-7 is the largest error that
    // rounding can cause. The tighter relative check after it uses the formula above.
    EXPECT_NEAR(lambda, k.published, 5e-7) << k.kV;
    EXPECT_NEAR(lambda / referenceWavelength(k.kV), 1.0, 1e-9) << k.kV;
  }
}

TEST(CtfFunction, ZerosOfAPureDefocusTransfer) {
  for (float kV : {100.0f, 200.0f, 300.0f}) {
    ctfInfo c = pureDefocus(kV, 20000);
    const double lambda = referenceWavelength(kV);
    for (int n = 1; n <= 6; ++n) {
      // With chi = pi lambda defocus k^2, the n-th zero lies where chi = n pi. At 300 kV and 20000
      // A, lambda times defocus is about 393.7 and the first zero falls near k = 0.0504 per A.
      const double k = std::sqrt(n / (lambda * c.defocus));
      EXPECT_NEAR(ctfFunction(&c, static_cast<float>(k), 0), 0.0f, 2e-5) << kV << " n " << n;
      // The transfer changes sign across each zero: -sin(chi) is negative
      // below the first zero (underfocus) and alternates from there.
      const float below = ctfFunction(&c, static_cast<float>(k * 0.999), 0);
      const float above = ctfFunction(&c, static_cast<float>(k * 1.001), 0);
      // Moving k by 0.1 % moves chi by about 0.2 %: 0.006 rad at n = 1 and 0.04 rad at n = 6. That
      // is far above the tolerance at the zero itself and far too little to reach the neighbouring
      // zero.
      EXPECT_EQ(below < 0, n % 2 == 1) << kV << " n " << n;
      EXPECT_LT(below * above, 0.0f) << kV << " n " << n;
    }
  }
}

TEST(CtfFunction, PhaseAndAmplitudeContrast) {
  ctfInfo c = pureDefocus(300, 20000);
  c.Cs = 2.7f;
  c.ratioOfAmpToPhase = 0.1f;
  const double lambda = referenceWavelength(300);
  // The ratio 0.1 is split into weights whose squares add up to one, about 0.995 and 0.0995. This
  // is what bounds the transfer by 1 in magnitude.
  const double w1 = 1 / std::sqrt(1.01);
  const double w2 = 0.1 / std::sqrt(1.01);
  for (double k = 0; k < 0.5; k += 0.0173) {
    // Cs is given in mm, so 2.7 becomes 2.7e7 A here. The spherical aberration term is subtracted
    // from the defocus term, which fixes their relative sign.
    const double chi = kPi * lambda * 20000 * k * k - kPi / 2 * 2.7e7 * std::pow(lambda, 3) * std::pow(k, 4);
    const float value = ctfFunction(&c, static_cast<float>(k), 0);
    EXPECT_NEAR(value, -(w1 * std::sin(chi) + w2 * std::cos(chi)), 2e-5) << k;
    EXPECT_LE(std::fabs(value), 1.0f);
  }
  // At k = 0 the phase is zero, the sine term vanishes and the amplitude contrast remains, about
  // -0.0995.
  EXPECT_NEAR(ctfFunction(&c, 0.0f, 0), -w2, 1e-7);
}

TEST(CtfFunction, AstigmaticDefocusAlongAndAcrossTheAxis) {
  ctfInfo astigmatic = pureDefocus(200, 99999);  // `defocus` is not used in 2-D
  astigmatic.flagAstigmatism = 1;
  astigmatic.defocus2D[0] = 15000;
  astigmatic.defocus2D[1] = 25000;
  astigmatic.defocus0axis = 30;
  astigmatic.Cs = 2;
  astigmatic.ratioOfAmpToPhase = 0.07f;
  struct {
    double degrees;
    float defocus;
  } directions[] = {{30, 15000}, {210, 15000}, {120, 25000}, {-60, 25000}, {75, 20000}};
  for (const auto& d : directions) {
    ctfInfo isotropic = astigmatic;
    isotropic.flagAstigmatism = 0;
    isotropic.defocus = d.defocus;
    for (double k = 0.02; k < 0.4; k += 0.037) {
      const float X = static_cast<float>(k * std::cos(d.degrees * kPi / 180));
      const float Y = static_cast<float>(k * std::sin(d.degrees * kPi / 180));
      // The phase approaches 300 rad at the largest k and 25000 A, which magnifies the rounding of
      // X and Y to float; hence a wider tolerance than in the radial tests.
      EXPECT_NEAR(ctfFunction2D(&astigmatic, X, Y, 0), ctfFunction(&isotropic, static_cast<float>(k), 0),
                  1e-4)
          << d.degrees << " deg, k " << k;
    }
  }
  // Without the flag the 2-D form is the radial one.
  ctfInfo isotropic = astigmatic;
  isotropic.flagAstigmatism = 0;
  EXPECT_EQ(ctfFunction2D(&isotropic, 0.13f, 0.0f, 0), ctfFunction(&isotropic, 0.13f, 0));
}

// A record whose only envelope is the one `set` switches on.
struct EnvelopeCase {
  const char* name;
  void (*set)(ctfInfo*);
};

// The lambdas capture nothing, so they convert to the plain function pointer in the record. The
// polynomial form gets negative coefficients to make it fall, where the other forms fall with
// positive ones.
const EnvelopeCase kEnvelopes[] = {
    {"spatial", [](ctfInfo* c) { c->Ain = 0.05f; }},
    {"temporal", [](ctfInfo* c) { c->Cc = 2.7f, c->dE = 1.0f; }},
    {"MTF exp", [](ctfInfo* c) { c->MTFMode = ctfInfoMTFModeSingleExp, c->BofMTF = 3; }},
    {"MTF lorentz", [](ctfInfo* c) { c->MTFMode = ctfInfoMTFModeSingleLorentzian, c->BofMTF = 4; }},
    {"MTF both", [](ctfInfo* c) { c->MTFMode = ctfInfoMTFModeBoth, c->BofMTF = 2, c->BofMTF2 = 3; }},
    {"MTF linear", [](ctfInfo* c) { c->MTFMode = ctfInfoMTFModeLinear, c->BofMTF = 1.5f; }},
    {"MTF sum",
     [](ctfInfo* c) {
       c->MTFMode = ctfInfoMTFModeBothSum, c->BofMTF = 2, c->BofMTF2 = 5;
       c->WeightOfSecondTermForMTF = 0.3f;
     }},
    {"MTF polynomial",
     [](ctfInfo* c) { c->MTFMode = ctfInfoMTFModePolynomial, c->BofMTF = -1, c->BofMTFd2 = -2; }},
};

TEST(CtfFunction, EnvelopesFallMonotonically) {
  for (const EnvelopeCase& e : kEnvelopes) {
    ctfInfo c = pureDefocus(300, 20000);
    c.Cs = 2.7f;
    // Mode 2 returns the envelope alone, mode 1 the transfer without it, and mode 0 their product,
    // as the check inside the loop requires.
    EXPECT_EQ(ctfFunction(&c, 0.3f, 2), 1.0f) << "no envelope without parameters";
    e.set(&c);
    float previous = ctfFunction(&c, 0.0f, 2);
    EXPECT_NEAR(previous, 1.0f, 1e-6) << e.name;
    for (float k = 0.01f; k <= 0.5f; k += 0.01f) {
      const float envelope = ctfFunction(&c, k, 2);
      EXPECT_LE(envelope, previous) << e.name << " k " << k;
      EXPECT_GE(envelope, 0.0f) << e.name;
      EXPECT_FLOAT_EQ(ctfFunction(&c, k, 0), ctfFunction(&c, k, 1) * envelope) << e.name;
      previous = envelope;
    }
    // The loop accepts a flat curve, so this final bound is what catches a setting that has no
    // effect.
    EXPECT_LT(previous, 0.9f) << e.name;
  }
}

TEST(CtfFunction, CoherenceEnvelopesAtTheirOneOverE) {
  const double lambda = referenceWavelength(300);
  // Spatial, Cs = 0: exp(-(pi a df k)^2) is 1/e at k = 1 / (pi a df).
  ctfInfo spatial = pureDefocus(300, 20000);
  spatial.Ain = 0.05f;
  // Ain is in mrad, hence 0.05e-3 rad. The product with pi and 20000 A is pi, which puts the 1/e
  // point at k = 0.318 per A.
  const double kSpatial = 1 / (kPi * 0.05e-3 * 20000);
  EXPECT_NEAR(ctfFunction(&spatial, static_cast<float>(kSpatial), 2), std::exp(-1.0), 1e-5);
  // Temporal: focus spread d = Cc dE / U; 1/e where (pi lambda d k^2)^2 = 16 ln 2.
  ctfInfo temporal = pureDefocus(300, 20000);
  temporal.Cc = 2.7f;
  temporal.dE = 1.0f;
  // 2.7 mm is 2.7e7 A and 1 eV is divided by 300e3 V, which gives a spread of 90 A and a 1/e point
  // near k = 0.77 per A.
  const double spread = 2.7e7 * 1.0 / 300e3;
  const double kTemporal = std::sqrt(std::sqrt(16 * std::log(2.0)) / (kPi * lambda * spread));
  EXPECT_NEAR(ctfFunction(&temporal, static_cast<float>(kTemporal), 2), std::exp(-1.0), 1e-5);
}

TEST(CtfFunction, MolecularEnvelopeTableIsInterpolated) {
  float R[] = {0.0f, 0.1f, 0.2f};
  float E[] = {1.0f, 0.5f, 0.25f};
  ctfInfo c = pureDefocus(300, 20000);
  c.MolecEnvTable = molecularEnvelope{nullptr, 3, R, E, 0};
  EXPECT_EQ(ctfFunction(&c, 0.05f, 2), 1.0f) << "flag 0: the table is not used";
  for (long flag : {1L, 2L}) {
    c.flagMolecEnvTable = flag;
    // 0.05 lies midway between the first two rows, so the value is (1 + 0.5) / 2 = 0.75. Beyond
    // the last row, at 0.35, the last value 0.25 is held and not extrapolated.
    EXPECT_FLOAT_EQ(ctfFunction(&c, 0.05f, 2), 0.75f);
    EXPECT_FLOAT_EQ(ctfFunction(&c, 0.15f, 2), 0.375f);
    EXPECT_FLOAT_EQ(ctfFunction(&c, 0.1f, 2), 0.5f);
    EXPECT_FLOAT_EQ(ctfFunction(&c, 0.35f, 2), 0.25f);
  }
}

TEST(CtfFunctionDeathTest, UnsupportedSettingsEndTheProcess) {
  ctfInfo c = pureDefocus(300, 20000);
  // The statement runs in a child process, so this one goes on with `c` unchanged. The anchors in
  // the pattern require the message to be the entire error output.
  EXPECT_EXIT(ctfFunction(&c, 0.1f, 3), testing::ExitedWithCode(1),
              "^Not supported mode : 3 in ctfFunction\n$");
  EXPECT_EXIT(ctfFunction2D(&c, 0.1f, 0.0f, -1), testing::ExitedWithCode(1),
              "^Not supported mode : -1 in ctfFunction2D\n$");
  ctfInfo noVoltage = pureDefocus(0, 20000);
  EXPECT_EXIT(ctfFunction(&noVoltage, 0.1f, 0), testing::ExitedWithCode(1),
              "^Not supported kV : 0 in ctfFunction\n$");
  const int unknownForm = 9;  // as C code may store it
  // The bytes are copied in because 9 is not an enumerator and would need a cast. The form is
  // checked once BofMTF is nonzero, also in mode 0, which includes the envelope.
  std::memcpy(&c.MTFMode, &unknownForm, sizeof unknownForm);
  EXPECT_EQ(ctfFunction(&c, 0.1f, 2), 1.0f) << "no MTF parameters: mode not consulted";
  c.BofMTF = 1;
  EXPECT_EXIT(ctfFunction(&c, 0.1f, 0), testing::ExitedWithCode(1),
              "^Not supported MTFMode : 9 in ctfFunction\n$");
}

}  // namespace
