/*
 * zemTool.h — what every zem-<verb> program shares besides the option
 * engine: one-line failures, safe reading and writing of files, list files,
 * a progress line, and small writers for JSON, SVG and PNG.
 *
 * Failures. zemToolFail writes one line "<program>: <message>\n" on standard
 * error and ends the process with exit status 1. The program name is the last
 * path component of argument 0, set by zemToolStart.
 *
 * Outputs are never written in place. zemToolOutputBegin makes an empty
 * temporary file next to the final name (".<name>.XXXXXX" in the same
 * folder, so the rename cannot cross file systems), the program writes it,
 * and zemToolOutputCommit renames it over the final name. Temporary files
 * not committed when the process ends (a failure, exit() from inside the
 * library, SIGINT, SIGTERM, SIGHUP) are removed, so nothing half-written is
 * left behind. An output that names the same file as one of the program's
 * inputs is refused before anything is read (zemToolOutputNotInput).
 *
 * Image reading (zemToolImageRead) opens the file once (checks, kind and
 * pixels all come from that one open file) and checks it before the library
 * allocates anything: it must open, hold a whole header of a known pixel mode
 * and sizes, and be long enough for the pixels the header announces. Files
 * of the exchange standard MRC2014 are read with mrcFileReadMRC2014 (cell
 * lengths become pixel lengths), Zem's own files with mrcFileRead; which is
 * which is told by mrcFileKind, or forced with -kind mrc2014|zem.
 * Each refusal is one line naming the file.
 *
 * Image writing (zemToolImageWrite) writes MRC2014 (mrcFileWriteMRC2014),
 * what every other program of the field opens, or Zem's own format
 * (mrcFileWrite) with -f zem. Every header written holds the statistics of
 * the pixels written: MRC2014 files min, max, mean and RMS; own files min,
 * max and mean, and the RMS too when the header is a CCP4 one ("MAP ").
 * What the first image read carries beside its pixels travels to every
 * image written that has as many sections and none of its own: its
 * extended header (with its EXTTYP; own files hold one only behind a CCP4
 * header) and its tailers. Pixel size, NSTART, the origin and the labels
 * travel in the header that operations copy from their input.
 *
 * Progress. zemToolProgress writes "\r<what> <done>/<total>" on standard
 * error only when standard error is a terminal; zemToolProgressEnd ends the
 * line. Nothing is written otherwise, so logs of cluster runs stay clean.
 * On a terminal, zemToolStart also sets the library's progress hook
 * (zemProgress.h), so the steps of a long library call (sections of a 3-D
 * rotation, rows of a spectrum) show on the same line.
 */
#ifndef ZEM_TOOL_H
#define ZEM_TOOL_H

#include <stdio.h>

#include "mrcFileMRC2014.h"
#include "mrcImage.h"
#include "zemOptions.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Options ------------------------------------------------------------- */

/* One row of a tool's option table for the field `field` of the option
 * record `record`, counted in `flag<field>`. Files are opened by the tool
 * itself (never by the engine), so that outputs go through a temporary
 * name and inputs fail with the tool's own one-line message. Tools parse
 * strictly (zemOptionsParseStrict): a number must be a whole word of its
 * type. */
#define ZEM_TOOL_OPTION(key, text, record, field, defaultText, essential, description, kind) \
  ZEM_TOOL_VALUE(key, text, record, field, defaultText, essential, description, kind, NULL, NULL)

/* The same with the values the option takes (`accept`: an interval for
 * numbers, "a|b|c" for words; see zemOptions.h) and the key of the option it
 * applies with (`needs`), or NULL. The usage, the check and the refusal all
 * come from these. */
#define ZEM_TOOL_VALUE(key, text, record, field, defaultText, essential, description, kind,   \
                       accept, needs)                                                         \
  {key, text, #field, defaultText, essential, description, kind, NULL,                       \
   offsetof(record, flag##field), offsetof(record, field), ZEM_OPTION_NO_FIELD, accept, needs}

/* A switch: no value, only the flag field flag<field> of `record`. */
#define ZEM_TOOL_SWITCH(key, text, record, field, description) \
  ZEM_TOOL_SWITCH_WITH(key, text, record, field, description, NULL)
#define ZEM_TOOL_SWITCH_WITH(key, text, record, field, description, needs)                   \
  {key, text, "", "", 0, description, ZemOptionSwitch, NULL, offsetof(record, flag##field), \
   ZEM_OPTION_NO_FIELD, ZEM_OPTION_NO_FIELD, NULL, needs}

/* An Euler option: code and three angles; `accept` the code's pattern. */
#define ZEM_TOOL_EULER(key, text, record, field, valueName, description, accept)             \
  {key, text, valueName, "NULL", 0, description, ZemOptionEuler, NULL,                       \
   offsetof(record, flag##field), offsetof(record, field), ZEM_OPTION_NO_FIELD, accept, NULL}

/* The code pattern of the rotation library's Euler-angle conventions. */
#define ZEM_TOOL_EULER_CODES "[XYZ][EO][YN][SR]"

/* The program record of a tool: its option table, its usage trailer and its
 * one-line summary (shown by `zem`, from `zem-<verb> --summary`). */
#define ZEM_TOOL_PROGRAM(options, additionalUsage, summary) \
  {options, sizeof options / sizeof options[0], additionalUsage, summary}

/* The shared image options. A tool that reads images puts
 * ZEM_TOOL_IMAGE_FIELDS in its option record and ZEM_TOOL_KIND_OPTION in
 * its table; one that writes images ZEM_TOOL_FORMAT_OPTION too. The tool
 * support takes their values in zemToolOptions (and releases them); the
 * tool itself never looks at them.
 *   -kind mrc2014|zem   how every input image is read (default: told from
 *                       each file by mrcFileKind)
 *   -f mrc2014|zem      the format of every output image (default mrc2014) */
#define ZEM_TOOL_IMAGE_FIELDS \
  long flagImageKind;         \
  char* ImageKind;            \
  long flagImageFormat;       \
  char* ImageFormat;
#define ZEM_TOOL_KIND_OPTION(record)                                                  \
  ZEM_TOOL_VALUE("kind", "-kind", record, ImageKind, "auto", 0, "InputKind", ZemOptionText, \
                 "mrc2014|zem", NULL)
#define ZEM_TOOL_FORMAT_OPTION(record)                                                  \
  ZEM_TOOL_VALUE("f", "-f[ormat]", record, ImageFormat, "mrc2014", 0, "OutputFormat",      \
                 ZemOptionText, "mrc2014|zem", NULL)

/* Input kind and output format, as the options set them (also for tools
 * that choose them otherwise). Kind: mrcFileKindNone = told from each file. */
void zemToolImageKindSet(mrcFileKindType kind);
void zemToolImageFormatSet(mrcFileKindType format);

/* ---- Start, failure, progress ------------------------------------------- */

/* The start-up every tool shares: zemToolStart, then the option engine's
 * defaults, invocation log and strict parsing, and the prompts for
 * Essential names not given (only on a terminal; otherwise, and when no
 * name comes, one line naming the option). */
void zemToolOptions(const ZemProgramSpec* program, void* record, int argc, char* argv[]);

void zemToolStart(const char* argv0);
const char* zemToolName(void);
#if defined(__GNUC__)
__attribute__((noreturn, format(printf, 1, 2)))
#endif
void zemToolFail(const char* format, ...);
/* A usage error found by the tool itself: one line ending in
 * "(see <program> -h)", exit 1. */
#if defined(__GNUC__)
__attribute__((noreturn, format(printf, 1, 2)))
#endif
void zemToolRefuse(const char* format, ...);
/* Non-zero when -v was given: the library's own reports reach standard
 * error (otherwise a failure is summed up in the tool's one line). */
int zemToolVerbose(void);
/* Between these two calls (which nest) the library's own lines on standard
 * error are kept from the user unless -v was given; zemToolFail ends the
 * catch before it writes its line. */
void zemToolReportsCatch(void);
void zemToolReportsRelease(void);

void zemToolProgress(const char* what, long done, long total);
void zemToolProgressEnd(void);
/* A step of one piece that may take a while: "\r<what>..." on a terminal
 * (nothing otherwise), ended by the next progress line or
 * zemToolProgressEnd. */
void zemToolStep(const char* what);
/* Non-zero when progress lines are shown (standard error is a terminal):
 * work that would be done in one piece otherwise may then go by parts. */
int zemToolProgressShown(void);

/* ---- Numbers and lists --------------------------------------------------- */

/* Sections chosen by "k", "k:l" (both included) or "all" (NULL: section 0),
 * from 0; fails unless 0 <= first <= last < sections. */
void zemToolSectionRange(const char* text, long sections, const char* file, long* first,
                         long* last);

/* Whole number / real number from an option text; fails naming `what`. */
long zemToolParseLong(const char* text, const char* what);
double zemToolParseReal(const char* text, const char* what);

/* The names in a list file, one per line (first word of each line; lines
 * whose first word starts with '#' and empty lines are skipped). Fails when
 * the file cannot be read or lists no name. Release with zemToolListFree. */
char** zemToolListRead(const char* listFile, long* count);
void zemToolListFree(char** names, long count);

/* ---- Files --------------------------------------------------------------- */

/* Fails when `output` names an existing file that is also one of the
 * `count` inputs (same device and inode). */
void zemToolOutputNotInput(const char* output, const char* const* inputs, long count);

/* A temporary file beside `finalName`; returns its name (owned by the tool
 * library until commit). */
typedef struct zemToolOutput {
  char* finalName;
  char* tempName;
  FILE* stream; /* open for writing when begun with a stream, else NULL */
} zemToolOutput;

void zemToolOutputBegin(zemToolOutput* out, const char* finalName, int openStream);
/* Closes the stream (checking that every byte reached the file) and renames
 * the temporary file to the final name. */
void zemToolOutputCommit(zemToolOutput* out);

/* Reads a whole image file into `image` (empty record); fails with one line
 * naming the file. */
void zemToolImageRead(mrcImage* image, const char* name);
/* The checks of zemToolImageRead without reading the pixels, for files that
 * a library routine reads itself with mrcFileRead; an MRC2014 file is
 * refused (zemToolImagesOwn takes those). */
void zemToolImageCheck(const char* name);
/* For the `count` image files named in `names` that a library routine reads
 * itself with mrcFileRead: each is checked, and each that is not an own
 * file (an MRC2014 file, or any with -kind mrc2014) is read and written as
 * an own file in a temporary folder, whose name replaces it in `names` (the
 * old string released). The copies are removed when the process ends.
 * Returns the number of names replaced. */
long zemToolImagesOwn(char** names, long count);
/* Fails with one line unless `name` is a regular file that can be opened:
 * folders, pipes and devices are refused without waiting on them. The file
 * stays open: the kind (zemToolImageKind) and the read (zemToolImageRead)
 * of that name go through the same open file, so a name replaced in
 * between is never mixed with the file checked. */
void zemToolInputCheck(const char* name);
/* The kind of the image file `name` as its header tells it (mrcFileKind),
 * read from the file opened by zemToolInputCheck (opened here if not). */
mrcFileKindType zemToolImageKind(const char* name);
/* Writes `image` to `name` through a temporary file; fails with one line. */
void zemToolImageWrite(mrcImage* image, const char* name);
/* Every image named in a list file (zemToolListRead), read one after the
 * other into a new array of *count records, with a progress line; they must
 * all be real images of the first one's size. Release with
 * zemToolImageListRelease. */
mrcImage* zemToolImageListRead(const char* listFile, long* count);
void zemToolImageListRelease(mrcImage* images, long count);
/* Releases the pixels, tailers and symmetry block of an image. */
void zemToolImageRelease(mrcImage* image);

/* ---- JSON ---------------------------------------------------------------- */

/* A JSON string literal for `text` (quotes, escapes for '"', '\\' and
 * control characters; bytes from 0x80 are written as they are). */
void zemJsonString(FILE* out, const char* text);
/* A JSON number; not-a-number and infinities become null. */
void zemJsonNumber(FILE* out, double value);

/* ---- SVG ----------------------------------------------------------------- */

void zemSvgBegin(FILE* out, double width, double height, const char* title);
void zemSvgEnd(FILE* out);
/* Text escaped for XML. */
void zemSvgText(FILE* out, const char* text);

/* A line plot of n points (x[i], y[i]) with axes, tick labels and a title,
 * as one whole SVG document of the given size in pixels. Points that are
 * not finite are left out; a logarithmic y axis when logY (values <= 0 left
 * out). */
void zemSvgPlot(FILE* out, const double* x, const double* y, long n, double width, double height,
                const char* title, const char* xLabel, const char* yLabel, int logY);

/* The same plot with a dashed vertical line at x = markX labelled
 * `markLabel` (none when markX is not finite); the x axis reaches it. */
void zemSvgPlotMarked(FILE* out, const double* x, const double* y, long n, double width,
                      double height, const char* title, const char* xLabel, const char* yLabel,
                      int logY, double markX, const char* markLabel);

/* ---- PNG ----------------------------------------------------------------- */

/* Scaling of pixel values to 0..255. */
typedef enum zemPngScale {
  zemPngScaleMinMax = 0,     /* the smallest value black, the largest white */
  zemPngScalePercentile = 1, /* clip `clip` percent at each end */
  zemPngScaleSigma = 2       /* mean +- clip standard deviations */
} zemPngScale;

/* Parses "minmax", "percentile" or "sigma"; fails otherwise. */
zemPngScale zemPngScaleParse(const char* text);

/* Writes the sections `z[0..count-1]` of `image` (real part, nearest pixel)
 * as one 8-bit grey PNG through a temporary file: one section as it is, more
 * as a gallery of `columns` tiles per row with a 2-pixel gap. All tiles share
 * one scaling, found from the values of all chosen sections. Row 0 of the
 * image is the bottom row of the picture (y grows upwards). */
void zemPngWriteSections(const char* name, mrcImage* image, const long* z, long count,
                         long columns, zemPngScale scale, double clip);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_TOOL_H */
