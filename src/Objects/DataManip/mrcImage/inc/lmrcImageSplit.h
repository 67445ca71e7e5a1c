/*
 * lmrcImageSplit.h — cuts a 2-D or 3-D image into equal, non-overlapping
 * tiles of a given size and, optionally, names each tile. The tiles and
 * names are returned in the settings record; writing them is the caller's
 * business.
 *
 *   lmrcImageSplitInfo split = {0};
 *   split.Size.x = 32; split.Size.y = 32; split.Size.z = 0;
 *   split.filename = "tile"; split.suffix = "%d-%d-%d";
 *   lmrcImageSplit(&image, &split, 0);
 *   for (i = 0; i < split.N; i++) {
 *     mrcFileWrite(&split.Out[i], split.FileName[i], "", 0);
 *     mrcImageFree(&split.Out[i], "");
 *     free(split.FileName[i]);
 *   }
 *   free(split.Out); free(split.FileName);
 *
 * Tiles per axis: N div Size when Size is positive (pixels beyond the last
 * whole tile are dropped; a Size larger than N gives no tile), otherwise 1
 * with the whole extent (the caller's Size is not changed). N = n_x * n_y *
 * n_z; tile (ix, iy, iz) has index (iz * n_y + iy) * n_x + ix and holds the
 * input pixels from (ix * Size.x, iy * Size.y, iz * Size.z) on, exactly
 * (same mode). Each tile is made from the input's 1024 header bytes with
 * N = the tile size, like every output of the library (fixed header values,
 * statistics as copied, no tailers).
 *
 * Names: when `filename` and `suffix` are both set, tile (ix, iy, iz) is
 * named "<filename>.<suffix formatted with ix, iy, iz>", e.g. "tile" and
 * "%d-%d-%d" name tile (2, 1, 0) "tile.2-1-0". Otherwise every FileName
 * entry stays NULL. `suffix` is a printf format for three int arguments:
 * it may hold "%%" and at most three conversions among d i o u x X c, each
 * with flags (- + blank # 0), a width and a precision written as digits
 * (no '*', no length modifier). A formatted suffix, and a joined name, must
 * fit 1024 characters with the terminating NUL.
 *
 * Results: `N`, `Out` (N tiles) and `FileName` (N entries) from
 * memoryAllocate ("in lmrcImageSplit"); arrays, tiles and names belong to
 * the caller (mrcImageFree for each tile, free for the rest). `mode` is not
 * used.
 *
 * Failures (one line on standard error, exit status 1, before any tile or
 * name is made):
 *   "Not supported suffix format in lmrcImageSplit: %s\n"
 *        a suffix outside the form above (it would read arguments that are
 *        not there)
 *   "Name of tile (%d, %d, %d) is longer than 1023 characters in lmrcImageSplit\n"
 *        a formatted suffix or joined name that does not fit its buffer:
 *        names are never cut
 *   "Not supported number of tiles in lmrcImageSplit: %lld\n"
 *        a tile count beyond the int range (only a header whose sizes
 *        disagree with its pixels can ask for that)
 */
#ifndef ZEM_LMRC_IMAGE_SPLIT_H
#define ZEM_LMRC_IMAGE_SPLIT_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest tile name, including the terminating NUL. */
#define LMRC_IMAGE_SPLIT_NAME_MAX 1024

typedef struct lmrcImageSplitInfo {
  mrcImageParaTypeIntegerCoord Size; /* in: tile size; <= 0: the whole axis */
  const char* filename;              /* in: base of the names, or NULL */
  const char* suffix;                /* in: suffix format taking ix, iy, iz, or NULL */
  char** FileName;                   /* out: one name per tile, or NULL entries */
  int N;                             /* out: number of tiles */
  mrcImage* Out;                     /* out: the tiles */
} lmrcImageSplitInfo;

/* Splits `in` into tiles (see above). */
void lmrcImageSplit(mrcImage* in, lmrcImageSplitInfo* linfo, long mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_SPLIT_H */
