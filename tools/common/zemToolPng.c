/*
 * zemToolPng.c — sections of an image as an 8-bit grey PNG (libpng), one
 * section or a gallery of several (see zemTool.h). Written in C because
 * libpng reports errors by longjmp.
 *
 * Scaling maps [low, high] linearly onto 0..255 and clamps outside it:
 *   minmax      low, high = smallest, largest finite value;
 *   percentile  low, high = the values at `clip` and 100 - `clip` percent of
 *               the sorted finite values (nearest rank);
 *   sigma       low, high = mean -+ clip standard deviations.
 * A range of zero width (a constant image) gives mid-grey 128; values that
 * are not finite are black.
 */
#include <errno.h>
#include <math.h>
#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zemTool.h"
#include "zemUtil.h"

static const long kGap = 2;

zemPngScale zemPngScaleParse(const char* text) {
  if (text == NULL || strcmp(text, "minmax") == 0) return zemPngScaleMinMax;
  if (strcmp(text, "percentile") == 0) return zemPngScalePercentile;
  if (strcmp(text, "sigma") == 0) return zemPngScaleSigma;
  zemToolFail("scale must be minmax, percentile or sigma: %s", text);
}

static int compareDouble(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* low and high of the finite values in v[0..n-1] by the chosen rule. */
static void scaleRange(double* v, size_t n, zemPngScale scale, double clip, double* low,
                       double* high) {
  size_t finite = 0, i;
  for (i = 0; i < n; i++) {
    if (isfinite(v[i])) v[finite++] = v[i];
  }
  *low = *high = 0.0;
  if (finite == 0) return;
  if (scale == zemPngScaleSigma) {
    double sum = 0.0, sum2 = 0.0, mean, sd;
    for (i = 0; i < finite; i++) sum += v[i];
    mean = sum / (double)finite;
    for (i = 0; i < finite; i++) sum2 += (v[i] - mean) * (v[i] - mean);
    sd = sqrt(sum2 / (double)finite);
    *low = mean - clip * sd;
    *high = mean + clip * sd;
    return;
  }
  qsort(v, finite, sizeof *v, compareDouble);
  if (scale == zemPngScalePercentile) {
    const double fraction = clip < 0 ? 0 : (clip > 50 ? 0.5 : clip / 100.0);
    const size_t k = (size_t)floor(fraction * (double)(finite - 1) + 0.5);
    *low = v[k];
    *high = v[finite - 1 - k];
    return;
  }
  *low = v[0];
  *high = v[finite - 1];
}

static unsigned char grey(double value, double low, double high) {
  double g;
  if (!isfinite(value)) return 0;
  if (!(high > low)) return 128;
  g = (value - low) / (high - low) * 255.0 + 0.5;
  if (g < 0) g = 0;
  if (g > 255) g = 255;
  return (unsigned char)g;
}

/* Why libpng gave up: the system's error of the failed write (a full disk)
 * when there was one, else libpng's own message. Kept by pngError, which
 * writes nothing itself: the tool's one line names the file and the cause. */
static char gPngCause[256];

static void pngError(png_structp png, png_const_charp message) {
  const int error = errno;
  snprintf(gPngCause, sizeof gPngCause, "%s", error != 0 ? strerror(error) : message);
  png_longjmp(png, 1);
}

static void pngWarning(png_structp png, png_const_charp message) {
  (void)png;
  (void)message;
}

/* Writes width x height grey rows to `stream`; 0 on success, else the cause
 * is in gPngCause. */
static int pngWrite(FILE* stream, unsigned char* pixels, long width, long height) {
  png_structp png;
  snprintf(gPngCause, sizeof gPngCause, "out of memory");
  errno = 0;
  png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  png_bytep* rows = NULL;
  long r;
  if (png == NULL || info == NULL) {
    png_destroy_write_struct(&png, info ? &info : NULL);
    return 1;
  }
  rows = (png_bytep*)memoryAllocate((size_t)height * sizeof *rows, "in zemPngWriteSections");
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    free(rows);
    return 1;
  }
  for (r = 0; r < height; r++) rows[r] = pixels + (size_t)r * (size_t)width;
  png_init_io(png, stream);
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, NULL);
  png_destroy_write_struct(&png, &info);
  free(rows);
  return 0;
}

void zemPngWriteSections(const char* name, mrcImage* image, const long* z, long count,
                         long columns, zemPngScale scale, double clip) {
  const long nx = image->Header.Cont.N.x, ny = image->Header.Cont.N.y;
  long tilesPerRow, tileRows, width, height, t, x, y;
  size_t perTile, total, k = 0;
  double *values, *sorted, low, high;
  unsigned char* pixels;
  zemToolOutput out;

  if (count < 1) zemToolFail("no section chosen for %s", name);
  tilesPerRow = columns < 1 ? 1 : (columns > count ? count : columns);
  tileRows = (count + tilesPerRow - 1) / tilesPerRow;
  width = tilesPerRow * nx + (tilesPerRow - 1) * kGap;
  height = tileRows * ny + (tileRows - 1) * kGap;
  if (nx < 1 || ny < 1 || width > 65535 || height > 65535) {
    zemToolFail("picture of %ld x %ld pixels is too large for %s", width, height, name);
  }
  perTile = (size_t)nx * (size_t)ny;
  total = perTile * (size_t)count;
  values = (double*)memoryAllocate(total * sizeof *values, "in zemPngWriteSections");
  for (t = 0; t < count; t++) {
    for (y = 0; y < ny; y++) {
      for (x = 0; x < nx; x++) {
        values[k++] = mrcPixelDataGet(image, (float)x, (float)y, (float)z[t], NULL, mrcPixelRePart,
                                      mrcPixelHowNearest);
      }
      /* Rows counted across sections, so one large section shows progress. */
      if (total >= 1048576 && (y + 1) % 256 == 0) {
        zemToolProgress("reading rows", t * ny + y + 1, count * ny);
      }
    }
    if (total < 1048576) zemToolProgress("reading sections", t + 1, count);
  }
  zemToolProgressEnd();
  sorted = (double*)memoryAllocate(total * sizeof *sorted, "in zemPngWriteSections");
  memcpy(sorted, values, total * sizeof *sorted);
  scaleRange(sorted, total, scale, clip, &low, &high);
  free(sorted);

  /* The gaps stay white. */
  pixels = (unsigned char*)memoryAllocate((size_t)width * (size_t)height, "in zemPngWriteSections");
  memset(pixels, 255, (size_t)width * (size_t)height);
  for (t = 0; t < count; t++) {
    const long left = (t % tilesPerRow) * (nx + kGap), top = (t / tilesPerRow) * (ny + kGap);
    for (y = 0; y < ny; y++) {
      unsigned char* row = pixels + (size_t)(top + ny - 1 - y) * (size_t)width + (size_t)left;
      const double* source = values + (size_t)t * perTile + (size_t)y * (size_t)nx;
      for (x = 0; x < nx; x++) row[x] = grey(source[x], low, high);
    }
  }
  free(values);

  zemToolOutputBegin(&out, name, 1);
  if (pngWrite(out.stream, pixels, width, height) != 0) {
    free(pixels);
    zemToolFail("cannot write PNG file %s: %s", name, gPngCause);
  }
  free(pixels);
  zemToolOutputCommit(&out);
}
