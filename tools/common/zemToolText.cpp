// zemToolText.cpp — JSON values and SVG documents written by the zem tools
// (see zemTool.h). Plots are plain SVG 1.1 with inline styles, so a browser
// or an image viewer shows them without anything else.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "zemTool.h"

// Writes JSON scalars and SVG plots straight to a stream the caller has opened, keeping no state
// between calls. Free text passes through one of two escapers, one for JSON strings and one for
// XML, and both treat null text as empty. The plot code first drops points it cannot draw, then
// settles the axis ranges, and only then maps data to pixels and prints. An SVG document is
// emitted in order: the opening call, any shapes, then the closing call, with later shapes painted
// over earlier ones.
extern "C" void zemJsonString(FILE* out, const char* text) {
  std::fputc('"', out);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    switch (*p) {
      case '"': std::fputs("\\\"", out); break;
      case '\\': std::fputs("\\\\", out); break;
      case '\n': std::fputs("\\n", out); break;
      case '\t': std::fputs("\\t", out); break;
      case '\r': std::fputs("\\r", out); break;
      default:
        if (*p < 0x20 || *p == 0x7f) {
          std::fprintf(out, "\\u%04x", *p);
        } else {
          std::fputc(*p, out);
        }
    }
  }
  std::fputc('"', out);
}

// JSON has no NaN or infinity, so these become null. Nine significant digits restore any float
// exactly, but not every double.
extern "C" void zemJsonNumber(FILE* out, double value) {
  if (std::isfinite(value)) {
    std::fprintf(out, "%.9g", value);
  } else {
    std::fputs("null", out);
  }
}

// Escapes enough for element content and double-quoted attributes, but not for single-quoted ones.
// Control characters other than tab and newline are dropped; the cast keeps UTF-8 bytes where char
// is signed.
extern "C" void zemSvgText(FILE* out, const char* text) {
  for (const char* p = text ? text : ""; *p; ++p) {
    switch (*p) {
      case '<': std::fputs("&lt;", out); break;
      case '>': std::fputs("&gt;", out); break;
      case '&': std::fputs("&amp;", out); break;
      case '"': std::fputs("&quot;", out); break;
      default:
        if (static_cast<unsigned char>(*p) >= 0x20 || *p == '\t' || *p == '\n') std::fputc(*p, out);
    }
  }
}

// Leaves the svg element open, so zemSvgEnd must follow. The viewBox equals the size, making one
// user unit one pixel.
extern "C" void zemSvgBegin(FILE* out, double width, double height, const char* title) {
  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%g\" "
               "height=\"%g\" viewBox=\"0 0 %g %g\">\n",
               width, height, width, height);
  if (title != nullptr) {
    std::fputs("<title>", out);
    zemSvgText(out, title);
    std::fputs("</title>\n", out);
  }
  std::fprintf(out, "<rect x=\"0\" y=\"0\" width=\"%g\" height=\"%g\" fill=\"white\"/>\n", width,
               height);
}

extern "C" void zemSvgEnd(FILE* out) { std::fputs("</svg>\n", out); }

namespace {

// About five round tick values covering [low, high].
std::vector<double> ticks(double low, double high) {
  std::vector<double> values;
  const double span = high - low;
  // A zero, negative or non-finite span gets a single tick, which also keeps zero away from log10
  // below.
  if (!(span > 0) || !std::isfinite(span)) {
    values.push_back(low);
    return values;
  }
  // The step is the first of 1, 2, 5 or 10 times a power of ten that reaches a fifth of the span.
  // For 0 to 7, raw is 1.4 and magnitude 1, so the step is 2 and the ticks are 0, 2, 4, 6.
  const double raw = span / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = magnitude;
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * magnitude >= raw) {
      step = m * magnitude;
      break;
    }
  }
  // Starts at the first multiple of step not below low. The small tolerance keeps a last tick that
  // accumulated rounding pushed just past high, and values near zero are snapped so that no label
  // reads like 1e-17.
  for (double v = std::ceil(low / step) * step; v <= high + step * 1e-9; v += step) {
    values.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
  }
  return values;
}

}  // namespace

extern "C" void zemSvgPlot(FILE* out, const double* x, const double* y, long n, double width,
                           double height, const char* title, const char* xLabel,
                           const char* yLabel, int logY) {
  // A NaN mark position switches the marker off, so the null label is never used.
  zemSvgPlotMarked(out, x, y, n, width, height, title, xLabel, yLabel, logY, NAN, nullptr);
}

extern "C" void zemSvgPlotMarked(FILE* out, const double* x, const double* y, long n, double width,
                                 double height, const char* title, const char* xLabel,
                                 const char* yLabel, int logY, double markX,
                                 const char* markLabel) {
  std::vector<std::pair<double, double>> points;
  for (long i = 0; i < n; ++i) {
    // A skipped point leaves no gap: the curve joins its neighbours directly. In log mode, zero
    // and negative values have no logarithm and are skipped too.
    if (!std::isfinite(x[i]) || !std::isfinite(y[i]) || (logY && !(y[i] > 0))) continue;
    // From here on y is an exponent in log mode: 1000 is stored as 3.
    points.emplace_back(x[i], logY ? std::log10(y[i]) : y[i]);
  }
  double xLow = 0, xHigh = 1, yLow = 0, yHigh = 1;
  if (!points.empty()) {
    xLow = xHigh = points[0].first;
    yLow = yHigh = points[0].second;
    for (const auto& p : points) {
      xLow = std::min(xLow, p.first);
      xHigh = std::max(xHigh, p.first);
      yLow = std::min(yLow, p.second);
      yHigh = std::max(yHigh, p.second);
    }
  }
  // Widens the x range so that the marker always falls inside the frame.
  if (std::isfinite(markX)) {
    xLow = std::min(xLow, markX);
    xHigh = std::max(xHigh, markX);
  }
  // Equal limits would make px and py divide by zero. A lone point (3, 2) gets x from 3 to 4 and y
  // from 1.5 to 2.5.
  if (xHigh <= xLow) xHigh = xLow + 1;
  if (yHigh <= yLow) {
    yLow -= 0.5;
    yHigh += 0.5;
  }
  const double left = 70, right = 20, top = 36, bottom = 50;
  // The floor of 10 keeps the plot area positive when the requested size is smaller than the
  // margins.
  const double plotW = std::max(width - left - right, 10.0);
  const double plotH = std::max(height - top - bottom, 10.0);
  auto px = [&](double v) { return left + (v - xLow) / (xHigh - xLow) * plotW; };
  // SVG y grows downward, hence the subtraction. With height 286, plotH is 200, so yLow lands at
  // 236 and yHigh at 36.
  auto py = [&](double v) { return top + plotH - (v - yLow) / (yHigh - yLow) * plotH; };

  zemSvgBegin(out, width, height, title);
  std::fputs("<g font-family=\"sans-serif\" font-size=\"12\">\n", out);
  std::fprintf(out, "<text x=\"%g\" y=\"22\" text-anchor=\"middle\" font-size=\"14\">",
               left + plotW / 2);
  zemSvgText(out, title);
  std::fputs("</text>\n", out);
  std::fprintf(out,
               "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"none\" "
               "stroke=\"black\"/>\n",
               left, top, plotW, plotH);
  for (const double t : ticks(xLow, xHigh)) {
    std::fprintf(out, "<line x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" y2=\"%g\" stroke=\"black\"/>\n",
                 px(t), top + plotH, px(t), top + plotH + 5);
    std::fprintf(out, "<text x=\"%.2f\" y=\"%g\" text-anchor=\"middle\">%g</text>\n", px(t),
                 top + plotH + 18, t);
  }
  for (const double t : ticks(yLow, yHigh)) {
    std::fprintf(out, "<line x1=\"%g\" y1=\"%.2f\" x2=\"%g\" y2=\"%.2f\" stroke=\"black\"/>\n",
                 left - 5, py(t), left, py(t));
    std::fprintf(out, "<text x=\"%g\" y=\"%.2f\" text-anchor=\"end\">", left - 8, py(t) + 4);
    // The tick is an exponent here, so 3 is labelled 1e3.
    if (logY) {
      std::fprintf(out, "1e%g", t);
    } else {
      std::fprintf(out, "%g", t);
    }
    std::fputs("</text>\n", out);
  }
  std::fprintf(out, "<text x=\"%g\" y=\"%g\" text-anchor=\"middle\">", left + plotW / 2,
               height - 12);
  zemSvgText(out, xLabel);
  std::fputs("</text>\n", out);
  // Rotating about the text's own anchor keeps the label centred beside the axis.
  std::fprintf(out, "<text x=\"16\" y=\"%g\" text-anchor=\"middle\" transform=\"rotate(-90 16 %g)\">",
               top + plotH / 2, top + plotH / 2);
  zemSvgText(out, yLabel);
  std::fputs("</text>\n</g>\n", out);
  // Drawn before the curve so that the curve stays on top. The font is set again because the group
  // that carried it is already closed.
  if (std::isfinite(markX)) {
    std::fprintf(out,
                 "<line x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" y2=\"%g\" stroke=\"#b03030\" "
                 "stroke-dasharray=\"4 3\"/>\n",
                 px(markX), top, px(markX), top + plotH);
    std::fprintf(out,
                 "<text x=\"%.2f\" y=\"%g\" text-anchor=\"end\" font-family=\"sans-serif\" "
                 "font-size=\"11\" fill=\"#b03030\">",
                 px(markX) - 3, top + 12);
    zemSvgText(out, markLabel);
    std::fputs("</text>\n", out);
  }
  // With no usable points the frame, ticks and labels still form a complete document.
  if (!points.empty()) {
    std::fputs("<polyline fill=\"none\" stroke=\"#1f5fa8\" stroke-width=\"1.5\" points=\"", out);
    for (const auto& p : points) std::fprintf(out, "%.2f,%.2f ", px(p.first), py(p.second));
    std::fputs("\"/>\n", out);
  }
  zemSvgEnd(out);
}
