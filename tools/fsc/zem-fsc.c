/*
 * zem-fsc — Fourier shell correlation of two images or maps of the same size
 * (the half maps of a reconstruction), optionally both multiplied by a mask
 * first (lmrcImageFSC).
 *
 * Outputs:
 *  - standard output: one line "FSC <in> <in2>: 0.143 at <d> A, 0.5 at <d> A";
 *  - -o: a text table, one shell per line, "<shell> <s> <d> <fsc> <count>",
 *    s the shell's spatial frequency in 1/A, d = 1/s in A (inf for shell 0),
 *    after a comment line;
 *  - -plot name.svg: the curve against s, with the two thresholds;
 *  - -json name.json: {"files", "pixel", "box", "resolution_0143",
 *    "resolution_05", "frequency", "fsc", "count"} for scripts.
 *
 * Options: -i In, -i2 In2 (essential), -mask, -o, -plot, -json, -kind.
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lmrcImageFSC.h"
#include "mrcImage.h"
#include "zemTool.h"

/* Two inputs of identical dimensions, and a mask if one is named, go to one lmrcImageFSC call, and
   its result struct feeds every report. The main function first compares output names with input
   names, then reads and checks the images, so the correlation starts only on matching real-space
   data. The summary line is printed first, followed by the table, plot and JSON for whichever
   names were given. The writers only read the result and the options, so both must stay allocated
   until the last file is committed. */
typedef struct fscOptions {
  long flagIn;
  char* In;
  long flagIn2;
  char* In2;
  long flagMask;
  char* Mask;
  long flagOut;
  char* Out;
  long flagPlot;
  char* Plot;
  long flagJson;
  char* Json;
  ZEM_TOOL_IMAGE_FIELDS
} fscOptions;

/* Only the two maps are essential (the 1 after the default). For the others, main tests the string
   pointer against NULL and does not look at the flag fields. */
static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", fscOptions, In, "NULL", 1, "FirstHalfMap", ZemOptionFile),
    ZEM_TOOL_OPTION("i2", "-i2", fscOptions, In2, "NULL", 1, "SecondHalfMap", ZemOptionFile),
    ZEM_TOOL_OPTION("mask", "-mask", fscOptions, Mask, "NULL", 0, "MaskImage", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", fscOptions, Out, "NULL", 0, "CurveTable", ZemOptionFile),
    ZEM_TOOL_OPTION("plot", "-plot", fscOptions, Plot, "NULL", 0, "CurvePlot.svg", ZemOptionFile),
    ZEM_TOOL_OPTION("json", "-json", fscOptions, Json, "NULL", 0, "Curve.json", ZemOptionFile),
    ZEM_TOOL_KIND_OPTION(fscOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "zem-fsc -i half1.mrc -i2 half2.mrc -mask mask.mrc -plot fsc.svg -json fsc.json\n");
  fprintf(stderr, "Table lines: shell, frequency [1/A], resolution [A], FSC, coefficients.\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "Fourier shell correlation of two half maps (optional mask): resolution at 0.143 "
                     "and 0.5, table, SVG, JSON");

/* Writes one JSON member from either v or n: n is read only when v is NULL, so a caller passes
   exactly one of them. Counts take the %ld path and stay whole numbers. A count of 0 gives an
   empty array. No comma or newline follows the bracket, so the caller must add the separator. */
static void jsonArray(FILE* f, const char* key, const double* v, const long* n, long count) {
  long k;
  fprintf(f, "  ");
  zemJsonString(f, key);
  fprintf(f, ": [");
  for (k = 0; k < count; k++) {
    if (k > 0) fprintf(f, ", ");
    if (v != NULL) {
      zemJsonNumber(f, v[k]);
    } else {
      fprintf(f, "%ld", n[k]);
    }
  }
  fprintf(f, "]");
}

/* The object is assembled by hand, with each separator printed just before the next key. A new
   member therefore needs its own leading ",\n", or the JSON becomes invalid. The pixel and box
   values come from the first map alone, whose dimensions main has already matched with the second. */
static void writeJson(const char* name, const fscOptions* o, const mrcImage* a, const lmrcImageFSCResult* r) {
  zemToolOutput out;
  zemToolOutputBegin(&out, name, 1);
  fprintf(out.stream, "{\n  \"files\": [");
  zemJsonString(out.stream, o->In);
  fprintf(out.stream, ", ");
  zemJsonString(out.stream, o->In2);
  fprintf(out.stream, "],\n  \"mask\": ");
  /* The key is written in both cases, so scripts can rely on it being there and test for null. */
  if (o->Mask != NULL) {
    zemJsonString(out.stream, o->Mask);
  } else {
    fprintf(out.stream, "null");
  }
  fprintf(out.stream, ",\n  \"pixel\": ");
  zemJsonNumber(out.stream, a->Header.Cont.Length.x);
  fprintf(out.stream, ",\n  \"box\": [%d, %d, %d],\n  \"resolution_0143\": ", a->Header.Cont.N.x,
          a->Header.Cont.N.y, a->Header.Cont.N.z);
  zemJsonNumber(out.stream, r->resolution0143);
  fprintf(out.stream, ",\n  \"resolution_05\": ");
  zemJsonNumber(out.stream, r->resolution05);
  fprintf(out.stream, ",\n");
  jsonArray(out.stream, "frequency", r->frequency, NULL, r->n);
  fprintf(out.stream, ",\n");
  jsonArray(out.stream, "fsc", r->fsc, NULL, r->n);
  fprintf(out.stream, ",\n");
  jsonArray(out.stream, "count", NULL, r->count, r->n);
  fprintf(out.stream, "\n}\n");
  zemToolOutputCommit(&out);
}

static void writePlot(const char* name, const fscOptions* o, const lmrcImageFSCResult* r) {
  zemToolOutput out;
  char title[512];
  /* snprintf cuts the title at 511 characters. With very long file names the resolutions at the
     end are the first part to be lost. */
  snprintf(title, sizeof title, "FSC of %s and %s: %.3g A at 0.143, %.3g A at 0.5", o->In, o->In2,
           r->resolution0143, r->resolution05);
  zemToolOutputBegin(&out, name, 1);
  zemSvgPlot(out.stream, r->frequency, r->fsc, r->n, 640, 360, title, "s [1/A]", "FSC", 0);
  zemToolOutputCommit(&out);
}

int main(int argc, char* argv[]) {
  fscOptions options;
  mrcImage a, b, mask;
  lmrcImageFSCResult r;
  const char* inputs[3];
  const char* outputs[3];
  long k;

  zemToolOptions(&kProgram, &options, argc, argv);
  inputs[0] = options.In;
  inputs[1] = options.In2;
  inputs[2] = options.Mask;
  outputs[0] = options.Out;
  outputs[1] = options.Plot;
  outputs[2] = options.Json;
  /* The mask is the last input, so leaving it out just shortens the count from 3 to 2 and its NULL
     pointer is not passed as a name to compare. */
  for (k = 0; k < 3; k++) zemToolOutputNotInput(outputs[k], inputs, options.Mask != NULL ? 3 : 2);
  zemToolImageRead(&a, options.In);
  zemToolImageRead(&b, options.In2);
  if (!IsImage(&a, "in zem-fsc", 0)) zemToolFail("%s is not a real-space image", options.In);
  if (!IsImage(&b, "in zem-fsc", 0)) zemToolFail("%s is not a real-space image", options.In2);
  /* The dimensions must agree on each axis, because the correlation pairs coefficients at the same
     position in both transforms. For example, 64 x 64 x 1 against 64 x 64 x 64 stops here on z. */
  if (a.Header.Cont.N.x != b.Header.Cont.N.x || a.Header.Cont.N.y != b.Header.Cont.N.y ||
      a.Header.Cont.N.z != b.Header.Cont.N.z) {
    zemToolFail("%s and %s differ in size", options.In, options.In2);
  }
  /* Without -mask nothing is read into this struct, yet it is still released at the end, so it has
     to start zeroed. */
  memset(&mask, 0, sizeof mask);
  if (options.Mask != NULL) {
    zemToolImageRead(&mask, options.Mask);
    if (!IsImage(&mask, "in zem-fsc", 0) || mask.Header.Cont.N.x != a.Header.Cont.N.x ||
        mask.Header.Cont.N.y != a.Header.Cont.N.y || mask.Header.Cont.N.z != a.Header.Cont.N.z) {
      zemToolFail("%s is not a real-space image of the maps' size", options.Mask);
    }
  }
  /* The cast makes the whole product a double, so large boxes can't overflow an int. The limit
     equals 2048 x 2048 pixels; a cube of side 161 (4173281) stays below it and one of side 162
     (4251528) gets the step line. */
  if ((double)a.Header.Cont.N.x * a.Header.Cont.N.y * a.Header.Cont.N.z >= 4194304.0) {
    zemToolStep("correlating");
  }
  lmrcImageFSC(&r, &a, &b, options.Mask != NULL ? &mask : NULL, 0);
  zemToolProgressEnd();
  printf("FSC %s %s: 0.143 at %.4g A, 0.5 at %.4g A\n", options.In, options.In2, r.resolution0143,
         r.resolution05);
  if (options.Out != NULL) {
    zemToolOutput out;
    zemToolOutputBegin(&out, options.Out, 1);
    fprintf(out.stream, "# FSC of %s and %s: 0.143 at %g A, 0.5 at %g A; shell s[1/A] d[A] fsc count\n",
            options.In, options.In2, r.resolution0143, r.resolution05);
    for (k = 0; k < r.n; k++) {
      /* A shell at s = 0.125 gets d = 8. Zero frequency takes the other branch, which prints the
         word inf and avoids dividing by zero. */
      if (r.frequency[k] > 0) {
        fprintf(out.stream, "%ld %g %g %.6f %ld\n", k, r.frequency[k], 1.0 / r.frequency[k], r.fsc[k], r.count[k]);
      } else {
        fprintf(out.stream, "%ld %g inf %.6f %ld\n", k, r.frequency[k], r.fsc[k], r.count[k]);
      }
    }
    zemToolOutputCommit(&out);
  }
  if (options.Plot != NULL) writePlot(options.Plot, &options, &r);
  if (options.Json != NULL) writeJson(options.Json, &options, &a, &r);
  /* The option strings are freed last because the writers above still use the file names. Names
     that were not given are NULL, which free accepts. */
  lmrcImageFSCResultFree(&r);
  zemToolImageRelease(&mask);
  zemToolImageRelease(&b);
  zemToolImageRelease(&a);
  free(options.In);
  free(options.In2);
  free(options.Mask);
  free(options.Out);
  free(options.Plot);
  free(options.Json);
  return 0;
}
