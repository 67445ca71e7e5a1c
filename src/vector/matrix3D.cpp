// matrix3D.cpp — Euler-angle rotation matrices and the matrix-vector
// product of the rotation routines. Conventions and the code table are in
// matrix3D.h.
#include "matrix3D.h"

#include <cmath>

#include "zemInternal.h"

namespace {

// Axis numbers: 0 x, 1 y, 2 z.
struct EulerAxes {
  int axis[3];
  bool movingFrame;
};

int axisOf(char c) {
  switch (c) {
    case 'X': return 0;
    case 'Y': return 1;
    case 'Z': return 2;
    default: return -1;
  }
}

// Decodes the first four characters of `code`; false for anything outside
// the table (a shorter text included: its terminator is no valid letter).
bool decodeEulerMode(const char* code, EulerAxes* out) {
  if (code == nullptr) return false;
  const int first = axisOf(code[0]);
  if (first < 0) return false;
  int second;
  switch (code[1]) {
    case 'E': second = (first + 1) % 3; break;
    case 'O': second = (first + 2) % 3; break;
    default: return false;
  }
  int third;
  switch (code[2]) {
    case 'Y': third = first; break;
    case 'N': third = 3 - first - second; break;
    default: return false;
  }
  switch (code[3]) {
    case 'S': out->movingFrame = false; break;
    case 'R': out->movingFrame = true; break;
    default: return false;
  }
  out->axis[0] = first;
  out->axis[1] = second;
  out->axis[2] = third;
  return true;
}

struct Matrix {
  double m[3][3];
};

// The rotation by `angle` about `axis` (right-handed, counter-clockwise
// seen from the positive axis).
Matrix elementaryRotation(int axis, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  Matrix r{};
  const int i = (axis + 1) % 3, j = (axis + 2) % 3;
  r.m[axis][axis] = 1.0;
  r.m[i][i] = c;
  r.m[i][j] = -s;
  r.m[j][i] = s;
  r.m[j][j] = c;
  return r;
}

Matrix product(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += a.m[i][k] * b.m[k][j];
      r.m[i][j] = sum;
    }
  return r;
}

// The text a report shows for a code: its first four characters, fewer
// when it ends before, with anything unprintable shown as '?'.
void codeForReport(const char* code, char text[5]) {
  int n = 0;
  if (code != nullptr) {
    for (; n < 4 && code[n] != '\0'; ++n) {
      const unsigned char c = static_cast<unsigned char>(code[n]);
      text[n] = (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    }
  }
  text[n] = '\0';
}

}  // namespace

extern "C" void matrix3DRotationAntiSetFollowingEulerAngle(Matrix3D mat, const char* EulerMode,
                                                           matrix3DParaTypeReal rot1,
                                                           matrix3DParaTypeReal rot2,
                                                           matrix3DParaTypeReal rot3, long) {
  EulerAxes axes;
  if (!decodeEulerMode(EulerMode, &axes)) {
    char text[5];
    codeForReport(EulerMode, text);
    zem::fatal("Not supported EulerMode in matrix3DRotationAntiSetFollowingEulerAngle: %s\n",
               EulerMode == nullptr ? "(null)" : text);
  }
  const Matrix r1 = elementaryRotation(axes.axis[0], rot1);
  const Matrix r2 = elementaryRotation(axes.axis[1], rot2);
  const Matrix r3 = elementaryRotation(axes.axis[2], rot3);
  const Matrix r = axes.movingFrame ? product(product(r1, r2), r3) : product(product(r3, r2), r1);
  // The inverse of a rotation is its transpose.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) mat[i][j] = static_cast<matrix3DParaTypeReal>(r.m[j][i]);
    mat[i][3] = 0.0f;
    mat[3][i] = 0.0f;
  }
  mat[3][3] = 1.0f;
}

extern "C" void matrix3DMultiplyVector(floatVector* v, Matrix3D mat) {
  if (v == nullptr || v->data == nullptr || v->size < 4) {
    zem::fatal("Not supported vector size in matrix3DMultiplyVector: %lu\n",
               v == nullptr || v->data == nullptr ? 0UL : v->size);
  }
  const double in[4] = {v->data[0], v->data[1], v->data[2], v->data[3]};
  for (int row = 0; row < 4; ++row) {
    double sum = 0.0;
    for (int col = 0; col < 4; ++col) sum += static_cast<double>(mat[row][col]) * in[col];
    v->data[row] = static_cast<float>(sum);
  }
}
