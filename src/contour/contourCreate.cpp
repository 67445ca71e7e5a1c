// Contour extraction: cutting a map into slices, the marching-squares scan
// of each slice's cells, and the working list the scan fills. Linking the
// list into lines lives in contourLink.cpp.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "contour.h"
#include "contourChain.h"
#include "zemInternal.h"

int flagContour = 0;

namespace {

// A corner exactly at the level (and a saddle value of exactly 0) counts as
// above it: it takes this smallest normal float value instead.
constexpr double kAtLevel = 1.1754943508222875e-38;  // 2^-126

// A zero-filled block from the standard allocator, or the given message and
// exit status 1. Every block of a contour can so be released with free().
void* allocateOrFail(std::size_t size, const char* message) {
  void* block = std::calloc(1, size == 0 ? 1 : size);
  if (block == nullptr) zem::fatal("%s", message);
  return block;
}

contourPoint placePoint(double u, double v, double w) {
  switch (flagContour) {
    case 0:
      return {w, u, v};
    case 1:
      return {v, w, u};
    default:
      return {u, v, w};
  }
}

struct PlanePoint {
  double u, v;
};

void emit(contourSegmentList* list, PlanePoint start, PlanePoint end, double w) {
  appendContourLine0(list, start.u, start.v, end.u, end.v, w);
}

// The segments of one cell, corners already known to differ in sign or to
// hold a value that is not a number.
void cellSegments(contourSegmentList* list, double SW, double NW, double NE, double SE, double U,
                  double V, double du, double dv, double w) {
  if (std::isnan(SW) || std::isnan(NW) || std::isnan(NE) || std::isnan(SE)) {
    std::fprintf(stderr, "Something Wrong in createContourLine:%f,%f,%f,%f\n", SW, NW, SE, NE);
    return;
  }
  if (SW == 0) SW = kAtLevel;
  if (NW == 0) NW = kAtLevel;
  if (NE == 0) NE = kAtLevel;
  if (SE == 0) SE = kAtLevel;

  // Crossings are evaluated only on edges whose ends differ in sign. The
  // expressions are the same for both cells that share an edge (with the
  // origin accumulated the same way), so shared crossings agree to the bit.
  const auto west = [&] { return PlanePoint{U, (NW * V - SW * (V + dv)) / (NW - SW)}; };
  const auto north = [&] { return PlanePoint{(NE * U - NW * (U + du)) / (NE - NW), V + dv}; };
  const auto east = [&] { return PlanePoint{U + du, (NE * V - SE * (V + dv)) / (NE - SE)}; };
  const auto south = [&] { return PlanePoint{(SE * U - SW * (U + du)) / (SE - SW), V}; };
  // Value of the bilinear interpolant at its saddle point; positive joins
  // the two positive corners through the cell centre.
  const auto saddlePositive = [&] {
    double s = (SW * NE - NW * SE) / (SW - NW + NE - SE);
    if (s == 0) s = kAtLevel;
    return s > 0;
  };

  // Bits, high to low: SW, NW, NE, SE; a set bit means above the level.
  const int cell = (SW > 0) << 3 | (NW > 0) << 2 | (NE > 0) << 1 | (SE > 0);
  switch (cell) {
    case 0b1110: emit(list, east(), south(), w); break;
    case 0b1101: emit(list, north(), east(), w); break;
    case 0b1100: emit(list, north(), south(), w); break;
    case 0b1011: emit(list, west(), north(), w); break;
    case 0b1010:
      if (saddlePositive()) {
        emit(list, east(), south(), w);
        emit(list, west(), north(), w);
      } else {
        emit(list, west(), south(), w);
        emit(list, east(), north(), w);
      }
      break;
    case 0b1001: emit(list, west(), east(), w); break;
    case 0b1000: emit(list, west(), south(), w); break;
    case 0b0111: emit(list, south(), west(), w); break;
    case 0b0110: emit(list, east(), west(), w); break;
    case 0b0101:
      if (saddlePositive()) {
        emit(list, south(), west(), w);
        emit(list, north(), east(), w);
      } else {
        emit(list, south(), east(), w);
        emit(list, north(), west(), w);
      }
      break;
    case 0b0100: emit(list, north(), west(), w); break;
    case 0b0011: emit(list, south(), north(), w); break;
    case 0b0010: emit(list, east(), north(), w); break;
    case 0b0001: emit(list, south(), east(), w); break;
    default: break;  // all above or all below: no segment
  }
}

// Most cells lie wholly on one side of the level; they are dismissed here
// before any other work (a value at the level counts as above).
inline void scanCell(contourSegmentList* list, double SW, double NW, double NE, double SE, double U,
                     double V, double du, double dv, double w) {
  if (SW >= 0 && NW >= 0 && NE >= 0 && SE >= 0) return;
  if (SW < 0 && NW < 0 && NE < 0 && SE < 0) return;
  cellSegments(list, SW, NW, NE, SE, U, V, du, dv, w);
}

// Where slice s of the map starts and how its u and v indices step through
// the map's data.
struct SliceLayout {
  contourAxis across, u, v;
  int64_t strideU, strideV, strideSlice;
};

// True when n0 * n1 (both >= 0) fits, with the product in *product.
bool checkedProduct(int64_t n0, int64_t n1, int64_t* product) {
  return !__builtin_mul_overflow(n0, n1, product);
}

}  // namespace

extern "C" void appendContourLine0(contourSegmentList* list, double us, double vs, double ue,
                                   double ve, double w) {
  auto* segment = static_cast<contourSegment*>(
      allocateOrFail(sizeof(contourSegment), "Not Allocate contourLine\n"));
  segment->start = placePoint(us, vs, w);
  segment->end = placePoint(ue, ve, w);
  chainAppend(list, segment);
}

extern "C" void createContourALine(contourSegmentList* list, double SW, double NW, double NE,
                                   double SE, double U, double V, double du, double dv, double w) {
  scanCell(list, SW, NW, NE, SE, U, V, du, dv, w);
}

extern "C" void createContourLines(contourLines* lines, contourMap map) {
  lines->first = nullptr;
  lines->last = nullptr;
  lines->count = 0;
  auto* list = static_cast<contourSegmentList*>(allocateOrFail(
      sizeof(contourSegmentList), "Not Allocate contourLine al in createContourLines\n"));

  const int64_t un = map.u.n;
  const int64_t vn = map.v.n;
  const double du = map.u.delta;
  const double dv = map.v.delta;
  // The last cell along each axis wraps to the first samples, while its
  // origin keeps advancing by one step past the last sample.
  double U = map.u.min;
  for (int64_t a = 0; a < un; a++) {
    const double* west = map.section + a;
    const double* east = map.section + (a + 1 == un ? 0 : a + 1);
    double V = map.v.min;
    for (int64_t b = 0; b < vn; b++) {
      const int64_t south = un * b;
      const int64_t north = un * (b + 1 == vn ? 0 : b + 1);
      scanCell(list, west[south], west[north], east[north], east[south], U, V, du, dv, map.w);
      V += dv;
    }
    U += du;
  }

  if (list->count > 0) createContourLine(lines, list);
  std::free(list);
}

extern "C" void createContour(contour* c, int contourFlag, double level, contourMap map) {
  flagContour = contourFlag;
  if (contourFlag < 0 || contourFlag > 2) {
    zem::fatal("Not Supported contourFlag %d in createContour\n", contourFlag);
  }
  const int64_t xn = map.x.n;
  const int64_t yn = map.y.n;
  const int64_t zn = map.z.n;
  const contourAxis axes[3] = {map.x, map.y, map.z};
  const contourAxis& uAxis = axes[(contourFlag + 1) % 3];
  const contourAxis& vAxis = axes[(contourFlag + 2) % 3];

  // Counts come from the caller: a negative one, or a map or slice whose
  // size in bytes cannot exist, cannot be worked on (and its indices would
  // overflow).
  constexpr int64_t kMaxDoubles = static_cast<int64_t>(SIZE_MAX / sizeof(double));
  int64_t plane = 0, voxels = 0, sliceSize = 0;
  const bool sizesFit = xn >= 0 && yn >= 0 && zn >= 0 && checkedProduct(xn, yn, &plane) &&
                        checkedProduct(plane, zn, &voxels) && voxels <= kMaxDoubles &&
                        checkedProduct(uAxis.n, vAxis.n, &sliceSize) && sliceSize <= kMaxDoubles;
  if (!sizesFit) zem::fatal("Not Allocate Memory in createContour.\n");

  // Strides of u, v and the slice index through the map's data.
  SliceLayout layout;
  switch (contourFlag) {
    case 0:
      layout = {map.x, uAxis, vAxis, xn, plane, 1};
      break;
    case 1:
      layout = {map.y, uAxis, vAxis, plane, 1, xn};
      break;
    default:
      layout = {map.z, uAxis, vAxis, 1, xn, plane};
      break;
  }
  auto* section = static_cast<double*>(
      allocateOrFail(static_cast<std::size_t>(sliceSize) * sizeof(double),
                     "Not Allocate Memory in createContour.\n"));

  map.section = section;
  map.u = layout.u;
  map.v = layout.v;
  map.w = layout.across.min;
  for (int64_t s = 0; s < layout.across.n; s++) {
    const double* base = map.data + s * layout.strideSlice;
    double* out = section;
    for (int64_t b = 0; b < layout.v.n; b++) {
      const double* row = base + b * layout.strideV;
      for (int64_t a = 0; a < layout.u.n; a++) *out++ = row[a * layout.strideU] - level;
    }

    contourLines* slice;
    if (c->first == nullptr) {
      slice = static_cast<contourLines*>(
          allocateOrFail(sizeof(contourLines), "Not Allocate contourLine\n"));
      c->first = slice;
      c->count = 0;
    } else {
      slice = static_cast<contourLines*>(
          allocateOrFail(sizeof(contourLines), "Not Allocate contourLines\n"));
      c->last->next = slice;
      c->count++;
    }
    c->last = slice;
    createContourLines(slice, map);
    map.w += layout.across.delta;
  }
  std::free(section);
}

extern "C" void contourFree(contour* c) {
  contourLines* slice = c->first;
  while (slice != nullptr) {
    contourLine* line = slice->first;
    while (line != nullptr) {
      contourSegment* segment = line->first;
      while (segment != nullptr) {
        contourSegment* nextSegment = segment->next;
        std::free(segment);
        segment = nextSegment;
      }
      contourLine* nextLine = line->next;
      std::free(line);
      line = nextLine;
    }
    contourLines* nextSlice = slice->next;
    std::free(slice);
    slice = nextSlice;
  }
  c->first = nullptr;
  c->last = nullptr;
  c->count = 0;
}
