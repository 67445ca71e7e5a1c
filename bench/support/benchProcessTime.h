// The processor time of the whole process (every thread, user and system)
// per iteration, as the counter "cpu_all_ms": beside the wall-clock time of a
// row it shows whether a second thread adds work (overhead) or only waits
// for a core (a loaded machine).
//   ProcessCpu cpu;              after the set-up, before the timed loop
//   for (auto _ : state) ...
//   cpu.report(state);           after the loop
#ifndef ZEM_BENCH_PROCESS_TIME_H
#define ZEM_BENCH_PROCESS_TIME_H

#include <benchmark/benchmark.h>
#include <sys/resource.h>

inline double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

class ProcessCpu {
 public:
  ProcessCpu() : start_(processCpuSeconds()) {}
  void report(benchmark::State& state) const {
    state.counters["cpu_all_ms"] =
        benchmark::Counter(1e3 * (processCpuSeconds() - start_), benchmark::Counter::kAvgIterations);
  }

 private:
  double start_;
};

#endif
