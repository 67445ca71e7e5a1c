// Reading and writing a 256 x 256 x 256 mode-2 map (64 MiB of pixels) with
// mrcFileRead / mrcFileWrite, with the MRC2014 exchange path
// (mrcFileReadMRC2014 / mrcFileWriteMRC2014, statistics and RMS included),
// and against plain read() / write() of the same bytes; reading and summing
// the map with lmrcImageSum. The files live in the temporary directory and stay in the page
// cache, so every figure is the cost of moving bytes, not of the disk.
//
// The plain reader gets a fresh buffer each time, as the map reader does
// (a new image per read); the reused-buffer figure shows what page faults
// on new memory cost on this machine.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "benchProcessTime.h"
#include "lmrcImageSum.h"
#include "mrcFileMRC2014.h"
#include "mrcImage.h"
#include "zemUtil.h"

namespace {

constexpr int kSide = 256;
constexpr size_t kPixelBytes = size_t{kSide} * kSide * kSide * 4;
constexpr size_t kFileBytes = MRC_HEADER_BYTES + kPixelBytes;

std::string pathFor(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

// The sample map: a ramp of floats, written once with the library.
const std::string& nativeMap() {
  static const std::string path = [] {
    const std::string p = pathFor("zem_bench_map.mrc");
    mrcImage m;
    std::memset(&m, 0, sizeof m);
    mrcDefaultHeaderValueSet(&m);
    m.Header.Cont.N = {kSide, kSide, kSide};
    m.Header.Cont.Mode = mrcFloatImage;
    mrcInit(&m, nullptr);
    for (int i = 0; i < m.PixelPerImage; ++i) m.ImageFloatImage[i] = static_cast<float>(i % 977);
    mrcFileWrite(&m, p.c_str(), "bench", 0);
    mrcImageFree(&m, "bench");
    return p;
  }();
  return path;
}

// The same map as a host of the other byte order writes it.
const std::string& swappedMap() {
  static const std::string path = [] {
    const std::string p = pathFor("zem_bench_map_swapped.mrc");
    std::vector<unsigned char> bytes(kFileBytes);
    std::FILE* in = std::fopen(nativeMap().c_str(), "rb");
    if (in == nullptr || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) std::abort();
    std::fclose(in);
    const size_t labels = 224;
    for (size_t i = 0; i < bytes.size(); i += 4) {
      if (i >= labels && i < MRC_HEADER_BYTES) continue;
      std::reverse(bytes.begin() + i, bytes.begin() + i + 4);
    }
    std::FILE* out = std::fopen(p.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) std::abort();
    std::fclose(out);
    return p;
  }();
  return path;
}

void readAll(int fd, char* to, size_t bytes) {
  while (bytes > 0) {
    const ssize_t got = ::read(fd, to, bytes);
    if (got <= 0) std::abort();
    to += got;
    bytes -= static_cast<size_t>(got);
  }
}

void writeAll(int fd, const char* from, size_t bytes) {
  while (bytes > 0) {
    const ssize_t put = ::write(fd, from, bytes);
    if (put <= 0) std::abort();
    from += put;
    bytes -= static_cast<size_t>(put);
  }
}

void BM_PlainRead(benchmark::State& state) {
  const std::string& path = nativeMap();
  for (auto _ : state) {
    char* buffer = static_cast<char*>(std::malloc(kFileBytes));
    const int fd = ::open(path.c_str(), O_RDONLY);
    readAll(fd, buffer, kFileBytes);
    ::close(fd);
    benchmark::DoNotOptimize(buffer);
    std::free(buffer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainReadReusedBuffer(benchmark::State& state) {
  const std::string& path = nativeMap();
  std::vector<char> buffer(kFileBytes);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    readAll(fd, buffer.data(), kFileBytes);
    ::close(fd);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_PlainReadReusedBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sends standard output to /dev/null while alive: a swapped read prints
// "BYTESWAP" each time.
class QuietStdout {
 public:
  QuietStdout() : saved_(::dup(1)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_;
};

void mrcRead(benchmark::State& state, const std::string& path) {
  QuietStdout quiet;
  for (auto _ : state) {
    mrcImage m;
    mrcFileRead(&m, path.c_str(), "bench", 0);
    benchmark::DoNotOptimize(m.Image);
    mrcImageFree(&m, "bench");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void BM_MrcFileRead(benchmark::State& state) { mrcRead(state, nativeMap()); }
BENCHMARK(BM_MrcFileRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading the map and summing its pixels with lmrcImageSum: the workload
// that scripts/peers.sh sets against mrcfile.mmap and a NumPy sum, with 1
// and 2 threads (the argument; the read and the sum are both shared among
// the threads; cpu_all_ms is the processor time of all threads). The plain
// loop over the floats is the sum as a caller would write it by hand.
void BM_MrcFileReadAndSum(benchmark::State& state) {
  zemSetThreads(static_cast<int>(state.range(0)));
  nativeMap();
  ProcessCpu cpu;
  for (auto _ : state) {
    mrcImage m;
    mrcFileRead(&m, nativeMap().c_str(), "bench", 0);
    benchmark::DoNotOptimize(lmrcImageSum(&m));
    mrcImageFree(&m, "bench");
  }
  cpu.report(state);
  zemSetThreads(0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_MrcFileReadAndSum)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MrcFileReadAndPlainLoopSum(benchmark::State& state) {
  for (auto _ : state) {
    mrcImage m;
    mrcFileRead(&m, nativeMap().c_str(), "bench", 0);
    double sum = 0.0;
    for (int i = 0; i < m.PixelPerImage; ++i) sum += m.ImageFloatImage[i];
    benchmark::DoNotOptimize(sum);
    mrcImageFree(&m, "bench");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_MrcFileReadAndPlainLoopSum)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sum alone, of the map in memory, with 1 and 2 threads.
void BM_ImageSum(benchmark::State& state) {
  mrcImage m;
  mrcFileRead(&m, nativeMap().c_str(), "bench", 0);
  zemSetThreads(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(lmrcImageSum(&m));
  zemSetThreads(0);
  mrcImageFree(&m, "bench");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixelBytes));
}
BENCHMARK(BM_ImageSum)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MrcFileReadSwapped(benchmark::State& state) { mrcRead(state, swappedMap()); }
BENCHMARK(BM_MrcFileReadSwapped)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainWrite(benchmark::State& state) {
  const std::string path = pathFor("zem_bench_out_plain.mrc");
  std::vector<char> bytes(kFileBytes, 1);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    writeAll(fd, bytes.data(), kFileBytes);
    ::close(fd);
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes written the way the map writer does it: the file is first
// created empty, then opened again and written. On ext4 this matters: a
// file closed right after being truncated and rewritten through one
// descriptor has its writeback started at once, which the plain figure
// above pays for and this one does not.
void BM_PlainWriteAfterCreate(benchmark::State& state) {
  const std::string path = pathFor("zem_bench_out_plain2.mrc");
  std::vector<char> bytes(kFileBytes, 1);
  for (auto _ : state) {
    ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    const int fd = ::open(path.c_str(), O_WRONLY);
    writeAll(fd, bytes.data(), kFileBytes);
    ::close(fd);
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_PlainWriteAfterCreate)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg 1: the default write (statistics refreshed); arg 0: mode 0x2000000,
// the pure I/O of writing.
void BM_MrcFileWrite(benchmark::State& state) {
  const std::string path = pathFor("zem_bench_out_mrc.mrc");
  mrcImage m;
  std::memset(&m, 0, sizeof m);
  mrcFileRead(&m, nativeMap().c_str(), "bench", 0);
  const long mode = state.range(0) ? 0 : mrcFileWriteNoStatistics;
  for (auto _ : state) {
    mrcFileWrite(&m, path.c_str(), "bench", mode);
  }
  mrcImageFree(&m, "bench");
  std::remove(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_MrcFileWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sample map as an MRC2014 file.
const std::string& exchangeMap() {
  static const std::string path = [] {
    const std::string p = pathFor("zem_bench_map_2014.mrc");
    mrcImage m;
    std::memset(&m, 0, sizeof m);
    mrcFileRead(&m, nativeMap().c_str(), "bench", 0);
    if (mrcFileWriteMRC2014(&m, p.c_str(), "bench", 0) != 0) std::abort();
    mrcImageFree(&m, "bench");
    return p;
  }();
  return path;
}

void BM_MrcFileReadMRC2014(benchmark::State& state) {
  const std::string& path = exchangeMap();
  for (auto _ : state) {
    mrcImage m;
    if (mrcFileReadMRC2014(&m, path.c_str(), "bench", 0) != 0) std::abort();
    benchmark::DoNotOptimize(m.Image);
    mrcImageFree(&m, "bench");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_MrcFileReadMRC2014)->Unit(benchmark::kMillisecond)->UseRealTime();

// Always with the statistics (and RMS): compare with BM_MrcFileWrite/1.
void BM_MrcFileWriteMRC2014(benchmark::State& state) {
  const std::string path = pathFor("zem_bench_out_2014.mrc");
  mrcImage m;
  std::memset(&m, 0, sizeof m);
  mrcFileRead(&m, nativeMap().c_str(), "bench", 0);
  for (auto _ : state) {
    if (mrcFileWriteMRC2014(&m, path.c_str(), "bench", 0) != 0) std::abort();
  }
  mrcImageFree(&m, "bench");
  std::remove(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_MrcFileWriteMRC2014)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
