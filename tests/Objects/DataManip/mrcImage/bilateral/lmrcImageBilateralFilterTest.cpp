// Bilateral filter: the filter against the formula evaluated directly (odd
// and even windows, both kernels, 2-D and 3-D, every real mode), windows
// from sigmas and from sizes and their clipping, the properties of a
// constant image and of a tiny density sigma, the order and text of the
// failure messages, the usage text, and bit-identical results for one and
// two threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <tuple>

#include "lmrcImageBilateralFilter.h"
#include "mrcImage.h"
#include "testImage.h"

namespace {

using Image = TestImage;

// With the default modes 0 both kernels are Gaussian; mode 1 selects the Lorentzian for space or
// density separately.
lmrcImageBilateralFilterInfo settings(float sx, float sy, float sz, float density, int spaceMode = 0,
                                      int densityMode = 0) {
  lmrcImageBilateralFilterInfo info;
  // Zeroing comes first so that flagKernelSize and KernelSize stay 0: the window then follows from
  // the sigmas unless sized() overrides it.
  std::memset(&info, 0, sizeof info);
  info.SigmaSpace = {sx, sy, sz};
  info.SigmaDensity = density;
  info.SigmaSpaceMode = spaceMode;
  info.SigmaDensityMode = densityMode;
  return info;
}

// Works on its own copy of info, so it can wrap a settings() call in one expression. Only the
// extent of the window changes; the sigmas still shape the weights inside it.
lmrcImageBilateralFilterInfo sized(int kx, int ky, int kz, lmrcImageBilateralFilterInfo info) {
  info.flagKernelSize = 1;
  info.KernelSize = {kx, ky, kz};
  return info;
}

// The fixed default seed gives the same pixels on every run, so a failure can be repeated.
void fillRandom(Image& img, double lo, double hi, unsigned seed = 5) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(lo, hi);
  img.fillWith([&](long, long, long) { return value(random); });
}

// The formula, evaluated pixel by pixel through the services with the
// exact exponential: the window p - h .. p + h cut at the edges, each
// neighbour weighted by the kernels at (p - q) and (in(p) - in(q)).
double gaussian3(double dx, double dy, double dz, const mrcImageParaTypeRealCoord& s) {
  // The exponents add, so this equals the product of three one-axis Gaussians. One sigma away
  // along a single axis the weight is exp(-0.5), about 0.607.
  return std::exp(-0.5 * ((dx / s.x) * (dx / s.x) + (dy / s.y) * (dy / s.y) + (dz / s.z) * (dz / s.z)));
}
double lorentzian3(double dx, double dy, double dz, const mrcImageParaTypeRealCoord& s) {
  // Unlike the Gaussian this does not split into a product of axes: at one sigma in both x and y
  // it is 1/3, not 1/2 * 1/2 = 1/4.
  return 1.0 / (1.0 + (dx / s.x) * (dx / s.x) + (dy / s.y) * (dy / s.y) + (dz / s.z) * (dz / s.z));
}

void directFormula(Image& out, Image& in, const lmrcImageBilateralFilterInfo& info) {
  // The header goes first because mrcInit sets up the pixels from it; out thus gets the size and
  // mode of in, and set() stores in that mode.
  std::memcpy(&out.m.Header, &in.m.Header, sizeof(mrcImageHeader));
  mrcInit(out, nullptr);
  const auto n = in.n();
  const long extent[3] = {n.x, n.y, n.z};
  const float sigma[3] = {info.SigmaSpace.x, info.SigmaSpace.y, info.SigmaSpace.z};
  const int given[3] = {info.KernelSize.x, info.KernelSize.y, info.KernelSize.z};
  long h[3];
  for (int a = 0; a < 3; ++a) {
    // The product is truncated, not rounded: sigma 1.5 gives 9, sigma 1 gives 6, sigma 0.9 gives 5
    // (from 5.4) and sigma 0.1 gives 0, which the next line raises to 1.
    long k = info.flagKernelSize ? given[a] : static_cast<long>(sigma[a] * 6.0f);
    // An axis of one pixel always ends with k = 1 and h = 0, so a 2-D image has no z neighbours
    // whatever its z sigma. That sigma must still be nonzero, or 0 / 0 would turn the weights into
    // NaN.
    k = std::max(1L, std::min(k, extent[a]));
    // The reach is the same on both sides, so an even size covers one pixel more than it says: k =
    // 6 and k = 7 both give h = 3, seven pixels from p - 3 to p + 3.
    h[a] = k / 2;
  }
  const double s = info.SigmaDensity;
  for (long z = 0; z < n.z; ++z)
    for (long y = 0; y < n.y; ++y)
      for (long x = 0; x < n.x; ++x) {
        const double vc = in.get(x, y, z);
        // The centre pixel has distance 0 and difference 0, hence weight 1 under either kernel.
        // For finite pixels sw is therefore at least 1 and the division below never meets a zero.
        double sw = 0, swv = 0;
        // Neighbours outside the image are left out, neither mirrored nor wrapped; dividing by sw
        // makes up for the missing weight at the borders. The L suffixes keep both arguments of
        // max and min the same type.
        for (long zz = std::max(0L, z - h[2]); zz <= std::min(n.z - 1L, z + h[2]); ++zz)
          for (long yy = std::max(0L, y - h[1]); yy <= std::min(n.y - 1L, y + h[1]); ++yy)
            for (long xx = std::max(0L, x - h[0]); xx <= std::min(n.x - 1L, x + h[0]); ++xx) {
              const double v = in.get(xx, yy, zz), d = vc - v;
              const double ws = info.SigmaSpaceMode == 0
                                    ? gaussian3(x - xx, y - yy, z - zz, info.SigmaSpace)
                                    : lorentzian3(x - xx, y - yy, z - zz, info.SigmaSpace);
              // With s = 20, a neighbour that differs by 20 gets 0.607 from the Gaussian and 0.5
              // from the Lorentzian.
              const double wd = info.SigmaDensityMode == 0 ? std::exp(-0.5 * (d / s) * (d / s))
                                                           : 1.0 / (1.0 + (d / s) * (d / s));
              sw += ws * wd;
              swv += ws * wd * v;
            }
        out.set(x, y, z, swv / sw);
      }
}

::testing::AssertionResult agree(Image& a, Image& b, double tolerance) {
  // Only the extents of a drive the loops, so b must be at least as large. The test is written as
  // a negated <= so that a NaN on either side counts as a mismatch.
  const auto n = a.n();
  for (long z = 0; z < n.z; ++z)
    for (long y = 0; y < n.y; ++y)
      for (long x = 0; x < n.x; ++x)
        if (!(std::fabs(a.get(x, y, z) - b.get(x, y, z)) <= tolerance))
          return ::testing::AssertionFailure() << "(" << x << "," << y << "," << z << "): " << a.get(x, y, z)
                                               << " vs " << b.get(x, y, z);
  return ::testing::AssertionSuccess();
}

bool samePixels(const mrcImage* a, const mrcImage* b) {
  // The sizes are compared first so that memcmp never reads past the shorter buffer. Bytes are
  // stricter than values: 0.0 and -0.0 count as different.
  return a->BytePerImage == b->BytePerImage &&
         std::memcmp(a->Image, b->Image, static_cast<size_t>(a->BytePerImage)) == 0;
}

// ---- Against the formula -------------------------------------------------------------

struct FormulaCase {
  // Becomes the suffix of the test name, so it must be unique in the suite and hold only letters,
  // digits and underscores.
  const char* name;
  int nx, ny, nz;
  lmrcImageBilateralFilterInfo info;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormulaCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const FormulaCase& c, std::ostream* os) { *os << c.name; }

class BilateralFormula : public ::testing::TestWithParam<FormulaCase> {};

TEST_P(BilateralFormula, AgreesWithTheFormulaInFloatAndDouble) {
  const FormulaCase& c = GetParam();
  for (long mode : {mrcFloatImage, mrcDoubleImage}) {
    Image in(c.nx, c.ny, c.nz, mode);
    // The values span 500, so the 5e-7 allowed for doubles is 1e-9 of that. Floats between 256 and
    // 512 lie 2^-15, about 3.05e-5, apart, so 6.2e-5 allows about two such steps.
    fillRandom(in, -200.0, 300.0);
    // A marker that the filter must carry over with the header; recomputing the mean of the output
    // would destroy it. 12.5 is exact in binary, so it can be compared with ==.
    in.m.Header.Cont.AMean = 12.5f;
    Image out, expected;
    lmrcImageBilateralFilter(out, in, c.info);
    directFormula(expected, in, c.info);
    // 1e-9 of the range: far inside the 1e-6 asked for; a float image
    // stores the result to single precision.
    EXPECT_TRUE(agree(out, expected, mode == mrcFloatImage ? 6.2e-5 : 5e-7)) << "mode " << mode;
    EXPECT_EQ(out.m.Header.Cont.AMean, 12.5f);
    EXPECT_EQ(out.m.Header.Cont.Mode, mode);
  }
}

// Sizes after truncation and clipping decide which reach a case tests: the anisotropic one has 12
// by 3, a reach of 6 and 1, and long_rows_map has y cut from 6 to 5 and z at 3, a reach of 2 and
// 1. A new case should be worked out the same way.
INSTANTIATE_TEST_SUITE_P(
    Windows, BilateralFormula,
    ::testing::Values(
        FormulaCase{"odd_window_sigma_1_5", 23, 19, 1, settings(1.5f, 1.5f, 1.5f, 60.0f)},
        FormulaCase{"even_window_sigma_1", 23, 19, 1, settings(1.0f, 1.0f, 1.0f, 60.0f)},
        FormulaCase{"anisotropic_even_and_odd", 30, 9, 1, settings(2.0f, 0.5f, 1.0f, 150.0f)},
        FormulaCase{"lorentzian_space", 17, 16, 1, settings(1.5f, 1.5f, 1.5f, 60.0f, 1, 0)},
        FormulaCase{"lorentzian_density", 17, 16, 1, settings(1.5f, 1.5f, 1.5f, 60.0f, 0, 1)},
        FormulaCase{"lorentzian_both", 17, 16, 1, settings(1.0f, 1.0f, 1.0f, 20.0f, 1, 1)},
        FormulaCase{"sizes_given", 20, 13, 1, sized(5, 4, 3, settings(1.2f, 2.0f, 1.0f, 80.0f))},
        FormulaCase{"map_odd", 11, 10, 9, settings(0.9f, 0.9f, 0.9f, 100.0f)},
        FormulaCase{"map_even", 10, 11, 12, settings(1.0f, 1.0f, 1.0f, 100.0f)},
        FormulaCase{"long_rows", 1100, 3, 1, settings(1.5f, 0.5f, 1.0f, 100.0f)},
        FormulaCase{"long_rows_even_lorentzian", 120, 6, 1, settings(1.0f, 1.0f, 1.0f, 50.0f, 1, 1)},
        FormulaCase{"long_rows_map", 85, 5, 4, settings(1.5f, 1.0f, 0.5f, 100.0f)}),
    [](const ::testing::TestParamInfo<FormulaCase>& info) { return std::string(info.param.name); });

// Both results are rounded to integers, so a tiny difference next to a half can put them on
// neighbouring values; the tolerance of 1 allows for that.
TEST(Bilateral, IntegerModesStoreTheRoundedResult) {
  for (long mode : {mrcCharImage, mrcShortImage}) {
    Image in(16, 12, 1, mode);
    fillRandom(in, 0.0, 250.0, 9);
    const auto info = settings(1.5f, 1.5f, 1.0f, 40.0f);
    Image out, expected;
    lmrcImageBilateralFilter(out, in, info);
    directFormula(expected, in, info);
    EXPECT_TRUE(agree(out, expected, 1.0)) << "mode " << mode;
  }
}

// ---- Properties ----------------------------------------------------------------------

TEST(Bilateral, ConstantImageStaysConstantUpToTheBorders) {
  Image in(20, 15, 4, mrcDoubleImage);
  // All density differences are 0, so each result is the constant times sw / sw, also where the
  // window is cut. -7.25 is exact in binary, which leaves only the rounding of the sums for the
  // 1e-13.
  in.fill(-7.25);
  Image out;
  lmrcImageBilateralFilter(out, in, settings(2.0f, 1.5f, 1.0f, 3.0f));
  EXPECT_TRUE(agree(out, in, 1e-13));
}

TEST(Bilateral, TinyDensitySigmaOrTinyWindowGivesTheInput) {
  Image in(14, 11, 3, mrcFloatImage);
  fillRandom(in, -5.0, 5.0);
  Image sharp, single;
  // A neighbour that differs by even 1e-7 lies 1e13 sigmas away, so its weight is exactly 0; one
  // of equal value leaves the average as it is. That is why the bytes can be compared here.
  lmrcImageBilateralFilter(sharp, in, settings(2.0f, 2.0f, 2.0f, 1e-20f));
  lmrcImageBilateralFilter(single, in, settings(0.1f, 0.1f, 0.1f, 100.0f));
  EXPECT_TRUE(samePixels(sharp, in)) << "density weights underflow to 0";
  EXPECT_TRUE(samePixels(single, in)) << "sigma 0.1 gives a window of the pixel alone";
}

TEST(Bilateral, WindowLargerThanTheImageIsClippedToIt) {
  Image in(7, 5, 1, mrcFloatImage);
  fillRandom(in, 0.0, 10.0);
  Image huge, exact;
  // Clipping changes the result and not just the work: size 50 would reach 25 pixels and let every
  // pixel see the whole row, while the clipped size 7 reaches only 3.
  lmrcImageBilateralFilter(huge, in, sized(50, 50, 9, settings(2.0f, 2.0f, 2.0f, 5.0f)));
  lmrcImageBilateralFilter(exact, in, sized(7, 5, 1, settings(2.0f, 2.0f, 2.0f, 5.0f)));
  EXPECT_TRUE(samePixels(huge, exact));
  Image fromSigma;  // 6 sigma = 60, clipped to 7 and 5 as well
  lmrcImageBilateralFilter(fromSigma, in, settings(10.0f, 10.0f, 10.0f, 5.0f));
  Image fromSize;
  lmrcImageBilateralFilter(fromSize, in, sized(7, 5, 1, settings(10.0f, 10.0f, 10.0f, 5.0f)));
  EXPECT_TRUE(samePixels(fromSigma, fromSize));
}

TEST(Bilateral, OneThreadAndTwoGiveTheSamePixels) {
  // The thread count set below outlasts this test, so it is saved here and put back at the end.
  // The checks between are EXPECT, not ASSERT, so that a mismatch cannot skip the restore.
  const int before = omp_get_max_threads();
  for (auto shape : {std::make_tuple(70, 37, 1), std::make_tuple(13, 12, 11)}) {
    Image in(std::get<0>(shape), std::get<1>(shape), std::get<2>(shape), mrcFloatImage);
    fillRandom(in, -1.0, 1.0);
    Image one, two;
    omp_set_num_threads(1);
    lmrcImageBilateralFilter(one, in, settings(1.5f, 1.5f, 1.5f, 0.2f));
    omp_set_num_threads(2);
    lmrcImageBilateralFilter(two, in, settings(1.5f, 1.5f, 1.5f, 0.2f));
    EXPECT_TRUE(samePixels(one, two));
  }
  omp_set_num_threads(before);
}

// ---- Messages --------------------------------------------------------------------------

TEST(BilateralDeathTest, FailuresInTheirOrderWithTheirMessages) {
  // This style starts the test program anew for each death check instead of going on from a bare
  // fork, which matters once earlier tests have started OpenMP threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Image in(8, 8, 1, mrcFloatImage);
  // Rows with several faults fix the order of the checks: space mode, density mode, density sigma
  // (one number), then space sigmas (three numbers). A zero z sigma is refused even though the
  // image has one section. In the last row 1e-30 is not zero, but prints as 0.000000 and is
  // refused too; the product of the two, 1e-60, is below the range of float.
  const struct {
    lmrcImageBilateralFilterInfo info;
    const char* message;
  } cases[] = {
      {settings(1, 1, 1, 1, 2, 0), "Not supported Mode in lmrcImageBilateralFilter: SigmaSpaceMode 2\n"},
      {settings(1, 1, 1, 0, 3, -1), "Not supported Mode in lmrcImageBilateralFilter: SigmaSpaceMode 3\n"},
      {settings(1, 1, 1, 1, 1, -1), "Not supported Mode in lmrcImageBilateralFilter: SigmaDensityMode -1\n"},
      {settings(1, 1, 1, 0, 0, 7), "Not supported Mode in lmrcImageBilateralFilter: SigmaDensityMode 7\n"},
      {settings(1.5f, 1.5f, 0, 0, 0, 0), "Simgma is zero: 0.000000\n"},
      {settings(1.5f, 1.5f, 0, 2, 1, 1), "Simgma is zero: 1.500000 1.500000 0.000000\n"},
      {settings(1e-30f, 1e-30f, 1, 2, 0, 0), "Simgma is zero: 0.000000 0.000000 1.000000\n"},
  };
  for (const auto& c : cases) {
    Image out;
    // The statement runs in a child process, so the exit does not end the test. The matcher takes
    // a std::string and compares the whole of stderr; a plain char pointer would be read as a
    // regular expression.
    EXPECT_EXIT(
        {
          std::fflush(stderr);
          lmrcImageBilateralFilter(out, in, c.info);
        },
        ::testing::ExitedWithCode(1), ::testing::Matcher<const std::string&>(std::string(c.message)))
        << c.message;
  }
}

TEST(Bilateral, UsageHasItsElevenLines) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  lmrcImageBilateralFilterUsage(f);
  // A stream that was written to must be repositioned before it is read; this also takes it back
  // to the first byte.
  std::rewind(f);
  std::string text;
  // c is an int so that EOF stays distinct from a byte of value 255.
  for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(f);
  // Trailing blanks are part of the expected text. The citation is one output line split over two
  // literals, so twelve literals make eleven lines.
  const std::string expected =
      "Bilateral Filter\n"
      "    Original: C. Tomasi and R. Manduchi\n"
      "    C. Tomasi and R. Manduchi, \"Bilateral Filtering for Gray and Color Images\", "
      "Proceedings of the 1998 IEEE International Conference on Computer Vision, Bombay, India\n"
      " fi = Sigma_j(W(i,j)*Ij)/ Sigma_j(Wj)   \n"
      "   ,where W(i,j)=W_x(xi,xj)*W_I(Ii,Ij)    \n"
      "------- linfo.mode : 0 \n"
      "                 W_x(xi,xj) = exp(-|xi-xj|^2/2 sigmaSpace^2  )\n"
      "                 W_I(Ii,Ij) = exp(-|Ii-Ij|^2/2 sigmaDensity^2)\n"
      "------- linfo.mode : 1 \n"
      "                 W_x(xi,xj) = 1/(1+|xi-xj|^2/sigmaSpace^2  )   \n"
      "                 W_I(Ii,Ij) = 1/(1+|Ii-Ij|^2/sigmaDensity^2)   \n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
}

}  // namespace
