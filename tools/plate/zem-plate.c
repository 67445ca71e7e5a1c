/*
 * zem-plate — reads a large imaging-plate scanner file (largeIPRead) and
 * writes the window it was asked for as a float image file: -nx columns
 * from column -x0 in steps of -dx, -ny lines from line -y0 in steps of -dy.
 * Pixel (x, y) of the image is column x0 + x dx of line y0 + y dy, so the
 * image shows the plate the way the file stores it (x along a scan line).
 * The 16-bit values are kept exactly (mode 2, float).
 *
 * The file must hold the header and every line the window reads; the
 * reader's own check of the settings (counts and steps positive, columns
 * within a line) applies too.
 *
 * Options: -i In, -o Out (essential), -x0 -dx -nx -y0 -dy -ny.
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "largeIP.h"
#include "mrcImage.h"
#include "zemTool.h"

typedef struct plateOptions {
  long flagIn;
  char* In;
  long flagOut;
  char* Out;
  long flagX0, X0, flagDX, DX, flagNX, NX;
  long flagY0, Y0, flagDY, DY, flagNY, NY;
  ZEM_TOOL_IMAGE_FIELDS
} plateOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", plateOptions, In, "NULL", 1, "ImagingPlateFile", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", plateOptions, Out, "NULL", 1, "OutputImageFile", ZemOptionFile),
    ZEM_TOOL_VALUE("x0", "-x0", plateOptions, X0, "0", 0, "FirstColumn", ZemOptionInteger, "[0,3999]", NULL),
    ZEM_TOOL_VALUE("dx", "-dx", plateOptions, DX, "1", 0, "ColumnStep", ZemOptionInteger, "[1,4000]", NULL),
    ZEM_TOOL_VALUE("nx", "-nx", plateOptions, NX, "4000", 0, "Columns", ZemOptionInteger, "[1,4000]", NULL),
    ZEM_TOOL_VALUE("y0", "-y0", plateOptions, Y0, "0", 0, "FirstLine", ZemOptionInteger, "[0,100000000]", NULL),
    ZEM_TOOL_VALUE("dy", "-dy", plateOptions, DY, "1", 0, "LineStep", ZemOptionInteger, "[1,1000000]", NULL),
    ZEM_TOOL_VALUE("ny", "-ny", plateOptions, NY, "8192", 0, "Lines", ZemOptionInteger, "[1,1000000]", NULL),
    ZEM_TOOL_FORMAT_OPTION(plateOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "A plate file is a 4096-byte header and lines of 4000 16-bit pixels.\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "large imaging-plate scanner file to an image file (a window, sub-sampled)");

int main(int argc, char* argv[]) {
  plateOptions options;
  largeIPInfo window;
  largeIP plate;
  mrcImage out;
  struct stat st;
  FILE* in;
  long x, y;
  long long needed;

  zemToolOptions(&kProgram, &options, argc, argv);
  window.StartX = options.X0;
  window.StepX = options.DX;
  window.NumX = options.NX;
  window.StartY = options.Y0;
  window.StepY = options.DY;
  window.NumY = options.NY;
  if (window.StartX + (window.NumX - 1) * window.StepX >= LARGE_IP_LINE_PIXELS) {
    zemToolRefuse("the window runs past a plate line of %d pixels: x0 %ld dx %ld nx %ld",
                  LARGE_IP_LINE_PIXELS, window.StartX, window.StepX, window.NumX);
  }
  zemToolOutputNotInput(options.Out, (const char* const*)&options.In, 1);
  in = fopen(options.In, "rb");
  if (in == NULL || fstat(fileno(in), &st) != 0) zemToolFail("cannot open plate file %s", options.In);
  needed = LARGE_IP_HEADER_BYTES +
           (long long)LARGE_IP_LINE_BYTES * (window.StartY + (window.NumY - 1) * window.StepY + 1);
  if ((long long)st.st_size < needed) {
    zemToolFail("plate file %s is cut short: %lld bytes, the window needs %lld", options.In,
                (long long)st.st_size, needed);
  }
  memset(&plate, 0, sizeof plate);
  largeIPRead(&plate, in, &window, 0);
  fclose(in);

  memset(&out, 0, sizeof out);
  mrcDefaultHeaderValueSet(&out);
  out.Header.Cont.N.x = (mrcImageParaTypeInteger)window.NumX;
  out.Header.Cont.N.y = (mrcImageParaTypeInteger)window.NumY;
  out.Header.Cont.N.z = 1;
  out.Header.Cont.Mode = mrcFloatImage;
  out.Header.Cont.Length.x = out.Header.Cont.Length.y = out.Header.Cont.Length.z = 1.0f;
  out.Header.Cont.LabelN = 1;
  snprintf(out.Header.Cont.Label[0], MRC_MAX_LABEL_LEN, "zem-plate x0 %ld dx %ld y0 %ld dy %ld",
           window.StartX, window.StepX, window.StartY, window.StepY);
  mrcInit(&out, NULL);
  if (out.Image == NULL) zemToolFail("cannot make a %ld x %ld image", window.NumX, window.NumY);
  for (x = 0; x < window.NumX; x++) {
    for (y = 0; y < window.NumY; y++) {
      mrcPixelDataSet(&out, (float)x, (float)y, 0.0f, plate.Image[x][y], mrcPixelRePart);
    }
  }
  largeIPFree(&plate);
  zemToolImageWrite(&out, options.Out);
  zemToolImageRelease(&out);
  free(options.In);
  free(options.Out);
  return 0;
}
