/*
 * lmrcImagePad.h — brings a 2-D image to a given tile size: the image is
 * placed in a new Width x Height image and the pixels around it take a
 * padding value chosen by the padding mode. The montage (lmrcImageMontage.h)
 * pads every tile with it.
 *
 *   lmrcImagePadInfo pad = {0};
 *   pad.Width = 512; pad.Height = 512; pad.Value = 0.0f;
 *   lmrcImagePad(&tile, &image, &pad, lmrcImagePadModeByValue);
 *   ...
 *   mrcImageFree(&tile, "");
 *
 * Output. `out` (an empty record) is created like every output of the
 * library: the input's 1024 header bytes with N = (Width, Height, 1), the
 * input's mode and pixel length, zero pixels, no tailers. Its header
 * statistics are those copied from the input (not recomputed).
 *
 * Placement. Output pixel (x, y) holds input pixel (x - ox, y - oy) of
 * plane z = 0, where
 *   ox = floor((Width - N.x) / 2),  oy = floor((Height - N.y) / 2)
 * (the input centred), or ox = oy = 0 for the two BottomLeft modes (input
 * at the origin). An input larger than the tile is cropped about the same
 * place: with Width 4 and N.x 7, ox = -2 and the tile holds input columns
 * 2 .. 5. Input pixel values are copied exactly (same mode).
 *
 * Padding value (output pixels that hold no input pixel), by mode:
 *
 *   mode                                     value
 *   0  lmrcImagePadModeAverage               mean of the input
 *   1  lmrcImagePadModeAveragedYAxis         per output row: mean of the
 *                                            input row next to it (see below)
 *   2  lmrcImagePadModeDynamicAveragedYAxis  per output row: mean of AWSize
 *                                            input rows around that row
 *   3  lmrcImagePadModeAveragedEdge          mean of the input's border
 *                                            pixels (x = 0, x = N.x - 1,
 *                                            y = 0 or y = N.y - 1), each once
 *   4  lmrcImagePadModeBottomLeft            mean of the input; input at
 *                                            the origin
 *   5  lmrcImagePadModeCenterWithoutAveraging   Value
 *   6  lmrcImagePadModeBottomLeftWithoutAveraging  Value; input at the origin
 *   7  lmrcImagePadModeAveragedOutsideCircle mean of the input pixels
 *                                            outside its inscribed circle
 *   8  lmrcImagePadModeAveragedOutsideRing   mean of the input pixels whose
 *                                            distance d from the centre has
 *                                            AWMin <= d <= AWMax
 *   9  lmrcImagePadModeByValue               Value
 *   10 lmrcImagePadModePeripheryMaskingByValue  Value; in addition the
 *                                            input pixels outside the
 *                                            inscribed circle become Value
 *   11 .. 14 (normalisation modes), 15 lmrcImagePadModeTiltedImageCircleAverage,
 *      and any other value: not supported (see Failures).
 *
 * Means are taken over plane z = 0 of the input in double precision and
 * stored in the output's mode as mrcPixelDataSet stores a value (integer
 * modes round to nearest and clamp).
 *
 * Circle and ring. Centre ((N.x - 1) / 2, (N.y - 1) / 2) in pixel
 * coordinates (pixel centres at whole numbers); the inscribed circle has
 * radius min(N.x, N.y) / 2 and a pixel lies outside it when its distance
 * from the centre is greater than that radius. AWMin and AWMax are radii in
 * pixels from the same centre. When no input pixel lies outside the circle
 * (or within the ring), the mean of the whole input is used instead.
 *
 * Y-axis modes. Each output row y is matched with input row
 * yi = y - oy, held to 0 .. N.y - 1 (rows above or below the input take
 * the nearest input row). AveragedYAxis pads the row with the mean of input
 * row yi; DynamicAveragedYAxis with the mean of the rows
 * yi - (w - 1) / 2 .. yi + w / 2 that exist, w = AWSize truncated and held
 * to 1 .. N.y.
 *
 * Fields read only by modes this library does not define: ExpectedValue,
 * flagExpectedValue, TiltAxisAngle, TiltAngle. `info` is not changed.
 *
 * Failures (one line on standard error, exit status 1, before `out` is
 * created):
 *   "Not supported lmrcImagePadMode: %d\n"         a mode outside 0 .. 10
 *   "Not supported mrcImageMode in lmrcImagePad: %d\n"
 *        the input's pixel mode is not a real one-band mode (0, 1, 2, 6,
 *        101, 102)
 *   "Not supported tile size in lmrcImagePad: %d x %d\n"
 *        Width or Height below 1
 *   "lmrcImagePad: the image has no pixels\n"
 *        the input record has no addressable pixel buffer
 */
#ifndef ZEM_LMRC_IMAGE_PAD_H
#define ZEM_LMRC_IMAGE_PAD_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum lmrcImagePadMode {
  lmrcImagePadModeAverage = 0,
  lmrcImagePadModeAveragedYAxis = 1,
  lmrcImagePadModeDynamicAveragedYAxis = 2,
  lmrcImagePadModeAveragedEdge = 3,
  lmrcImagePadModeBottomLeft = 4,
  lmrcImagePadModeCenterWithoutAveraging = 5,
  lmrcImagePadModeBottomLeftWithoutAveraging = 6,
  lmrcImagePadModeAveragedOutsideCircle = 7,
  lmrcImagePadModeAveragedOutsideRing = 8,
  lmrcImagePadModeByValue = 9,
  lmrcImagePadModePeripheryMaskingByValue = 10,
  lmrcImagePadModeNormalizedByBgAvgAndBgAvgOffset = 11,
  lmrcImagePadModeNormalizedByImgVarAndImgAvgOffset = 12,
  lmrcImagePadModeNormalizedByBgVarAndBgAvgOffset = 13,
  lmrcImagePadModeNormalizedByDifferenceBeteweenImgAvgAndBgAvg = 14,
  lmrcImagePadModeTiltedImageCircleAverage = 15
} lmrcImagePadMode;

/* Padding settings. */
typedef struct lmrcImagePadInfo {
  int Width;              /* tile width after padding, pixels */
  int Height;             /* tile height after padding, pixels */
  float Value;            /* padding value of the by-value modes */
  float AWSize;           /* rows averaged by DynamicAveragedYAxis */
  float AWMin;            /* inner radius of AveragedOutsideRing, pixels */
  float AWMax;            /* outer radius of AveragedOutsideRing, pixels */
  float ExpectedValue;    /* not used by modes 0 .. 10 */
  int flagExpectedValue;  /* not used by modes 0 .. 10 */
  float TiltAxisAngle;    /* not used by modes 0 .. 10 */
  float TiltAngle;        /* not used by modes 0 .. 10 */
} lmrcImagePadInfo;

/* Creates `out` as the Width x Height tile of `in` (see above). */
void lmrcImagePad(mrcImage* out, mrcImage* in, const lmrcImagePadInfo* info, lmrcImagePadMode mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_PAD_H */
