// mrcFileWrite.cpp — writing image files: header (with the CCP4 symmetry
// block), pixels and tailers, in the writing host's byte order. Steps,
// statuses, mode bits and the layout written: mrcImage.h, "Writing image
// files".
//
// Each step opens the file by name for update ("rb+"), so a step used alone
// rewrites its part of an existing file in place and leaves the rest as it
// was. A record that claims pixel bytes but has no buffer reports the pixel
// write as short instead of writing from a null pointer; a tailer count
// without tailers writes none.
#include <cstdint>
#include <cstdio>

#include "mrcFileCounted.h"
#include "mrcFileStream.h"
#include "mrcImage.h"
#include "zemUtil.h"

namespace {

constexpr const char* kStepMessage = "in mrcWriteFile";

bool writeAll(std::FILE* stream, const void* data, size_t bytes) {
  return zem::writeCounted(data, bytes, stream) == bytes;
}

}  // namespace

extern "C" mrcStatusType mrcHeaderWrite(mrcImage* mrc, const char* filename,
                                        const char* message, long /*mode*/) {
  zem::FileStream stream = zem::openStream(filename, "rb+");
  if (!stream) stream = zem::openStream(filename, "w");
  if (!stream) return mrcError(message, "mrcHeaderWrite", filename, mrcStatusFileOpenFailed);

  if (!writeAll(stream.get(), mrc->Header.All, MRC_HEADER_BYTES)) {
    return mrcError(message, "mrcHeaderWrite", filename, mrcStatusFileWriteShort);
  }
  const mrcImageParaTypeInteger blockLength = mrc->Header.Cont.NSYMBT;
  if (mrc->flagCCP4 != 0 && blockLength > 0 && mrc->SymmetryOperator != nullptr &&
      !writeAll(stream.get(), mrc->SymmetryOperator, static_cast<size_t>(blockLength))) {
    return mrcError(message, "mrcHeaderWrite", filename, mrcStatusFileWriteShort);
  }
  if (!zem::closeStream(stream)) {
    return mrcError(message, "mrcHeaderWrite", filename, mrcStatusFileWriteShort);
  }
  return 0;
}

extern "C" mrcStatusType mrcImageWrite(mrcImage* mrc, const char* filename,
                                       const char* message, long /*mode*/) {
  const int64_t offset = zem::pixelOffsetForBlock(mrc->Header.Cont.NSYMBT);
  if (offset < 0) {
    return mrcError(message, "mrcImageWrite", "ImageOffset", mrcStatusImageSizeInvalid);
  }
  mrc->ImageOffset = static_cast<mrcImageParaTypeInteger>(offset);

  zem::FileStream stream = zem::openStream(filename, "rb+");
  if (!stream) return mrcError(message, "mrcImageWrite", filename, mrcStatusFileOpenFailed);

  if (mrc->BytePerImage > 0) {
    if (mrc->Image == nullptr || !zem::seekTo(stream.get(), offset) ||
        !writeAll(stream.get(), mrc->Image, static_cast<size_t>(mrc->BytePerImage))) {
      return mrcError(message, "mrcImageWrite", "mrc->Image", mrcStatusImageWriteShort);
    }
  }
  if (!zem::closeStream(stream)) {
    return mrcError(message, "mrcImageWrite", filename, mrcStatusFileCloseFailed);
  }
  return 0;
}

extern "C" mrcStatusType mrcTailerWrite(mrcImage* mrc, const char* filename,
                                        const char* message, long /*mode*/) {
  zem::FileStream stream = zem::openStream(filename, "rb+");
  if (!stream) return mrcError(message, "mrcTailerWrite", filename, mrcStatusFileOpenFailed);

  const int64_t start =
      int64_t{mrc->ImageOffset} + (mrc->BytePerImage > 0 ? mrc->BytePerImage : 0);
  if (!zem::seekTo(stream.get(), start)) {
    return mrcError(message, "mrcTailerWrite", filename, mrcStatusFileWriteShort);
  }
  if (mrc->Tailer != nullptr) {
    for (mrcImageParaTypeInteger i = 0; i < mrc->numTailer; ++i) {
      if (!writeAll(stream.get(), mrc->Tailer[i].All, MRC_TAILER_BYTES)) {
        return mrcError(message, "mrcTailerWrite", filename, mrcStatusFileWriteShort);
      }
    }
  }
  std::fseek(stream.get(), 0, SEEK_END);
  if (!zem::closeStream(stream)) {
    return mrcError(message, "mrcTailerWrite", filename, mrcStatusFileWriteShort);
  }
  return 0;
}

extern "C" mrcStatusType mrcFileWrite(mrcImage* mrc, const char* filename, const char* message,
                                      long mode) {
  mrcStatusType first = mrcHiddenDataSet(mrc, 0);
  if (mode & mrcFileWriteInfoPrintBefore) mrcInfoPrint(stdout, mrc, 0);
  if (!(mode & mrcFileWriteNoStatistics) && mrc->Image != nullptr && mrc->PixelPerImage > 0) {
    zem::keepFirstError(&first, mrcStatDataSet(mrc, 0));
  }

  std::fclose(fileOpen(filename, "w"));  // the file now exists and is empty

  zem::keepFirstError(&first, mrcHeaderWrite(mrc, filename, kStepMessage, mode));
  zem::keepFirstError(&first, mrcImageWrite(mrc, filename, kStepMessage, mode));
  zem::keepFirstError(&first, mrcTailerWrite(mrc, filename, kStepMessage, mode));

  return zem::finishWholeFile(mrc, first, message, "mrcFileWrite", mode);
}
