/*
 * zem-bilateral — edge-preserving smoothing (lmrcImageBilateralFilter):
 * each pixel becomes the weighted mean of its neighbours in a box window,
 * the weight of a neighbour being the product of a space weight (distance,
 * -sigma-space pixels on every axis) and a density weight (difference of
 * values, -sigma-density in pixel-value units); both weights Gaussian or,
 * with -kernel lorentz, Lorentzian. The window is 6 sigma wide unless -size
 * gives it (pixels per axis); it is cut at the image's edges.
 *
 * Options: -i In, -o Out (essential), -sigma-space (default 1.5),
 * -sigma-density (default 1), -kernel gauss|lorentz, -size.
 */
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lmrcImageBilateralFilter.h"
#include "mrcImage.h"
#include "zemTool.h"

typedef struct bilateralOptions {
  long flagIn;
  char* In;
  long flagOut;
  char* Out;
  long flagSigmaSpace;
  double SigmaSpace;
  long flagSigmaDensity;
  double SigmaDensity;
  long flagKernel;
  char* Kernel;
  long flagSize;
  long Size;
} bilateralOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", bilateralOptions, In, "NULL", 1, "InputImageFile", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", bilateralOptions, Out, "NULL", 1, "OutputImageFile", ZemOptionFile),
    ZEM_TOOL_VALUE("sigma-space", "-sigma-space", bilateralOptions, SigmaSpace, "1.5", 0,
                   "SpaceSigma[pixels]", ZemOptionReal, "(0,1000]", NULL),
    ZEM_TOOL_VALUE("sigma-density", "-sigma-density", bilateralOptions, SigmaDensity, "1", 0,
                   "DensitySigma[value units]", ZemOptionReal, "(0,)", NULL),
    ZEM_TOOL_VALUE("kernel", "-kernel", bilateralOptions, Kernel, "gauss", 0, "WeightShape",
                   ZemOptionText, "gauss|lorentz", NULL),
    ZEM_TOOL_VALUE("size", "-size", bilateralOptions, Size, "6 sigma", 0, "WindowSize[pixels]",
                   ZemOptionInteger, "[1,1000]", NULL),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "Edge-preserving smoothing (C. Tomasi and R. Manduchi, ICCV 1998):\n");
  fprintf(stderr, "  f(i) = sum_j W(i,j) I(j) / sum_j W(i,j),  W(i,j) = Wx(xi,xj) * WI(Ii,Ij)\n");
  fprintf(stderr, "gauss:   Wx = exp(-|xi-xj|^2 / 2 sigmaSpace^2), WI = exp(-|Ii-Ij|^2 / 2 sigmaDensity^2)\n");
  fprintf(stderr, "lorentz: Wx = 1 / (1 + |xi-xj|^2 / sigmaSpace^2), WI = 1 / (1 + |Ii-Ij|^2 / sigmaDensity^2)\n");
  fprintf(stderr, "The window is 6 sigmaSpace wide per axis unless -size gives it.\n");
}

static const ZemProgramSpec kProgram = {kOptions, sizeof kOptions / sizeof kOptions[0],
                                        additionalUsage};

int main(int argc, char* argv[]) {
  bilateralOptions options;
  lmrcImageBilateralFilterInfo info;
  mrcImage in, out;
  int kernel = 0;

  zemToolOptions(&kProgram, &options, argc, argv);
  if (options.Kernel != NULL && strcmp(options.Kernel, "lorentz") == 0) kernel = 1;
  zemToolOutputNotInput(options.Out, (const char* const*)&options.In, 1);
  zemToolImageRead(&in, options.In);
  if (!IsImage(&in, "in zem-bilateral", 0)) zemToolFail("%s is not a real-space image", options.In);

  memset(&info, 0, sizeof info);
  info.flagKernelSize = options.flagSize ? 1 : 0;
  info.KernelSize.x = info.KernelSize.y = info.KernelSize.z = (int)options.Size;
  info.SigmaSpace.x = info.SigmaSpace.y = info.SigmaSpace.z = (float)options.SigmaSpace;
  info.SigmaSpaceMode = kernel;
  info.SigmaDensity = (float)options.SigmaDensity;
  info.SigmaDensityMode = kernel;
  memset(&out, 0, sizeof out);
  lmrcImageBilateralFilter(&out, &in, info);
  zemToolImageWrite(&out, options.Out);
  zemToolImageRelease(&out);
  zemToolImageRelease(&in);
  free(options.In);
  free(options.Out);
  free(options.Kernel);
  return 0;
}
