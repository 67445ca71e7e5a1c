// Fourier filters against a direct DFT with the weights applied by hand;
// the Gaussian against a direct mirrored convolution.
#include "everydayReference.h"

namespace {

using namespace everyday;

struct FourierCase {
  const char* name;
  lmrcImageFourierFilterInfo info;
  int nx, ny, nz;
};

// The filter's weight at frequency s (pixel 1), written out from its
// definition.
double weightAt(const lmrcImageFourierFilterInfo& f, double s) {
  auto fall = [](double s, double c, double e) {
    const double lo = std::max(0.0, c - e / 2), hi = c + e / 2;
    if (e == 0) return s <= c ? 1.0 : 0.0;
    if (s < lo) return 1.0;
    if (s > hi) return 0.0;
    return (1 + std::cos(M_PI * (s - lo) / (hi - lo))) / 2;
  };
  double w = 1;
  if (f.lowPass > 0) w *= fall(s, 1 / f.lowPass, f.edgeWidth);
  if (f.highPass > 0) {
    const double c = 1 / f.highPass;
    w *= f.edgeWidth == 0 ? (s >= c ? 1.0 : 0.0) : 1 - fall(s, c, f.edgeWidth);
  }
  if (f.bFactor != 0) w = s > 0.5 ? 0 : w * std::exp(-f.bFactor * s * s / 4);
  return w;
}

class FourierFilter : public ::testing::TestWithParam<FourierCase> {};

TEST_P(FourierFilter, IsTheDirectTransformWeighed) {
  const FourierCase& c = GetParam();
  const Grid g{c.nx, c.ny, c.nz};
  TestImage in(c.nx, c.ny, c.nz, mrcFloatImage), out;
  const std::vector<double> v = noise(g.count(), 7);
  fill(in, v);
  lmrcImageFourierFilter(out, in, &c.info, 0);
  EXPECT_EQ(out->Header.Cont.Mode, mrcFloatImage);
  std::vector<Complex> f = dft(values(in), g);
  for (long kz = 0; kz < g.nz; ++kz)
    for (long ky = 0; ky < g.ny; ++ky)
      for (long kx = 0; kx < g.nx; ++kx) f[size_t(g.at(kx, ky, kz))] *= weightAt(c.info, frequencyOf(kx, ky, kz, g));
  EXPECT_TRUE(near(values(out), inverseReal(f, g), 2e-5));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FourierFilter,
    ::testing::Values(FourierCase{"lowHard", {4.0, 0, 0, 0}, 8, 7, 1},
                      FourierCase{"lowSoft", {3.0, 0, 0.15, 0}, 8, 8, 1},
                      FourierCase{"highSoft", {0, 5.0, 0.1, 0}, 9, 8, 1},
                      FourierCase{"bandSoft", {2.5, 6.0, 0.08, 0}, 8, 8, 1},
                      FourierCase{"blur", {0, 0, 0, 8.0}, 8, 6, 1},
                      FourierCase{"sharpen", {0, 0, 0, -6.0}, 7, 8, 1},
                      FourierCase{"map", {3.0, 0, 0.1, 2.0}, 6, 6, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FourierFilterUnits, FrequenciesFollowThePixelLength) {
  // A cosine of 8 periods over 64 pixels of 2 Å lies at 1/16 Å⁻¹: a low
  // pass at 20 Å (1/20 Å⁻¹) removes it; one at 12 Å keeps it.
  TestImage in(64, 4, 1, mrcFloatImage);
  in->Header.Cont.Length = {2.0f, 2.0f, 2.0f};
  in.fillWith([](long x, long, long) { return std::cos(2 * M_PI * 8 * x / 64.0); });
  for (double cut : {20.0, 12.0}) {
    TestImage out;
    lmrcImageFourierFilterInfo f{cut, 0, 0, 0};
    lmrcImageFourierFilter(out, in, &f, 0);
    EXPECT_NEAR(out.get(0, 0, 0), cut == 12.0 ? 1.0 : 0.0, 1e-5) << cut;
  }
}

TEST(FourierFilterStacks, EachSectionAlone) {
  TestImage stack(8, 8, 3, mrcFloatImage), out;
  fill(stack, noise(8 * 8 * 3, 3));
  lmrcImageFourierFilterInfo f{3.0, 0, 0.1, 1.0};
  lmrcImageFourierFilter(out, stack, &f, lmrcImageFilterSectionWise);
  for (int z = 0; z < 3; ++z) {
    TestImage section, alone;
    mrcImageSectionGet(section, stack, float(z), 0);
    lmrcImageFourierFilter(alone, section, &f, 0);
    for (long y = 0; y < 8; ++y)
      for (long x = 0; x < 8; ++x) ASSERT_FLOAT_EQ(out.get(x, y, z), alone.get(x, y, 0));
  }
}

// Direct Gaussian: each axis a sum over j = -r .. r of normalised weights
// with mirrored positions, one axis after the other.
std::vector<double> directGaussian(std::vector<double> v, const Grid& g, const double sigma[3]) {
  const long n[3] = {g.nx, g.ny, g.nz};
  for (int axis = 0; axis < 3; ++axis) {
    if (sigma[axis] == 0) continue;
    const long r = long(4 * sigma[axis] + 0.5);
    double total = 0;
    for (long j = -r; j <= r; ++j) total += std::exp(-j * j / (2 * sigma[axis] * sigma[axis]));
    std::vector<double> out(v.size());
    for (long z = 0; z < g.nz; ++z)
      for (long y = 0; y < g.ny; ++y)
        for (long x = 0; x < g.nx; ++x) {
          double s = 0;
          for (long j = -r; j <= r; ++j) {
            long p[3] = {x, y, z};
            long q = p[axis] + j;
            while (q < 0 || q >= n[axis]) q = q < 0 ? -q - 1 : 2 * n[axis] - q - 1;
            p[axis] = q;
            s += std::exp(-j * j / (2 * sigma[axis] * sigma[axis])) / total * v[size_t(g.at(p[0], p[1], p[2]))];
          }
          out[size_t(g.at(x, y, z))] = s;
        }
    v = out;
  }
  return v;
}

struct GaussCase {
  int nx, ny, nz;
  double sigma[3];
  long mode;
};

class Gaussian : public ::testing::TestWithParam<GaussCase> {};

TEST_P(Gaussian, IsTheDirectMirroredConvolution) {
  const GaussCase& c = GetParam();
  const Grid g{c.nx, c.ny, c.nz};
  TestImage in(c.nx, c.ny, c.nz, mrcDoubleImage), out;
  fill(in, noise(g.count(), 11));
  lmrcImageGaussianFilter(out, in, c.sigma[0], c.sigma[1], c.sigma[2], c.mode);
  double sigma[3] = {c.sigma[0], c.sigma[1], (c.mode & lmrcImageFilterSectionWise) ? 0 : c.sigma[2]};
  EXPECT_TRUE(near(values(out), directGaussian(values(in), g, sigma), 1e-12));
}

INSTANTIATE_TEST_SUITE_P(Cases, Gaussian,
                         ::testing::Values(GaussCase{9, 7, 1, {1.0, 1.0, 0}, 0},
                                           GaussCase{12, 5, 1, {2.2, 0.0, 0}, 0},
                                           // kernels longer than the image mirror more than once
                                           GaussCase{4, 3, 1, {1.5, 1.3, 0}, 0},
                                           GaussCase{6, 5, 4, {0.8, 1.1, 0.7}, 0},
                                           GaussCase{6, 5, 4, {0.8, 1.1, 0.7}, lmrcImageFilterSectionWise},
                                           // rows long enough for every register block and a tail
                                           GaussCase{150, 40, 1, {2.0, 1.5, 0}, 0},
                                           GaussCase{133, 21, 1, {0, 2.5, 0}, 0},
                                           GaussCase{77, 6, 5, {0.6, 0, 1.2}, 0}));

// Float images are summed in float: each axis adds at most (r + 3) * 2^-24
// of the largest input magnitude to the difference from the double sums
// (weights rounded to float, r pair sums and r + 1 fused steps, each
// partial sum bounded by that magnitude since the weights sum to 1).
TEST(GaussianFloat, IsWithinTheStatedBoundOfTheDoubleSums) {
  const GaussCase cases[] = {{300, 40, 1, {2.0, 2.0, 0}, 0},
                             {150, 33, 1, {3.5, 0.6, 0}, 0},
                             {4, 3, 1, {1.5, 1.3, 0}, 0},
                             {40, 12, 9, {1.1, 0.8, 1.7}, 0},
                             {40, 12, 9, {1.1, 0.8, 1.7}, lmrcImageFilterSectionWise}};
  for (const GaussCase& c : cases) {
    const Grid g{c.nx, c.ny, c.nz};
    TestImage in(c.nx, c.ny, c.nz, mrcFloatImage), out;
    std::vector<double> v = noise(g.count(), 17);
    for (double& x : v) x = 1000 * static_cast<float>(x);  // exact in float
    fill(in, v);
    lmrcImageGaussianFilter(out, in, c.sigma[0], c.sigma[1], c.sigma[2], c.mode);
    ASSERT_EQ(out->Header.Cont.Mode, mrcFloatImage);
    const double sigma[3] = {c.sigma[0], c.sigma[1], (c.mode & lmrcImageFilterSectionWise) ? 0 : c.sigma[2]};
    double bound = 0;
    for (double s : sigma)
      if (s > 0) bound += (long(4 * s + 0.5) + 3) * 0x1p-24 * 1000;
    EXPECT_TRUE(near(values(out), directGaussian(v, g, sigma), bound)) << c.nx << " x " << c.ny << " x " << c.nz;
  }
}

}  // namespace

// The widest row sum the Gaussian may use (see the library's hook):
// 0 baseline, 1 AVX2, 2 AVX-512; forms the processor lacks are skipped.
static int widestGaussianSum = 2;
extern "C" int zemTestGaussianWidest(void) { return widestGaussianSum; }

namespace {

// The bytes of the Gaussian's output with the row sums limited to `widest`.
std::vector<unsigned char> gaussianBytes(TestImage& in, const double sigma[3], long mode, int widest) {
  widestGaussianSum = widest;
  TestImage out;
  lmrcImageGaussianFilter(out, in, sigma[0], sigma[1], sigma[2], mode);
  widestGaussianSum = 2;
  const auto* p = static_cast<const unsigned char*>(static_cast<const void*>(out->Image));
  return std::vector<unsigned char>(p, p + out->BytePerImage);
}

TEST(GaussianVectorForms, GiveTheBaselineBits) {
  const struct {
    int nx, ny, nz;
    long pixelMode;
    double sigma[3];
  } cases[] = {
      {200, 30, 1, mrcDoubleImage, {2.0, 2.0, 0}},  // 64-pixel blocks, 8-pixel steps, a tail
      {71, 9, 4, mrcFloatImage, {1.3, 0.7, 0.9}},    // float rounding, three axes
      {3, 70, 1, mrcDoubleImage, {3.0, 1.0, 0}},     // rows shorter than any register
      {300, 12, 1, mrcFloatImage, {2.0, 1.5, 0}},    // float blocks, steps and a tail
      {13, 8, 6, mrcFloatImage, {0.9, 0.3, 2.2}},    // float rows shorter than a block
  };
  for (const auto& c : cases) {
    TestImage in(c.nx, c.ny, c.nz, c.pixelMode);
    fill(in, noise(long(c.nx) * c.ny * c.nz, 23));
    const std::vector<unsigned char> baseline = gaussianBytes(in, c.sigma, 0, 0);
    for (int widest : {1, 2})
      EXPECT_EQ(gaussianBytes(in, c.sigma, 0, widest), baseline) << c.nx << " x " << c.ny << " x " << c.nz
                                                                  << ", widest form " << widest;
  }
}

TEST(GaussianModes, OutputMayBeTheInput) {
  TestImage a(40, 30, 1, mrcFloatImage), b(40, 30, 1, mrcFloatImage), separate;
  fill(a, noise(40 * 30, 3));
  fill(b, noise(40 * 30, 3));
  lmrcImageGaussianFilter(separate, a, 1.5, 2.5, 0, 0);
  lmrcImageGaussianFilter(b, b, 1.5, 2.5, 0, 0);
  EXPECT_EQ(values(b), values(separate));
}

TEST(GaussianModes, IntegerImagesKeepTheirModeAndRound) {
  TestImage in(8, 8, 1, mrcShortImage), out;
  in.fill(100);
  in.set(4, 4, 0, 1100);
  lmrcImageGaussianFilter(out, in, 1.0, 1.0, 0, 0);
  EXPECT_EQ(out->Header.Cont.Mode, mrcShortImage);
  const double centre = 1000 * std::pow(1 / (1 + 2 * std::exp(-0.5) + 2 * std::exp(-2.0) +
                                              2 * std::exp(-4.5) + 2 * std::exp(-8.0)), 2);
  EXPECT_EQ(out.get(4, 4, 0), std::round(100 + centre));
  EXPECT_EQ(out.get(0, 0, 0), 100);
}

TEST(EverydayThreads, OneAndTwoThreadsAgree) {
  TestImage map(24, 20, 6, mrcFloatImage);
  fill(map, noise(24 * 20 * 6, 5));
  EXPECT_TRUE(sameForThreadCounts([&](mrcImage* out) { lmrcImageGaussianFilter(out, map, 1.3, 0.9, 1.1, 0); }));
  lmrcImageFourierFilterInfo f{3.0, 10.0, 0.05, 20.0};
  EXPECT_TRUE(sameForThreadCounts([&](mrcImage* out) { lmrcImageFourierFilter(out, map, &f, 0); }));
  EXPECT_TRUE(sameForThreadCounts([&](mrcImage* out) { lmrcImageBin(out, map, 2, 0); }));
  EXPECT_TRUE(sameForThreadCounts([&](mrcImage* out) { lmrcImageFourierResize(out, map, 30, 16, 8, 0); }));
  EXPECT_TRUE(sameForThreadCounts([&](mrcImage* out) { lmrcImageShift(out, map, 0.3, -1.7, 0.5, 0); }));
  // Section by section, with the weights made once for all sections.
  EXPECT_TRUE(sameForThreadCounts(
      [&](mrcImage* out) { lmrcImageFourierFilter(out, map, &f, lmrcImageFilterSectionWise); }));
  EXPECT_TRUE(sameForThreadCounts(
      [&](mrcImage* out) { lmrcImageShift(out, map, 0.3, -1.7, 0.0, lmrcImageStackSectionWise); }));
  EXPECT_TRUE(sameForThreadCounts(
      [&](mrcImage* out) { lmrcImageSectionStatistics(out, map, lmrcImageSectionStdDev, 0); }));
}

TEST(FilterDeathTest, Messages) {
  TestImage ft(8, 8, 1, mrcComplexFloatFT), in(8, 8, 1, mrcFloatImage);
  lmrcImageFourierFilterInfo ok{4, 0, 0, 0}, bad{-1, 0, 0, 0}, nan{4, 0, NAN, 0};
  EXPECT_EXIT({ TestImage o; lmrcImageFourierFilter(o, ft, &ok, 0); }, ::testing::ExitedWithCode(1),
              exactly("Not supported mrcImageMode in lmrcImageFourierFilter: 4\n"));
  for (auto* f : {&bad, &nan})
    EXPECT_EXIT({ TestImage o; lmrcImageFourierFilter(o, in, f, 0); }, ::testing::ExitedWithCode(1),
                exactly("lmrcImageFourierFilter: resolutions and edge must be finite and not negative\n"));
  EXPECT_EXIT({ TestImage o; lmrcImageGaussianFilter(o, ft, 1, 1, 0, 0); }, ::testing::ExitedWithCode(1),
              exactly("Not supported mrcImageMode in lmrcImageGaussianFilter: 4\n"));
  EXPECT_EXIT({ TestImage o; lmrcImageGaussianFilter(o, in, 1, -2, 0, 0); }, ::testing::ExitedWithCode(1),
              exactly("lmrcImageGaussianFilter: sigma must be finite and not negative: -2\n"));
  // a kernel no memory could hold ends as a failed allocation, not a crash
  EXPECT_EXIT({ TestImage o; lmrcImageGaussianFilter(o, in, 1e30, 0, 0, 0); }, ::testing::ExitedWithCode(1),
              ::testing::StartsWith("Memory Not Allocated in lmrcImageGaussianFilter : size "));
}

}  // namespace
