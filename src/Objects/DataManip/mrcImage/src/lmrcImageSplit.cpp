// lmrcImageSplit.cpp — an image cut into equal tiles, with a name per tile.
// Tile order, names and messages: see lmrcImageSplit.h.
//
// Names are checked and made before any tile, so a name that does not fit
// stops the call before anything is allocated for the tiles. Tiles of real
// images are copied a row at a time as bytes (a tile has the input's mode,
// so this is exactly what reading and writing each pixel gives); complex
// images go pixel by pixel through the typed view, which addresses them as
// the services do.
#include "lmrcImageSplit.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mrcPixelLines.h"
#include "zemInternal.h"

namespace {

constexpr const char* kPurpose = "in lmrcImageSplit";

// True when `format` takes at most three int arguments and nothing else:
// "%%" and conversions d i o u x X c with flags, digit width and digit
// precision only.
bool isIntSuffixFormat(const char* format) {
  int conversions = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p == '.') {
      ++p;
      while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    if (*p == '\0' || std::strchr("diouxXc", *p) == nullptr || ++conversions > 3) return false;
  }
  return true;
}

// Tiles along an axis of n pixels; *size becomes n when it asks for the
// whole axis.
int64_t tilesAlong(int64_t n, int64_t* size) {
  if (*size > 0) return n > 0 ? n / *size : 0;
  *size = n;
  return 1;
}

struct Grid {
  int64_t size[3];
  int64_t count[3];
  int64_t total() const { return count[0] * count[1] * count[2]; }
  int64_t index(int64_t ix, int64_t iy, int64_t iz) const {
    return (iz * count[1] + iy) * count[0] + ix;
  }
};

Grid gridOf(const mrcImage* in, const mrcImageParaTypeIntegerCoord& size) {
  Grid g{{size.x, size.y, size.z}, {0, 0, 0}};
  const mrcImageParaTypeIntegerCoord& n = in->Header.Cont.N;
  g.count[0] = tilesAlong(n.x, &g.size[0]);
  g.count[1] = tilesAlong(n.y, &g.size[1]);
  g.count[2] = tilesAlong(n.z, &g.size[2]);
  // Each factor is below 2^31, so every partial product is checked before
  // it could overflow.
  int64_t total = 1;
  for (int64_t c : g.count) {
    total *= c;
    if (total > INT_MAX) zem::fatal("Not supported number of tiles in lmrcImageSplit: %lld\n", static_cast<long long>(total));
  }
  return g;
}

// Every tile's name, or the refusal when one does not fit.
void makeNames(const Grid& g, const char* filename, const char* suffix, char** names) {
  char formatted[LMRC_IMAGE_SPLIT_NAME_MAX];
  char joined[LMRC_IMAGE_SPLIT_NAME_MAX];
  for (int64_t iz = 0; iz < g.count[2]; ++iz)
    for (int64_t iy = 0; iy < g.count[1]; ++iy)
      for (int64_t ix = 0; ix < g.count[0]; ++ix) {
        const int x = static_cast<int>(ix), y = static_cast<int>(iy), z = static_cast<int>(iz);
        const int a = std::snprintf(formatted, sizeof formatted, suffix, x, y, z);
        const int b = a < 0 || a >= static_cast<int>(sizeof formatted)
                          ? -1
                          : std::snprintf(joined, sizeof joined, "%s.%s", filename, formatted);
        if (b < 0 || b >= static_cast<int>(sizeof joined)) {
          zem::fatal("Name of tile (%d, %d, %d) is longer than %d characters in lmrcImageSplit\n", x,
                     y, z, LMRC_IMAGE_SPLIT_NAME_MAX - 1);
        }
        const size_t bytes = static_cast<size_t>(b) + 1;
        char* name = static_cast<char*>(memoryAllocate(bytes, kPurpose));
        std::memcpy(name, joined, bytes);
        names[g.index(ix, iy, iz)] = name;
      }
}

// Copies the tiles out of `in`; tiles that cannot be addressed stay as made.
void copyTiles(mrcImage* in, const Grid& g, mrcImage* tiles) {
  zem::PixelLayout source;
  if (!zem::pixelLayoutOf(in, &source)) return;  // the services read 0: the tiles stay 0
  zem::dispatchView(source, [&](auto view) {
    using View = decltype(view);
    using Band = typename View::Band;
    for (int64_t iz = 0; iz < g.count[2]; ++iz)
      for (int64_t iy = 0; iy < g.count[1]; ++iy)
        for (int64_t ix = 0; ix < g.count[0]; ++ix) {
          zem::PixelLayout tl;
          if (!zem::pixelLayoutOf(&tiles[g.index(ix, iy, iz)], &tl)) continue;
          const int64_t x0 = ix * g.size[0], y0 = iy * g.size[1], z0 = iz * g.size[2];
          if constexpr (!View::kComplex && !View::kHalf) {
            const Band* from = reinterpret_cast<const Band*>(source.base);
            Band* to = reinterpret_cast<Band*>(tl.base);
            for (int64_t z = 0; z < tl.nz; ++z)
              for (int64_t y = 0; y < tl.ny; ++y)
                std::memcpy(to + (z * tl.ny + y) * tl.nx,
                            from + ((z0 + z) * source.ny + (y0 + y)) * source.nx + x0,
                            static_cast<size_t>(tl.nx) * sizeof(Band));
          } else {
            const View tile(tl);
            for (int64_t x = 0; x < g.size[0]; ++x)
              for (int64_t y = 0; y < g.size[1]; ++y)
                for (int64_t z = 0; z < g.size[2]; ++z)
                  tile.setAt(x, y, z, view.getAt(x0 + x, y0 + y, z0 + z, mrcPixelRePart), mrcPixelRePart);
          }
        }
  });
}

}  // namespace

extern "C" void lmrcImageSplit(mrcImage* in, lmrcImageSplitInfo* linfo, long /*mode*/) {
  const bool named = linfo->filename != nullptr && linfo->suffix != nullptr;
  if (named && !isIntSuffixFormat(linfo->suffix)) {
    zem::fatal("Not supported suffix format in lmrcImageSplit: %s\n", linfo->suffix);
  }
  const Grid g = gridOf(in, linfo->Size);
  const int64_t total = g.total();

  zem::Buffer<char*> names = zem::allocateArray<char*>(total, kPurpose);
  if (named) makeNames(g, linfo->filename, linfo->suffix, names.get());
  zem::Buffer<mrcImage> tiles = zem::allocateArray<mrcImage>(total, kPurpose);
  const mrcImageParaTypeIntegerCoord tileSize = {static_cast<mrcImageParaTypeInteger>(g.size[0]),
                                                 static_cast<mrcImageParaTypeInteger>(g.size[1]),
                                                 static_cast<mrcImageParaTypeInteger>(g.size[2])};
  for (int64_t t = 0; t < total; ++t) {
    zem::createImageFrom(&tiles[t], in, tileSize, in->Header.Cont.Mode);
  }
  copyTiles(in, g, tiles.get());

  linfo->N = static_cast<int>(total);
  linfo->FileName = names.release();
  linfo->Out = tiles.release();
}
