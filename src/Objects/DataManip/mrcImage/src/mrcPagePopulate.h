// mrcPagePopulate.h — backing the pages of a new buffer with memory ahead of
// the loop that fills it.
//
// The first touch of each page of a buffer that is fresh memory is a fault,
// and faults are dear (most under virtualisation). zem::populatePages asks
// the system to back the whole pages of a range in one call; the contents
// stay as they are, so it may run on any range at any time, also while other
// threads read or write it. zem::populateShare does it for one thread's
// equal share of a buffer, so that a team backs a new output in parallel
// before it fills it (in whatever order its loop hands out the work). Small
// ranges are left to the faults; where the system does not offer it,
// nothing happens.
#ifndef ZEM_MRC_PAGE_POPULATE_H
#define ZEM_MRC_PAGE_POPULATE_H

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zem {

// Ranges below this size are not populated: one system call costs about
// what the faults of a few pages do.
constexpr size_t kPopulateBytes = size_t{64} << 10;
constexpr uintptr_t kPopulatePage = 4096;

inline void populatePages(void* buffer, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (buffer == nullptr || bytes < kPopulateBytes) return;
  const auto begin = reinterpret_cast<uintptr_t>(buffer);
  const uintptr_t first = (begin + kPopulatePage - 1) & ~(kPopulatePage - 1);
  const uintptr_t last = (begin + bytes) & ~(kPopulatePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)buffer;
  (void)bytes;
#endif
}

// Thread `thread` of `threads`: its contiguous share of buffer[0, bytes).
inline void populateShare(void* buffer, size_t bytes, int thread, int threads) {
  if (threads < 1 || thread < 0 || thread >= threads) return;
  const size_t share = bytes / static_cast<size_t>(threads);
  const size_t lo = share * static_cast<size_t>(thread);
  const size_t hi = thread == threads - 1 ? bytes : lo + share;
  populatePages(static_cast<char*>(buffer) + lo, hi - lo);
}

}  // namespace zem

#endif
