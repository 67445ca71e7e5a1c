// Section statistics, background normalisation, flips and shifts.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "everydayReference.h"

namespace {

using namespace everyday;

TEST(SectionStatistics, MeanSumAndStandardDeviation) {
  TestImage stack(3, 2, 4, mrcShortImage);
  // The deviations from 4 are -3, -2, 0 and 5, whose squares add up to 38. Dividing by the 4
  // sections gives 9.5, where a sample deviation would divide by 3.
  const double v[4] = {1, 2, 4, 9};  // mean 4, population sd sqrt(9.5)
  // The factor is positive and the same in all sections of a pixel, so mean, sum and deviation all
  // scale by it and one number per statistic gives the whole expected plane.
  stack.fillWith([&](long x, long y, long z) { return v[z] * (1 + x + y); });
  struct Case {
    long which;
    double atOne;  // value where the factor (1 + x + y) is 1
  };
  for (const Case& c : {Case{lmrcImageSectionMean, 4.0}, Case{lmrcImageSectionSum, 16.0},
                        Case{lmrcImageSectionStdDev, std::sqrt(9.5)}}) {
    TestImage out;
    lmrcImageSectionStatistics(out, stack, c.which, 0);
    ASSERT_EQ(out->Header.Cont.N.z, 1);
    EXPECT_EQ(out->Header.Cont.Mode, mrcFloatImage);
    for (long y = 0; y < 2; ++y)
      for (long x = 0; x < 3; ++x) EXPECT_FLOAT_EQ(out.get(x, y, 0), float(c.atOne * (1 + x + y)));
  }
}

// Planes worked in several pieces (the last one short), sections not a
// multiple of the four added at once: every pixel against its direct
// statistics, on 1 and 2 threads.
TEST(SectionStatistics, LargePlanesPixelByPixel) {
  // 7 sections leave 3 after one group of four, and a plane has 10500 pixels.
  const Grid g{150, 70, 7};
  TestImage stack(int(g.nx), int(g.ny), int(g.nz), mrcFloatImage);
  fill(stack, noise(g.count(), 17));
  // The values are read back from the float image, so rounding on storage is already part of the
  // reference.
  const std::vector<double> v = values(stack);
  for (long which : {lmrcImageSectionMean, lmrcImageSectionSum, lmrcImageSectionStdDev}) {
    std::vector<double> want(size_t(g.nx * g.ny));
    for (long i = 0; i < g.nx * g.ny; ++i) {
      double sum = 0, squares = 0;
      for (long z = 0; z < g.nz; ++z) sum += v[size_t(z * g.nx * g.ny + i)];
      // The mean must be complete before the squares are summed, hence two passes over the
      // sections.
      const double mean = sum / double(g.nz);
      for (long z = 0; z < g.nz; ++z) squares += std::pow(v[size_t(z * g.nx * g.ny + i)] - mean, 2);
      want[size_t(i)] = which == lmrcImageSectionSum ? sum
                        : which == lmrcImageSectionMean ? mean
                                                        : std::sqrt(squares / double(g.nz));
    }
    TestImage out;
    lmrcImageSectionStatistics(out, stack, which, 0);
    EXPECT_TRUE(near(values(out), want, 1e-6)) << "statistic " << which;
    EXPECT_TRUE(sameForThreadCounts([&](mrcImage* o) { lmrcImageSectionStatistics(o, stack, which, 0); }));
  }
}

TEST(NormaliseBackground, BackgroundBecomesMeanZeroDeviationOne) {
  struct Case {
    int n[3];
    long mode;
    double radius;
  };
  // A stack treated section by section, a volume treated as one, and a radius of 0, which leaves
  // out just the centre pixel and keeps 80 of 81 as background.
  for (const Case& c : {Case{{20, 16, 3}, lmrcImageStackSectionWise, 6.0}, Case{{12, 12, 12}, 0, 4.5},
                        Case{{9, 9, 1}, 0, 0.0}}) {
    TestImage in(c.n[0], c.n[1], c.n[2], mrcFloatImage), out;
    const Grid g{c.n[0], c.n[1], c.n[2]};
    std::vector<double> v = noise(g.count(), 8);
    // The integer division gives the section number, so section z has a mean near 5 + z. In the
    // stack, one mean shared by all sections would leave each of them off zero.
    for (size_t i = 0; i < v.size(); ++i) v[i] = 3 * v[i] + 5 + double(i / size_t(g.nx * g.ny));
    fill(in, v);
    lmrcImageNormaliseBackground(out, in, c.radius, c.mode);
    const bool stack = c.mode & lmrcImageStackSectionWise;
    // One block per section in a stack, or a single block that spans the volume.
    for (long block = 0; block < (stack ? g.nz : 1); ++block) {
      double sum = 0, squares = 0;
      long count = 0;
      for (long z = stack ? block : 0; z < (stack ? block + 1 : g.nz); ++z)
        for (long y = 0; y < g.ny; ++y)
          for (long x = 0; x < g.nx; ++x) {
            // The excluded region is a disc in a stack or a single plane and a sphere in a volume,
            // centred on pixel n / 2.
            const double dz = stack || g.nz == 1 ? 0 : z - g.nz / 2, d2 =
                (x - g.nx / 2) * (x - g.nx / 2) + (y - g.ny / 2) * (y - g.ny / 2) + dz * dz;
            // A pixel exactly on the radius is not background: in the 20 x 16 sections, centred on
            // (10, 8), pixel (16, 8) has d2 = 36 and is skipped for radius 6.
            if (d2 <= c.radius * c.radius) continue;
            sum += out.get(x, y, z);
            squares += out.get(x, y, z) * out.get(x, y, z);
            ++count;
          }
      EXPECT_NEAR(sum / count, 0.0, 1e-6);
      // The mean was just checked to be near 0, so the mean square stands for the variance.
      EXPECT_NEAR(squares / count, 1.0, 1e-5);
    }
  }
}

// Rows of several widths: shorter than a vector, whole vectors, and whole
// vectors with a tail.
TEST(Flip, ReversesTheNamedAxes) {
  const struct {
    int mode;
    long nx;
  } cases[] = {{mrcShortImage, 4}, {mrcFloatImage, 5}, {mrcFloatImage, 32}, {mrcFloatImage, 37},
               {mrcDoubleImage, 19}};
  for (const auto& c : cases) {
    const long nx = c.nx;
    TestImage in(nx, 3, 2, c.mode);
    // Each value spells out its own coordinates, so a misplaced pixel can't match by chance. The
    // largest, 36 + 200 + 1000, still fits a short.
    in.fillWith([](long x, long y, long z) { return x + 100 * y + 1000 * z; });
    // The axes are bits: 1 for x, 2 for y and 4 for z. All eight combinations are run, from 0, a
    // plain copy, to 7, all three reversed.
    for (long axes = 0; axes < 8; ++axes) {
      TestImage out;
      lmrcImageFlip(out, in, axes, 0);
      EXPECT_EQ(out->Header.Cont.Mode, c.mode);
      for (long z = 0; z < 2; ++z)
        for (long y = 0; y < 3; ++y)
          for (long x = 0; x < nx; ++x)
            ASSERT_EQ(out.get(x, y, z), in.get(axes & 1 ? nx - 1 - x : x, axes & 2 ? 2 - y : y, axes & 4 ? 1 - z : z))
                << "mode " << c.mode << ", width " << nx << ", axes " << axes;
    }
  }
}

TEST(Shift, WholeShiftsMoveThePixelsPeriodically) {
  TestImage in(5, 4, 3, mrcShortImage);
  in.fillWith([](long x, long y, long z) { return x + 10 * y + 100 * z; });
  struct Case {
    double d[3];
    long mode;
  };
  // The second case goes past the box on each axis: -7 along 5 pixels acts as 3, 9 along 4 as 1,
  // and 4 along 3 as 1.
  for (const Case& c : {Case{{2, -1, 0}, 0}, Case{{-7, 9, 4}, 0}, Case{{1, 1, 1}, lmrcImageStackSectionWise}}) {
    TestImage out;
    lmrcImageShift(out, in, c.d[0], c.d[1], c.d[2], c.mode);
    // A whole shift keeps the input's mode, so the values can be compared exactly.
    EXPECT_EQ(out->Header.Cont.Mode, mrcShortImage);
    // Section-wise mode ignores the z shift: the third case asks for 1 along z, yet each section
    // stays in its place.
    const long dz = c.mode ? 0 : long(c.d[2]);
    // The remainder of a negative number is negative in C++, so the size is added before a second
    // remainder. For x = 0 shifted by 2 along 5 pixels, -2 becomes 3.
    for (long z = 0; z < 3; ++z)
      for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 5; ++x)
          ASSERT_EQ(out.get(x, y, z), in.get(((x - long(c.d[0])) % 5 + 5) % 5, ((y - long(c.d[1])) % 4 + 4) % 4,
                                             ((z - dz) % 3 + 3) % 3));
  }
}

// The sub-pixel shift is the real part of the full transform times the
// phase ramp exp(-2πi k·d / N), k from -N/2 to N/2 - 1.
TEST(Shift, SubPixelShiftIsThePhaseRamp) {
  // Odd and even sizes are paired both ways round, since the Nyquist coefficient exists only on
  // even axes.
  for (const Grid& g : {Grid{8, 1, 1}, Grid{7, 6, 1}, Grid{6, 7, 1}, Grid{8, 6, 1}, Grid{7, 9, 1}, Grid{6, 4, 4}}) {
    TestImage in(g.nx, g.ny, g.nz, mrcFloatImage), out;
    fill(in, noise(g.count(), 12));
    // The y shift is longer than one pixel and negative. A single plane gets no shift along z.
    const double d[3] = {0.3, -1.6, g.nz > 1 ? 0.45 : 0.0};
    lmrcImageShift(out, in, d[0], d[1], d[2], 0);
    std::vector<Complex> f = dft(values(in), g);
    for (long kz = 0; kz < g.nz; ++kz)
      for (long ky = 0; ky < g.ny; ++ky)
        for (long kx = 0; kx < g.nx; ++kx) {
          // On an even axis, index N / 2 counts as -N / 2: 4 of 8 becomes -4. It has no partner at
          // +4, so the ramp leaves the spectrum without conjugate symmetry there. That is why the
          // real part of the inverse is compared.
          const double p = -2 * M_PI * (signedIndex(kx, g.nx) * d[0] / g.nx + signedIndex(ky, g.ny) * d[1] / g.ny +
                                        signedIndex(kz, g.nz) * d[2] / g.nz);
          f[size_t(g.at(kx, ky, kz))] *= std::polar(1.0, p);
        }
    EXPECT_TRUE(near(values(out), inverseReal(f, g), 2e-5)) << g.nx << "x" << g.ny << "x" << g.nz;
  }
}

TEST(Shift, HalvesAddUpToAWholeShiftOnBandLimitedImages) {
  TestImage in(16, 16, 1, mrcFloatImage), half, twice;
  // 3 and 2 cycles in 16 pixels are well below the Nyquist limit of 8, so a half-pixel shift loses
  // nothing and can be repeated.
  in.fillWith([](long x, long y, long) { return std::cos(2 * M_PI * (3 * x + 2 * y) / 16.0); });
  lmrcImageShift(half, in, 0.5, 0.5, 0, 0);
  lmrcImageShift(twice, half, 0.5, 0.5, 0, 0);
  // The image is overwritten with its own error. Two halves make one pixel, so the expected value
  // comes from x - 1 and y - 1, written as + 15 to stay non-negative before the remainder.
  twice.fillWith([&](long x, long y, long) { return twice.get(x, y, 0) - in.get((x + 15) % 16, (y + 15) % 16, 0); });
  EXPECT_TRUE(twice.allEqual(0.0) || near(values(twice), std::vector<double>(256, 0.0), 1e-5));
}

// An output record the caller never made (its block pointers garbage) is
// made whole by each operation, so releasing it frees only what the
// operation allocated.
TEST(EverydayOutputs, RecordsNeverMadeCanBeReleased) {
  TestImage in(12, 10, 4, mrcFloatImage);
  fill(in, noise(12 * 10 * 4, 2));
  const std::function<void(mrcImage*)> operations[] = {
      [&](mrcImage* o) { lmrcImageBin(o, in, 2, 0); },
      [&](mrcImage* o) { lmrcImageWindow(o, in, 6, 6, 2, 6, 5, 2, 0, 0); },
      [&](mrcImage* o) { lmrcImageSectionStatistics(o, in, lmrcImageSectionMean, 0); },
      [&](mrcImage* o) { lmrcImageNormaliseBackground(o, in, 3, lmrcImageStackSectionWise); },
      [&](mrcImage* o) { lmrcImageFlip(o, in, lmrcImageFlipX, 0); },
      [&](mrcImage* o) { lmrcImageShift(o, in, 1, 2, 0, 0); },
      [&](mrcImage* o) { lmrcImageGaussianFilter(o, in, 1, 1, 1, 0); },
  };
  for (const auto& operation : operations) {
    // A bare record is used here because a TestImage would already be set up.
    mrcImage out;
    // The pattern makes every pointer non-null garbage, so an operation that frees or follows an
    // old pointer would fail.
    std::memset(&out, 0xA5, sizeof out);
    operation(&out);
    // The two pointers must be null before the release, or it could act on the garbage pattern.
    EXPECT_EQ(out.Tailer, nullptr);
    EXPECT_EQ(out.SymmetryOperator, nullptr);
    mrcImageRelease(&out);
  }
}

// Results of 4 MiB and more are plain allocator blocks: released with
// free(), and the memory they held is handed out again. Three rounds of the
// same large result (the later ones in reused memory) are each exact, and a
// zeroed image made after them still reads as zeros.
TEST(EverydayOutputs, LargeResultsAreReleasedWithFreeAndTheirMemoryReused) {
  // 1152 * 1024 * 4 bytes is 4718592, just over the 4 MiB limit, so shrinking either side could
  // drop the result below the size this test is about.
  const long nx = 1152, ny = 1024;  // 4.5 MiB of floats
  TestImage in(nx, ny, 1, mrcFloatImage);
  fill(in, noise(nx * ny, 5));
  const float* src = in->ImageFloatImage;
  for (int round = 0; round < 3; ++round) {
    mrcImage out;
    std::memset(&out, 0, sizeof out);
    lmrcImageFlip(&out, in, lmrcImageFlipX, 0);
    const float* got = out.ImageFloatImage;
    for (long y = 0; y < ny; ++y)
      for (long x = 0; x < nx; ++x)
        ASSERT_EQ(got[y * nx + x], src[y * nx + nx - 1 - x]) << "round " << round << " at " << x << ", " << y;
    // got points into this block, so the block is freed only after the last comparison. Freeing it
    // in each round lets the next result land in used memory.
    std::free(out.Image);
  }
  // No pixel is set here, so the zeros must come from making the image, even if its memory held an
  // earlier result.
  TestImage zeroed(nx, ny, 1, mrcFloatImage);
  const float* z = zeroed->ImageFloatImage;
  EXPECT_TRUE(std::all_of(z, z + nx * ny, [](float v) { return v == 0.0f; }));
}

TEST(StackDeathTest, Messages) {
  TestImage ft(8, 8, 1, mrcComplexFloatFT), in(8, 8, 1, mrcFloatImage);
  struct Case {
    std::function<void(mrcImage*)> call;
    const char* message;
  };
  // In the 8 x 8 image the pixel farthest from the centre (4, 4) is (0, 0), at a distance of 5.66,
  // so radius 6 leaves no background. A NaN radius must end in the same message.
  const Case cases[] = {
      {[&](mrcImage* o) { lmrcImageSectionStatistics(o, ft, 0, 0); },
       "Not supported mrcImageMode in lmrcImageSectionStatistics: 4\n"},
      {[&](mrcImage* o) { lmrcImageSectionStatistics(o, in, 3, 0); },
       "lmrcImageSectionStatistics: unknown statistic 3\n"},
      {[&](mrcImage* o) { lmrcImageNormaliseBackground(o, in, 6.0, 0); },
       "lmrcImageNormaliseBackground: no background pixel beyond radius 6\n"},
      {[&](mrcImage* o) { lmrcImageNormaliseBackground(o, in, NAN, 0); },
       "lmrcImageNormaliseBackground: no background pixel beyond radius nan\n"},
      {[&](mrcImage* o) { lmrcImageFlip(o, ft, 1, 0); }, "Not supported mrcImageMode in lmrcImageFlip: 4\n"},
      {[&](mrcImage* o) { lmrcImageShift(o, in, INFINITY, 0, 0, 0); }, "lmrcImageShift: shifts must be finite\n"},
      {[&](mrcImage* o) { lmrcImageShift(o, ft, 1, 0, 0, 0); }, "Not supported mrcImageMode in lmrcImageShift: 4\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT({ TestImage o; c.call(o); }, ::testing::ExitedWithCode(1), exactly(c.message)) << c.message;
  }
}

}  // namespace
