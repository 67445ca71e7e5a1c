/*
 * lmrcImageRotation.h — rotation of 2-D images and 3-D maps by backward
 * resampling.
 *
 * Every operation makes a new image of the input's size and mode and fills
 * it by mapping backwards: for each output pixel it computes the position
 * in the input its value comes from, and reads the input there with the
 * caller's interpolation method (`mode`: mrcPixelHowNearest, ...Linear,
 * ...CubicConv, ...PolySig; see "Image services" in mrcImage.h), as
 * mrcPixelDataGet reads it (exactly, except for the single-precision sums
 * of float images described below); the value is stored as mrcPixelDataSet
 * stores it (real part, rounded and clamped in integer modes). Positions
 * outside the input read periodically, as the pixel services read them.
 *
 * Output. The output's 1024 header bytes are a copy of the input's, then
 * mrcInit (no file name) makes it: same size, mode, pixel size and labels,
 * the fixed header values, no tailers, zero pixels. AMin, AMax and AMean stay
 * those of the input. The output record must not own pixels (they would be
 * lost) and must not be the input record. The caller releases it with
 * mrcImageFree.
 *
 * Coordinates. Pixel centres are at whole numbers from 0; an image turns
 * about its centre (N - 1) / 2 on each axis: 31.5 for an extent of 64, 32
 * for 65. Angles are radians. With x to the right and y upwards a positive
 * 2-D angle turns the content counter-clockwise: a marker right of the
 * centre moves above it by +90 degrees.
 *
 * 2-D rotation (the plane z = 0 only; other planes of a map stay 0):
 *   X = x - (N.x - 1) / 2,  Y = y - (N.y - 1) / 2          (double)
 *   sx = cos(a) X + sin(a) Y + (N.x - 1) / 2               (then float)
 *   sy = -sin(a) X + cos(a) Y + (N.y - 1) / 2
 * lmrcImageRotation2DPeriodicBoundary reads every (sx, sy); so positions
 * beyond the edge take the periodic continuation of the input.
 * lmrcImageRotation2D reads only when -0.5 <= sx < N.x - 0.5 and
 * -0.5 <= sy < N.y - 0.5 (the nearest input pixel lies inside the input)
 * and writes 0 elsewhere.
 *
 * 3-D rotation through a matrix (Matrix3D, see matrix3D.h): with centre
 * g = (N - 1) / 2 (float) each output voxel p reads the input at
 * mat . (p - g) + g, products from matrix3DMultiplyVector, sums in float.
 * `mode2` carries two selectors, each tested on its own bits:
 *   bits 0-3 (background): 1  the input header's stored AMean
 *                          other values  0.0
 *   bits 4-7 (clipping):   0x00  voxels whose source position v = mat.(p-g)
 *                                lies outside the ellipsoid inscribed in the
 *                                input box, (vx/gx)^2 + (vy/gy)^2 +
 *                                (vz/gz)^2 > 1 (float), get the background
 *                          0x10  every voxel is read (no background)
 *                          other values  nothing is written: the output
 *                                stays 0
 * So 0x01 clips and fills with AMean, 0x00 clips and fills with 0, and 0x10
 * and 0x11 both read everywhere. lmrcImageRotation3DFollowingEulerAngle
 * builds `mat` with matrix3DRotationAntiSetFollowingEulerAngle(mat,
 * EulerMode, rot1, rot2, rot3, 1), the inverse of the rotation R of the
 * code, so the output shows the input turned by R. lmrcImageRotation3DZXY
 * passes the code "YOYS" with the angles (roty, rotx, rotz): a turn by roty
 * about the fixed y axis, then by rotx about the fixed x axis, then by rotz
 * about the fixed y axis again (the code decides, not the name).
 *
 * Decisions of this library where the behaviour was open:
 *  - An input extent of 1 on an axis makes that semi-axis of the clipping
 *    ellipsoid 0. Such an axis is the limit of a flat ellipsoid: its term
 *    counts 0 when the source lies in the input's plane on that axis
 *    (v = 0 there) and rules the voxel out otherwise. So a single-plane map
 *    turned about z is clipped to the ellipse inscribed in its plane.
 *  - Every voxel is mapped from the homogeneous position (x, y, z, 1): the
 *    fourth element of the working vector is set to 1 for each voxel, and
 *    the fourth component of the product is not used. A matrix whose last
 *    row is not (0, 0, 0, 1) therefore acts as the affine map of its upper
 *    three rows, the same for every voxel, rather than drifting from voxel
 *    to voxel.
 *  - Clipping selectors other than 0x00 and 0x10 write nothing (the
 *    output keeps its zero pixels).
 *
 * Float images by linear and cubic interpolation (2-D). These are summed in
 * single precision, not as mrcPixelDataGet sums them in double: the source
 * positions and the range test are those above, exactly; the weights of
 * each axis are computed in float (linear 1 - f, f; cubic Keys a = -0.5,
 * Horner form with fused multiply-adds), each row of taps is summed as
 * r = t0 w0, then r = fma(tk, wk, r), and the rows as v = r0 wy0, then
 * v = fma(rj, wyj, v). An axis whose fraction is 0 (or whose extent is 1)
 * reads one tap of weight 1, so whole positions give the pixel itself.
 * The results therefore differ in the last bits from the double-precision
 * definition: by at most 2^-18 (about 4e-6) of the largest magnitude among
 * the pixels a value is made from (the 2 x 2 or 4 x 4 around its source),
 * the sum of the worst roundings of weights and sums; on noise images the
 * largest differences seen are about 2^-21.
 * Every other mode and method, and 3-D rotations, give the values of
 * mrcPixelDataGet and mrcPixelDataSet bit for bit.
 *
 * Speed. The pixel mode is resolved once per call; bands of rows (2-D) and
 * sections (3-D) of the output are computed on all cores with OpenMP
 * (OMP_NUM_THREADS sets how many). 2-D rotations of real images go over
 * tiles of 32 rows x 64 columns, the positions and weights of a row's 64
 * pixels computed together. Float images by linear or cubic interpolation
 * take 16 pixels at a time with AVX-512 or 8 with AVX2 (chosen when the
 * program runs); each pixel's taps are read as one 64-bit (linear) or
 * 128-bit (cubic) load per row of taps. Other real images by linear, cubic
 * or six-point interpolation are summed in double precision as the pixel
 * services sum them, without fused multiply-adds. Nearest-pixel rotations
 * of real images go over the same tiles (four float pixels at once with
 * AVX2). 3-D rotations of real maps by linear, cubic or six-point
 * interpolation compute the positions of a chunk of 64 voxels of a row
 * together and take the sums straight from the rows where all taps lie
 * inside. Taps that wrap across an edge as a whole (periodic reads) are
 * read as contiguous rows too. Each output pixel depends only on the input
 * and is formed by the same operations in the same order on every path and
 * every processor (the vector forms and the pixel-at-a-time form agree bit
 * for bit), so the result is the same, bit for bit, for any number of
 * threads and any processor.
 *
 * No operation reports an error of its own; mrcInit reports what it cannot
 * create.
 */
#ifndef ZEM_LMRC_IMAGE_ROTATION_H
#define ZEM_LMRC_IMAGE_ROTATION_H

#include "matrix3D.h"
#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* out = in turned through `mat` (a backward map, see above), 3-D. */
void lmrcImageRotation3DFollowingMatrix3D(mrcImage* out, mrcImage* in, Matrix3D mat,
                                          mrcPixelDataHowToGet mode, int mode2);

/* out = in turned by the Euler rotation of `EulerMode` and the angles
 * (radians; codes in matrix3D.h). */
void lmrcImageRotation3DFollowingEulerAngle(mrcImage* out, mrcImage* in, const char* EulerMode,
                                            mrcImageParaTypeReal rot1, mrcImageParaTypeReal rot2,
                                            mrcImageParaTypeReal rot3, mrcPixelDataHowToGet mode,
                                            int mode2);

/* lmrcImageRotation3DFollowingEulerAngle(out, in, "YOYS", roty, rotx, rotz,
 * mode, mode2). */
void lmrcImageRotation3DZXY(mrcImage* out, mrcImage* in, mrcImageParaTypeReal rotx,
                            mrcImageParaTypeReal roty, mrcImageParaTypeReal rotz,
                            mrcPixelDataHowToGet mode, int mode2);

/* dst = plane z = 0 of src turned by `angle` (radians), every source
 * position read (periodic beyond the edges). */
void lmrcImageRotation2DPeriodicBoundary(mrcImage* dst, mrcImage* src, double angle,
                                         mrcPixelDataHowToGet mode);

/* The same, but pixels whose source lies outside the input are 0. */
void lmrcImageRotation2D(mrcImage* dst, mrcImage* src, double angle, mrcPixelDataHowToGet mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_ROTATION_H */
