// Fourier resizing, binning and windowing: sampled functions, exact block
// means and placements.
#include "everydayReference.h"

namespace {

using namespace everyday;

// An odd axis has no Nyquist coefficient, so each coefficient of the small box has its own place
// in the larger one and cropping brings all of them back.
TEST(FourierResize, PaddingThenCroppingOddSizesRestoresTheImage) {
  TestImage in(7, 9, 1, mrcFloatImage), big, back;
  fill(in, noise(7 * 9, 1));
  lmrcImageFourierResize(big, in, 12, 15, 1, 0);
  EXPECT_EQ(big->Header.Cont.N.x, 12);
  EXPECT_EQ(big->Header.Cont.N.y, 15);
  lmrcImageFourierResize(back, big, 7, 9, 1, 0);
  EXPECT_TRUE(near(values(back), values(in), 1e-5));
}

// A band-limited image resampled is the same function sampled on the new
// grid; the mean is kept and the pixel length follows the box.
TEST(FourierResize, BandLimitedContentIsResampled) {
  // The highest frequencies are 2 cycles along x, 3 along y and 1 along z. Every box below must
  // stay above twice these: the smallest y size, 8, still holds 3 cycles. A higher term here would
  // be cut by the shrinking cases and the comparison would fail.
  auto f = [](double u, double v, double w) {  // u, v, w: fractions of the box
    return 0.5 + std::cos(2 * M_PI * (2 * u + v)) + 0.3 * std::sin(2 * M_PI * (u - 3 * v + w));
  };
  struct Case {
    int from[3], to[3];
  };
  // One case enlarges, one shrinks a plane, and one shrinks a volume to a size that is odd along
  // x.
  for (const Case& c : {Case{{16, 16, 1}, {24, 20, 1}}, Case{{16, 12, 1}, {8, 8, 1}},
                        Case{{12, 12, 8}, {9, 10, 6}}}) {
    TestImage in(c.from[0], c.from[1], c.from[2], mrcFloatImage), out;
    in->Header.Cont.Length = {1.5f, 1.5f, 1.5f};
    in.fillWith([&](long x, long y, long z) {
      return f(double(x) / c.from[0], double(y) / c.from[1], double(z) / c.from[2]);
    });
    lmrcImageFourierResize(out, in, c.to[0], c.to[1], c.to[2], 0);
    TestImage want(c.to[0], c.to[1], c.to[2], mrcFloatImage);
    want.fillWith([&](long x, long y, long z) {
      return f(double(x) / c.to[0], double(y) / c.to[1], double(z) / c.to[2]);
    });
    EXPECT_TRUE(near(values(out), values(want), 1e-5)) << c.to[0];
    // The number of pixels times their length stays constant: 16 pixels of 1.5 become 24 of 1.0
    // along x and 20 of 1.2 along y.
    EXPECT_FLOAT_EQ(out->Header.Cont.Length.x, 1.5f * c.from[0] / c.to[0]);
    EXPECT_FLOAT_EQ(out->Header.Cont.Length.y, 1.5f * c.from[1] / c.to[1]);
  }
}

TEST(FourierResize, MeanIsKeptAndStacksGoSectionBySection) {
  TestImage stack(10, 10, 3, mrcShortImage), out;
  fill(stack, noise(300, 4));
  // Each pixel is read before it is overwritten, so the image can be its own source. The term 50 *
  // z gives each section a different mean, which exposes any mixing between sections.
  stack.fillWith([&](long x, long y, long z) { return 100 * stack.get(x, y, z) + 50 * z; });
  lmrcImageFourierResize(out, stack, 14, 6, 3, lmrcImageResampleSectionWise);
  ASSERT_EQ(out->Header.Cont.N.z, 3);
  EXPECT_EQ(out->Header.Cont.Mode, mrcFloatImage);
  for (int z = 0; z < 3; ++z) {
    // The reference is the same section resized on its own as a single plane, without the
    // section-wise flag.
    TestImage section, alone;
    mrcImageSectionGet(section, stack, float(z), 0);
    lmrcImageFourierResize(alone, section, 14, 6, 1, 0);
    double sumIn = 0, sumOut = 0;
    for (long y = 0; y < 10; ++y)
      for (long x = 0; x < 10; ++x) sumIn += stack.get(x, y, z);
    for (long y = 0; y < 6; ++y)
      for (long x = 0; x < 14; ++x) {
        ASSERT_FLOAT_EQ(out.get(x, y, z), alone.get(x, y, 0));
        sumOut += out.get(x, y, z);
      }
    // 84 = 14 * 6 output pixels and 100 = 10 * 10 input pixels. Equal means show that the result
    // is scaled for the change in pixel count.
    EXPECT_NEAR(sumOut / 84, sumIn / 100, 1e-3);
  }
}

TEST(FourierResize, BoxForPixelSize) {
  struct Case {
    long n;
    double pixel, newPixel;
    long box;
  };
  // 256 * 1.06 / 1.5 = 180.9 gives 180, and an unchanged 101 gives 100: the box comes out even. A
  // target of 0.3 pixels is raised to 2. A zero pixel size, a NaN or an empty box returns 0.
  for (const Case& c : {Case{256, 1.06, 1.5, 180}, Case{100, 1.0, 1.0, 100}, Case{200, 1.0, 2.0, 100},
                        Case{101, 1.0, 1.0, 100}, Case{3, 1.0, 10.0, 2}, Case{100, 0.0, 1.0, 0},
                        Case{100, 1.0, NAN, 0}, Case{0, 1.0, 1.0, 0}})
    EXPECT_EQ(lmrcImageResizeBoxForPixelSize(c.n, c.pixel, c.newPixel), c.box)
        << c.n << " " << c.pixel << " " << c.newPixel;
}

TEST(Bin, BlockMeans) {
  struct Case {
    int n[3];
    long factor, mode;
    int out[3];
  };
  // An incomplete block at the end of an axis is dropped, as 5 by 2 gives 2. An axis shorter than
  // the factor still gives one block, as 2 by 3 gives 1.
  for (const Case& c : {Case{{5, 4, 1}, 2, 0, {2, 2, 1}}, Case{{6, 6, 4}, 2, 0, {3, 3, 2}},
                        Case{{6, 6, 4}, 3, lmrcImageResampleSectionWise, {2, 2, 4}},
                        Case{{2, 7, 1}, 3, 0, {1, 2, 1}}, Case{{4, 4, 2}, 1, 0, {4, 4, 2}},
                        // rows long enough to be summed a register at a time
                        Case{{70, 9, 1}, 4, 0, {17, 2, 1}}, Case{{43, 5, 3}, 2, 0, {21, 2, 1}}}) {
    TestImage in(c.n[0], c.n[1], c.n[2], mrcDoubleImage), out;
    in->Header.Cont.Length = {2.0f, 2.0f, 2.0f};
    // Whole numbers keep the double sums exact. The (x * y) % 3 term is not linear, so a block's
    // mean can't be had by sampling its centre.
    in.fillWith([](long x, long y, long z) { return x + 10 * y + 100 * z + (x * y) % 3; });
    lmrcImageBin(out, in, c.factor, c.mode);
    ASSERT_EQ(out->Header.Cont.N.x, c.out[0]);
    ASSERT_EQ(out->Header.Cont.N.y, c.out[1]);
    ASSERT_EQ(out->Header.Cont.N.z, c.out[2]);
    EXPECT_FLOAT_EQ(out->Header.Cont.Length.x, 2.0f * c.factor);
    // A single section is binned in x and y only, as is a stack in section-wise mode.
    const long fz = (c.mode & lmrcImageResampleSectionWise) || c.n[2] == 1 ? 1 : c.factor;
    for (long z = 0; z < c.out[2]; ++z)
      for (long y = 0; y < c.out[1]; ++y)
        for (long x = 0; x < c.out[0]; ++x) {
          double sum = 0;
          long count = 0;
          // The upper limits matter only where an axis is shorter than the factor. For 2 x 7 by 3,
          // a block holds 2 x 3 pixels, and the sum is divided by those 6 and not by 9.
          for (long k = z * fz; k < std::min<long>((z + 1) * fz, c.n[2]); ++k)
            for (long j = y * c.factor; j < std::min<long>((y + 1) * c.factor, c.n[1]); ++j)
              for (long i = x * c.factor; i < std::min<long>((x + 1) * c.factor, c.n[0]); ++i, ++count)
                sum += in.get(i, j, k);
          ASSERT_DOUBLE_EQ(out.get(x, y, z), sum / count) << x << "," << y << "," << z;
        }
  }
}

TEST(Bin, IntegerModesRoundTheirMeans) {
  TestImage in(2, 2, 1, 0), out;  // 8-bit
  // The other two pixels stay 0, so the mean is 3/4. Truncation would store 0.
  in.set(0, 0, 0, 1);
  in.set(1, 0, 0, 2);
  lmrcImageBin(out, in, 2, 0);
  EXPECT_EQ(out->Header.Cont.Mode, 0);
  EXPECT_EQ(out.get(0, 0, 0), 1);  // 0.75 rounds to 1
}

TEST(Window, CutsAndPadsAboutTheCentre) {
  TestImage in(6, 5, 1, mrcFloatImage);
  // The values run from 1 to 46, so a source pixel can't be mistaken for the padding, -7.
  in.fillWith([](long x, long y, long) { return 1 + x + 10 * y; });
  struct Case {
    long n[3], c[3];
  };
  // A cut inside the image, padding on all sides, a window hanging over a corner, and a window
  // with more sections than the input.
  for (const Case& c : {Case{{4, 3, 1}, {3, 2, 0}}, Case{{9, 8, 1}, {3, 2, 0}}, Case{{3, 3, 1}, {0, 4, 0}},
                        Case{{2, 2, 3}, {5, 0, 0}}}) {
    TestImage out;
    lmrcImageWindow(out, in, c.n[0], c.n[1], c.n[2], c.c[0], c.c[1], c.c[2], -7.0, 0);
    for (long z = 0; z < c.n[2]; ++z)
      for (long y = 0; y < c.n[1]; ++y)
        for (long x = 0; x < c.n[0]; ++x) {
          // Output pixel n / 2 lands on the given centre, for odd and even boxes alike. With 4
          // pixels about 3, x = 0 reads source 1 and x = 2 reads source 3. With 3 sections about
          // 0, only z = 1 meets the single input section.
          const long sx = x - c.n[0] / 2 + c.c[0], sy = y - c.n[1] / 2 + c.c[1], sz = z - c.n[2] / 2 + c.c[2];
          const bool inside = sx >= 0 && sx < 6 && sy >= 0 && sy < 5 && sz == 0;
          ASSERT_EQ(out.get(x, y, z), inside ? 1 + sx + 10 * sy : -7.0) << x << "," << y << "," << z;
        }
  }
}

TEST(ResampleDeathTest, Messages) {
  // in has two sections, so asking for three in section-wise mode must fail.
  TestImage ft(8, 8, 1, mrcComplexFloatFT), in(8, 8, 2, mrcFloatImage);
  struct Case {
    std::function<void(mrcImage*)> call;
    const char* message;
  };
  // The box of 100000 x 100000 has sides that fit an int, but its 10^10 pixels exceed a 32-bit
  // count.
  const Case cases[] = {
      {[&](mrcImage* o) { lmrcImageFourierResize(o, ft, 4, 4, 1, 0); },
       "Not supported mrcImageMode in lmrcImageFourierResize: 4\n"},
      {[&](mrcImage* o) { lmrcImageFourierResize(o, in, 0, 4, 1, 0); },
       "lmrcImageFourierResize: new box 0 x 4 x 1 is not possible\n"},
      {[&](mrcImage* o) { lmrcImageFourierResize(o, in, 4, 4, 3, lmrcImageResampleSectionWise); },
       "lmrcImageFourierResize: new box 4 x 4 x 3 is not possible\n"},
      {[&](mrcImage* o) { lmrcImageFourierResize(o, in, 100000, 100000, 1, 0); },
       "lmrcImageFourierResize: new box 100000 x 100000 x 1 is not possible\n"},
      {[&](mrcImage* o) { lmrcImageBin(o, ft, 2, 0); }, "Not supported mrcImageMode in lmrcImageBin: 4\n"},
      {[&](mrcImage* o) { lmrcImageBin(o, in, 0, 0); }, "lmrcImageBin: factor 0 is not possible\n"},
      {[&](mrcImage* o) { lmrcImageWindow(o, in, 4, -1, 1, 0, 0, 0, 0, 0); },
       "lmrcImageWindow: box 4 x -1 x 1 is not possible\n"},
      {[&](mrcImage* o) { lmrcImageWindow(o, ft, 4, 4, 1, 0, 0, 0, 0, 0); },
       "Not supported mrcImageMode in lmrcImageWindow: 4\n"},
  };
  for (const Case& c : cases) {
    // The output is made inside the statement, so each call gets a fresh record in the child
    // process that exits.
    EXPECT_EXIT({ TestImage o; c.call(o); }, ::testing::ExitedWithCode(1), exactly(c.message)) << c.message;
  }
}

}  // namespace
