/*
 * lmrcImageEdgeAverage.h — mean values along the four edges of a 2-D image,
 * each edge cut into equal segments. The montage (lmrcImageMontage.h)
 * compares the edges of neighbouring tiles with them.
 *
 *   lmrcImageEdgeAverageInfo edge = {0};
 *   edge.devide = 2;                 segments per edge
 *   edge.width = 8;                  strip depth, pixels
 *   lmrcImageEdgeAverage(&image, &edge, 0);
 *   ... edge.avg[k][j] ...
 *   lmrcImageEdgeAverageInfoFree(&edge);
 *
 * Edges, k:  0 bottom (y = 0), 1 right (x = N.x - 1), 2 top (y = N.y - 1),
 *            3 left (x = 0).
 * Strips: edge k covers the `width` rows (k = 0, 2) or columns (k = 1, 3)
 * next to it: bottom y = 0 .. width - 1, top y = N.y - width .. N.y - 1,
 * left x = 0 .. width - 1, right x = N.x - width .. N.x - 1. A width below
 * 1 is taken as 1, one beyond the image as the whole image.
 * Segments: the strip is cut along the edge (along x for the bottom and
 * top, along y for the left and right) into `devide` parts in order of
 * increasing coordinate; segment j covers the coordinates
 * floor(j * L / devide) .. floor((j + 1) * L / devide) - 1 of an edge of
 * length L. So with devide = 2 segment 0 is the half nearer the origin.
 *
 * Results: avg[k][j] is the mean of segment j of edge k (double precision
 * sum, stored as float), count[k][j] its number of pixels. A segment
 * without pixels (devide greater than L) has mean 0 and count 0. Pixels are
 * read from plane z = 0 (real part). The eight arrays of `devide` floats
 * come from memoryAllocate and belong to the caller; previous arrays in the
 * record are not released (they may be another record's).
 * lmrcImageEdgeAverageInfoFree releases them and sets the pointers to NULL.
 * `mode` is not used.
 *
 * Failures (one line on standard error, exit status 1):
 *   "Not supported devide in lmrcImageEdgeAverage: %d\n"   devide below 1
 *   "Not supported mrcImageMode in lmrcImageEdgeAverage: %d\n"
 *        a pixel mode other than the real one-band modes 0, 1, 2, 6, 101, 102
 *   "lmrcImageEdgeAverage: the image has no pixels\n"
 *        the record has no addressable pixel buffer
 */
#ifndef ZEM_LMRC_IMAGE_EDGE_AVERAGE_H
#define ZEM_LMRC_IMAGE_EDGE_AVERAGE_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lmrcImageEdgeAverageInfo {
  int devide;       /* segments per edge (in) */
  int width;        /* strip depth in pixels (in) */
  float* avg[4];    /* per edge: `devide` segment means (out) */
  float* count[4];  /* per edge: `devide` segment pixel counts (out) */
} lmrcImageEdgeAverageInfo;

/* Fills avg and count of `info` for plane 0 of `in` (see above). */
void lmrcImageEdgeAverage(mrcImage* in, lmrcImageEdgeAverageInfo* info, long mode);

/* Releases the arrays of avg and count and sets them to NULL; a record
 * without arrays is left as it is. */
void lmrcImageEdgeAverageInfoFree(lmrcImageEdgeAverageInfo* info);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_EDGE_AVERAGE_H */
