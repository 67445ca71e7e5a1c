// lmrcImagePad.cpp — padding of a 2-D image to a tile size. The modes, the
// placement and every message are described in lmrcImagePad.h.
//
// The input is read a row at a time through the line engine (plane z = 0),
// the padding value of each output row is worked out first, and each output
// row is then written once: its padding stored from doubles, its input
// pixels copied as bytes (same mode) or, when masked, loaded, masked and
// stored. One pass over the input for the means and one over the output,
// with no per-pixel service call.
#include "lmrcImagePad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "mrcPixelLines.h"
#include "zemInternal.h"

namespace {

constexpr const char* kPurpose = "in lmrcImagePad";

// floor(d / 2) for either sign of d.
int64_t halfDown(int64_t d) { return d >= 0 ? d / 2 : -((1 - d) / 2); }

bool isSupportedPadMode(lmrcImagePadMode mode) {
  return mode >= lmrcImagePadModeAverage && mode <= lmrcImagePadModePeripheryMaskingByValue;
}

bool atBottomLeft(lmrcImagePadMode mode) {
  return mode == lmrcImagePadModeBottomLeft || mode == lmrcImagePadModeBottomLeftWithoutAveraging;
}

// Plane 0 of the input, row by row.
struct SourceRows {
  zem::PixelLines lines;
  int64_t nx = 0, ny = 0;
  void load(int64_t y, double* row) const { lines.load(lines.lineStart(y, 0), nx, row); }
};

// Distances from the image centre, pixel centres at whole numbers.
struct Circle {
  double cx, cy, radius;
  explicit Circle(const SourceRows& src)
      : cx(0.5 * static_cast<double>(src.nx - 1)),
        cy(0.5 * static_cast<double>(src.ny - 1)),
        radius(0.5 * static_cast<double>(std::min(src.nx, src.ny))) {}
  double distance(int64_t x, int64_t y) const {
    return std::hypot(static_cast<double>(x) - cx, static_cast<double>(y) - cy);
  }
  bool outside(int64_t x, int64_t y) const { return distance(x, y) > radius; }
};

// Mean of the input pixels that take(x, y) selects; false when none is.
template <class Take>
bool meanOf(const SourceRows& src, double* row, Take take, double* mean) {
  double sum = 0.0;
  int64_t count = 0;
  for (int64_t y = 0; y < src.ny; ++y) {
    src.load(y, row);
    for (int64_t x = 0; x < src.nx; ++x) {
      if (take(x, y)) {
        sum += row[x];
        ++count;
      }
    }
  }
  if (count == 0) return false;
  *mean = sum / static_cast<double>(count);
  return true;
}

double wholeMean(const SourceRows& src, double* row) {
  double mean = 0.0;
  meanOf(src, row, [](int64_t, int64_t) { return true; }, &mean);
  return mean;
}

// The mean of a selection, or the whole input's mean when it is empty.
template <class Take>
double meanOrWhole(const SourceRows& src, double* row, Take take) {
  double mean;
  return meanOf(src, row, take, &mean) ? mean : wholeMean(src, row);
}

// The padding value of each output row (Height values).
void paddingValues(const SourceRows& src, const lmrcImagePadInfo& info, lmrcImagePadMode mode,
                   int64_t oy, double* row, double* fill) {
  const int64_t height = info.Height;
  auto everywhere = [&](double v) { std::fill(fill, fill + height, v); };
  switch (mode) {
    case lmrcImagePadModeAverage:
    case lmrcImagePadModeBottomLeft:
      everywhere(wholeMean(src, row));
      return;
    case lmrcImagePadModeAveragedEdge:
      everywhere(meanOrWhole(src, row, [&](int64_t x, int64_t y) {
        return x == 0 || y == 0 || x == src.nx - 1 || y == src.ny - 1;
      }));
      return;
    case lmrcImagePadModeAveragedOutsideCircle: {
      const Circle circle(src);
      everywhere(meanOrWhole(src, row, [&](int64_t x, int64_t y) { return circle.outside(x, y); }));
      return;
    }
    case lmrcImagePadModeAveragedOutsideRing: {
      const Circle circle(src);
      const double lo = info.AWMin, hi = info.AWMax;
      everywhere(meanOrWhole(src, row, [&](int64_t x, int64_t y) {
        const double d = circle.distance(x, y);
        return lo <= d && d <= hi;
      }));
      return;
    }
    case lmrcImagePadModeAveragedYAxis:
    case lmrcImagePadModeDynamicAveragedYAxis: {
      zem::Buffer<double> rowSum = zem::allocateArray<double>(src.ny, kPurpose);
      for (int64_t y = 0; y < src.ny; ++y) {
        src.load(y, row);
        double s = 0.0;
        for (int64_t x = 0; x < src.nx; ++x) s += row[x];
        rowSum[y] = s;
      }
      int64_t window = 1;
      if (mode == lmrcImagePadModeDynamicAveragedYAxis && info.AWSize >= 1.0f) {
        window = info.AWSize >= static_cast<float>(src.ny) ? src.ny : static_cast<int64_t>(info.AWSize);
      }
      for (int64_t y = 0; y < height; ++y) {
        const int64_t yi = std::clamp<int64_t>(y - oy, 0, src.ny - 1);
        const int64_t first = std::max<int64_t>(0, yi - (window - 1) / 2);
        const int64_t last = std::min<int64_t>(src.ny - 1, yi + window / 2);
        double s = 0.0;
        for (int64_t r = first; r <= last; ++r) s += rowSum[r];
        fill[y] = s / static_cast<double>((last - first + 1) * src.nx);
      }
      return;
    }
    default:  // the by-value modes
      everywhere(info.Value);
      return;
  }
}

}  // namespace

extern "C" void lmrcImagePad(mrcImage* out, mrcImage* in, const lmrcImagePadInfo* info,
                             lmrcImagePadMode mode) {
  if (!isSupportedPadMode(mode)) zem::fatal("Not supported lmrcImagePadMode: %d\n", static_cast<int>(mode));
  if (info->Width < 1 || info->Height < 1) {
    zem::fatal("Not supported tile size in lmrcImagePad: %d x %d\n", info->Width, info->Height);
  }
  if (!zem::modeIn(zem::kPadRealModes, in->Header.Cont.Mode)) {
    zem::fatal("Not supported mrcImageMode in lmrcImagePad: %d\n", in->Header.Cont.Mode);
  }
  SourceRows src;
  if (!zem::pixelLinesOf(in, &src.lines)) zem::fatal("lmrcImagePad: the image has no pixels\n");
  src.nx = src.lines.layout.nx;
  src.ny = src.lines.layout.ny;

  const int64_t width = info->Width, height = info->Height;
  const int64_t ox = atBottomLeft(mode) ? 0 : halfDown(width - src.nx);
  const int64_t oy = atBottomLeft(mode) ? 0 : halfDown(height - src.ny);

  zem::Buffer<double> inputRow = zem::allocateArray<double>(src.nx, kPurpose);
  zem::Buffer<double> fill = zem::allocateArray<double>(height, kPurpose);
  paddingValues(src, *info, mode, oy, inputRow.get(), fill.get());

  zem::createImageFrom(out, in, {info->Width, info->Height, 1}, in->Header.Cont.Mode);
  zem::PixelLines dst;
  if (!zem::pixelLinesOf(out, &dst)) return;  // creation reported why

  // Output columns x0 .. x1 - 1 hold input columns x0 - ox .. x1 - 1 - ox.
  // Both images have the same mode, so unmasked input pixels are copied as
  // bytes; the padding is stored from doubles with the mode's conversion.
  const int64_t x0 = std::max<int64_t>(0, ox), x1 = std::min(width, ox + src.nx);
  const bool masking = mode == lmrcImagePadModePeripheryMaskingByValue;
  const Circle circle(src);
  const size_t bandBytes = static_cast<size_t>(dst.layout.info->bytePerBand);
  zem::Buffer<double> outputRow = zem::allocateArray<double>(width, kPurpose);
  double* line = outputRow.get();
  for (int64_t y = 0; y < height; ++y) {
    const int64_t start = dst.lineStart(y, 0);
    std::fill(line, line + width, fill[y]);
    const int64_t yi = y - oy;
    if (yi < 0 || yi >= src.ny || x0 >= x1) {
      dst.store(start, width, line);
      continue;
    }
    dst.store(start, x0, line);
    dst.store(start + x1, width - x1, line + x1);
    if (!masking) {
      std::memcpy(dst.layout.base + (start + x0) * bandBytes,
                  src.lines.layout.base + (src.lines.lineStart(yi, 0) + (x0 - ox)) * bandBytes,
                  static_cast<size_t>(x1 - x0) * bandBytes);
      continue;
    }
    src.load(yi, inputRow.get());
    for (int64_t x = x0; x < x1; ++x) {
      const int64_t xi = x - ox;
      line[x] = circle.outside(xi, yi) ? static_cast<double>(info->Value) : inputRow[xi];
    }
    dst.store(start + x0, x1 - x0, line + x0);
  }
}
