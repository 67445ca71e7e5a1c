/*
 * matrix3D.h — 4 x 4 homogeneous matrices for 3-D rotations: the matrix of
 * an Euler-angle rotation, and the product of a matrix with a 4-element
 * float vector.
 *
 * Matrix3D is float[4][4], indexed mat[row][column], applied to column
 * vectors: v' = mat . (x, y, z, 1). In C it is passed as a pointer to its
 * first row (the array parameter decays), as every 2-D array is.
 *
 * Axes and sense. Right-handed axes; a positive angle turns
 * counter-clockwise when one looks down the axis towards the origin:
 *
 *   Rx(a) = | 1  0   0  |   Ry(a) = |  c  0  s |   Rz(a) = | c  -s  0 |
 *           | 0  c  -s  |           |  0  1  0 |           | s   c  0 |
 *           | 0  s   c  |           | -s  0  c |           | 0   0  1 |
 *
 * (c = cos a, s = sin a), so Rz(90 degrees) takes the x axis to the y axis.
 *
 * Euler-angle codes. A code is four characters, read as they stand
 * (upper case; only the first four characters are looked at, so the
 * four-character EulerAngleMode field of a tailer can be passed directly):
 *
 *   1. the first axis:          X, Y or Z
 *   2. the parity:              E  the second axis is the cyclic successor
 *                                  of the first (X->Y, Y->Z, Z->X)
 *                               O  the second axis is the other one
 *                                  (X->Z, Y->X, Z->Y)
 *   3. the repetition:          Y  the third axis is the first again
 *                               N  the third axis is the remaining one
 *   4. the frame:               S  each rotation turns about the fixed
 *                                  (static) axes
 *                               R  each rotation turns about the axes as
 *                                  moved by the rotations before it
 *
 * which gives the axis sequences
 *
 *   code   axes        code   axes        code   axes
 *   XEN.   x y z       YEN.   y z x       ZEN.   z x y
 *   XEY.   x y x       YEY.   y z y       ZEY.   z x z
 *   XON.   x z y       YON.   y x z       ZON.   z y x
 *   XOY.   x z x       YOY.   y x y       ZOY.   z y z
 *
 * each with S or R in the fourth place: all 24 conventions. "ZOYR" is the
 * z-y'-z'' convention of electron microscopy (rot, tilt, psi about moving
 * axes); "YOYS" is y-x-y about the fixed axes.
 *
 * With axes a1, a2, a3 and angles rot1, rot2, rot3 (radians) the rotation is
 *
 *   static frame (S):  R = R_a3(rot3) . R_a2(rot2) . R_a1(rot1)
 *                      (rot1 about a1 first, then rot2 about the fixed a2,
 *                      then rot3 about the fixed a3)
 *   moving frame (R):  R = R_a1(rot1) . R_a2(rot2) . R_a3(rot3)
 *                      (rot1 about a1, then rot2 about the moved a2, then
 *                      rot3 about the twice-moved a3)
 *
 * and a code with frame S equals the code with frame R, the axes and the
 * angles taken in the opposite order.
 */
#ifndef ZEM_MATRIX3D_H
#define ZEM_MATRIX3D_H

#include "zemVector.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef float matrix3DParaTypeReal;
typedef matrix3DParaTypeReal Matrix3D[4][4];

/* Fills `mat` with the INVERSE of the rotation R that the code and angles
 * describe (the transpose of R in the upper left 3 x 3, zeros in the fourth
 * row and column but for mat[3][3] = 1). This is the matrix a backward
 * resampler needs: it takes a position of the turned image to the position
 * of the original it comes from, so the image shows the original turned
 * by R. The elements are computed in double precision and stored as floats.
 * `mode` is not used (the rotation routines pass 1).
 *
 * Worked example: "ZOYR" with rot1 = 90 degrees, rot2 = 90 degrees,
 * rot3 = 0: R = Rz(90) . Ry(90) takes x to (0, 0, -1), y to (-1, 0, 0) and
 * z to (0, 1, 0), and
 *
 *         |  0   0  -1   0 |
 *   mat = | -1   0   0   0 |     (up to rounding of cos 90 degrees)
 *         |  0   1   0   0 |
 *         |  0   0   0   1 |
 *
 * A code that is not in the table (or a null code) ends the process with
 * exit status 1 after the one line
 *   "Not supported EulerMode in matrix3DRotationAntiSetFollowingEulerAngle: %s\n"
 * naming the code: its first four characters (fewer when it is shorter),
 * unprintable ones shown as '?', or "(null)". */
void matrix3DRotationAntiSetFollowingEulerAngle(Matrix3D mat, const char* EulerMode,
                                                matrix3DParaTypeReal rot1,
                                                matrix3DParaTypeReal rot2,
                                                matrix3DParaTypeReal rot3, long mode);

/* v = mat . v for a vector of at least 4 elements (x, y, z, w): all four
 * components of the product, each summed in double precision over the four
 * columns in order and stored as a float. With a last row (0, 0, 0, 1) the
 * fourth element stays as it was. A null vector, or one of fewer than 4
 * elements, ends the process with exit status 1 after
 *   "Not supported vector size in matrix3DMultiplyVector: %lu\n". */
void matrix3DMultiplyVector(floatVector* v, Matrix3D mat);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_MATRIX3D_H */
