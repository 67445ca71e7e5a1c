// Imaging-plate reader: transposed layout, defaults, sub-sampling, byte
// order, short files and refused settings, on files generated here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "largeIP.h"

namespace {

// Distinct, byte-order-sensitive value of every pixel.
uint16_t pixelValue(long x, long line) {
  return static_cast<uint16_t>((static_cast<uint32_t>(x) * 2654435761u) ^
                               (static_cast<uint32_t>(line) * 40503u + 0x5a3cu));
}

// An unnamed temporary file, removed when closed, holding the header and
// `lines` full scan lines, then `extraBytes` bytes of the next line.
struct PlateFile {
  FILE* fp;
  explicit PlateFile(long lines, size_t extraBytes = 0) : fp(std::tmpfile()) {
    EXPECT_NE(fp, nullptr);
    std::vector<unsigned char> header(LARGE_IP_HEADER_BYTES);
    for (size_t i = 0; i < header.size(); i++) header[i] = static_cast<unsigned char>(i % 251);
    std::fwrite(header.data(), 1, header.size(), fp);
    std::vector<unsigned char> line(LARGE_IP_LINE_BYTES);
    for (long l = 0; l <= lines; l++) {
      for (long x = 0; x < LARGE_IP_LINE_PIXELS; x++) {
        const uint16_t v = pixelValue(x, l);
        line[2 * x] = static_cast<unsigned char>(v & 0xff);  // low byte first
        line[2 * x + 1] = static_cast<unsigned char>(v >> 8);
      }
      std::fwrite(line.data(), 1, l < lines ? line.size() : extraBytes, fp);
    }
    std::fflush(fp);
  }
  ~PlateFile() { std::fclose(fp); }
};

// Every element of the array against the file pixel it stands for
// (lines at or past `linesInFile` read as 0); returns the mismatch count.
long mismatches(const largeIP& ip, const largeIPInfo& s, long linesInFile) {
  long bad = 0;
  for (long j = 0; j < s.NumX; j++) {
    const uint16_t* row = ip.Image[j];
    if (row != ip.Image[0] + j * s.NumY) bad++;
    for (long i = 0; i < s.NumY; i++) {
      const long line = s.StartY + i * s.StepY;
      const uint16_t expected = line < linesInFile ? pixelValue(s.StartX + j * s.StepX, line) : 0;
      if (row[i] != expected) bad++;
    }
  }
  return bad;
}

TEST(LargeIP, DefaultsReadAWholeFileTransposed) {
  PlateFile file(LARGE_IP_FULL_LINES);
  largeIP ip{};
  largeIPRead(&ip, file.fp, nullptr, 0);
  for (int i = 0; i < LARGE_IP_HEADER_BYTES; i++) ASSERT_EQ(ip.Header[i], i % 251) << i;
  const largeIPInfo defaults{0, 0, 1, 1, 4000, 8192};
  EXPECT_EQ(mismatches(ip, defaults, LARGE_IP_FULL_LINES), 0);
  EXPECT_EQ(ip.Image[7][3], pixelValue(7, 3));
  largeIPFree(&ip);
  EXPECT_EQ(ip.Image, nullptr);
  largeIPFree(&ip);  // harmless twice
}

TEST(LargeIP, SubSampledPartOfTheFile) {
  PlateFile file(110);
  const largeIPInfo s{100, 50, 2, 3, 10, 20};
  largeIP ip{};
  largeIPRead(&ip, file.fp, &s, 0);
  EXPECT_EQ(mismatches(ip, s, 110), 0);
  // Row 2, element 5: column 104 of line 65, at 4096 + 8000 * 65 + 2 * 104.
  unsigned char bytes[2];
  std::fseek(file.fp, 4096 + 8000 * 65 + 2 * 104, SEEK_SET);
  ASSERT_EQ(std::fread(bytes, 1, 2, file.fp), 2u);
  EXPECT_EQ(ip.Image[2][5], bytes[0] | bytes[1] << 8);
  EXPECT_EQ(ip.Image[2][5], pixelValue(104, 65));
  largeIPFree(&ip);
}

TEST(LargeIP, PixelsAreStoredLowByteFirst) {
  FILE* fp = std::tmpfile();
  ASSERT_NE(fp, nullptr);
  std::vector<unsigned char> bytes(LARGE_IP_HEADER_BYTES + 2 * LARGE_IP_LINE_BYTES);
  bytes[LARGE_IP_HEADER_BYTES + LARGE_IP_LINE_BYTES + 2 * 3] = 0x34;  // line 1, column 3
  bytes[LARGE_IP_HEADER_BYTES + LARGE_IP_LINE_BYTES + 2 * 3 + 1] = 0x12;
  bytes[LARGE_IP_HEADER_BYTES + 2 * 3999] = 0xff;  // line 0, last column
  std::fwrite(bytes.data(), 1, bytes.size(), fp);
  const largeIPInfo s{0, 0, 1, 1, 4000, 2};
  largeIP ip{};
  largeIPRead(&ip, fp, &s, 0);
  EXPECT_EQ(ip.Image[3][1], 0x1234);
  EXPECT_EQ(ip.Image[3999][0], 0x00ff);
  EXPECT_EQ(ip.Image[3][0], 0);
  largeIPFree(&ip);
  std::fclose(fp);
}

TEST(LargeIP, LinesPastTheEndOfAShortFileAreZero) {
  // Three whole lines, then 1001 bytes of the fourth: 500 whole pixels and
  // a lone low byte.
  PlateFile file(3, 1001);
  largeIP ip{};
  largeIPRead(&ip, file.fp, nullptr, 0);
  long bad = 0;
  for (long j = 0; j < 4000; j++) {
    for (long i = 0; i < 8192; i++) {
      uint16_t expected = 0;
      if (i < 3 || (i == 3 && j < 500)) expected = pixelValue(j, i);
      if (ip.Image[j][i] != expected) bad++;
    }
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(ip.Image[500][3], 0);  // only its low byte is in the file
  largeIPFree(&ip);

  // A sub-sampled read reaching past the end, twice on the same stream.
  const largeIPInfo s{600, 1, 3, 2, 7, 6};
  for (int pass = 0; pass < 2; pass++) {
    largeIPRead(&ip, file.fp, &s, 0);
    EXPECT_EQ(mismatches(ip, s, 3), 0);
    largeIPFree(&ip);
  }
}

TEST(LargeIP, HeaderOfAShortFile) {
  FILE* fp = std::tmpfile();
  ASSERT_NE(fp, nullptr);
  const char text[] = "plate";
  std::fwrite(text, 1, 5, fp);
  largeIP ip;
  std::memset(&ip, 0xee, sizeof ip);
  EXPECT_EQ(largeIPHeaderRead(&ip, fp, 0), 0);
  EXPECT_EQ(std::memcmp(ip.Header, text, 5), 0);
  for (int i = 5; i < LARGE_IP_HEADER_BYTES; i++) ASSERT_EQ(ip.Header[i], 0) << i;
  std::fclose(fp);

  PlateFile whole(0);
  EXPECT_EQ(largeIPHeaderRead(&ip, whole.fp, 0), 1);
  EXPECT_EQ(ip.Header[300], 300 % 251);
}

std::string refusal(const char* routine, const largeIPInfo& s) {
  char text[256];
  std::snprintf(text, sizeof text,
                "Not supported settings in %s: StartX %ld StartY %ld StepX %ld StepY %ld NumX %ld "
                "NumY %ld\n",
                routine, s.StartX, s.StartY, s.StepX, s.StepY, s.NumX, s.NumY);
  return text;
}

TEST(LargeIPDeathTest, SettingsOutsideTheFileAreRefused) {
  const long big = 0x7fffffffffffffffL;
  const largeIPInfo refused[] = {
      {3999, 0, 1, 1, 2, 1},       // second column at 4000
      {0, 0, 4000, 1, 2, 1},       // step past the line
      {100, 0, 2, 1, 1951, 1},     // 100 + 1950 * 2 = 4000
      {0, 0, 1, 1, 4001, 1},       // more columns than a line holds
      {4000, 0, 1, 1, 1, 1},       // start past the line
      {0, 0, big, 1, 2, 1},        // step that overflows
      {0, 0, 1, 1, 0, 1},          // no columns
      {0, 0, 1, 1, 1, 0},          // no lines
      {0, 0, 0, 1, 1, 1},          // zero step
      {0, 0, 1, -1, 1, 1},         // negative step
      {-1, 0, 1, 1, 1, 1},         // negative start
      {0, -1, 1, 1, 1, 1},         // negative first line
      {0, (big - 4096) / 8000 + 1, 1, 1, 1, 1},  // first line beyond any file position
      {0, 0, 1, big, 1, 2},        // last line beyond any file position
  };
  PlateFile file(2);
  for (const largeIPInfo& s : refused) {
    largeIP ip{};
    EXPECT_EXIT(largeIPRead(&ip, file.fp, &s, 0), ::testing::ExitedWithCode(1),
                ::testing::Eq(refusal("largeIPRead", s)));
  }
  // The widest settings that stay inside a line are taken.
  const largeIPInfo edge[] = {{3999, 0, 1, 1, 1, 1}, {99, 0, 2, 1, 1951, 1}, {0, 0, 3999, 1, 2, 1}};
  for (const largeIPInfo& s : edge) {
    largeIP ip{};
    largeIPRead(&ip, file.fp, &s, 0);
    EXPECT_EQ(mismatches(ip, s, 2), 0);
    largeIPFree(&ip);
  }
  // Each step checks on its own when called directly.
  largeIP ip{};
  EXPECT_EXIT(largeIPInit(&ip, &refused[0], 0), ::testing::ExitedWithCode(1),
              ::testing::Eq(refusal("largeIPInit", refused[0])));
  EXPECT_EXIT(largeIPImageRead(&ip, file.fp, &refused[1], 0), ::testing::ExitedWithCode(1),
              ::testing::Eq(refusal("largeIPImageRead", refused[1])));
}

TEST(LargeIPDeathTest, ExhaustedMemoryEndsTheProcess) {
  // Valid settings whose array cannot exist: 4000 rows of 2^40 pixels.
  const largeIPInfo huge{0, 0, 1, 1, 4000, 1L << 40};
  largeIP ip{};
  EXPECT_EXIT(largeIPInit(&ip, &huge, 0), ::testing::ExitedWithCode(1),
              ::testing::EndsWith("Memory Not Allocated in largeIPRead (All)\n"));
}

}  // namespace
