// Small map sets: block minima, the minimum filter with its periodic
// neighbours, one plane per listed map in list order, the header of the
// result, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <string>
#include <vector>

#include "lFETsmallMapSetCreate_forSimultaneousMinimization.h"
#include "listFiles.h"
#include "mrcImage.h"
#include "testImage.h"

namespace {

::testing::Matcher<const std::string&> exactly(const std::string& text) {
  return ::testing::Matcher<const std::string&>(text);
}

// A full angular map: scattered values 0 .. 996 plus an offset per map.
double mapValue(int map, long column, long row) {
  return ((column * 37 + row * 101 + map * 13) % 997) + 1000.0 * map;
}

void fillMap(TestImage& img, int map) {
  img.fillWith([map](long x, long y, long) { return mapValue(map, x, y); });
}

// The block minimum of map `map` at block (m, n), straight from mapValue.
double blockMin(int map, long m, long n, int ss) {
  double best = mapValue(map, m * ss, n * ss);
  for (long k = m * ss; k < (m + 1) * ss; ++k)
    for (long l = n * ss; l < (n + 1) * ss; ++l) best = std::min(best, mapValue(map, k, l));
  return best;
}

lFETsmallMapSetCreate_forSimultaneousMinimizationInfo settings(FILE* list, mrcImage* out, int ss,
                                                               int sr) {
  lFETsmallMapSetCreate_forSimultaneousMinimizationInfo info{};
  info.InML = list;
  info.Out = out;
  info.ss = ss;
  info.sr = sr;
  return info;
}

TEST(SmallMapSet, ThreeMapsGiveThreePlanesOfBlockMinima) {
  ListFiles files;
  std::string list;
  for (int a = 0; a < 3; ++a) {
    TestImage map(360, 360, 1, a == 1 ? mrcDoubleImage : mrcFloatImage);
    fillMap(map, a);
    if (a == 0) map->Header.Cont.Length = {2.5f, 2.5f, 2.5f};
    list += files.image("map" + std::to_string(a), map) + "\n";
  }
  TestImage out;
  lFETsmallMapSetCreate_forSimultaneousMinimization(settings(files.text(list), out, 10, 10), 0);
  ASSERT_EQ(out.n().x, 36);
  ASSERT_EQ(out.n().y, 18);
  ASSERT_EQ(out.n().z, 3);
  EXPECT_EQ(out->Header.Cont.Mode, mrcFloatImage);
  EXPECT_EQ(out->Header.Cont.Length.x, 2.5f);
  double lo = 1e30, hi = -1e30, sum = 0;
  for (int a = 0; a < 3; ++a)
    for (long j = 0; j < 18; ++j)
      for (long i = 0; i < 36; ++i) {
        const double v = blockMin(a, i, j, 10);
        ASSERT_EQ(out.get(i, j, a), v) << a << ": " << i << "," << j;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
      }
  EXPECT_FLOAT_EQ(out->Header.Cont.AMin, lo);
  EXPECT_FLOAT_EQ(out->Header.Cont.AMax, hi);
  EXPECT_FLOAT_EQ(out->Header.Cont.AMean, sum / (36 * 18 * 3));
}

TEST(SmallMapSet, SmallestValueLandsInItsBlock) {
  ListFiles files;
  TestImage map(360, 360, 1, mrcFloatImage);
  map.fill(5);
  map.set(5, 17, 0, -3);
  TestImage out;
  lFETsmallMapSetCreate_forSimultaneousMinimization(
      settings(files.text(files.image("map", map) + "\n"), out, 10, 10), 0);
  for (long j = 0; j < 18; ++j)
    for (long i = 0; i < 36; ++i) ASSERT_EQ(out.get(i, j, 0), i == 0 && j == 1 ? -3 : 5) << i << "," << j;
}

// R = 2: each pixel is the minimum over the 3 x 3 block minima around it,
// with columns and rows beyond the 36 x 36 block-minimum map taken from its
// other end.
TEST(SmallMapSet, ReachTwoTakesThreeByThreeNeighboursPeriodically) {
  ListFiles files;
  TestImage map(360, 360, 1, mrcFloatImage);
  fillMap(map, 0);
  map.set(355, 3, 0, -10);   // block (35, 0): seen from column 0
  map.set(183, 357, 0, -20); // block (18, 35): seen from row 0, columns 17 .. 19
  TestImage out;
  lFETsmallMapSetCreate_forSimultaneousMinimization(
      settings(files.text(files.image("map", map) + "\n"), out, 10, 20), 0);
  auto inter = [](long m, long n) {
    m = (m + 36) % 36;
    n = (n + 36) % 36;
    if (m == 35 && n == 0) return -10.0;
    if (m == 18 && n == 35) return -20.0;
    return blockMin(0, m, n, 10);
  };
  for (long j = 0; j < 18; ++j)
    for (long i = 0; i < 36; ++i) {
      double best = inter(i, j);
      for (long k = i - 1; k <= i + 1; ++k)
        for (long l = j - 1; l <= j + 1; ++l) best = std::min(best, inter(k, l));
      ASSERT_EQ(out.get(i, j, 0), best) << i << "," << j;
    }
  EXPECT_EQ(out.get(0, 0, 0), -10);
  EXPECT_EQ(out.get(0, 1, 0), -10);
  EXPECT_EQ(out.get(18, 0, 0), -20);
  EXPECT_EQ(out.get(17, 0, 0), -20);
}

// Maps of other sizes and modes, listed after a float map (whose mode the
// result takes): their block minima equal those of the 360 x 360
// whole-position reads of the services (smaller maps repeat, larger ones
// are cut; Fourier maps are read at their frequencies, real part).
TEST(SmallMapSet, AnyMapSizeAndModeReadsAsTheServicesRead) {
  struct Case {
    int nx, ny;
    mrcImageMode mode;
  };
  const Case cases[] = {{7, 5, mrcCharImage},        {361, 400, mrcShortImage},
                        {360, 13, mrcFloatImage},    {1, 1, mrcDoubleImage},
                        {90, 370, mrcComplexFloatFT}};
  const int ss = 40;
  for (const Case& c : cases) {
    ListFiles files;
    TestImage first(360, 360, 1, mrcFloatImage), map(c.nx, c.ny, 1, c.mode);
    first.fill(1000);
    // Smallest in the last row of every 50: a row left out shows.
    map.fillWith([](long x, long y, long) { return 200 - y % 50 - (x * 37) % 7; });
    TestImage out;
    const std::string list = files.image("first", first) + "\n" + files.image("map", map) + "\n";
    lFETsmallMapSetCreate_forSimultaneousMinimization(settings(files.text(list), out, ss, ss), 0);
    for (long n = 0; n < 360 / ss / 2; ++n)
      for (long m = 0; m < 360 / ss; ++m) {
        double best = 1e30;
        for (long k = m * ss; k < (m + 1) * ss; ++k)
          for (long l = n * ss; l < (n + 1) * ss; ++l) {
            double v;
            mrcPixelDataGet(map, k, l, 0, &v, mrcPixelRePart, mrcPixelHowNearest);
            best = std::min(best, v);
          }
        ASSERT_EQ(out.get(m, n, 1), best) << c.nx << "x" << c.ny << " mode " << c.mode << ": " << m << "," << n;
      }
  }
}

// A block's minimum is that of a scan of its pixels, columns outer and rows
// inner, seeded with its first pixel: a NaN first pixel stays, other NaNs
// are passed over, and of 0 and -0 the first met wins.
TEST(SmallMapSet, NaNsAndSignedZerosFollowTheColumnScan) {
  ListFiles files;
  TestImage map(360, 360, 1, mrcFloatImage);
  map.fill(5);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  map.set(0, 0, 0, nan);                        // block 0: NaN first pixel
  map.set(10, 0, 0, 1);
  map.set(21, 4, 0, nan);                       // block 2: NaN elsewhere
  map.set(22, 5, 0, 2);
  map.set(30, 0, 0, 0.0);                       // block 3: 0 first, -0 later
  map.set(31, 0, 0, -0.0);
  map.set(42, 0, 0, -0.0);                      // block 4: 0 in an earlier column,
  map.set(41, 3, 0, 0.0);                       // -0 in an earlier row
  TestImage out;
  lFETsmallMapSetCreate_forSimultaneousMinimization(
      settings(files.text(files.image("map", map) + "\n"), out, 10, 10), 0);
  EXPECT_TRUE(std::isnan(out.get(0, 0, 0)));
  EXPECT_EQ(out.get(1, 0, 0), 1);
  EXPECT_EQ(out.get(2, 0, 0), 2);
  EXPECT_EQ(out.get(3, 0, 0), 0);
  EXPECT_FALSE(std::signbit(out.get(3, 0, 0)));
  EXPECT_EQ(out.get(4, 0, 0), 0);
  EXPECT_FALSE(std::signbit(out.get(4, 0, 0)));
}

TEST(SmallMapSetDeathTest, Refusals) {
  ListFiles files;
  const std::string badSs =
      "Not supported ss in lFETsmallMapSetCreate_forSimultaneousMinimization: %d (it must divide 360)\n";
  for (int ss : {7, 0, -10, 720}) {
    char message[200];
    std::snprintf(message, sizeof message, badSs.c_str(), ss);
    EXPECT_EXIT(
        {
          TestImage out;
          lFETsmallMapSetCreate_forSimultaneousMinimization(
              settings(files.text("/nonexistent/map.mrc\n"), out, ss, 10), 0);
        },
        ::testing::ExitedWithCode(1), exactly(message))
        << ss;
  }
  EXPECT_EXIT(
      {
        TestImage out;
        lFETsmallMapSetCreate_forSimultaneousMinimization(settings(files.text(""), out, 10, 10), 0);
      },
      ::testing::ExitedWithCode(1),
      exactly("Empty map list in lFETsmallMapSetCreate_forSimultaneousMinimization\n"));
}

}  // namespace
