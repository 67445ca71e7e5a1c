// Contour extraction: the cell case table, slicing directions, periodic
// cells, linking order and the failure messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "contour.h"

namespace {

struct Seg {
  contourPoint start, end;
};

// Compares bits, not values: 0.0 and -0.0 differ, while a NaN equals a NaN of the same bits. Tests
// that demand identical results, NaN included, depend on this.
bool samePoint(const contourPoint& p, const contourPoint& q) {
  return std::memcmp(&p, &q, sizeof p) == 0;
}

// Copies a slice's lines into vectors and on the way checks the links that the copy would hide:
// each prev pointer, each line's last pointer and the stored counts.
std::vector<std::vector<Seg>> linesOf(const contourLines* slice) {
  std::vector<std::vector<Seg>> out;
  int64_t lineCount = 0;
  for (const contourLine* line = slice->first; line != nullptr; line = line->next) {
    std::vector<Seg> segs;
    const contourSegment* prev = nullptr;
    for (const contourSegment* s = line->first; s != nullptr; s = s->next) {
      EXPECT_EQ(s->prev, prev);
      segs.push_back({s->start, s->end});
      prev = s;
    }
    EXPECT_EQ(line->last, prev);
    EXPECT_EQ(line->count, static_cast<int64_t>(segs.size()));
    out.push_back(segs);
    lineCount++;
  }
  // A slice's count is the true number of its lines, unlike the count of a contour, which is one
  // less than its number of slices.
  EXPECT_EQ(slice->count, lineCount);
  return out;
}

// Checks the last pointer but not the count, which the tests on reuse look at separately.
std::vector<const contourLines*> slicesOf(const contour& c) {
  std::vector<const contourLines*> out;
  for (const contourLines* s = c.first; s != nullptr; s = s->next) out.push_back(s);
  if (!out.empty()) {
    EXPECT_EQ(c.last, out.back());
  }
  return out;
}

// A sampled map that owns its values.
struct Map {
  // map.data points into this vector, so the Map must live as long as its map is used, and a
  // copied Map would still point at the values of the original.
  std::vector<double> values;
  contourMap map{};
  Map(int64_t nx, int64_t ny, int64_t nz, const std::function<double(int64_t, int64_t, int64_t)>& f,
      contourPoint min = {0, 0, 0}, contourPoint delta = {1, 1, 1}) {
    values.resize(static_cast<size_t>(nx * ny * nz));
    // x runs fastest, as in the index i + nx * (j + ny * k). The fixed order also matters to
    // callers whose f draws random numbers.
    for (int64_t k = 0; k < nz; k++)
      for (int64_t j = 0; j < ny; j++)
        for (int64_t i = 0; i < nx; i++) values[i + nx * (j + ny * k)] = f(i, j, k);
    map.data = values.data();
    // Each axis holds the number of samples, the first and last coordinates and the step: 3
    // samples from 10 in steps of 2 end at 14.
    map.x = {nx, min.x, min.x + (nx - 1) * delta.x, delta.x};
    map.y = {ny, min.y, min.y + (ny - 1) * delta.y, delta.y};
    map.z = {nz, min.z, min.z + (nz - 1) * delta.z, delta.z};
  }
};

// Twice the signed area of a closed polyline in the (u, v) plane: negative
// when it runs clockwise.
double signedArea2(const std::vector<Seg>& line, double contourPoint::*u, double contourPoint::*v) {
  // Sums the cross products of start and end. The square (0,0), (0,1), (1,1), (1,0) gives 0 - 1 -
  // 1 + 0 = -2, clockwise. On an open line the result would depend on the origin. The member
  // pointers let one function serve all three slice planes.
  double area = 0;
  for (const Seg& s : line) area += s.start.*u * s.end.*v - s.end.*u * s.start.*v;
  return area;
}

// Which edge of the unit cell at the origin a point lies on.
char edgeOf(const contourPoint& p) {
  // Exact comparison works because a crossing on an edge keeps that edge's coordinate, 0 or 1,
  // unchanged. A point on a corner would count as W or E, as x is tested first.
  if (p.x == 0) return 'W';
  if (p.x == 1) return 'E';
  if (p.y == 0) return 'S';
  if (p.y == 1) return 'N';
  return '?';
}

void freeList(contourSegmentList* list) {
  // The next pointer is read before the segment is freed, and the list is emptied at the end so
  // that a test can fill it again.
  for (contourSegment* s = list->first; s != nullptr;) {
    contourSegment* n = s->next;
    free(s);
    s = n;
  }
  *list = contourSegmentList{};
}

// Releases the lines of a record that lives on the stack.
void releaseLines(const contourLines& lines) {
  contour owner{};
  // contourFree releases the slice record along with its lines, so the record has to be a heap
  // copy. The caller's own record keeps dangling pointers afterwards and must not be used again.
  owner.first = owner.last = static_cast<contourLines*>(malloc(sizeof(contourLines)));
  *owner.first = lines;
  // Cut off from any following slice, so that just this one is freed.
  owner.first->next = nullptr;
  contourFree(&owner);
}

// Corner values in the argument order of createContourALine, which goes round the cell from SW by
// way of NW and NE to SE.
struct CellCase {
  double SW, NW, NE, SE;
  const char* segments;  // start and end edge of each segment, in order
};

class CellTable : public ::testing::TestWithParam<CellCase> {};

TEST_P(CellTable, EmitsSegmentsInOrderAndDirection) {
  const CellCase& cell = GetParam();
  // flagContour is a global that decides where the two in-plane coordinates are stored. With 2
  // they go to x and y, which edgeOf reads, and the slice coordinate goes to z. Tests that call
  // the helpers directly must set it themselves.
  flagContour = 2;
  contourSegmentList list{};
  createContourALine(&list, cell.SW, cell.NW, cell.NE, cell.SE, 0, 0, 1, 1, 7);
  std::string got;
  for (const contourSegment* s = list.first; s != nullptr; s = s->next) {
    if (!got.empty()) got += ' ';
    got += edgeOf(s->start);
    got += edgeOf(s->end);
    EXPECT_EQ(s->start.z, 7);
    EXPECT_EQ(s->end.z, 7);
  }
  EXPECT_EQ(got, cell.segments);
  // A text of n segments has 3n - 1 letters and blanks: "ES WN" gives (5 + 1) / 3 = 2, and the
  // empty text gives 1 / 3, which is 0 in whole numbers.
  EXPECT_EQ(list.count, static_cast<int64_t>((got.size() + 1) / 3));
  freeList(&list);
}

// Signs SW NW NE SE; saddle rows are given with s > 0, s = 0 and s < 0.
INSTANTIATE_TEST_SUITE_P(
    AllSignPatterns, CellTable,
    ::testing::Values(CellCase{1, 1, 1, 1, ""}, CellCase{1, 1, 1, -1, "ES"},
                      CellCase{1, 1, -1, 1, "NE"}, CellCase{1, 1, -1, -1, "NS"},
                      CellCase{1, -1, 1, 1, "WN"}, CellCase{2, -1, 2, -1, "ES WN"},
                      CellCase{1, -1, 1, -1, "ES WN"}, CellCase{1, -2, 1, -2, "WS EN"},
                      CellCase{1, -1, -1, 1, "WE"}, CellCase{1, -1, -1, -1, "WS"},
                      CellCase{-1, 1, 1, 1, "SW"}, CellCase{-1, 1, 1, -1, "EW"},
                      CellCase{-1, 2, -1, 2, "SW NE"}, CellCase{-1, 1, -1, 1, "SW NE"},
                      CellCase{-2, 1, -2, 1, "SE NW"}, CellCase{-1, 1, -1, -1, "NW"},
                      CellCase{-1, -1, 1, 1, "SN"}, CellCase{-1, -1, 1, -1, "EN"},
                      CellCase{-1, -1, -1, 1, "SE"}, CellCase{-1, -1, -1, -1, ""},
                      CellCase{0, 0, 0, 0, ""}));

TEST(ContourCell, CrossingsInterpolateAlongEdges) {
  flagContour = 2;
  contourSegmentList list{};
  // Saddle with s = 0: P_E -> P_S, then P_W -> P_N, all at edge midpoints.
  createContourALine(&list, 1, -1, 1, -1, 0, 0, 1, 1, 0);
  ASSERT_EQ(list.count, 2);
  const contourSegment* first = list.first;
  const contourSegment* second = first->next;
  EXPECT_TRUE(samePoint(first->start, {1, 0.5, 0}));
  EXPECT_TRUE(samePoint(first->end, {0.5, 0, 0}));
  EXPECT_TRUE(samePoint(second->start, {0, 0.5, 0}));
  EXPECT_TRUE(samePoint(second->end, {0.5, 1, 0}));
  freeList(&list);

  // Origin and steps other than 0 and 1: the zero lies a quarter up.
  createContourALine(&list, -1, 3, 3, -1, 10, 20, 2, 4, 5);
  // Between -1 below and 3 above, the zero lies at 1/4 of the step of 4, so y = 20 + 1 = 21. The
  // line runs from the east edge, x = 10 + 2, to the west edge, x = 10.
  ASSERT_EQ(list.count, 1);
  EXPECT_TRUE(samePoint(list.first->start, {12, 21, 5}));
  EXPECT_TRUE(samePoint(list.first->end, {10, 21, 5}));
  freeList(&list);
}

TEST(ContourCell, CornerAtLevelCountsAsAbove) {
  flagContour = 2;
  contourSegmentList list{};
  createContourALine(&list, 0, -1, -1, -1, 0, 0, 1, 1, 0);
  ASSERT_EQ(list.count, 1);  // row + - - -: P_W -> P_S, both next to corner SW
  const contourSegment* s = list.first;
  EXPECT_EQ(s->start.x, 0);
  EXPECT_GT(s->start.y, 0);
  // The crossing is expected just off the corner, yet by less than the tolerance of about 1.18e-37
  // that naiveLink joins with, so such an offset does not break a line apart.
  EXPECT_LT(s->start.y, 1e-37);
  EXPECT_EQ(s->end.y, 0);
  EXPECT_GT(s->end.x, 0);
  EXPECT_LT(s->end.x, 1e-37);
  freeList(&list);
}

TEST(ContourCell, NotANumberSkipsTheCellWithAMessage) {
  flagContour = 2;
  contourSegmentList list{};
  ::testing::internal::CaptureStderr();
  createContourALine(&list, 1, NAN, 2, -1, 0, 0, 1, 1, 0);
  // The message lists the corners as SW, NW, SE, NE, which is not the argument order: the 2 passed
  // third is printed last.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Something Wrong in createContourLine:1.000000,nan,-1.000000,2.000000\n");
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.first, nullptr);
  // The skipped cell must leave the list fit for further cells.
  createContourALine(&list, 1, -1, -1, -1, 0, 0, 1, 1, 0);
  EXPECT_EQ(list.count, 1);
  freeList(&list);
}

TEST(ContourPlacement, EachDirectionStoresItsOwnOrder) {
  const struct {
    int flag;
    contourPoint start, end;
  } cases[] = {{0, {5, 1, 2}, {5, 3, 4}}, {1, {2, 5, 1}, {4, 5, 3}}, {2, {1, 2, 5}, {3, 4, 5}}};
  for (const auto& c : cases) {
    flagContour = c.flag;
    contourSegmentList list{};
    // The first four numbers are the start and end as (u, v) pairs and the 5 is the slice
    // coordinate. The slice coordinate goes to axis flag, u to axis (flag + 1) % 3 and v to (flag
    // + 2) % 3; for flag 1 the start u = 1, v = 2 becomes z = 1, x = 2.
    appendContourLine0(&list, 1, 2, 3, 4, 5);
    EXPECT_TRUE(samePoint(list.first->start, c.start)) << "flag " << c.flag;
    EXPECT_TRUE(samePoint(list.first->end, c.end)) << "flag " << c.flag;
    freeList(&list);
  }
}

TEST(Contour, SlicesWhollyAboveOrBelowHaveNoLines) {
  // The value 0.0 equals the level and counts as above, so it gives no crossing either.
  for (double value : {5.0, -5.0, 0.0}) {
    Map m(4, 4, 3, [&](int64_t, int64_t, int64_t) { return value; });
    contour c{};
    createContour(&c, 2, 0.0, m.map);
    const auto slices = slicesOf(c);
    // A slice without lines still gets its record, which keeps slices and samples along the axis
    // in step.
    ASSERT_EQ(slices.size(), 3u);
    for (const contourLines* s : slices) {
      EXPECT_EQ(s->count, 0);
      EXPECT_EQ(s->first, nullptr);
      EXPECT_EQ(s->last, nullptr);
    }
    contourFree(&c);
  }
}

TEST(Contour, BumpGivesOneClosedClockwiseLine) {
  // The peak is the sample (3, 3). On the border the value is at most exp(-9 / 4), about 0.11, so
  // the periodic cells cross nothing and the line closes inside the map.
  Map m(7, 7, 1, [](int64_t i, int64_t j, int64_t) {
    return std::exp(-((i - 3.0) * (i - 3.0) + (j - 3.0) * (j - 3.0)) / 4);
  });
  contour c{};
  createContour(&c, 2, 0.5, m.map);
  const auto slices = slicesOf(c);
  ASSERT_EQ(slices.size(), 1u);
  const auto lines = linesOf(slices[0]);
  ASSERT_EQ(lines.size(), 1u);
  const auto& line = lines[0];
  ASSERT_GE(line.size(), 4u);
  // Neighbouring cells must find the crossing on their shared edge to the very same bits, not just
  // within the linking tolerance.
  for (size_t i = 1; i < line.size(); i++) EXPECT_TRUE(samePoint(line[i - 1].end, line[i].start));
  EXPECT_TRUE(samePoint(line.back().end, line.front().start));
  // Clockwise in (x, y) keeps the higher values on the right of the direction of travel.
  EXPECT_LT(signedArea2(line, &contourPoint::x, &contourPoint::y), 0);
  for (const Seg& s : line) {
    const double r2 = (s.start.x - 3) * (s.start.x - 3) + (s.start.y - 3) * (s.start.y - 3);
    // exp(-r2 / 4) = 0.5 gives r2 = 4 ln 2, about 2.77; the wide tolerance allows for straight
    // interpolation between samples.
    EXPECT_NEAR(r2, 4 * std::log(2.0), 0.5);
  }
  contourFree(&c);
}

TEST(Contour, PeriodicCellsContinuePastTheLastSample) {
  // u.n = 5 by v.n = 4; only the last column a = 4 lies above the level.
  Map m(5, 4, 1, [](int64_t i, int64_t, int64_t) { return i == 4 ? 1.0 : -1.0; });
  contour c{};
  createContour(&c, 2, 0.0, m.map);
  const auto slices = slicesOf(c);
  ASSERT_EQ(slices.size(), 1u);
  const auto lines = linesOf(slices[0]);
  // At a = 3.5 the segments run up in v, each ending where the next one starts, and join into one
  // line. At a = 4.5, where column 4 meets column 0 again, they run down: an end then matches the
  // start of a segment already taken, so four lines of one segment remain.
  ASSERT_EQ(lines.size(), 5u);
  ASSERT_EQ(lines[0].size(), 4u);
  for (int b = 0; b < 4; b++) {
    EXPECT_TRUE(samePoint(lines[0][b].start, {3.5, double(b), 0}));
    // The fourth cell ends at 4 and not back at 0: coordinates go on past the last sample, so the
    // line does not close on itself.
    EXPECT_TRUE(samePoint(lines[0][b].end, {3.5, double(b + 1), 0}));
  }
  for (int b = 0; b < 4; b++) {
    ASSERT_EQ(lines[1 + b].size(), 1u);
    EXPECT_TRUE(samePoint(lines[1 + b][0].start, {4.5, double(b + 1), 0}));
    EXPECT_TRUE(samePoint(lines[1 + b][0].end, {4.5, double(b), 0}));
  }
  contourFree(&c);
}

TEST(Contour, SlicingAcrossXCutsSlicesOfYByZ) {
  // 3 x 4 x 5 samples, value = y index: every slice crosses at y = 1.5
  // (cells running up z, 5 of them with the periodic one) and at y = 3.5
  // in the periodic cells, running down z.
  Map m(3, 4, 5, [](int64_t, int64_t j, int64_t) { return double(j); }, {10, 0, 0}, {2, 1, 1});
  contour c{};
  createContour(&c, 0, 1.5, m.map);
  const auto slices = slicesOf(c);
  ASSERT_EQ(slices.size(), 3u);
  EXPECT_EQ(c.count, 2);
  for (size_t s = 0; s < slices.size(); s++) {
    const double x = 10 + 2.0 * s;
    const auto lines = linesOf(slices[s]);
    // One joined line at y = 1.5 and five single segments at y = 3.5. The second crossing lies
    // between sample 3, value 3, and the wrapped sample 0, value 0, where 1.5 is halfway.
    ASSERT_EQ(lines.size(), 6u);
    ASSERT_EQ(lines[0].size(), 5u);
    EXPECT_TRUE(samePoint(lines[0].front().start, {x, 1.5, 0}));
    EXPECT_TRUE(samePoint(lines[0].back().end, {x, 1.5, 5}));
    for (size_t l = 1; l < lines.size(); l++) {
      ASSERT_EQ(lines[l].size(), 1u);
      EXPECT_TRUE(samePoint(lines[l][0].start, {x, 3.5, double(l)}));
      EXPECT_TRUE(samePoint(lines[l][0].end, {x, 3.5, double(l - 1)}));
    }
  }
  contourFree(&c);
}

TEST(Contour, EachDirectionPlacesPointsAroundTheSameSample) {
  // One sample above the level at index (2, 2, 2), coordinates (2, 102, 1002).
  Map m(5, 5, 5, [](int64_t i, int64_t j, int64_t k) { return i == 2 && j == 2 && k == 2 ? 1.0 : -1.0; },
        {0, 100, 1000});
  const contourPoint centre{2, 102, 1002};
  // axis[flag] is the coordinate across the slices; the two after it, counted modulo 3, are the
  // slice's u and v.
  double contourPoint::*const axis[3] = {&contourPoint::x, &contourPoint::y, &contourPoint::z};
  for (int flag = 0; flag < 3; flag++) {
    contour c{};
    createContour(&c, flag, 0.0, m.map);
    // createContour itself sets the global direction that the point placement reads.
    EXPECT_EQ(flagContour, flag);
    const auto slices = slicesOf(c);
    ASSERT_EQ(slices.size(), 5u);
    for (int s = 0; s < 5; s++) {
      const auto lines = linesOf(slices[s]);
      if (s != 2) {
        EXPECT_TRUE(lines.empty());
        continue;
      }
      ASSERT_EQ(lines.size(), 1u);
      // Each of the four cells that meet at the raised sample cuts off one corner.
      ASSERT_EQ(lines[0].size(), 4u);
      EXPECT_TRUE(samePoint(lines[0].back().end, lines[0].front().start));
      for (const Seg& seg : lines[0]) {
        EXPECT_EQ(seg.start.*axis[flag], centre.*axis[flag]) << "flag " << flag;
        // From 1 at the sample to -1 at its neighbours the zero lies halfway, half a step away.
        for (int a = 0; a < 3; a++) EXPECT_LE(std::fabs(seg.start.*axis[a] - centre.*axis[a]), 0.5);
      }
      // Clockwise in the slice's own (u, v) plane.
      EXPECT_LT(signedArea2(lines[0], axis[(flag + 1) % 3], axis[(flag + 2) % 3]), 0);
    }
    contourFree(&c);
  }
}

TEST(Contour, CountHoldsSlicesMinusOneAndGrowsOnReuse) {
  Map m(3, 3, 5, [](int64_t, int64_t, int64_t) { return 1.0; });
  contour c{};
  createContour(&c, 2, 0.0, m.map);
  EXPECT_EQ(c.count, 4);
  EXPECT_EQ(slicesOf(c).size(), 5u);
  // A contour already in use is not cleared first: the second call appends five slices, and the
  // count goes from 4 to 4 + 5 = 9.
  createContour(&c, 2, 0.0, m.map);
  EXPECT_EQ(c.count, 9);
  EXPECT_EQ(slicesOf(c).size(), 10u);
  contourFree(&c);
  EXPECT_EQ(c.first, nullptr);
  EXPECT_EQ(c.last, nullptr);
  EXPECT_EQ(c.count, 0);
  contourFree(&c);  // harmless twice

  Map one(3, 3, 1, [](int64_t, int64_t, int64_t) { return 1.0; });
  createContour(&c, 2, 0.0, one.map);
  // The count is 0 for a single slice as well as for an empty contour, so only the first pointer
  // tells the two apart.
  EXPECT_EQ(c.count, 0);
  EXPECT_EQ(slicesOf(c).size(), 1u);
  contourFree(&c);
}

// The lines of a whole map against those its slices give one by one
// through createContourLines (the section filled as value minus level, the
// slice axes and coordinate as the direction table says): the same lines,
// segments and points to the bit, and the same messages, for every
// direction, on maps of rough values with samples at the level, not a
// number, infinite, grids of one sample along an axis or with steps that do
// not add up exactly, and rows of 64 samples or more.
TEST(Contour, WholeMapGivesTheLinesOfItsSlices) {
  // Ten entries, matching the range 0 to 9 of the distribution `special` that picks from them; the
  // two must change together.
  const double pick[] = {0.0, 1.0, -1.0, 0.25, -0.75, 1e-300, -1e-300, INFINITY, -INFINITY, NAN};
  struct Case {
    int64_t nx, ny, nz;
    contourPoint min, delta;
    double level;
    int specials;  // percent of samples taken from pick[]
  };
  const Case cases[] = {
      {9, 7, 6, {0, 0, 0}, {1, 1, 1}, 0.5, 0},
      {8, 8, 8, {-3.5, 2, 10}, {0.1, -0.7, 3}, 0.0, 30},
      {1, 5, 4, {0, 0, 0}, {1, 1, 1}, 0.25, 20},
      {6, 1, 3, {1, 1, 1}, {0.3, 0.3, 0.3}, 0.0, 20},
      {17, 13, 3, {0, 0, 0}, {1e-3, 7, 1}, 0.0, 5},
      {5, 4, 3, {0, 0, 0}, {1, 1, NAN}, 0.0, 10},
      // Rows of 64 samples and more.
      {70, 2, 64, {0, 0, 0}, {1, 1, 1}, 0.0, 3},
      {65, 66, 2, {-1, -1, -1}, {0.5, 0.5, 0.5}, 0.1, 3},
  };
  // The constant seed gives the same maps on each run, so a failure can be repeated.
  std::mt19937 random(17);
  std::uniform_real_distribution<double> rough(-1.0, 1.0);
  size_t segmentCount = 0, lineCount = 0;
  std::uniform_int_distribution<int> percent(0, 99), special(0, 9);
  for (size_t ci = 0; ci < sizeof cases / sizeof cases[0]; ci++) {
    const Case& k = cases[ci];
    Map m(k.nx, k.ny, k.nz,
          [&](int64_t, int64_t, int64_t) {
            return percent(random) < k.specials ? pick[special(random)] : rough(random);
          },
          k.min, k.delta);
    for (int flag = 0; flag < 3; flag++) {
      const std::string what = "case " + std::to_string(ci) + " flag " + std::to_string(flag);
      contour whole{};
      ::testing::internal::CaptureStderr();
      createContour(&whole, flag, k.level, m.map);
      // This capture has to end before the next one starts, as GoogleTest allows one capture of
      // stderr at a time.
      const std::string wholeMessages = ::testing::internal::GetCapturedStderr();

      // Slice by slice.
      const contourAxis axes[3] = {m.map.x, m.map.y, m.map.z};
      // The in-plane axes follow the slicing axis in cyclic order: for flag 1 the slices lie
      // across y, with u = z and v = x.
      const contourAxis across = axes[flag], u = axes[(flag + 1) % 3], v = axes[(flag + 2) % 3];
      const int64_t n[3] = {k.nx, k.ny, k.nz};
      std::vector<double> section(static_cast<size_t>(u.n * v.n));
      // The vector zero-initialises its records, so each slice starts as an empty list.
      std::vector<contourLines> expected(static_cast<size_t>(across.n));
      contourMap map = m.map;
      map.section = section.data();
      map.u = u;
      map.v = v;
      map.w = across.min;
      ::testing::internal::CaptureStderr();
      for (int64_t s = 0; s < across.n; s++) {
        for (int64_t b = 0; b < v.n; b++)
          for (int64_t a = 0; a < u.n; a++) {
            int64_t index[3];
            index[flag] = s;
            index[(flag + 1) % 3] = a;
            index[(flag + 2) % 3] = b;
            // Turns slice, column and row back into the map's own index. With flag 1, s = 2, a =
            // 3, b = 4 the sample is x = 4, y = 2, z = 3.
            const int64_t at = index[0] + n[0] * (index[1] + n[1] * index[2]);
            // The level is taken off here because createContourLines gets no level and cuts at
            // zero.
            section[a + u.n * b] = m.values[at] - k.level;
          }
        createContourLines(&expected[s], map);
        // The coordinate is built up by repeated addition. min + s * delta can differ in the last
        // bits for a step such as 0.1, and the points below are compared to the bit.
        map.w += across.delta;
      }
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), wholeMessages) << what;

      const auto slices = slicesOf(whole);
      ASSERT_EQ(slices.size(), expected.size()) << what;
      for (size_t s = 0; s < slices.size(); s++) {
        const auto got = linesOf(slices[s]), want = linesOf(&expected[s]);
        // Sizes are asserted, not just expected, because the loops that follow index both sides
        // with the same number.
        ASSERT_EQ(got.size(), want.size()) << what << " slice " << s;
        for (size_t l = 0; l < got.size(); l++) {
          ASSERT_EQ(got[l].size(), want[l].size()) << what << " slice " << s << " line " << l;
          segmentCount += got[l].size();
          lineCount++;
          for (size_t g = 0; g < got[l].size(); g++) {
            // The comparison by bits also covers the map whose z step is NaN, where == would fail
            // on equal results.
            EXPECT_TRUE(samePoint(got[l][g].start, want[l][g].start)) << what << " slice " << s;
            EXPECT_TRUE(samePoint(got[l][g].end, want[l][g].end)) << what << " slice " << s;
          }
        }
        releaseLines(expected[s]);
      }
      contourFree(&whole);
    }
  }
  // These two checks keep the comparison from passing on next to nothing: enough segments must
  // occur, and lines must average more than two segments.
  EXPECT_GT(segmentCount, 1000u) << "too few segments to compare";
  EXPECT_LT(lineCount, segmentCount / 2) << "too few joins to compare";
}

// A map with no samples along one in-plane axis gives empty slices, however
// long the other axis is.
TEST(Contour, SlicesWithoutSamplesHaveNoLines) {
  contourMap map{};
  // 2^40 samples along x would make a loop or a request for memory sized by x alone show up at
  // once. The data pointer stays null, since 2^40 * 0 leaves no sample to read.
  map.x = {INT64_C(1) << 40, 0, 1, 1};
  map.y = {0, 0, 1, 1};
  map.z = {3, 0, 1, 1};
  contour c{};
  createContour(&c, 2, 0.0, map);
  const auto slices = slicesOf(c);
  ASSERT_EQ(slices.size(), 3u);
  for (const contourLines* s : slices) EXPECT_EQ(s->first, nullptr);
  contourFree(&c);
}

TEST(ContourLink, MovingASegmentKeepsTheListSound) {
  flagContour = 2;
  contourSegmentList list{};
  // Segment i runs from x = i to i + 1, so start.x names the segment in all the checks below.
  for (int i = 0; i < 4; i++) appendContourLine0(&list, i, 0, i + 1, 0, 0);
  contourSegment* second = list.first->next;
  contourSegment* last = list.last;
  contourLine line{};
  // appendContourLine1 moves the segment that `current` points at, so it has to be set before each
  // call. This one comes from the middle, the next from the end and the third from the front.
  list.current = second;
  appendContourLine1(&line, &list);
  EXPECT_EQ(list.count, 3);
  EXPECT_EQ(list.first->next->start.x, 2);
  EXPECT_EQ(list.first->next->prev, list.first);
  list.current = last;
  appendContourLine1(&line, &list);
  EXPECT_EQ(list.last->start.x, 2);  // the list's end follows the removal
  EXPECT_EQ(list.last->next, nullptr);
  list.current = list.first;
  appendContourLine1(&line, &list);
  EXPECT_EQ(list.first->start.x, 2);
  EXPECT_EQ(list.first->prev, nullptr);
  EXPECT_EQ(line.count, 3);
  // The line keeps the order of the moves, 1, 3, 0, and not the order in the list.
  EXPECT_EQ(line.first->start.x, 1);
  EXPECT_EQ(line.first->next->start.x, 3);
  EXPECT_EQ(line.last->start.x, 0);
  EXPECT_EQ(line.last->prev, line.first->next);
  appendContourLine0(&list, 9, 9, 9, 9, 0);  // appending after removals
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(list.last->prev, list.first);
  freeList(&list);
  contourLines holder{};
  // contourFree releases line records too, so the line on the stack is copied into a heap record,
  // which then owns the three segments.
  holder.first = holder.last = static_cast<contourLine*>(malloc(sizeof(contourLine)));
  *holder.first = line;
  holder.count = 1;
  releaseLines(holder);
}

// Linking by the plain rule: scan the unlinked segments from the first for
// a start matching the line's end, take it, start again.
std::vector<std::vector<Seg>> naiveLink(std::vector<Seg> remaining) {
  const auto match = [](const contourPoint& p, const contourPoint& q) {
    const double tol = 1.1754943508222875e-37;
    // Each difference must be strictly below the tolerance. NaN fails such a test, and so does
    // infinity against infinity, whose difference is NaN, so points with these coordinates join
    // nothing.
    return std::fabs(p.x - q.x) < tol && std::fabs(p.y - q.y) < tol && std::fabs(p.z - q.z) < tol;
  };
  std::vector<std::vector<Seg>> lines;
  while (!remaining.empty()) {
    std::vector<Seg> line{remaining.front()};
    remaining.erase(remaining.begin());
    for (bool found = true; found;) {
      found = false;
      for (size_t k = 0; k < remaining.size(); k++) {
        // Of several matching starts, the first in list order wins. Erasing keeps the order of the
        // rest and removes the segment for good, so the search comes to an end.
        if (match(remaining[k].start, line.back().end)) {
          line.push_back(remaining[k]);
          remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(k));
          found = true;
          // The line now has a new end, so the scan starts again from the first remaining segment,
          // which may have been passed over before.
          break;
        }
      }
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(ContourLink, SameLinesAsThePlainScan) {
  // Mostly 0 and 1, so that many starts match; the rest test the tolerance
  // (1e-38 and 5e-38 match 0, 2e-37 does not), the boundary of 2^-60 and
  // values that are not finite.
  const double common[] = {0, 1};
  const double special[] = {-0.0, 1e-38, 5e-38, 2e-37, 1e-37, -1e-38, 2, 0x1p-60,
                            std::nextafter(0x1p-60, 0.0), 1.5, INFINITY, NAN};
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pickCommon(0, 1);
  // The range 0 to 11 matches the twelve entries of `special`.
  std::uniform_int_distribution<int> pickSpecial(0, 11);
  std::uniform_int_distribution<int> percent(0, 99);
  const auto coordinate = [&] {
    return percent(random) < 85 ? common[pickCommon(random)] : special[pickSpecial(random)];
  };
  for (int round = 0; round < 40; round++) {
    flagContour = 2;
    contourSegmentList list{};
    std::vector<Seg> segs;
    for (int i = 0; i < 150; i++) {
      // The append is there to link a new segment into the list; its zeros are overwritten at once
      // with points that no real cell would give.
      appendContourLine0(&list, 0, 0, 0, 0, 0);
      list.last->start = {coordinate(), coordinate(), coordinate()};
      list.last->end = {coordinate(), coordinate(), coordinate()};
      // A copy is kept for naiveLink, because createContourLine empties the list.
      segs.push_back({list.last->start, list.last->end});
    }
    contourLines lines{};
    createContourLine(&lines, &list);
    EXPECT_EQ(list.count, 0);
    // All segments have moved to `lines`, so the list needs no freeing and releaseLines frees
    // everything.
    EXPECT_EQ(list.first, nullptr);
    const auto expected = naiveLink(segs);
    EXPECT_LT(expected.size(), segs.size() / 2) << "too few joins to test the linking";
    const auto got = linesOf(&lines);
    ASSERT_EQ(got.size(), expected.size()) << "round " << round;
    for (size_t l = 0; l < got.size(); l++) {
      ASSERT_EQ(got[l].size(), expected[l].size()) << "round " << round << " line " << l;
      for (size_t s = 0; s < got[l].size(); s++) {
        EXPECT_TRUE(samePoint(got[l][s].start, expected[l][s].start));
        EXPECT_TRUE(samePoint(got[l][s].end, expected[l][s].end));
      }
    }
    releaseLines(lines);
  }
}

TEST(ContourDeathTest, RefusalsEndWithTheirMessage) {
  Map m(3, 4, 5, [](int64_t, int64_t, int64_t) { return 0.0; });
  // 2^40 * 2^40 = 2^80 does not fit into 64 bits. Such slices are refused even when the axis
  // across them has no samples and there would be no slice to fill.
  const struct {
    int flag;
    int64_t nx, ny, nz;
    const char* message;
    bool alone;  // false: the sanitizer may warn first about the huge request
  } cases[] = {
      {3, 3, 4, 5, "Not Supported contourFlag 3 in createContour\n", true},
      {-1, 3, 4, 5, "Not Supported contourFlag -1 in createContour\n", true},
      {2, 3, -4, 5, "Not Allocate Memory in createContour.\n", true},
      {0, 1, INT64_C(1) << 40, INT64_C(1) << 40, "Not Allocate Memory in createContour.\n", true},
      {2, INT64_C(1) << 40, INT64_C(1) << 40, 0, "Not Allocate Memory in createContour.\n", true},
      {0, 0, INT64_C(1) << 40, INT64_C(1) << 40, "Not Allocate Memory in createContour.\n", true},
      // Sizes that fit the arithmetic but not the memory.
      {0, 0, INT64_C(1) << 30, INT64_C(1) << 30, "Not Allocate Memory in createContour.\n", false},
  };
  for (const auto& c : cases) {
    // Each case changes the sizes in a fresh copy. The data still holds just 3 * 4 * 5 = 60
    // values, so the refusal has to come before samples are read by the new sizes.
    contourMap map = m.map;
    map.x.n = c.nx;
    map.y.n = c.ny;
    map.z.n = c.nz;
    contour result{};
    EXPECT_EXIT(createContour(&result, c.flag, 0.0, map), ::testing::ExitedWithCode(1),
                c.alone ? ::testing::Matcher<const std::string&>(::testing::Eq(c.message))
                        : ::testing::EndsWith(c.message));
  }
}

}  // namespace
