/*
 * zem-commonline — L, the discrepancy of two projections along a common
 * line (lLcalculation), from their sinograms (zem-sinogram): row a1 / dphi
 * of the first against row a2 / dphi of the second, dphi being each
 * sinogram's angle step (its Length.y, degrees). The common line's weight is
 * 1. Measures (-mode, the ModeL of the search):
 *   0  weighted squared distance of the lines' 1-D Fourier transforms
 *   1  weighted root-mean-square phase error of those transforms (radians)
 *   2  (1 - C) (1 - C') of the lines and of their derivatives (default)
 *   3  C C', the product of the two weighted squared differences
 * L is 0 for a perfect match. Without -a1 and -a2 every pair of rows is
 * scored and the pair with the smallest L is reported: the common line of
 * the two projections.
 *
 * Output, one line on standard output (or -o): "L <value> a1 <deg> a2 <deg>".
 *
 * Options: -i1 -i2 (sinograms, essential), -a1 -a2 (degrees), -mode, -o.
 */
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lLcalculation.h"
#include "lmrcImageFFT.h"
#include "mrcImage.h"
#include "zemTool.h"

typedef struct commonlineOptions {
  long flagIn1;
  char* In1;
  long flagIn2;
  char* In2;
  long flagAngle1;
  double Angle1;
  long flagAngle2;
  double Angle2;
  long flagMeasure;
  long Measure;
  long flagOut;
  char* Out;
  ZEM_TOOL_IMAGE_FIELDS
} commonlineOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i1", "-i1", commonlineOptions, In1, "NULL", 1, "Sinogram1", ZemOptionFile),
    ZEM_TOOL_OPTION("i2", "-i2", commonlineOptions, In2, "NULL", 1, "Sinogram2", ZemOptionFile),
    ZEM_TOOL_OPTION("a1", "-a1", commonlineOptions, Angle1, "best", 0, "LineAngle1[degrees]", ZemOptionReal),
    ZEM_TOOL_OPTION("a2", "-a2", commonlineOptions, Angle2, "best", 0, "LineAngle2[degrees]", ZemOptionReal),
    ZEM_TOOL_VALUE("mode", "-mode", commonlineOptions, Measure, "2", 0, "Measure 0..3", ZemOptionInteger, "[0,3]", NULL),
    ZEM_TOOL_OPTION("o", "-o[utput]", commonlineOptions, Out, "stdout", 0, "OutputText", ZemOptionFile),
    ZEM_TOOL_KIND_OPTION(commonlineOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "-mode 0, 1: Fourier measures of the two lines; 2, 3: real-space measures.\n");
  fprintf(stderr, "Without -a1 and -a2 the pair of angles with the smallest L is found.\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "common-line discrepancy L between two sinograms, at given angles or the best pair");

/* One sinogram row as an image of its own, with its 1-D transform. */
typedef struct line {
  mrcImage sino;
  mrcImage ft;
} line;

static void lineMake(line* l, mrcImage* sinogram, long row, int fourier) {
  const long n = sinogram->Header.Cont.N.x;
  long x;
  memset(l, 0, sizeof *l);
  memcpy(l->sino.Header.All, sinogram->Header.All, MRC_HEADER_BYTES);
  l->sino.Header.Cont.N.y = 1;
  l->sino.Header.Cont.N.z = 1;
  mrcInit(&l->sino, NULL);
  if (l->sino.Image == NULL) zemToolFail("cannot make a sinogram line");
  for (x = 0; x < n; x++) {
    mrcPixelDataSet(&l->sino, (float)x, 0.0f, 0.0f,
                    mrcPixelDataGet(sinogram, (float)x, (float)row, 0.0f, NULL, mrcPixelRePart,
                                    mrcPixelHowNearest),
                    mrcPixelRePart);
  }
  if (fourier) lmrcImageFFT(&l->ft, &l->sino, 0);
}

static void lineRelease(line* l) {
  zemToolImageRelease(&l->sino);
  zemToolImageRelease(&l->ft);
}

/* The row of `sinogram` nearest to `degrees`, periodic over the turn. */
static long rowOf(mrcImage* sinogram, double degrees, const char* name) {
  const double step = sinogram->Header.Cont.Length.y;
  const long rows = sinogram->Header.Cont.N.y;
  long row;
  if (!(step > 0)) zemToolFail("%s is not a sinogram: no angle step in its header", name);
  row = (long)floor(degrees / step + 0.5) % rows;
  return row < 0 ? row + rows : row;
}

int main(int argc, char* argv[]) {
  commonlineOptions options;
  lmrcImageOrientationSearchBySimultaneousMinimizationInfo search;
  CommonLineData common;
  mrcImage sino1, sino2;
  zemToolOutput out;
  FILE* stream = stdout;
  double delU, best = INFINITY;
  long row1 = 0, row2 = 0, bestRow1 = 0, bestRow2 = 0, rows1, rows2;
  int fourier;
  const char* inputs[2];

  zemToolOptions(&kProgram, &options, argc, argv);
  if (options.flagAngle1 != options.flagAngle2) zemToolRefuse("give both -a1 and -a2, or neither");
  fourier = options.Measure < 2;
  inputs[0] = options.In1;
  inputs[1] = options.In2;
  zemToolOutputNotInput(options.Out, inputs, 2);
  zemToolImageRead(&sino1, options.In1);
  zemToolImageRead(&sino2, options.In2);
  if (sino1.Header.Cont.N.x != sino2.Header.Cont.N.x) {
    zemToolFail("the lines of %s and %s differ in length", options.In1, options.In2);
  }
  memset(&search, 0, sizeof search);
  search.ModeL = (int)options.Measure;
  memset(&common, 0, sizeof common);
  common.angularweight = 1.0f;
  delU = 1.0 / (sino1.Header.Cont.N.x * (sino1.Header.Cont.Length.x > 0 ? sino1.Header.Cont.Length.x : 1.0));
  rows1 = sino1.Header.Cont.N.y;
  rows2 = sino2.Header.Cont.N.y;

  if (options.flagAngle1) {
    line a, b;
    bestRow1 = rowOf(&sino1, options.Angle1, options.In1);
    bestRow2 = rowOf(&sino2, options.Angle2, options.In2);
    lineMake(&a, &sino1, bestRow1, fourier);
    lineMake(&b, &sino2, bestRow2, fourier);
    best = lLcalculation(&search, &a.ft, &b.ft, &a.sino, &b.sino, &common, delU, 0, 0);
    lineRelease(&a);
    lineRelease(&b);
  } else {
    line* lines2 = (line*)malloc((size_t)rows2 * sizeof *lines2);
    if (lines2 == NULL) zemToolFail("out of memory");
    rowOf(&sino1, 0, options.In1);
    rowOf(&sino2, 0, options.In2);
    for (row2 = 0; row2 < rows2; row2++) lineMake(&lines2[row2], &sino2, row2, fourier);
    for (row1 = 0; row1 < rows1; row1++) {
      line a;
      lineMake(&a, &sino1, row1, fourier);
      for (row2 = 0; row2 < rows2; row2++) {
        const double L = lLcalculation(&search, &a.ft, &lines2[row2].ft, &a.sino,
                                       &lines2[row2].sino, &common, delU, 0, 0);
        if (L < best) {
          best = L;
          bestRow1 = row1;
          bestRow2 = row2;
        }
      }
      lineRelease(&a);
      zemToolProgress("angles", row1 + 1, rows1);
    }
    zemToolProgressEnd();
    for (row2 = 0; row2 < rows2; row2++) lineRelease(&lines2[row2]);
    free(lines2);
  }

  if (options.Out != NULL) {
    zemToolOutputBegin(&out, options.Out, 1);
    stream = out.stream;
  }
  fprintf(stream, "L %g a1 %g a2 %g\n", best, bestRow1 * (double)sino1.Header.Cont.Length.y,
          bestRow2 * (double)sino2.Header.Cont.Length.y);
  if (options.Out != NULL) {
    zemToolOutputCommit(&out);
  } else if (fflush(stdout) != 0 || ferror(stdout)) {
    zemToolFail("cannot write standard output");
  }
  zemToolImageRelease(&sino1);
  zemToolImageRelease(&sino2);
  free(options.In1);
  free(options.In2);
  free(options.Out);
  return 0;
}
