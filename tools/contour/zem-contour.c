/*
 * zem-contour — iso-contour lines of a map at one level (createContour),
 * slice by slice across an axis, in pixel coordinates (sample i at i).
 *
 * Output by the name given to -o:
 *  - "*.svg": one SVG drawing per slice, the in-plane axes u (right) and v
 *    (up) as in the contour library (across z: x, y; across x: y, z; across
 *    y: z, x). With -z k only slice k is drawn, into the name given;
 *    otherwise slice k goes to "<name>-<k>.svg" (k with three digits).
 *  - anything else: text, one block per slice:
 *      # contours of <file> at level <L> across <axis>
 *      slice <w> lines <count>
 *      line <i> points <count>
 *      <x> <y> <z>            (one point per line: the first segment's start,
 *      ...                     then every segment's end)
 *
 * Options: -i In, -o Out (essential), -level (default: the map's mean),
 * -axis x|y|z (default z), -z k (one slice), -width (SVG size in pixels).
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "contour.h"
#include "mrcImage.h"
#include "zemTool.h"

typedef struct contourOptions {
  long flagIn;
  char* In;
  long flagOut;
  char* Out;
  long flagLevel;
  double Level;
  long flagAxis;
  char* Axis;
  long flagSlice;
  long Slice;
  long flagWidth;
  long Width;
  ZEM_TOOL_IMAGE_FIELDS
} contourOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", contourOptions, In, "NULL", 1, "InputMapFile", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", contourOptions, Out, "NULL", 1, "OutputText|.svg", ZemOptionFile),
    ZEM_TOOL_OPTION("level", "-level", contourOptions, Level, "mean", 0, "ContourLevel", ZemOptionReal),
    ZEM_TOOL_VALUE("axis", "-axis", contourOptions, Axis, "z", 0, "x|y|z: slices across", ZemOptionText, "x|y|z", NULL),
    ZEM_TOOL_OPTION("z", "-z", contourOptions, Slice, "all", 0, "OneSliceIndex", ZemOptionInteger),
    ZEM_TOOL_VALUE("width", "-width", contourOptions, Width, "400", 0, "SVGWidth[pixels]", ZemOptionInteger, "[50,10000]", NULL),
    ZEM_TOOL_KIND_OPTION(contourOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "-o name.svg: one SVG per slice (name-000.svg, ...), or only slice -z;\n");
  fprintf(stderr, "any other name: the lines as text (slice, line, points x y z).\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "iso-contour lines of a map, slice by slice, as text or as SVG per slice");

static int endsWith(const char* text, const char* tail) {
  const size_t n = strlen(text), m = strlen(tail);
  return n >= m && strcmp(text + n - m, tail) == 0;
}

/* The in-plane coordinates (u, v) of a stored point, by slicing flag. */
static void inPlane(int flag, const contourPoint* p, double* u, double* v) {
  switch (flag) {
    case 0: *u = p->y; *v = p->z; break;
    case 1: *u = p->z; *v = p->x; break;
    default: *u = p->x; *v = p->y; break;
  }
}

static void textWrite(FILE* out, const contour* c, const char* name, double level, char axis,
                      long first) {
  const contourLines* slice;
  long w = first;
  fprintf(out, "# contours of %s at level %g across %c\n", name, level, axis);
  for (slice = c->first; slice != NULL; slice = slice->next, w++) {
    const contourLine* line;
    long i = 0;
    fprintf(out, "slice %ld lines %lld\n", w, (long long)slice->count);
    for (line = slice->first; line != NULL; line = line->next, i++) {
      const contourSegment* s;
      fprintf(out, "line %ld points %lld\n", i, (long long)line->count + 1);
      if (line->first == NULL) continue;
      fprintf(out, "%g %g %g\n", line->first->start.x, line->first->start.y, line->first->start.z);
      for (s = line->first; s != NULL; s = s->next) fprintf(out, "%g %g %g\n", s->end.x, s->end.y, s->end.z);
    }
  }
}

static void svgWrite(FILE* out, const contourLines* slice, int flag, double nu, double nv,
                     double width, const char* title) {
  const double margin = 10, scale = (width - 2 * margin) / (nu > nv ? nu : nv);
  const double height = nv * scale + 2 * margin + 20;
  const contourLine* line;
  zemSvgBegin(out, width, height, title);
  fprintf(out, "<text x=\"%g\" y=\"16\" font-family=\"sans-serif\" font-size=\"12\">", margin);
  zemSvgText(out, title);
  fprintf(out, "</text>\n<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"#f4f4f4\" "
               "stroke=\"#999\"/>\n", margin, margin + 20, nu * scale, nv * scale);
  for (line = slice ? slice->first : NULL; line != NULL; line = line->next) {
    const contourSegment* s;
    double u, v;
    if (line->first == NULL) continue;
    fputs("<polyline fill=\"none\" stroke=\"#b03030\" stroke-width=\"1.5\" points=\"", out);
    inPlane(flag, &line->first->start, &u, &v);
    fprintf(out, "%.2f,%.2f", margin + u * scale, margin + 20 + (nv - v) * scale);
    for (s = line->first; s != NULL; s = s->next) {
      inPlane(flag, &s->end, &u, &v);
      fprintf(out, " %.2f,%.2f", margin + u * scale, margin + 20 + (nv - v) * scale);
    }
    fputs("\"/>\n", out);
  }
  zemSvgEnd(out);
}

int main(int argc, char* argv[]) {
  contourOptions options;
  mrcImage map;
  contourMap cmap;
  contour result = {NULL, NULL, 0};
  const contourLines* slice;
  zemToolOutput out;
  long n[3], first = 0, last, i, j, k;
  double level;
  char axis;
  int flag, svg;
  double* data;

  zemToolOptions(&kProgram, &options, argc, argv);
  axis = options.Axis == NULL ? 'z' : options.Axis[0];
  flag = axis - 'x';
  svg = endsWith(options.Out, ".svg");
  if (options.flagWidth && !svg) zemToolRefuse("-width applies only to an SVG output (-o name.svg)");
  zemToolOutputNotInput(options.Out, (const char* const*)&options.In, 1);
  zemToolImageRead(&map, options.In);
  if (!IsImage(&map, "in zem-contour", 0)) zemToolFail("%s is not a real-space map", options.In);
  n[0] = map.Header.Cont.N.x;
  n[1] = map.Header.Cont.N.y;
  n[2] = map.Header.Cont.N.z;
  last = n[flag] - 1;
  if (options.flagSlice) {
    if (options.Slice < 0 || options.Slice > last) {
      zemToolFail("slice %ld is not in %s (0 to %ld across %c)", options.Slice, options.In, last, axis);
    }
    first = last = options.Slice;
  }
  if (options.flagLevel) {
    level = options.Level;
  } else {
    mrcStatDataSet(&map, 0);
    level = map.Header.Cont.AMean;
  }

  /* The slices asked for, as doubles in the order the contour library reads. */
  memset(&cmap, 0, sizeof cmap);
  cmap.x.n = flag == 0 ? last - first + 1 : n[0];
  cmap.y.n = flag == 1 ? last - first + 1 : n[1];
  cmap.z.n = flag == 2 ? last - first + 1 : n[2];
  cmap.x.min = flag == 0 ? first : 0;
  cmap.y.min = flag == 1 ? first : 0;
  cmap.z.min = flag == 2 ? first : 0;
  cmap.x.delta = cmap.y.delta = cmap.z.delta = 1;
  cmap.x.max = cmap.x.min + cmap.x.n - 1;
  cmap.y.max = cmap.y.min + cmap.y.n - 1;
  cmap.z.max = cmap.z.min + cmap.z.n - 1;
  data = (double*)malloc((size_t)cmap.x.n * (size_t)cmap.y.n * (size_t)cmap.z.n * sizeof *data);
  if (data == NULL) zemToolFail("out of memory for the map %s", options.In);
  for (k = 0; k < cmap.z.n; k++) {
    for (j = 0; j < cmap.y.n; j++) {
      for (i = 0; i < cmap.x.n; i++) {
        data[i + cmap.x.n * (j + cmap.y.n * k)] =
            mrcPixelDataGet(&map, (float)(i + cmap.x.min), (float)(j + cmap.y.min),
                            (float)(k + cmap.z.min), NULL, mrcPixelRePart, mrcPixelHowNearest);
      }
    }
  }
  cmap.data = data;
  createContour(&result, flag, level, cmap);
  free(data);

  if (!svg) {
    zemToolOutputBegin(&out, options.Out, 1);
    textWrite(out.stream, &result, options.In, level, axis, first);
    zemToolOutputCommit(&out);
  } else {
    const double nu = (double)(flag == 0 ? n[1] : (flag == 1 ? n[2] : n[0]));
    const double nv = (double)(flag == 0 ? n[2] : (flag == 1 ? n[0] : n[1]));
    long index = first;
    for (slice = result.first; slice != NULL; slice = slice->next, index++) {
      char title[256];
      char* name;
      snprintf(title, sizeof title, "%s: level %g, slice %c = %ld", options.In, level, axis, index);
      if (options.flagSlice) {
        name = options.Out;
      } else {
        const size_t length = strlen(options.Out) + 8;
        name = (char*)malloc(length);
        if (name == NULL) zemToolFail("out of memory");
        snprintf(name, length, "%.*s-%03ld.svg", (int)(strlen(options.Out) - 4), options.Out, index);
      }
      zemToolOutputBegin(&out, name, 1);
      svgWrite(out.stream, slice, flag, nu, nv, (double)options.Width, title);
      zemToolOutputCommit(&out);
      if (name != options.Out) free(name);
      zemToolProgress("slices", index - first + 1, last - first + 1);
    }
    zemToolProgressEnd();
  }
  contourFree(&result);
  zemToolImageRelease(&map);
  free(options.In);
  free(options.Out);
  free(options.Axis);
  return 0;
}
