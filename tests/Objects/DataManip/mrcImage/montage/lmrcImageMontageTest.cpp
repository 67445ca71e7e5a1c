// Montage: tile placement, the fill of empty places, mean-shifted padding
// and clipping, edge-matched padding of a 3 x 3 layout, and the refusals
// with their timing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lmrcImageMontage.h"
#include "mrcImage.h"
#include "testImage.h"

namespace {

::testing::Matcher<const std::string&> exactly(const std::string& text) {
  return ::testing::Matcher<const std::string&>(text);
}

// `count` consecutive records, as the montage takes them.
struct ImageSet {
  std::vector<std::unique_ptr<TestImage>> owners;
  std::vector<mrcImage> records;
  ImageSet(int count, int nx, int ny, int nz, int mode) {
    for (int i = 0; i < count; ++i) owners.push_back(std::make_unique<TestImage>(nx, ny, nz, mode));
  }
  TestImage& operator[](int i) { return *owners[i]; }
  // The records laid out side by side; the pixel buffers stay with `owners`.
  mrcImage* gather() {
    records.clear();
    for (auto& o : owners) records.push_back(o->m);
    return records.data();
  }
};

lmrcImageMontageInfo montageInfo(int nx, int ny, int width, int height, float value) {
  lmrcImageMontageInfo info{};
  info.PadMode = lmrcImagePadModeByValue;
  info.PadInfo.Width = width;
  info.PadInfo.Height = height;
  info.PadInfo.Value = value;
  info.nx = nx;
  info.ny = ny;
  return info;
}

TEST(Montage, FourTilesGoRowByRowFromTheOrigin) {
  ImageSet set(4, 64, 64, 1, mrcFloatImage);
  for (int i = 0; i < 4; ++i) set[i].fillWith([i](long x, long y, long) { return 10000.0 * i + x + 64 * y; });
  set[0]->Header.Cont.Length = {3.0f, 3.0f, 3.0f};
  TestImage out;
  EXPECT_EQ(lmrcImageMontageCreate(out, set.gather(), 4, montageInfo(2, 2, 64, 64, 0), 0), 4);
  ASSERT_EQ(out.n().x, 128);
  ASSERT_EQ(out.n().y, 128);
  ASSERT_EQ(out.n().z, 1);
  EXPECT_EQ(out->Header.Cont.Length.x, 3.0f);
  for (long y = 0; y < 128; ++y)
    for (long x = 0; x < 128; ++x) {
      const int i = static_cast<int>((y / 64) * 2 + x / 64);
      ASSERT_EQ(out.get(x, y, 0), 10000.0 * i + x % 64 + 64 * (y % 64)) << x << "," << y;
    }
}

TEST(Montage, PlacesWithoutATileKeepTheFillValue) {
  ImageSet set(3, 4, 4, 1, mrcFloatImage);
  for (int i = 0; i < 3; ++i) set[i].fill(i + 1);
  TestImage out;
  lmrcImageMontageCreate(out, set.gather(), 3, montageInfo(2, 2, 6, 6, -5), 0);
  for (long y = 0; y < 12; ++y)
    for (long x = 0; x < 12; ++x) {
      const int i = static_cast<int>((y / 6) * 2 + x / 6);
      const long tx = x % 6, ty = y % 6;
      const bool image = i < 3 && tx >= 1 && tx < 5 && ty >= 1 && ty < 5;
      ASSERT_EQ(out.get(x, y, 0), image ? i + 1 : -5) << x << "," << y;
    }
}

TEST(Montage, TilesAreConvertedToTheFirstImagesMode) {
  ImageSet set(2, 2, 2, 1, mrcShortImage);
  TestImage floats(2, 2, 1, mrcFloatImage);
  floats.fill(2.6);
  set[0].fill(-3);
  mrcImage* in = set.gather();
  in[1] = floats.m;
  TestImage out;
  lmrcImageMontageCreate(out, in, 2, montageInfo(2, 1, 2, 2, 0), 0);
  EXPECT_EQ(out->Header.Cont.Mode, mrcShortImage);
  EXPECT_EQ(out.get(0, 0, 0), -3);
  EXPECT_EQ(out.get(3, 1, 0), 3);  // 2.6 rounded as a 16-bit pixel
}

// Mean shift: avgall is the mean of the header AMean values as passed in
// (1 and 3, deliberately stale), each tile's own mean is recomputed (5 and
// 20), so the padding values are 100 - (2 - 5) = 103 and 100 - (2 - 20) = 118.
TEST(Montage, ClippedPixelsTakeTheTilesShiftedPaddingValue) {
  for (const bool assigned : {false, true}) {
    ImageSet set(2, 4, 4, 1, mrcFloatImage);
    set[0].fill(2);
    set[0].set(0, 0, 0, 50);
    set[1].fill(20);
    set[0]->Header.Cont.AMean = 1;
    set[1]->Header.Cont.AMean = 3;
    lmrcImageMontageInfo info = montageInfo(2, 1, 6, 6, 100);
    info.flagNoAverage = 1;
    info.flagMaxValue = 1;
    info.MaxValue = 10;
    info.flagValueAssignedToMax = assigned;
    info.ValueAssignedToMax = -1;
    TestImage out;
    mrcImage* in = set.gather();
    lmrcImageMontageCreate(out, in, 2, info, 0);
    EXPECT_FLOAT_EQ(in[0].Header.Cont.AMean, 5);  // recomputed as a side effect
    EXPECT_FLOAT_EQ(in[1].Header.Cont.AMean, 20);
    const double clipped0 = assigned ? -1 : 103, clipped1 = assigned ? -1 : 118;
    for (long y = 0; y < 6; ++y)
      for (long x = 0; x < 6; ++x) {
        const bool image = x >= 1 && x < 5 && y >= 1 && y < 5;
        const bool two = image && !(x == 1 && y == 1);
        ASSERT_EQ(out.get(x, y, 0), two ? 2 : clipped0) << assigned << ": " << x << "," << y;
        ASSERT_EQ(out.get(x + 6, y, 0), clipped1) << assigned << ": " << x << "," << y;
      }
  }
}

TEST(Montage, WithoutClippingTheShiftOnlyMovesThePadding) {
  ImageSet set(2, 2, 2, 1, mrcFloatImage);
  set[0].fill(4);
  set[1].fill(8);
  lmrcImageMontageInfo info = montageInfo(2, 1, 4, 2, 10);
  info.flagNoAverage = 1;
  mrcImage* in = set.gather();
  in[0].Header.Cont.AMean = 4;
  in[1].Header.Cont.AMean = 8;
  TestImage out;
  lmrcImageMontageCreate(out, in, 2, info, 0);
  // avgall 6: padding 10 - (6 - 4) = 8 and 10 - (6 - 8) = 12.
  const double row[8] = {8, 4, 4, 8, 12, 8, 8, 12};
  for (long x = 0; x < 8; ++x) EXPECT_EQ(out.get(x, 0, 0), row[x]) << x;
}

// Nine images c * P with P(x, y) = 1 + y (4 x 4) and c = i + 1: the edge
// factors work out to f = 4 c / c4 in the bottom row, c / c4 in the middle
// and c / (4 c4) at the top, so the padding values are Value / 4, Value and
// 4 Value by row. The centre's header AMean is given stale at twice its
// value: the tiles before it (0 .. 3) read that and get half as much.
TEST(Montage, EdgeAveragingMatchesTheTilesOfAThreeByThreeLayout) {
  ImageSet set(9, 4, 4, 1, mrcFloatImage);
  for (int i = 0; i < 9; ++i) set[i].fillWith([i](long, long y, long) { return (i + 1) * (1.0 + y); });
  mrcImage* in = set.gather();
  in[4].Header.Cont.AMean = 2 * 12.5f;
  lmrcImageMontageInfo info = montageInfo(3, 3, 6, 6, 8);
  info.flagEdgeAverage = 1;
  info.EdgeAverageWindow = 1;
  TestImage out;
  lmrcImageMontageCreate(out, in, 9, info, 0);
  const double expected[9] = {1, 1, 1, 4, 8, 8, 32, 32, 32};
  for (int i = 0; i < 9; ++i) {
    const long sx = (i % 3) * 6, sy = (i / 3) * 6;
    EXPECT_NEAR(out.get(sx, sy, 0), expected[i], 1e-5) << "tile " << i;
    EXPECT_EQ(out.get(sx + 1, sy + 4, 0), (i + 1) * 4.0) << "tile " << i;
  }
}

TEST(MontageDeathTest, EightImagesAreRefusedAfterTheirEdgeMeans) {
  ImageSet set(8, 4, 4, 1, mrcFloatImage);
  for (int i = 0; i < 8; ++i) set[i].fill(1);
  lmrcImageMontageInfo info = montageInfo(3, 3, 4, 4, 0);
  info.flagEdgeAverage = 1;
  info.EdgeAverageWindow = 1;
  EXPECT_EXIT(
      {
        TestImage out;
        lmrcImageMontageCreate(out, set.gather(), 8, info, 0);
      },
      ::testing::ExitedWithCode(1), exactly("Not supported imageNum for Edge-Averaging: 8\n"));
  // The edge means of all eight come first: a last image the edge averager
  // refuses stops the call with its message instead.
  TestImage complex(4, 4, 1, mrcComplexFloatFT);
  mrcImage* in = set.gather();
  in[7] = complex.m;
  EXPECT_EXIT(
      {
        TestImage out;
        lmrcImageMontageCreate(out, in, 8, info, 0);
      },
      ::testing::ExitedWithCode(1), exactly("Not supported mrcImageMode in lmrcImageEdgeAverage: 4\n"));
}

TEST(MontageDeathTest, Refusals) {
  ImageSet set(2, 4, 4, 1, mrcFloatImage);
  TestImage map(4, 4, 2, mrcFloatImage);
  mrcImage* in = set.gather();
  in[1] = map.m;
  EXPECT_EXIT(
      {
        TestImage out;
        lmrcImageMontageCreate(out, in, 2, montageInfo(2, 1, 4, 4, 0), 0);
      },
      ::testing::ExitedWithCode(1), exactly("Not supported: Nz=2.000000\n"));
  struct Layout {
    int imageNum, nx, ny, width, height;
    const char* message;
  } layouts[] = {
      {0, 2, 2, 4, 4,
       "Not supported montage layout in lmrcImageMontageCreate: imageNum=0 nx=2 ny=2 Width=4 Height=4\n"},
      {1, 0, 2, 4, 4,
       "Not supported montage layout in lmrcImageMontageCreate: imageNum=1 nx=0 ny=2 Width=4 Height=4\n"},
      {1, 2, 2, 4, -1,
       "Not supported montage layout in lmrcImageMontageCreate: imageNum=1 nx=2 ny=2 Width=4 Height=-1\n"},
      {1, 70000, 1, 70000, 4,
       "Not supported montage layout in lmrcImageMontageCreate: imageNum=1 nx=70000 ny=1 Width=70000 "
       "Height=4\n"},
  };
  for (const Layout& l : layouts) {
    EXPECT_EXIT(
        {
          TestImage out;
          lmrcImageMontageCreate(out, in, l.imageNum, montageInfo(l.nx, l.ny, l.width, l.height, 0), 0);
        },
        ::testing::ExitedWithCode(1), exactly(l.message));
  }
}

}  // namespace
