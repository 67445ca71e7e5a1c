// Natural cubic spline tables: worked cases, an independent solution of a
// large table, the plane-curve pair, and rejected tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zemVector.h"

namespace {

// A float vector that frees itself.
struct Table {
  floatVector v;
  explicit Table(const std::vector<float>& values) {
    floatVectorInit(&v, values.size());
    std::copy(values.begin(), values.end(), v.data);
  }
  explicit Table(unsigned long n) { floatVectorInit(&v, n); }
  ~Table() { floatVectorFree(&v); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  floatVector* operator&() { return &v; }
  float& operator[](unsigned long i) { return v.data[i]; }
  std::vector<float> values() const { return std::vector<float>(v.data, v.data + v.size); }
};

// The cubic of interval k written out from the table's definition, for
// checking which interval serves a point outside the table.
double cubic(const std::vector<float>& x, const std::vector<float>& y,
             const std::vector<float>& z, size_t k, double at) {
  const double h = x[k + 1] - x[k];
  const double t = at - x[k];
  return y[k] + t * ((y[k + 1] - y[k]) / h - h * (2.0 * z[k] + z[k + 1]) +
                     t * (3.0 * z[k] + t * (z[k + 1] - z[k]) / h));
}

TEST(Spline, StraightLineGivesZeroTableAndTheLineEverywhere) {
  Table x({-2, -0.5f, 1, 4, 4.5f, 9});
  Table y(6);
  for (int i = 0; i < 6; ++i) y[i] = 0.5f * x[i] + 1.0f;
  Table z(std::vector<float>(6, 99.0f));
  lVectorSplineTableMake(&x, &y, &z);
  EXPECT_EQ(z.values(), std::vector<float>(6, 0.0f));
  for (double at : {-10.0, -2.0, -1.3, 0.0, 2.5, 4.25, 9.0, 20.0}) {
    EXPECT_NEAR(lVectorSpline(&x, &y, &z, at), 0.5 * at + 1.0, 1e-5) << at;
  }
}

TEST(Spline, ThreePointWorkedExample) {
  Table x({0, 1, 2});
  Table y({0, 1, 0});
  Table z(3);
  lVectorSplineTableMake(&x, &y, &z);
  EXPECT_EQ(z.values(), (std::vector<float>{0.0f, -0.5f, 0.0f}));
  EXPECT_EQ(lVectorSpline(&x, &y, &z, 1.0), 1.0);
  EXPECT_EQ(lVectorSpline(&x, &y, &z, 0.0), 0.0);
  // Symmetric about the middle point.
  EXPECT_DOUBLE_EQ(lVectorSpline(&x, &y, &z, 0.5), lVectorSpline(&x, &y, &z, 1.5));
}

TEST(Spline, PassesThroughItsPointsAndExtendsTheEndCubics) {
  const std::vector<float> xs{0.0f, 0.4f, 1.5f, 1.9f, 3.2f, 5.0f};
  const std::vector<float> ys{1.0f, -0.3f, 2.2f, 2.0f, -1.1f, 0.6f};
  Table x(xs), y(ys), z(xs.size());
  lVectorSplineTableMake(&x, &y, &z);
  const std::vector<float> zs = z.values();
  EXPECT_EQ(zs.front(), 0.0f);
  EXPECT_EQ(zs.back(), 0.0f);
  for (size_t j = 0; j < xs.size(); ++j) {
    EXPECT_NEAR(lVectorSpline(&x, &y, &z, xs[j]), ys[j], 1e-5) << j;
  }
  // Left of x1 the first cubic, right of x(n-2) the last one: no clamping.
  // (The reference forms its differences in double, hence the tolerance.)
  const size_t last = xs.size() - 2;
  for (double at : {-3.0, -0.2, 0.0, 0.3}) {
    const double expected = cubic(xs, ys, zs, 0, at);
    EXPECT_NEAR(lVectorSpline(&x, &y, &z, at), expected, 1e-6 * (1 + std::fabs(expected))) << at;
  }
  for (double at : {3.3, 5.0, 5.5, 9.0}) {
    const double expected = cubic(xs, ys, zs, last, at);
    EXPECT_NEAR(lVectorSpline(&x, &y, &z, at), expected, 1e-6 * (1 + std::fabs(expected))) << at;
  }
  // The second derivative is continuous: 6 z[j] on both sides of xj.
  for (size_t j = 1; j + 1 < xs.size(); ++j) {
    const double e = 1e-3;
    const double left = cubic(xs, ys, zs, j - 1, xs[j] - e) - 2 * cubic(xs, ys, zs, j - 1, xs[j]) +
                        cubic(xs, ys, zs, j - 1, xs[j] + e);
    EXPECT_NEAR(left / (e * e), 6.0 * zs[j], 1e-3) << j;
  }
}

// The natural spline in its textbook form: second derivatives M solved
// from h[i-1] M[i-1] + 2 (h[i-1] + h[i]) M[i] + h[i] M[i+1] = 6 (slope
// differences), here by eliminating from the last row upwards.
std::vector<double> secondDerivatives(const std::vector<double>& x, const std::vector<double>& y) {
  const size_t n = x.size();
  std::vector<double> sub(n), diag(n), super(n), rhs(n), m(n, 0.0);
  for (size_t i = 1; i + 1 < n; ++i) {
    const double hl = x[i] - x[i - 1];
    const double hr = x[i + 1] - x[i];
    sub[i] = hl;
    diag[i] = 2.0 * (hl + hr);
    super[i] = hr;
    rhs[i] = 6.0 * ((y[i + 1] - y[i]) / hr - (y[i] - y[i - 1]) / hl);
  }
  for (size_t i = n - 2; i > 1; --i) {  // clear the super-diagonal of row i - 1
    const double f = super[i - 1] / diag[i];
    diag[i - 1] -= f * sub[i];
    rhs[i - 1] -= f * rhs[i];
  }
  m[1] = rhs[1] / diag[1];
  for (size_t i = 2; i + 1 < n; ++i) m[i] = (rhs[i] - sub[i] * m[i - 1]) / diag[i];
  return m;
}

double textbookSpline(const std::vector<double>& x, const std::vector<double>& y,
                      const std::vector<double>& m, double at) {
  const size_t k = std::min<size_t>(
      std::upper_bound(x.begin(), x.end(), at) - x.begin() - 1, x.size() - 2);
  const double h = x[k + 1] - x[k];
  const double a = x[k + 1] - at;
  const double b = at - x[k];
  return (m[k] * a * a * a + m[k + 1] * b * b * b) / (6.0 * h) + (y[k] / h - m[k] * h / 6.0) * a +
         (y[k + 1] / h - m[k + 1] * h / 6.0) * b;
}

TEST(Spline, ThousandPointTableMatchesAnIndependentSolution) {
  const size_t n = 1000;
  Table x(n), y(n), z(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = static_cast<float>(10.0 * i / (n - 1) + 0.002 * std::sin(7.0 * i));
    // Ordinates kept away from zero: neighbouring values then differ by
    // less than a factor 2 and their single-precision difference is exact,
    // so the comparison measures the solution, not the input rounding.
    y[i] = static_cast<float>(2.0 + std::sin(x[i]) + 0.5 * std::cos(2.3 * x[i]));
  }
  lVectorSplineTableMake(&x, &y, &z);

  const std::vector<float> xf = x.values(), yf = y.values();
  const std::vector<double> xd(xf.begin(), xf.end()), yd(yf.begin(), yf.end());
  const std::vector<double> m = secondDerivatives(xd, yd);
  double scale = 0.0;
  for (double v : m) scale = std::max(scale, std::fabs(v / 6.0));
  ASSERT_GT(scale, 0.1);
  for (size_t i = 0; i < n; ++i) {
    ASSERT_NEAR(z[i], m[i] / 6.0, 4 * FLT_EPSILON * scale) << i;
  }

  std::mt19937 random(5);
  std::uniform_real_distribution<double> abscissa(xd.front(), xd.back());
  for (int i = 0; i < 5000; ++i) {
    const double at = abscissa(random);
    ASSERT_NEAR(lVectorSpline(&x, &y, &z, at), textbookSpline(xd, yd, m, at), 4 * FLT_EPSILON)
        << at;
  }
}

// The value of the cubic of interval k with the rounding the header
// describes (single-precision differences and sums, the rest in double),
// written in the library's order of operations so that the comparison can
// be exact: next to a knot the neighbouring cubics differ only by rounding,
// so only an exact comparison shows which interval served.
double exactCubic(const float* x, const float* y, const float* z, size_t k, double at) {
  const double h = static_cast<float>(x[k + 1] - x[k]);
  const float rise = y[k + 1] - y[k];
  const float bend = z[k + 1] - z[k];
  const float threeZ = 3.0f * z[k];
  const float twoZPlusNext = 2.0f * z[k] + z[k + 1];
  const double t = at - x[k];
  return y[k] + t * (rise / h - h * twoZPlusNext + t * (threeZ + t * bend / h));
}

// The interval the binary search of the header picks.
size_t searchedInterval(const float* x, size_t n, double at) {
  size_t lo = 0, hi = n - 1;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (at > x[mid]) lo = mid + 1; else hi = mid;
  }
  return lo == 0 ? 0 : lo - 1;
}

// Large tables of evenly, unevenly and very unevenly spaced abscissae,
// evaluated many times (so that whatever a long run of evaluations sets up
// is in use) at every knot, just beside every knot, between knots, at
// random and outside: every value is that of the searched interval. Also
// after the abscissae change in place, with and without a new table.
TEST(Spline, LargeTablesUseTheSearchedIntervalEverywhere) {
  struct Case {
    const char* what;
    double (*abscissa)(size_t i, size_t n);
  };
  const Case cases[] = {
      {"even", [](size_t i, size_t) { return i + 0.25 * std::sin(0.37 * i); }},
      {"square", [](size_t i, size_t) { return 1e-3 * static_cast<double>(i) * i; }},
      // Half the knots crowded into one hundredth of the range.
      {"crowded",
       [](size_t i, size_t n) { return i < n / 2 ? i * 1e-3 : (i - n / 2) * 1.0 + n * 5e-4; }},
  };
  const size_t n = 20000;
  for (const Case& c : cases) {
    Table x(n), y(n), z(n);
    for (size_t i = 0; i < n; ++i) {
      x[i] = static_cast<float>(c.abscissa(i, n));
      y[i] = static_cast<float>(std::sin(0.7 * i) + 0.3 * std::cos(2.9 * i));  // rough
    }
    // Every knot, its neighbours on both sides, the middles, random
    // abscissae and the far outside.
    const auto abscissae = [&] {
      std::vector<double> at;
      for (size_t j = 0; j < n; ++j) {
        const double below = std::nextafter(x[j], -INFINITY);
        const double above = std::nextafter(x[j], INFINITY);
        at.insert(at.end(), {double{x[j]}, 0.5 * (x[j] + below), 0.5 * (x[j] + above)});
        if (j + 1 < n) at.push_back(0.5 * (double{x[j]} + x[j + 1]));
      }
      std::mt19937 random(3);
      std::uniform_real_distribution<double> anywhere(x[0] - 5.0, x[n - 1] + 5.0);
      for (int i = 0; i < 40000; ++i) at.push_back(anywhere(random));
      at.insert(at.end(), {-1e30, 1e30, -INFINITY, INFINITY, NAN});
      return at;
    };

    const struct {
      const char* what;
      float scale, offset;
      bool newTable;
    } phases[] = {{"table", 1, 0, true},
                  {"moved abscissae, new table", 2, 7, true},
                  // Z no longer fits the abscissae; evaluation still serves.
                  {"moved abscissae, old table", 0.5f, -3, false}};
    for (const auto& phase : phases) {
      for (size_t i = 0; i < n; ++i) x[i] = phase.scale * x[i] + phase.offset;
      if (phase.newTable) lVectorSplineTableMake(&x, &y, &z);
      const std::vector<double> at = abscissae();
      for (int round = 0; round < 2; ++round) {
        for (double a : at) {
          const size_t k = searchedInterval(x.v.data, n, a);
          const double expected = exactCubic(x.v.data, y.v.data, z.v.data, k, a);
          const double got = lVectorSpline(&x, &y, &z, a);
          ASSERT_TRUE(got == expected || (std::isnan(got) && std::isnan(expected)))
              << c.what << ", " << phase.what << ": at " << a << " got " << got << " expected "
              << expected << " (interval " << k << ")";
        }
      }
    }
  }
}

// Threads evaluating two large tables at once, each switching between
// them, keep their own hints: every value is still that of the searched
// interval.
TEST(Spline, ThreadsEvaluatingLargeTablesAtOnce) {
  const size_t n = 8192;
  Table x1(n), x2(n), y(n), z1(n), z2(n);
  for (size_t i = 0; i < n; ++i) {
    x1[i] = static_cast<float>(i + 0.25 * std::sin(0.37 * i));
    x2[i] = static_cast<float>(1e-3 * static_cast<double>(i) * i);
    y[i] = static_cast<float>(std::sin(0.7 * i));
  }
  lVectorSplineTableMake(&x1, &y, &z1);
  lVectorSplineTableMake(&x2, &y, &z2);
  std::atomic<long> wrong{0};
  const auto evaluate = [&](unsigned seed) {
    std::mt19937 random(seed);
    for (int round = 0; round < 4; ++round) {
      Table& x = round % 2 ? x2 : x1;
      Table& z = round % 2 ? z2 : z1;
      std::uniform_real_distribution<double> anywhere(x[0] - 1.0, x[n - 1] + 1.0);
      for (int i = 0; i < 20000; ++i) {
        const double a = anywhere(random);
        const size_t k = searchedInterval(x.v.data, n, a);
        if (lVectorSpline(&x, &y, &z, a) != exactCubic(x.v.data, y.v.data, z.v.data, k, a)) {
          wrong++;
        }
      }
    }
  };
  std::thread first(evaluate, 1u), second(evaluate, 2u);
  first.join();
  second.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Spline2D, ChordLengthParameterOfAPath) {
  Table x({0, 3, 3}), y({0, 4, 8});
  Table t(3), zx(3), zy(3);
  lVectorSplineTable2DMake(&t, &x, &y, &zx, &zy);
  EXPECT_EQ(t.values(), (std::vector<float>{0, 5, 9}));
  // The tables are those of X and Y over T.
  Table ex(3), ey(3);
  lVectorSplineTableMake(&t, &x, &ex);
  lVectorSplineTableMake(&t, &y, &ey);
  EXPECT_EQ(zx.values(), ex.values());
  EXPECT_EQ(zy.values(), ey.values());
  // Evaluation at a knot gives the point; between knots the two splines.
  double px = -1, py = -1;
  lVectorSpline2D(&px, &py, &t, &x, &y, &zx, &zy, 5.0);
  EXPECT_NEAR(px, 3.0, 1e-6);
  EXPECT_NEAR(py, 4.0, 1e-6);
  lVectorSpline2D(&px, &py, &t, &x, &y, &zx, &zy, 7.0);
  EXPECT_EQ(px, lVectorSpline(&t, &x, &zx, 7.0));
  EXPECT_EQ(py, lVectorSpline(&t, &y, &zy, 7.0));
}

TEST(Spline2D, PointsOnACircleGiveACircle) {
  const int n = 64;
  Table x(n), y(n), t(n), zx(n), zy(n);
  for (int i = 0; i < n; ++i) {
    const double angle = 2.0 * M_PI * i / (n - 1) * 0.75;  // three quarters of a turn
    x[i] = static_cast<float>(2.0 * std::cos(angle));
    y[i] = static_cast<float>(2.0 * std::sin(angle));
  }
  lVectorSplineTable2DMake(&t, &x, &y, &zx, &zy);
  const double chord = 2.0 * 2.0 * std::sin(0.5 * 0.75 * 2.0 * M_PI / (n - 1));
  EXPECT_NEAR(t[n - 1], (n - 1) * chord, 1e-5);
  for (int i = 4; i < n - 5; ++i) {  // away from the natural ends
    const double middle = 0.5 * (t[i] + t[i + 1]);
    double px, py;
    lVectorSpline2D(&px, &py, &t, &x, &y, &zx, &zy, middle);
    EXPECT_NEAR(std::hypot(px, py), 2.0, 1e-5) << i;
  }
}

// Rejected tables: exact message, and no table changed.
TEST(SplineRejected, TablesThatCannotBeMadeAreLeftAlone) {
  struct Case {
    const char* what;
    std::vector<float> x, y;
    unsigned long zSize;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"sizes differ", {0, 1, 2, 3, 4}, {0, 1, 0, 1, 0}, 4,
       "The size is wrong !: x: 5 y: 5 z: 4\n"},
      {"two points", {0, 1}, {0, 1}, 2, "Too few points in lVectorSplineTableMake: 2 (3 needed)\n"},
      {"no point", {}, {}, 0, "Too few points in lVectorSplineTableMake: 0 (3 needed)\n"},
      {"repeated abscissa", {0, 1, 1, 2}, {0, 1, 2, 3}, 4,
       "The abscissae do not increase at point 2 in lVectorSplineTableMake\n"},
      {"decreasing", {0, 1, 2, 1.5f}, {0, 1, 2, 3}, 4,
       "The abscissae do not increase at point 3 in lVectorSplineTableMake\n"},
      {"not a number", {0, NAN, 2}, {0, 1, 2}, 3,
       "The abscissae do not increase at point 1 in lVectorSplineTableMake\n"},
  };
  for (const Case& c : cases) {
    Table x(c.x), y(c.y), z(std::vector<float>(c.zSize, 42.0f));
    ::testing::internal::CaptureStderr();
    lVectorSplineTableMake(&x, &y, &z);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.what;
    EXPECT_EQ(z.values(), std::vector<float>(c.zSize, 42.0f)) << c.what;
  }
}

TEST(SplineRejected, PlaneCurvesThatCannotBeMadeAreLeftAlone) {
  struct Case {
    const char* what;
    std::vector<float> x, y;
    unsigned long n, zxSize, zySize;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"sizes differ", {0, 1, 2}, {0, 1}, 3, 3, 4,
       "The size is wrong !: p: 3 x: 3 y: 2 a: 3 b:4 \n"},
      {"two points", {0, 1}, {0, 1}, 2, 2, 2,
       "Too few points in lVectorSplineTable2DMake: 2 (3 needed)\n"},
      {"repeated point", {0, 1, 1, 2}, {0, 1, 1, 0}, 4, 4, 4,
       "The chord length does not increase at point 2 in lVectorSplineTable2DMake\n"},
  };
  for (const Case& c : cases) {
    Table x(c.x), y(c.y);
    Table t(std::vector<float>(c.n, 42.0f)), zx(std::vector<float>(c.zxSize, 42.0f)),
        zy(std::vector<float>(c.zySize, 42.0f));
    ::testing::internal::CaptureStderr();
    lVectorSplineTable2DMake(&t, &x, &y, &zx, &zy);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.what;
    EXPECT_EQ(t.values(), std::vector<float>(c.n, 42.0f)) << c.what;
    EXPECT_EQ(zx.values(), std::vector<float>(c.zxSize, 42.0f)) << c.what;
    EXPECT_EQ(zy.values(), std::vector<float>(c.zySize, 42.0f)) << c.what;
  }
}

TEST(SplineRejected, EvaluationOfUnusableTablesIsNotANumber) {
  Table one({1}), none(std::vector<float>{});
  EXPECT_TRUE(std::isnan(lVectorSpline(&one, &one, &one, 1.0)));
  EXPECT_TRUE(std::isnan(lVectorSpline(&none, &none, &none, 0.0)));
  Table x({0, 1, 2}), y({0, 1, 0}), shortZ({0, 0});
  EXPECT_TRUE(std::isnan(lVectorSpline(&x, &y, &shortZ, 1.5)));
  double px = 0, py = 0;
  lVectorSpline2D(&px, &py, &x, &x, &y, &x, &shortZ, 1.0);
  EXPECT_TRUE(std::isnan(px));
  EXPECT_TRUE(std::isnan(py));
  // Two points are enough to evaluate: with a zero table, the chord.
  Table x2({0, 2}), y2({1, 5}), z2({0, 0});
  EXPECT_DOUBLE_EQ(lVectorSpline(&x2, &y2, &z2, 0.5), 2.0);
  EXPECT_DOUBLE_EQ(lVectorSpline(&x2, &y2, &z2, 3.0), 7.0);
}

}  // namespace
