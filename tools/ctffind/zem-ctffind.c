/*
 * zem-ctffind — the CTF of micrographs from their Thon rings (ctfEstimate):
 * defocus 1 and 2 (A), the astigmatism angle (degrees from x towards y),
 * optionally an additional phase shift, the score of the fit and the
 * resolution (A) to which the fitted CTF agrees with the rings.
 *
 * Input: -i one image (a micrograph; a stack of tiles, whose spectra are
 * averaged; or, with -frames, a movie whose frames are averaged first), or
 * -l a list file of such images (one name per line).
 *
 * Outputs (each written through a temporary name):
 *  - -o: the fit as CTF parameter text (ctfInfoWrite) that zem-ctf and the
 *    CTF operations read: kV, Cs, AoverP, defocus (the mean), defocus2D0,
 *    defocus2D1, defocus0axis; one input only;
 *  - -ctfdir: with -l, one such text per micrograph, <dir>/<name>.ctf
 *    (the name without its folder and last extension);
 *  - -tsv: a table, a header line then one line per micrograph:
 *      micrograph defocus1 defocus2 angle phase_shift score resolution
 *      kV Cs amplitude_contrast pixel_size box tiles
 *  - -json: the same as a JSON array of objects with these keys;
 *  - -png: the averaged spectrum with the fitted model in its right half
 *    (origin in the middle, y upwards); one input only;
 *  - -svg: the equiphase average of the spectrum, the fitted model and the
 *    correlation of the two per shell, against spatial frequency; one
 *    input only.
 * Without any output option the table is written to standard output.
 *
 * Microscope: -kV (300), -Cs mm (2.7), -ac amplitude contrast (0.07),
 * -px A per pixel (0: the file's pixel length). Search: -box (512),
 * -lowres and -highres (30 A, and 0: up to 2.2 pixels, the finest rings the
 * tiles hold), -dfmin and -dfmax (3000 and 50000 A),
 * -astigmax (3000 A), -phase (fit a phase shift), -threshold (0.5).
 * -kind mrc2014|zem: how the micrographs are read.
 */
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ctfEstimate.h"
#include "ctfInfo.h"
#include "mrcImage.h"
#include "zemTool.h"

/* Fits a CTF to one micrograph or to a list of them, one image at a time, and writes the results
   as text, tables or pictures. main checks the options, copies them into one ctfEstimateInfo, and
   ctfEstimate fills one fitRow per micrograph from it. The CTF texts for -ctfdir are written
   inside that loop, while the other outputs are written after the loop, when the rows are
   complete. Both table writers take their numbers from rowValues, so the TSV and the JSON agree.
   The rows borrow their names from the option or the list, so names are freed last. */
typedef struct ctffindOptions {
  long flagIn;
  char* In;
  long flagList;
  char* List;
  long flagOut;
  char* Out;
  long flagCtfDir;
  char* CtfDir;
  long flagTsv;
  char* Tsv;
  long flagJson;
  char* Json;
  long flagPicture;
  char* Picture;
  long flagPlot;
  char* Plot;
  long flagKV;
  double KV;
  long flagCs;
  double Cs;
  long flagAc;
  double Ac;
  long flagPixel;
  double Pixel;
  long flagBox;
  long Box;
  long flagLowRes;
  double LowRes;
  long flagHighRes;
  double HighRes;
  long flagDfMin;
  double DfMin;
  long flagDfMax;
  double DfMax;
  long flagAstigMax;
  double AstigMax;
  /* A switch has a flag and no value field; main turns this one and flagFrames into 0 or 1 for the
     estimator. */
  long flagPhase;
  long flagThreshold;
  double Threshold;
  long flagFrames;
  ZEM_TOOL_IMAGE_FIELDS
} ctffindOptions;

/* The range strings bound one option by itself. Rules that join two options (-highres with
   -lowres, -dfmax with -dfmin) and the evenness of -box are tested in main, so a new rule of that
   sort belongs there. */
static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", ctffindOptions, In, "NULL", 0, "Micrograph (image, stack or movie)", ZemOptionFile),
    ZEM_TOOL_OPTION("l", "-l[ist]", ctffindOptions, List, "NULL", 0, "ListOfMicrographs", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", ctffindOptions, Out, "NULL", 0, "CTFParameterFile (one input)", ZemOptionFile),
    ZEM_TOOL_VALUE("ctfdir", "-ctfdir", ctffindOptions, CtfDir, "NULL", 0, "FolderOfCTFFiles (-l)", ZemOptionText,
                   NULL, "l"),
    ZEM_TOOL_OPTION("tsv", "-tsv", ctffindOptions, Tsv, "NULL", 0, "Table.tsv", ZemOptionFile),
    ZEM_TOOL_OPTION("json", "-json", ctffindOptions, Json, "NULL", 0, "Table.json", ZemOptionFile),
    ZEM_TOOL_OPTION("png", "-png", ctffindOptions, Picture, "NULL", 0, "SpectrumAndFit.png (one input)", ZemOptionFile),
    ZEM_TOOL_OPTION("svg", "-svg", ctffindOptions, Plot, "NULL", 0, "ProfileFitScore.svg (one input)", ZemOptionFile),
    ZEM_TOOL_VALUE("kV", "-kV", ctffindOptions, KV, "300", 0, "AccelerationVoltage[kV]", ZemOptionReal,
                   "(0,10000]", NULL),
    ZEM_TOOL_VALUE("Cs", "-Cs", ctffindOptions, Cs, "2.7", 0, "SphericalAberration[mm]", ZemOptionReal,
                   "[0,100]", NULL),
    ZEM_TOOL_VALUE("ac", "-ac", ctffindOptions, Ac, "0.07", 0, "AmplitudeContrast", ZemOptionReal, "[0,1)",
                   NULL),
    ZEM_TOOL_VALUE("px", "-px", ctffindOptions, Pixel, "0", 0, "PixelSize[A] (0: from the file)", ZemOptionReal,
                   "[0,10000)", NULL),
    ZEM_TOOL_VALUE("box", "-box", ctffindOptions, Box, "512", 0, "TileEdge[pixels, even]", ZemOptionInteger,
                   "[64,4096]", NULL),
    ZEM_TOOL_VALUE("lowres", "-lowres", ctffindOptions, LowRes, "30", 0, "BandStart[A]", ZemOptionReal, "(0,)",
                   NULL),
    ZEM_TOOL_VALUE("highres", "-highres", ctffindOptions, HighRes, "0", 0, "BandEnd[A] (0: 2.2 pixels)",
                   ZemOptionReal, "[0,)", NULL),
    ZEM_TOOL_VALUE("dfmin", "-dfmin", ctffindOptions, DfMin, "3000", 0, "SmallestDefocus[A]", ZemOptionReal,
                   "(0,1e7)", NULL),
    ZEM_TOOL_VALUE("dfmax", "-dfmax", ctffindOptions, DfMax, "50000", 0, "LargestDefocus[A]", ZemOptionReal,
                   "(0,1e7)", NULL),
    ZEM_TOOL_VALUE("astigmax", "-astigmax", ctffindOptions, AstigMax, "3000", 0, "LargestAstigmatism[A]",
                   ZemOptionReal, "[0,1e6)", NULL),
    ZEM_TOOL_SWITCH("phase", "-phase", ctffindOptions, Phase, "fit an additional phase shift"),
    ZEM_TOOL_VALUE("threshold", "-threshold", ctffindOptions, Threshold, "0.5", 0, "FitResolutionCorrelation",
                   ZemOptionReal, "(-1,1)", NULL),
    ZEM_TOOL_SWITCH("frames", "-frames", ctffindOptions, Frames, "average the sections first (movie frames)"),
    ZEM_TOOL_KIND_OPTION(ctffindOptions),
};

/* The column names printed here are typed out by hand, so a change to kColumns must be repeated in
   this text. */
static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "Give -i one micrograph or -l a list of them. Outputs: -o CTF text (one input),\n");
  fprintf(stderr, "-ctfdir one CTF text per listed micrograph, -tsv and -json tables, -png the\n");
  fprintf(stderr, "spectrum with the fit in its right half, -svg profile, fit and score per shell.\n");
  fprintf(stderr, "Table columns: micrograph defocus1 defocus2 angle phase_shift score resolution\n");
  fprintf(stderr, "kV Cs amplitude_contrast pixel_size box tiles (A, degrees).\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "defocus, astigmatism and fit resolution of micrographs from their Thon rings: CTF "
                     "text, TSV/JSON table, spectrum PNG with the fit, profile SVG");

/* One micrograph's result. name is borrowed from the list or from options.In and must outlive the
   row; the memory held by fit is released with ctfEstimateResultFree. */
typedef struct fitRow {
  const char* name;
  ctfEstimateResult fit;
} fitRow;

/* Serves as the TSV header and as the JSON keys. Entry 0 is the name; entry c + 1 labels v[c] of
   rowValues, so the two orders must change together. */
static const char* const kColumns[] = {"micrograph", "defocus1", "defocus2", "angle", "phase_shift", "score",
                                       "resolution", "kV", "Cs", "amplitude_contrast", "pixel_size", "box",
                                       "tiles"};
/* An enum constant, unlike a const int, is a constant expression in C, so it can size the plain
   arrays v[kColumnCount - 1] in the writers. */
enum { kColumnCount = (int)(sizeof kColumns / sizeof kColumns[0]) };

/* Fills the 12 numbers that follow the name, so v needs room for kColumnCount - 1 doubles.
   Voltage, Cs and contrast are the same for the whole run and come from info. Pixel size, box and
   tiles come from the fit: info->pixelSize may be 0, which stands for the file's own length. */
static void rowValues(const fitRow* row, const ctfEstimateInfo* info, double* v) {
  v[0] = row->fit.defocus1;
  v[1] = row->fit.defocus2;
  v[2] = row->fit.astigmatismAngle;
  v[3] = row->fit.phaseShift;
  v[4] = row->fit.score;
  v[5] = row->fit.resolution;
  v[6] = info->kV;
  v[7] = info->Cs;
  v[8] = info->amplitudeContrast;
  v[9] = row->fit.pixelSize;
  v[10] = (double)row->fit.box;
  v[11] = (double)row->fit.tiles;
}

static void writeTable(FILE* out, const fitRow* rows, long count, const ctfEstimateInfo* info) {
  long i;
  int c;
  double v[kColumnCount - 1];
  /* The tab goes before a column rather than after it, so the line has no trailing tab. */
  for (c = 0; c < kColumnCount; c++) fprintf(out, "%s%s", c ? "\t" : "", kColumns[c]);
  fputc('\n', out);
  for (i = 0; i < count; i++) {
    rowValues(&rows[i], info, v);
    fputs(rows[i].name, out);
    /* Six significant digits: a defocus of 12345.67 is written as 12345.7. */
    for (c = 0; c < kColumnCount - 1; c++) fprintf(out, "\t%.6g", v[c]);
    fputc('\n', out);
  }
}

/* Writes the same rows as writeTable, as an array of objects; with a count of 0 it is still a
   valid, empty array. */
static void writeJson(FILE* out, const fitRow* rows, long count, const ctfEstimateInfo* info) {
  long i;
  int c;
  double v[kColumnCount - 1];
  fputs("[\n", out);
  for (i = 0; i < count; i++) {
    rowValues(&rows[i], info, v);
    fputs("  {\"micrograph\": ", out);
    zemJsonString(out, rows[i].name);
    for (c = 0; c < kColumnCount - 1; c++) {
      /* The keys are shifted by one because kColumns[0], the name, was written above: v[0] goes
         under "defocus1". */
      fprintf(out, ", \"%s\": ", kColumns[c + 1]);
      zemJsonNumber(out, v[c]);
    }
    /* JSON allows no comma after the last element: with count 3, rows 0 and 1 get one and row 2
       does not. */
    fprintf(out, "}%s\n", i + 1 < count ? "," : "");
  }
  fputs("]\n", out);
}

/* Serves both -o and -ctfdir. The estimator delivers a complete ctfInfo in fit->ctf, so nothing is
   converted here. The file is finished by the commit, which must come after the last write. */
static void writeCtf(const char* name, const ctfEstimateResult* fit) {
  zemToolOutput out;
  zemToolOutputBegin(&out, name, 1);
  ctfInfoWrite(out.stream, "", 0, fit->ctf);
  zemToolOutputCommit(&out);
}

/* The spectrum picture: the result's box x box floats as a float image. */
static void writePicture(const char* name, const ctfEstimateResult* fit) {
  mrcImage picture;
  long z0 = 0;
  /* Clears the header fields that are not set below, so that mrcInit does not see stack garbage. */
  memset(&picture, 0, sizeof picture);
  picture.Header.Cont.N.x = picture.Header.Cont.N.y = (int)fit->box;
  picture.Header.Cont.N.z = 1;
  picture.Header.Cont.Mode = mrcFloatImage;
  mrcInit(&picture, NULL);
  /* The image memory is tested here because the copy below writes straight into it. */
  if (picture.Image == NULL) zemToolFail("cannot make the picture %s", name);
  /* Relies on float mode and on N.x = N.y = box set above: both sides then hold box * box floats.
     The size_t casts keep the product out of int arithmetic; a box of 4096 gives 67108864 bytes. */
  memcpy(picture.Image, fit->spectrum, sizeof(float) * (size_t)fit->box * (size_t)fit->box);
  zemPngWriteSections(name, &picture, &z0, 1, 1, zemPngScaleSigma, 3.0);
  zemToolImageRelease(&picture);
}

/* One polyline of n points mapped into the plot box. */
static void svgLine(FILE* out, const double* x, const double* y, long n, double x0, double x1, double y0,
                    double y1, double left, double top, double w, double h, const char* colour) {
  long i;
  /* The element is opened by the first point that is kept, so a curve with no usable point writes
     nothing at all. */
  int open = 0;
  for (i = 0; i < n; i++) {
    double px, py;
    /* Dropped points leave no gap: the line joins the kept neighbours directly. */
    if (!isfinite(y[i]) || x[i] < x0 || x[i] > x1) continue;
    px = left + (x[i] - x0) / (x1 - x0) * w;
    /* Values outside y0..y1 are clamped to the frame, and the scale is turned over because SVG's y
       grows downwards. In the correlation panel (top 340, h 110, range -1..1) a value of 0.5 lies
       at 0.75 of the range, so py = 340 + 0.25 * 110 = 367.5. The caller must pass y1 > y0 and x1
       > x0, since both differences are divisors. */
    py = top + (1.0 - (fmin(fmax(y[i], y0), y1) - y0) / (y1 - y0)) * h;
    if (!open) fprintf(out, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.2\" points=\"", colour);
    fprintf(out, "%s%.1f,%.1f", open ? " " : "", px, py);
    open = 1;
  }
  if (open) fputs("\"/>\n", out);
}

/* Draws two panels over one frequency axis: spectrum and model above, correlation below. The shell
   arrays run in parallel with nShell entries, and at least one shell is needed because the last
   one sets the end of the axis. */
static void writePlot(const char* name, const char* micrograph, const ctfEstimateResult* fit) {
  zemToolOutput out;
  /* The heights add up to 40 + 260 + 40 + 110 = 450 of 480, which leaves 30 below the lower panel
     for the tick labels and the axis title. */
  const double width = 720, height = 480, left = 60, w = 630, top = 40, h1 = 260, gap = 40, h2 = 110;
  const double x0 = 0.0, x1 = fit->shellFrequency[fit->nShell - 1];
  double low = 0.0, high = 0.0;
  char title[512];
  long i;
  for (i = 0; i < fit->nShell; i++) {
    /* The vertical range is taken from shells between 30 A and the fit's resolution; stronger
       values elsewhere are clamped by svgLine instead of flattening the rings. With a resolution
       of 5 A these are frequencies from 0.0333 to just below 0.2. The 30 is fixed here and does
       not follow -lowres. A resolution of 0 makes the first test true, so the shells from 1/30 up
       all count. */
    if (fit->shellFrequency[i] * fit->resolution < 1.0 && fit->shellFrequency[i] * 30.0 >= 1.0) {
      /* low and high start at 0, so zero stays inside the range, and fmin and fmax pass over a NaN
         when the other argument is a number. */
      low = fmin(low, fmin(fit->shellSpectrum[i], fit->shellModel[i]));
      high = fmax(high, fmax(fit->shellSpectrum[i], fit->shellModel[i]));
    }
  }
  /* Reached when no shell counted or the counted values were all zero; an empty range would make
     svgLine divide by zero. */
  if (!(high > low)) {
    low = -1.0;
    high = 1.0;
  }
  /* snprintf cuts a long micrograph name so that the title fits its 512 bytes. */
  snprintf(title, sizeof title, "%s: defocus %.0f / %.0f A at %.1f deg, score %.3f, fit to %.1f A", micrograph,
           fit->defocus1, fit->defocus2, fit->astigmatismAngle, fit->score, fit->resolution);
  zemToolOutputBegin(&out, name, 1);
  zemSvgBegin(out.stream, width, height, title);
  fputs("<g font-family=\"sans-serif\" font-size=\"12\">\n", out.stream);
  fprintf(out.stream, "<text x=\"%g\" y=\"22\" text-anchor=\"middle\" font-size=\"13\">", width / 2);
  zemSvgText(out.stream, title);
  fputs("</text>\n", out.stream);
  fprintf(out.stream, "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"none\" stroke=\"black\"/>\n", left,
          top, w, h1);
  fprintf(out.stream, "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"none\" stroke=\"black\"/>\n", left,
          top + h1 + gap, w, h2);
  /* Spectrum and model share low and high, so their heights can be compared directly; the model is
     drawn second and lies on top. */
  svgLine(out.stream, fit->shellFrequency, fit->shellSpectrum, fit->nShell, x0, x1, low, high, left, top, w, h1,
          "#555555");
  svgLine(out.stream, fit->shellFrequency, fit->shellModel, fit->nShell, x0, x1, low, high, left, top, w, h1,
          "#d62728");
  /* The correlation has a fixed scale of -1 to 1, so this panel can be compared between
     micrographs. */
  svgLine(out.stream, fit->shellFrequency, fit->shellCorrelation, fit->nShell, x0, x1, -1.0, 1.0, left,
          top + h1 + gap, w, h2, "#1f77b4");
  /* Six labels at fifths of the axis: with x1 = 0.25, i = 2 prints 0.100 at px = 60 + 630 * 2 / 5
     = 312. */
  for (i = 0; i <= 5; i++) {
    const double f = x0 + (x1 - x0) * i / 5.0, px = left + w * i / 5.0;
    fprintf(out.stream, "<text x=\"%.1f\" y=\"%g\" text-anchor=\"middle\">%.3f</text>\n", px,
            top + h1 + gap + h2 + 16, f);
  }
  fprintf(out.stream, "<text x=\"%g\" y=\"%g\" text-anchor=\"middle\">spatial frequency [1/A]</text>\n",
          left + w / 2, height - 8);
  fprintf(out.stream, "<text x=\"%g\" y=\"%g\">spectrum (grey), fitted CTF^2 (red)</text>\n", left + 6, top + 14);
  fprintf(out.stream, "<text x=\"%g\" y=\"%g\">correlation per shell (-1 .. 1), threshold at the fit's resolution</text>\n",
          left + 6, top + h1 + gap + 14);
  /* The dashed line marks the fit's resolution through both panels. Resolution is a length, so its
     reciprocal goes on the axis: 5 A is 0.2, and with x1 = 0.25 it lies at 60 + 0.8 * 630 = 564.
     The test keeps a resolution of 0 out of the division. */
  if (fit->resolution > 0) {
    const double px = left + (1.0 / fit->resolution - x0) / (x1 - x0) * w;
    fprintf(out.stream,
            "<line x1=\"%.1f\" y1=\"%g\" x2=\"%.1f\" y2=\"%g\" stroke=\"#2ca02c\" stroke-dasharray=\"4 3\"/>\n", px,
            top, px, top + h1 + gap + h2);
  }
  fputs("</g>\n", out.stream);
  zemSvgEnd(out.stream);
  zemToolOutputCommit(&out);
}

/* <dir>/<name without folder and last extension>.ctf */
static char* ctfNameFor(const char* dir, const char* micrograph) {
  /* With dir "out", "a.b/m1.sum.mrc" becomes "out/m1.sum.ctf". The caller frees the returned name. */
  const char* base = strrchr(micrograph, '/');
  const char* dot;
  size_t stem, size;
  char* name;
  base = base != NULL ? base + 1 : micrograph;
  /* The dot is looked for after the last slash, so a dot in a folder name is not taken for an
     extension. */
  dot = strrchr(base, '.');
  /* A leading dot does not start an extension: ".raw" keeps its whole name and gives ".raw.ctf",
     and a name without a dot is also kept whole. */
  stem = dot != NULL && dot != base ? (size_t)(dot - base) : strlen(base);
  /* One byte for the slash and five for ".ctf" with its terminating zero: "out" and "m1.sum" need
     3 + 1 + 6 + 5 = 15. */
  size = strlen(dir) + 1 + stem + 5;
  name = (char*)malloc(size);
  if (name == NULL) zemToolFail("out of memory");
  snprintf(name, size, "%s/%.*s.ctf", dir, (int)stem, base);
  return name;
}

int main(int argc, char* argv[]) {
  ctffindOptions options;
  ctfEstimateInfo info;
  char** names = NULL;
  long count = 0, i;
  fitRow* rows;
  const char* outputs[5];

  zemToolOptions(&kProgram, &options, argc, argv);
  /* The two tests are equal both when neither option is given and when both are, so one comparison
     refuses either case. */
  if ((options.In == NULL) == (options.List == NULL)) zemToolRefuse("give one of -i (a micrograph) and -l (a list)");
  if (options.List != NULL && (options.Out != NULL || options.Picture != NULL || options.Plot != NULL)) {
    zemToolRefuse("-o, -png and -svg take one micrograph (-i); with -l use -ctfdir, -tsv and -json");
  }
  if (options.Box % 2 != 0) zemToolRefuse("-box must be even, not %ld", options.Box);
  /* Both are lengths in A, so the finer limit is the smaller number. The default -highres of 0
     passes here; the band end it stands for depends on the pixel size and is tested per image
     below. */
  if (options.HighRes >= options.LowRes) {
    zemToolRefuse("-highres must be below -lowres (%g A), not %g", options.LowRes, options.HighRes);
  }
  if (options.DfMax <= options.DfMin) {
    zemToolRefuse("-dfmax must be above -dfmin (%g A), not %g", options.DfMin, options.DfMax);
  }
  /* The defaults go in first, so that fields without an option here keep the estimator's own
     values. */
  ctfEstimateInfoDefault(&info);
  info.kV = options.KV;
  info.Cs = options.Cs;
  info.amplitudeContrast = options.Ac;
  info.pixelSize = options.Pixel;
  info.box = options.Box;
  info.lowResolution = options.LowRes;
  info.highResolution = options.HighRes;
  info.defocusMin = options.DfMin;
  info.defocusMax = options.DfMax;
  info.astigmatismMax = options.AstigMax;
  info.flagPhaseShift = options.flagPhase != 0;
  info.fitThreshold = options.Threshold;
  info.flagFramesAverage = options.flagFrames != 0;

  /* names stays NULL with -i; the loop and the cleanup use that to tell the two kinds of input
     apart. */
  if (options.List != NULL) {
    names = zemToolListRead(options.List, &count);
  } else {
    count = 1;
  }
  outputs[0] = options.Out;
  outputs[1] = options.Tsv;
  outputs[2] = options.Json;
  outputs[3] = options.Picture;
  outputs[4] = options.Plot;
  /* The output names are compared with the inputs before the first fit, so a clash ends the run
     before the long work. Options that were not given are passed on as NULL. */
  for (i = 0; i < 5; i++) {
    if (options.List != NULL) {
      zemToolOutputNotInput(outputs[i], (const char* const*)names, count);
    } else {
      zemToolOutputNotInput(outputs[i], (const char* const*)&options.In, 1);
    }
  }

  rows = (fitRow*)calloc((size_t)count, sizeof *rows);
  if (rows == NULL) zemToolFail("out of memory");
  for (i = 0; i < count; i++) {
    mrcImage image;
    const char* name = names != NULL ? names[i] : options.In;
    const double px = options.Pixel;
    rows[i].name = name;
    zemToolImageRead(&image, name);
    if (!IsImage(&image, "in zem-ctffind", 0)) zemToolFail("%s is not a real-space image", name);
    /* At least one whole tile must fit into the image in both directions. */
    if (image.Header.Cont.N.x < options.Box || image.Header.Cont.N.y < options.Box) {
      zemToolFail("%s (%d x %d) is smaller than the %ld-pixel box (-box)", name, image.Header.Cont.N.x,
                  image.Header.Cont.N.y, options.Box);
    }
    /* A -px above 0 overrides the file, so the header's length matters only without it. The
       negated comparisons also turn away a NaN length, which a plain "<= 0" would let through. */
    if (!(px > 0) && !(image.Header.Cont.Length.x > 0 && image.Header.Cont.Length.x < 1e4)) {
      zemToolFail("%s has no usable pixel length (%g); give -px", name, (double)image.Header.Cont.Length.x);
    }
    {
      const double used = px > 0 ? px : image.Header.Cont.Length.x;
      /* Repeats the band test now that the pixel size is known. At 1.5 A per pixel the band ends
         at 3.3 A, well below the default 30; at 14 A per pixel it would end at 30.8 A and the run
         stops. */
      if (!(fmax(options.HighRes, 2.2 * used) < options.LowRes)) {
        zemToolFail("-lowres %g A is not above the band's end (%g A at %g A per pixel)", options.LowRes,
                    fmax(options.HighRes, 2.2 * used), used);
      }
    }
    if (count == 1) zemToolStep("fitting the CTF");
    ctfEstimate(&rows[i].fit, &image, &info, 0);
    /* Released before the next micrograph is read, so a long list holds one image in memory at a
       time. */
    zemToolImageRelease(&image);
    zemToolProgress("micrographs", i + 1, count);
    /* Each text is committed before the next micrograph is read, whereas the tables wait until the
       whole list is fitted. */
    if (options.CtfDir != NULL) {
      char* ctfName = ctfNameFor(options.CtfDir, name);
      writeCtf(ctfName, &rows[i].fit);
      free(ctfName);
    }
  }
  zemToolProgressEnd();

  /* These three outputs are refused together with -l, so row 0 is the only row here. */
  if (options.Out != NULL) writeCtf(options.Out, &rows[0].fit);
  if (options.Picture != NULL) writePicture(options.Picture, &rows[0].fit);
  if (options.Plot != NULL) writePlot(options.Plot, options.In, &rows[0].fit);
  if (options.Tsv != NULL) {
    zemToolOutput out;
    zemToolOutputBegin(&out, options.Tsv, 1);
    writeTable(out.stream, rows, count, &info);
    zemToolOutputCommit(&out);
  }
  if (options.Json != NULL) {
    zemToolOutput out;
    zemToolOutputBegin(&out, options.Json, 1);
    writeJson(out.stream, rows, count, &info);
    zemToolOutputCommit(&out);
  }
  /* The table goes to standard output only when no output option was given; -ctfdir alone is
     enough to suppress it. */
  if (options.Out == NULL && options.CtfDir == NULL && options.Tsv == NULL && options.Json == NULL &&
      options.Picture == NULL && options.Plot == NULL) {
    writeTable(stdout, rows, count, &info);
    /* Buffered text may fail only when it is flushed, for example on a full disk; ferror also
       reports a failure of an earlier write. */
    if (fflush(stdout) != 0 || ferror(stdout)) zemToolFail("cannot write the table to standard output");
  }
  /* The results are freed before the array that holds them, and the names after both, because the
     rows point to them. */
  for (i = 0; i < count; i++) ctfEstimateResultFree(&rows[i].fit);
  free(rows);
  if (names != NULL) zemToolListFree(names, count);
  free(options.In);
  free(options.List);
  free(options.Out);
  free(options.CtfDir);
  free(options.Tsv);
  free(options.Json);
  free(options.Picture);
  free(options.Plot);
  return 0;
}
