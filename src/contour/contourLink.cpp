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

// Coordinates of magnitude 2^-60 or more are at least 2^-112 apart unless
// equal, far more than the tolerance, and one below 2^-60 lies at least
// 2^-113 from one above: such coordinates match only when equal, and their
// bits are their key. All smaller coordinates share key 0 and are told
// apart by the tolerance test itself. A coordinate that is not finite
// matches nothing and has no key. The tests are on the bits: the magnitude
// of a double orders as its bits without the sign do.
constexpr uint64_t kMagnitudeBits = 0x7fffffffffffffffULL;
constexpr uint64_t kInfinityBits = 0x7ff0000000000000ULL;
constexpr uint64_t kSmallestKeyedBits = uint64_t{1023 - 60} << 52;  // 2^-60

inline uint64_t bitsOf(double c) {
  uint64_t bits;
  std::memcpy(&bits, &c, sizeof bits);
  return bits;
}

inline uint64_t coordinateKey(uint64_t bits) {
  return (bits & kMagnitudeBits) < kSmallestKeyedBits ? 0 : bits;
}

struct PointKey {
  uint64_t x, y, z;
  bool operator==(const PointKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

// The key of p, or false when a coordinate of p is not finite.
inline bool keyOf(const contourPoint& p, PointKey* key) {
  const uint64_t x = bitsOf(p.x), y = bitsOf(p.y), z = bitsOf(p.z);
  if ((x & kMagnitudeBits) >= kInfinityBits || (y & kMagnitudeBits) >= kInfinityBits ||
      (z & kMagnitudeBits) >= kInfinityBits) {
    return false;
  }
  *key = {coordinateKey(x), coordinateKey(y), coordinateKey(z)};
  return true;
}

// The key of a point known to be finite.
inline PointKey keyOf(const contourPoint& p) {
  return {coordinateKey(bitsOf(p.x)), coordinateKey(bitsOf(p.y)), coordinateKey(bitsOf(p.z))};
}

// Multiplicative hashing: the top bits of the result depend on every bit
// of the three keys, and the table takes its slot from the top bits.
uint64_t hashOf(const PointKey& k) {
  uint64_t h = (k.x ^ (k.x >> 32)) * 0x9E3779B97F4A7C15ULL;
  h = (h ^ k.y ^ (k.y >> 32)) * 0xC2B2AE3D27D4EB4FULL;
  h = (h ^ k.z ^ (k.z >> 32)) * 0x165667B19E3779F9ULL;
  return h;
}

template <class T>
using Block = zem::Buffer<T>;

using zem::contour::SegmentEnds;

constexpr int64_t kNone = -1;

// The working arrays of linking, grown as needed and kept, so that the
// slices of one extraction reuse them. Blocks come from memoryAllocate with
// the caller's message. Sizes stay far below overflow: every element stands
// for a segment already in memory.
struct LinkStorage {
  // A slot of the start table: the segments whose start has one key, a
  // chain in list order from head to tail (the key is that of the tail's
  // start). A slot is free while its tail is kNone; head moves past
  // segments already linked.
  struct Slot {
    int64_t head, tail;
  };
  Block<int64_t> nextInGroup, endSlot;
  Block<bool> linked;
  Block<Slot> table;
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
      grow(nextInGroup, size, message);
      grow(endSlot, size, message);
      grow(linked, size, message);
      capacity = c;
    }
    if (tableSize > tableCapacity) {
      grow(table, tableSize, message);
      tableCapacity = tableSize;
    }
  }
};

// Unlinked segments grouped by start key, each group in list order, in an
// open-addressing table. A segment leaves its group when it is linked: the
// search passes over linked ones, and a group's head moves past them for
// good, so the common case (a group of one, or a line taking the first
// segment of its group) costs one look at the table.
class StartIndex {
 public:
  StartIndex(LinkStorage& s, const SegmentEnds* segments, int64_t n)
      : s_(s), segments_(segments), bits_(tableBitsFor(n)), mask_((std::size_t{1} << bits_) - 1) {
    LinkStorage::Slot* table = s_.table.get();
    std::memset(table, 0xff, (mask_ + 1) * sizeof(LinkStorage::Slot));  // every tail kNone
    for (int64_t i = 0; i < n; i++) {
      s_.nextInGroup[i] = kNone;
      PointKey key;
      if (!keyOf(segments_[i].start, &key)) continue;  // not finite: matches nothing
      LinkStorage::Slot& slot = table[findSlot(key)];
      if (slot.tail == kNone) {
        slot = {i, i};
      } else {
        s_.nextInGroup[slot.tail] = i;
        slot.tail = i;
      }
    }
    // The group each segment's end would continue into, looked up for all
    // segments at once: these lookups do not wait for each other, those of
    // the walk along a line would.
    for (int64_t i = 0; i < n; i++) {
      PointKey key;
      int64_t found = kNone;
      if (keyOf(segments_[i].end, &key)) {
        const std::size_t slot = findSlot(key);
        if (table[slot].tail != kNone) found = static_cast<int64_t>(slot);
      }
      s_.endSlot[i] = found;
    }
  }

  // At least four slots per segment: a sparse table ends most probes at
  // their first slot, where a denser one costs mispredicted jumps.
  static int tableBitsFor(int64_t n) {
    int bits = 4;
    while ((std::size_t{1} << bits) < 4 * static_cast<std::size_t>(n)) bits++;
    return bits;
  }
  static std::size_t tableSizeFor(int64_t n) { return std::size_t{1} << tableBitsFor(n); }

  // The first unlinked segment, in list order, whose start matches the end
  // of segment `last`.
  int64_t firstMatch(int64_t last) {
    if (s_.endSlot[last] == kNone) return kNone;
    LinkStorage::Slot& slot = s_.table[s_.endSlot[last]];
    const contourPoint& end = segments_[last].end;
    const bool* linked = s_.linked.get();
    while (slot.head != kNone && linked[slot.head]) slot.head = s_.nextInGroup[slot.head];
    for (int64_t i = slot.head; i != kNone; i = s_.nextInGroup[i]) {
      if (!linked[i] && pointsMatch(segments_[i].start, end)) return i;
    }
    return kNone;
  }

 private:
  // The slot holding key's group, or the free slot where it would go.
  std::size_t findSlot(const PointKey& key) const {
    std::size_t slot = static_cast<std::size_t>(hashOf(key) >> (64 - bits_));
    const LinkStorage::Slot* table = s_.table.get();
    while (table[slot].tail != kNone && !(keyOf(segments_[table[slot].tail].start) == key)) {
      slot = (slot + 1) & mask_;
    }
    return slot;
  }

  LinkStorage& s_;
  const SegmentEnds* segments_;
  int bits_;
  std::size_t mask_;
};

// The greedy rule over n segments: newLine() opens a line, take(i) puts
// segment i at the end of the open line.
template <class NewLine, class Take>
void linkGreedy(LinkStorage& storage, const SegmentEnds* segments, int64_t n, NewLine newLine,
                Take take) {
  bool* linked = storage.linked.get();
  std::memset(linked, 0, static_cast<std::size_t>(n) * sizeof(bool));
  StartIndex starts(storage, segments, n);
  const auto move = [&](int64_t i) {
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
    for (int64_t next = starts.firstMatch(last); next != kNone; next = starts.firstMatch(last)) {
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
  Block<SegmentEnds> ends(static_cast<SegmentEnds*>(
      memoryAllocate(zem::checkedBytes(n, sizeof(SegmentEnds), message), message)));
  {
    int64_t i = 0;
    for (contourSegment* s = list->first; s != nullptr; s = s->next, i++) {
      segments[i] = s;
      ends[i] = {s->start, s->end};
    }
  }

  contourLine* line = nullptr;
  // Moving segment i releases its block.
  linkGreedy(
      storage, ends.get(), n, [&] { line = openLine(lines); },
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

std::size_t SliceLinker::bytes() const {
  const auto n = static_cast<std::size_t>(storage_->capacity);
  return n * (2 * sizeof(int64_t) + sizeof(bool)) +
         storage_->tableCapacity * sizeof(LinkStorage::Slot);
}

void SliceLinker::link(contourLines* lines, const SegmentEnds* segments, int64_t n) {
  if (n == 0) return;
  const char* const message = "Not Allocate contourLine al in createContourLines\n";
  storage_->reserve(n, StartIndex::tableSizeFor(n), message);
  contourLine* line = nullptr;
  linkGreedy(
      *storage_, segments, n, [&] { line = openLine(lines); },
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
        copy->start = segments[i].start;
        copy->end = segments[i].end;
        chainAppend(line, copy);
      });
}

}  // namespace contour
}  // namespace zem
