/*
 * zem-filter — frequency filters of an image, a stack or a map:
 *
 *   -lowpass d      keep resolutions coarser than d Å (lmrcImageFourierFilter)
 *   -highpass d     keep resolutions finer than d Å; both: a band pass
 *   -edge n         width of the raised-cosine edge in Fourier shells of the
 *                   box (1 / (N.x × pixel) Å⁻¹ each; default 2, as RELION's
 *                   --filter_edge_width; 0: a hard edge)
 *   -bfactor B      multiply by exp(-B s² / 4), B in Å²: positive blurs,
 *                   negative sharpens (coefficients beyond Nyquist set to 0)
 *   -gauss σ        Gaussian smoothing in real space, σ in Å (or in pixels
 *                   with -gauss-px), mirrored at the edges
 *                   (lmrcImageGaussianFilter); applied after the Fourier
 *                   filters when both are given.
 *
 * -stack treats an image of several sections as a stack of 2-D images;
 * without it several sections form a 3-D map. Pixel sizes come from the
 * header (Length; 0 counts as 1 Å).
 *
 * Options: -i In, -o Out (essential), -lowpass, -highpass, -edge (with
 * -lowpass or -highpass), -bfactor, -gauss or -gauss-px, -stack, -kind, -f.
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lmrcImageFilter.h"
#include "mrcImage.h"
#include "zemTool.h"

typedef struct filterOptions {
  long flagIn;
  char* In;
  long flagOut;
  char* Out;
  long flagLowPass;
  double LowPass;
  long flagHighPass;
  double HighPass;
  long flagEdge;
  double Edge;
  long flagBFactor;
  double BFactor;
  long flagGauss;
  double Gauss;
  long flagGaussPixels;
  double GaussPixels;
  long flagStack;
  ZEM_TOOL_IMAGE_FIELDS
} filterOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", filterOptions, In, "NULL", 1, "InputImageFile", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", filterOptions, Out, "NULL", 1, "OutputImageFile", ZemOptionFile),
    ZEM_TOOL_VALUE("lowpass", "-lowpass", filterOptions, LowPass, "none", 0, "low-pass resolution[A]",
                   ZemOptionReal, "(0,)", NULL),
    ZEM_TOOL_VALUE("highpass", "-highpass", filterOptions, HighPass, "none", 0, "high-pass resolution[A]",
                   ZemOptionReal, "(0,)", NULL),
    ZEM_TOOL_VALUE("edge", "-edge", filterOptions, Edge, "2", 0, "edge width[Fourier shells]", ZemOptionReal,
                   "[0,)", NULL),
    ZEM_TOOL_OPTION("bfactor", "-bfactor", filterOptions, BFactor, "0", 0, "B-factor[A^2]", ZemOptionReal),
    ZEM_TOOL_VALUE("gauss", "-gauss", filterOptions, Gauss, "none", 0, "Gaussian sigma[A]", ZemOptionReal,
                   "(0,)", NULL),
    ZEM_TOOL_VALUE("gauss-px", "-gauss-px", filterOptions, GaussPixels, "none", 0, "Gaussian sigma[pixels]",
                   ZemOptionReal, "(0,100000]", NULL),
    ZEM_TOOL_SWITCH("stack", "-stack", filterOptions, Stack, "sections are separate 2-D images"),
    ZEM_TOOL_KIND_OPTION(filterOptions),
    ZEM_TOOL_FORMAT_OPTION(filterOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "-lowpass 8: keep resolutions coarser than 8 A; -highpass 200 -lowpass 8: a band pass.\n");
  fprintf(stderr, "-bfactor -50: sharpen by 50 A^2.  -gauss 3: Gaussian of sigma 3 A.\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "low-, high- and band-pass with a raised-cosine edge, B-factor (-bfactor), "
                     "Gaussian (-gauss in A)");

/* A step line for a filter of a large image (over a second). */
static void stepIfLarge(const mrcImage* in, const char* what) {
  if ((double)in->Header.Cont.N.x * in->Header.Cont.N.y * in->Header.Cont.N.z >= 4194304.0) {
    zemToolStep(what);
  }
}

static double pixelOf(float length) { return length > 0 ? length : 1.0; }

int main(int argc, char* argv[]) {
  filterOptions options;
  mrcImage in, filtered, smoothed;
  mrcImage* result;
  long mode;
  int fourier;

  zemToolOptions(&kProgram, &options, argc, argv);
  if (options.flagGauss && options.flagGaussPixels) zemToolRefuse("give -gauss or -gauss-px, not both");
  if (options.flagEdge && !options.flagLowPass && !options.flagHighPass) {
    zemToolRefuse("-edge applies only with -lowpass or -highpass");
  }
  if (options.flagLowPass && options.flagHighPass && options.HighPass <= options.LowPass) {
    zemToolRefuse("a band pass needs -highpass (%g A) coarser than -lowpass (%g A)", options.HighPass,
                  options.LowPass);
  }
  fourier = options.flagLowPass || options.flagHighPass || options.flagBFactor;
  if (!fourier && !options.flagGauss && !options.flagGaussPixels) {
    zemToolRefuse("give -lowpass, -highpass, -bfactor or -gauss");
  }
  zemToolOutputNotInput(options.Out, (const char* const*)&options.In, 1);
  zemToolImageRead(&in, options.In);
  if (!IsImage(&in, "in zem-filter", 0)) zemToolFail("%s is not a real-space image", options.In);
  mode = options.flagStack ? lmrcImageFilterSectionWise : 0;
  memset(&filtered, 0, sizeof filtered);
  memset(&smoothed, 0, sizeof smoothed);
  result = &in;
  if (fourier) {
    lmrcImageFourierFilterInfo info;
    info.lowPass = options.LowPass;
    info.highPass = options.HighPass;
    info.edgeWidth = options.Edge / (in.Header.Cont.N.x * pixelOf(in.Header.Cont.Length.x));
    info.bFactor = options.BFactor;
    stepIfLarge(&in, "filtering");
    lmrcImageFourierFilter(&filtered, &in, &info, mode);
    zemToolProgressEnd();
    result = &filtered;
  }
  if (options.flagGauss || options.flagGaussPixels) {
    const mrcImageParaTypeRealCoord* l = &in.Header.Cont.Length;
    double s[3];
    if (options.flagGaussPixels) {
      s[0] = s[1] = s[2] = options.GaussPixels;
    } else {
      s[0] = options.Gauss / pixelOf(l->x);
      s[1] = options.Gauss / pixelOf(l->y);
      s[2] = options.Gauss / pixelOf(l->z);
    }
    if (s[0] > 1e5 || s[1] > 1e5 || s[2] > 1e5) {
      zemToolFail("-gauss %g A is over 100000 pixels of %s", options.Gauss, options.In);
    }
    stepIfLarge(&in, "smoothing");
    lmrcImageGaussianFilter(&smoothed, result, s[0], s[1], s[2], mode);
    zemToolProgressEnd();
    result = &smoothed;
  }
  if (in.numTailer > 0) mrcTailerCopy(result, &in, 0);
  zemToolImageWrite(result, options.Out);
  zemToolImageRelease(&smoothed);
  zemToolImageRelease(&filtered);
  zemToolImageRelease(&in);
  free(options.In);
  free(options.Out);
  return 0;
}
