// Appending a segment to a chain of segments: the working list of a slice
// (contourSegmentList) or a line (contourLine), which share first, last and
// count. Internal to the contour module.
#ifndef ZEM_CONTOUR_CHAIN_H
#define ZEM_CONTOUR_CHAIN_H

#include <cstdint>
#include <memory>

#include "contour.h"

// Links segment after the chain's last one; the first segment of an empty
// chain starts it with count 1.
template <class Chain>
void chainAppend(Chain* chain, contourSegment* segment) {
  segment->next = nullptr;
  if (chain->first == nullptr) {
    segment->prev = nullptr;
    chain->first = segment;
    chain->count = 1;
  } else {
    segment->prev = chain->last;
    chain->last->next = segment;
    chain->count++;
  }
  chain->last = segment;
}

namespace zem {
namespace contour {

// A segment of one slice, its ends already placed as stored points.
struct SegmentEnds {
  contourPoint start, end;
};

// Links the segments of one slice, kept in an array in the order the cells
// produced them, into lines appended to `lines`, by the same rule and with
// the same allocations of the result as createContourLine; the working
// storage stays with the linker for the next slice.
class SliceLinker {
 public:
  SliceLinker();
  ~SliceLinker();
  SliceLinker(const SliceLinker&) = delete;
  SliceLinker& operator=(const SliceLinker&) = delete;
  void link(contourLines* lines, const SegmentEnds* segments, int64_t n);
  // Bytes of working storage held.
  std::size_t bytes() const;

 private:
  struct Storage;
  std::unique_ptr<Storage> storage_;
};

}  // namespace contour
}  // namespace zem

#endif  // ZEM_CONTOUR_CHAIN_H
