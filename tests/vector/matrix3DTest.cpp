// Euler-angle matrices: every code of the table against products of the
// elementary rotations, the worked example of the header, the matrix-vector
// product, and the reports of unknown codes and short vectors.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>

#include "matrix3D.h"

namespace {

using M3 = std::array<std::array<double, 3>, 3>;

// The rotation by `a` about axis 0 (x), 1 (y) or 2 (z), written out.
M3 elementary(int axis, double a) {
  // The callers pass float angles, which widen to double exactly, so the reference carries far
  // less rounding than the tolerance in holdsInverseOf allows.
  const double c = std::cos(a), s = std::sin(a);
  switch (axis) {
    case 0: return M3{{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
    case 1: return M3{{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
    // Every axis other than 0 and 1 lands here, so the tables must hold nothing but 0, 1 and 2.
    default: return M3{{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
  }
}

M3 operator*(const M3& a, const M3& b) {
  // The braces zero all nine elements, which the summing loop needs because it only adds to them.
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

// mat holds the transpose of r (the inverse rotation) and the homogeneous
// row and column of the identity.
::testing::AssertionResult holdsInverseOf(const Matrix3D mat, const M3& r, double tol = 2e-7) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // The swapped indices r[j][i] read the transpose, which for a rotation equals its inverse.
      // Where i or j is 3 the reference has no element, so the corner must be 1 and the rest of
      // that row and column 0.
      const double want = (i < 3 && j < 3) ? r[j][i] : (i == j ? 1.0 : 0.0);
      if (std::fabs(mat[i][j] - want) > tol)
        return ::testing::AssertionFailure() << "mat[" << i << "][" << j << "] = " << mat[i][j]
                                             << ", want " << want;
    }
  return ::testing::AssertionSuccess();
}

struct CodeAxes {
  const char* prefix;  // the first three characters
  // The axes of the first, second and third angle, numbered as elementary() takes them.
  int a1, a2, a3;
};

// The axis sequences of the table in matrix3D.h.
const CodeAxes kCodes[] = {
    {"XEN", 0, 1, 2}, {"XEY", 0, 1, 0}, {"XON", 0, 2, 1}, {"XOY", 0, 2, 0},
    {"YEN", 1, 2, 0}, {"YEY", 1, 2, 1}, {"YON", 1, 0, 2}, {"YOY", 1, 0, 1},
    {"ZEN", 2, 0, 1}, {"ZEY", 2, 0, 2}, {"ZON", 2, 1, 0}, {"ZOY", 2, 1, 2},
};

TEST(EulerMatrix, EveryCodeIsTheInverseOfItsProductOfElementaryRotations) {
  // The fixed seed repeats the same angles on each run, so a failure can be reproduced.
  std::mt19937 random(13);
  // The range reaches slightly past pi on both sides, so angles from the whole turn can occur.
  std::uniform_real_distribution<float> angle(-3.2f, 3.2f);
  for (const CodeAxes& c : kCodes) {
    for (int trial = 0; trial < 5; ++trial) {
      const float r1 = angle(random), r2 = angle(random), r3 = angle(random);
      const M3 e1 = elementary(c.a1, r1), e2 = elementary(c.a2, r2), e3 = elementary(c.a3, r3);
      Matrix3D moving, fixed;
      matrix3DRotationAntiSetFollowingEulerAngle(moving, (std::string(c.prefix) + "R").c_str(), r1,
                                                 r2, r3, 1);
      matrix3DRotationAntiSetFollowingEulerAngle(fixed, (std::string(c.prefix) + "S").c_str(), r1,
                                                 r2, r3, 1);
      // With R the product runs in the order of the angles; with S, below, the same three factors
      // are multiplied in reverse.
      EXPECT_TRUE(holdsInverseOf(moving, e1 * e2 * e3)) << c.prefix << "R";
      EXPECT_TRUE(holdsInverseOf(fixed, e3 * e2 * e1)) << c.prefix << "S";
    }
  }
}

TEST(EulerMatrix, AngleZeroIsTheIdentity) {
  for (const CodeAxes& c : kCodes) {
    Matrix3D mat;
    matrix3DRotationAntiSetFollowingEulerAngle(mat, (std::string(c.prefix) + "R").c_str(), 0, 0, 0, 1);
    // A tolerance of 0.0 demands exact ones and zeros. A negative zero still passes, since its
    // distance from zero is zero.
    EXPECT_TRUE(holdsInverseOf(mat, elementary(0, 0.0), 0.0)) << c.prefix;
  }
}

TEST(EulerMatrix, WorkedExampleOfTheHeader) {
  // The float nearest to pi/2 is about 4.4e-8 too large, so its cosine is not exactly zero and the
  // comparison below needs a tolerance.
  const float quarter = static_cast<float>(M_PI / 2);
  Matrix3D mat;
  matrix3DRotationAntiSetFollowingEulerAngle(mat, "ZOYR", quarter, quarter, 0.0f, 1);
  // The quarter turn about z times the one about y has the rows (0, -1, 0), (0, 0, 1), (-1, 0, 0).
  // Its transpose is the upper left block here; the third angle is zero and adds nothing.
  const float want[4][4] = {{0, 0, -1, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(mat[i][j], want[i][j], 1e-7) << i << "," << j;
}

TEST(EulerMatrix, ReadsOnlyTheFirstFourCharacters) {
  const char field[8] = {'Z', 'O', 'Y', 'R', '#', '#', '#', '#'};  // no terminator in the code
  Matrix3D a, b;
  matrix3DRotationAntiSetFollowingEulerAngle(a, field, 0.3f, -1.1f, 2.0f, 1);
  matrix3DRotationAntiSetFollowingEulerAngle(b, "ZOYR", 0.3f, -1.1f, 2.0f, 1);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(a[i][j], b[i][j]);
}

TEST(EulerMatrix, UnknownCodesEndTheProcessNamingTheCode) {
  const struct {
    const char* code;
    // This text goes into a regular expression, so the question mark printed in place of the tab
    // has to be escaped.
    const char* shown;
  } cases[] = {{"ZZYR", "ZZYR"}, {"ZOYQ", "ZOYQ"}, {"zoyr", "zoyr"}, {"ZO", "ZO"},
               {"", ""},         {"Z\tYR", "Z\\?YR"}, {nullptr, "(null)"}};
  for (const auto& c : cases) {
    Matrix3D mat;
    // The call runs in a child process, so the loop goes on to the next code after each exit. The
    // anchors leave no room for other output on stderr.
    EXPECT_EXIT(matrix3DRotationAntiSetFollowingEulerAngle(mat, c.code, 0, 0, 0, 1),
                ::testing::ExitedWithCode(1),
                std::string("^Not supported EulerMode in matrix3DRotationAntiSetFollowingEulerAngle: ") +
                    (c.code == nullptr ? "\\(null\\)" : c.shown) + "\n$")
        << (c.code ? c.code : "null");
  }
}

TEST(MatrixVector, AppliesAllFourRowsInPlace) {
  Matrix3D mat = {{0, -1, 0, 10}, {1, 0, 0, 20}, {0, 0, 2, 30}, {0, 0, 0, 1}};
  floatVector v;
  floatVectorInit(&v, 4);
  v.data[0] = 1;
  v.data[1] = 2;
  v.data[2] = 3;
  v.data[3] = 1;
  // With (1, 2, 3, 1) the rows give -2 + 10 = 8, 1 + 20 = 21, 6 + 30 = 36 and 1. An in-place
  // product that overwrote element 0 too early would give 8 + 20 = 28 in the second row.
  matrix3DMultiplyVector(&v, mat);
  EXPECT_EQ(v.data[0], 8.0f);
  EXPECT_EQ(v.data[1], 21.0f);
  EXPECT_EQ(v.data[2], 36.0f);
  EXPECT_EQ(v.data[3], 1.0f) << "a last row (0, 0, 0, 1) keeps the homogeneous element";
  // The vector still ends in 1 from the first product, so a corner of 2 must double it. This shows
  // that the last row is really applied and not assumed.
  mat[3][3] = 2;
  matrix3DMultiplyVector(&v, mat);
  EXPECT_EQ(v.data[3], 2.0f);
  floatVectorFree(&v);
}

TEST(MatrixVector, VectorsOfFewerThanFourElementsEndTheProcess) {
  Matrix3D mat = {};
  floatVector v;
  floatVectorInit(&v, 3);
  EXPECT_EXIT(matrix3DMultiplyVector(&v, mat), ::testing::ExitedWithCode(1),
              "^Not supported vector size in matrix3DMultiplyVector: 3\n$");
  // A null vector takes the same path as a short one and is reported with size 0.
  EXPECT_EXIT(matrix3DMultiplyVector(nullptr, mat), ::testing::ExitedWithCode(1),
              "^Not supported vector size in matrix3DMultiplyVector: 0\n$");
  floatVectorFree(&v);
}

}  // namespace
