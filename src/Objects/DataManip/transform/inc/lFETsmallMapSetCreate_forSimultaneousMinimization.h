/*
 * lFETsmallMapSetCreate_forSimultaneousMinimization.h — turns a list of full
 * angular maps into one stack of small maps for the simultaneous
 * minimisation of the orientation search.
 *
 * Each listed map is used over its first 360 columns and rows (two angles
 * in one-unit steps, 0 .. 359) of plane 0. It is reduced to one pixel per
 * ss x ss block, holding the block's minimum; each reduced map is then
 * passed through a minimum filter over a square neighbourhood, and only the
 * first half of the second angle is kept:
 *
 *   x = 360 / ss,  y = x / 2,  R = sr / ss  (integer divisions),
 *   z = the number of lines of the map list.
 *
 *   block minima   inter(m, n, a) = min of map a over columns
 *                  m*ss .. m*ss + ss - 1 and rows n*ss .. n*ss + ss - 1
 *                  (x x x pixels per map)
 *   minimum filter Out(i, j, a) = min of inter(k, l, a) over
 *                  k = i - (R - 1) .. i + (R - 1), l = j - (R - 1) .. j + (R - 1),
 *                  for i < x, j < y
 *
 * so R <= 1 keeps the pixel itself (Out is the first y rows of the block
 * minima), R = 2 takes 3 x 3 neighbours, R = 3 takes 5 x 5. Neighbours
 * beyond the small map are read as the pixel services read them: periodic
 * on both axes of the x x x block-minimum map (column -1 is column x - 1,
 * row -1 is row x - 1), which is where the angles wrap. Minima follow
 * "take the neighbour when it is smaller", so a not-a-number neighbour is
 * never taken. Maps smaller than 360 x 360 are read periodically as well.
 *
 * Map list: one map file name per line, read from its start; every line
 * counts (no blank lines). The list is left at its end.
 *
 * Out (the record info.Out points to, empty on entry) is made from the
 * first map's 1024 header bytes with N = (x, y, z): mode, pixel length and
 * labels of the first map; plane a holds the filtered small map of the map
 * on line a + 1, values stored in that mode as mrcPixelDataSet stores them.
 * Its header statistics are recomputed. The caller releases its pixels with
 * mrcImageFree. The working images are released before the call returns.
 * The `mode` field and argument are not used.
 *
 * Failures (one line on standard error, exit status 1, before any map is
 * read):
 *   "Not supported ss in lFETsmallMapSetCreate_forSimultaneousMinimization: %d (it must divide 360)\n"
 *        ss below 1 or not a divisor of 360
 *   "Empty map list in lFETsmallMapSetCreate_forSimultaneousMinimization\n"
 * A map that cannot be read is reported by mrcFileRead; its small map is
 * made from the zero pixels it then has.
 */
#ifndef ZEM_LFET_SMALL_MAP_SET_CREATE_H
#define ZEM_LFET_SMALL_MAP_SET_CREATE_H

#include <stdio.h>

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Settings, passed by value. */
typedef struct lFETsmallMapSetCreate_forSimultaneousMinimizationInfo {
  FILE* InML;    /* the open map list */
  mrcImage* Out; /* receives the stack of small maps */
  int ss;        /* block size in input pixels, a divisor of 360 */
  int sr;        /* reach of the minimum filter in input pixels */
  int mode;      /* not used */
} lFETsmallMapSetCreate_forSimultaneousMinimizationInfo;

/* Makes the stack of small maps in *info.Out (see above). */
void lFETsmallMapSetCreate_forSimultaneousMinimization(
    lFETsmallMapSetCreate_forSimultaneousMinimizationInfo info, long mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LFET_SMALL_MAP_SET_CREATE_H */
