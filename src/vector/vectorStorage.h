// Working storage of the vector module: byte counts checked against
// overflow, and blocks from memoryAllocate released when they go out of
// scope.
#ifndef ZEM_VECTOR_STORAGE_H
#define ZEM_VECTOR_STORAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "zemUtil.h"

namespace zem {
namespace vector {

// count * width, or SIZE_MAX when that does not fit in size_t: no block
// of that size can be had, so memoryAllocate then reports the failure with
// the caller's message instead of handing out a block that is too small.
inline size_t checkedBytes(unsigned long count, size_t width) {
  if (width != 0 && count > SIZE_MAX / width) return SIZE_MAX;
  return static_cast<size_t>(count) * width;
}

// A zero-filled array of `count` elements from memoryAllocate.
template <typename T>
T* allocateArray(unsigned long count, const char* message) {
  return static_cast<T*>(memoryAllocate(checkedBytes(count, sizeof(T)), message));
}

struct FreeBlock {
  void operator()(void* block) const { std::free(block); }
};

// Working array released at the end of the call that made it.
template <typename T>
using ScratchArray = std::unique_ptr<T[], FreeBlock>;

template <typename T>
ScratchArray<T> scratchArray(unsigned long count, const char* message) {
  return ScratchArray<T>(allocateArray<T>(count, message));
}

}  // namespace vector
}  // namespace zem

#endif  // ZEM_VECTOR_STORAGE_H
