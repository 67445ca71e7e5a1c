// Linking one slice's segments into lines.
//
// The rule is greedy and forward only: a line starts with the first
// unlinked segment, then repeatedly takes the first unlinked segment (in
// list order) whose start matches its end, each coordinate differing by
// less than 10 * 2^-126. Scanning the whole list for every step would cost
// time quadratic in the number of segments of a slice; instead the starts
// are grouped by a key under which any two matching points agree, each group
// keeping list order, so a step looks only at the group of the line's end
// and the same lines come out in the same order.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "contour.h"
#include "contourChain.h"
#include "zemUtil.h"
#include "zemInternal.h"

namespace {

constexpr double kMatchTolerance = 1.1754943508222875e-37;  // 10 * 2^-126

bool pointsMatch(const contourPoint& p, const contourPoint& q) {
  return std::fabs(p.x - q.x) < kMatchTolerance && std::fabs(p.y - q.y) < kMatchTolerance &&
         std::fabs(p.z - q.z) < kMatchTolerance;
}

bool finitePoint(const contourPoint& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Coordinates of magnitude 2^-60 or more are at least 2^-112 apart unless
// equal, far more than the tolerance, and one below 2^-60 lies at least
// 2^-113 from one above: such coordinates match only when equal, and their
// bits are their key. All smaller coordinates share key 0 and are told
// apart by the tolerance test itself.
uint64_t coordinateKey(double c) {
  if (std::fabs(c) < 0x1p-60) return 0;
  uint64_t bits;
  std::memcpy(&bits, &c, sizeof bits);
  return bits;
}

struct PointKey {
  uint64_t x, y, z;
  bool operator==(const PointKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

PointKey keyOf(const contourPoint& p) {
  return {coordinateKey(p.x), coordinateKey(p.y), coordinateKey(p.z)};
}

uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

uint64_t hashOf(const PointKey& k) { return mix(k.x ^ mix(k.y ^ mix(k.z))); }

template <class T>
using Block = zem::Buffer<T>;

// Working arrays come zero-filled from memoryAllocate. Sizes stay far below
// overflow: every element stands for a segment already in memory.
template <class T>
Block<T> workArray(std::size_t n) {
  return Block<T>(static_cast<T*>(memoryAllocate(n * sizeof(T), "in createContourLine")));
}

constexpr int64_t kNone = -1;

// Unlinked segments grouped by start key. Each group is a doubly linked
// chain of segment indices in list order, so removal is constant time; an
// open-addressing table maps a key to its group.
class StartIndex {
 public:
  StartIndex(contourSegment* const* segments, int64_t n)
      : segments_(segments),
        nextInGroup_(workArray<int64_t>(n)),
        prevInGroup_(workArray<int64_t>(n)),
        groupOf_(workArray<int64_t>(n)),
        groups_(workArray<Group>(n)) {
    tableSize_ = 16;
    while (tableSize_ < 2 * static_cast<std::size_t>(n)) tableSize_ *= 2;
    table_ = workArray<int64_t>(tableSize_);
    std::memset(table_.get(), 0xff, tableSize_ * sizeof(int64_t));  // every slot kNone
    for (int64_t i = 0; i < n; i++) {
      nextInGroup_[i] = kNone;
      groupOf_[i] = kNone;
      const contourPoint& start = segments_[i]->start;
      if (!finitePoint(start)) continue;  // a coordinate that is not finite matches nothing
      const PointKey key = keyOf(start);
      const std::size_t slot = findSlot(key);
      int64_t g = table_[slot];
      if (g == kNone) {
        g = groupCount_++;
        table_[slot] = g;
        groups_[g] = {key, i, i};
        prevInGroup_[i] = kNone;
      } else {
        nextInGroup_[groups_[g].tail] = i;
        prevInGroup_[i] = groups_[g].tail;
        groups_[g].tail = i;
      }
      groupOf_[i] = g;
    }
  }

  // The first unlinked segment, in list order, whose start matches end.
  int64_t firstMatch(const contourPoint& end) const {
    if (!finitePoint(end)) return kNone;
    const int64_t g = table_[findSlot(keyOf(end))];
    if (g == kNone) return kNone;
    for (int64_t i = groups_[g].head; i != kNone; i = nextInGroup_[i]) {
      if (pointsMatch(segments_[i]->start, end)) return i;
    }
    return kNone;
  }

  void remove(int64_t i) {
    if (groupOf_[i] == kNone) return;
    Group& group = groups_[groupOf_[i]];
    const int64_t prev = prevInGroup_[i];
    const int64_t next = nextInGroup_[i];
    if (prev == kNone) group.head = next; else nextInGroup_[prev] = next;
    if (next == kNone) group.tail = prev; else prevInGroup_[next] = prev;
  }

 private:
  struct Group {
    PointKey key;
    int64_t head, tail;
  };

  // The slot holding key's group, or the empty slot where it would go.
  std::size_t findSlot(const PointKey& key) const {
    std::size_t slot = hashOf(key) & (tableSize_ - 1);
    while (table_[slot] != kNone && !(groups_[table_[slot]].key == key)) {
      slot = (slot + 1) & (tableSize_ - 1);
    }
    return slot;
  }

  contourSegment* const* segments_;
  Block<int64_t> nextInGroup_, prevInGroup_, groupOf_;
  Block<Group> groups_;
  Block<int64_t> table_;
  std::size_t tableSize_;
  int64_t groupCount_ = 0;
};

}  // namespace

extern "C" void appendContourLine1(contourLine* line, contourSegmentList* list) {
  contourSegment* moved = list->current;
  if (moved == nullptr) return;
  auto* copy = static_cast<contourSegment*>(
      memoryAllocate(sizeof(contourSegment), "Not Allocate contourLine\n"));
  copy->start = moved->start;
  copy->end = moved->end;
  chainAppend(line, copy);

  // Unlink from the working list, keeping both of its ends valid so that it
  // can go on being used, and release the list's own block.
  if (moved->prev == nullptr) list->first = moved->next; else moved->prev->next = moved->next;
  if (moved->next == nullptr) list->last = moved->prev; else moved->next->prev = moved->prev;
  list->count--;
  list->current = nullptr;
  std::free(moved);
}

extern "C" void createContourLine(contourLines* lines, contourSegmentList* list) {
  int64_t n = 0;
  for (contourSegment* s = list->first; s != nullptr; s = s->next) n++;
  if (n == 0) return;

  Block<contourSegment*> segments = workArray<contourSegment*>(n);
  Block<bool> linked = workArray<bool>(n);
  {
    int64_t i = 0;
    for (contourSegment* s = list->first; s != nullptr; s = s->next) segments[i++] = s;
  }
  StartIndex starts(segments.get(), n);

  // Moves segment i to the end of line; its block is released by the move.
  const auto move = [&](contourLine* line, int64_t i) {
    starts.remove(i);
    linked[i] = true;
    list->current = segments[i];
    segments[i] = nullptr;
    appendContourLine1(line, list);
  };

  int64_t firstUnlinked = 0;
  for (;;) {
    while (firstUnlinked < n && linked[firstUnlinked]) firstUnlinked++;
    if (firstUnlinked == n) break;

    contourLine* line;
    if (lines->first == nullptr) {
      line = static_cast<contourLine*>(memoryAllocate(
          sizeof(contourLine), "Not Allcate contourLine in createContourLine.\n"));
      lines->first = line;
      lines->count = 1;
    } else {
      line = static_cast<contourLine*>(memoryAllocate(
          sizeof(contourLine), "Not Allocate contourLine in createContourLine.\n"));
      lines->last->next = line;
      lines->count++;
    }
    lines->last = line;

    move(line, firstUnlinked);
    for (int64_t next = starts.firstMatch(line->last->end); next != kNone;
         next = starts.firstMatch(line->last->end)) {
      move(line, next);
    }
  }
}
