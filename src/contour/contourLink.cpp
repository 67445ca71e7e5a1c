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
//
// Two callers share the rule: createContourLine, which moves the segments of
// a working list, and the slice linker of createContour, which links the
// segments its scan keeps in one array and allocates only the result.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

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

constexpr int64_t kNone = -1;

// The working arrays of linking, grown as needed and kept, so that the
// slices of one extraction reuse them. Blocks come from memoryAllocate with
// the caller's message. Sizes stay far below overflow: every element stands
// for a segment already in memory.
struct LinkStorage {
  struct Group {
    PointKey key;
    int64_t head, tail;
  };
  Block<contourPoint> starts, ends;
  Block<int64_t> nextInGroup, prevInGroup, groupOf;
  Block<Group> groups;
  Block<bool> linked;
  Block<int64_t> table;
  int64_t capacity = 0;
  std::size_t tableCapacity = 0;

  template <class T>
  static void grow(Block<T>& block, std::size_t n, const char* message) {
    block.reset();
    const std::size_t bytes = zem::checkedBytes(static_cast<int64_t>(n), sizeof(T), message);
    block.reset(static_cast<T*>(memoryAllocate(bytes, message)));
  }

  void reserve(int64_t n, std::size_t tableSize, const char* message) {
    if (n > capacity) {
      const int64_t c = n > 2 * capacity ? n : 2 * capacity;
      const auto size = static_cast<std::size_t>(c);
      grow(starts, size, message);
      grow(ends, size, message);
      grow(nextInGroup, size, message);
      grow(prevInGroup, size, message);
      grow(groupOf, size, message);
      grow(groups, size, message);
      grow(linked, size, message);
      capacity = c;
    }
    if (tableSize > tableCapacity) {
      grow(table, tableSize, message);
      tableCapacity = tableSize;
    }
  }
};

// Unlinked segments grouped by start key. Each group is a doubly linked
// chain of segment indices in list order, so removal is constant time; an
// open-addressing table maps a key to its group.
class StartIndex {
 public:
  StartIndex(LinkStorage& s, int64_t n) : s_(s), tableSize_(tableSizeFor(n)) {
    std::memset(s_.table.get(), 0xff, tableSize_ * sizeof(int64_t));  // every slot kNone
    for (int64_t i = 0; i < n; i++) {
      s_.nextInGroup[i] = kNone;
      s_.groupOf[i] = kNone;
      const contourPoint& start = s_.starts[i];
      if (!finitePoint(start)) continue;  // a coordinate that is not finite matches nothing
      const PointKey key = keyOf(start);
      const std::size_t slot = findSlot(key);
      int64_t g = s_.table[slot];
      if (g == kNone) {
        g = groupCount_++;
        s_.table[slot] = g;
        s_.groups[g] = {key, i, i};
        s_.prevInGroup[i] = kNone;
      } else {
        s_.nextInGroup[s_.groups[g].tail] = i;
        s_.prevInGroup[i] = s_.groups[g].tail;
        s_.groups[g].tail = i;
      }
      s_.groupOf[i] = g;
    }
  }

  static std::size_t tableSizeFor(int64_t n) {
    std::size_t size = 16;
    while (size < 2 * static_cast<std::size_t>(n)) size *= 2;
    return size;
  }

  // The first unlinked segment, in list order, whose start matches end.
  int64_t firstMatch(const contourPoint& end) const {
    if (!finitePoint(end)) return kNone;
    const int64_t g = s_.table[findSlot(keyOf(end))];
    if (g == kNone) return kNone;
    for (int64_t i = s_.groups[g].head; i != kNone; i = s_.nextInGroup[i]) {
      if (pointsMatch(s_.starts[i], end)) return i;
    }
    return kNone;
  }

  void remove(int64_t i) {
    if (s_.groupOf[i] == kNone) return;
    LinkStorage::Group& group = s_.groups[s_.groupOf[i]];
    const int64_t prev = s_.prevInGroup[i];
    const int64_t next = s_.nextInGroup[i];
    if (prev == kNone) group.head = next; else s_.nextInGroup[prev] = next;
    if (next == kNone) group.tail = prev; else s_.prevInGroup[next] = prev;
  }

 private:
  // The slot holding key's group, or the empty slot where it would go.
  std::size_t findSlot(const PointKey& key) const {
    std::size_t slot = hashOf(key) & (tableSize_ - 1);
    while (s_.table[slot] != kNone && !(s_.groups[s_.table[slot]].key == key)) {
      slot = (slot + 1) & (tableSize_ - 1);
    }
    return slot;
  }

  LinkStorage& s_;
  std::size_t tableSize_;
  int64_t groupCount_ = 0;
};

// The greedy rule over the n segments whose ends stand in storage.starts
// and storage.ends: newLine() opens a line, take(i) puts segment i at the
// end of the open line.
template <class NewLine, class Take>
void linkGreedy(LinkStorage& storage, int64_t n, NewLine newLine, Take take) {
  StartIndex starts(storage, n);
  bool* linked = storage.linked.get();
  std::memset(linked, 0, static_cast<std::size_t>(n) * sizeof(bool));
  const auto move = [&](int64_t i) {
    starts.remove(i);
    linked[i] = true;
    take(i);
  };
  int64_t firstUnlinked = 0;
  for (;;) {
    while (firstUnlinked < n && linked[firstUnlinked]) firstUnlinked++;
    if (firstUnlinked == n) break;
    newLine();
    int64_t last = firstUnlinked;
    move(last);
    for (int64_t next = starts.firstMatch(storage.ends[last]); next != kNone;
         next = starts.firstMatch(storage.ends[last])) {
      move(next);
      last = next;
    }
  }
}

// Appends a new, empty line to lines.
contourLine* openLine(contourLines* lines) {
  contourLine* line;
  if (lines->first == nullptr) {
    line = static_cast<contourLine*>(
        memoryAllocate(sizeof(contourLine), "Not Allcate contourLine in createContourLine.\n"));
    lines->first = line;
    lines->count = 1;
  } else {
    line = static_cast<contourLine*>(
        memoryAllocate(sizeof(contourLine), "Not Allocate contourLine in createContourLine.\n"));
    lines->last->next = line;
    lines->count++;
  }
  lines->last = line;
  return line;
}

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

  const char* const message = "in createContourLine";
  LinkStorage storage;
  storage.reserve(n, StartIndex::tableSizeFor(n), message);
  Block<contourSegment*> segments(static_cast<contourSegment**>(
      memoryAllocate(zem::checkedBytes(n, sizeof(contourSegment*), message), message)));
  {
    int64_t i = 0;
    for (contourSegment* s = list->first; s != nullptr; s = s->next, i++) {
      segments[i] = s;
      storage.starts[i] = s->start;
      storage.ends[i] = s->end;
    }
  }

  contourLine* line = nullptr;
  // Moving segment i releases its block.
  linkGreedy(
      storage, n, [&] { line = openLine(lines); },
      [&](int64_t i) {
        list->current = segments[i];
        segments[i] = nullptr;
        appendContourLine1(line, list);
      });
}

namespace zem {
namespace contour {

struct SliceLinker::Storage : LinkStorage {};

SliceLinker::SliceLinker() : storage_(new (std::nothrow) Storage) {
  if (!storage_) zem::fatal("Not Allocate contourLine al in createContourLines\n");
}
SliceLinker::~SliceLinker() = default;

void SliceLinker::link(contourLines* lines, const PlaneSegment* segments, int64_t n, double w,
                       contourPoint (*place)(double u, double v, double w)) {
  if (n == 0) return;
  const char* const message = "Not Allocate contourLine al in createContourLines\n";
  storage_->reserve(n, StartIndex::tableSizeFor(n), message);
  for (int64_t i = 0; i < n; i++) {
    storage_->starts[i] = place(segments[i].us, segments[i].vs, w);
    storage_->ends[i] = place(segments[i].ue, segments[i].ve, w);
  }
  contourLine* line = nullptr;
  linkGreedy(
      *storage_, n, [&] { line = openLine(lines); },
      [&](int64_t i) {
        // Every field is set here and by chainAppend, so the block need not
        // be cleared first; a refusal is reported as memoryAllocate reports.
        void* block = zem::allocationRefusedForTest(sizeof(contourSegment))
                          ? nullptr
                          : std::malloc(sizeof(contourSegment));
        if (block == nullptr) {
          block = memoryAllocate(sizeof(contourSegment), "Not Allocate contourLine\n");
        }
        auto* copy = static_cast<contourSegment*>(block);
        copy->start = storage_->starts[i];
        copy->end = storage_->ends[i];
        chainAppend(line, copy);
      });
}

}  // namespace contour
}  // namespace zem
