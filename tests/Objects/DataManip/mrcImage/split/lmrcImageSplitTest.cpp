// Splitting: tile counts and order, dropped remainders, whole-axis sizes,
// names and their limits, every mode against the pixel services.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "lmrcImageSplit.h"
#include "mrcImage.h"
#include "testImage.h"

namespace {

::testing::Matcher<const std::string&> exactly(const std::string& text) {
  // A string matcher demands equality, so the death tests below compare the whole of stderr and
  // extra output fails them too; a plain string would be taken as a regular expression to search
  // for.
  return ::testing::Matcher<const std::string&>(text);
}

// The caller's side of a split: releases tiles, names and arrays.
struct Split {
  // Starts zeroed, so the destructor finds no tiles and only null arrays if no split was run.
  lmrcImageSplitInfo info{};
  // The two texts are kept as pointers, not copied, so they must outlive this object.
  Split(int sx, int sy, int sz, const char* filename = nullptr, const char* suffix = nullptr) {
    info.Size = {sx, sy, sz};
    info.filename = filename;
    info.suffix = suffix;
  }
  ~Split() {
    // Tiles and names go before the arrays that hold them. A name may be null, which free accepts.
    for (int i = 0; i < info.N; ++i) {
      mrcImageFree(&info.Out[i], "");
      std::free(info.FileName[i]);
    }
    std::free(info.Out);
    std::free(info.FileName);
  }
  mrcImage* tile(int i) { return &info.Out[i]; }
};

// A pixel of a tile through the services.
double at(mrcImage* image, long x, long y, long z, mrcPixelDataType part = mrcPixelRePart) {
  return mrcPixelDataGet(image, x, y, z, nullptr, part, mrcPixelHowNearest);
}

const mrcImageParaTypeIntegerCoord& sizeOf(const mrcImage* image) { return image->Header.Cont.N; }

TEST(Split, HundredBySixtyFourIntoThirtyTwoSquareTiles) {
  TestImage in(100, 64, 1, mrcFloatImage);
  // With x below 100 every pixel has its own value, which tells its input column and row. The
  // largest, 63099, is still exact in a float.
  in.fillWith([](long x, long y, long) { return x + 1000.0 * y; });
  Split s(32, 32, 0, "tile", "%d-%d-%d");
  lmrcImageSplit(in, &s.info, 0);
  // 100 / 32 gives 3 columns of tiles and drops the last 4 pixel columns; 64 / 32 gives 2 rows; z
  // is one whole-axis layer, so 3 x 2 x 1 = 6.
  ASSERT_EQ(s.info.N, 6);
  EXPECT_EQ(s.info.Size.z, 0) << "the caller's Size is not changed";
  for (int t = 0; t < 6; ++t) {
    // Undoes the tile order, x fastest: t = 5 gives ix = 2, iy = 1.
    const int ix = t % 3, iy = t / 3;
    mrcImage* tile = s.tile(t);
    ASSERT_EQ(sizeOf(tile).x, 32);
    ASSERT_EQ(sizeOf(tile).y, 32);
    ASSERT_EQ(sizeOf(tile).z, 1);
    EXPECT_EQ(s.info.FileName[t], "tile." + std::to_string(ix) + "-" + std::to_string(iy) + "-0");
    for (long y = 0; y < 32; ++y)
      for (long x = 0; x < 32; ++x)
        ASSERT_EQ(at(tile, x, y, 0), (32 * ix + x) + 1000.0 * (32 * iy + y)) << t << ": " << x << "," << y;
  }
  EXPECT_STREQ(s.info.FileName[5], "tile.2-1-0");
  EXPECT_EQ(at(s.tile(1), 0, 0, 0), 32) << "tile 1 starts at input column 32";
}

TEST(Split, SizesOfZeroOrLessTakeTheWholeAxis) {
  TestImage in(5, 4, 3, mrcShortImage);
  // Values run from -200 to 34, so the sign has to survive in the short mode as well.
  in.fillWith([](long x, long y, long z) { return x + 10 * y + 100 * z - 200; });
  Split s(0, -1, 0);
  lmrcImageSplit(in, &s.info, 0);
  ASSERT_EQ(s.info.N, 1);
  mrcImage* tile = s.tile(0);
  ASSERT_EQ(sizeOf(tile).x, 5);
  ASSERT_EQ(sizeOf(tile).y, 4);
  ASSERT_EQ(sizeOf(tile).z, 3);
  EXPECT_EQ(s.info.FileName[0], nullptr);
  for (long z = 0; z < 3; ++z)
    for (long y = 0; y < 4; ++y)
      for (long x = 0; x < 5; ++x) ASSERT_EQ(at(tile, x, y, z), in.get(x, y, z));
}

TEST(Split, ThreeDimensionalTilesInOrderXFastest) {
  TestImage in(4, 4, 4, mrcFloatImage);
  // One decimal digit per axis makes a misplaced tile readable from the value. The check below
  // reads the last pixel of each tile: tile 3 starts at (2, 0, 2), so its pixel (1, 3, 1) is input
  // (3, 3, 3), which is 333.
  in.fillWith([](long x, long y, long z) { return x + 10 * y + 100 * z; });
  Split s(2, 4, 2);
  lmrcImageSplit(in, &s.info, 0);
  ASSERT_EQ(s.info.N, 4);  // 2 x 1 x 2
  // (ix, iz): tile index iz * 2 + ix, first pixel (2 ix, 0, 2 iz).
  for (int t = 0; t < 4; ++t) EXPECT_EQ(at(s.tile(t), 1, 3, 1), (2 * (t % 2) + 1) + 30 + 100 * (2 * (t / 2) + 1));
}

TEST(Split, TileLargerThanTheImageGivesNoTile) {
  TestImage in(10, 10, 1, mrcFloatImage);
  // 10 / 11 is 0 tiles along x, and that empties the product although two tiles would fit along y.
  Split s(11, 5, 0, "tile", "%d");
  lmrcImageSplit(in, &s.info, 0);
  EXPECT_EQ(s.info.N, 0);
}

TEST(Split, NamesNeedBothBaseAndSuffix) {
  TestImage in(4, 2, 1, mrcFloatImage);
  for (const auto& [filename, suffix] : {std::pair<const char*, const char*>{"tile", nullptr},
                                         {nullptr, "%d-%d-%d"}, {nullptr, nullptr}}) {
    Split s(2, 2, 1, filename, suffix);
    lmrcImageSplit(in, &s.info, 0);
    // The tiles are still made without names; only the FileName entries stay null.
    ASSERT_EQ(s.info.N, 2);
    EXPECT_EQ(s.info.FileName[0], nullptr);
    EXPECT_EQ(s.info.FileName[1], nullptr);
  }
}

TEST(Split, SuffixFormatsOfIntegers) {
  TestImage in(4, 2, 1, mrcFloatImage);
  // Tile 1 has indices (1, 0, 0): %03d gives 001, %-2x pads 0 on the right to two characters, and
  // %% gives one percent sign.
  Split s(2, 2, 1, "t", "%03d_%-2x|%%%c");
  lmrcImageSplit(in, &s.info, 0);
  ASSERT_EQ(s.info.N, 2);
  EXPECT_STREQ(s.info.FileName[1], "t.001_0 |%");  // %c of iz = 0 ends the text
}

// The longest name is 1023 characters: a base of 1017 and ".0-0-0".
TEST(SplitDeathTest, NamesThatDoNotFitAreRefusedWhole) {
  TestImage in(2, 2, 1, mrcFloatImage);
  // One more character in the base makes the name 1018 + 6 = 1024 long, just past the limit.
  const std::string fits(1017, 'a'), tooLong(1018, 'a');
  {
    Split s(0, 0, 0, fits.c_str(), "%d-%d-%d");
    lmrcImageSplit(in, &s.info, 0);
    ASSERT_EQ(s.info.N, 1);
    EXPECT_EQ(s.info.FileName[0], fits + ".0-0-0");
  }
  // The statement runs in a child process, so the exit ends only the child, and the Split has to
  // be built inside it.
  EXPECT_EXIT(
      {
        Split s(0, 0, 0, tooLong.c_str(), "%d-%d-%d");
        lmrcImageSplit(in, &s.info, 0);
      },
      ::testing::ExitedWithCode(1),
      exactly("Name of tile (0, 0, 0) is longer than 1023 characters in lmrcImageSplit\n"));
  // Here the length comes from the field width, not the base: "t", the dot and 1030 columns make
  // 1032 characters.
  EXPECT_EXIT(
      {
        Split s(0, 0, 0, "t", "%1030d");
        lmrcImageSplit(in, &s.info, 0);
      },
      ::testing::ExitedWithCode(1),
      exactly("Name of tile (0, 0, 0) is longer than 1023 characters in lmrcImageSplit\n"));
}

TEST(SplitDeathTest, SuffixesThatReadOtherArgumentsAreRefused) {
  TestImage in(2, 2, 1, mrcFloatImage);
  // The arguments are three ints. These suffixes want a pointer, a fourth value, an extra width, a
  // long or a double, or end in a lone percent sign.
  for (const char* suffix : {"%s", "%d-%d-%d-%d", "%*d", "%ld", "%f", "%n", "50%"}) {
    EXPECT_EXIT(
        {
          Split s(0, 0, 0, "t", suffix);
          lmrcImageSplit(in, &s.info, 0);
        },
        ::testing::ExitedWithCode(1),
        exactly(std::string("Not supported suffix format in lmrcImageSplit: ") + suffix + "\n"))
        << suffix;
  }
}

// Every mode against the services as the reference: each tile is what
// reading the input's real part at every tile position and writing it into
// a new tile of the same mode gives (Fourier-half tiles included, where the
// services address frequencies and drop writes to the unstored half).
class SplitModes : public ::testing::TestWithParam<int> {};

TEST_P(SplitModes, TilesAreWhatThePixelServicesMake) {
  const int mode = GetParam();
  TestImage in(6, 4, 2, mode);
  const bool complex = in->BandPerPixel == 2;
  for (long z = 0; z < 2; ++z)
    for (long y = 0; y < 4; ++y)
      for (long x = 0; x < 6; ++x) {
        // Values run from 1 to 58 and differ at every position, since 7 exceeds the largest x and
        // 31 exceeds the largest x + 7 * y, which is 26.
        in.set(x, y, z, 1 + x + 7 * y + 31 * z);
        // A nonzero imaginary part shows up if it leaks into a tile, because the expected tile
        // below is written from real parts only.
        if (complex) in.set(x, y, z, -(x + y + z) - 0.5, mrcPixelImPart);
      }
  Split s(3, 2, 1);
  lmrcImageSplit(in, &s.info, 0);
  ASSERT_EQ(s.info.N, 8);
  for (int t = 0; t < 8; ++t) {
    // First input pixel of tile t, x fastest: t = 5 gives (3, 0, 1).
    const long x0 = 3 * (t % 2), y0 = 2 * ((t / 2) % 2), z0 = t / 4;
    TestImage expected(3, 2, 1, mode);
    for (long x = 0; x < 3; ++x)
      for (long y = 0; y < 2; ++y) expected.set(x, y, 0, in.get(x0 + x, y0 + y, z0));
    mrcImage* tile = s.tile(t);
    EXPECT_EQ(tile->Header.Cont.Mode, mode);
    for (long y = 0; y < 2; ++y)
      for (long x = 0; x < 3; ++x) {
        ASSERT_EQ(at(tile, x, y, 0), expected.get(x, y, 0)) << t << ": " << x << "," << y;
        // The imaginary part is compared in every mode, so real modes must also answer this
        // request as the reference image does.
        ASSERT_EQ(at(tile, x, y, 0, mrcPixelImPart), expected.get(x, y, 0, mrcPixelImPart));
      }
  }
}

INSTANTIATE_TEST_SUITE_P(AllModes, SplitModes,
                         ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 101, 102, 103, 104, 1003, 1004,
                                           1103, 1104));

}  // namespace
