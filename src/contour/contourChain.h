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

// A segment of one slice in its plane: (us, vs) to (ue, ve).
struct PlaneSegment {
  double us, vs, ue, ve;
};

// Links the segments of one slice, kept in an array in the order the cells
// produced them, into lines appended to `lines`, by the same rule and with
// the same allocations of the result as createContourLine; the working
// storage stays with the linker for the next slice. place() turns plane
// points of slice w into stored points.
class SliceLinker {
 public:
  SliceLinker();
  ~SliceLinker();
  SliceLinker(const SliceLinker&) = delete;
  SliceLinker& operator=(const SliceLinker&) = delete;
  void link(contourLines* lines, const PlaneSegment* segments, int64_t n, double w,
            contourPoint (*place)(double u, double v, double w));

 private:
  struct Storage;
  std::unique_ptr<Storage> storage_;
};

}  // namespace contour
}  // namespace zem

#endif  // ZEM_CONTOUR_CHAIN_H
