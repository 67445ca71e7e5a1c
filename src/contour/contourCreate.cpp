// Contour extraction: cutting a map into slices, the marching-squares scan
// of each slice's cells, and the working list the scan fills. Linking the
// list into lines lives in contourLink.cpp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZEM_CONTOUR_AVX2 1
#endif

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

// The point at plane position (u, v) of slice w, slicing along x (Flag 0),
// y (1) or z (2).
template <int Flag>
contourPoint placeAlong(double u, double v, double w) {
  if constexpr (Flag == 0) {
    return {w, u, v};
  } else if constexpr (Flag == 1) {
    return {v, w, u};
  } else {
    return {u, v, w};
  }
}

contourPoint placePoint(double u, double v, double w) {
  switch (flagContour) {
    case 0:
      return placeAlong<0>(u, v, w);
    case 1:
      return placeAlong<1>(u, v, w);
    default:
      return placeAlong<2>(u, v, w);
  }
}

struct PlanePoint {
  double u, v;
};

// Appends segments to a working list.
struct ListSink {
  contourSegmentList* list;
  double w;
  void operator()(PlanePoint start, PlanePoint end) const {
    appendContourLine0(list, start.u, start.v, end.u, end.v, w);
  }
};

// The segments of one cell, corners already known to differ in sign or to
// hold a value that is not a number, handed to emit(start, end) in order.
template <class Emit>
inline __attribute__((always_inline)) void cellSegments(const Emit& emit, double SW, double NW, double NE, double SE, double U, double V,
                  double du, double dv) {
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
    case 0b1110: emit(east(), south()); break;
    case 0b1101: emit(north(), east()); break;
    case 0b1100: emit(north(), south()); break;
    case 0b1011: emit(west(), north()); break;
    case 0b1010:
      if (saddlePositive()) {
        emit(east(), south());
        emit(west(), north());
      } else {
        emit(west(), south());
        emit(east(), north());
      }
      break;
    case 0b1001: emit(west(), east()); break;
    case 0b1000: emit(west(), south()); break;
    case 0b0111: emit(south(), west()); break;
    case 0b0110: emit(east(), west()); break;
    case 0b0101:
      if (saddlePositive()) {
        emit(south(), west());
        emit(north(), east());
      } else {
        emit(south(), east());
        emit(north(), west());
      }
      break;
    case 0b0100: emit(north(), west()); break;
    case 0b0011: emit(south(), north()); break;
    case 0b0010: emit(east(), north()); break;
    case 0b0001: emit(south(), east()); break;
    default: break;  // all above or all below: no segment
  }
}

// Most cells lie wholly on one side of the level; they are dismissed here
// before any other work (a value at the level counts as above).
inline void scanCell(contourSegmentList* list, double SW, double NW, double NE, double SE, double U,
                     double V, double du, double dv, double w) {
  if (SW >= 0 && NW >= 0 && NE >= 0 && SE >= 0) return;
  if (SW < 0 && NW < 0 && NE < 0 && SE < 0) return;
  cellSegments(ListSink{list, w}, SW, NW, NE, SE, U, V, du, dv);
}

// The segments of a crossing cell in createContour's scan, the same as
// cellSegments gives, found without a jump on the cell's case: all four
// edge crossings are formed at once (two of them in each SSE2 operation,
// the same operations on each, so the same bits; those of edges without a
// crossing are not used), and a table names the edges each case joins.
// Only the two saddle cases, which are rare, take their own path.
struct CaseEdges {
  int8_t start, end;  // 0 west, 1 north, 2 east, 3 south; -1: no segment
};
constexpr CaseEdges kCaseEdges[16] = {
    {-1, -1}, {3, 2}, {2, 1}, {3, 1}, {1, 0}, {-1, -1}, {2, 0}, {3, 0},
    {0, 3},   {0, 2}, {-1, -1}, {0, 1}, {1, 3}, {1, 2}, {2, 3}, {-1, -1}};

template <class Emit>
inline __attribute__((always_inline)) void crossingSegments(const Emit& emit, double SW, double NW,
                                                            double NE, double SE, double U, double V,
                                                            double du, double dv) {
#if defined(__SSE2__)
  if (std::isnan(SW) || std::isnan(NW) || std::isnan(NE) || std::isnan(SE)) {
    cellSegments(emit, SW, NW, NE, SE, U, V, du, dv);  // reports the cell
    return;
  }
  if (SW == 0) SW = kAtLevel;
  if (NW == 0) NW = kAtLevel;
  if (NE == 0) NE = kAtLevel;
  if (SE == 0) SE = kAtLevel;
  const int cell = (SW > 0) << 3 | (NW > 0) << 2 | (NE > 0) << 1 | (SE > 0);
  if (cell == 0b1010 || cell == 0b0101) {
    cellSegments(emit, SW, NW, NE, SE, U, V, du, dv);
    return;
  }
  // West and east: (A V - B (V + dv)) / (A - B) with A = NW, NE and
  // B = SW, SE; north and south: (C U - D (U + du)) / (C - D) with
  // C = NE, SE and D = NW, SW.
  const double Udu = U + du, Vdv = V + dv;
  const __m128d a = _mm_setr_pd(NW, NE), b = _mm_setr_pd(SW, SE);
  const __m128d c = _mm_setr_pd(NE, SE), d = _mm_setr_pd(NW, SW);
  const __m128d across = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(a, _mm_set1_pd(V)), _mm_mul_pd(b, _mm_set1_pd(Vdv))),
                                    _mm_sub_pd(a, b));
  const __m128d along = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(c, _mm_set1_pd(U)), _mm_mul_pd(d, _mm_set1_pd(Udu))),
                                   _mm_sub_pd(c, d));
  double pu[4], pv[4];
  pu[0] = U;
  pu[2] = Udu;
  _mm_storel_pd(&pu[1], along);
  _mm_storeh_pd(&pu[3], along);
  _mm_storel_pd(&pv[0], across);
  _mm_storeh_pd(&pv[2], across);
  pv[1] = Vdv;
  pv[3] = V;
  const CaseEdges e = kCaseEdges[cell];
  if (e.start < 0) return;  // one side only: not a crossing cell
  emit(PlanePoint{pu[e.start], pv[e.start]}, PlanePoint{pu[e.end], pv[e.end]});
#else
  cellSegments(emit, SW, NW, NE, SE, U, V, du, dv);
#endif
}

// The sides of the n samples at row[0], row[stride], ... relative to
// level, as bits: bit a of above[] is set when row value a minus level is
// at or above 0, bit a of below[] when it is below (a value at the level
// counts as above it, one that is not a number is on neither side). The
// four corners of a cell then share a bit exactly when the cell lies
// wholly on one side.
void sideBits(const double* row, int64_t stride, int64_t n, double level, uint64_t* above,
              uint64_t* below) {
  for (int64_t first = 0; first < n; first += 64) {
    const int64_t count = n - first < 64 ? n - first : 64;
    const double* p = row + first * stride;
    uint64_t up = 0, down = 0;
    int64_t k = 0;
#if defined(__SSE2__)
    if (stride == 1) {
      // Two samples a step; the same subtraction and comparisons.
      const __m128d at = _mm_set1_pd(level), zero = _mm_setzero_pd();
      for (; k + 2 <= count; k += 2) {
        const __m128d d = _mm_sub_pd(_mm_loadu_pd(p + k), at);
        up |= static_cast<uint64_t>(_mm_movemask_pd(_mm_cmpge_pd(d, zero))) << k;
        down |= static_cast<uint64_t>(_mm_movemask_pd(_mm_cmplt_pd(d, zero))) << k;
      }
    }
#endif
    for (; k < count; k++) {
      const double d = p[k * stride] - level;
      up |= static_cast<uint64_t>(d >= 0) << k;
      down |= static_cast<uint64_t>(d < 0) << k;
    }
    above[first / 64] = up;
    below[first / 64] = down;
  }
}

#if defined(ZEM_CONTOUR_AVX2)
// sideBits for a row of contiguous samples, four samples a step and a
// whole 64-bit word of sides per unrolled block: the same subtraction and
// comparisons (not-a-number fails both), so the same bits.
__attribute__((target("avx2"))) void sideBitsContiguousAvx2(const double* row, int64_t n,
                                                            double level, uint64_t* above,
                                                            uint64_t* below) {
  const __m256d at = _mm256_set1_pd(level), zero = _mm256_setzero_pd();
  int64_t first = 0;
  for (; first + 64 <= n; first += 64) {
    const double* p = row + first;
    uint64_t up = 0, down = 0;
#pragma GCC unroll 16
    for (int k = 0; k < 64; k += 4) {
      const __m256d d = _mm256_sub_pd(_mm256_loadu_pd(p + k), at);
      up |= static_cast<uint64_t>(_mm256_movemask_pd(_mm256_cmp_pd(d, zero, _CMP_GE_OS))) << k;
      down |= static_cast<uint64_t>(_mm256_movemask_pd(_mm256_cmp_pd(d, zero, _CMP_LT_OS))) << k;
    }
    above[first / 64] = up;
    below[first / 64] = down;
  }
  if (first < n) sideBits(row + first, 1, n - first, level, above + first / 64, below + first / 64);
}

bool haveAvx2() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}
#endif

// The sides of one row of a slice (see sideBits), by the fastest form the
// processor has; every form gives the same bits.
void rowSides(const double* row, int64_t stride, int64_t n, double level, uint64_t* above,
              uint64_t* below) {
#if defined(ZEM_CONTOUR_AVX2)
  if (stride == 1 && haveAvx2()) {
    sideBitsContiguousAvx2(row, n, level, above, below);
    return;
  }
#endif
  sideBits(row, stride, n, level, above, below);
}

// A cell of a slice: u index a, v index b.
struct Cell {
  int64_t a, b;
};

struct FreeBlock {
  void operator()(void* block) const { std::free(block); }
};
template <class T>
using Block = std::unique_ptr<T[], FreeBlock>;

// A growing array of plain records for the working storage of an
// extraction; running out of memory ends the process with the message.
template <class T>
class GrowArray {
 public:
  explicit GrowArray(const char* message) : message_(message) {}
  T* data() { return items_.get(); }
  int64_t size() const { return size_; }
  T* begin() { return items_.get(); }
  T* end() { return items_.get() + size_; }
  T& operator[](int64_t i) { return items_[i]; }
  void clear() { size_ = 0; }
  std::size_t bytes() const { return static_cast<std::size_t>(capacity_) * sizeof(T); }
  void resize(int64_t n) {
    reserve(n);
    size_ = n;
  }
  void push(const T& item) {
    if (size_ == capacity_) reserve(capacity_ < 64 ? 64 : 2 * capacity_);
    items_[size_++] = item;
  }

 private:
  void reserve(int64_t n) {
    if (n <= capacity_) return;
    if (static_cast<uint64_t>(n) > SIZE_MAX / sizeof(T)) zem::fatal("%s", message_);
    void* grown = std::realloc(items_.get(), static_cast<std::size_t>(n) * sizeof(T));
    if (grown == nullptr) zem::fatal("%s", message_);
    items_.release();
    items_.reset(static_cast<T*>(grown));
    capacity_ = n;
  }
  const char* message_;
  Block<T> items_;
  int64_t size_ = 0, capacity_ = 0;
};

// Where slice s of the map starts and how its u and v indices step through
// the map's data.
struct SliceLayout {
  contourAxis across, u, v;
  int64_t strideU, strideV, strideSlice;
};

constexpr const char* kWorkMessage = "Not Allocate contourLine al in createContourLines\n";
constexpr const char* kSliceMessage = "Not Allocate Memory in createContour.\n";

// The working storage of one extraction: the sides of a slice, the cell
// origins, the crossing cells, the segments of a slice and the linker's
// arrays, each grown as needed.
struct Workspace {
  GrowArray<uint64_t> sides{kSliceMessage};
  GrowArray<double> originU{kSliceMessage}, originV{kSliceMessage};
  GrowArray<Cell> found{kWorkMessage}, ordered{kWorkMessage};
  GrowArray<int64_t> columnStart{kWorkMessage};
  GrowArray<zem::contour::SegmentEnds> segments{kWorkMessage};
  zem::contour::SliceLinker linker;
  std::size_t bytes() const {
    return sides.bytes() + originU.bytes() + originV.bytes() + found.bytes() + ordered.bytes() +
           columnStart.bytes() + segments.bytes() + linker.bytes();
  }
};

// A thread keeps the workspace of its last extraction when it is no larger
// than this, for the next one.
constexpr std::size_t kKeptWorkspaceBytes = std::size_t{32} << 20;
thread_local std::unique_ptr<Workspace> keptWorkspace;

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
  // The slice is kept as the side of each sample, not its value, as two
  // bit rows per row of samples (at or above the level; below it): a value
  // is read again, as map value minus level, only for the few cells that
  // cross. A slice too large to hold is refused as before, by its size.
  const int64_t words = sliceSize == 0 ? 0 : (uAxis.n + 63) / 64;
  int64_t sideWords = 0;
  if (!checkedProduct(words, 2 * vAxis.n, &sideWords) || sideWords > kMaxDoubles) {
    zem::fatal("Not Allocate Memory in createContour.\n");
  }
  // The working storage of the last extraction on this thread, if any, is
  // used again: its blocks are already in place, and no large request
  // reaches the allocator between the release of one result and the
  // segments of the next.
  std::unique_ptr<Workspace> workspace = std::move(keptWorkspace);
  if (!workspace) workspace.reset(new (std::nothrow) Workspace);
  if (!workspace) zem::fatal("%s", kWorkMessage);
  GrowArray<uint64_t>& sides = workspace->sides;
  sides.resize(sideWords);
  // A slice without samples has no cells: neither axis is scanned then (one
  // of them may be long, and nothing is sized from it).
  const int64_t un = sliceSize == 0 ? 0 : layout.u.n;
  const int64_t vn = sliceSize == 0 ? 0 : layout.v.n;
  const double du = layout.u.delta;
  const double dv = layout.v.delta;
  // Cell origins, accumulated by repeated addition as a scan over the cells
  // accumulates them.
  GrowArray<double>& originU = workspace->originU;
  GrowArray<double>& originV = workspace->originV;
  originU.resize(un);
  originV.resize(vn);
  {
    double U = layout.u.min;
    for (int64_t a = 0; a < un; a++, U += du) originU[a] = U;
    double V = layout.v.min;
    for (int64_t b = 0; b < vn; b++, V += dv) originV[b] = V;
  }
  GrowArray<Cell>& found = workspace->found;
  GrowArray<Cell>& ordered = workspace->ordered;
  GrowArray<int64_t>& columnStart = workspace->columnStart;
  columnStart.resize(un + 1);
  GrowArray<zem::contour::SegmentEnds>& segments = workspace->segments;
  zem::contour::SliceLinker& linker = workspace->linker;

  double w = layout.across.min;
  for (int64_t s = 0; s < layout.across.n; s++, w += layout.across.delta) {
    const double* base = map.data + s * layout.strideSlice;

    // The side of every sample, row by row, turned at once into the side
    // of every pair of neighbours along the row: bit a of a row's words is
    // kept when samples a and a + 1 of the row share that side (the last
    // sample's neighbour is the first).
    const int64_t lastWord = (un - 1) / 64;
    const int lastBit = static_cast<int>((un - 1) % 64);
    const auto pairWithEast = [&](uint64_t* row) {
      const uint64_t first = row[0];
      for (int64_t i = 0; i < words; i++) {
        uint64_t east = (row[i] >> 1) | (i + 1 < words ? row[i + 1] << 63 : 0);
        if (i == lastWord) east |= (first & 1) << lastBit;
        row[i] &= east;
      }
    };
    for (int64_t b = 0; b < vn; b++) {
      uint64_t* row = sides.data() + 2 * words * b;
      rowSides(base + b * layout.strideV, layout.strideU, un, level, row, row + words);
      pairWithEast(row);
      pairWithEast(row + words);
    }

    // The cells that cross the level (or hold a value that is not a
    // number): those whose four corners share no side, that is whose south
    // and north pairs share none. Found a row of cells at a time, 64 cells
    // a step, then put in the order of the scan: by u, and by v within the
    // same u. The last cell of a row joins the last sample to the first.
    found.clear();
    const uint64_t lastMask = lastBit == 63 ? ~uint64_t{0} : (uint64_t{1} << (lastBit + 1)) - 1;
    for (int64_t b = 0; b < vn; b++) {
      const uint64_t* south = sides.data() + 2 * words * b;
      const uint64_t* north = sides.data() + 2 * words * (b + 1 == vn ? 0 : b + 1);
      for (int64_t i = 0; i < words; i++) {
        const uint64_t above = south[i] & north[i];
        const uint64_t below = south[words + i] & north[words + i];
        uint64_t crossing = ~(above | below);
        if (i == lastWord) crossing &= lastMask;
        while (crossing != 0) {
          found.push({64 * i + __builtin_ctzll(crossing), b});
          crossing &= crossing - 1;
        }
      }
    }
    std::fill(columnStart.data(), columnStart.data() + un + 1, int64_t{0});
    for (const Cell& cell : found) columnStart[cell.a + 1]++;
    for (int64_t a = 0; a < un; a++) columnStart[a + 1] += columnStart[a];
    ordered.resize(found.size());
    for (const Cell& cell : found) ordered[columnStart[cell.a]++] = cell;

    // Each crossing cell gives at most two segments, so the room for them
    // is made once; the points are placed by the slicing direction of this
    // extraction, chosen once per slice.
    segments.resize(2 * ordered.size());
    zem::contour::SegmentEnds* kept = segments.data();
    // Everything the scan reads is copied in, so that none of it is read
    // again from memory after each segment written.
    const auto scanCrossings = [base, level, un, vn, du, dv, w, strideU = layout.strideU,
                                strideV = layout.strideV, cells = ordered.data(), cellCount = ordered.size(),
                                originsU = originU.data(), originsV = originV.data()](
                                   auto flag, zem::contour::SegmentEnds* __restrict out) {
      constexpr int kFlag = decltype(flag)::value;
      const auto sink = [&](PlanePoint start, PlanePoint end) {
        *out++ = {placeAlong<kFlag>(start.u, start.v, w), placeAlong<kFlag>(end.u, end.v, w)};
      };
      // Sample (a, b) of the slice minus the level.
      const auto at = [&](int64_t a, int64_t b) { return base[a * strideU + b * strideV] - level; };
      for (int64_t i = 0; i < cellCount; i++) {
        const int64_t a = cells[i].a, b = cells[i].b;
        const int64_t east = a + 1 == un ? 0 : a + 1;
        const int64_t north = b + 1 == vn ? 0 : b + 1;
        crossingSegments(sink, at(a, b), at(a, north), at(east, north), at(east, b), originsU[a],
                         originsV[b], du, dv);
      }
      return out;
    };
    switch (contourFlag) {
      case 0:
        kept = scanCrossings(std::integral_constant<int, 0>{}, kept);
        break;
      case 1:
        kept = scanCrossings(std::integral_constant<int, 1>{}, kept);
        break;
      default:
        kept = scanCrossings(std::integral_constant<int, 2>{}, kept);
        break;
    }
    segments.resize(kept - segments.data());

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
    linker.link(slice, segments.data(), segments.size());
  }
  if (workspace->bytes() <= kKeptWorkspaceBytes) keptWorkspace = std::move(workspace);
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
