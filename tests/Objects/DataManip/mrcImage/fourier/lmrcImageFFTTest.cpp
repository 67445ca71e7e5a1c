// The Fourier transform by its properties: the definition of the DFT on
// small lines, images and maps of even, odd and prime sizes, impulse and
// constant, linearity, shift, Hermitian symmetry, inverse after forward,
// the modes and header of the result, threads, plans kept across runs, and
// the failure messages.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "fourierTestImage.h"
#include "lmrcImageFFT.h"

namespace {

using fourier_test::Image;
using Complex = std::complex<double>;

const double kTwoPi = 6.283185307179586;

struct Shape {
  int nx, ny, nz;
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.nx << "x" << s.ny << "x" << s.nz; }

const Shape kShapes[] = {{8, 1, 1}, {7, 1, 1}, {1, 1, 1},  {6, 4, 1}, {5, 7, 1},
                         {13, 11, 1}, {1, 6, 1}, {4, 6, 3}, {5, 3, 7}, {2, 3, 5}};

// F(k) = sum over r of f(r) exp(-2 pi i k.r / N), straight from the definition.
Complex dft(Image& f, long kx, long ky, long kz) {
  Complex sum = 0;
  for (long z = 0; z < f.n().z; ++z)
    for (long y = 0; y < f.n().y; ++y)
      for (long x = 0; x < f.n().x; ++x) {
        const double phase = -kTwoPi * (double(kx * x) / f.n().x + double(ky * y) / f.n().y +
                                        double(kz * z) / f.n().z);
        sum += f.get(x, y, z) * Complex(std::cos(phase), std::sin(phase));
      }
  return sum;
}

Complex coefficient(Image& F, long x, long y, long z) {
  return {F.get(x, y, z, mrcPixelRePart), F.get(x, y, z, mrcPixelImPart)};
}

// Calls visit(x, y, z) for every stored coefficient of a Fourier-half image.
template <class Visit>
void forEachCoefficient(Image& F, Visit visit) {
  for (long z = F.zLow(); z <= F.zHigh(); ++z)
    for (long y = F.yLow(); y <= F.yHigh(); ++y)
      for (long x = 0; x <= F.n().x / 2; ++x) visit(x, y, z);
}

template <class Visit>
void forEachPixel(Image& f, Visit visit) {
  for (long z = 0; z < f.n().z; ++z)
    for (long y = 0; y < f.n().y; ++y)
      for (long x = 0; x < f.n().x; ++x) visit(x, y, z);
}

// Largest |a - b| over the stored coefficients, relative to the largest |b|.
template <class Expected>
double relativeError(Image& F, Expected expected) {
  double err = 0, scale = 0;
  forEachCoefficient(F, [&](long x, long y, long z) {
    const Complex want = expected(x, y, z);
    err = std::max(err, std::abs(coefficient(F, x, y, z) - want));
    scale = std::max(scale, std::abs(want));
  });
  return err / std::max(scale, 1e-300);
}

double realRelativeError(Image& a, Image& b) {
  double err = 0, scale = 0;
  forEachPixel(b, [&](long x, long y, long z) {
    err = std::max(err, std::abs(a.get(x, y, z) - b.get(x, y, z)));
    scale = std::max(scale, std::abs(b.get(x, y, z)));
  });
  return err / std::max(scale, 1e-300);
}

// ---- The definition, the round trip, modes and header -------------------------------

struct ModeCase {
  int mode;          // real-space input mode
  int fourierMode;   // mode of the forward result
  int backMode;      // mode of the backward result
  double tolerance;  // relative, forward against the definition and round trip
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << "mode " << c.mode; }

class Transform : public ::testing::TestWithParam<std::tuple<Shape, ModeCase>> {};

TEST_P(Transform, MatchesTheDefinitionAndComesBack) {
  const Shape s = std::get<0>(GetParam());
  const ModeCase c = std::get<1>(GetParam());
  Image f(s.nx, s.ny, s.nz, c.mode, 2.5f);
  f.m.Header.Cont.Length.y = 3.0f;
  std::strcpy(f.m.Header.Cont.Label[0], "kept");
  f.m.Header.Cont.LabelN = 1;
  if (c.mode == mrcCharImage) {
    f.randomReal(7, 0, 255);
  } else {
    f.randomReal(7, -1000, 1000);
  }
  Image before(s.nx, s.ny, s.nz, c.mode);
  std::memcpy(before.m.Image, f.m.Image, f.m.BytePerImage);

  Image F;
  lmrcImageFFT(F, f, 0);
  EXPECT_EQ(F.mode(), c.fourierMode);
  EXPECT_EQ(F.n().x, s.nx);
  EXPECT_EQ(F.n().y, s.ny);
  EXPECT_EQ(F.n().z, s.nz);
  EXPECT_EQ(F.m.Header.Cont.Length.x, 2.5f);
  EXPECT_EQ(F.m.Header.Cont.Length.y, 3.0f);
  EXPECT_STREQ(F.m.Header.Cont.Label[0], "kept");
  EXPECT_EQ(F.m.numTailer, 0);
  EXPECT_LT(relativeError(F, [&](long x, long y, long z) { return dft(f, x, y, z); }), c.tolerance);
  EXPECT_EQ(0, std::memcmp(before.m.Image, f.m.Image, f.m.BytePerImage)) << "input changed";

  Image Fbefore(s.nx, s.ny, s.nz, c.fourierMode);
  std::memcpy(Fbefore.m.Image, F.m.Image, F.m.BytePerImage);
  Image back;
  lmrcImageFFT(back, F, 0);
  EXPECT_EQ(back.mode(), c.backMode);
  EXPECT_EQ(back.n().x, s.nx);
  EXPECT_LT(realRelativeError(back, f), c.tolerance);
  EXPECT_EQ(0, std::memcmp(Fbefore.m.Image, F.m.Image, F.m.BytePerImage)) << "transform changed";
}

INSTANTIATE_TEST_SUITE_P(
    ShapesAndModes, Transform,
    ::testing::Combine(::testing::ValuesIn(kShapes),
                       ::testing::Values(ModeCase{mrcFloatImage, 4, 2, 1e-5},
                                         ModeCase{mrcDoubleImage, 104, 102, 1e-12},
                                         ModeCase{mrcCharImage, 4, 2, 1e-5},
                                         ModeCase{mrcShortImage, 4, 2, 1e-5},
                                         ModeCase{mrcFloatImage101, 4, 2, 1e-5})));

// Every Fourier-half mode goes back to float, double ones to double.
TEST(TransformModes, BackwardResultModes) {
  const struct {
    int half, real;
  } cases[] = {{3, 2}, {4, 2}, {5, 2}, {7, 2}, {103, 2}, {104, 102}, {1003, 2}, {1004, 2},
               {1103, 2}, {1104, 102}};
  for (const auto& c : cases) {
    Image F(6, 5, 1, c.half);
    F.set(0, 0, 0, 30);  // a constant 1 in real space
    Image f;
    lmrcImageFFT(f, F, 0);
    EXPECT_EQ(f.mode(), c.real) << c.half;
    EXPECT_NEAR(f.get(3, 2, 0), 1.0, 1e-6) << c.half;
  }
}

// ---- Properties ---------------------------------------------------------------------

class Property : public ::testing::TestWithParam<Shape> {};

TEST_P(Property, ImpulseGivesConstantAndConstantGivesImpulse) {
  const Shape s = GetParam();
  for (int mode : {mrcFloatImage, mrcDoubleImage}) {
    Image impulse(s.nx, s.ny, s.nz, mode);
    impulse.set(0, 0, 0, 1);
    Image F;
    lmrcImageFFT(F, impulse, 0);
    forEachCoefficient(F, [&](long x, long y, long z) {
      EXPECT_EQ(coefficient(F, x, y, z), Complex(1, 0)) << x << "," << y << "," << z;
    });

    Image constant(s.nx, s.ny, s.nz, mode);
    forEachPixel(constant, [&](long x, long y, long z) { constant.set(x, y, z, 0.5); });
    Image G;
    lmrcImageFFT(G, constant, 0);
    const double total = 0.5 * s.nx * s.ny * s.nz;
    EXPECT_LT(relativeError(G, [&](long x, long y, long z) {
                return (x == 0 && y == 0 && z == 0) ? Complex(total, 0) : Complex(0, 0);
              }),
              mode == mrcFloatImage ? 1e-6 : 1e-14);
  }
}

TEST_P(Property, LinearityAndShift) {
  const Shape s = GetParam();
  Image f(s.nx, s.ny, s.nz, mrcDoubleImage), g(s.nx, s.ny, s.nz, mrcDoubleImage);
  f.randomReal(1);
  g.randomReal(2);
  Image combined(s.nx, s.ny, s.nz, mrcDoubleImage), shifted(s.nx, s.ny, s.nz, mrcDoubleImage);
  const long sx = 3 % s.nx, sy = 2 % s.ny, sz = 1 % s.nz;
  forEachPixel(f, [&](long x, long y, long z) {
    combined.set(x, y, z, 2.0 * f.get(x, y, z) - 0.75 * g.get(x, y, z));
    shifted.set((x + sx) % s.nx, (y + sy) % s.ny, (z + sz) % s.nz, f.get(x, y, z));
  });
  Image F, G, C, S;
  lmrcImageFFT(F, f, 0);
  lmrcImageFFT(G, g, 0);
  lmrcImageFFT(C, combined, 0);
  lmrcImageFFT(S, shifted, 0);
  EXPECT_LT(relativeError(C, [&](long x, long y, long z) {
              return 2.0 * coefficient(F, x, y, z) - 0.75 * coefficient(G, x, y, z);
            }),
            1e-13);
  EXPECT_LT(relativeError(S, [&](long x, long y, long z) {
              const double phase = -kTwoPi * (double(x * sx) / s.nx + double(y * sy) / s.ny +
                                              double(z * sz) / s.nz);
              return coefficient(F, x, y, z) * Complex(std::cos(phase), std::sin(phase));
            }),
            1e-13);
}

// On the x = 0 plane both (0, y, z) and (0, -y, -z) are stored; they are
// complex conjugates (and so is the x = N.x / 2 plane for even N.x).
TEST_P(Property, HermitianSymmetryOfTheXZeroPlane) {
  const Shape s = GetParam();
  Image f(s.nx, s.ny, s.nz, mrcFloatImage);
  f.randomReal(3);
  Image F;
  lmrcImageFFT(F, f, 0);
  const double tolerance = 1e-6 * 10 * s.nx * s.ny * s.nz;
  std::vector<long> planes = {0};
  if (s.nx % 2 == 0) planes.push_back(s.nx / 2);
  for (long x : planes)
    for (long z = F.zLow(); z <= F.zHigh(); ++z)
      for (long y = F.yLow(); y <= F.yHigh(); ++y) {
        const Complex a = coefficient(F, x, y, z);
        const Complex b = coefficient(F, x, -y, -z);
        EXPECT_NEAR(a.real(), b.real(), tolerance) << x << "," << y << "," << z;
        EXPECT_NEAR(a.imag(), -b.imag(), tolerance) << x << "," << y << "," << z;
      }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Property, ::testing::ValuesIn(kShapes));

// ---- Threads -------------------------------------------------------------------------

// A transform large enough for FFTW's threads agrees with the one-thread
// result to well within 1e-6 relative, both ways.
TEST(TransformThreads, OneAndTwoThreadsAgree) {
  const int saved = omp_get_max_threads();
  Image f(512, 256, 1, mrcFloatImage);
  f.randomReal(11);
  Image F1, F2, b1, b2;
  omp_set_num_threads(1);
  lmrcImageFFT(F1, f, 0);
  lmrcImageFFT(b1, F1, 0);
  omp_set_num_threads(2);
  lmrcImageFFT(F2, f, 0);
  lmrcImageFFT(b2, F2, 0);
  omp_set_num_threads(saved);
  EXPECT_LT(relativeError(F2, [&](long x, long y, long z) { return coefficient(F1, x, y, z); }), 1e-6);
  EXPECT_LT(realRelativeError(b2, b1), 1e-6);
  EXPECT_LT(realRelativeError(b1, f), 1e-5);
}

// Callers on several threads at once, planning new sizes and reusing plans,
// get exactly what one caller alone gets.
TEST(TransformThreads, ConcurrentCallersGetTheSequentialResults) {
  const Shape shapes[] = {{31, 17, 1}, {64, 48, 1}, {9, 10, 11}, {128, 1, 1}};
  std::vector<std::vector<float>> expected;
  std::vector<std::unique_ptr<Image>> inputs;
  for (const Shape& s : shapes) {
    inputs.push_back(std::make_unique<Image>(s.nx, s.ny, s.nz, mrcFloatImage));
    inputs.back()->randomReal(static_cast<unsigned>(s.nx));
  }
  auto run = [&](size_t i) {
    Image F;
    lmrcImageFFT(F, *inputs[i], 0);
    return std::vector<float>(F.m.ImageFloatImage, F.m.ImageFloatImage + 2 * F.m.PixelPerImage);
  };
  for (size_t i = 0; i < inputs.size(); ++i) expected.push_back(run(i));

  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        const size_t i = static_cast<size_t>(t + round) % inputs.size();
        if (run(i) != expected[i]) ++mismatches[static_cast<size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

// ---- Plans kept across runs ------------------------------------------------------------

// Large transforms come back whatever the wisdom file held when the process
// started, and leave FFTW wisdom in it. Each case runs in a new process (the
// file is read once per process); with two images of 1024 x 1024 the second
// reuses the kept working storage of the first one's backward transform.
TEST(TransformWisdom, LargeTransformsComeBackWhateverTheFileHeld) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Start {
    const char* name;
    const char* content;  // nullptr: no file
    int side, images;
  };
  const Start starts[] = {{"missing", nullptr, 1024, 2},
                          {"empty", "", 512, 1},
                          {"damaged", "(fftw-3.3.10 fftwf_wisdom #x1 (((\n", 512, 1},
                          {"foreign", "(fftw-0.0 fftwf_wisdom #x0 #x0 #x0 #x0)\n", 512, 1}};
  for (const Start& start : starts) {
    char dir[] = "/tmp/zem-wisdom-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/fftw-wisdom-float";
    if (start.content != nullptr) std::ofstream(file) << start.content;
    auto child = [&] {
      setenv("ZEM_FFTW_WISDOM", dir, 1);
      bool ok = true;
      for (int seed = 1; seed <= start.images; ++seed) {
        Image f(start.side, start.side, 1, mrcFloatImage);
        f.randomReal(static_cast<unsigned>(seed));
        Image F, back;
        lmrcImageFFT(F, f, 0);
        lmrcImageFFT(back, F, 0);
        ok = ok && realRelativeError(back, f) < 1e-5;
      }
      std::string head;
      std::getline(std::ifstream(file), head);
      ok = ok && head.rfind("(fftw-3", 0) == 0;
      std::remove(file.c_str());
      rmdir(dir);
      std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "") << start.name;
    std::remove(file.c_str());
    rmdir(dir);
  }
}

// ---- Failures --------------------------------------------------------------------------

TEST(TransformFailures, UnsupportedModeAndImageWithoutPixels) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Image bad;
  bad.m.Header.Cont.N = {4, 4, 1};
  bad.m.Header.Cont.Mode = 8;
  Image out;
  EXPECT_EXIT(lmrcImageFFT(out, bad, 0), ::testing::ExitedWithCode(1),
              ::testing::Matcher<const std::string&>("Not supported mode in lmrcImageFFT: 8\n"));

  Image empty;
  empty.m.Header.Cont.N = {4, 4, 1};
  empty.m.Header.Cont.Mode = mrcFloatImage;
  EXPECT_EXIT(lmrcImageFFT(out, empty, 0), ::testing::ExitedWithCode(1),
              ::testing::Matcher<const std::string&>(
                  "lmrcImageFFT: the image has no addressable pixels\n"));
}

}  // namespace
