/* A small command-line tool written outside the tree on the installed
 * option engine (zemOptions.h): "-n" pixels per side and "-v" a value are
 * parsed by the engine; the tool makes an n x n image of that value with
 * the library and prints the sum of its pixels. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "zem.h"
#include "zemOptions.h"

typedef struct {
  long flagSide;
  long side;
  long flagValue;
  double value;
} ToolInfo;

static const ZemOptionSpec kOptions[] = {
    {.key = "n", .text = "-n", .valueName = "side", .defaultText = "4", .essential = 0,
     .description = "PixelsPerSide", .kind = ZemOptionInteger, .openMode = NULL,
     .flagOffset = offsetof(ToolInfo, flagSide), .valueOffset = offsetof(ToolInfo, side),
     .streamOffset = ZEM_OPTION_NO_FIELD, .accept = "[1,4096]"},
    {.key = "v", .text = "-v", .valueName = "value", .defaultText = "1.5", .essential = 0,
     .description = "PixelValue", .kind = ZemOptionReal, .openMode = NULL,
     .flagOffset = offsetof(ToolInfo, flagValue), .valueOffset = offsetof(ToolInfo, value),
     .streamOffset = ZEM_OPTION_NO_FIELD},
};
static const ZemProgramSpec kProgram = {kOptions, sizeof kOptions / sizeof kOptions[0], NULL,
                                        "a square image of one value"};

int main(int argc, char* argv[]) {
  ToolInfo info;
  zemOptionsInit(&kProgram, &info);
  zemOptionsParse(&kProgram, &info, argc, argv);
  zemOptionsAsk(&kProgram, &info);

  mrcImage img;
  memset(&img, 0, sizeof img);
  img.Header.Cont.N.x = img.Header.Cont.N.y = (int)info.side;
  img.Header.Cont.N.z = 1;
  img.Header.Cont.Mode = mrcFloatImage;
  mrcInit(&img, NULL);
  lmrcImageAddedByReal(&img, info.value);
  double sum = 0.0;
  for (long i = 0; i < img.PixelPerImage; ++i) sum += img.ImageFloatImage[i];
  mrcImageRelease(&img);
  printf("sum %g\n", sum);
  return 0;
}
