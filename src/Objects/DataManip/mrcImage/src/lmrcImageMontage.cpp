// lmrcImageMontage.cpp — montage of padded tiles. Layout, padding values,
// edge factors, clipping and messages: see lmrcImageMontage.h.
//
// Each tile is padded by lmrcImagePad and copied into the montage a row at
// a time through the line engine: as bytes when tile and montage share the
// band type and nothing is clipped, else loaded as doubles, clipped, and
// stored with the montage's band conversion. Either way the copy is one
// pass over the tile's pixels.
#include "lmrcImageMontage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "mrcPixelLines.h"
#include "zemInternal.h"

namespace {

constexpr const char* kPurpose = "in lmrcImageMontageCreate";
constexpr int kEdgeImages = 9;

void checkLayout(int imageNum, const lmrcImageMontageInfo& info) {
  const int64_t limit = std::numeric_limits<mrcImageParaTypeInteger>::max();
  const int64_t width = info.PadInfo.Width, height = info.PadInfo.Height;
  const bool fits = imageNum >= 1 && info.nx >= 1 && info.ny >= 1 && width >= 1 && height >= 1 &&
                    info.nx * width <= limit && info.ny * height <= limit;
  if (!fits) {
    zem::fatal(
        "Not supported montage layout in lmrcImageMontageCreate: imageNum=%d nx=%d ny=%d Width=%d "
        "Height=%d\n",
        imageNum, info.nx, info.ny, info.PadInfo.Width, info.PadInfo.Height);
  }
}

// Tile factors f[0..8] of the 3 x 3 layout from the edge means.
void edgeFactors(const lmrcImageEdgeAverageInfo* edge, double* f) {
  auto e = [edge](int i, int k, int j) { return static_cast<double>(edge[i].avg[k][j]); };
  f[4] = 1.0;
  f[1] = e(1, 2, 0) / e(4, 0, 0);
  f[3] = e(3, 1, 0) / e(4, 3, 0);
  f[5] = e(5, 3, 0) / e(4, 1, 0);
  f[7] = e(7, 0, 0) / e(4, 2, 0);
  f[0] = std::sqrt((e(0, 2, 1) / e(3, 0, 1)) * f[3] * (e(0, 1, 1) / e(1, 3, 1)) * f[1]);
  f[2] = std::sqrt((e(2, 2, 0) / e(5, 0, 0)) * f[5] * (e(2, 3, 1) / e(1, 1, 1)) * f[1]);
  f[6] = std::sqrt((e(6, 0, 1) / e(3, 2, 1)) * f[3] * (e(6, 1, 0) / e(7, 3, 0)) * f[7]);
  f[8] = std::sqrt((e(8, 0, 0) / e(5, 2, 0)) * f[5] * (e(8, 3, 0) / e(7, 1, 0)) * f[7]);
}

// How the pixels of one tile are changed on their way into the montage.
struct Clip {
  bool on;
  double above;
  double replacement;
};

// Copies `tile` into `out` with its origin at (sx, sy); the part outside
// `out` is dropped. Rows of the same band type that need no clipping are
// copied as bytes (what loading and storing them would give); the others
// are loaded as doubles, clipped and stored with the montage's conversion.
void placeTile(const zem::PixelLines& out, mrcImage* tile, int64_t sx, int64_t sy, const Clip& clip,
               double* row) {
  zem::PixelLines src;
  if (!zem::pixelLinesOf(tile, &src)) return;
  const zem::PixelLayout& o = out.layout;
  const int64_t columns = std::min(src.layout.nx, o.nx - sx);
  const int64_t rows = std::min(src.layout.ny, o.ny - sy);
  const int64_t sections = std::min(src.layout.nz, o.nz);
  if (columns <= 0) return;
  const bool asBytes = !clip.on && src.layout.info->band == o.info->band;
  const size_t bandBytes = static_cast<size_t>(o.info->bytePerBand);
  for (int64_t z = 0; z < sections; ++z) {
    for (int64_t y = 0; y < rows; ++y) {
      const int64_t from = src.lineStart(y, z), to = out.lineStart(sy + y, z) + sx;
      if (asBytes) {
        std::memcpy(o.base + to * bandBytes, src.layout.base + from * bandBytes,
                    static_cast<size_t>(columns) * bandBytes);
        continue;
      }
      src.load(from, columns, row);
      if (clip.on) {
        for (int64_t x = 0; x < columns; ++x) {
          if (row[x] > clip.above) row[x] = clip.replacement;
        }
      }
      out.store(to, columns, row);
    }
  }
}

}  // namespace

extern "C" int lmrcImageMontageCreate(mrcImage* out, mrcImage* in, int imageNum,
                                      lmrcImageMontageInfo linfo, long /*mode*/) {
  checkLayout(imageNum, linfo);
  const int icenter = imageNum / 2;
  lmrcImagePadInfo pad = linfo.PadInfo;

  zem::createImageFrom(out, &in[0],
                       {linfo.nx * pad.Width, linfo.ny * pad.Height, 1}, in[0].Header.Cont.Mode);
  const double fillValue = pad.Value;
  zem::elementwise<0, false>(zem::Operands{out, nullptr, nullptr}, zem::realBox(out->Header.Cont.N),
                             false, [fillValue](double, double, double, const zem::LinePlace&,
                                                int64_t) { return fillValue; });

  zem::Buffer<lmrcImageEdgeAverageInfo> edges =
      zem::allocateArray<lmrcImageEdgeAverageInfo>(imageNum, kPurpose);
  zem::Buffer<double> factors = zem::allocateArray<double>(imageNum, kPurpose);
  if (linfo.flagEdgeAverage) {
    for (int i = 0; i < imageNum; ++i) {
      edges[i].devide = 2;
      edges[i].width = linfo.EdgeAverageWindow;
      lmrcImageEdgeAverage(&in[i], &edges[i], 0);
    }
    if (imageNum != kEdgeImages) zem::fatal("Not supported imageNum for Edge-Averaging: %d\n", imageNum);
    edgeFactors(edges.get(), factors.get());
  }

  double avgall = 0.0;
  if (linfo.flagNoAverage) {
    for (int i = 0; i < imageNum; ++i) avgall += in[i].Header.Cont.AMean;
    avgall /= imageNum;
  }

  zem::PixelLines montage;
  // Tiles are real images of one band (lmrcImagePad takes no others), so
  // the montage takes them when it is one too.
  const bool placeable = zem::pixelLinesOf(out, &montage) && montage.bands == 1 && !montage.half;
  zem::Buffer<double> row =
      zem::allocateArray<double>(placeable ? montage.layout.nx : 0, kPurpose);
  const float orgValue = linfo.PadInfo.Value;
  for (int i = 0; i < imageNum; ++i) {
    mrcImage* image = &in[i];
    mrcStatDataSet(image, 0);
    if (image->Header.Cont.N.z > 1) {
      zem::fatal("Not supported: Nz=%f\n", static_cast<double>(image->Header.Cont.N.z));
    }
    const double mean = image->Header.Cont.AMean;
    if (linfo.flagEdgeAverage) {
      pad.Value = static_cast<float>(orgValue * (mean / in[icenter].Header.Cont.AMean) / factors[i]);
    } else if (linfo.flagNoAverage) {
      pad.Value = static_cast<float>(orgValue - (avgall - mean));
    }

    mrcImage tmp;
    std::memset(&tmp, 0, sizeof tmp);
    lmrcImagePad(&tmp, image, &pad, linfo.PadMode);
    if (placeable) {
      const Clip clip{linfo.flagMaxValue != 0, linfo.MaxValue,
                      linfo.flagValueAssignedToMax ? linfo.ValueAssignedToMax : pad.Value};
      placeTile(montage, &tmp, static_cast<int64_t>(i % linfo.nx) * tmp.Header.Cont.N.x,
                static_cast<int64_t>(i / linfo.nx) * tmp.Header.Cont.N.y, clip, row.get());
    }
    mrcImageFree(&tmp, "main");
  }

  for (int i = 0; i < imageNum; ++i) lmrcImageEdgeAverageInfoFree(&edges[i]);
  return imageNum;
}
