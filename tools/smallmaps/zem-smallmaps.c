/*
 * zem-smallmaps — the stack of small maps of the simultaneous minimisation
 * (lFETsmallMapSetCreate_forSimultaneousMinimization): each angular map
 * named in the map list (360 x 360, one-degree steps) is reduced to the
 * minimum of every -ss x -ss block, passed through a minimum filter reaching
 * -sr pixels, and its first half along the second angle is kept; plane a of
 * the output holds the small map of line a + 1. Every line of the list
 * counts, and every listed map is checked before the stack is made.
 *
 * Options: -i In (map list), -o Out (essential), -ss (a divisor of 360,
 * default 10), -sr (default 20).
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lFETsmallMapSetCreate_forSimultaneousMinimization.h"
#include "mrcImage.h"
#include "zemTool.h"

typedef struct smallmapsOptions {
  long flagIn;
  char* In;
  long flagOut;
  char* Out;
  long flagBlock;
  long Block;
  long flagReach;
  long Reach;
  ZEM_TOOL_IMAGE_FIELDS
} smallmapsOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", smallmapsOptions, In, "NULL", 1, "MapListFile", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", smallmapsOptions, Out, "NULL", 1, "OutputStack", ZemOptionFile),
    ZEM_TOOL_VALUE("ss", "-ss", smallmapsOptions, Block, "10", 0, "BlockSize (divides 360)", ZemOptionInteger, "[1,360]", NULL),
    ZEM_TOOL_VALUE("sr", "-sr", smallmapsOptions, Reach, "20", 0, "MinimumFilterReach", ZemOptionInteger, "[0,360]", NULL),
    ZEM_TOOL_KIND_OPTION(smallmapsOptions),
    ZEM_TOOL_FORMAT_OPTION(smallmapsOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "The map list names one 360 x 360 angular map per line.\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "small map set for simultaneous minimisation from a list of angular maps");

int main(int argc, char* argv[]) {
  smallmapsOptions options;
  lFETsmallMapSetCreate_forSimultaneousMinimizationInfo info;
  mrcImage out;
  char** names;
  long copies;
  long count = 0, i;

  zemToolOptions(&kProgram, &options, argc, argv);
  if (360 % options.Block != 0) zemToolRefuse("-ss must divide 360, not %ld", options.Block);
  names = zemToolListRead(options.In, &count);
  zemToolOutputNotInput(options.Out, (const char* const*)&options.In, 1);
  zemToolOutputNotInput(options.Out, (const char* const*)names, count);
  copies = zemToolImagesOwn(names, count);

  memset(&info, 0, sizeof info);
  memset(&out, 0, sizeof out);
  if (copies == 0) {
    info.InML = fopen(options.In, "r");
  } else {
    /* Some maps were copied as own files: the library reads a list of the copies. */
    info.InML = tmpfile();
    for (i = 0; info.InML != NULL && i < count; i++) fprintf(info.InML, "%s\n", names[i]);
    if (info.InML != NULL) rewind(info.InML);
  }
  zemToolListFree(names, count);
  if (info.InML == NULL) zemToolFail("cannot open map list %s", options.In);
  info.Out = &out;
  info.ss = (int)options.Block;
  info.sr = (int)options.Reach;
  lFETsmallMapSetCreate_forSimultaneousMinimization(info, 0);
  fclose(info.InML);
  zemToolImageWrite(&out, options.Out);
  zemToolImageRelease(&out);
  free(options.In);
  free(options.Out);
  return 0;
}
