/*
 * zem-stackop — everyday operations on stacks (particles, movie frames) and
 * maps (lmrcImagesStack.h), chosen with -op:
 *
 *   mean | sum | sd  one image: the mean, sum or (population) standard
 *                    deviation of the sections, pixel by pixel;
 *   normalise        (v - m) / d with m and d the mean and standard
 *                    deviation of the pixels beyond -radius pixels from the
 *                    centre N / 2 (each section with -stack, as RELION
 *                    prepares particles; else the whole map, a sphere);
 *   flip             reverse the pixel order along -axes (any of x, y, z);
 *   shift            move the content by -dx, -dy, -dz pixels,
 *                    periodically: whole numbers move pixels exactly, other
 *                    values use a Fourier phase shift (each section alone
 *                    with -stack).
 *
 * Options: -i In, -o Out, -op (essential), -radius (normalise), -axes
 * (flip), -dx, -dy, -dz (shift), -stack (normalise, shift), -kind, -f.
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lmrcImagesStack.h"
#include "mrcImage.h"
#include "zemTool.h"

typedef struct stackopOptions {
  long flagIn;
  char* In;
  long flagOut;
  char* Out;
  long flagOperation;
  char* Operation;
  long flagRadius;
  double Radius;
  long flagAxes;
  char* Axes;
  long flagDx;
  double Dx;
  long flagDy;
  double Dy;
  long flagDz;
  double Dz;
  long flagStack;
  ZEM_TOOL_IMAGE_FIELDS
} stackopOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", stackopOptions, In, "NULL", 1, "InputImageFile", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", stackopOptions, Out, "NULL", 1, "OutputImageFile", ZemOptionFile),
    ZEM_TOOL_VALUE("op", "-op", stackopOptions, Operation, "NULL", 1, "Operation", ZemOptionText,
                   "mean|sum|sd|normalise|flip|shift", NULL),
    ZEM_TOOL_VALUE("radius", "-radius", stackopOptions, Radius, "0", 0, "background beyond[pixels]",
                   ZemOptionReal, "[0,)", "op=normalise"),
    ZEM_TOOL_VALUE("axes", "-axes", stackopOptions, Axes, "NULL", 0, "flip axes: x, y, z, xy, ...",
                   ZemOptionText, NULL, "op=flip"),
    ZEM_TOOL_VALUE("dx", "-dx", stackopOptions, Dx, "0", 0, "shift along x[pixels]", ZemOptionReal,
                   "[-1e9,1e9]", "op=shift"),
    ZEM_TOOL_VALUE("dy", "-dy", stackopOptions, Dy, "0", 0, "shift along y[pixels]", ZemOptionReal,
                   "[-1e9,1e9]", "op=shift"),
    ZEM_TOOL_VALUE("dz", "-dz", stackopOptions, Dz, "0", 0, "shift along z[pixels]", ZemOptionReal,
                   "[-1e9,1e9]", "op=shift"),
    ZEM_TOOL_SWITCH("stack", "-stack", stackopOptions, Stack,
                    "normalise, shift: sections are separate 2-D images"),
    ZEM_TOOL_KIND_OPTION(stackopOptions),
    ZEM_TOOL_FORMAT_OPTION(stackopOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "-op mean: the average of all frames.  -op normalise -radius 60 -stack: particles.\n");
  fprintf(stderr, "-op flip -axes x: mirror.  -op shift -dx 2.5 -dy -1: move by (2.5, -1) pixels.\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "mean, sum or SD of a stack's sections; background normalisation; flips; whole "
                     "and sub-pixel shifts");

static long axesParse(const char* text) {
  long axes = 0;
  const char* c;
  for (c = text; *c != '\0'; c++) {
    const long bit = *c == 'x' ? lmrcImageFlipX : *c == 'y' ? lmrcImageFlipY : *c == 'z' ? lmrcImageFlipZ : 0;
    if (bit == 0 || (axes & bit)) {
      zemToolRefuse("-axes must be letters x, y, z, each at most once, not '%s'", text);
    }
    axes |= bit;
  }
  return axes;
}

int main(int argc, char* argv[]) {
  stackopOptions options;
  mrcImage in, out;
  const char* op;
  long mode, axes = 0;

  zemToolOptions(&kProgram, &options, argc, argv);
  op = options.Operation;
  /* The table checks a given -op; a name typed at the prompt is checked here. */
  if (strcmp(op, "mean") != 0 && strcmp(op, "sum") != 0 && strcmp(op, "sd") != 0 &&
      strcmp(op, "normalise") != 0 && strcmp(op, "flip") != 0 && strcmp(op, "shift") != 0) {
    zemToolRefuse("-op must be one of mean|sum|sd|normalise|flip|shift, not '%s'", op);
  }
  if (strcmp(op, "flip") == 0 && !options.flagAxes) zemToolRefuse("-op flip needs -axes (x, y, z or several)");
  if (strcmp(op, "flip") == 0) axes = axesParse(options.Axes);
  if (options.flagStack && strcmp(op, "normalise") != 0 && strcmp(op, "shift") != 0) {
    zemToolRefuse("-stack applies only with -op normalise or -op shift");
  }
  zemToolOutputNotInput(options.Out, (const char* const*)&options.In, 1);
  zemToolImageRead(&in, options.In);
  if (!IsImage(&in, "in zem-stackop", 0)) zemToolFail("%s is not a real-space image", options.In);
  mode = options.flagStack ? lmrcImageStackSectionWise : 0;
  memset(&out, 0, sizeof out);
  if ((double)in.Header.Cont.N.x * in.Header.Cont.N.y * in.Header.Cont.N.z >= 4194304.0) {
    zemToolStep(op);
  }
  if (strcmp(op, "mean") == 0) {
    lmrcImageSectionStatistics(&out, &in, lmrcImageSectionMean, 0);
  } else if (strcmp(op, "sum") == 0) {
    lmrcImageSectionStatistics(&out, &in, lmrcImageSectionSum, 0);
  } else if (strcmp(op, "sd") == 0) {
    lmrcImageSectionStatistics(&out, &in, lmrcImageSectionStdDev, 0);
  } else if (strcmp(op, "normalise") == 0) {
    lmrcImageNormaliseBackground(&out, &in, options.Radius, mode);
  } else if (strcmp(op, "flip") == 0) {
    lmrcImageFlip(&out, &in, axes, 0);
  } else {
    lmrcImageShift(&out, &in, options.Dx, options.Dy, options.Dz, mode);
  }
  zemToolProgressEnd();
  if (in.numTailer > 0 && out.Header.Cont.N.z == in.Header.Cont.N.z) mrcTailerCopy(&out, &in, 0);
  zemToolImageWrite(&out, options.Out);
  zemToolImageRelease(&out);
  zemToolImageRelease(&in);
  free(options.In);
  free(options.Out);
  free(options.Operation);
  free(options.Axes);
  return 0;
}
