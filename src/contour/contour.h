/*
 * contour.h — iso-contour lines of a sampled 3-D map, slice by slice.
 *
 * createContour cuts the map into slices perpendicular to one axis. Each
 * slice is a 2-D grid S(a, b) of map value minus the level, with a along the
 * in-plane axis u ("east") and b along v ("north"). Every grid cell gives
 * zero, one or two directed segments (marching squares; the ambiguous saddle
 * cells are decided by the value of the cell's bilinear interpolant at its
 * saddle point), and the segments of a slice are then chained into
 * polylines by matching end points.
 *
 * Conventions:
 *  - Coordinates are map coordinates: sample i of an axis sits at
 *    min + i * delta (accumulated by repeated addition of delta).
 *  - Map value (i, j, k) is data[i + x.n * (j + y.n * k)].
 *  - A value exactly at the level counts as above it (it is replaced by
 *    2^-126 before the cell is classified); so does a saddle value of 0.
 *  - Segments are directed: values at or above the level lie on the right
 *    of each segment when u points right and v points up, so a line around
 *    a bump above the level runs clockwise.
 *  - Slices are periodic: the last cell along u (and along v) joins the last
 *    samples to the first ones, while its coordinates continue one step past
 *    the last sample. Lines through those cells therefore do not close.
 *
 * Slicing directions (contourFlag, kept in flagContour):
 *   flag  slices across  u  v   stored point (x, y, z) from (u, v, w)
 *    0        x          y  z   (w, u, v)
 *    1        y          z  x   (v, w, u)
 *    2        z          x  y   (u, v, w)
 *
 * Linking is greedy and forward only: a line starts with the first segment
 * still unlinked and grows at its end by the first unlinked segment (in the
 * order the cells produced them) whose start matches its end, each
 * coordinate differing by less than 10 * 2^-126. An open contour whose
 * segments were produced against its direction comes out as several lines.
 * A line whose last end equals its first start is closed; nothing marks it.
 *
 * The count of a contour is set to 0 when its first slice is appended and
 * grows by one for each further slice: it holds the number of slices minus
 * one. The count of a contourLines record is its number of lines, that of a
 * contourLine its number of segments.
 *
 * Ownership: the contour and everything reachable from it belong to the
 * caller; contourFree releases it all. Every block comes from the standard
 * allocator, with every field set, and may also be released with free().
 *
 * Speed: createContour gives the lines createContourLines gives for each
 * slice, bit for bit, but keeps a slice as the side of each sample (two
 * bit rows per row, taken four samples a step where the processor has
 * AVX2), reads values again only for the cells that cross the level, and
 * links the segments of a slice from one array, so that only the result is
 * allocated per segment. Its working storage (a few arrays the size of a
 * slice's rows and of its segments) stays with the calling thread for the
 * next extraction when it is no larger than 32 MiB, and is released when
 * the thread ends.
 *
 * Failures end the process with exit status 1 after one line on standard
 * error:
 *   "Not Supported contourFlag %d in createContour\n"   flag not 0, 1 or 2
 *   "Not Allocate Memory in createContour.\n"           the slice (also when
 *       an axis count is negative or u.n * v.n doubles would not fit in the
 *       address space)
 *   "Not Allocate contourLine\n"                        first slice record,
 *       or a segment of the working list
 *   "Not Allocate contourLines\n"                       a later slice record
 *   "Not Allocate contourLine al in createContourLines\n"  working list
 *       (in createContour: the working storage of a slice)
 *   and through memoryAllocate ("Memory Not Allocated %s : size %ud\n") with
 *   "Not Allcate contourLine in createContourLine.\n" (first line of a
 *   slice), "Not Allocate contourLine in createContourLine.\n" (a later
 *   line) and "Not Allocate contourLine\n" (a linked segment).
 * A cell with a corner that is not a number is skipped after
 *   "Something Wrong in createContourLine:%f,%f,%f,%f\n" (SW, NW, SE, NE)
 * on standard error; the extraction goes on.
 *
 * Concurrency: the slicing direction lives in the process-wide flagContour,
 * so only one extraction may run at a time in a process.
 */
#ifndef ZEM_CONTOUR_H
#define ZEM_CONTOUR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One sampled axis: n samples at min, min + delta, ... (max is carried into
 * the slice axes but not used). */
typedef struct contourAxis {
  int64_t n;
  double min;
  double max;
  double delta;
} contourAxis;

/* The sampled map (data, x, y, z: set by the caller) and the slice being
 * worked on (section, u, v, w: set per slice by createContour). Passed by
 * value; section holds S(a, b) at section[a + u.n * b]. */
typedef struct contourMap {
  double* data;
  double* section;
  contourAxis x, y, z;
  contourAxis u, v;
  double w;
} contourMap;

typedef struct contourPoint {
  double x, y, z;
} contourPoint;

/* A directed segment, start to end, as a link of a list. */
typedef struct contourSegment {
  struct contourSegment* prev;
  contourPoint start;
  contourPoint end;
  struct contourSegment* next;
} contourSegment;

/* The unlinked segments of one slice; current is the segment that
 * appendContourLine1 moves. */
typedef struct contourSegmentList {
  contourSegment* first;
  contourSegment* last;
  contourSegment* current;
  int64_t count;
} contourSegmentList;

/* One polyline: consecutive segments join end to start. */
typedef struct contourLine {
  contourSegment* first;
  contourSegment* last;
  int64_t count;
  struct contourLine* next;
} contourLine;

/* The lines of one slice, and the next slice. */
typedef struct contourLines {
  contourLine* first;
  contourLine* last;
  int64_t count;
  struct contourLines* next;
} contourLines;

/* The result: one contourLines record per slice. count = slices - 1. */
typedef struct contour {
  contourLines* first;
  contourLines* last;
  int64_t count;
} contour;

/* Slicing direction of the extraction in progress (0, 1 or 2; see the
 * table above). appendContourLine0 stores its points accordingly; any other
 * value stores them as direction 2 does. */
extern int flagContour;

/* Appends one contourLines record per slice along the axis chosen by
 * contourFlag to c (empty: first and last null, or holding earlier
 * results) and fills it with the lines of that slice at `level`. */
void createContour(contour* c, int contourFlag, double level, contourMap map);

/* Builds the lines of the slice map.section (axes map.u, map.v, slice
 * coordinate map.w) into lines, which starts with no lines (its next link
 * is left as it is). */
void createContourLines(contourLines* lines, contourMap map);

/* Appends to list the segments of one cell: corner values SW = S(a, b),
 * NW = S(a, b+1), NE = S(a+1, b+1), SE = S(a+1, b), origin (U, V), steps
 * (du, dv), slice coordinate w. */
void createContourALine(contourSegmentList* list, double SW, double NW, double NE, double SE,
                        double U, double V, double du, double dv, double w);

/* Moves every segment of list into new lines appended to lines; list is
 * left empty. */
void createContourLine(contourLines* lines, contourSegmentList* list);

/* Appends a new segment (us, vs) -> (ue, ve) in slice w to list, its ends
 * stored as 3-D points per flagContour. */
void appendContourLine0(contourSegmentList* list, double us, double vs, double ue, double ve,
                        double w);

/* Moves list->current to the end of line: a copy joins the line, and the
 * segment itself is unlinked from list and released (list segments are
 * heap blocks owned by the list, as appendContourLine0 makes them). */
void appendContourLine1(contourLine* line, contourSegmentList* list);

/* Releases every slice, line and segment reachable from c and leaves c
 * empty (first and last null, count 0); the record itself stays the
 * caller's. Harmless on an empty contour and when called twice. */
void contourFree(contour* c);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_CONTOUR_H */
