/*
 * zem-spectrum — the radial power spectrum of an image
 * (lmrcImageFourierPowerSpectrum): for each ring of spatial frequency the
 * mean coefficient magnitude, divided by the volume of one frequency cell.
 *
 * Outputs:
 *  - -o: a text table, one ring per line, "<R> <value>", R the middle of the
 *    ring in inverse Length units (1/A for lengths in A), after a comment
 *    line naming the file, the ring width and the ring count;
 *  - -plot name.svg: the same profile drawn on a logarithmic value axis;
 *  - -png name.png: the 2-D log power spectrum log(|F|^2) of section 0,
 *    origin in the middle, both halves shown (the missing half read as the
 *    conjugate mirror), percentile-scaled: the picture of the Thon rings.
 * -width is the ring width in grid steps of the transform along every axis
 * (along z only for maps).
 *
 * Options: -i In, -o Out (essential), -plot, -png, -width (default 1).
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lmrcImageFFT.h"
#include "lmrcImageFourierPowerSpectrum.h"
#include "mrcImage.h"
#include "zemTool.h"

typedef struct spectrumOptions {
  long flagIn;
  char* In;
  long flagOut;
  char* Out;
  long flagPlot;
  char* Plot;
  long flagPicture;
  char* Picture;
  long flagWidth;
  double Width;
} spectrumOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", spectrumOptions, In, "NULL", 1, "InputImageFile", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", spectrumOptions, Out, "NULL", 1, "OutputTable", ZemOptionFile),
    ZEM_TOOL_OPTION("plot", "-plot", spectrumOptions, Plot, "NULL", 0, "ProfilePlot.svg", ZemOptionFile),
    ZEM_TOOL_OPTION("png", "-png", spectrumOptions, Picture, "NULL", 0, "LogPowerPicture.png", ZemOptionFile),
    ZEM_TOOL_VALUE("width", "-width", spectrumOptions, Width, "1", 0, "RingWidth[grid steps]", ZemOptionReal, "(0,1e6]", NULL),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "Table lines: ring middle R (1/Length) and the mean magnitude of the ring.\n");
  fprintf(stderr, "-plot draws the profile (log scale), -png the 2-D log power spectrum.\n");
}

static const ZemProgramSpec kProgram = {kOptions, sizeof kOptions / sizeof kOptions[0],
                                        additionalUsage};

/* log |F|^2 of section 0 of the transform, origin moved to the middle. */
static void logPowerPicture(const char* name, mrcImage* image) {
  mrcImage transform, section, picture;
  const long nx = image->Header.Cont.N.x, ny = image->Header.Cont.N.y;
  long x, y, z0 = 0;
  memset(&transform, 0, sizeof transform);
  memset(&section, 0, sizeof section);
  mrcImageSectionGet(&section, image, 0.0f, 0);
  lmrcImageFFT(&transform, &section, 0);
  memset(&picture, 0, sizeof picture);
  memcpy(picture.Header.All, section.Header.All, MRC_HEADER_BYTES);
  picture.Header.Cont.Mode = mrcFloatImage;
  mrcInit(&picture, NULL);
  if (picture.Image == NULL || transform.Image == NULL) zemToolFail("cannot transform %s", name);
  for (y = 0; y < ny; y++) {
    for (x = 0; x < nx; x++) {
      const double power = mrcPixelDataGet(&transform, (float)(x - nx / 2), (float)(y - ny / 2),
                                           0.0f, NULL, mrcPixelLogPow, mrcPixelHowNearest);
      mrcPixelDataSet(&picture, (float)x, (float)y, 0.0f, power, mrcPixelRePart);
    }
  }
  zemPngWriteSections(name, &picture, &z0, 1, 1, zemPngScalePercentile, 1.0);
  zemToolImageRelease(&picture);
  zemToolImageRelease(&transform);
  zemToolImageRelease(&section);
}

int main(int argc, char* argv[]) {
  spectrumOptions options;
  mrcImage image;
  lmrcImageFourierPowerSpectrumInfo info;
  mrcImageFourierPowerSpectrum spectrum;
  zemToolOutput out;
  double *r, *value;
  long k;
  const char* outputs[3];

  zemToolOptions(&kProgram, &options, argc, argv);
  outputs[0] = options.Out;
  outputs[1] = options.Plot;
  outputs[2] = options.Picture;
  for (k = 0; k < 3; k++) zemToolOutputNotInput(outputs[k], (const char* const*)&options.In, 1);
  zemToolImageRead(&image, options.In);
  if (!IsImage(&image, "in zem-spectrum", 0) && !IsFT(&image, "in zem-spectrum", 0)) {
    zemToolFail("%s is neither a real-space image nor a Fourier transform", options.In);
  }
  if (options.Picture != NULL && !IsImage(&image, "in zem-spectrum", 0)) {
    zemToolFail("-png needs a real-space image: %s", options.In);
  }
  info.dX = info.dY = options.Width;
  info.dZ = image.Header.Cont.N.z > 1 ? options.Width : 0.0;
  spectrum = lmrcImageFourierPowerSpectrum(&image, &info, 0);
  if (spectrum.n < 1 || spectrum.h == NULL) zemToolFail("no spectrum for %s", options.In);

  r = (double*)malloc((size_t)spectrum.n * sizeof *r);
  value = (double*)malloc((size_t)spectrum.n * sizeof *value);
  if (r == NULL || value == NULL) zemToolFail("out of memory");
  zemToolOutputBegin(&out, options.Out, 1);
  fprintf(out.stream, "# radial power spectrum of %s: ring width %g, %ld rings; R value\n",
          options.In, spectrum.d, spectrum.n);
  for (k = 0; k < spectrum.n; k++) {
    r[k] = (k + 0.5) * spectrum.d;
    value[k] = spectrum.h[k];
    fprintf(out.stream, "%g %g\n", r[k], value[k]);
  }
  zemToolOutputCommit(&out);
  if (options.Plot != NULL) {
    char title[256];
    snprintf(title, sizeof title, "Radial power spectrum of %s", options.In);
    zemToolOutputBegin(&out, options.Plot, 1);
    zemSvgPlot(out.stream, r, value, spectrum.n, 640, 360, title, "R [1/A]", "mean |F|", 1);
    zemToolOutputCommit(&out);
  }
  free(r);
  free(value);
  lmrcImageFourierPowerSpectrumDeleteSpectrum(spectrum);
  if (options.Picture != NULL) logPowerPicture(options.Picture, &image);
  zemToolImageRelease(&image);
  free(options.In);
  free(options.Out);
  free(options.Plot);
  free(options.Picture);
  return 0;
}
