// Reading a full-size imaging-plate file (65540096 bytes, generated here in
// a temporary directory and removed at exit), whole and sub-sampled.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "largeIP.h"

namespace {

class FullPlateFile {
 public:
  FullPlateFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zem-plate-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    path_ = (dir_ / "plate.img").string();
    FILE* fp = std::fopen(path_.c_str(), "wb");
    if (fp == nullptr) std::abort();
    std::vector<unsigned char> block(LARGE_IP_HEADER_BYTES, 0x5a);
    std::fwrite(block.data(), 1, block.size(), fp);
    block.resize(LARGE_IP_LINE_BYTES);
    for (long line = 0; line < LARGE_IP_FULL_LINES; line++) {
      for (size_t b = 0; b < block.size(); b++) block[b] = static_cast<unsigned char>(line * 7 + b);
      std::fwrite(block.data(), 1, block.size(), fp);
    }
    std::fclose(fp);
  }
  ~FullPlateFile() { std::filesystem::remove_all(dir_); }
  const std::string& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

const std::string& platePath() {
  static FullPlateFile file;
  return file.path();
}

void readWith(benchmark::State& state, const largeIPInfo* info) {
  FILE* fp = std::fopen(platePath().c_str(), "rb");
  if (fp == nullptr) std::abort();
  const long pixels = info ? info->NumX * info->NumY : 4000L * 8192;
  for (auto _ : state) {
    largeIP ip{};
    largeIPRead(&ip, fp, info, 0);
    benchmark::DoNotOptimize(ip.Image[0][0]);
    largeIPFree(&ip);
  }
  std::fclose(fp);
  state.SetItemsProcessed(state.iterations() * pixels);
}

void BM_PlateReadWhole(benchmark::State& state) { readWith(state, nullptr); }
BENCHMARK(BM_PlateReadWhole)->Unit(benchmark::kMillisecond);

// Every second column of every second line: a quarter of the pixels, but
// every line of the file is still visited.
void BM_PlateReadStep2(benchmark::State& state) {
  const largeIPInfo info{0, 0, 2, 2, 2000, 4096};
  readWith(state, &info);
}
BENCHMARK(BM_PlateReadStep2)->Unit(benchmark::kMillisecond);

// Every eighth column and line.
void BM_PlateReadStep8(benchmark::State& state) {
  const largeIPInfo info{0, 0, 8, 8, 500, 1024};
  readWith(state, &info);
}
BENCHMARK(BM_PlateReadStep8)->Unit(benchmark::kMillisecond);

}  // namespace
