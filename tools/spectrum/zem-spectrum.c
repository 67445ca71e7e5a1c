/*
 * zem-spectrum — radial spectra of an image, as a table, an SVG plot and a
 * PNG picture of the 2-D log power spectrum. Two quantities (-quantity):
 *
 *   magnitude (default; lmrcImageFourierPowerSpectrum): per ring (2-D) or
 *     shell (3-D) of spatial frequency, the mean magnitude |F| of the stored
 *     Fourier coefficients, divided by the volume of one frequency cell,
 *     dRx dRy dRz = 1 / (Nx Lx . Ny Ly . Nz Lz) with L the pixel length
 *     (a product N L of 0 counts as 1): values are mean |F| x Nx Lx Ny Ly
 *     Nz Lz. F is the unnormalised transform (F(0) = sum of the pixels).
 *     The rings run to the corner of the transform, past Nyquist.
 *   power: per ring, the mean of |F|^2 / (Nx Ny) over the ring's
 *     coefficients of each 2-D section: independent of the box size (white
 *     noise of variance s^2 gives s^2 at every ring), in (pixel value)^2,
 *     rings up to Nyquist, 1 / (2 Length), only.
 *
 * Rings are -width grid steps wide (1 / (N Length) each, the x axis's for
 * power); the table line of a ring gives its middle R in 1 / Length (1/A
 * for lengths in A). Nyquist is named in the table's header and drawn in
 * the plot. -stack takes each section of a stack as an image of its own
 * (particles, movie frames) and averages their 2-D spectra; without it a
 * map (N.z > 1) is one volume (magnitude only).
 *
 * Options: -i In, -o Out (essential), -plot, -png, -width (default 1),
 * -quantity, -stack.
 */
#include <math.h>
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
  long flagQuantity;
  char* Quantity;
  long flagStack;
  ZEM_TOOL_IMAGE_FIELDS
} spectrumOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", spectrumOptions, In, "NULL", 1, "InputImageFile", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", spectrumOptions, Out, "NULL", 1, "OutputTable", ZemOptionFile),
    ZEM_TOOL_OPTION("plot", "-plot", spectrumOptions, Plot, "NULL", 0, "ProfilePlot.svg", ZemOptionFile),
    ZEM_TOOL_OPTION("png", "-png", spectrumOptions, Picture, "NULL", 0, "LogPowerPicture.png", ZemOptionFile),
    ZEM_TOOL_VALUE("width", "-width", spectrumOptions, Width, "1", 0, "RingWidth[grid steps]",
                   ZemOptionReal, "(0,1e6]", NULL),
    ZEM_TOOL_VALUE("quantity", "-quantity", spectrumOptions, Quantity, "magnitude", 0,
                   "RingValue", ZemOptionText, "magnitude|power", NULL),
    ZEM_TOOL_SWITCH("stack", "-stack", spectrumOptions, Stack, "AverageOfTheSections'2-DSpectra"),
    ZEM_TOOL_KIND_OPTION(spectrumOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "Table lines: ring middle R (1/Length, 1/A for lengths in A) and the ring's value:\n");
  fprintf(stderr, "  magnitude: mean |F| x Nx Lx Ny Ly Nz Lz (F unnormalised, L the pixel length),\n");
  fprintf(stderr, "             rings to the corner of the transform, past Nyquist;\n");
  fprintf(stderr, "  power:     mean |F|^2 / (Nx Ny) per 2-D section, (pixel value)^2, the same\n");
  fprintf(stderr, "             for any box (white noise of variance s^2 gives s^2), to Nyquist.\n");
  fprintf(stderr, "-stack averages the 2-D spectra of a stack's sections (particles, frames).\n");
  fprintf(stderr, "-plot draws the profile (log scale, Nyquist marked), -png the 2-D log power\n");
  fprintf(stderr, "spectrum log(|F|^2) of section 0.\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "radial spectrum (mean magnitude or power per ring) as a table, an SVG plot and a PNG");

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

/* The larger pixel length of x and y (1 when not positive). */
static double largerLength(mrcImage* image) {
  const double lx = image->Header.Cont.Length.x, ly = image->Header.Cont.Length.y;
  const double l = lx > ly ? lx : ly;
  return l > 0 ? l : 1.0;
}

/* Section z of `image` as an image of its own. */
static void sectionOf(mrcImage* section, mrcImage* image, long z) {
  memset(section, 0, sizeof *section);
  mrcImageSectionGet(section, image, (float)z, 0);
  if (section->Image == NULL) zemToolFail("cannot take section %ld", z);
}

/* The library's magnitude rings: of the whole image (a map as one volume),
 * or, sectionwise, averaged over the 2-D spectra of sections first..last. */
static long magnitudeRings(mrcImage* image, double width, int sectionwise, long first, long last,
                           double* d, double** value) {
  lmrcImageFourierPowerSpectrumInfo info;
  mrcImageFourierPowerSpectrum spectrum;
  long z, k, n = 0;
  *d = 0.0;
  info.dX = info.dY = width;
  info.dZ = !sectionwise && image->Header.Cont.N.z > 1 ? width : 0.0;
  if (!sectionwise) {
    const double pixels =
        (double)image->Header.Cont.N.x * image->Header.Cont.N.y * image->Header.Cont.N.z;
    if (pixels >= 4194304.0) zemToolStep("computing the spectrum");
    spectrum = lmrcImageFourierPowerSpectrum(image, &info, 0);
    zemToolProgressEnd();
    if (spectrum.n < 1 || spectrum.h == NULL) zemToolFail("no spectrum");
    *value = (double*)malloc((size_t)spectrum.n * sizeof **value);
    if (*value == NULL) zemToolFail("out of memory");
    memcpy(*value, spectrum.h, (size_t)spectrum.n * sizeof **value);
    *d = spectrum.d;
    n = spectrum.n;
    lmrcImageFourierPowerSpectrumDeleteSpectrum(spectrum);
    return n;
  }
  *value = NULL;
  for (z = first; z <= last; z++) {
    mrcImage section;
    sectionOf(&section, image, z);
    spectrum = lmrcImageFourierPowerSpectrum(&section, &info, 0);
    if (spectrum.n < 1 || spectrum.h == NULL) zemToolFail("no spectrum of section %ld", z);
    if (*value == NULL) {
      n = spectrum.n;
      *d = spectrum.d;
      *value = (double*)calloc((size_t)n, sizeof **value);
      if (*value == NULL) zemToolFail("out of memory");
    }
    for (k = 0; k < n && k < spectrum.n; k++) (*value)[k] += spectrum.h[k] / (double)(last - first + 1);
    lmrcImageFourierPowerSpectrumDeleteSpectrum(spectrum);
    zemToolImageRelease(&section);
    if (last > first) zemToolProgress("sections", z - first + 1, last - first + 1);
  }
  zemToolProgressEnd();
  return n;
}

/* Power rings up to Nyquist, averaged over the 2-D spectra of sections
 * first..last: per ring the mean of |F|^2 / (Nx Ny). */
static long powerRings(mrcImage* image, double width, long first, long last, double* d,
                       double** value) {
  const long nx = image->Header.Cont.N.x, ny = image->Header.Cont.N.y;
  const double lx = image->Header.Cont.Length.x > 0 ? image->Header.Cont.Length.x : 1.0;
  const double ly = image->Header.Cont.Length.y > 0 ? image->Header.Cont.Length.y : 1.0;
  const double dRx = 1.0 / (nx * lx), dRy = 1.0 / (ny * ly);
  const double nyquist = 0.5 / (lx > ly ? lx : ly);
  long n, z, x, y, k;
  double* sum;
  long* count;
  *d = width * dRx;
  /* The last ring ends at Nyquist (a frequency on it falls in that ring). */
  n = (long)ceil(nyquist / *d - 1e-9);
  if (n < 1) n = 1;
  sum = (double*)calloc((size_t)n, sizeof *sum);
  count = (long*)calloc((size_t)n, sizeof *count);
  if (sum == NULL || count == NULL) zemToolFail("out of memory");
  for (z = first; z <= last; z++) {
    mrcImage section, transform;
    sectionOf(&section, image, z);
    memset(&transform, 0, sizeof transform);
    lmrcImageFFT(&transform, &section, 0);
    if (transform.Image == NULL) zemToolFail("cannot transform section %ld", z);
    for (y = -(ny / 2); y < ny - ny / 2; y++) {
      for (x = 0; x <= nx / 2; x++) {
        const double R = sqrt((x * dRx) * (x * dRx) + (y * dRy) * (y * dRy));
        if (R > nyquist) continue;
        k = (long)(R / *d);
        if (k >= n) k = n - 1;
        sum[k] += mrcPixelDataGet(&transform, (float)x, (float)y, 0.0f, NULL, mrcPixelPow,
                                  mrcPixelHowNearest) /
                  ((double)nx * (double)ny);
        count[k]++;
      }
      /* One large section shows its rows; a stack its sections. */
      if (first == last && ny >= 1024 && (y + ny / 2 + 1) % 256 == 0) {
        zemToolProgress("spectrum rows", y + ny / 2 + 1, ny);
      }
    }
    zemToolImageRelease(&transform);
    zemToolImageRelease(&section);
    if (last > first) zemToolProgress("sections", z - first + 1, last - first + 1);
  }
  zemToolProgressEnd();
  for (k = 0; k < n; k++) sum[k] = count[k] > 0 ? sum[k] / (double)count[k] : 0.0;
  free(count);
  *value = sum;
  return n;
}

int main(int argc, char* argv[]) {
  spectrumOptions options;
  mrcImage image;
  zemToolOutput out;
  double *r, *value, d, nyquist;
  long k, n, first = 0, last = 0;
  int power;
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
  power = options.Quantity != NULL && strcmp(options.Quantity, "power") == 0;
  if (options.flagStack || power) {
    if (!IsImage(&image, "in zem-spectrum", 0)) {
      zemToolFail("%s: -stack and -quantity power need a real-space image", options.In);
    }
    if (image.Header.Cont.N.z > 1 && !options.flagStack) {
      zemToolRefuse("-quantity power of a map (%s has %d sections) needs -stack", options.In,
                    image.Header.Cont.N.z);
    }
    last = options.flagStack ? image.Header.Cont.N.z - 1 : 0;
  }
  nyquist = 0.5 / largerLength(&image);
  if (power) {
    n = powerRings(&image, options.Width, first, last, &d, &value);
  } else {
    n = magnitudeRings(&image, options.Width, (int)options.flagStack, first, last, &d, &value);
  }
  r = (double*)malloc((size_t)n * sizeof *r);
  if (r == NULL) zemToolFail("out of memory");
  zemToolOutputBegin(&out, options.Out, 1);
  fprintf(out.stream, "# radial %s spectrum of %s: ring width %g, %ld rings; R value\n",
          power ? "power" : "magnitude", options.In, d, n);
  fprintf(out.stream, "# value: %s\n",
          power ? "mean |F|^2 / (Nx Ny) of the ring, (pixel value)^2"
                : "mean |F| of the ring x Nx Lx Ny Ly Nz Lz (F unnormalised)");
  fprintf(out.stream, "# %s; Nyquist %g 1/Length\n",
          last > first ? "average of the 2-D spectra of sections" : "one image", nyquist);
  for (k = 0; k < n; k++) {
    r[k] = (k + 0.5) * d;
    fprintf(out.stream, "%g %g\n", r[k], value[k]);
  }
  zemToolOutputCommit(&out);
  if (options.Plot != NULL) {
    char title[256];
    snprintf(title, sizeof title, "Radial %s spectrum of %s", power ? "power" : "magnitude",
             options.In);
    zemToolOutputBegin(&out, options.Plot, 1);
    zemSvgPlotMarked(out.stream, r, value, n, 640, 360, title, "R [1/Length]",
                     power ? "mean |F|^2 / (Nx Ny)" : "mean |F| x N L (per axis)", 1, nyquist,
                     "Nyquist");
    zemToolOutputCommit(&out);
  }
  free(r);
  free(value);

  if (options.Picture != NULL) logPowerPicture(options.Picture, &image);
  zemToolImageRelease(&image);
  free(options.In);
  free(options.Out);
  free(options.Plot);
  free(options.Picture);
  free(options.Quantity);
  return 0;
}
