/*
 * lmrcImageMontage.h — lays a set of 2-D images side by side in one 2-D
 * image, row by row, each padded to a common tile size (lmrcImagePad.h).
 * Optionally the padding value of each tile follows image statistics (a
 * mean shift, or edge matching for nine images in a 3 x 3 layout), and
 * pixel values above a maximum are clipped.
 *
 *   lmrcImageMontageInfo info = {0};
 *   info.PadMode = lmrcImagePadModeByValue;
 *   info.PadInfo.Width = 64; info.PadInfo.Height = 64;
 *   info.nx = 2; info.ny = 2;
 *   lmrcImageMontageCreate(&montage, images, 4, info, 0);
 *
 * Layout. Tile i goes to column i mod nx and row i div nx; rows are stacked
 * along y, so row 0 lies at y = 0:
 *
 *      y ^  [2][3]
 *        |  [0][1]
 *        +-------> x
 *
 * The output is made from in[0]'s 1024 header bytes with
 * N = (nx * Width, ny * Height, 1) in in[0]'s mode, and every pixel starts
 * as PadInfo.Value, so places without a tile keep that value. Tile i is
 * lmrcImagePad(tmp, in[i], PadInfo with the tile's padding value, PadMode),
 * copied to (i mod nx) * tmp.N.x, (i div nx) * tmp.N.y, converted to the
 * output's mode as mrcPixelDataSet converts. Tile pixels that fall outside
 * the output (more than nx * ny images) are dropped.
 *
 * Padding value of tile i (stored as float in the working PadInfo.Value):
 *  - flagEdgeAverage: Value * (AMean(i) / AMean(centre)) / f[i], centre =
 *    in[imageNum / 2], f the tile factors below;
 *  - else flagNoAverage: Value - (avgall - AMean(i)), avgall the mean of the
 *    AMean header values of all images as they were at the call;
 *  - else Value.
 * AMean(i) is read after image i's statistics were recomputed
 * (mrcStatDataSet, a side effect on the inputs: every input's AMin, AMax
 * and AMean are refreshed in turn). The centre's AMean is read at tile i's
 * turn, so tiles before the centre see its header value from before its
 * recomputation.
 *
 * Edge factors (flagEdgeAverage, exactly nine images): the edge means of
 * every image are taken first (lmrcImageEdgeAverage.h, 2 segments per edge,
 * strip depth EdgeAverageWindow); with e(i, k, j) the mean of segment j of
 * edge k (0 bottom, 1 right, 2 top, 3 left) of image i:
 *   f[4] = 1
 *   f[1] = e(1,2,0) / e(4,0,0)     f[3] = e(3,1,0) / e(4,3,0)
 *   f[5] = e(5,3,0) / e(4,1,0)     f[7] = e(7,0,0) / e(4,2,0)
 *   f[0] = sqrt(e(0,2,1)/e(3,0,1) * f[3] * e(0,1,1)/e(1,3,1) * f[1])
 *   f[2] = sqrt(e(2,2,0)/e(5,0,0) * f[5] * e(2,3,1)/e(1,1,1) * f[1])
 *   f[6] = sqrt(e(6,0,1)/e(3,2,1) * f[3] * e(6,1,0)/e(7,3,0) * f[7])
 *   f[8] = sqrt(e(8,0,0)/e(5,2,0) * f[5] * e(8,3,0)/e(7,1,0) * f[7])
 * in double precision. A zero edge mean gives an infinite or not-a-number
 * factor and padding value, by the rules of floating point.
 *
 * Clipping (flagMaxValue): a tile pixel greater than MaxValue becomes
 * ValueAssignedToMax when flagValueAssignedToMax is set, else the tile's
 * padding value. Clipping acts on the tile's pixels and padding alike; the
 * montage itself never scales values.
 *
 * Returns imageNum. `out` must not own a pixel buffer; the caller releases
 * it with mrcImageFree. `mode` is not used.
 *
 * Failures (one line on standard error, exit status 1):
 *   "Not supported montage layout in lmrcImageMontageCreate: imageNum=%d nx=%d ny=%d Width=%d Height=%d\n"
 *        before anything is done: imageNum, nx, ny, Width or Height below
 *        1, or a montage side beyond the 32-bit size of an image
 *   "Not supported imageNum for Edge-Averaging: %d\n"
 *        flagEdgeAverage with imageNum not 9, after the edge means of all
 *        images were taken
 *   "Not supported: Nz=%f\n"
 *        an image with N.z > 1, at its turn (earlier tiles are placed)
 * and the failures of lmrcImagePad and lmrcImageEdgeAverage (pixel modes
 * other than the real one-band modes, padding modes 11 and above).
 */
#ifndef ZEM_LMRC_IMAGE_MONTAGE_H
#define ZEM_LMRC_IMAGE_MONTAGE_H

#include "lmrcImageEdgeAverage.h"
#include "lmrcImagePad.h"
#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Montage settings, passed by value. */
typedef struct lmrcImageMontageInfo {
  lmrcImagePadMode PadMode;   /* padding of every tile */
  lmrcImagePadInfo PadInfo;   /* Width x Height is the tile size; Value the fill */
  int nx;                     /* tiles per row */
  int ny;                     /* rows */
  int flagMaxValue;           /* clip values above MaxValue */
  float MaxValue;
  int flagValueAssignedToMax; /* clipped pixels get ValueAssignedToMax, else the padding value */
  float ValueAssignedToMax;
  int flagEdgeAverage;        /* edge-matching padding values (nine images) */
  int EdgeAverageWindow;      /* strip depth of the edge means */
  int flagNoAverage;          /* mean-shift padding values (without flagEdgeAverage) */
} lmrcImageMontageInfo;

/* Lays `imageNum` images of `in` out in `out` (see above); returns imageNum. */
int lmrcImageMontageCreate(mrcImage* out, mrcImage* in, int imageNum, lmrcImageMontageInfo linfo,
                           long mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_MONTAGE_H */
