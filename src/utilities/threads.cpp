// The thread budget of the library's parallel operations, and what happens
// to it in a child process made by fork().
//
// Every parallel region of the library asks zemThreads() for its team size
// (num_threads clause), so one process-wide number rules them all: the
// caller's zemSetThreads(n), or, until one is set, OpenMP's own default
// (OMP_NUM_THREADS, omp_set_num_threads, else the processor count).
//
// Fork. GCC's OpenMP runtime keeps its worker threads in a pool that the
// child of fork() inherits as a record but not as threads: the first region
// of more than one thread in the child waits for workers that do not exist,
// for ever. A region of one thread never touches the pool. So a handler
// registered with pthread_atfork makes the child run every region on one
// thread. A zemSetThreads call in the child lifts that only when the parent
// never started a team through the library; after one, no request can bring
// the parent's pool back, and the child stays on one thread (the host may
// have started OpenMP threads of its own too, which is why a fresh child is
// serial until it asks). Results do not change: every operation gives the
// same bits for any thread count.
#include "zemInternal.h"

#include <pthread.h>

#include <atomic>

// OpenMP's default team size when the runtime is in the process (libzem
// brings it); without it no region can run in parallel anyway.
extern "C" int omp_get_max_threads(void) __attribute__((weak));

namespace {

// The caller's setting; 0 means OpenMP's default.
std::atomic<int> requested{0};
// A team of more than one thread has been asked for in this process.
std::atomic<bool> teamStarted{false};
// This process is a child of fork(): serial until it sets a budget.
std::atomic<bool> forked{false};
// ... and its parent had started a team: serial for good.
std::atomic<bool> poolLost{false};

void markChild() {
  forked.store(true);
  if (teamStarted.load()) poolLost.store(true);
}

// Registered once when the library is loaded.
const int registered = pthread_atfork(nullptr, nullptr, markChild);

int openmpDefault() {
  const int n = omp_get_max_threads != nullptr ? omp_get_max_threads() : 1;
  return n > 1 ? n : 1;
}

}  // namespace

extern "C" int zemSetThreads(int n) {
  requested.store(n > 0 ? n : 0);
  forked.store(false);
  return zemThreads();
}

extern "C" int zemThreads(void) {
  (void)registered;
  if (poolLost.load() || forked.load()) return 1;
  const int set = requested.load();
  const int n = set > 0 ? set : openmpDefault();
  if (n > 1 && !teamStarted.load()) teamStarted.store(true);
  return n;
}
