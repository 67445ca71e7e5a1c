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
  ZEM_TOOL_IMAGE_FIELDS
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
    ZEM_TOOL_KIND_OPTION(bilateralOptions),
    ZEM_TOOL_FORMAT_OPTION(bilateralOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "Edge-preserving smoothing (C. Tomasi and R. Manduchi, ICCV 1998):\n");
  fprintf(stderr, "  f(i) = sum_j W(i,j) I(j) / sum_j W(i,j),  W(i,j) = Wx(xi,xj) * WI(Ii,Ij)\n");
  fprintf(stderr, "gauss:   Wx = exp(-|xi-xj|^2 / 2 sigmaSpace^2), WI = exp(-|Ii-Ij|^2 / 2 sigmaDensity^2)\n");
  fprintf(stderr, "lorentz: Wx = 1 / (1 + |xi-xj|^2 / sigmaSpace^2), WI = 1 / (1 + |Ii-Ij|^2 / sigmaDensity^2)\n");
  fprintf(stderr, "The window is 6 sigmaSpace wide per axis unless -size gives it.\n");
}

/* Planes z0 .. z0 + count - 1 of `in` into `out` (new), or of `in` into
 * planes from z0 of `out` (existing) when `into` is set. */
static void planesCopy(mrcImage* out, mrcImage* in, long z0, long count, int into) {
  long k;
  if (!into) {
    memset(out, 0, sizeof *out);
    memcpy(out->Header.All, in->Header.All, MRC_HEADER_BYTES);
    out->Header.Cont.N.z = (mrcImageParaTypeInteger)count;
    mrcInit(out, NULL);
    if (out->Image == NULL) zemToolFail("cannot make a slab of %ld planes", count);
  }
  for (k = 0; k < count; k++) {
    mrcImage plane;
    memset(&plane, 0, sizeof plane);
    mrcImageSectionGet(&plane, in, (float)(into ? k : z0 + k), 1);
    mrcImageSectionSet(out, &plane, (float)(into ? z0 + k : k), 0);
  }
}

/* The filter of a map slab by slab, each slab read with the planes its
 * window reaches beyond it, so every output pixel sees the neighbours it
 * sees in the whole map: the result is the whole map's, bit for bit. The
 * window is fixed from the whole map's extent first. Used on a terminal,
 * where a progress line is worth the planes filtered twice. */
static void filterBySlabs(mrcImage* out, mrcImage* in, lmrcImageBilateralFilterInfo info) {
  const long nz = in->Header.Cont.N.z;
  const int n[3] = {in->Header.Cont.N.x, in->Header.Cont.N.y, in->Header.Cont.N.z};
  const float sigma[3] = {info.SigmaSpace.x, info.SigmaSpace.y, info.SigmaSpace.z};
  int size[3], a;
  long core, half, z0, slabs, done = 0;
  for (a = 0; a < 3; a++) {
    /* The library's own rule: 6 sigma, at least 1, at most the extent. */
    const float product = sigma[a] * 6.0f;
    int k = info.flagKernelSize ? (a == 0   ? info.KernelSize.x
                                   : a == 1 ? info.KernelSize.y
                                            : info.KernelSize.z)
                                : (product >= (float)n[a] ? n[a] : product >= 1.0f ? (int)product : 1);
    size[a] = k < 1 ? 1 : k > n[a] ? n[a] : k;
  }
  info.flagKernelSize = 1;
  info.KernelSize.x = size[0];
  info.KernelSize.y = size[1];
  info.KernelSize.z = size[2];
  half = size[2] / 2;
  core = nz / 16 > 4 * half ? nz / 16 : 4 * half;
  if (core < size[2]) core = size[2];
  slabs = (nz + core - 1) / core;
  memset(out, 0, sizeof *out);
  memcpy(out->Header.All, in->Header.All, MRC_HEADER_BYTES);
  mrcInit(out, NULL);
  if (out->Image == NULL) zemToolFail("cannot make the filtered map");
  for (z0 = 0; z0 < nz; z0 += core) {
    const long last = z0 + core < nz ? z0 + core : nz;
    const long to = last + half < nz ? last + half : nz;
    long from = z0 - half > 0 ? z0 - half : 0;
    mrcImage slab, filtered, part;
    /* A slab as deep as the window at least, or the library would narrow it. */
    if (to - from < size[2]) from = to - size[2];
    planesCopy(&slab, in, from, to - from, 0);
    memset(&filtered, 0, sizeof filtered);
    lmrcImageBilateralFilter(&filtered, &slab, info);
    memset(&part, 0, sizeof part);
    planesCopy(&part, &filtered, z0 - from, last - z0, 0);
    planesCopy(out, &part, z0, last - z0, 1);
    zemToolImageRelease(&part);
    zemToolImageRelease(&filtered);
    zemToolImageRelease(&slab);
    zemToolProgress("filtering slabs", ++done, slabs);
  }
  zemToolProgressEnd();
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "bilateral (edge-preserving) filter of an image or map");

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
  if (in.Header.Cont.N.z >= 32 && zemToolProgressShown()) {
    filterBySlabs(&out, &in, info);
  } else {
    if ((double)in.Header.Cont.N.x * in.Header.Cont.N.y * in.Header.Cont.N.z >= 1048576.0) {
      zemToolStep("filtering");
    }
    lmrcImageBilateralFilter(&out, &in, info);
    zemToolProgressEnd();
  }
  zemToolImageWrite(&out, options.Out);
  zemToolImageRelease(&out);
  zemToolImageRelease(&in);
  free(options.In);
  free(options.Out);
  free(options.Kernel);
  return 0;
}
