// Shared pieces of the exchange tests: running the mrcfile peer, reading
// its .expect files, raw MRC2014 headers in either byte order, and records
// made in memory.
#ifndef ZEM_TEST_EXCHANGE_SUPPORT_H
#define ZEM_TEST_EXCHANGE_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mrcFileMRC2014.h"
#include "mrcImage.h"
#include "run_program.h"

namespace exchangetest {

// Runs the peer script; the result's out holds what it printed.
inline zemtest::RunResult peer(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> all{ZEM_PEER_SCRIPT};
  all.insert(all.end(), args.begin(), args.end());
  return zemtest::runProgram(ZEM_PEER_PYTHON, all, "", dir);
}

// Fails the test when the peer cannot run at all.
inline void requirePeer() {
  ASSERT_STRNE(ZEM_PEER_PYTHON, "") << "python3 not found; run scripts/install-deps";
  zemtest::TempDir dir;
  const zemtest::RunResult r =
      zemtest::runProgram(ZEM_PEER_PYTHON, {"-c", "import mrcfile, numpy"}, "", dir.path());
  ASSERT_EQ(r.status, 0) << "python3-mrcfile and python3-numpy are needed (scripts/install-deps)\n"
                         << r.err;
}

struct Expect {
  int nx = 0, ny = 0, nz = 0;
  double voxel[3] = {0, 0, 0}, origin[3] = {0, 0, 0};
  std::vector<std::vector<double>> values;  // one row per pixel: re [, im]
};

inline Expect readExpect(const std::string& path) {
  Expect e;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::istringstream head(line);
  head >> e.nx >> e.ny >> e.nz >> e.voxel[0] >> e.voxel[1] >> e.voxel[2] >> e.origin[0] >>
      e.origin[1] >> e.origin[2];
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::vector<double> v;
    std::string word;
    while (row >> word) v.push_back(std::strtod(word.c_str(), nullptr));
    if (!v.empty()) e.values.push_back(v);
  }
  return e;
}

inline void writeExpect(const std::string& path, const Expect& e) {
  std::ofstream out(path);
  char text[256];
  std::snprintf(text, sizeof text, "%d %d %d %.9g %.9g %.9g %.9g %.9g %.9g\n", e.nx, e.ny, e.nz,
                e.voxel[0], e.voxel[1], e.voxel[2], e.origin[0], e.origin[1], e.origin[2]);
  out << text;
  for (const auto& v : e.values) {
    for (size_t i = 0; i < v.size(); ++i) {
      std::snprintf(text, sizeof text, "%s%.17g", i ? " " : "", v[i]);
      out << text;
    }
    out << "\n";
  }
}

// A raw MRC2014 header: numbers in the chosen byte order, "MAP " and the
// stamp given.
struct RawHeader {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(1024, 0);
  bool big = false;
  void word(int index, uint32_t value) {
    unsigned char* b = bytes.data() + 4 * index;
    for (int i = 0; i < 4; ++i) b[big ? 3 - i : i] = static_cast<unsigned char>(value >> (8 * i));
  }
  void real(int index, float value) {
    uint32_t v;
    std::memcpy(&v, &value, 4);
    word(index, v);
  }
};

// A consistent MRC2014 header for nx x ny x nz pixels of `mode`, pixel 1.
inline RawHeader rawHeader(int nx, int ny, int nz, int mode, bool big, const unsigned char stamp[4]) {
  RawHeader h;
  h.big = big;
  h.word(0, nx);
  h.word(1, ny);
  h.word(2, nz);
  h.word(3, mode);
  h.word(7, nx);
  h.word(8, ny);
  h.word(9, nz);
  for (int i = 0; i < 3; ++i) h.real(10 + i, static_cast<float>(i == 0 ? nx : i == 1 ? ny : nz));
  for (int i = 0; i < 3; ++i) h.real(13 + i, 90.0f);
  h.word(16, 1);
  h.word(17, 2);
  h.word(18, 3);
  h.word(27, 20140);
  std::memcpy(h.bytes.data() + 208, "MAP ", 4);
  std::memcpy(h.bytes.data() + 212, stamp, 4);
  return h;
}

// A new record of the given size and mode with pixel length `length`.
inline void makeImage(mrcImage* img, int nx, int ny, int nz, int mode, float length = 1.0f) {
  std::memset(static_cast<void*>(img), 0, sizeof *img);
  mrcDefaultHeaderValueSet(img);
  img->Header.Cont.N.x = nx;
  img->Header.Cont.N.y = ny;
  img->Header.Cont.N.z = nz;
  img->Header.Cont.Mode = mode;
  img->Header.Cont.Length.x = img->Header.Cont.Length.y = img->Header.Cont.Length.z = length;
  mrcInit(img, nullptr);
}

inline void release(mrcImage* img) {
  mrcImageFree(img, nullptr);
  std::free(img->Tailer);
  std::free(img->SymmetryOperator);
  img->Tailer = nullptr;
  img->SymmetryOperator = nullptr;
}

}  // namespace exchangetest

#endif
