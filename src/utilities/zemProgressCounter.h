// zemProgressCounter.h — the count of a long operation's steps for the
// progress hook (zemProgress.h), never installed.
//
//   zem::ProgressCounter counter("rotating sections", nz);
//   #pragma omp parallel for
//   for (z ...) { ...; counter.step(); }
//   counter.finish();
//
// step() may be called from any thread: the count is atomic, and only the
// master thread (thread 0, also outside parallel regions) hands it to the
// hook, at most once per hundredth of the total. reach(done) sets the count
// from a serial loop. finish() reports the whole total from the calling
// thread. Without a hook both do nothing, and the
// work's results never depend on the counter.
#ifndef ZEM_PROGRESS_COUNTER_H
#define ZEM_PROGRESS_COUNTER_H

#include <omp.h>

#include <atomic>

#include "zemProgress.h"

namespace zem {

class ProgressCounter {
 public:
  ProgressCounter(const char* what, long total)
      : what_(what), total_(total > 0 ? total : 1), on_(zemProgressActive() != 0) {}
  ProgressCounter(const ProgressCounter&) = delete;
  ProgressCounter& operator=(const ProgressCounter&) = delete;

  void step() {
    if (!on_) return;
    const long done = done_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (omp_get_thread_num() == 0) show(done);
  }

  void reach(long done) {
    if (on_) show(done);
  }

  void finish() {
    if (on_) zemProgressReport(what_, total_, total_);
  }

 private:
  // Only the master thread gets here: lastHundredth_ is its own.
  void show(long done) {
    const long hundredth = done * 100 / total_;
    if (hundredth == lastHundredth_ || done >= total_) return;
    lastHundredth_ = hundredth;
    zemProgressReport(what_, done, total_);
  }

  const char* what_;
  long total_;
  bool on_;
  std::atomic<long> done_{0};
  long lastHundredth_ = -1;
};

}  // namespace zem

#endif
