/*
 * zem-phantom — synthetic samples for trying the tools: the same seed gives
 * the same file on every host.
 *
 *   -kind particle  an n x n image of a phantom particle: an elongated body
 *                   of Gaussian blobs with one arm, so that orientation and
 *                   handedness show;
 *   -kind map       an n x n x n map of the same kind of object in 3-D, with
 *                   its arm along +x and a knob along +z;
 *   -kind empty     an n x n image of the background alone (with -noise: a
 *                   noise-only control image).
 *
 * Densities are positive (protein-like) on a zero background; -noise adds
 * Gaussian noise of that standard deviation, drawn from a xorshift64*
 * generator seeded by -seed (Box-Muller pairs), so noisy sets are made by
 * varying the seed. Pixel length -length (Angstrom), float pixels.
 *
 * Options: -o Out (essential), -kind, -n, -seed, -noise, -length.
 */
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mrcImage.h"
#include "zemTool.h"

typedef struct phantomOptions {
  long flagOut;
  char* Out;
  long flagKind;
  char* Kind;
  long flagSize;
  long Size;
  long flagSeed;
  long Seed;
  long flagNoise;
  double Noise;
  long flagLength;
  double Length;
  ZEM_TOOL_IMAGE_FIELDS
} phantomOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("o", "-o[utput]", phantomOptions, Out, "NULL", 1, "OutputImageFile", ZemOptionFile),
    ZEM_TOOL_VALUE("kind", "-kind", phantomOptions, Kind, "particle", 0, "particle|map|empty", ZemOptionText, "particle|map|empty", NULL),
    ZEM_TOOL_VALUE("n", "-n", phantomOptions, Size, "64", 0, "PixelsPerSide (8..1024; map 8..256)", ZemOptionInteger, "[8,1024]", NULL),
    ZEM_TOOL_OPTION("seed", "-seed", phantomOptions, Seed, "1", 0, "NoiseSeed", ZemOptionInteger),
    ZEM_TOOL_VALUE("noise", "-noise", phantomOptions, Noise, "0", 0, "NoiseSD", ZemOptionReal, "[0,)", NULL),
    ZEM_TOOL_VALUE("length", "-length", phantomOptions, Length, "2", 0, "PixelLength[A]", ZemOptionReal, "(0,)", NULL),
    ZEM_TOOL_FORMAT_OPTION(phantomOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "A phantom particle image (-kind particle) or map (-kind map); the same\n");
  fprintf(stderr, "-seed always gives the same noise.\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "seeded synthetic samples: a phantom particle image or a small map, with noise");

static uint64_t gState;

static double uniform(void) {
  gState ^= gState >> 12;
  gState ^= gState << 25;
  gState ^= gState >> 27;
  return ((gState * 2685821657736338717ULL) >> 11) * (1.0 / 9007199254740992.0);
}

static double gaussian(void) {
  static int haveSpare = 0;
  static double spare;
  double u, v;
  if (haveSpare) {
    haveSpare = 0;
    return spare;
  }
  do u = uniform(); while (u <= 0.0);
  v = uniform();
  spare = sqrt(-2.0 * log(u)) * sin(2.0 * 3.141592653589793 * v);
  haveSpare = 1;
  return sqrt(-2.0 * log(u)) * cos(2.0 * 3.141592653589793 * v);
}

/* Blobs in units of the box side, centred on the box: x, y, z, sigma, height. */
static const double kBlobs[][5] = {
    {-0.12, -0.06, 0.00, 0.070, 1.0}, {0.00, 0.00, 0.00, 0.080, 1.0},
    {0.12, 0.06, 0.00, 0.070, 1.0},   {0.20, -0.10, 0.00, 0.045, 0.8},
    {0.05, 0.10, 0.12, 0.040, 0.7},
};

static double density(double x, double y, double z, int flat) {
  size_t i;
  double sum = 0.0;
  for (i = 0; i < sizeof kBlobs / sizeof kBlobs[0]; i++) {
    const double dx = x - kBlobs[i][0], dy = y - kBlobs[i][1];
    const double dz = flat ? 0.0 : z - kBlobs[i][2];
    const double s = kBlobs[i][3];
    sum += kBlobs[i][4] * exp(-(dx * dx + dy * dy + dz * dz) / (2 * s * s));
  }
  return sum;
}

int main(int argc, char* argv[]) {
  phantomOptions options;
  mrcImage out;
  long n, nz, x, y, z;
  int map, empty;

  zemToolOptions(&kProgram, &options, argc, argv);
  map = options.Kind != NULL && strcmp(options.Kind, "map") == 0;
  empty = options.Kind != NULL && strcmp(options.Kind, "empty") == 0;
  n = options.Size;
  if (map && n > 256) zemToolRefuse("-n must be at most 256 for -kind map, not %ld", n);
  gState = 0x9E3779B97F4A7C15ULL ^ (uint64_t)options.Seed;
  if (gState == 0) gState = 1;

  nz = map ? n : 1;
  memset(&out, 0, sizeof out);
  mrcDefaultHeaderValueSet(&out);
  out.Header.Cont.N.x = out.Header.Cont.N.y = (mrcImageParaTypeInteger)n;
  out.Header.Cont.N.z = (mrcImageParaTypeInteger)nz;
  out.Header.Cont.Mode = mrcFloatImage;
  out.Header.Cont.Length.x = out.Header.Cont.Length.y = out.Header.Cont.Length.z =
      (mrcImageParaTypeReal)options.Length;
  out.Header.Cont.LabelN = 1;
  snprintf(out.Header.Cont.Label[0], MRC_MAX_LABEL_LEN, "zem-phantom %s seed %ld noise %g",
           map ? "map" : (empty ? "empty" : "particle"), options.Seed, options.Noise);
  mrcInit(&out, NULL);
  if (out.Image == NULL) zemToolFail("cannot make a %ld-pixel phantom", n);
  for (z = 0; z < nz; z++) {
    for (y = 0; y < n; y++) {
      for (x = 0; x < n; x++) {
        /* The object spans about two thirds of the box. */
        double value = empty ? 0.0
                             : density((x - n / 2) / (1.6 * n), (y - n / 2) / (1.6 * n),
                                       (z - nz / 2) / (1.6 * n), !map);
        if (options.Noise > 0) value += options.Noise * gaussian();
        mrcPixelDataSet(&out, (float)x, (float)y, (float)z, value, mrcPixelRePart);
      }
    }
  }
  zemToolImageWrite(&out, options.Out);
  zemToolImageRelease(&out);
  free(options.Out);
  free(options.Kind);
  return 0;
}
