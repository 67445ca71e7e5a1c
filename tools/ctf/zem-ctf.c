/*
 * zem-ctf — CTF parameter files (the key-and-value text of ctfInfoRead):
 *
 *   -mode print   reads -c and writes it back in full with ctfInfoWrite
 *                 (to -o, or to standard output);
 *   -mode check   reads -c and checks that the evaluator can use it: every
 *                 number finite, kV > 0, Cs, Cc, dE, Ai and AoverP not
 *                 negative, CutLow <= CutHigh, an envelope table when
 *                 flagMolecEnvTable asks for one. Prints one line with the
 *                 first zero of the CTF, or fails naming the value;
 *   -mode simulate  the image -i as the microscope records it
 *                 (lmrcImagesCTFObservation: each section's transform
 *                 multiplied by the CTF, and transformed back), to -o;
 *   -mode weight  a table "R CTF weight" for R = 0 .. -rmax (1/A) in -n
 *                 steps, the weight of correction mode -w
 *                 (ctfWeightForCorrection, modes 0 to 7), to -o or
 *                 standard output; -plot name.svg also draws CTF(R).
 *
 * The reader echoes each line it reads on standard error, as it always does.
 *
 * Options: -c CTF (essential), -mode, -i In, -o Out, -w, -rmax, -n, -plot.
 */
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ctfInfo.h"
#include "lmrcImageCTFObservation.h"
#include "mrcImage.h"
#include "zemTool.h"

typedef struct ctfOptions {
  long flagCTF;
  char* CTF;
  long flagIn;
  char* In;
  long flagMode;
  char* Mode;
  long flagOut;
  char* Out;
  long flagWeightMode;
  long WeightMode;
  long flagRMax;
  double RMax;
  long flagSteps;
  long Steps;
  long flagPlot;
  char* Plot;
  ZEM_TOOL_IMAGE_FIELDS
} ctfOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("c", "-c[tf]", ctfOptions, CTF, "NULL", 1, "CTFParameterFile", ZemOptionFile),
    ZEM_TOOL_VALUE("mode", "-mode", ctfOptions, Mode, "print", 0, "print|check|weight|simulate",
                    ZemOptionText, "print|check|weight|simulate", NULL),
    ZEM_TOOL_VALUE("i", "-i[nput]", ctfOptions, In, "NULL", 0, "ImageFile (simulate)", ZemOptionFile, NULL, "mode=simulate"),
    ZEM_TOOL_OPTION("o", "-o[utput]", ctfOptions, Out, "stdout", 0, "OutputTextFile", ZemOptionFile),
    ZEM_TOOL_VALUE("w", "-w[eight]", ctfOptions, WeightMode, "0", 0, "CorrectionMode 0..7", ZemOptionInteger, "[0,7]", "mode=weight"),
    ZEM_TOOL_VALUE("rmax", "-rmax", ctfOptions, RMax, "0.25", 0, "LargestFrequency[1/A]", ZemOptionReal, "(0,)", "mode=weight"),
    ZEM_TOOL_VALUE("n", "-n", ctfOptions, Steps, "100", 0, "TableSteps", ZemOptionInteger, "[1,1000000]", "mode=weight"),
    ZEM_TOOL_VALUE("plot", "-plot", ctfOptions, Plot, "NULL", 0, "CTFPlot.svg (weight)", ZemOptionFile, NULL, "mode=weight"),
    ZEM_TOOL_KIND_OPTION(ctfOptions),
    ZEM_TOOL_FORMAT_OPTION(ctfOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "-mode print: the parameters in full; check: is the file usable;\n");
  fprintf(stderr, "simulate: the image -i as observed through the CTF, to -o;\n");
  fprintf(stderr, "weight: table of R, CTF(R) and the correction weight of mode -w:\n");
  ctfWeightForCorrectionUsage(stderr);
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "CTF parameter files: read, check, print; weight tables; an image simulated through the CTF");

static void ctfRead(const char* name, ctfInfo* ctf) {
  FILE* in = fopen(name, "r");
  if (in == NULL) zemToolFail("cannot open CTF file %s", name);
  memset(ctf, 0, sizeof *ctf);
  zemToolReportsCatch(); /* the reader names each key it takes */
  ctfInfoRead(in, ctf, "", 0);
  zemToolReportsRelease();
  fclose(in);
}

/* Fails naming the first value the evaluator cannot use. */
static void ctfCheck(const char* name, const ctfInfo* c) {
  const struct {
    const char* key;
    double value;
    int mayBeNegative;
  } values[] = {
      {"kV", c->kV, 0},         {"defocus", c->defocus, 1}, {"Cs", c->Cs, 0},
      {"Cc", c->Cc, 0},         {"dE", c->dE, 0},           {"Ai", c->Ain, 0},
      {"AoverP", c->ratioOfAmpToPhase, 0}, {"CutLow", c->CutLow, 0},
      {"CutHigh", c->CutHigh, 0}, {"MTF", c->BofMTF, 1},   {"MTF2", c->BofMTF2, 1},
      {"SN", c->WhiteNoise, 1}, {"defocus2D0", c->defocus2D[0], 1},
      {"defocus2D1", c->defocus2D[1], 1}, {"defocus0axis", c->defocus0axis, 1},
  };
  size_t i;
  for (i = 0; i < sizeof values / sizeof values[0]; i++) {
    if (!isfinite(values[i].value)) zemToolFail("CTF file %s: %s is not a number", name, values[i].key);
    if (!values[i].mayBeNegative && values[i].value < 0) {
      zemToolFail("CTF file %s: %s must not be negative: %g", name, values[i].key, values[i].value);
    }
  }
  if (!(c->kV > 0)) zemToolFail("CTF file %s: kV must be positive: %g", name, c->kV);
  if (c->CutHigh > 0 && c->CutLow > c->CutHigh) {
    zemToolFail("CTF file %s: CutLow %g lies above CutHigh %g", name, c->CutLow, c->CutHigh);
  }
  if (c->flagMolecEnvTable < 0 || c->flagMolecEnvTable > 2) {
    zemToolFail("CTF file %s: flagMolecEnvTable must be 0, 1 or 2: %ld", name, c->flagMolecEnvTable);
  }
  if (c->flagMolecEnvTable != 0 && c->MolecEnvTable.nR <= 0) {
    zemToolFail("CTF file %s: flagMolecEnvTable %ld but no envelope table", name,
                c->flagMolecEnvTable);
  }
}

/* The first frequency (1/A) below 1 where the transfer alone changes sign,
 * or -1 when there is none. */
static double firstZero(ctfInfo* ctf) {
  const int steps = 100000;
  double previous = ctfFunction(ctf, 0.0f, 1);
  int i;
  for (i = 1; i <= steps; i++) {
    const float r = (float)i / steps;
    const double value = ctfFunction(ctf, r, 1);
    if ((previous < 0) != (value < 0) && previous != 0) return r;
    previous = value;
  }
  return -1;
}

static FILE* outputBegin(zemToolOutput* out, const ctfOptions* options) {
  if (options->Out == NULL) return stdout;
  zemToolOutputNotInput(options->Out, (const char* const*)&options->CTF, 1);
  zemToolOutputBegin(out, options->Out, 1);
  return out->stream;
}

static void outputEnd(zemToolOutput* out, const ctfOptions* options) {
  if (options->Out != NULL) {
    zemToolOutputCommit(out);
  } else if (fflush(stdout) != 0 || ferror(stdout)) {
    zemToolFail("cannot write standard output");
  }
}

/* The image -i observed through the CTF, written to -o. */
static void simulate(ctfOptions* options) {
  ctfInfo ctf;
  mrcImage in, out;
  const char* inputs[2];
  if (options->In == NULL || options->Out == NULL) zemToolRefuse("-mode simulate needs -i and -o");
  inputs[0] = options->In;
  inputs[1] = options->CTF;
  zemToolOutputNotInput(options->Out, inputs, 2);
  ctfRead(options->CTF, &ctf);
  ctfCheck(options->CTF, &ctf);
  zemToolImageRead(&in, options->In);
  if (!IsImage(&in, "in zem-ctf", 0) && !IsFT(&in, "in zem-ctf", 0)) {
    zemToolFail("%s is neither a real-space image nor a Fourier transform", options->In);
  }
  memset(&out, 0, sizeof out);
  lmrcImagesCTFObservation(&out, &in, &ctf, 0);
  zemToolImageWrite(&out, options->Out);
  zemToolImageRelease(&out);
  zemToolImageRelease(&in);
  free(options->In);
  free(options->Out);
  free(options->CTF);
  free(options->Mode);
}

int main(int argc, char* argv[]) {
  ctfOptions options;
  ctfInfo ctf;
  zemToolOutput out;
  FILE* stream;
  const char* mode;

  zemToolOptions(&kProgram, &options, argc, argv);
  mode = options.Mode != NULL ? options.Mode : "print";
  if (strcmp(mode, "simulate") == 0) {
    simulate(&options);
    return 0;
  }
  ctfRead(options.CTF, &ctf);

  if (strcmp(mode, "check") == 0) {
    double zero;
    ctfCheck(options.CTF, &ctf);
    zero = firstZero(&ctf);
    stream = outputBegin(&out, &options);
    if (zero > 0) {
      fprintf(stream, "%s: ok; kV %g, defocus %g A, Cs %g mm; first CTF zero at %g 1/A (%g A)\n",
              options.CTF, ctf.kV, ctf.defocus, ctf.Cs, zero, 1 / zero);
    } else {
      fprintf(stream, "%s: ok; kV %g, defocus %g A, Cs %g mm; no CTF zero below 1 1/A\n",
              options.CTF, ctf.kV, ctf.defocus, ctf.Cs);
    }
  } else if (strcmp(mode, "print") == 0) {
    stream = outputBegin(&out, &options);
    ctfInfoWrite(stream, "", 0, ctf);
  } else {
    long i;
    double* r;
    double* value;
    ctfCheck(options.CTF, &ctf);
    r = (double*)malloc((size_t)(options.Steps + 1) * sizeof *r);
    value = (double*)malloc((size_t)(options.Steps + 1) * sizeof *value);
    if (r == NULL || value == NULL) zemToolFail("out of memory");
    stream = outputBegin(&out, &options);
    fprintf(stream, "# R[1/A] CTF weight(mode %ld)\n", options.WeightMode);
    for (i = 0; i <= options.Steps; i++) {
      const float frequency = (float)(options.RMax * i / options.Steps);
      r[i] = frequency;
      value[i] = ctfFunction(&ctf, frequency, 0);
      fprintf(stream, "%g %g %g\n", frequency, value[i],
              ctfWeightForCorrection(&ctf, frequency, options.WeightMode));
    }
    if (options.Plot != NULL) {
      zemToolOutput plot;
      char title[128];
      snprintf(title, sizeof title, "CTF: %g kV, defocus %g A, Cs %g mm", ctf.kV, ctf.defocus, ctf.Cs);
      zemToolOutputNotInput(options.Plot, (const char* const*)&options.CTF, 1);
      zemToolOutputBegin(&plot, options.Plot, 1);
      zemSvgPlot(plot.stream, r, value, options.Steps + 1, 640, 360, title, "R [1/A]", "CTF", 0);
      zemToolOutputCommit(&plot);
    }
    free(r);
    free(value);
  }
  outputEnd(&out, &options);
  free(options.CTF);
  free(options.Mode);
  free(options.Out);
  free(options.Plot);
  return 0;
}
