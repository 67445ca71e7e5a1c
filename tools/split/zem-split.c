/*
 * zem-split — cuts an image into equal, non-overlapping tiles of -size
 * pixels along x and y (and -sizez along z; 0: the whole extent) with
 * lmrcImageSplit, and writes tile (ix, iy, iz) to "<Out>.<suffix>", the
 * suffix being a printf format of ix, iy and iz (default "%d-%d-%d.mrc").
 * Pixels beyond the last whole tile are dropped. Prints one line per tile
 * written when -v is given.
 *
 * Options: -i In, -o Out (base of the names; essential), -size, -sizez,
 * -suffix, -v.
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lmrcImageSplit.h"
#include "mrcImage.h"
#include "zemTool.h"

typedef struct splitOptions {
  long flagIn;
  char* In;
  long flagOut;
  char* Out;
  long flagSize;
  long Size;
  long flagSizeZ;
  long SizeZ;
  long flagSuffix;
  char* Suffix;
  long flagVerbose;
  ZEM_TOOL_IMAGE_FIELDS
} splitOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", splitOptions, In, "NULL", 1, "InputImageFile", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", splitOptions, Out, "NULL", 1, "BaseOfTileNames", ZemOptionFile),
    ZEM_TOOL_VALUE("size", "-size", splitOptions, Size, "0", 0, "TileSize x,y (0: whole)", ZemOptionInteger, "[0,1000000]", NULL),
    ZEM_TOOL_VALUE("sizez", "-sizez", splitOptions, SizeZ, "0", 0, "TileSize z (0: whole)", ZemOptionInteger, "[0,1000000]", NULL),
    ZEM_TOOL_OPTION("suffix", "-suffix", splitOptions, Suffix, "%d-%d-%d.mrc", 0, "SuffixFormat", ZemOptionText),
    ZEM_TOOL_SWITCH("v", "-v", splitOptions, Verbose, "ListTilesWritten"),
    ZEM_TOOL_KIND_OPTION(splitOptions),
    ZEM_TOOL_FORMAT_OPTION(splitOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "Tile (ix, iy, iz) goes to <Out>.<suffix>, the suffix a printf format\n");
  fprintf(stderr, "of ix, iy and iz: -o tile -suffix %%02d-%%02d-%%d.mrc names tile.01-00-0.mrc.\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "an image cut into equal tiles, each written to a file of its own name");

int main(int argc, char* argv[]) {
  splitOptions options;
  lmrcImageSplitInfo info;
  mrcImage in;
  long i;

  zemToolOptions(&kProgram, &options, argc, argv);
  zemToolImageRead(&in, options.In);
  memset(&info, 0, sizeof info);
  info.Size.x = info.Size.y = (mrcImageParaTypeInteger)options.Size;
  info.Size.z = (mrcImageParaTypeInteger)options.SizeZ;
  info.filename = options.Out;
  info.suffix = options.Suffix != NULL ? options.Suffix : "%d-%d-%d.mrc";
  lmrcImageSplit(&in, &info, 0);
  if (info.N < 1) zemToolFail("no whole tile of %ld pixels fits %s", options.Size, options.In);
  for (i = 0; i < info.N; i++) {
    zemToolOutputNotInput(info.FileName[i], (const char* const*)&options.In, 1);
  }
  for (i = 0; i < info.N; i++) {
    zemToolImageWrite(&info.Out[i], info.FileName[i]);
    if (options.flagVerbose) printf("%s\n", info.FileName[i]);
    zemToolImageRelease(&info.Out[i]);
    free(info.FileName[i]);
    zemToolProgress("tiles", i + 1, info.N);
  }
  zemToolProgressEnd();
  free(info.Out);
  free(info.FileName);
  zemToolImageRelease(&in);
  free(options.In);
  free(options.Out);
  free(options.Suffix);
  return 0;
}
