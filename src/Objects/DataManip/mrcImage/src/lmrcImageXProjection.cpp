// lmrcImageXProjection.cpp — column sums of an image as a one-row image
// (see lmrcImageXProjection.h for the conventions).
//
// The sums are taken a piece of columns at a time into a small array on the
// stack, so the call allocates nothing but the output image: sinogram
// creation calls it once per angle.
#include "lmrcImageXProjection.h"

#include <algorithm>
#include <cstdint>

#include "mrcImageOperationsInto.h"
#include "mrcPixelLines.h"
#include "zemInternal.h"

namespace {

// Columns summed at once; the partial sums stay in the first-level cache.
constexpr int64_t kColumnPiece = 512;

// proj row 0 = the column sums of `img` (both addressable, proj one row of
// img's N.x columns).
void sumColumns(const zem::PixelLines& img, const zem::PixelLines& proj) {
  const int64_t nx = img.layout.nx, ny = img.layout.ny, nz = img.layout.nz;
  zem::withBandType(img.layout.info->band, [&](auto band) {
    using T = decltype(band);
    const T* pixels = img.typed<T>();
    double sums[kColumnPiece];
    for (int64_t x0 = 0; x0 < nx; x0 += kColumnPiece) {
      const int64_t count = std::min(kColumnPiece, nx - x0);
      std::fill(sums, sums + count, 0.0);
      for (int64_t z = 0; z < nz; ++z) {
        for (int64_t y = 0; y < ny; ++y) {
          const T* row = pixels + img.lineStart(y, z) + x0;
          for (int64_t i = 0; i < count; ++i) sums[i] += static_cast<double>(row[i]);
        }
      }
      proj.store(proj.lineStart(0, 0) + x0, count, sums);
    }
  });
}

}  // namespace

extern "C" void lmrcImageXProjection(mrcImage* proj, mrcImage* img) {
  if (!zem::modeIn(zem::kOneBandRealModes, img->Header.Cont.Mode)) {
    zem::fatal("Not supported mode %d in lmrcImageXProjection\n", img->Header.Cont.Mode);
  }
  const mrcImageParaTypeIntegerCoord n{img->Header.Cont.N.x, 1, 1};
  zem::createImageFrom(proj, img, n, mrcFloatImage);
  zem::xProjectionInto(proj, img);
}

void zem::xProjectionInto(mrcImage* proj, mrcImage* img) {
  zem::PixelLines in, out;
  if (!zem::pixelLinesOf(img, &in) || !zem::pixelLinesOf(proj, &out)) return;  // zeros
  if (out.layout.nx != in.layout.nx) return;
  sumColumns(in, out);
}
