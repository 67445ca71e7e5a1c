// Appending a segment to a chain of segments: the working list of a slice
// (contourSegmentList) or a line (contourLine), which share first, last and
// count. Internal to the contour module.
#ifndef ZEM_CONTOUR_CHAIN_H
#define ZEM_CONTOUR_CHAIN_H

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

#endif  // ZEM_CONTOUR_CHAIN_H
