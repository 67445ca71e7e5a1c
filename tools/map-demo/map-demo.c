/*
 * map-demo — writes a sample map, reads it back and describes it.
 *
 * The map is an n x n x n mode-2 (float) CCP4 map of a Gaussian blob in
 * the middle of the box, carrying the "MAP " mark and this host's machine
 * stamp, one label and one tailer with Euler angles. It is written with
 * mrcFileWrite (statistics refreshed), read back with mrcFileRead, and the
 * header read back is printed with mrcInfoPrint, followed by the file's size,
 * the centre pixel and the tailer, so that every part of the file shows.
 *
 * Options: -o Out (the map to write, essential), -n size (pixels per side,
 * default 32, from 2 to 512).
 */
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mrcImage.h"
#include "zemOptions.h"

typedef struct mapDemoInfo {
  long flagOut;
  char* Out;
  long flagSize;
  long Size;
} mapDemoInfo;

static const ZemOptionSpec kOptions[] = {
    {"o", "-o[utput]", "Out", "NULL", 1, "OutputMapFile", ZemOptionFile, NULL,
     offsetof(mapDemoInfo, flagOut), offsetof(mapDemoInfo, Out), ZEM_OPTION_NO_FIELD, NULL, NULL},
    {"n", "-n", "Size", "32", 0, "PixelsPerSide", ZemOptionInteger, NULL,
     offsetof(mapDemoInfo, flagSize), offsetof(mapDemoInfo, Size), ZEM_OPTION_NO_FIELD, NULL, NULL},
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "Writes a Gaussian blob as an n x n x n float map with one tailer,\n");
  fprintf(stderr, "reads it back and prints its header.\n");
}

static const ZemProgramSpec kProgram = {kOptions, sizeof kOptions / sizeof kOptions[0],
                                        additionalUsage, NULL};

/* The CCP4 machine stamp of this host: 0x44 0x44 for little-endian hosts,
 * 0x11 0x11 for big-endian ones, then two zero bytes. */
static void machineStampSet(mrcImage* map) {
  const unsigned int one = 1;
  const unsigned char little = *(const unsigned char*)&one;
  const unsigned char stamp[4] = {little ? 0x44 : 0x11, little ? 0x44 : 0x11, 0, 0};
  memcpy(map->Header.ContCCP4.MAP, "MAP ", 4);
  memcpy(&map->Header.ContCCP4.MARCHST, stamp, 4);
}

static void sampleMapMake(mrcImage* map, long n) {
  const double centre = (n - 1) / 2.0;
  const double sigma = n / 8.0;
  long x, y, z;

  memset(map, 0, sizeof *map);
  mrcDefaultHeaderValueSet(map);
  map->Header.Cont.N.x = map->Header.Cont.N.y = map->Header.Cont.N.z = (mrcImageParaTypeInteger)n;
  map->Header.Cont.Mode = mrcFloatImage;
  map->Header.Cont.Length.x = map->Header.Cont.Length.y = map->Header.Cont.Length.z = 1.5f;
  map->Header.Cont.LabelN = 1;
  snprintf(map->Header.Cont.Label[0], MRC_MAX_LABEL_LEN, "map-demo: Gaussian blob, sigma %g",
           sigma);
  machineStampSet(map);
  mrcInit(map, NULL);

  for (z = 0; z < n; z++) {
    for (y = 0; y < n; y++) {
      for (x = 0; x < n; x++) {
        const double r2 = (x - centre) * (x - centre) + (y - centre) * (y - centre) +
                          (z - centre) * (z - centre);
        mrcPixelDataSet(map, (float)x, (float)y, (float)z, exp(-r2 / (2 * sigma * sigma)),
                        mrcPixelRePart);
      }
    }
  }

  map->numTailer = 1;
  mrcTailerInit(map, 0);
  memcpy(map->Tailer[0].Cont.EulerAngleMode, "ZONS", 4);
  map->Tailer[0].Cont.Rot1 = 0.5f;
  map->Tailer[0].Cont.Rot2 = 1.0f;
  map->Tailer[0].Cont.Rot3 = 1.5f;
}

static long fileSize(const char* name) {
  FILE* stream = fopen(name, "rb");
  long size = -1;
  if (stream != NULL) {
    if (fseek(stream, 0, SEEK_END) == 0) size = ftell(stream);
    fclose(stream);
  }
  return size;
}

int main(int argc, char* argv[]) {
  mapDemoInfo info;
  mrcImage written, read;
  double centre = 0.0;
  long n;

  zemOptionsInit(&kProgram, &info);
  zemOptionsParse(&kProgram, &info, argc, argv);
  zemOptionsAsk(&kProgram, &info);
  n = info.Size;
  if (n < 2 || n > 512) {
    fprintf(stderr, "Not supported size in map-demo: %ld (2 to 512)\n", n);
    exit(1);
  }

  sampleMapMake(&written, n);
  mrcFileWrite(&written, info.Out, "in map-demo", 0);
  printf("Wrote %s: %ld x %ld x %ld float map with %d tailer\n", info.Out, n, n, n,
         (int)written.numTailer);

  memset(&read, 0, sizeof read);
  mrcFileRead(&read, info.Out, "in map-demo", 0);
  printf("Read it back; its header:\n");
  mrcInfoPrint(stdout, &read, 0);

  mrcPixelDataGet(&read, (float)(n / 2), (float)(n / 2), (float)(n / 2), &centre, mrcPixelRePart,
                  mrcPixelHowNearest);
  printf("File size %ld bytes = 1024 header + %d pixel bytes + %d x 1024 tailer bytes\n",
         fileSize(info.Out), (int)read.BytePerImage, (int)read.numTailer);
  printf("Pixels identical to those written: %s\n",
         read.BytePerImage == written.BytePerImage &&
                 memcmp(read.Image, written.Image, (size_t)read.BytePerImage) == 0
             ? "yes"
             : "no");
  printf("Pixel (%ld, %ld, %ld) = %g\n", n / 2, n / 2, n / 2, centre);
  if (read.numTailer > 0) {
    printf("Tailer 0: code %.4s, Euler angles %.4s %g %g %g rad\n", read.Tailer[0].Cont.Code,
           read.Tailer[0].Cont.EulerAngleMode, read.Tailer[0].Cont.Rot1, read.Tailer[0].Cont.Rot2,
           read.Tailer[0].Cont.Rot3);
  }

  mrcImageFree(&written, "in map-demo");
  mrcImageFree(&read, "in map-demo");
  free(written.Tailer);
  free(read.Tailer);
  free(read.SymmetryOperator);
  free(info.Out);
  return 0;
}
