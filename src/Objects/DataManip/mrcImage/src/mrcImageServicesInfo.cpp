// mrcInfoPrint: the header of an image as a microscopist reads it, one
// quantity per line with dotted leaders, in the manner of the classic map
// header printers.
#include <cstdio>

#include "mrcImageModeTable.h"

namespace {

// The range test guards the index into the three-letter string, since a header can hold any
// number: 1 gives X, 3 gives Z, and 0 or 4 gives a question mark.
char axisName(mrcImageParaTypeInteger axis) {
  return axis >= 1 && axis <= 3 ? "XYZ"[axis - 1] : '?';
}

// One line: a title padded with dots to a fixed column, then the values.
void title(FILE* fpt, const char* text) {
  // fprintf returns the characters written, both spaces included, so the dots continue from there:
  // "Map mode" counts 10 and gets 38 dots. A title that already reaches 48 gets none.
  int n = std::fprintf(fpt, " %s ", text);
  for (; n < 48; ++n) std::fputc('.', fpt);
  std::fputc(' ', fpt);
}

}  // namespace

// Reads only the header and a few record fields, never the pixels, so a record without a pixel
// buffer prints too. A null stream or record prints nothing.
extern "C" void mrcInfoPrint(FILE* fpt, mrcImage* mrc, long /*mode*/) {
  if (fpt == nullptr || mrc == nullptr) return;
  const _mrcImageHeader& h = mrc->Header.Cont;
  const _mrcImageHeaderCCP4& c = mrc->Header.ContCCP4;
  // The fourth character must be a blank. This result chooses which header view supplies the lines
  // after the map mark.
  const bool ccp4 = c.MAP[0] == 'M' && c.MAP[1] == 'A' && c.MAP[2] == 'P' && c.MAP[3] == ' ';

  title(fpt, "Number of columns, rows, sections");
  std::fprintf(fpt, "%8d %8d %8d\n", h.N.x, h.N.y, h.N.z);
  title(fpt, "Map mode");
  // Null for a mode outside the table, so it is tested before any field of the entry is read.
  const zem::ModeInfo* info = zem::modeInfo(h.Mode);
  if (info == nullptr) {
    std::fprintf(fpt, "%8d   (not supported)\n", h.Mode);
  } else if (info->bandPerPixel == 2) {
    std::fprintf(fpt, "%8d   (complex, 2 x %s%s)\n", h.Mode, zem::bandTypeName(info->band),
                 info->fourierHalf ? ", Fourier half" : "");
  } else {
    std::fprintf(fpt, "%8d   (real, %s%s)\n", h.Mode, zem::bandTypeName(info->band),
                 info->fourierHalf ? ", Fourier half" : "");
  }
  title(fpt, "Start points on columns, rows, sections");
  std::fprintf(fpt, "%8d %8d %8d\n", h.StartN.x, h.StartN.y, h.StartN.z);
  title(fpt, "Grid sampling on x, y, z");
  std::fprintf(fpt, "%8d %8d %8d\n", h.M.x, h.M.y, h.M.z);
  title(fpt, "Pixel length x, y, z");
  std::fprintf(fpt, "%12.5g %12.5g %12.5g\n", h.Length.x, h.Length.y, h.Length.z);
  title(fpt, "Cell angles alpha, beta, gamma");
  std::fprintf(fpt, "%12.5g %12.5g %12.5g\n", h.Alpha, h.Beta, h.Gamma);
  title(fpt, "Fast, medium, slow axes");
  std::fprintf(fpt, "%8c %8c %8c\n", axisName(h.MAPC), axisName(h.MAPR), axisName(h.MAPS));
  title(fpt, "Minimum density");
  std::fprintf(fpt, "%15.7g\n", h.AMin);
  title(fpt, "Maximum density");
  std::fprintf(fpt, "%15.7g\n", h.AMax);
  title(fpt, "Mean density");
  std::fprintf(fpt, "%15.7g\n", h.AMean);
  title(fpt, "Space group, bytes of symmetry");
  std::fprintf(fpt, "%8d %8d\n", h.ISPG, h.NSYMBT);
  title(fpt, "CCP4 map mark");
  std::fprintf(fpt, "%s\n", ccp4 ? "MAP" : "none");
  if (ccp4) {
    title(fpt, "Machine stamp");
    std::fprintf(fpt, "0x%08X\n", static_cast<unsigned>(c.MARCHST));
    title(fpt, "Rms deviation");
    std::fprintf(fpt, "%15.7g\n", c.ARMS);
  } else {
    title(fpt, "Origin x, y");
    std::fprintf(fpt, "%12.5g %12.5g\n", h.OriginX, h.OriginY);
  }
  if (mrc->flagByteSwap) {
    title(fpt, "Byte order");
    std::fprintf(fpt, "swapped on reading\n");
  }
  // Bounds the loop to the label array whatever the header claims: -1 prints no labels. The count
  // line still shows the raw value.
  const int labels = h.LabelN < 0 ? 0 : (h.LabelN > MRC_MAX_LABEL_N ? MRC_MAX_LABEL_N : h.LabelN);
  title(fpt, "Number of labels");
  std::fprintf(fpt, "%8d\n", h.LabelN);
  for (int i = 0; i < labels; ++i) {
    // The precision stops the read at the label's full width, so a label needs no terminating NUL.
    std::fprintf(fpt, "  %.*s\n", MRC_MAX_LABEL_LEN, h.Label[i]);
  }
  title(fpt, "Number of tailers");
  std::fprintf(fpt, "%8d\n", mrc->numTailer);
}
