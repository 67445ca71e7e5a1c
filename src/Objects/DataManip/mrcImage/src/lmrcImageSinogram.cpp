// lmrcImageSinogram.cpp — sinograms: one rotation and one projection per
// angle (mode 0), or a fine sinogram averaged over windows of rows (mode 1).
// Conventions, messages and decisions are described in lmrcImageSinogram.h.
//
// A row is the column sums of the rotated input, taken as the rotation
// makes its rows, without storing the rotated image (where the rotation
// supports it; otherwise an image is turned and projected per row), with
// the same values bit for bit.
//
// The angles are independent: each row is made from the input alone by its
// own rotation and projection, written into its own row of the output, so
// the rows run on all cores and the result does not depend on the number
// of threads or the order in which rows finish.
#include "lmrcImageSinogram.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <omp.h>

#include "lmrcImageRotation.h"
#include "lmrcImageXProjection.h"
#include "mrcImageOperationsInto.h"
#include "mrcPixelLines.h"
#include "zemInternal.h"

namespace {

constexpr const char* kCreate1Message = "in lmrcImageSinogramCreate1";
constexpr double kTwoPi = 2.0 * M_PI;
constexpr double kDegreesPerRadian = 180.0 / M_PI;  // 57.29577951308232

// Values moved between rows at once, through the stack.
constexpr int64_t kRowPiece = 512;

// (int)(2 pi / dphi + 0.5), or the fatal report when that is no int.
int rowCount(double dphi, const char* routine) {
  const double rows = kTwoPi / dphi + 0.5;
  if (!(rows > static_cast<double>(std::numeric_limits<int>::min()) - 1.0 &&
        rows < static_cast<double>(std::numeric_limits<int>::max()) + 1.0)) {
    zem::fatal("Not supported dphi in %s: %g radians\n", routine, dphi);
  }
  return static_cast<int>(rows);
}

// The sinogram's header fields (the others stay the caller's), then mrcInit.
void createSinogram(mrcImage* out, const mrcImage* in, int rows, double dphi) {
  _mrcImageHeader& h = out->Header.Cont;
  h.N = {in->Header.Cont.N.x, rows, 1};
  h.Mode = mrcFloatImageMode6;
  h.Length = {in->Header.Cont.Length.y, static_cast<float>(dphi * kDegreesPerRadian), 0.0f};
  zem::startOutput(out);
  mrcInit(out, nullptr);
}

// Row `row` of `to` = row 0 of `from`, over the columns both hold, with the
// values the services would read and write.
void copyRow(const zem::PixelLines& from, const zem::PixelLines& to, int64_t row) {
  const int64_t nx = std::min(from.layout.nx, to.layout.nx);
  double values[kRowPiece];
  for (int64_t x0 = 0; x0 < nx; x0 += kRowPiece) {
    const int64_t count = std::min(kRowPiece, nx - x0);
    from.load(from.lineStart(0, 0) + x0, count, values);
    to.store(to.lineStart(row, 0) + x0, count, values);
  }
}

// An image record released on scope exit (an exception of the fatal hook
// included).
struct OwnedImage {
  mrcImage m;
  OwnedImage() { std::memset(&m, 0, sizeof m); }
  ~OwnedImage() { mrcImageRelease(&m); }
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;
};

// The working storage of one thread of the direct sinogram, made before
// the team starts so that no allocation happens inside the parallel region:
// the column sums of the turned input where they are taken without making
// it (`fused`), else a turned copy of the input and its projection.
struct RowImages {
  bool fused;
  std::vector<double> sums;
  OwnedImage rot, proj;
  RowImages(mrcImage* in, bool fusedRows) : fused(fusedRows) {
    if (fused) {
      sums.resize(static_cast<size_t>(in->Header.Cont.N.x));
      return;
    }
    zem::createImageFrom(&rot.m, in);
    zem::createImageFrom(&proj.m, &rot.m, {rot.m.Header.Cont.N.x, 1, 1}, mrcFloatImage);
  }
};

// Row i of the direct sinogram: the input turned by -phi_i, projected onto x.
// The sums of the projection are kept as its float image would hold them.
void makeRow(const zem::PixelLines& sinogram, mrcImage* in, double dphi, int i, RowImages& work) {
  const float phi = static_cast<float>(i * dphi);
  if (work.fused) {
    double* sums = work.sums.data();
    zem::rotation2DPeriodicColumnSums(in, -static_cast<double>(phi), mrcPixelHowCubicConv, sums);
    const int64_t nx = std::min<int64_t>(static_cast<int64_t>(work.sums.size()), sinogram.layout.nx);
    for (int64_t x = 0; x < nx; ++x) sums[x] = static_cast<double>(static_cast<float>(sums[x]));
    sinogram.store(sinogram.lineStart(i, 0), nx, sums);
    return;
  }
  zem::rotation2DPeriodicInto(&work.rot.m, in, -static_cast<double>(phi), mrcPixelHowCubicConv);
  zem::xProjectionInto(&work.proj.m, &work.rot.m);
  zem::PixelLines profile;
  if (zem::pixelLinesOf(&work.proj.m, &profile)) copyRow(profile, sinogram, i);
}

// The averaging window of mode 1 for a coarse step of lc degrees.
struct Window {
  int number;  // fine rows per coarse row
  int check;   // fine rows before the centre row
};

Window windowFor(float lc) {
  // (int) is defined only for steps an int holds; below one degree the
  // window would be empty.
  if (!(lc >= 1.0f && static_cast<double>(lc) < 2147483648.0)) {
    zem::fatal("Not supported coarse step in lmrcImageSinogramCreate1: %g degrees "
               "(1 to 2147483647 needed)\n",
               static_cast<double>(lc));
  }
  const double l = lc;
  if (std::fmod(l, 2.0) != 0.0) return {static_cast<int>(l), static_cast<int>((l - 1.0) * 0.5)};
  return {static_cast<int>(l - 1.0), static_cast<int>((l - 2.0) * 0.5)};
}

// Coarse row i of mode 1: the mean of the fine rows of its window.
void averageRow(const zem::PixelLines& fine, const zem::PixelLines& coarse, int64_t fineRows,
                float lc, const Window& window, int i, int* sumNumber) {
  for (int k = 0; k < window.number; ++k) {
    const double position = static_cast<double>(static_cast<float>(i)) * static_cast<double>(lc) +
                            static_cast<double>(k) - static_cast<double>(window.check);
    int64_t idx = static_cast<int64_t>(position);
    if (idx >= fineRows) {
      idx -= fineRows;
    } else if (idx < 0) {
      idx += fineRows;
    }
    sumNumber[k] = static_cast<int>(idx);
  }
  const int64_t nx = std::min(fine.layout.nx, coarse.layout.nx);
  double sums[kRowPiece], values[kRowPiece];
  for (int64_t x0 = 0; x0 < nx; x0 += kRowPiece) {
    const int64_t count = std::min(kRowPiece, nx - x0);
    std::fill(sums, sums + count, 0.0);
    for (int k = 0; k < window.number; ++k) {
      // A row index beyond one wrap (a window wider than the turn) wraps
      // again, periodically, as the pixel services read rows.
      fine.load(fine.lineStart(sumNumber[k], 0) + x0, count, values);
      for (int64_t j = 0; j < count; ++j) sums[j] += values[j];
    }
    for (int64_t j = 0; j < count; ++j) sums[j] /= window.number;
    coarse.store(coarse.lineStart(i, 0) + x0, count, sums);
  }
}

}  // namespace

extern "C" void lmrcImageSinogramCreate0(mrcImage* out, mrcImage* in, double dphi, int /*mode*/) {
  const int rows = rowCount(dphi, "lmrcImageSinogramCreate0");
  createSinogram(out, in, rows, dphi);
  zem::PixelLines sinogram;
  if (out->Header.Cont.N.y <= 0 || !zem::pixelLinesOf(out, &sinogram)) return;
  const int n = out->Header.Cont.N.y;

  // Row 0 runs alone first, through the public operations: an input they
  // refuse (its mode) ends the call here, before any parallel region.
  {
    OwnedImage rot, proj;
    lmrcImageRotation2DPeriodicBoundary(&rot.m, in, -0.0, mrcPixelHowCubicConv);  // -phi_0
    lmrcImageXProjection(&proj.m, &rot.m);
    zem::PixelLines profile;
    if (zem::pixelLinesOf(&proj.m, &profile)) copyRow(profile, sinogram, 0);
  }
  const int team = zemThreads();
  std::vector<std::unique_ptr<RowImages>> work;
  const bool fused = zem::rotation2DPeriodicColumnSumsApply(in, mrcPixelHowCubicConv);
  for (int t = 0; t < team; ++t) work.push_back(std::make_unique<RowImages>(in, fused));
#pragma omp parallel for schedule(dynamic) num_threads(team)
  for (int i = 1; i < n; ++i) {
    makeRow(sinogram, in, dphi, i, *work[static_cast<size_t>(omp_get_thread_num())]);
  }
}

extern "C" void lmrcImageSinogramCreate1(mrcImage* out, mrcImage* in, lmrcImageSinogramInfo* linfo,
                                         int mode) {
  const int rows = rowCount(linfo->dphi, "lmrcImageSinogramCreate1");
  createSinogram(out, in, rows, linfo->dphi);
  const float lc = out->Header.Cont.Length.y;
  const Window window = windowFor(lc);
  zem::PixelLines coarse;
  if (!zem::pixelLinesOf(out, &coarse)) return;

  zem::Buffer<mrcImage> allSinogram = zem::allocateArray<mrcImage>(1, kCreate1Message);
  mrcImage* fineImage = allSinogram.get();
  lmrcImageSinogramCreate0(fineImage, in, linfo->Smalldphi, mode);
  zem::PixelLines fine;
  if (zem::pixelLinesOf(fineImage, &fine)) {
    const int n = out->Header.Cont.N.y;
    const int64_t fineRows = fineImage->Header.Cont.N.y;
    zem::Buffer<int> sumNumber = zem::allocateArray<int>(window.number, kCreate1Message);
    for (int i = 0; i < n; ++i) averageRow(fine, coarse, fineRows, lc, window, i, sumNumber.get());
  }
  mrcImageFree(fineImage, kCreate1Message);
}

extern "C" void lmrcImageSinogramCreate(mrcImage* out, mrcImage* in, lmrcImageSinogramInfo* linfo,
                                        int mode) {
  switch (mode) {
    case 0: lmrcImageSinogramCreate0(out, in, linfo->dphi, 0); break;
    case 1: lmrcImageSinogramCreate1(out, in, linfo, 1); break;
    default: break;  // other modes do nothing
  }
}
