/*
 * zemVector.h — counted numeric vectors and natural cubic spline tables.
 *
 * Vectors
 * -------
 * floatVector, doubleVector and intVector are a count and an element array
 * (element i is data[i], i from 0). The record belongs to whoever supplied
 * it; the element array belongs to the record, comes from memoryAllocate
 * (so a new array reads as zeros) and is released only by the type's Free,
 * which leaves the record itself alone.
 *
 * Init(record, n) uses the given record, or a new zero-filled one when the
 * record is NULL, sets size = n and gives it a new zero-filled array of n
 * elements. An array the record held before is not released: free a record
 * before initialising it again. Allocation failures end the process with
 * memoryAllocate's report carrying "in floatVectorInit" (and so on); an
 * element count whose byte size does not fit in size_t is reported the
 * same way.
 *
 * Add / Minus (result, a, b) compute a + b / a - b element by element, in
 * the precision of the type. The result may be a or b itself. A NULL
 * result is created with Init (a->size elements) and belongs to the caller.
 * On error nothing is changed, nothing is created, and NULL is returned
 * after one line on standard error:
 *   "floatVector is NULL in floatVectorAdd\n"   (a or b NULL; likewise
 *                                                floatVectorMinus, and
 *                                                doubleVector... for the
 *                                                double operations)
 *   "floatVectors have different size.\n"       (a, b or the given result
 *   "doubleVectors have different size.\n"       differ in size)
 *
 * Lengths are accumulated in double in index order. For a float vector each
 * square is formed in single precision before it is widened, so elements
 * around 1e20 give infinity. A NULL vector yields 0.0 after
 * "floatVector is NULL in floatVectorLength\n" (or
 * "doubleVector is NULL in doubleVectorLength\n").
 *
 * floatVectorScalarProduct sums a[i]*b[i] (each product in single
 * precision, widened to double) in index order. Different sizes end the
 * process with status 1 after
 *   "Two vectors have ifferent size in floatVectorScalarProduct : %ld != %ld\n".
 *
 * Decisions where the behaviour is otherwise open:
 *  - Free given NULL does nothing; Free sets data to NULL and size to 0, so
 *    calling it twice on one record is harmless. Free returns 0.
 *  - floatVectorScalarProduct given a NULL operand writes
 *    "floatVector is NULL in floatVectorScalarProduct\n" and returns 0.0,
 *    like the length.
 *
 * Spline tables
 * -------------
 * X (strictly increasing abscissae), Y (ordinates) and Z (the table) are
 * floatVectors of one size n >= 3, all supplied and sized by the caller.
 * Z[i] is one sixth of the natural spline's second derivative at X[i]
 * (Z[0] = Z[n-1] = 0). On [x_k, x_k+1], with h = x_k+1 - x_k, t = x - x_k:
 *   S(x) = y_k + t*((y_k+1 - y_k)/h - h*(2 Z_k + Z_k+1)
 *                   + t*(3 Z_k + t*(Z_k+1 - Z_k)/h))
 * The table is computed in one forward and one backward pass (tridiagonal
 * elimination) in double precision, each table entry being stored, and read
 * back, in single precision. Evaluation finds, by binary search, the first
 * interval whose right end is >= x; below X[0] the first cubic and above
 * X[n-2] the last cubic are used (extrapolation, no clamping).
 * Speed: on a table of 4096 points or more, an evaluation first guesses
 * the interval from where x falls between X[0] and X[n-1], as if the points
 * were evenly spaced, and checks the guess (and its neighbours) against X;
 * that needs no memory beyond the table and a few numbers of the table
 * last met, kept per thread and, for the table a thread met last, also
 * shared by all threads. When the guesses keep failing
 * (uneven abscissae; a sixty-fourth of the table's size of them) the
 * thread makes a bucket index over X, 4 bytes a point, kept until the
 * thread ends or is replaced by the index of another table. Either finds
 * the same interval as the binary search with one or two memory accesses,
 * and is checked against X on every evaluation, so that a table changed
 * since needs no notice (making a table drops the calling thread's hints
 * for it). Without room for an index the binary search serves. The
 * elimination forms each interval's slope when it reaches it rather than in
 * a pass of its own; the table is the same, bit for bit.
 *
 * The plane-curve pair parameterises the points (X[i], Y[i]) by cumulative
 * chord length T (T[0] = 0) and tabulates X and Y over T into Zx and Zy.
 *
 * Table errors leave every table unchanged, write one line to standard
 * error, and return (the caller is not told otherwise):
 *   "The size is wrong !: x: %ld y: %ld z: %ld\n"               (TableMake)
 *   "The size is wrong !: p: %ld x: %ld y: %ld a: %ld b:%ld \n"  (Table2DMake)
 * Decisions where the behaviour is otherwise open:
 *  - Fewer than 3 points:
 *      "Too few points in lVectorSplineTableMake: %ld (3 needed)\n"
 *      "Too few points in lVectorSplineTable2DMake: %ld (3 needed)\n"
 *  - Abscissae that do not strictly increase (repeated, decreasing or
 *    not-a-number), i the index of the first offending point:
 *      "The abscissae do not increase at point %ld in lVectorSplineTableMake\n"
 *    and, for a plane curve whose chord length does not grow (a point
 *    equal to the one before it, or a step too small to change T):
 *      "The chord length does not increase at point %ld in lVectorSplineTable2DMake\n"
 *  - Evaluation of tables with fewer than 2 points, or whose X, Y and Z
 *    (T, X, Y, Zx, Zy) sizes differ, returns not-a-number (no message:
 *    evaluation is meant for inner loops). No table is read out of range.
 * The double argument comes last in both evaluations.
 */
#ifndef ZEM_VECTOR_H
#define ZEM_VECTOR_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct floatVector {
  unsigned long size; /* number of elements */
  float* data;        /* size elements */
} floatVector;

typedef struct doubleVector {
  unsigned long size;
  double* data;
} doubleVector;

typedef struct intVector {
  unsigned long size;
  int* data;
} intVector;

/* ---- Creation and release ------------------------------------------------ */

floatVector* floatVectorInit(floatVector* v, unsigned long size);
doubleVector* doubleVectorInit(doubleVector* v, unsigned long size);
intVector* intVectorInit(intVector* v, unsigned long size);

int floatVectorFree(floatVector* v);
int doubleVectorFree(doubleVector* v);
int intVectorFree(intVector* v);

/* ---- Arithmetic -------------------------------------------------------- */

floatVector* floatVectorAdd(floatVector* result, const floatVector* a, const floatVector* b);
floatVector* floatVectorMinus(floatVector* result, const floatVector* a, const floatVector* b);
doubleVector* doubleVectorAdd(doubleVector* result, const doubleVector* a, const doubleVector* b);
doubleVector* doubleVectorMinus(doubleVector* result, const doubleVector* a,
                                const doubleVector* b);

double floatVectorScalarProduct(const floatVector* a, const floatVector* b);
double lfloatVectorLength(const floatVector* v);
double ldoubleVectorLength(const doubleVector* v);

/* ---- Spline tables ------------------------------------------------------- */

void lVectorSplineTableMake(const floatVector* X, const floatVector* Y, floatVector* Z);
double lVectorSpline(const floatVector* X, const floatVector* Y, const floatVector* Z, double x);

void lVectorSplineTable2DMake(floatVector* T, const floatVector* X, const floatVector* Y,
                              floatVector* Zx, floatVector* Zy);
void lVectorSpline2D(double* xt, double* yt, const floatVector* T, const floatVector* X,
                     const floatVector* Y, const floatVector* Zx, const floatVector* Zy,
                     double t);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_VECTOR_H */
