// Radial power spectrum: the worked numbers of a 64 x 64 transform, the
// profile against a plain reference that reads every coefficient through
// the services (2-D, odd, 3-D, double and integer modes), the zero-product
// rule of the frequency steps, real-space input, and ring widths of 0.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fourierTestImage.h"
#include "lmrcImageFFT.h"
#include "lmrcImageFourierPowerSpectrum.h"
#include "zemUtil.h"

namespace {

using fourier_test::Image;

// One radial profile copied out of the operation's result: n rings of width d, with one value in h
// for each ring. The vector owns its values, so a profile stays usable after the spectrum's own
// table has been released.
struct Profile {
  long n;
  double d;
  std::vector<double> h;
};

// The spectrum written plainly, pixel by pixel through the services.
Profile reference(Image& F, const lmrcImageFourierPowerSpectrumInfo& info) {
  // The reference must match bit for bit, so the kinds of arithmetic here matter: N * Length is
  // multiplied in float and only the reciprocal is taken in double. A product of exactly 0 counts
  // as 1, which gives a step of 1 instead of a division by zero.
  const _mrcImageHeader& hd = F.m.Header.Cont;
  auto step = [](int n, float length) {
    float l = static_cast<float>(n) * length;
    return 1.0 / (l == 0.0f ? 1.0f : l);
  };
  const double dRx = step(hd.N.x, hd.Length.x), dRy = step(hd.N.y, hd.Length.y),
               dRz = step(hd.N.z, hd.Length.z);
  // The casts truncate, so an odd size of 15 reaches index 7 and a single section reaches index 0,
  // adding nothing to maxR.
  const double mx = static_cast<long>(hd.N.x * 0.5) * dRx, my = static_cast<long>(hd.N.y * 0.5) * dRy,
               mz = static_cast<long>(hd.N.z * 0.5) * dRz;
  const double maxR = std::sqrt(mx * mx + my * my + mz * mz);
  Profile p;
  p.d = std::sqrt(std::pow(info.dX * dRx, 2) + std::pow(info.dY * dRy, 2) + std::pow(info.dZ * dRz, 2));
  // The + 1 makes room for the ring that holds maxR itself. With 64 x 64 pixels and a width of 3,
  // maxR / d = 32 / 3 = 10.67, which truncates to 10 and gives 11 rings.
  p.n = static_cast<long>(maxR / p.d) + 1;
  p.h.assign(static_cast<size_t>(p.n), 0.0);
  std::vector<long> count(static_cast<size_t>(p.n), 0);
  // Only the stored half in x is visited, 0 to N.x / 2 inclusive, while y and z run over both
  // signs. The strict upper bound takes -32 .. 31 for a size of 64, -4 .. 4 for 9, and the single
  // index 0 for 1.
  for (long z = -static_cast<long>(hd.N.z * 0.5); z < hd.N.z * 0.5; ++z)
    for (long y = -static_cast<long>(hd.N.y * 0.5); y < hd.N.y * 0.5; ++y)
      for (long x = 0; x <= hd.N.x * 0.5; ++x) {
        const double re = F.get(x, y, z, mrcPixelRePart), im = F.get(x, y, z, mrcPixelImPart);
        const double a = x * dRx, b = y * dRy, c = z * dRz;
        long k = static_cast<long>(std::sqrt(a * a + b * b + c * c) / p.d);
        // The farthest coefficient has radius maxR and belongs to ring n - 1; the clamp keeps the
        // index inside the table however the division rounds.
        if (k >= p.n) k = p.n - 1;
        count[static_cast<size_t>(k)]++;
        p.h[static_cast<size_t>(k)] += std::sqrt(re * re + im * im);
      }
  // Turns each sum into a mean magnitude divided by the cell volume dRx dRy dRz. A ring without
  // members keeps its 0, since dividing by its count would give a NaN. The order of the factors
  // affects the last bits, which the exact comparisons see.
  for (size_t k = 0; k < p.h.size(); ++k)
    if (count[k] != 0) p.h[k] = p.h[k] / (count[k] * dRx * dRy * dRz);
  return p;
}

// Runs the operation and keeps its profile; the table is released here.
Profile spectrumOf(mrcImage* image, lmrcImageFourierPowerSpectrumInfo info) {
  mrcImageFourierPowerSpectrum s = lmrcImageFourierPowerSpectrum(image, &info, 0);
  // The values are copied before the release on the next line, and a null table becomes an empty
  // vector, so no pointer arithmetic is done on null.
  Profile p{s.n, s.d, s.h == nullptr ? std::vector<double>() : std::vector<double>(s.h, s.h + s.n)};
  lmrcImageFourierPowerSpectrumDeleteSpectrum(s);
  return p;
}

TEST(PowerSpectrum, WorkedNumbersOfA64By64Transform) {
  Image F(64, 64, 1, mrcComplexFloatFT);
  F.m.Header.Cont.Length = {1.0f, 1.0f, 0.0f};
  F.randomHalf(4);
  const struct {
    double width;
    long n;
  } cases[] = {{3, 11}, {5, 7}};
  // Ring counts by hand: the radius reaches 32 steps on both axes, so width 3 gives trunc(10.67) +
  // 1 = 11 and width 5 gives trunc(6.4) + 1 = 7.
  for (const auto& c : cases) {
    const Profile p = spectrumOf(F, {c.width, c.width, 0});
    EXPECT_EQ(p.n, c.n);
    EXPECT_NEAR(p.d, c.width * std::sqrt(2.0) / 64, 1e-16);
    const Profile want = reference(F, {c.width, c.width, 0});
    EXPECT_EQ(p.h, want.h);
  }
  // dZ enters the width through dRz = 1 (Length.z = 0 is taken as 1).
  const Profile wide = spectrumOf(F, {3, 3, 1});
  EXPECT_NEAR(wide.d, std::sqrt(2 * std::pow(3.0 / 64, 2) + 1.0), 1e-15);
  // The width is now about 1.002 while the largest radius is 32 * sqrt(2) / 64 = 0.707, so the
  // quotient truncates to 0 and one ring takes every coefficient.
  EXPECT_EQ(wide.n, 1);
}

// A constant magnitude of 1: every ring with members holds 1 / (dRx dRy dRz).
TEST(PowerSpectrum, RingsHoldTheMeanMagnitudePerCellVolume) {
  Image F(32, 32, 1, mrcComplexDoubleFT, 2.0f);  // dRx = dRy = 1/64, dRz = 1/2
  for (long y = F.yLow(); y <= F.yHigh(); ++y)
    for (long x = 0; x <= 16; ++x) {
      // The parts 0.6 and -0.8 have magnitude sqrt(0.36 + 0.64) = 1, so a ring's mean is 1
      // whatever its member count, and only the division by the cell volume shows in the result.
      F.set(x, y, 0, 0.6, mrcPixelRePart);
      F.set(x, y, 0, -0.8, mrcPixelImPart);
    }
  const Profile p = spectrumOf(F, {2, 2, 0});
  // Without this check an empty profile would pass, as the loop below would have nothing to
  // compare.
  ASSERT_GT(p.n, 0);
  for (double v : p.h) EXPECT_NEAR(v, 64.0 * 64.0 * 2.0, 1e-9);
}

// One transform and its ring widths. length is the pixel length, and dX, dY, dZ count frequency
// steps along each axis, so 0 leaves an axis out of the ring width.
struct ReferenceCase {
  int nx, ny, nz, mode;
  float length;
  double dX, dY, dZ;
};

void PrintTo(const ReferenceCase& c, std::ostream* os) {
  *os << c.nx << "x" << c.ny << "x" << c.nz << " mode " << c.mode;
}

class Spectrum : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(Spectrum, AgreesWithThePlainReference) {
  const ReferenceCase c = GetParam();
  Image F(c.nx, c.ny, c.nz, c.mode, c.length);
  // Short transforms get a wider range, -3000 to 3000, which still fits a 16-bit part.
  F.randomHalf(8, c.mode == mrcComplexShortFT ? -3000 : -100, c.mode == mrcComplexShortFT ? 3000 : 100);
  const Profile got = spectrumOf(F, {c.dX, c.dY, c.dZ});
  const Profile want = reference(F, {c.dX, c.dY, c.dZ});
  EXPECT_EQ(got.n, want.n);
  EXPECT_EQ(got.d, want.d);
  // Exact equality of doubles: a change to the summation order or to a float or double step in the
  // operation can fail here even when the result is numerically just as good.
  EXPECT_EQ(got.h, want.h);
}

// The sizes cover the index limits: odd and even axes, unequal ring widths in x and y, volumes
// with an odd number of sections, and a 6 x 1 x 1 line where y and z have only index 0.
INSTANTIATE_TEST_SUITE_P(ModesAndSizes, Spectrum,
                         ::testing::Values(ReferenceCase{15, 9, 1, 4, 1.3f, 1, 1, 0},
                                           ReferenceCase{16, 16, 1, 104, 2.0f, 2, 2, 0},
                                           ReferenceCase{11, 12, 1, 3, 1.0f, 1.5, 0.5, 0},
                                           ReferenceCase{10, 9, 7, 4, 1.2f, 1.5, 1.5, 1.5},
                                           ReferenceCase{8, 8, 3, 1004, 0.7f, 1, 1, 1},
                                           ReferenceCase{6, 1, 1, 104, 1.0f, 1, 0, 0}));

// Large transforms are summed on several threads, each owning a range of
// rings: the profile is still the plain reference's, bit for bit, for any
// thread count (three threads split the rings unevenly).
TEST(PowerSpectrum, ThreadsGiveThePlainReference) {
  for (const ReferenceCase& c : {ReferenceCase{520, 260, 1, 4, 1.1f, 1, 1, 0},
                                 ReferenceCase{64, 64, 40, 1004, 0.9f, 1.5, 1.5, 1.5}}) {
    Image F(c.nx, c.ny, c.nz, c.mode, c.length);
    F.randomHalf(9, -100, 100);
    const Profile want = reference(F, {c.dX, c.dY, c.dZ});
    for (int threads : {1, 2, 3}) {
      // The thread count outlives the call, so it is set back to 0 straight after the spectrum,
      // before anything is compared and before another test can run with it.
      zemSetThreads(threads);
      const Profile got = spectrumOf(F, {c.dX, c.dY, c.dZ});
      zemSetThreads(0);
      EXPECT_EQ(got.n, want.n);
      EXPECT_EQ(got.h, want.h) << c.nx << "x" << c.ny << "x" << c.nz << ", " << threads << " threads";
    }
  }
}

TEST(PowerSpectrum, RealSpaceImageAndItsTransformGiveTheSameProfile) {
  for (int mode : {mrcFloatImage, mrcDoubleImage, mrcShortImage}) {
    Image f(24, 18, 1, mode, 1.7f);
    f.randomReal(12, -200, 200);
    Image F;
    lmrcImageFFT(F, f, 0);
    // The real-space image goes in directly and must be transformed on the way; equal profiles,
    // compared without tolerance, show that this gives the same coefficients as lmrcImageFFT
    // called beforehand.
    const Profile fromImage = spectrumOf(f, {1, 1, 0});
    const Profile fromTransform = spectrumOf(F, {1, 1, 0});
    EXPECT_EQ(fromImage.n, fromTransform.n) << mode;
    EXPECT_EQ(fromImage.h, fromTransform.h) << mode;
    EXPECT_TRUE(f.get(0, 0, 0) != 0.0 || f.get(1, 0, 0) != 0.0);  // input kept
  }
}

TEST(PowerSpectrum, RingWidthOfZeroGivesAnEmptyResultWithAMessage) {
  Image F(16, 16, 1, mrcComplexFloatFT);
  F.randomHalf(1);
  for (lmrcImageFourierPowerSpectrumInfo info :
       {lmrcImageFourierPowerSpectrumInfo{0, 0, 0}, lmrcImageFourierPowerSpectrumInfo{NAN, 1, 0}}) {
    ::testing::internal::CaptureStderr();
    // Stderr is captured around this call alone, so the text compared below is exactly what the
    // refusal prints. NAN is a case apart from 0 because it fails every ordered comparison, d <= 0
    // included.
    mrcImageFourierPowerSpectrum s = lmrcImageFourierPowerSpectrumMakeSpectrum(F, &info);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("lmrcImageFourierPowerSpectrumMakeSpectrum: the ring width d = ") +
                  (std::isnan(info.dX) ? "nan" : "0") + " is not positive; no spectrum is made\n");
    EXPECT_EQ(s.n, 0);
    EXPECT_EQ(s.h, nullptr);
    // The empty result, with its null table, goes through the same release as a full one, so
    // callers need no special case.
    lmrcImageFourierPowerSpectrumDeleteSpectrum(s);
  }
}

}  // namespace
