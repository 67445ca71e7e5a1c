/*
 * lmrcImageXProjection.h — projection of an image onto its x axis.
 *
 *   mrcImage proj;                       an empty record
 *   lmrcImageXProjection(&proj, &img);
 *   value at x: mrcPixelDataGet(&proj, x, 0, 0, &v, mrcPixelRePart, mrcPixelHowNearest)
 *
 * Row 0 of the new one-row image `proj` holds, at each x = 0 .. N.x - 1,
 * the SUM of img's pixels (x, y, z) over every y and z, added in double
 * precision (z outer, y inner) and stored as a float. A sum rather than a
 * mean keeps the projection's scale independent of how far the image is
 * padded: zero rows added above and below change nothing.
 *
 * `proj` gets img's 1024 header bytes with N = (img N.x, 1, 1) and Mode 2
 * (float), and is created with mrcInit (no file name); so Length.x is
 * img's pixel length and the other header fields are img's. Header
 * statistics are not recomputed. The caller releases it with mrcImageFree.
 *
 * Modes: img must hold one band per pixel in real space (modes 0, 1, 2, 6,
 * 101, 102). Any other mode ends the process (exit status 1) with
 *   "Not supported mode %d in lmrcImageXProjection\n"
 * An image without pixels projects to zeros.
 */
#ifndef ZEM_LMRC_IMAGE_X_PROJECTION_H
#define ZEM_LMRC_IMAGE_X_PROJECTION_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

void lmrcImageXProjection(mrcImage* proj, mrcImage* img);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_X_PROJECTION_H */
