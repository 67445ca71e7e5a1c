// mrcFileMRC2014.cpp — the exchange path: MRC2014 files read into and
// written from an mrcImage, beside the own reader and writer. The meaning of
// every field, the mode mapping and the decisions are documented in
// mrcFileMRC2014.h.
//
// Both directions handle the file in one open and one pass: a header, the
// extended header, the pixels (read or written straight from the record's
// buffer where the file's values are the record's, otherwise converted a
// block of lines at a time through a small buffer), and on reading the
// tailers behind the pixels. The two mode tables below are the only places
// that know the MRC2014 modes; the record's side is looked up in the own mode
// table (mrcImageModeTable.h).
//
// Safe forms: every size is checked in 64-bit arithmetic against the file
// size and the record's 32-bit fields before anything is allocated or read,
// so a header can never make the reader read past the file or size an
// allocation from an overflowed product.
#include "mrcFileMRC2014.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "mrcFileCounted.h"
#include "mrcFileStream.h"
#include "mrcImage.h"
#include "mrcImageModeTable.h"
#include "mrcPixelAccess.h"
#include "zemUtil.h"

namespace {

constexpr const char* kReadOp = "mrcFileReadMRC2014";
constexpr const char* kWriteOp = "mrcFileWriteMRC2014";

// Header words and bytes of the exchange layout.
constexpr int kWordExtType = 26;  // EXTTYP, four characters
constexpr int kWordVersion = 27;  // NVERSION
constexpr int kWordOrigin = 49;   // origin x, y, z
constexpr int kWordMark = 52;     // "MAP "
constexpr int kWordStamp = 53;    // machine stamp, four bytes
constexpr int kWordRms = 54;      // RMS
constexpr int kWordLabels = 56;   // labels: characters up to the end
constexpr unsigned char kMark[4] = {'M', 'A', 'P', ' '};
constexpr const char* kKnownExtTypes[] = {"CCP4", "MRCO", "SERI", "AGAR", "FEI1", "FEI2", "HDF5"};
constexpr size_t kChunkBytes = size_t{1} << 20;

bool hostIsLittle() {
  const uint16_t one = 1;
  unsigned char low;
  std::memcpy(&low, &one, 1);
  return low == 1;
}

enum class Order { Little, Big, Unknown };

Order orderFromStamp(const unsigned char* header) {
  const unsigned char* s = header + 4 * kWordStamp;
  if (s[0] == 0x44 && (s[1] == 0x44 || s[1] == 0x41)) return Order::Little;
  if (s[0] == 0x11 && s[1] == 0x11) return Order::Big;
  return Order::Unknown;
}

// Header word `word` of raw file bytes, read in byte order `order`.
int32_t wordIn(const unsigned char* header, int word, Order order) {
  const unsigned char* b = header + 4 * word;
  const uint32_t v = order == Order::Little
                         ? uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                               uint32_t{b[3]} << 24
                         : uint32_t{b[3]} | uint32_t{b[2]} << 8 | uint32_t{b[1]} << 16 |
                               uint32_t{b[0]} << 24;
  int32_t s;
  std::memcpy(&s, &v, 4);
  return s;
}

bool hasMark(const unsigned char* header) {
  return std::memcmp(header + 4 * kWordMark, kMark, 4) == 0;
}

// Turns a raw header of byte order `order` into host order. Characters have
// no byte order: EXTTYP, the mark, the stamp bytes and the labels stay.
void headerToHost(unsigned char* header, Order order) {
  if ((order == Order::Little) == hostIsLittle()) return;
  memoryByteSwap(header, 4, kWordExtType);
  memoryByteSwap(header + 4 * (kWordExtType + 1), 4, kWordMark - kWordExtType - 1);
  memoryByteSwap(header + 4 * kWordRms, 4, kWordLabels - kWordRms);
}

// A tailer of the other byte order: Code (word 0) and EulerAngleMode (word 2)
// are characters, every other word is a number.
void tailerToHost(unsigned char* t) {
  memoryByteSwap(t + 4, 4, 1);
  memoryByteSwap(t + 12, 4, MRC_TAILER_BYTES / 4 - 3);
}

void stampSet(unsigned char* header) {
  const unsigned char v = hostIsLittle() ? 0x44 : 0x11;
  unsigned char* s = header + 4 * kWordStamp;
  s[0] = s[1] = v;
  s[2] = s[3] = 0;
}

// ---- File modes ----------------------------------------------------------------

// Converts `lines` lines of `nx` file pixels from `src` into the record's
// band type at `dst`; `swap` when the file's byte order is not the host's.
using Decoder = void (*)(const unsigned char* src, char* dst, int64_t nx, int64_t lines, bool swap);

uint16_t load16(const unsigned char* p, bool swap) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return swap ? static_cast<uint16_t>(v >> 8 | v << 8) : v;
}

void decodeSigned8(const unsigned char* src, char* dst, int64_t nx, int64_t lines, bool) {
  auto* out = reinterpret_cast<int16_t*>(dst);
  for (int64_t i = 0, n = nx * lines; i < n; ++i) out[i] = static_cast<int8_t>(src[i]);
}

void decodeUnsigned16(const unsigned char* src, char* dst, int64_t nx, int64_t lines, bool swap) {
  auto* out = reinterpret_cast<float*>(dst);
  for (int64_t i = 0, n = nx * lines; i < n; ++i) out[i] = load16(src + 2 * i, swap);
}

// IEEE 754 binary16 to float, every value exactly (subnormals, infinities,
// not-a-number with its payload).
float halfToFloat(uint16_t h) {
  const uint32_t sign = uint32_t{h & 0x8000u} << 16;
  const uint32_t exponent = (h >> 10) & 0x1Fu;
  uint32_t mantissa = h & 0x3FFu;
  uint32_t bits;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000u | mantissa << 13;
  } else if (exponent != 0) {
    bits = sign | (exponent + 112) << 23 | mantissa << 13;
  } else if (mantissa == 0) {
    bits = sign;
  } else {  // subnormal: normalise
    uint32_t e = 113;
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --e;
    }
    bits = sign | e << 23 | (mantissa & 0x3FFu) << 13;
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

void decodeHalf(const unsigned char* src, char* dst, int64_t nx, int64_t lines, bool swap) {
  auto* out = reinterpret_cast<float*>(dst);
  for (int64_t i = 0, n = nx * lines; i < n; ++i) out[i] = halfToFloat(load16(src + 2 * i, swap));
}

// Two pixels a byte, the first in the low four bits; a line of odd length
// ends in half a byte.
void decodeNibbles(const unsigned char* src, char* dst, int64_t nx, int64_t lines, bool) {
  auto* out = reinterpret_cast<float*>(dst);
  const int64_t lineBytes = (nx + 1) / 2;
  for (int64_t l = 0; l < lines; ++l) {
    const unsigned char* in = src + l * lineBytes;
    float* o = out + l * nx;
    for (int64_t x = 0; x < nx; ++x) {
      o[x] = static_cast<float>((x & 1) ? in[x / 2] >> 4 : in[x / 2] & 0x0F);
    }
  }
}

struct FileMode {
  int32_t fileMode;
  bool unsignedBytes;  // mode 0 only: the statistics say the bytes are unsigned
  mrcImageMode ownMode;
  int valueBytes;  // bytes of one band in the file; 0 for 4-bit pixels
  int bands;       // 2 for complex
  Decoder decode;  // nullptr: the file's values are the record's (after byte order)
};

// Kept in step with the mode list in mrcFileMRC2014.h.
constexpr FileMode kFileModes[] = {
    {0, false, mrcShortImage, 1, 1, decodeSigned8},
    {0, true, mrcCharImage, 1, 1, nullptr},
    {1, false, mrcShortImage, 2, 1, nullptr},
    {2, false, mrcFloatImage, 4, 1, nullptr},
    {3, false, mrcComplexShortFT, 2, 2, nullptr},
    {4, false, mrcComplexFloatFT, 4, 2, nullptr},
    {6, false, mrcFloatImage, 2, 1, decodeUnsigned16},
    {12, false, mrcFloatImage, 2, 1, decodeHalf},
    {101, false, mrcFloatImage, 0, 1, decodeNibbles},
};

const FileMode* fileModeOf(int32_t mode, bool unsignedBytes) {
  for (const FileMode& row : kFileModes) {
    if (row.fileMode == mode && (mode != 0 || row.unsignedBytes == unsignedBytes)) return &row;
  }
  return nullptr;
}

int64_t fileLineBytes(const FileMode& m, int64_t nx) {
  return m.valueBytes == 0 ? (nx + 1) / 2 : nx * m.valueBytes * m.bands;
}

// ---- Reading -------------------------------------------------------------------

std::string detailOf(const char* filename, const std::string& what) {
  return std::string(filename != nullptr ? filename : "(null)") + ": " + what;
}

// The geometry a header describes, checked against the file and the record.
struct Geometry {
  int64_t nx = 0, ny = 0, nz = 0, nsymbt = 0;
  int64_t dataBytes = 0;  // pixel bytes in the file
};

// Whether a header read in `order` describes a file that fits in `size` bytes:
// a listed mode, positive N, a non-negative extended header.
bool plausibleIn(const unsigned char* raw, Order order, int64_t size) {
  if (fileModeOf(wordIn(raw, 3, order), false) == nullptr) return false;
  const double nx = wordIn(raw, 0, order), ny = wordIn(raw, 1, order), nz = wordIn(raw, 2, order);
  const double nsymbt = wordIn(raw, 23, order);
  if (nx < 1 || ny < 1 || nz < 1 || nsymbt < 0) return false;
  return MRC_HEADER_BYTES + nsymbt + nx * ny * nz / 2.0 <= static_cast<double>(size);
}

Order orderOf(const unsigned char* raw, int64_t size) {
  const Order stamped = orderFromStamp(raw);
  if (stamped != Order::Unknown) return stamped;
  for (Order o : {Order::Little, Order::Big}) {
    if (plausibleIn(raw, o, size)) return o;
  }
  for (Order o : {Order::Little, Order::Big}) {
    if (fileModeOf(wordIn(raw, 3, o), false) != nullptr) return o;
  }
  return Order::Unknown;
}

// Everything read so far; handed to the caller's record only when complete.
struct ReadState {
  mrcImage img{};
  std::vector<unsigned char> block;
  std::vector<mrcImageTailer> tailers;
  ~ReadState() { mrcImageFree(&img, nullptr); }
};

bool isTailerBlock(const std::vector<unsigned char>& block, const unsigned char* header) {
  if (block.empty() || block.size() % MRC_TAILER_BYTES != 0) return false;
  if (std::memcmp(header + 4 * kWordExtType, "MRCO", 4) != 0) return false;
  for (size_t at = 0; at < block.size(); at += MRC_TAILER_BYTES) {
    // Tailers built from angle lists carry no code (four zero bytes).
    const unsigned char* code = block.data() + at;
    const bool noCode = code[0] == 0 && code[1] == 0 && code[2] == 0 && code[3] == 0;
    if (!noCode && std::memcmp(code, MRC_TAILER_CODE, 4) != 0) return false;
  }
  return true;
}

// Reads the pixels at the stream's position into the record, converting
// through a buffer of whole lines where the file's values are not the
// record's.
bool pixelsRead(std::FILE* stream, const FileMode& m, const Geometry& g, mrcImage* img,
                bool swap) {
  if (m.decode == nullptr) {
    const auto bytes = static_cast<size_t>(g.dataBytes);
    if (bytes > 0 && zem::readCounted(img->Image, bytes, stream) != bytes) return false;
    if (swap && m.valueBytes > 1) memoryByteSwap(img->Image, m.valueBytes, g.dataBytes / m.valueBytes);
    return true;
  }
  const int64_t lineBytes = fileLineBytes(m, g.nx);
  const int64_t outLineBytes = g.nx * img->BytePerBand * img->BandPerPixel;
  const int64_t linesPerChunk =
      std::max<int64_t>(1, static_cast<int64_t>(kChunkBytes) / std::max<int64_t>(1, lineBytes));
  const int64_t lines = g.ny * g.nz;
  std::vector<unsigned char> chunk(static_cast<size_t>(std::min(lines, linesPerChunk) * lineBytes));
  zem::ByteProgress progress("reading MiB", static_cast<size_t>(lines * lineBytes));
  for (int64_t done = 0; done < lines;) {
    const int64_t n = std::min(linesPerChunk, lines - done);
    const auto bytes = static_cast<size_t>(n * lineBytes);
    if (std::fread(chunk.data(), 1, bytes, stream) != bytes) return false;
    m.decode(chunk.data(), img->Image + done * outLineBytes, g.nx, n, swap);
    done += n;
    progress.reach(static_cast<size_t>(done * lineBytes));
  }
  progress.finish();
  return true;
}

// Gives a header read from a file the record's meaning: Mode and N.x of the
// own mode, Length = cell / sampling (the sampling of the file's axes) with
// M = 1, no NVERSION (the record is no MRC2014 header any more), the host's stamp.
void recordHeaderSet(mrcImageHeader* header, const FileMode& m, const Geometry& g) {
  _mrcImageHeader& h = header->Cont;
  h.Length.x /= static_cast<float>(h.M.x > 0 ? h.M.x : h.N.x);
  h.Length.y /= static_cast<float>(h.M.y > 0 ? h.M.y : h.N.y);
  h.Length.z /= static_cast<float>(h.M.z > 0 ? h.M.z : h.N.z);
  h.M.x = h.M.y = h.M.z = 1;  // as mrcInit gives every record: Length is the pixel length
  if (m.bands == 2) h.N.x = g.nx > 1 ? static_cast<int32_t>(2 * (g.nx - 1)) : 1;
  h.Mode = m.ownMode;
  header->Int[kWordVersion] = 0;
  stampSet(header->All);
  if (h.LabelN > MRC_MAX_LABEL_N) h.LabelN = 0;
}

// Reads `count` whole 1024-byte blocks at the stream's position as tailers,
// as many as the record's count can hold.
bool tailersBehindRead(std::FILE* stream, int64_t count, std::vector<mrcImageTailer>* tailers) {
  const int64_t room = zem::kMaxRecordField - static_cast<int64_t>(tailers->size());
  for (int64_t i = 0; i < count && i < room; ++i) {
    mrcImageTailer t;
    if (std::fread(t.All, 1, MRC_TAILER_BYTES, stream) != MRC_TAILER_BYTES) return false;
    tailers->push_back(t);
  }
  return true;
}

mrcStatusType readInto(ReadState& st, const char* filename, const char* message) {
  auto fail = [&](const std::string& what, mrcStatusType status) {
    return mrcError(message, kReadOp, detailOf(filename, what).c_str(), status);
  };
  zem::FileStream stream = zem::openStream(filename, "rb");
  if (!stream) return mrcError(message, kReadOp, filename, mrcStatusFileOpenFailed);
  const int64_t size = zem::streamSize(stream.get());
  unsigned char raw[MRC_HEADER_BYTES];
  if (size < MRC_HEADER_BYTES || !zem::seekTo(stream.get(), 0) ||
      std::fread(raw, 1, MRC_HEADER_BYTES, stream.get()) != MRC_HEADER_BYTES) {
    return fail("header", mrcStatusFileReadShort);
  }

  const Order order = orderOf(raw, size);
  if (order == Order::Unknown) {
    return fail("MRC2014 mode " + std::to_string(wordIn(raw, 3, Order::Little)),
                mrcStatusImageModeNotSupported);
  }
  const bool swap = (order == Order::Little) != hostIsLittle();
  mrcImageHeader header;
  std::memcpy(header.All, raw, MRC_HEADER_BYTES);
  headerToHost(header.All, order);
  _mrcImageHeader& h = header.Cont;

  const bool unsignedBytes = h.AMin >= 0.0f && h.AMax > 127.0f && h.AMax <= 255.0f;
  const FileMode* m = fileModeOf(h.Mode, unsignedBytes);
  if (m == nullptr) {
    return fail("MRC2014 mode " + std::to_string(h.Mode), mrcStatusImageModeNotSupported);
  }
  if (h.N.x < 1 || h.N.y < 1 || h.N.z < 1) return fail("N below 1", mrcStatusImageSizeInvalid);
  if (h.NSYMBT < 0) return fail("NSYMBT below 0", mrcStatusImageSizeInvalid);

  Geometry g;
  g.nx = h.N.x;
  g.ny = h.N.y;
  g.nz = h.N.z;
  g.nsymbt = h.NSYMBT;
  // The record stores nx pixels a line in every mode here (complex: the
  // half line of a width-2(nx-1) image), so its size bounds the file's.
  const zem::ModeInfo* own = zem::modeInfo(m->ownMode);
  const int64_t plane = g.nx * g.ny;  // both below 2^31
  const int64_t limit = zem::kMaxRecordField / (own->bytePerBand * own->bandPerPixel);
  if (plane > limit || plane * g.nz > limit) {
    return fail("too many pixels for one image", mrcStatusImageSizeInvalid);
  }
  g.dataBytes = fileLineBytes(*m, g.nx) * g.ny * g.nz;
  const int64_t expected = MRC_HEADER_BYTES + g.nsymbt + g.dataBytes;
  if (size < expected) {
    return fail(std::to_string(expected) +
                    " bytes of header, extended header and pixels expected, " +
                    std::to_string(size) + " in file",
                mrcStatusImageReadShort);
  }

  if (g.nsymbt > 0) {
    st.block.resize(static_cast<size_t>(g.nsymbt));
    if (std::fread(st.block.data(), 1, st.block.size(), stream.get()) != st.block.size()) {
      return fail("extended header", mrcStatusFileReadShort);
    }
  }

  recordHeaderSet(&header, *m, g);
  if (isTailerBlock(st.block, raw)) {
    st.tailers.resize(st.block.size() / MRC_TAILER_BYTES);
    std::memcpy(st.tailers.data(), st.block.data(), st.block.size());
    st.block.clear();
    h.NSYMBT = 0;
    header.Int[kWordExtType] = 0;
  }

  // mrcInit makes the buffer; the header is then put back as it was (mrcInit
  // would reset the axis order, ISPG, NSYMBT, ...).
  st.img.Header = header;
  mrcInit(&st.img, nullptr);
  st.img.Header = header;
  st.img.flagByteSwap = swap ? 1 : 0;
  st.img.flagCCP4 = hasMark(raw) ? 1 : 0;
  st.img.ImageOffset = static_cast<int32_t>(MRC_HEADER_BYTES + g.nsymbt);

  if (!pixelsRead(stream.get(), *m, g, &st.img, swap)) {
    return fail("pixels", mrcStatusImageReadShort);
  }

  if (!tailersBehindRead(stream.get(), (size - expected) / MRC_TAILER_BYTES, &st.tailers)) {
    return fail("tailer", mrcStatusFileReadShort);
  }
  if (swap) {
    for (mrcImageTailer& t : st.tailers) tailerToHost(t.All);
  }
  if (!zem::closeStream(stream)) return mrcError(message, kReadOp, filename, mrcStatusFileCloseFailed);
  return 0;
}

// ---- Writing -------------------------------------------------------------------

// Converts `count` stored values of the record (bands counted singly) into
// the file's band type.
using Encoder = void (*)(const char* src, unsigned char* dst, int64_t count);

void encodeUnsigned8As16(const char* src, unsigned char* dst, int64_t count) {
  const auto* in = reinterpret_cast<const uint8_t*>(src);
  for (int64_t i = 0; i < count; ++i) {
    const uint16_t v = in[i];
    std::memcpy(dst + 2 * i, &v, 2);
  }
}

void encodeShortAsFloat(const char* src, unsigned char* dst, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    int16_t v;
    std::memcpy(&v, src + 2 * i, 2);
    const float f = v;
    std::memcpy(dst + 4 * i, &f, 4);
  }
}

struct WriteMode {
  mrcImageMode ownMode;
  int32_t fileMode;
  int fileBandBytes;
  Encoder encode;  // nullptr: the record's bytes are the file's
};

// Kept in step with the mode list in mrcFileMRC2014.h.
constexpr WriteMode kWriteModes[] = {
    {mrcCharImage, 6, 2, encodeUnsigned8As16},
    {mrcShortImage, 1, 2, nullptr},
    {mrcFloatImage, 2, 4, nullptr},
    {mrcFloatImageMode6, 2, 4, nullptr},
    {mrcFloatImage101, 2, 4, nullptr},
    {mrcComplexShortFT, 4, 4, encodeShortAsFloat},
    {mrcComplexFloatFT, 4, 4, nullptr},
};

const WriteMode* writeModeOf(long mode) {
  for (const WriteMode& row : kWriteModes) {
    if (row.ownMode == mode) return &row;
  }
  return nullptr;
}

struct Statistics {
  float min = 0.0f, max = -1.0f, mean = -2.0f, rms = -1.0f;
};

// DMIN, DMAX, DMEAN and RMS of the stored pixels in one pass. The sums are
// taken about the first value, so a large common offset does not cancel the
// variance away, and in kLanes interleaved partial sums, which keeps the pass
// at memory speed (one running sum waits for each addition in turn); the
// order of the additions is fixed, so the result is too. Complex pixels
// give the RMS only.
constexpr int kLanes = 4;

Statistics statisticsOf(const mrcImage* mrc) {
  Statistics s;
  zem::withPixelView(mrc, [&](auto view) {
    using View = decltype(view);
    const int64_t n = view.storedCount();
    if (n == 0) return;
    const zem::ComplexValue first = view.stored(0);
    double lo = first.re, hi = first.re;
    double sre[kLanes] = {}, sim[kLanes] = {}, sq[kLanes] = {};
    auto add = [&](int lane, int64_t i) {
      const zem::ComplexValue c = view.stored(i);
      const double dr = c.re - first.re;
      sre[lane] += dr;
      sq[lane] += dr * dr;
      if constexpr (View::kComplex) {
        const double di = c.im - first.im;
        sim[lane] += di;
        sq[lane] += di * di;
      } else {
        lo = c.re < lo ? c.re : lo;
        hi = c.re > hi ? c.re : hi;
      }
    };
    int64_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
      for (int lane = 0; lane < kLanes; ++lane) add(lane, i + lane);
    }
    for (; i < n; ++i) add(0, i);
    double tre = 0.0, tim = 0.0, tsq = 0.0;
    for (int lane = 0; lane < kLanes; ++lane) {
      tre += sre[lane];
      tim += sim[lane];
      tsq += sq[lane];
    }
    const double mr = tre / n, mi = tim / n;
    const double variance = std::max(0.0, tsq / n - mr * mr - mi * mi);
    s.rms = static_cast<float>(std::sqrt(variance));
    if constexpr (!View::kComplex) {
      s.min = static_cast<float>(lo);
      s.max = static_cast<float>(hi);
      s.mean = static_cast<float>(first.re + mr);
    }
  });
  return s;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// True when the label holds text as the field's readers see it: trailing
// zero bytes dropped, something other than blanks left.
bool labelHasText(const char* label) {
  int end = MRC_MAX_LABEL_LEN;
  while (end > 0 && label[end - 1] == '\0') --end;
  for (int i = 0; i < end; ++i) {
    if (!isBlank(label[i])) return true;
  }
  return false;
}

void labelsSet(mrcImageHeader* out, const mrcImageHeader& in) {
  const int32_t used = std::min<int32_t>(std::max<int32_t>(in.Cont.LabelN, 0), MRC_MAX_LABEL_N);
  std::memset(out->Cont.Label, 0, sizeof out->Cont.Label);
  int32_t count = 0;
  for (int32_t i = 0; i < used; ++i) {
    if (labelHasText(in.Cont.Label[i])) {
      std::memcpy(out->Cont.Label[count++], in.Cont.Label[i], MRC_MAX_LABEL_LEN);
    }
  }
  out->Cont.LabelN = count;
}

bool isKnownExtType(const unsigned char* type) {
  for (const char* known : kKnownExtTypes) {
    if (std::memcmp(type, known, 4) == 0) return true;
  }
  return false;
}

bool isAxisOrder(int32_t c, int32_t r, int32_t s) {
  return c >= 1 && c <= 3 && r >= 1 && r <= 3 && s >= 1 && s <= 3 && c != r && r != s && c != s;
}

// The header of the file for `mrc`, whose pixels are written in `wm`.
mrcImageHeader fileHeaderOf(const mrcImage* mrc, const WriteMode& wm, bool half, int32_t nsymbt,
                            const char* extType) {
  const mrcImageHeader& in = mrc->Header;
  mrcImageHeader out = in;
  _mrcImageHeader& h = out.Cont;
  if (half) h.N.x = in.Cont.N.x / 2 + 1;
  h.Mode = wm.fileMode;
  h.M = h.N;
  h.Length.x = in.Cont.Length.x * static_cast<float>(h.M.x);
  h.Length.y = in.Cont.Length.y * static_cast<float>(h.M.y);
  h.Length.z = in.Cont.Length.z * static_cast<float>(h.M.z);
  if (!isAxisOrder(h.MAPC, h.MAPR, h.MAPS)) {
    h.MAPC = 1;
    h.MAPR = 2;
    h.MAPS = 3;
  }
  if (h.ISPG < 0) h.ISPG = 0;
  const Statistics s = statisticsOf(mrc);
  h.AMin = s.min;
  h.AMax = s.max;
  h.AMean = s.mean;
  out.Real[kWordRms] = s.rms;
  h.NSYMBT = nsymbt;
  std::memcpy(out.All + 4 * kWordExtType, extType, 4);
  out.Int[kWordVersion] = MRC2014_NVERSION;
  const bool originZero = in.Real[kWordOrigin] == 0.0f && in.Real[kWordOrigin + 1] == 0.0f &&
                          in.Real[kWordOrigin + 2] == 0.0f;
  if (originZero && !hasMark(in.All)) {
    out.Real[kWordOrigin] = in.Cont.OriginX;
    out.Real[kWordOrigin + 1] = in.Cont.OriginY;
    out.Real[kWordOrigin + 2] = 0.0f;
  }
  std::memcpy(out.All + 4 * kWordMark, kMark, 4);
  stampSet(out.All);
  labelsSet(&out, in);
  return out;
}

bool writeAll(std::FILE* stream, const void* data, size_t bytes) {
  return bytes == 0 || zem::writeCounted(data, bytes, stream) == bytes;
}

bool pixelsWrite(std::FILE* stream, const mrcImage* mrc, const WriteMode& wm) {
  const auto bytes = static_cast<size_t>(mrc->BytePerImage);
  if (wm.encode == nullptr) return writeAll(stream, mrc->Image, bytes);
  const int64_t values = mrc->BytePerImage / mrc->BytePerBand;
  const int64_t perChunk = static_cast<int64_t>(kChunkBytes) / wm.fileBandBytes;
  std::vector<unsigned char> chunk(static_cast<size_t>(std::min(values, perChunk) * wm.fileBandBytes));
  zem::ByteProgress progress("writing MiB", static_cast<size_t>(values * wm.fileBandBytes));
  for (int64_t done = 0; done < values;) {
    const int64_t n = std::min(perChunk, values - done);
    wm.encode(mrc->Image + done * mrc->BytePerBand, chunk.data(), n);
    if (!writeAll(stream, chunk.data(), static_cast<size_t>(n * wm.fileBandBytes))) return false;
    done += n;
    progress.reach(static_cast<size_t>(done * wm.fileBandBytes));
  }
  progress.finish();
  return true;
}

mrcStatusType writeFile(mrcImage* mrc, const char* filename, const char* message) {
  const WriteMode* wm = writeModeOf(mrc->Header.Cont.Mode);
  if (wm == nullptr) {
    const std::string what = "ImageMode " + std::to_string(mrc->Header.Cont.Mode);
    return mrcError(message, kWriteOp, detailOf(filename, what).c_str(),
                    mrcStatusImageModeNotSupported);
  }
  zem::PixelLayout layout;
  if (!zem::pixelLayoutOf(mrc, &layout)) {
    return mrcError(message, kWriteOp,
                    detailOf(filename, "N, Mode and the derived sizes disagree").c_str(),
                    mrcStatusImageSizeInvalid);
  }

  // The extended header: the record's own block, else its tailers.
  const void* block = nullptr;
  int64_t blockBytes = 0;
  char extType[4] = {0, 0, 0, 0};  // no extended header: no type
  if (mrc->flagCCP4 != 0 && mrc->Header.Cont.NSYMBT > 0 && mrc->SymmetryOperator != nullptr) {
    block = mrc->SymmetryOperator;
    blockBytes = mrc->Header.Cont.NSYMBT;
    const unsigned char* type = mrc->Header.All + 4 * kWordExtType;
    std::memcpy(extType, isKnownExtType(type) ? reinterpret_cast<const char*>(type) : "CCP4", 4);
  } else if (mrc->Tailer != nullptr && mrc->numTailer > 0) {
    block = mrc->Tailer;
    blockBytes = int64_t{mrc->numTailer} * MRC_TAILER_BYTES;
    std::memcpy(extType, "MRCO", 4);
  }
  if (blockBytes > zem::kMaxRecordField) {
    return mrcError(message, kWriteOp, detailOf(filename, "extended header").c_str(),
                    mrcStatusImageSizeInvalid);
  }
  const mrcImageHeader header = fileHeaderOf(mrc, *wm, layout.info->fourierHalf,
                                             static_cast<int32_t>(blockBytes), extType);

  // Created empty first, then written through a second open that does not
  // truncate: closing a file right after truncating and rewriting it makes
  // some file systems (ext4) start its writeback at once.
  zem::FileStream stream = zem::openStream(filename, "wb");
  if (stream && zem::closeStream(stream)) stream = zem::openStream(filename, "rb+");
  if (!stream) return mrcError(message, kWriteOp, filename, mrcStatusFileOpenFailed);
  auto failRemoving = [&](mrcStatusType status) {
    stream.reset();
    std::remove(filename);
    return mrcError(message, kWriteOp, filename, status);
  };
  if (!writeAll(stream.get(), header.All, MRC_HEADER_BYTES) ||
      !writeAll(stream.get(), block, static_cast<size_t>(blockBytes))) {
    return failRemoving(mrcStatusFileWriteShort);
  }
  if (!pixelsWrite(stream.get(), mrc, *wm)) return failRemoving(mrcStatusImageWriteShort);
  if (!zem::closeStream(stream)) {
    std::remove(filename);
    return mrcError(message, kWriteOp, filename, mrcStatusFileCloseFailed);
  }
  return 0;
}

// Gives a record the empty state: no pixels, tailers or block.
void recordClear(mrcImage* mrc) { std::memset(static_cast<void*>(mrc), 0, sizeof *mrc); }

// The evidence of mrcFileKind, read from the raw header bytes; the rule and
// its reasons are in mrcFileMRC2014.h.
struct KindEvidence {
  bool mark = false;       // "MAP " at 208
  bool version = false;    // NVERSION 20140..20149 in either byte order
  bool extType = false;    // EXTTYP one of the registered types
  bool unitSampling = false;  // M = (1, 1, 1), as every record mrcInit makes
  bool cellCubic = false;  // Length / M equal on every axis (voxels as cells say)
  bool ownCubic = false;   // Length equal on every axis (voxels as pixel lengths say)
};

bool isVersion(int32_t v) { return v >= 20140 && v <= 20149; }

// Two lengths that are the same (positive, finite, within 1e-4).
bool sameLength(double a, double b) {
  return std::isfinite(a) && std::isfinite(b) && a > 0.0 && b > 0.0 &&
         std::fabs(a - b) <= 1e-4 * std::max(a, b);
}

KindEvidence kindEvidenceOf(const unsigned char* raw) {
  KindEvidence e;
  e.mark = hasMark(raw);
  e.version = isVersion(wordIn(raw, kWordVersion, Order::Little)) ||
              isVersion(wordIn(raw, kWordVersion, Order::Big));
  e.extType = isKnownExtType(raw + 4 * kWordExtType);
  Order order = orderFromStamp(raw);
  if (order == Order::Unknown) {
    // The own reader's test: the mode word's low byte 0 and high byte not.
    const int32_t little = wordIn(raw, 3, Order::Little);
    const bool otherOrder = (little & 0xFF) == 0 && (little & 0xFF000000) != 0;
    order = otherOrder ? Order::Big : Order::Little;
  }
  int32_t m[3];
  double length[3];
  for (int a = 0; a < 3; ++a) {
    m[a] = wordIn(raw, 7 + a, order);
    const int32_t bits = wordIn(raw, 10 + a, order);
    float f;
    std::memcpy(&f, &bits, 4);
    length[a] = f;
  }
  // A mode-0 file from a host of the other order is not told by its mode
  // word, so an M of 1 counts in either order.
  auto one = [](int32_t v) { return v == 1 || v == 0x01000000; };
  e.unitSampling = one(m[0]) && one(m[1]) && one(m[2]);
  if (m[0] > 0 && m[1] > 0 && m[2] > 0) {
    const double c0 = length[0] / m[0];
    e.cellCubic = sameLength(c0, length[1] / m[1]) && sameLength(c0, length[2] / m[2]);
  }
  e.ownCubic = sameLength(length[0], length[1]) && sameLength(length[0], length[2]);
  return e;
}

}  // namespace

extern "C" mrcFileKindType mrcFileKind(const char* filename) {
  zem::FileStream stream = zem::openStream(filename, "rb");
  unsigned char raw[MRC_HEADER_BYTES];
  if (!stream || std::fread(raw, 1, MRC_HEADER_BYTES, stream.get()) != MRC_HEADER_BYTES) {
    return mrcFileKindNone;
  }
  const KindEvidence e = kindEvidenceOf(raw);
  if (e.version) return mrcFileKindMRC2014;
  if (e.unitSampling) return mrcFileKindOwn;
  if (e.extType) return mrcFileKindMRC2014;
  if (!e.mark) return mrcFileKindMRC2014;
  // "MAP ", no NVERSION, a sampling other than 1: what RELION and older CCP4
  // programs write, and also what Zem's own writer made of a record read
  // from MRC2014 before such records got M = 1. The voxel shape decides:
  // only the latter has cubic pixel lengths that become non-cubic as cells.
  if (e.ownCubic && !e.cellCubic) return mrcFileKindOwn;
  return mrcFileKindMRC2014;
}

extern "C" mrcStatusType mrcFileReadMRC2014(mrcImage* mrc, const char* filename,
                                            const char* message, long mode) {
  if ((mode & 0xF) > 1) {
    return mrcError(message, kReadOp, "mrcFileReadMRC2014 Mode", mrcStatusFileModeNotSupported);
  }
  ReadState st;
  const mrcStatusType status = readInto(st, filename, message);
  recordClear(mrc);
  if (mrcStatusIsError(status)) return status;

  *mrc = st.img;
  st.img.Image = nullptr;  // the record owns the buffer now
  if (!st.block.empty()) {
    mrc->SymmetryOperator = static_cast<mrcImageSymmetryOperator*>(
        memoryAllocate(st.block.size(), "SymmetryOperator"));
    std::memcpy(mrc->SymmetryOperator, st.block.data(), st.block.size());
  }
  mrc->numTailer = static_cast<mrcImageParaTypeInteger>(st.tailers.size());
  mrcTailerInit(mrc, 0);
  if (mrc->numTailer > 0) {
    std::memcpy(mrc->Tailer, st.tailers.data(), st.tailers.size() * sizeof(mrcImageTailer));
  }
  if ((mode & 0xF) == 1) mrcInfoPrint(stdout, mrc, 0);
  return 0;
}

extern "C" mrcStatusType mrcFileWriteMRC2014(mrcImage* mrc, const char* filename,
                                             const char* message, long mode) {
  if ((mode & 0xF) > 1) {
    return mrcError(message, kWriteOp, "mrcFileWriteMRC2014 Mode", mrcStatusFileModeNotSupported);
  }
  const mrcStatusType status = writeFile(mrc, filename, message);
  if (mrcStatusIsError(status)) return status;
  if ((mode & 0xF) == 1) mrcInfoPrint(stdout, mrc, 0);
  return 0;
}
