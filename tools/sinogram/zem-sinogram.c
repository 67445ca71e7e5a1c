/*
 * zem-sinogram — the sinogram of a 2-D image (lmrcImageSinogramCreate):
 * row i holds the projection of the image seen at angle i * dphi, over one
 * full turn, so the sinogram has round(360 / dphi) rows of N.x values and
 * records dphi (degrees) as its Length.y. With -fine the rows are averages
 * over windows of a finer sinogram of step -fine degrees (smoother along
 * the angle axis); without it each row is one direct projection.
 *
 * Options: -i In, -o Out (essential), -dphi (degrees, default 1), -fine.
 */
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lmrcImageSinogram.h"
#include "mrcImage.h"
#include "zemTool.h"

typedef struct sinogramOptions {
  long flagIn;
  char* In;
  long flagOut;
  char* Out;
  long flagStep;
  double Step;
  long flagFine;
  double Fine;
  ZEM_TOOL_IMAGE_FIELDS
} sinogramOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", sinogramOptions, In, "NULL", 1, "InputImageFile", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", sinogramOptions, Out, "NULL", 1, "OutputSinogram", ZemOptionFile),
    ZEM_TOOL_VALUE("dphi", "-dphi", sinogramOptions, Step, "1", 0, "AngleStep[degrees]", ZemOptionReal, "[0.01,360]", NULL),
    ZEM_TOOL_VALUE("fine", "-fine", sinogramOptions, Fine, "NULL", 0, "FineStep[degrees]", ZemOptionReal, "[0.01,360]", NULL),
    ZEM_TOOL_KIND_OPTION(sinogramOptions),
    ZEM_TOOL_FORMAT_OPTION(sinogramOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "Row i of the sinogram is the projection at i * dphi degrees.\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "sinogram of an image: its projections over a full turn, one row per angle");

static const double kRadian = 3.141592653589793 / 180.0;

int main(int argc, char* argv[]) {
  sinogramOptions options;
  lmrcImageSinogramInfo info;
  mrcImage in, out;

  zemToolOptions(&kProgram, &options, argc, argv);
  if (options.flagFine && options.Fine > options.Step) {
    zemToolRefuse("-fine must be at most -dphi (%g), not %g", options.Step, options.Fine);
  }
  zemToolOutputNotInput(options.Out, (const char* const*)&options.In, 1);
  zemToolImageRead(&in, options.In);
  if (!IsImage(&in, "in zem-sinogram", 0) || in.Header.Cont.N.z != 1) {
    zemToolFail("%s is not a 2-D real-space image", options.In);
  }
  memset(&info, 0, sizeof info);
  info.dphi = options.Step * kRadian;
  info.Smalldphi = options.flagFine ? options.Fine * kRadian : info.dphi;
  memset(&out, 0, sizeof out);
  lmrcImageSinogramCreate(&out, &in, &info, options.flagFine ? 1 : 0);
  zemToolImageWrite(&out, options.Out);
  zemToolImageRelease(&out);
  zemToolImageRelease(&in);
  free(options.In);
  free(options.Out);
  return 0;
}
