// Word splitting of a long line: every text reader of the suite cuts its
// lines with stringGetNthWord, often asking for each word in turn.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "zemUtil.h"

namespace {

std::string longLine(int words) {
  std::string line;
  for (int i = 0; i < words; ++i) line += "word" + std::to_string(i) + (i % 3 ? " ," : "\t");
  return line;
}

void BM_NthWordLast(benchmark::State& state) {
  const int words = static_cast<int>(state.range(0));
  const std::string line = longLine(words);
  for (auto _ : state) {
    char* word = stringGetNthWord(line.c_str(), words, " ,\t");
    benchmark::DoNotOptimize(word);
    std::free(word);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_NthWordLast)->Arg(100)->Arg(1000);

void BM_RealDataEachWord(benchmark::State& state) {
  const int words = static_cast<int>(state.range(0));
  std::string line;
  for (int i = 0; i < words; ++i) line += std::to_string(i * 0.5) + " ";
  for (auto _ : state) {
    double sum = 0;
    for (int n = 1; n <= words; ++n) sum += stringGetNthRealData(line.c_str(), n, " ");
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_RealDataEachWord)->Arg(100);

}  // namespace
