// Fourier shell correlation against sums over a direct DFT, and its
// resolutions.
#include "everydayReference.h"

namespace {

using namespace everyday;

// Passes its pointers to lmrcImageFSCResultFree when it dies, so fill an FSC in place and don't
// copy it: two copies would hand over the same arrays twice. The zero initialiser keeps the
// pointers determinate before the first call.
struct FSC {
  lmrcImageFSCResult r{};
  ~FSC() { lmrcImageFSCResultFree(&r); }
};

// The curve from full-grid sums over the half kx >= 0 of a direct DFT
// (kx = 0 .. N.x / 2, every ky and kz), shell round(|k| N.x) with pixel 1.
std::vector<double> directCurve(TestImage& a, TestImage& b) {
  const Grid g{a.n().x, a.n().y, a.n().z};
  const std::vector<Complex> fa = dft(values(a), g), fb = dft(values(b), g);
  // Shell 0 up to the Nyquist shell: 7 shells for a width of 12, 5 for a width of 9.
  const long shells = g.nx / 2 + 1;
  std::vector<double> num(shells), da(shells), db(shells), curve(shells);
  for (long kz = 0; kz < g.nz; ++kz)
    for (long ky = 0; ky < g.ny; ++ky)
      for (long kx = 0; kx <= g.nx / 2; ++kx) {
        // On the 12 x 12 grid, kx = 3 and ky = 4 give 5/12 * 12, shell 5. The corner kx = ky = 6
        // gives 8.49, shell 8, which lies past the last shell (6) and is dropped.
        const long k = std::lround(frequencyOf(kx, ky, kz, g) * g.nx);
        if (k >= shells) continue;
        const Complex p = fa[size_t(g.at(kx, ky, kz))], q = fb[size_t(g.at(kx, ky, kz))];
        // The half grid holds one of each conjugate pair for 0 < kx < N.x / 2 but both on the
        // plane kx = 0, and on kx = N.x / 2 when N.x is even. All three sums must use this same
        // weighting, or the ratio changes.
        num[k] += (p * std::conj(q)).real();
        da[k] += std::norm(p);
        db[k] += std::norm(q);
      }
  for (long k = 0; k < shells; ++k) curve[k] = num[k] / std::sqrt(da[k] * db[k]);
  return curve;
}

TEST(ShellCorrelation, IsTheDirectSum) {
  for (const Grid& g : {Grid{12, 12, 1}, Grid{9, 10, 1}, Grid{8, 8, 8}}) {
    // One float and one double input, so the two maps are read through different modes in one
    // call.
    TestImage a(g.nx, g.ny, g.nz, mrcFloatImage), b(g.nx, g.ny, g.nz, mrcDoubleImage);
    const std::vector<double> common = noise(g.count(), 1), extra = noise(g.count(), 2);
    fill(a, common);
    std::vector<double> bv(common);
    // Sharing only part of the signal keeps the curve away from the trivial values 1 and 0, so an
    // error in the cross term or in either power sum shows.
    for (size_t i = 0; i < bv.size(); ++i) bv[i] += 0.8 * extra[i];
    fill(b, bv);
    FSC f;
    lmrcImageFSC(&f.r, a, b, nullptr, 0);
    ASSERT_EQ(f.r.n, g.nx / 2 + 1);
    const std::vector<double> want = directCurve(a, b);
    EXPECT_TRUE(near(std::vector<double>(f.r.fsc, f.r.fsc + f.r.n), want, 1e-5)) << g.nx;
  }
}

// The shells are shared among the threads, each summed in storage order:
// the same curve and counts, bit for bit, for any thread count (a team of
// three splits the shells unevenly).
TEST(ShellCorrelation, SameCurveForAnyThreadCount) {
  TestImage a(20, 18, 12, mrcFloatImage), b(20, 18, 12, mrcFloatImage);
  fill(a, noise(20 * 18 * 12, 3));
  fill(b, noise(20 * 18 * 12, 4));
  // The OpenMP setting outlives the test, so it is put back for the tests that follow.
  const int saved = omp_get_max_threads();
  std::vector<FSC> runs(3);
  for (int threads = 1; threads <= 3; ++threads) {
    omp_set_num_threads(threads);
    lmrcImageFSC(&runs[threads - 1].r, a, b, nullptr, 0);
  }
  omp_set_num_threads(saved);
  for (int i = 1; i < 3; ++i) {
    ASSERT_EQ(runs[0].r.n, runs[i].r.n);
    const size_t n = size_t(runs[0].r.n);
    // The bytes are compared because a tolerance would hide a changed order of summation.
    EXPECT_EQ(0, std::memcmp(runs[0].r.fsc, runs[i].r.fsc, n * sizeof(double))) << i + 1 << " threads";
    EXPECT_EQ(0, std::memcmp(runs[0].r.count, runs[i].r.count, n * sizeof(long))) << i + 1 << " threads";
  }
}

TEST(ShellCorrelation, IdenticalAndOppositeMaps) {
  TestImage a(16, 16, 1, mrcFloatImage), neg(16, 16, 1, mrcFloatImage);
  // Only the first map gets this length. The expected step 1 / (16 * 1.25) = 1/20 therefore comes
  // from the first argument.
  a->Header.Cont.Length = {1.25f, 1.25f, 1.25f};
  const std::vector<double> v = noise(256, 9);
  fill(a, v);
  fill(neg, v);
  neg.fillWith([&](long x, long y, long) { return -neg.get(x, y, 0); });
  FSC same, opposite;
  lmrcImageFSC(&same.r, a, a, nullptr, 0);
  lmrcImageFSC(&opposite.r, a, neg, nullptr, 0);
  EXPECT_DOUBLE_EQ(same.r.step, 1 / 20.0);
  long total = 0;
  for (long k = 0; k < same.r.n; ++k) {
    EXPECT_NEAR(same.r.fsc[k], 1.0, 1e-6);
    // Shell 0 is left out because it reads 1 even for opposite maps.
    if (k > 0) {
      EXPECT_NEAR(opposite.r.fsc[k], -1.0, 1e-6);
    }
    EXPECT_DOUBLE_EQ(same.r.frequency[k], k / 20.0);
    total += same.r.count[k];
  }
  // The half transform has 9 x 16 coefficients. Those in the corners beyond shell 8 are not
  // counted, hence an upper bound.
  EXPECT_LE(total, 9 * 16);
  EXPECT_NEAR(same.r.resolution0143, 2.5, 1e-9);  // never falls: the Nyquist limit
  EXPECT_NEAR(opposite.r.resolution05, 20.0, 1e-9);  // falls at shell 1 from 1 at shell 0
}

TEST(ShellCorrelation, ResolutionIsInterpolatedBetweenShells) {
  // At 0.5 the curve is 0.3/0.5 of the way from shell 1 to shell 2, so the crossing is at 0.1 +
  // 0.06 = 0.16. The value 0.05 is never reached, so the last frequency, 0.3, is used. These
  // arrays live on the stack, so the result must not be wrapped in an FSC.
  double frequency[4] = {0, 0.1, 0.2, 0.3}, fsc[4] = {1, 0.8, 0.3, 0.1};
  long count[4] = {};
  lmrcImageFSCResult r{4, 0.1, frequency, fsc, count, 0, 0};
  EXPECT_NEAR(lmrcImageFSCResolution(&r, 0.5), 1 / 0.16, 1e-12);
  EXPECT_NEAR(lmrcImageFSCResolution(&r, 0.143), 1 / (0.2 + 0.1 * 0.157 / 0.2), 1e-12);
  EXPECT_NEAR(lmrcImageFSCResolution(&r, 0.05), 1 / 0.3, 1e-12);
}

TEST(ShellCorrelation, MaskMultipliesBothInputs) {
  TestImage a(10, 10, 1, mrcFloatImage), b(10, 10, 1, mrcFloatImage), mask(10, 10, 1, mrcFloatImage);
  fill(a, noise(100, 3));
  fill(b, noise(100, 4));
  // The outer weight is 0.25 rather than 0, so a mask used merely to select pixels would give
  // another curve.
  mask.fillWith([](long x, long y, long) { return (x - 5) * (x - 5) + (y - 5) * (y - 5) < 12 ? 1.0 : 0.25; });
  TestImage ma(10, 10, 1, mrcFloatImage), mb(10, 10, 1, mrcFloatImage);
  ma.fillWith([&](long x, long y, long) { return a.get(x, y, 0) * mask.get(x, y, 0); });
  mb.fillWith([&](long x, long y, long) { return b.get(x, y, 0) * mask.get(x, y, 0); });
  FSC masked, byHand;
  lmrcImageFSC(&masked.r, a, b, mask, 0);
  lmrcImageFSC(&byHand.r, ma, mb, nullptr, 0);
  for (long k = 0; k < masked.r.n; ++k) EXPECT_NEAR(masked.r.fsc[k], byHand.r.fsc[k], 1e-6);
}

TEST(ShellCorrelationDeathTest, Messages) {
  // ft has the same size as a, so that call passes the size check and reaches the mode check for
  // the second image.
  TestImage a(8, 8, 1, mrcFloatImage), b(8, 6, 1, mrcFloatImage), ft(8, 8, 1, mrcComplexFloatFT);
  EXPECT_EXIT({ FSC f; lmrcImageFSC(&f.r, a, b, nullptr, 0); }, ::testing::ExitedWithCode(1),
              exactly("lmrcImageFSC: the images differ in size: 8 x 8 x 1 and 8 x 6 x 1\n"));
  EXPECT_EXIT({ FSC f; lmrcImageFSC(&f.r, a, a, b, 0); }, ::testing::ExitedWithCode(1),
              exactly("lmrcImageFSC: the images differ in size: 8 x 8 x 1 and 8 x 6 x 1\n"));
  EXPECT_EXIT({ FSC f; lmrcImageFSC(&f.r, a, ft, nullptr, 0); }, ::testing::ExitedWithCode(1),
              exactly("Not supported mrcImageMode in lmrcImageFSC: 4\n"));
}

}  // namespace
