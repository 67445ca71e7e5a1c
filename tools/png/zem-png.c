/*
 * zem-png — a section of an image, or a gallery of sections, as an 8-bit
 * grey PNG (libpng). -z k takes section k; -z k:l the sections k to l as a
 * gallery of -columns tiles per row; -z all every section. The grey scale
 * is shared by all tiles:
 *   -scale minmax      smallest value black, largest white (default);
 *   -scale percentile  -clip percent clipped at each end (default 1);
 *   -scale sigma       mean -+ -clip standard deviations (default 3).
 * Row 0 of the image is the bottom row of the picture.
 *
 * Options: -i In, -o Out (essential), -z, -scale, -clip, -columns.
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mrcImage.h"
#include "zemTool.h"

typedef struct pngOptions {
  long flagIn;
  char* In;
  long flagOut;
  char* Out;
  long flagZ;
  char* Z;
  long flagScale;
  char* Scale;
  long flagClip;
  double Clip;
  long flagColumns;
  long Columns;
} pngOptions;

static const ZemOptionSpec kOptions[] = {
    {"i", "-i[nput]", "In", "NULL", 1, "InputImageFile", ZemOptionFile, NULL,
     offsetof(pngOptions, flagIn), offsetof(pngOptions, In), ZEM_OPTION_NO_FIELD},
    {"o", "-o[utput]", "Out", "NULL", 1, "OutputPNGFile", ZemOptionFile, NULL,
     offsetof(pngOptions, flagOut), offsetof(pngOptions, Out), ZEM_OPTION_NO_FIELD},
    {"z", "-z", "Sections", "0", 0, "k, k:l or all", ZemOptionText, NULL,
     offsetof(pngOptions, flagZ), offsetof(pngOptions, Z), ZEM_OPTION_NO_FIELD},
    {"scale", "-scale", "Scale", "minmax", 0, "minmax|percentile|sigma", ZemOptionText, NULL,
     offsetof(pngOptions, flagScale), offsetof(pngOptions, Scale), ZEM_OPTION_NO_FIELD},
    {"clip", "-clip", "Clip", "1 or 3", 0, "Percent | Sigmas", ZemOptionReal, NULL,
     offsetof(pngOptions, flagClip), offsetof(pngOptions, Clip), ZEM_OPTION_NO_FIELD},
    {"columns", "-columns", "Columns", "8", 0, "GalleryTilesPerRow", ZemOptionInteger, NULL,
     offsetof(pngOptions, flagColumns), offsetof(pngOptions, Columns), ZEM_OPTION_NO_FIELD},
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "-z 3: section 3; -z 0:7 or -z all: a gallery with one grey scale.\n");
}

static const ZemProgramSpec kProgram = {kOptions, sizeof kOptions / sizeof kOptions[0],
                                        additionalUsage};

static void rangeParse(const char* text, long sections, long* first, long* last) {
  const char* colon;
  char head[64];
  if (text == NULL) {
    *first = *last = 0;
    return;
  }
  if (strcmp(text, "all") == 0) {
    *first = 0;
    *last = sections - 1;
    return;
  }
  colon = strchr(text, ':');
  if (colon == NULL) {
    *first = *last = zemToolParseLong(text, "section");
    return;
  }
  if ((size_t)(colon - text) >= sizeof head) zemToolFail("section is not a whole number: %s", text);
  memcpy(head, text, (size_t)(colon - text));
  head[colon - text] = '\0';
  *first = zemToolParseLong(head, "section");
  *last = zemToolParseLong(colon + 1, "last section");
}

int main(int argc, char* argv[]) {
  pngOptions options;
  mrcImage image;
  zemPngScale scale;
  long first, last, count, i, *z;
  double clip;

  zemToolOptions(&kProgram, &options, argc, argv);
  scale = zemPngScaleParse(options.Scale);
  clip = options.flagClip ? options.Clip : (scale == zemPngScaleSigma ? 3.0 : 1.0);
  if (!(clip >= 0) || (scale == zemPngScalePercentile && clip >= 50)) {
    zemToolFail("clip must be at least 0 (and below 50 percent): %g", clip);
  }
  if (options.Columns < 1) zemToolFail("columns must be at least 1: %ld", options.Columns);
  zemToolOutputNotInput(options.Out, (const char* const*)&options.In, 1);
  zemToolImageRead(&image, options.In);
  rangeParse(options.Z, image.Header.Cont.N.z, &first, &last);
  if (first < 0 || last < first || last >= image.Header.Cont.N.z) {
    zemToolFail("sections %ld to %ld are not in %s (0 to %d)", first, last, options.In,
                (int)image.Header.Cont.N.z - 1);
  }
  count = last - first + 1;
  z = (long*)malloc((size_t)count * sizeof *z);
  if (z == NULL) zemToolFail("out of memory");
  for (i = 0; i < count; i++) z[i] = first + i;
  zemPngWriteSections(options.Out, &image, z, count, options.Columns, scale, clip);
  free(z);
  zemToolImageRelease(&image);
  free(options.In);
  free(options.Out);
  free(options.Z);
  free(options.Scale);
  return 0;
}
