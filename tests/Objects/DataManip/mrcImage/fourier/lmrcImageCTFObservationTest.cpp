// CTF observation: the multiplication against a plain reference written with
// the public services and the public CTF evaluator, a CTF of -1 (contrast
// inversion) in both spaces and for odd sizes, the window and its
// boundaries, plane z = 0 of maps, the stack form with its tailers, and the
// messages in their order.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "ctfInfo.h"
#include "fourierTestImage.h"
#include "lmrcImageCTFObservation.h"
#include "lmrcImageFFT.h"

namespace {

using fourier_test::Image;

ctfInfo microscope() {
  ctfInfo c{};
  c.kV = 300;
  c.defocus = 15000;
  c.Cs = 2.7f;
  c.ratioOfAmpToPhase = 0.1f;
  c.Ain = 0.02f;
  c.Cc = 2.7f;
  c.dE = 1.0f;
  return c;
}

// A CTF of exactly -1 at every frequency: no defocus and no aberration
// leave only the amplitude term, whose weight is exactly 1 for a huge
// amplitude-to-phase ratio; no envelopes.
ctfInfo contrastInversion() {
  ctfInfo c{};
  c.kV = 300;
  c.ratioOfAmpToPhase = 1e20f;
  return c;
}

double window(const ctfInfo& c, float R) {
  if (c.flagWin == 0) return 1.0;
  if (R < c.CutLow) return 1.0;
  if (c.CutLow < R && R < c.CutHigh)
    return (std::cos(3.141592653589793 * (R - c.CutLow) / (c.CutHigh - c.CutLow)) + 1.0) * 0.5;
  return 0.0;
}

// The multiplication written plainly: services for every pixel, the public
// evaluator for every coefficient, every stored row of plane 0.
void referenceMultiply(Image& dst, Image& src, ctfInfo& c) {
  std::memcpy(dst.m.Header.All, src.m.Header.All, MRC_HEADER_BYTES);
  mrcInit(dst, nullptr);
  const float dX = 1.0f / (static_cast<float>(src.n().x) * src.m.Header.Cont.Length.x);
  const float dY = 1.0f / (static_cast<float>(src.n().y) * src.m.Header.Cont.Length.y);
  for (long Y = src.yLow(); Y <= src.yHigh(); ++Y)
    for (long X = 0; X <= src.n().x / 2; ++X) {
      const float x = static_cast<float>(X) * dX, y = static_cast<float>(Y) * dY;
      const float R = std::sqrt(x * x + y * y);
      const float T = c.flagAstigmatism ? ctfFunction2D(&c, x, y, 0) : ctfFunction(&c, R, 0);
      const double W = window(c, R);
      dst.set(X, Y, 0, src.get(X, Y, 0, mrcPixelRePart) * T * W, mrcPixelRePart);
      dst.set(X, Y, 0, src.get(X, Y, 0, mrcPixelImPart) * T * W, mrcPixelImPart);
    }
}

struct MultiplyCase {
  int nx, ny, nz, mode;
  int variant;          // 0 plain, 1 astigmatic, 2 windowed
  float lengthY = 1.5f;  // Length.x is 1.5
};

void PrintTo(const MultiplyCase& c, std::ostream* os) {
  *os << c.nx << "x" << c.ny << "x" << c.nz << " mode " << c.mode << " variant " << c.variant;
}

class Multiply : public ::testing::TestWithParam<MultiplyCase> {};

TEST_P(Multiply, AgreesWithThePlainReferenceBitForBit) {
  const MultiplyCase p = GetParam();
  Image F(p.nx, p.ny, p.nz, p.mode, 1.5f);
  F.m.Header.Cont.Length.y = p.lengthY;
  F.randomHalf(5, p.mode == mrcComplexShortFT ? -3000 : -100, p.mode == mrcComplexShortFT ? 3000 : 100);
  ctfInfo c = microscope();
  if (p.variant == 1) {
    c.flagAstigmatism = 1;
    c.defocus2D[0] = 12000;
    c.defocus2D[1] = 18000;
    c.defocus0axis = 25;
  }
  if (p.variant == 2) {
    c.flagWin = 1;
    c.CutLow = 0.08f;
    c.CutHigh = 0.25f;
  }
  Image got, want;
  __lmrcImageCTFObservation(got, F, &c, 0);
  referenceMultiply(want, F, c);
  ASSERT_EQ(got.mode(), p.mode);
  ASSERT_EQ(got.m.BytePerImage, want.m.BytePerImage);
  EXPECT_EQ(0, std::memcmp(got.m.Image, want.m.Image, want.m.BytePerImage));
  EXPECT_EQ(0, std::memcmp(got.m.Header.All, want.m.Header.All, MRC_HEADER_BYTES));
}

INSTANTIATE_TEST_SUITE_P(ModesSizesAndRecords, Multiply,
                         ::testing::Values(MultiplyCase{16, 16, 1, 4, 0}, MultiplyCase{16, 16, 1, 4, 1},
                                           MultiplyCase{16, 16, 1, 4, 2}, MultiplyCase{15, 9, 1, 4, 0},
                                           MultiplyCase{15, 9, 1, 104, 1}, MultiplyCase{12, 10, 1, 104, 2},
                                           MultiplyCase{11, 13, 1, 3, 0}, MultiplyCase{8, 6, 3, 4, 2},
                                           MultiplyCase{10, 7, 2, 1004, 1},
                                           // equal frequency steps on rectangles (dX = dY)
                                           MultiplyCase{16, 8, 1, 4, 0, 3.0f},
                                           MultiplyCase{8, 16, 1, 4, 2, 0.75f}));

// Rows are multiplied on OpenMP threads: one thread and two give the same
// bits, for both evaluators.
TEST(CtfObservation, SameResultForOneAndTwoThreads) {
  const int saved = omp_get_max_threads();
  for (int astigmatic : {0, 1}) {
    ctfInfo c = microscope();
    c.flagAstigmatism = astigmatic;
    c.defocus2D[0] = 14000;
    c.defocus2D[1] = 16000;
    Image f(96, 80, 1, mrcFloatImage, 1.5f);
    f.randomReal(17);
    Image one, two;
    omp_set_num_threads(1);
    lmrcImageCTFObservation(one, f, &c, 0x10);
    omp_set_num_threads(2);
    lmrcImageCTFObservation(two, f, &c, 0x10);
    EXPECT_EQ(0, std::memcmp(one.m.Image, two.m.Image, one.m.BytePerImage)) << astigmatic;
  }
  omp_set_num_threads(saved);
}

// ---- Contrast inversion in both spaces --------------------------------------------

TEST(CtfObservation, ContrastInversionNegatesTheImageInEitherSpace) {
  ctfInfo c = contrastInversion();
  for (auto [nx, ny] : {std::pair<int, int>{16, 12}, {15, 9}, {7, 1}}) {
    Image f(nx, ny, 1, mrcFloatImage);
    f.randomReal(static_cast<unsigned>(nx));
    Image observed;
    lmrcImageCTFObservation(observed, f, &c, 0x10);
    ASSERT_EQ(observed.mode(), mrcFloatImage);
    for (long y = 0; y < ny; ++y)
      for (long x = 0; x < nx; ++x)
        EXPECT_NEAR(observed.get(x, y, 0), -f.get(x, y, 0), 1e-4) << nx << "x" << ny << " " << x << "," << y;

    // Without bit 0x10 the transform itself is multiplied: exactly -F.
    Image F, G;
    lmrcImageFFT(F, f, 0);
    lmrcImageCTFObservation(G, F, &c, 0);
    ASSERT_EQ(G.mode(), mrcComplexFloatFT);
    for (long i = 0; i < 2 * F.m.PixelPerImage; ++i)
      EXPECT_EQ(G.m.ImageFloatImage[i], -F.m.ImageFloatImage[i]) << i;
  }
}

// With bit 0x10 the result is exactly the backward transform of the
// multiplied forward transform, for real-space and Fourier-half inputs.
// (Maps too: planes z > 0 of the multiplied transform are 0.)
TEST(CtfObservation, RealSpaceResultIsTheBackTransformOfTheMultipliedTransform) {
  ctfInfo c = microscope();
  const struct {
    int nx, ny, nz, mode, back;
  } cases[] = {{20, 14, 1, mrcShortImage, 2}, {9, 8, 3, mrcFloatImage, 2}, {10, 7, 1, mrcDoubleImage, 102}};
  for (const auto& k : cases) {
    Image f(k.nx, k.ny, k.nz, k.mode, 2.0f);
    f.randomReal(9, -500, 500);
    Image F, G, want;
    lmrcImageFFT(F, f, 0);
    __lmrcImageCTFObservation(G, F, &c, 0);
    lmrcImageFFT(want, G, 0);
    for (mrcImage* input : {&f.m, &F.m}) {
      Image got;
      lmrcImageCTFObservation(got, input, &c, 0x10 | 0x100);  // higher bits are ignored
      ASSERT_EQ(got.mode(), k.back);
      ASSERT_EQ(got.m.BytePerImage, want.m.BytePerImage);
      EXPECT_EQ(0, std::memcmp(got.m.Image, want.m.Image, want.m.BytePerImage)) << k.nx << " " << k.mode;
    }
  }
}

// CutLow 0.1, CutHigh 0.3, steps of 0.05: R = 0.05 keeps T, R = 0.2 takes
// T / 2, R = 0.1 (exactly CutLow) and R >= 0.3 give 0.
TEST(CtfObservation, WindowAndItsBoundaries) {
  ctfInfo c = contrastInversion();
  c.flagWin = 1;
  c.CutLow = 0.1f;
  c.CutHigh = 0.3f;
  Image F(20, 20, 1, mrcComplexFloatFT, 1.0f);  // dX = dY = 0.05
  for (long X = 0; X <= 10; ++X) {
    F.set(X, 0, 0, 4.0, mrcPixelRePart);
    F.set(X, 0, 0, -2.0, mrcPixelImPart);
  }
  Image G;
  lmrcImageCTFObservation(G, F, &c, 0);
  const struct {
    long X;
    double factor;  // T x Win with T = -1
  } cases[] = {{0, -1.0}, {1, -1.0}, {2, 0.0}, {3, -0.8535533905932737}, {4, -0.5}, {6, 0.0}, {8, 0.0}};
  for (const auto& k : cases) {
    EXPECT_NEAR(G.get(k.X, 0, 0, mrcPixelRePart), 4.0 * k.factor, 1e-6) << "X " << k.X;
    EXPECT_NEAR(G.get(k.X, 0, 0, mrcPixelImPart), -2.0 * k.factor, 1e-6) << "X " << k.X;
  }
}

TEST(CtfObservation, MapWithoutRealSpaceBitHasOnlyPlaneZeroMultiplied) {
  ctfInfo c = contrastInversion();
  Image F(8, 6, 4, mrcComplexFloatFT);
  F.randomHalf(3);
  Image G;
  lmrcImageCTFObservation(G, F, &c, 0);
  for (long z = F.zLow(); z <= F.zHigh(); ++z)
    for (long y = F.yLow(); y <= F.yHigh(); ++y)
      for (long x = 0; x <= 4; ++x)
        for (auto part : {mrcPixelRePart, mrcPixelImPart})
          EXPECT_EQ(G.get(x, y, z, part), z == 0 ? -F.get(x, y, z, part) : 0.0)
              << x << "," << y << "," << z;
}

// ---- Stacks --------------------------------------------------------------------------

TEST(CtfObservationOfSections, EachSectionObservedInRealSpaceWithTheTailers) {
  ctfInfo c = microscope();
  Image stack(12, 10, 5, mrcFloatImage, 1.5f);
  stack.randomReal(21);
  stack.m.numTailer = 5;
  mrcTailerInit(stack, 0);
  for (int i = 0; i < 5; ++i) stack.m.Tailer[i].Cont.Rot1 = 0.1f * i;

  Image observed;
  lmrcImagesCTFObservation(observed, stack, &c, 0);
  ASSERT_EQ(observed.mode(), mrcFloatImage);
  ASSERT_EQ(observed.n().z, 5);
  ASSERT_EQ(observed.m.numTailer, 5);
  EXPECT_NE(observed.m.Tailer, stack.m.Tailer);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(observed.m.Tailer[i].Cont.Rot1, 0.1f * i);

  for (int i = 0; i < 5; ++i) {
    Image section, one;
    mrcImageSectionGet(section, stack, static_cast<float>(i), 0);
    lmrcImageCTFObservation(one, section, &c, 0x10);
    for (long y = 0; y < 10; ++y)
      for (long x = 0; x < 12; ++x) ASSERT_EQ(observed.get(x, y, i), one.get(x, y, 0)) << i;
  }
}

// ---- Messages ------------------------------------------------------------------------

::testing::Matcher<const std::string&> exactly(const std::string& text) {
  return ::testing::Matcher<const std::string&>(text);
}

TEST(CtfObservationFailures, MessagesInTheirOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ctfInfo c = microscope();
  Image F(8, 8, 1, mrcComplexFloatFT);
  Image out;
  EXPECT_EXIT(lmrcImageCTFObservation(out, F, &c, 1), ::testing::ExitedWithCode(1),
              exactly("Not supported mode in lmrcImageCTFObservation: 1\n"));
  EXPECT_EXIT(lmrcImageCTFObservation(out, F, &c, 0x13), ::testing::ExitedWithCode(1),
              exactly("Not supported mode in lmrcImageCTFObservation: 3\n"));

  // Mode 0x11 with a real-space input: the forward transform comes first
  // (here it fails on an image without pixels, before the variant check).
  Image noPixels;
  noPixels.m.Header.Cont.N = {8, 8, 1};
  noPixels.m.Header.Cont.Mode = mrcFloatImage;
  EXPECT_EXIT(lmrcImageCTFObservation(out, noPixels, &c, 0x11), ::testing::ExitedWithCode(1),
              exactly("lmrcImageFFT: the image has no addressable pixels\n"));

  // Neither kind: the services report the unknown mode, then the operation.
  Image unknown;
  unknown.m.Header.Cont.N = {8, 8, 1};
  unknown.m.Header.Cont.Mode = 8;
  EXPECT_EXIT(lmrcImageCTFObservation(out, unknown, &c, 0x10), ::testing::ExitedWithCode(1),
              "Not supported mode : 8\n$");
}

}  // namespace
