// The least work an exact answer to d88unpack's sector searches needs, as a
// yardstick for the tool's pass over a hostile file.
//
//   worst_floor [--rounds N] [--check [EVERY]] file.d88
//
// It makes the searches the tool makes (directory sectors 3 to 5 of track
// 0, and the five 1024-byte sectors of every track, of every image in the
// file) and finds the outcome of each: the position of the first record on
// the search's walk with the ID sought, or none. A walk starts at the
// track's first record and follows each record's data to the next header;
// it ends before a record whose header the file does not hold whole or
// whose count field is 0, and after the record whose place (from 1) equals
// its count field or is 65,535.
//
// All walks go in one sweep in file order. A bitmap over a window of
// positions says where walks wait; beside each position a slot holds the
// walk waiting there and its place, so that an ordinary record touches
// only the bitmap, the slot and the header bytes, all in file order. Walks
// that reach the same record go on as one, whose starts keep their own
// places (grouped by place) so that each still ends where its own walk
// would. The walk's own entry is looked at only when it may end, when a
// record carries an ID that some search seeks (one filter over all of
// them), and when walks meet. Only the spans where walks wait are read
// from the file. All storage is fixed and set up once.
//
// It prints the searches (and how many of them differ in start or ID), the
// records looked at, the reads and bytes fetched, the time of the sweep
// (the best of the rounds), ns per record and a digest of all outcomes.
// --check walks the searches of every EVERY-th track (default every one)
// plainly, record by record, and compares; --random makes files of random
// records and checks every search of each.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr std::int32_t kImages = 64;
constexpr std::int32_t kTracks = 164;
constexpr std::int32_t kImageHeader = 0x2B0;
constexpr std::int64_t kLargestStart = 0x7FFFFFFF;
constexpr std::int32_t kRecordHeader = 16;
constexpr std::uint32_t kMaxPlace = 65535;
constexpr std::int32_t kIdsPerTrack = 8;
constexpr std::int32_t kMaxStarts = kImages * kTracks;
constexpr std::int32_t kMaxOutcomes = kMaxStarts * kIdsPerTrack;

std::uint32_t le16(const std::uint8_t* p) { return p[0] | static_cast<std::uint32_t>(p[1]) << 8; }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
std::int32_t asSigned(std::uint32_t v) {
  return v <= 0x7FFFFFFFu ? static_cast<std::int32_t>(v) : -static_cast<std::int32_t>(~v) - 1;
}
std::uint32_t idOf(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
std::uint32_t mix(std::uint64_t key) {
  key *= 0x9E3779B97F4A7C15u;
  return static_cast<std::uint32_t>(key >> 32);
}
int lowestBit(std::uint64_t word) {
#if defined(__GNUC__)
  return __builtin_ctzll(word);
#else
  int k = 0;
  while ((word & 1) == 0) word >>= 1, ++k;
  return k;
#endif
}

// Index of the highest set bit, counted from bit 63 down, of a word that
// is not 0.
int highestBit(std::uint64_t word) {
#if defined(__GNUC__)
  return __builtin_clzll(word);
#else
  int k = 0;
  while ((word >> 63) == 0) word <<= 1, ++k;
  return k;
#endif
}

// ---------------------------------------------------------------------------
// The file

class Input {
 public:
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() {
#if defined(_WIN32)
    if (file_ != nullptr) std::fclose(file_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  bool open(const char* path) {
#if defined(_WIN32)
    file_ = std::fopen(path, "rb");
    if (file_ == nullptr) return false;
    _fseeki64(file_, 0, SEEK_END);
    size_ = _ftelli64(file_);
#else
    fd_ = ::open(path, O_RDONLY);
    if (fd_ < 0) return false;
    struct stat st;
    if (fstat(fd_, &st) != 0) return false;
    size_ = st.st_size;
#endif
    return true;
  }
  std::int64_t size() const { return size_; }
  std::int64_t reads() const { return reads_; }
  std::int64_t bytes() const { return bytes_; }
  // Up to length bytes at pos; returns how many arrived.
  std::int64_t read(std::int64_t pos, std::uint8_t* dest, std::int64_t length) {
    if (pos < 0 || pos >= size_ || length <= 0) return 0;
    if (length > size_ - pos) length = size_ - pos;
    ++reads_;
    std::int64_t got = 0;
#if defined(_WIN32)
    _fseeki64(file_, pos, SEEK_SET);
    got = static_cast<std::int64_t>(std::fread(dest, 1, static_cast<std::size_t>(length), file_));
#else
    while (got < length) {
      ssize_t n = pread(fd_, dest + got, static_cast<std::size_t>(length - got), pos + got);
      if (n <= 0) break;
      got += n;
    }
#endif
    bytes_ += got;
    return got;
  }
  void resetCounts() { reads_ = bytes_ = 0; }
#if !defined(_WIN32)
  int fd() const { return fd_; }
#endif

 private:
#if defined(_WIN32)
  std::FILE* file_ = nullptr;
#else
  int fd_ = -1;
#endif
  std::int64_t size_ = 0;
  std::int64_t reads_ = 0;
  std::int64_t bytes_ = 0;
};

// ---------------------------------------------------------------------------
// The searches: the images of the file and the first record of each track,
// as the tool finds them.

struct Search {
  std::int32_t image;
  std::int32_t track;
  std::int64_t start;
  std::uint32_t id;
};
Search searches[kMaxOutcomes];
std::int32_t searchCount = 0;

void nameSearches(Input& in) {
  std::int64_t offsets[kImages];
  std::int32_t images = 0;
  std::uint8_t header[kImageHeader];
  std::int64_t position = 0;
  while (images < kImages) {
    offsets[images] = position;
    if (in.read(position, header, kImageHeader) < kImageHeader) break;
    // A header of disk size 0 ends the chain, as the tool reads it: none
    // of its tracks can be read, and it is no image.
    if (asSigned(le32(header + 0x1C)) == 0) break;
    ++images;
    position += asSigned(le32(header + 0x1C));
    if (position < 0 || position > kLargestStart) break;
  }
  searchCount = 0;
  for (std::int32_t k = 0; k < images; ++k) {
    in.read(offsets[k], header, kImageHeader);
    const std::int32_t diskSize = asSigned(le32(header + 0x1C));
    for (std::int32_t t = 0; t < kTracks; ++t) {
      const std::int32_t offset = asSigned(le32(header + 0x20 + 4 * t));
      if (offset == 0 || offset > diskSize || offsets[k] + offset < 0) continue;
      const std::int64_t start = offsets[k] + offset;
      auto add = [&](std::uint32_t c, std::uint32_t h, std::uint32_t r, std::uint32_t n) {
        searches[searchCount++] = Search{k, t, start, c << 24 | h << 16 | r << 8 | n};
      };
      if (t == 0) {
        for (std::uint32_t r = 3; r <= 5; ++r) add(0, 0, r, 1);
      }
      for (std::uint32_t r = 1; r <= 5; ++r) add(static_cast<std::uint32_t>(t / 2), t % 2, r, 3);
    }
  }
}

// ---------------------------------------------------------------------------
// Tables of (key, value) by open addressing; erasing moves the later
// entries of a run back, so no tombstones pile up.

template <std::int32_t kSlots>
struct Table {
  static constexpr std::uint64_t kFree = ~std::uint64_t{0};
  std::uint64_t keys[kSlots];
  std::int32_t values[kSlots];
  void clear() { std::fill(keys, keys + kSlots, kFree); }
  static std::uint32_t home(std::uint64_t key) { return mix(key) & (kSlots - 1); }
  std::int32_t find(std::uint64_t key) const {
    for (std::uint32_t i = home(key);; i = (i + 1) & (kSlots - 1)) {
      if (keys[i] == key) return values[i];
      if (keys[i] == kFree) return -1;
    }
  }
  void insert(std::uint64_t key, std::int32_t value) {
    std::uint32_t i = home(key);
    while (keys[i] != kFree) i = (i + 1) & (kSlots - 1);
    keys[i] = key;
    values[i] = value;
  }
  void erase(std::uint64_t key) {
    std::uint32_t i = home(key);
    while (keys[i] != key) {
      if (keys[i] == kFree) return;
      i = (i + 1) & (kSlots - 1);
    }
    std::uint32_t hole = i;
    for (std::uint32_t j = (i + 1) & (kSlots - 1); keys[j] != kFree; j = (j + 1) & (kSlots - 1)) {
      const std::uint32_t h = home(keys[j]);
      const bool stays = hole <= j ? (h > hole && h <= j) : (h > hole || h <= j);
      if (!stays) {
        keys[hole] = keys[j];
        values[hole] = values[j];
        hole = j;
      }
    }
    keys[hole] = kFree;
  }
};

// ---------------------------------------------------------------------------
// The sweep

class Floor {
 public:
  void setUp();
  void sweep(Input& in);
  // The outcome of a named search: the record's position, or -1.
  std::int64_t outcome(std::int64_t start, std::uint32_t id) const;
  // A digest of every outcome, in the order of starts and IDs, and how many
  // searches found their record.
  std::uint64_t digest(std::int32_t& found) const;
  std::int64_t records() const { return records_; }
  std::int32_t outcomeCount() const { return outcomeCount_; }
  std::int64_t merges() const { return merges_; }
  std::int64_t slowLooks() const { return slowLooks_; }

 private:
  // A window of positions: every waiting walk lies in [cursor, cursor +
  // kWindow). A record's next header lies at most 65,551 bytes on, and
  // starts join the window once they are this close.
  static constexpr std::int64_t kWindow = std::int64_t{1} << 18;
  static constexpr std::int64_t kMask = kWindow - 1;
  static constexpr std::int64_t kWords = kWindow / 64;
  static constexpr std::int64_t kLongestRecord = kRecordHeader + 0xFFFF;
  static constexpr std::int64_t kStartsAhead = kWindow - kLongestRecord - 1;
  static constexpr std::int64_t kBuffer = std::int64_t{1} << 18;
  static constexpr std::int64_t kLeastRead = 4096;
  static constexpr std::int64_t kGap = 4096;
  static_assert(kGap >= 64, "a gap inside a word of the bitmap is never too wide");
  static_assert(kStartsAhead >= kLongestRecord, "a start joins before any walk passes it");

  // The walk waiting at a position, the place there of its youngest group
  // (the lowest), and how far above it the oldest group's place lies.
  struct Slot {
    std::int32_t walk;
    std::uint16_t place;
    std::uint16_t span;
  };
  // Starts of one walk whose places are equal: the place at a record is
  // the walk's count of records read, plus 1, plus offset.
  struct Group {
    std::int32_t offset;
    std::int32_t firstStart;
    std::int32_t lastStart;
    std::int32_t prev;
    std::int32_t next;
  };
  struct Walk {
    std::int32_t lowest;   // lowest and highest offset of its groups
    std::int32_t highest;
    std::int32_t firstGroup;
    std::int32_t firstPending;
    std::int32_t size;  // starts taken in
  };
  // The outcomes of one ID that one walk seeks for its starts.
  struct Pending {
    std::uint32_t id;
    std::int32_t first;
    std::int32_t last;
    std::int32_t nextOfWalk;
  };
  struct Outcome {
    std::int32_t start;
    std::uint32_t id;
    std::int64_t pos;
  };

  static std::uint64_t groupKey(std::int32_t walk, std::int32_t offset) {
    return static_cast<std::uint64_t>(walk) << 32 | static_cast<std::uint32_t>(offset);
  }
  static std::uint64_t pendingKey(std::int32_t walk, std::uint32_t id) {
    return static_cast<std::uint64_t>(walk) << 32 | id;
  }

  void begin(std::int32_t s);
  Slot merge(Slot a, Slot b);
  void settle(std::int32_t walk, std::uint32_t id, std::int64_t pos);
  void endGroup(std::int32_t walk, std::int32_t group);
  void endWalk(std::int32_t walk);
  // Ends the groups whose place at this record is count or the last place;
  // false when none is left, else the slot's new place and span.
  bool endsAt(Slot& slot, std::uint32_t count);
  void bounds(std::int32_t walk);
  void refill(Input& in, std::int64_t pos);
  std::int32_t join(std::int64_t base);

  std::int32_t startCount_ = 0;
  std::int32_t nextStart_ = 0;  // starts before this one have joined
  std::int64_t startPos_[kMaxStarts];
  std::int32_t outcomeBegin_[kMaxStarts + 1];
  Outcome outcomes_[kMaxOutcomes];
  std::int32_t outcomeCount_ = 0;
  std::int32_t nextOutcome_[kMaxOutcomes];
  bool done_[kMaxStarts];
  std::int32_t nextInGroup_[kMaxStarts];
  Group groups_[kMaxStarts];
  Walk walks_[kMaxStarts];
  Pending pending_[kMaxOutcomes];
  Table<1 << 15> groupTable_;
  Table<1 << 17> pendingTable_;
  static constexpr std::uint32_t kFilterBits = 1 << 16;
  std::uint64_t filter_[kFilterBits / 64];

  std::uint64_t waiting_[kWords];
  Slot slots_[kWindow];

  std::uint8_t buffer_[kBuffer];
  std::int64_t bufferStart_ = 0;
  std::int64_t bufferEnd_ = 0;

  std::int64_t records_ = 0;
  std::int64_t merges_ = 0;
  std::int64_t slowLooks_ = 0;
};

void Floor::setUp() {
  // The searches by start, then ID, each once.
  static Search sorted[kMaxOutcomes];
  std::copy(searches, searches + searchCount, sorted);
  std::sort(sorted, sorted + searchCount, [](const Search& a, const Search& b) {
    return a.start != b.start ? a.start < b.start : a.id < b.id;
  });
  startCount_ = 0;
  outcomeCount_ = 0;
  std::fill(filter_, filter_ + kFilterBits / 64, 0);
  for (std::int32_t k = 0; k < searchCount; ++k) {
    const Search& s = sorted[k];
    if (startCount_ == 0 || startPos_[startCount_ - 1] != s.start) {
      outcomeBegin_[startCount_] = outcomeCount_;
      startPos_[startCount_++] = s.start;
    } else if (outcomes_[outcomeCount_ - 1].id == s.id) {
      continue;
    }
    outcomes_[outcomeCount_++] = Outcome{startCount_ - 1, s.id, -1};
    const std::uint32_t bit = mix(s.id) >> 16;
    filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  outcomeBegin_[startCount_] = outcomeCount_;
  groupTable_.clear();
  pendingTable_.clear();
  std::fill(waiting_, waiting_ + kWords, 0);
  records_ = merges_ = slowLooks_ = 0;
  bufferStart_ = bufferEnd_ = 0;
}

std::int64_t Floor::outcome(std::int64_t start, std::uint32_t id) const {
  const std::int64_t* at = std::lower_bound(startPos_, startPos_ + startCount_, start);
  if (at == startPos_ + startCount_ || *at != start) return -2;
  const std::int32_t s = static_cast<std::int32_t>(at - startPos_);
  const Outcome* first = outcomes_ + outcomeBegin_[s];
  const Outcome* last = outcomes_ + outcomeBegin_[s + 1];
  const Outcome* o =
      std::lower_bound(first, last, id, [](const Outcome& x, std::uint32_t key) { return x.id < key; });
  return o != last && o->id == id ? o->pos : -2;
}

std::uint64_t Floor::digest(std::int32_t& found) const {
  std::uint64_t digest = 0xCBF29CE484222325u;
  found = 0;
  for (std::int32_t k = 0; k < outcomeCount_; ++k) {
    const Outcome& o = outcomes_[k];
    found += o.pos >= 0;
    for (std::uint64_t v : {static_cast<std::uint64_t>(startPos_[o.start]), std::uint64_t{o.id},
                            static_cast<std::uint64_t>(o.pos)}) {
      digest = (digest ^ v) * 0x100000001B3u;
    }
  }
  return digest;
}

// A start's walk: one group of place 1 at its first record, and its
// searches.
void Floor::begin(std::int32_t s) {
  done_[s] = false;
  nextInGroup_[s] = -1;
  groups_[s] = Group{0, s, s, -1, -1};
  walks_[s] = Walk{0, 0, s, -1, 1};
  groupTable_.insert(groupKey(s, 0), s);
  for (std::int32_t k = outcomeBegin_[s]; k < outcomeBegin_[s + 1]; ++k) {
    nextOutcome_[k] = -1;
    pending_[k] = Pending{outcomes_[k].id, k, k, walks_[s].firstPending};
    walks_[s].firstPending = k;
    pendingTable_.insert(pendingKey(s, outcomes_[k].id), k);
  }
}

// Two walks reach the same record and go on as one: the one with fewer
// starts moves into the other, its groups keeping their places.
Floor::Slot Floor::merge(Slot a, Slot b) {
  ++merges_;
  if (walks_[b.walk].size > walks_[a.walk].size) std::swap(a, b);
  Walk& big = walks_[a.walk];
  Walk& small = walks_[b.walk];
  // The place of offset 0 at this record, in each walk.
  const std::int32_t bigBase = a.place - big.lowest;
  const std::int32_t smallBase = b.place - small.lowest;
  for (std::int32_t g = small.firstGroup; g >= 0;) {
    Group& group = groups_[g];
    const std::int32_t next = group.next;
    groupTable_.erase(groupKey(b.walk, group.offset));
    const std::int32_t offset = smallBase + group.offset - bigBase;
    const std::int32_t same = groupTable_.find(groupKey(a.walk, offset));
    if (same >= 0) {
      nextInGroup_[groups_[same].lastStart] = group.firstStart;
      groups_[same].lastStart = group.lastStart;
    } else {
      group.offset = offset;
      group.prev = -1;
      group.next = big.firstGroup;
      if (group.next >= 0) groups_[group.next].prev = g;
      big.firstGroup = g;
      groupTable_.insert(groupKey(a.walk, offset), g);
      big.lowest = std::min(big.lowest, offset);
      big.highest = std::max(big.highest, offset);
    }
    g = next;
  }
  small.firstGroup = -1;
  for (std::int32_t p = small.firstPending; p >= 0;) {
    Pending& list = pending_[p];
    const std::int32_t next = list.nextOfWalk;
    if (list.first >= 0) {
      pendingTable_.erase(pendingKey(b.walk, list.id));
      const std::int32_t same = pendingTable_.find(pendingKey(a.walk, list.id));
      if (same >= 0) {
        nextOutcome_[pending_[same].last] = list.first;
        pending_[same].last = list.last;
      } else {
        list.nextOfWalk = big.firstPending;
        big.firstPending = p;
        pendingTable_.insert(pendingKey(a.walk, list.id), p);
      }
    }
    p = next;
  }
  small.firstPending = -1;
  big.size += small.size;
  return Slot{a.walk, static_cast<std::uint16_t>(bigBase + big.lowest),
              static_cast<std::uint16_t>(big.highest - big.lowest)};
}

// The walk reads a record with the ID: it is the outcome of each search for
// the ID that the walk has taken in and whose own walk goes on.
void Floor::settle(std::int32_t walk, std::uint32_t id, std::int64_t pos) {
  const std::uint64_t key = pendingKey(walk, id);
  const std::int32_t p = pendingTable_.find(key);
  if (p < 0) return;
  for (std::int32_t k = pending_[p].first; k >= 0; k = nextOutcome_[k]) {
    if (!done_[outcomes_[k].start]) outcomes_[k].pos = pos;
  }
  pending_[p].first = -1;
  pendingTable_.erase(key);
}

void Floor::endGroup(std::int32_t walk, std::int32_t g) {
  Group& group = groups_[g];
  for (std::int32_t s = group.firstStart; s >= 0; s = nextInGroup_[s]) done_[s] = true;
  groupTable_.erase(groupKey(walk, group.offset));
  if (group.prev >= 0) {
    groups_[group.prev].next = group.next;
  } else {
    walks_[walk].firstGroup = group.next;
  }
  if (group.next >= 0) groups_[group.next].prev = group.prev;
}

void Floor::endWalk(std::int32_t walk) {
  while (walks_[walk].firstGroup >= 0) endGroup(walk, walks_[walk].firstGroup);
}

void Floor::bounds(std::int32_t walk) {
  Walk& w = walks_[walk];
  w.lowest = INT32_MAX;
  w.highest = INT32_MIN;
  for (std::int32_t g = w.firstGroup; g >= 0; g = groups_[g].next) {
    w.lowest = std::min(w.lowest, groups_[g].offset);
    w.highest = std::max(w.highest, groups_[g].offset);
  }
}

bool Floor::endsAt(Slot& slot, std::uint32_t count) {
  ++slowLooks_;
  Walk& w = walks_[slot.walk];
  const std::int32_t base = slot.place - w.lowest;
  bool ended = false;
  for (std::uint32_t place : {count, kMaxPlace}) {
    const std::int32_t g = groupTable_.find(groupKey(slot.walk, static_cast<std::int32_t>(place) - base));
    if (g >= 0) {
      endGroup(slot.walk, g);
      ended = true;
    }
  }
  if (w.firstGroup < 0) return false;
  if (ended) {
    bounds(slot.walk);
    slot.place = static_cast<std::uint16_t>(base + w.lowest);
    slot.span = static_cast<std::uint16_t>(w.highest - w.lowest);
  }
  return true;
}

// Reads from pos on over the positions where walks wait, as long as no gap
// between them is wider than kGap (at least a page, at most the buffer),
// so that the holes between the spans where walks wait are not read.
void Floor::refill(Input& in, std::int64_t pos) {
  std::int64_t reach = pos + kRecordHeader;
  const std::int64_t i = pos & kMask;
  std::int64_t w = i / 64;
  std::int64_t wordPos = pos - i % 64;
  std::uint64_t bits = waiting_[w] & (~std::uint64_t{0} << (i % 64));
  // Gaps inside a word are narrower than kGap: only the first and last
  // waiting position of each word count.
  for (;;) {
    if (bits != 0) {
      const std::int64_t first = wordPos + lowestBit(bits);
      const std::int64_t last = wordPos + 63 - highestBit(bits);
      if (first > reach + kGap) break;
      reach = last + kRecordHeader;
      if (reach - pos >= kBuffer) break;
    }
    wordPos += 64;
    if (wordPos > reach + kGap || wordPos - pos >= kWindow) break;
    w = (w + 1) & (kWords - 1);
    bits = waiting_[w];
  }
  const std::int64_t length = std::min(std::max(reach - pos, kLeastRead), kBuffer);
  bufferStart_ = pos;
  bufferEnd_ = pos + in.read(pos, buffer_, length);
}

// Starts whose first record lies before base + kStartsAhead join the
// window, before any walk can pass them; returns how many came to wait.
std::int32_t Floor::join(std::int64_t base) {
  std::int32_t joined = 0;
  for (; nextStart_ < startCount_ && startPos_[nextStart_] < base + kStartsAhead; ++nextStart_) {
    const std::int32_t s = nextStart_;
    begin(s);
    const std::int64_t i = startPos_[s] & kMask;
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    if ((waiting_[i / 64] & bit) != 0) {
      slots_[i] = merge(slots_[i], Slot{s, 1, 0});
    } else {
      waiting_[i / 64] |= bit;
      slots_[i] = Slot{s, 1, 0};
      ++joined;
    }
  }
  return joined;
}

void Floor::sweep(Input& in) {
  // The word of the bitmap at hand is held in bits, and base is the
  // position of its bit 0; its copy in waiting_ is brought up to date only
  // where something else looks at it. queued counts the walks waiting.
  nextStart_ = 0;
  std::int64_t base = startCount_ > 0 ? startPos_[0] & ~std::int64_t{63} : 0;
  std::int64_t w = (base & kMask) / 64;
  std::int64_t queued = join(base);
  std::uint64_t bits = waiting_[w];
  std::int64_t joinAt = nextStart_ < startCount_ ? startPos_[nextStart_] - kStartsAhead + 1 : INT64_MAX;
  std::int64_t records = 0;
  std::int64_t bufferStart = 0;
  std::int64_t bufferEnd = 0;
  for (;;) {
    // The lowest position where a walk waits: from the word at hand on,
    // round the window.
    while (bits == 0) {
      if (queued == 0) {
        if (nextStart_ == startCount_) {
          records_ = records;
          return;
        }
        base = startPos_[nextStart_] & ~std::int64_t{63};
      } else {
        waiting_[w] = 0;
        base += 64;
      }
      w = (base & kMask) / 64;
      if (base >= joinAt) {
        queued += join(base);
        joinAt = nextStart_ < startCount_ ? startPos_[nextStart_] - kStartsAhead + 1 : INT64_MAX;
      }
      bits = waiting_[w];
    }
    const std::int64_t pos = base + lowestBit(bits);
    bits &= bits - 1;
    --queued;
    ++records;
    Slot slot = slots_[pos & kMask];

    if (pos + kRecordHeader > bufferEnd) {
      waiting_[w] = bits;
      refill(in, pos);
      bufferStart = bufferStart_;
      bufferEnd = bufferEnd_;
      if (pos + kRecordHeader > bufferEnd) {
        endWalk(slot.walk);  // the file does not hold the header whole
        continue;
      }
    }
    const std::uint8_t* header = buffer_ + (pos - bufferStart);
    const std::uint32_t count = le16(header + 4);
    if (count == 0) {
      endWalk(slot.walk);
      continue;
    }
    const std::uint32_t id = idOf(header);
    const std::uint32_t bit = mix(id) >> 16;
    if ((filter_[bit / 64] >> (bit % 64) & 1) != 0) settle(slot.walk, id, pos);
    const std::uint32_t span = slot.span;
    if (count - slot.place <= span || kMaxPlace - slot.place <= span) {
      if (!endsAt(slot, count)) continue;
    }
    ++slot.place;
    // The walk goes to wait at its next record; a walk already waiting
    // there takes it in.
    const std::int64_t next = pos + kRecordHeader + le16(header + 14);
    const std::int64_t i = next & kMask;
    const std::uint64_t nextBit = std::uint64_t{1} << (i % 64);
    if (i / 64 == w) {
      if ((bits & nextBit) != 0) {
        slots_[i] = merge(slots_[i], slot);
        continue;
      }
      bits |= nextBit;
    } else {
      const std::uint64_t word = waiting_[i / 64];
      if ((word & nextBit) != 0) {
        slots_[i] = merge(slots_[i], slot);
        continue;
      }
      waiting_[i / 64] = word | nextBit;
    }
    slots_[i] = slot;
    ++queued;
  }
}

Floor floor;

// ---------------------------------------------------------------------------
// Plain walks, record by record, for the check

class PlainReader {
 public:
  explicit PlainReader(Input& in) : in_(in) {
#if !defined(_WIN32)
    if (in.size() > 0) {
      void* at = mmap(nullptr, static_cast<std::size_t>(in.size()), PROT_READ, MAP_SHARED, in.fd(), 0);
      if (at != MAP_FAILED) map_ = static_cast<const std::uint8_t*>(at);
    }
#endif
  }
  ~PlainReader() {
#if !defined(_WIN32)
    if (map_ != nullptr) munmap(const_cast<std::uint8_t*>(map_), static_cast<std::size_t>(in_.size()));
#endif
  }
  // The header at pos, or nullptr when the file does not hold it whole.
  const std::uint8_t* header(std::int64_t pos) {
    if (pos < 0 || pos + kRecordHeader > in_.size()) return nullptr;
    if (map_ != nullptr) return map_ + pos;
    if (in_.read(pos, copy_, kRecordHeader) < kRecordHeader) return nullptr;
    return copy_;
  }

 private:
  Input& in_;
  const std::uint8_t* map_ = nullptr;
  std::uint8_t copy_[kRecordHeader];
};

// Walks from start record by record, as a search does, until the record
// of each ID is found or the walk ends; the first record with ids[k] goes
// to found[k] (-1 for none). The walk is the same for every ID of the
// track until it meets the ID, so one walk serves the track's searches.
void walk(PlainReader& reader, std::int64_t pos, const std::uint32_t* ids, std::int32_t count,
          std::int64_t* found) {
  std::int32_t left = count;
  for (std::int32_t k = 0; k < count; ++k) found[k] = -1;
  for (std::uint32_t records = 0; left > 0;) {
    const std::uint8_t* header = reader.header(pos);
    if (header == nullptr) return;
    ++records;
    const std::uint32_t recordCount = le16(header + 4);
    if (recordCount == 0) return;
    const std::uint32_t id = idOf(header);
    for (std::int32_t k = 0; k < count; ++k) {
      if (found[k] < 0 && ids[k] == id) {
        found[k] = pos;
        --left;
      }
    }
    pos += kRecordHeader + le16(header + 14);
    if (records == recordCount || records == kMaxPlace) return;
  }
}

// Compares the outcome of every search of every every-th track (counted
// over all images) with a plain walk; returns how many differ.
std::int32_t check(Input& in, std::int32_t every, std::int32_t& checked) {
  PlainReader reader(in);
  std::int32_t wrong = 0;
  checked = 0;
  // The searches of one track stand together.
  for (std::int32_t first = 0, last = 0; first < searchCount; first = last) {
    const Search& s = searches[first];
    for (last = first + 1; last < searchCount && searches[last].image == s.image && searches[last].track == s.track;)
      ++last;
    if ((s.image * kTracks + s.track) % every != 0) continue;
    std::uint32_t ids[kIdsPerTrack];
    std::int64_t walked[kIdsPerTrack];
    for (std::int32_t k = first; k < last; ++k) ids[k - first] = searches[k].id;
    walk(reader, s.start, ids, last - first, walked);
    for (std::int32_t k = first; k < last; ++k) {
      const std::int64_t swept = floor.outcome(s.start, searches[k].id);
      ++checked;
      if (walked[k - first] != swept && ++wrong <= 10) {
        std::fprintf(stderr, "image %d track %d id %08x from %" PRId64 ": walked %" PRId64 ", swept %" PRId64 "\n",
                     s.image, s.track, searches[k].id, s.start, walked[k - first], swept);
      }
    }
  }
  return wrong;
}

// Files of random records for the check: 64 images whose tracks start at
// random places of a region of bytes drawn mostly from 0 to 7 (half of
// them 0), so that nearly every position is a short record with a small
// count field, walks meet all the time at different places and many end
// on their count field.
std::uint64_t randomState = 0;
std::uint32_t nextRandom() {
  randomState = randomState * 6364136223846793005u + 1442695040888963407u;
  return static_cast<std::uint32_t>(randomState >> 33);
}

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

int randomRounds(std::int32_t rounds, std::uint64_t seed, const char* path) {
  constexpr std::int64_t kRegionMax = 96 * 1024;
  static std::uint8_t file[kImageHeader * kImages + kRegionMax];
  randomState = seed;
  std::int64_t checkedAll = 0, foundAll = 0, merges = 0, slow = 0, records = 0;
  for (std::int32_t round = 0; round < rounds; ++round) {
    const std::int64_t region = 2048 + nextRandom() % (kRegionMax - 2048);
    // The region after image 0's header; images 1 to 63 after it, their
    // track offsets pointing back. Some files end inside the last header's
    // reach of the region, so that walks run off the end.
    const std::int64_t regionAt = kImageHeader;
    std::memset(file, 0, sizeof file);
    const std::uint32_t zeros = nextRandom() % 4;
    for (std::int64_t i = 0; i < region; ++i) {
      const std::uint32_t r = nextRandom();
      file[regionAt + i] = (r & 3) <= zeros ? 0 : static_cast<std::uint8_t>(r >> 8 & 7);
    }
    // Half of the files lay records one after another through the region,
    // as a track holds them, with small data of the same bytes: starts on
    // their boundaries share one chain at different places, and end on
    // count fields small and large. IDs that the searches of the first
    // tracks seek are written here and there in all of them.
    static std::int32_t boundaries[kRegionMax / kRecordHeader];
    std::int32_t boundaryCount = 0;
    const bool chained = nextRandom() % 2 == 0;
    const std::uint32_t longest = 1 + nextRandom() % 64;
    for (std::int64_t i = 0; i + kRecordHeader <= region;) {
      std::uint8_t* h = file + regionAt + i;
      if (nextRandom() % 4 == 0) {
        const std::uint32_t t = nextRandom() % 8;
        const bool directory = t == 0 && nextRandom() % 2 == 0;
        h[0] = static_cast<std::uint8_t>(t / 2);
        h[1] = static_cast<std::uint8_t>(t % 2);
        h[2] = static_cast<std::uint8_t>(1 + nextRandom() % 5);
        h[3] = directory ? 1 : 3;
      }
      if (!chained) {
        i += 1 + nextRandom() % 64;
        continue;
      }
      const std::uint32_t kinds[] = {1 + nextRandom() % 8, 1 + nextRandom() % 64, 1 + nextRandom() % 1000, 0xFFFF,
                                     nextRandom() % 50 == 0 ? 0u : 0xFFFFu};
      const std::uint32_t count = kinds[nextRandom() % 5];
      const std::uint32_t length = nextRandom() % longest;
      h[4] = static_cast<std::uint8_t>(count);
      h[5] = static_cast<std::uint8_t>(count >> 8);
      h[14] = static_cast<std::uint8_t>(length);
      h[15] = static_cast<std::uint8_t>(length >> 8);
      boundaries[boundaryCount++] = static_cast<std::int32_t>(i);
      i += kRecordHeader + length;
    }
    const std::int32_t images = 1 + static_cast<std::int32_t>(nextRandom() % kImages);
    // Starts from few places or many: few make walks share their starts.
    const std::uint32_t places = 1 + nextRandom() % static_cast<std::uint32_t>(region);
    const std::uint32_t onBoundaries =
        boundaryCount > 0 ? 1 + nextRandom() % static_cast<std::uint32_t>(boundaryCount) : 0;
    for (std::int32_t k = 0; k < images; ++k) {
      const std::int64_t base = k == 0 ? 0 : regionAt + region + (k - 1) * kImageHeader;
      std::uint8_t* header = file + base;
      const std::int64_t next = k + 1 == images ? -1 : regionAt + region + k * kImageHeader;
      put32(header + 0x1C, next < 0 ? 0x7FFFFFFFu : static_cast<std::uint32_t>(next - base));
      for (std::int32_t t = 0; t < kTracks; ++t) {
        if (nextRandom() % 16 == 0) continue;  // absent
        const std::int64_t at = onBoundaries > 0 && nextRandom() % 8 != 0 ? boundaries[nextRandom() % onBoundaries]
                                                                           : nextRandom() % places;
        put32(header + 0x20 + 4 * t, static_cast<std::uint32_t>(regionAt + at - base));
      }
    }
    std::int64_t size = regionAt + region + (images - 1) * kImageHeader;
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr || std::fwrite(file, 1, static_cast<std::size_t>(size), out) != static_cast<std::size_t>(size) ||
        std::fclose(out) != 0) {
      std::fprintf(stderr, "cannot write %s\n", path);
      return 1;
    }
    Input in;
    if (!in.open(path)) return 1;
    nameSearches(in);
    floor.setUp();
    floor.sweep(in);
    std::int32_t checked = 0;
    const std::int32_t wrong = check(in, 1, checked);
    checkedAll += checked;
    merges += floor.merges();
    slow += floor.slowLooks();
    records += floor.records();
    for (std::int32_t k = 0; k < searchCount; ++k) foundAll += floor.outcome(searches[k].start, searches[k].id) >= 0;
    if (wrong > 0) {
      std::fprintf(stderr, "round %d: %d of %d searches differ (file kept: %s)\n", round, wrong, checked, path);
      return 1;
    }
  }
  std::printf("random files: %d rounds, %" PRId64 " searches (%" PRId64 " found), %" PRId64 " records, %" PRId64
              " merges, %" PRId64 " looks at ends: none differs\n",
              rounds, checkedAll, foundAll, records, merges, slow);
  return 0;
}

int usage(const char* name) {
  std::fprintf(stderr,
               "usage: %s [--rounds N] [--check [EVERY]] file.d88\n"
               "       %s --random ROUNDS SEED scratch.d88\n",
               name, name);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 1;
  std::int32_t checkEvery = 0;
  const char* path = nullptr;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--rounds") == 0 && a + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++a]));
    } else if (std::strcmp(argv[a], "--random") == 0 && a + 3 < argc && a == 1 && argc == 5) {
      return randomRounds(std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10), argv[4]);
    } else if (std::strcmp(argv[a], "--check") == 0) {
      checkEvery = 1;
      if (a + 1 < argc && argv[a + 1][0] >= '1' && argv[a + 1][0] <= '9') checkEvery = std::atoi(argv[++a]);
    } else if (path == nullptr && argv[a][0] != '-') {
      path = argv[a];
    } else {
      return usage(argv[0]);
    }
  }
  if (path == nullptr) return usage(argv[0]);
  Input in;
  if (!in.open(path)) {
    std::fprintf(stderr, "%s: cannot open %s\n", argv[0], path);
    return 1;
  }
  double best = 0;
  std::int64_t reads = 0, bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    in.resetCounts();
    const auto t0 = std::chrono::steady_clock::now();
    nameSearches(in);
    floor.setUp();
    floor.sweep(in);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r == 0 || seconds < best) best = seconds;
    reads = in.reads();
    bytes = in.bytes();
  }
  std::int32_t found = 0;
  const std::uint64_t digest = floor.digest(found);
  const double ns = floor.records() > 0 ? best * 1e9 / static_cast<double>(floor.records()) : 0;
  std::printf("searches %" PRId32 " distinct %" PRId32 " found %" PRId32 " records %" PRId64 " merges %" PRId64
              " slow %" PRId64 " reads %" PRId64 " bytes %" PRId64 " seconds %.4f ns/record %.2f digest %016" PRIx64
              "\n",
              searchCount, floor.outcomeCount(), found, floor.records(), floor.merges(), floor.slowLooks(), reads, bytes, best, ns,
              digest);
  if (checkEvery > 0) {
    std::int32_t checked = 0;
    const std::int32_t wrong = check(in, checkEvery, checked);
    std::printf("checked %" PRId32 " searches (one track in %" PRId32 "): %" PRId32 " differ\n", checked,
                checkEvery, wrong);
    if (wrong > 0) return 1;
  }
  return 0;
}
