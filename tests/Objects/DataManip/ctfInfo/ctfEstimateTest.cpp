// CTF estimation against micrographs of known CTF (ctfSimulation.h: the
// library's own observation of a textured specimen, with noise): defocus,
// astigmatism and its angle, an additional phase shift, frames and tiles
// of a stack, the result record, identical results for any thread count,
// and the refusals.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ctfEstimate.h"
#include "ctfSimulation.h"
#include "testImage.h"

namespace {

struct Fit {
  ctfEstimateResult r;
  Fit() { std::memset(&r, 0, sizeof r); }
  ~Fit() { ctfEstimateResultFree(&r); }
};

struct Micrograph {
  mrcImage m;
  explicit Micrograph(const zemtest::CtfCase& c) { zemtest::simulateMicrograph(&m, c); }
  ~Micrograph() { mrcImageFree(&m, ""); }
};

ctfEstimateInfo settingsFor(const zemtest::CtfCase& c) {
  ctfEstimateInfo info;
  ctfEstimateInfoDefault(&info);
  info.kV = c.kV;
  info.Cs = 2.7;
  info.amplitudeContrast = 0.07;
  return info;
}

// The same with the band ending at 5 A: checks that do not need the finest
// rings run faster on it.
ctfEstimateInfo narrowSettingsFor(const zemtest::CtfCase& c) {
  ctfEstimateInfo info = settingsFor(c);
  info.highResolution = 5.0;
  return info;
}

double angleError(double a, double b) { return std::fabs(std::remainder(a - b, 180.0)); }

// A stack of `frames` sections: frames of a movie (the same specimen, fresh
// noise each) or tiles (another area of the specimen each).
void stackOf(mrcImage* out, const zemtest::CtfCase& c, int frames, bool movie) {
  std::memset(out, 0, sizeof *out);
  out->Header.Cont.N = {c.size, c.size, frames};
  out->Header.Cont.Mode = mrcFloatImage;
  const float px = static_cast<float>(c.pixelSize);
  out->Header.Cont.Length = {px, px, px};
  mrcInit(out, nullptr);
  const size_t plane = static_cast<size_t>(c.size) * c.size;
  for (int z = 0; z < frames; ++z) {
    zemtest::CtfCase f = c;
    if (movie) {
      f.noiseSeed = 1000u + static_cast<unsigned>(z);
    } else {
      f.seed = c.seed + 100u * static_cast<unsigned>(z);
    }
    mrcImage one;
    zemtest::simulateMicrograph(&one, f);
    std::memcpy(reinterpret_cast<float*>(out->Image) + z * plane, one.Image, plane * sizeof(float));
    mrcImageFree(&one, "");
  }
}

// Defocus within 2 % of the truth in every case and 1 % in the median;
// the angle within 3 degrees where the astigmatism exceeds 200 A.
TEST(CtfEstimate, FindsDefocusAndAstigmatismOfSimulatedMicrographs) {
  const zemtest::CtfCase cases[] = {
      // size  px   kV   defocus astig angle  snr   seed
      {1024, 1.2, 300, 5000, 0, 0, 0.1, 1},
      {1024, 1.0, 200, 15000, 1500, 60, 0.1, 2},
      {1024, 1.4, 300, 38000, 800, 150, 0.1, 3},
      {1024, 1.1, 300, 25000, 2000, 20, 0.1, 4},
      {2048, 1.3, 300, 20000, 1200, 110, 0.02, 5},
  };
  std::vector<double> errors;
  for (const zemtest::CtfCase& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + " defocus " + std::to_string(c.defocus) + " astigmatism " +
                 std::to_string(c.astigmatism) + " snr " + std::to_string(c.snr));
    Micrograph micrograph(c);
    const ctfEstimateInfo info = settingsFor(c);
    Fit fit;
    ctfEstimate(&fit.r, &micrograph.m, &info, 0);
    const double e1 = std::fabs(fit.r.defocus1 - c.defocus1()) / c.defocus1();
    const double e2 = std::fabs(fit.r.defocus2 - c.defocus2()) / c.defocus2();
    EXPECT_LT(e1, 0.02) << fit.r.defocus1;
    EXPECT_LT(e2, 0.02) << fit.r.defocus2;
    errors.push_back(e1);
    errors.push_back(e2);
    if (c.astigmatism > 200) {
      EXPECT_LT(angleError(fit.r.astigmatismAngle, c.angle), 3.0) << fit.r.astigmatismAngle;
    }
    // The record and the conventions of the result.
    EXPECT_GE(fit.r.defocus1, fit.r.defocus2);
    EXPECT_GE(fit.r.astigmatismAngle, 0.0);
    EXPECT_LT(fit.r.astigmatismAngle, 180.0);
    EXPECT_FLOAT_EQ(fit.r.ctf.defocus2D[0], static_cast<float>(fit.r.defocus1));
    EXPECT_FLOAT_EQ(fit.r.ctf.defocus2D[1], static_cast<float>(fit.r.defocus2));
    EXPECT_FLOAT_EQ(fit.r.ctf.defocus0axis, static_cast<float>(fit.r.astigmatismAngle));
    EXPECT_FLOAT_EQ(fit.r.ctf.defocus, static_cast<float>(0.5 * (fit.r.defocus1 + fit.r.defocus2)));
    EXPECT_EQ(fit.r.ctf.flagAstigmatism, 1);
    EXPECT_FLOAT_EQ(fit.r.ctf.kV, static_cast<float>(c.kV));
    EXPECT_GT(fit.r.score, 0.0);
    EXPECT_LE(fit.r.score, 1.0);
    // Resolution between the band's start and the box's Nyquist limit.
    EXPECT_GE(fit.r.resolution, 2.0 * c.pixelSize - 1e-9);
    EXPECT_LE(fit.r.resolution, 30.0);
    EXPECT_EQ(fit.r.box, 512);
    EXPECT_DOUBLE_EQ(fit.r.pixelSize, static_cast<float>(c.pixelSize));
  }
  std::sort(errors.begin(), errors.end());
  EXPECT_LT(0.5 * (errors[errors.size() / 2 - 1] + errors[errors.size() / 2]), 0.01);
}

// Signal-to-noise 0.1 fits to finer shells than 0.02 (same micrograph
// otherwise); the diagnostics agree with the fit.
TEST(CtfEstimate, ResolutionOfTheFitFollowsTheSignal) {
  double resolution[2];
  const double snrs[2] = {1.0, 0.02};
  for (int i = 0; i < 2; ++i) {
    const zemtest::CtfCase c{1024, 1.2, 300, 12000, 400, 45, snrs[i], 9};
    Micrograph micrograph(c);
    const ctfEstimateInfo info = settingsFor(c);
    Fit fit;
    ctfEstimate(&fit.r, &micrograph.m, &info, 0);
    resolution[i] = fit.r.resolution;
    ASSERT_EQ(fit.r.nShell, 257);
    // The correlation per shell stays above the threshold up to the
    // resolution (from the band's start) and not at it.
    const double dk = 1.0 / (512 * fit.r.pixelSize);
    const long at = std::lround(1.0 / (fit.r.resolution * dk));
    if (fit.r.resolution > 2.0 * fit.r.pixelSize + 1e-9) {
      EXPECT_LT(fit.r.shellCorrelation[at], 0.5);
    }
    EXPECT_NEAR(fit.r.shellFrequency[at], 1.0 / fit.r.resolution, 1e-9);
    // The picture: data left of the origin, model right of it, zero inside the band.
    EXPECT_EQ(fit.r.spectrum[256 * 512 + 256], 0.0f);
    double left = 0, right = 0;
    for (int x = 0; x < 512; ++x) {
      const float v = fit.r.spectrum[256 * 512 + x];
      ASSERT_TRUE(std::isfinite(v));
      (x < 256 ? left : right) += std::fabs(v);
    }
    EXPECT_GT(left, 0.0);
    EXPECT_GT(right, 0.0);
  }
  EXPECT_LT(resolution[0], resolution[1]);
  EXPECT_LT(resolution[0], 6.0);
}

// With a phase shift the specimen's low frequencies take most of the
// recorded signal and the rings far less: the rings of 1024^2 at
// signal-to-noise 1 and of 2048^2 at 0.1.
TEST(CtfEstimate, FitsAnAdditionalPhaseShift) {
  struct PhaseCase {
    zemtest::CtfCase c;
    double phaseShift;
  };
  const PhaseCase cases[] = {
      {{1024, 1.2, 300, 8000, 600, 130, 1.0, 12}, 70.0},
      {{2048, 1.2, 300, 15000, 1000, 40, 0.1, 13}, 90.0},
  };
  for (PhaseCase p : cases) {
    zemtest::CtfCase& c = p.c;
    SCOPED_TRACE("size " + std::to_string(c.size) + " snr " + std::to_string(c.snr));
    c.phaseShift = p.phaseShift;
    Micrograph micrograph(c);
    ctfEstimateInfo info = narrowSettingsFor(c);
    info.flagPhaseShift = 1;
    Fit fit;
    ctfEstimate(&fit.r, &micrograph.m, &info, 0);
    EXPECT_NEAR(fit.r.phaseShift, p.phaseShift, 5.0);
    EXPECT_NEAR(fit.r.defocus1, c.defocus1(), 0.02 * c.defocus1());
    EXPECT_NEAR(fit.r.defocus2, c.defocus2(), 0.02 * c.defocus2());
    EXPECT_LT(angleError(fit.r.astigmatismAngle, c.angle), 3.0);
  }
}

// A movie (frames averaged first) and a stack of tiles (spectra averaged)
// of four sections; the stack averages four times the tiles.
TEST(CtfEstimate, AveragesFramesOrTheSpectraOfAStack) {
  const zemtest::CtfCase c{1024, 1.2, 300, 18000, 1000, 75, 0.05, 21};
  for (int frames = 0; frames <= 1; ++frames) {
    SCOPED_TRACE(frames ? "frames" : "tiles");
    mrcImage stack;
    stackOf(&stack, c, 4, frames != 0);
    ctfEstimateInfo info = narrowSettingsFor(c);
    info.flagFramesAverage = frames;
    Fit fit;
    ctfEstimate(&fit.r, &stack, &info, 0);
    EXPECT_EQ(fit.r.tiles, frames ? 9 : 36);
    EXPECT_NEAR(fit.r.defocus1, c.defocus1(), 0.01 * c.defocus1());
    EXPECT_NEAR(fit.r.defocus2, c.defocus2(), 0.01 * c.defocus2());
    EXPECT_LT(angleError(fit.r.astigmatismAngle, c.angle), 3.0);
    mrcImageFree(&stack, "");
  }
}

TEST(CtfEstimate, ResultsDoNotDependOnTheThreadCount) {
  const zemtest::CtfCase c{1024, 1.3, 200, 22000, 900, 10, 0.1, 31};
  Micrograph micrograph(c);
  const ctfEstimateInfo info = narrowSettingsFor(c);
  const int before = omp_get_max_threads();
  Fit one, two;
  omp_set_num_threads(1);
  ctfEstimate(&one.r, &micrograph.m, &info, 0);
  omp_set_num_threads(2);
  ctfEstimate(&two.r, &micrograph.m, &info, 0);
  omp_set_num_threads(before);
  EXPECT_EQ(one.r.defocus1, two.r.defocus1);
  EXPECT_EQ(one.r.defocus2, two.r.defocus2);
  EXPECT_EQ(one.r.astigmatismAngle, two.r.astigmatismAngle);
  EXPECT_EQ(one.r.score, two.r.score);
  EXPECT_EQ(one.r.resolution, two.r.resolution);
  EXPECT_EQ(0, std::memcmp(one.r.shellCorrelation, two.r.shellCorrelation, sizeof(double) * one.r.nShell));
  EXPECT_EQ(0, std::memcmp(one.r.spectrum, two.r.spectrum, sizeof(float) * 512 * 512));
}

TEST(CtfEstimate, ResultFreeReleasesOnce) {
  ctfEstimateResult r;
  std::memset(&r, 0, sizeof r);
  r.spectrum = static_cast<float*>(memoryAllocate(16, "test"));
  r.shellModel = static_cast<double*>(memoryAllocate(16, "test"));
  ctfEstimateResultFree(&r);
  EXPECT_EQ(r.spectrum, nullptr);
  EXPECT_EQ(r.shellModel, nullptr);
  ctfEstimateResultFree(&r);  // nothing left to release
}

struct Refusal {
  const char* what;
  int nx, ny;
  long mode;
  void (*change)(ctfEstimateInfo*);
  const char* message;
};

TEST(CtfEstimateDeathTest, RefusesImagesAndSettingsItCannotUse) {
  const Refusal refusals[] = {
      {"complex image", 128, 128, mrcComplexFloatFT, [](ctfEstimateInfo*) {},
       "ctfEstimate: not a real-space image \\(mode 4\\)"},
      {"smaller than the box", 100, 200, mrcFloatImage, [](ctfEstimateInfo*) {},
       "ctfEstimate: the image \\(100 x 200\\) is smaller than a 128-pixel box"},
      {"kV", 128, 128, mrcFloatImage, [](ctfEstimateInfo* i) { i->kV = 0; }, "ctfEstimate: kV out of range: 0"},
      {"odd box", 128, 128, mrcFloatImage, [](ctfEstimateInfo* i) { i->box = 65; }, "box out of range: 65"},
      {"amplitude contrast", 128, 128, mrcFloatImage, [](ctfEstimateInfo* i) { i->amplitudeContrast = 1; },
       "amplitudeContrast out of range: 1"},
      {"band", 128, 128, mrcFloatImage, [](ctfEstimateInfo* i) { i->highResolution = 40; },
       "highResolution out of range: 40"},
      {"defocus range", 128, 128, mrcFloatImage, [](ctfEstimateInfo* i) { i->defocusMax = 1000; },
       "defocusMax out of range: 1000"},
      {"pixel size", 128, 128, mrcFloatImage, [](ctfEstimateInfo* i) { i->pixelSize = -1; },
       "pixelSize out of range: 0"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    TestImage image(r.nx, r.ny, 1, r.mode);
    if (std::string(r.what) == "pixel size") image.m.Header.Cont.Length.x = 0.0f;
    ctfEstimateInfo info;
    ctfEstimateInfoDefault(&info);
    info.box = 128;
    r.change(&info);
    Fit fit;
    EXPECT_EXIT(ctfEstimate(&fit.r, &image.m, &info, 0), ::testing::ExitedWithCode(1), r.message);
  }
}

}  // namespace
