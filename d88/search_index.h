// Outcomes of sector searches for every track of a D88 file, found in one
// pass over the records that the searches walk.
//
// What it is for. A sector search walks a track's records from the first
// until it meets the ID sought, which costs nothing on a real disk (a few
// dozen records a track). A hostile file costs far more: the chains of
// records of its 10,432 tracks (64 images of 163 data tracks) can each run
// 65,535 records long through the same bytes, so that walking each of the
// tool's five searches of every track reads billions of headers, though
// the file holds only a few million records. Remembering the outcomes of
// the searches, found in one pass that reads every record once, keeps the
// cost of such a file to what its records are, and the memory fixed.
//
// A search starts at a track's first record and walks the chain of records
// (each one's data is followed by the next header) until it meets the ID
// sought or its walk ends. Which records a walk visits depends only on the
// position it starts from; where it ends depends on the record's place in
// the walk (a record whose place equals its count field is the last one),
// so walks from different starts that meet on one record go on over the
// same records but may end at different ones.
//
// The searches to be made are named beforehand (a few IDs for each start).
// The index walks all starts together, in the order of the records' places
// in the file, so that every record is read once however many walks pass
// over it. Walks that meet on a record go on as one. No record is kept:
// each start keeps only the outcomes of its own searches, and a walk that
// reads a record settles the searches for its ID of every start that the
// walk has taken in and whose own walk goes on. The memory stays small
// however many records the walks read. A search that was not named is not
// known to the index; the reader walks it.
//
// Words used here:
//  - start: the position of a track's first record. Tracks (of one image
//    or of several) with the same first record share a start; each start
//    has its own searches and their outcomes.
//  - walk: the chain of records read on from one or more starts. Each
//    start sets out on a walk of its own; two walks that reach the same
//    record go on from there as one, which holds the starts of both.
//  - place: a record's number on one start's own walk, from 0 at the
//    start. That walk ends after the record whose place is its count field
//    minus 1, or 65,534, and at a record whose count field is 0.
//  - group: the starts of a walk that are at the same place, and so end
//    together. A group's place at a record is the number of records that
//    its walk has read (records) plus the group's offset.
//  - slot: the entry of the window of positions where a walk waits for its
//    next record, by its position modulo the window's size. It holds the
//    walk and, for a walk of one group, its place.
//  - pending: the searches for one ID that one walk has taken in and not
//    settled yet. The first record with that ID that the walk reads settles
//    every one of them whose start's own walk has not ended.
//
// What always holds, checked by assert() where the build keeps it (debug
// builds, and the sanitizer build through D88UNPACK_ASSERTS): the starts are
// in order, each once; a start joins the walks when the sweep reaches the
// 64 positions around it, never later; the record that a waiting walk
// reads next lies after the record being read and inside the window; a
// walk that waits has a group that goes on, at no place past the last that
// a track can have; a walk merges only with another; and every entry of a
// table of slots fits its slot.
//
// For example, three tracks A, B and C start at 100, 200 and 300, and
// every one seeks the ID q:
//   position   100  200  300  400  500
//   ID         a    b    c    q    r
//   count      9    9    3    3    0
//   next at    200  300  400  500  -
// A's walk reaches 200 at place 1, where B starts: one walk from there,
// of two groups ({A} at place 1, {B} at place 0). At 300 C joins it: three
// groups. The record at 300 says 3: {A}, at place 2, ends there, and A's
// search is not there. At 400 the walk reads q: it settles the searches of
// B and C, Found at 400; {B}, at place 2, ends. At 500 the count is 0 and
// the walk ends, C with it. The pass reads five records; walking the
// three searches reads eight.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>

#include "d88/d88_format.h"

namespace d88 {

// A reader of record headers for the pass is any type with
//   bool holdHeader(std::int64_t pos, const std::uint8_t*& bytes,
//                   std::int64_t& first, std::int64_t& last);
//   void countRecords(std::int64_t records);
//   std::int64_t readCost() const;
//   std::int64_t recordCost() const;
// holdHeader makes the header of the record at a position of the file
// readable, false when the file does not hold all of its bytes; bytes then
// holds the file's bytes from position first on, so that the header of
// every position from first to last (pos among them) lies in memory at
// bytes + (position - first), until the next call. countRecords counts
// records that the pass has read; readCost tells what the reads counted so
// far have cost, in units of one header looked at in memory, and
// recordCost what one record of the pass costs in those units. It is a
// template parameter, not a virtual call: the pass calls holdHeader only
// when a record lies outside the bytes that it has, and the call is inlined.

class SearchIndex {
 public:
  // 64 images of 164 tracks each.
  static constexpr std::int32_t kMaxStarts = 64 * 164;

  // Defined out of line: the tables are left untouched until a build uses
  // them.
  SearchIndex();
  SearchIndex(const SearchIndex&) = delete;
  SearchIndex& operator=(const SearchIndex&) = delete;

  // Forgets every outcome.
  void clear();

  // A search to be made: the position of its start and the ID sought (see
  // packId).
  struct Sought {
    std::int64_t start;
    std::uint32_t id;
  };
  // Searches from every start: 64 images of 164 tracks, eight each.
  static constexpr std::int32_t kMaxSought = kMaxStarts * 8;
  // Sets out to find the outcomes of these searches only (at most
  // kMaxSought of them, repeats allowed); every other search is then
  // Unknown. Searches from one start stand together in runs, in any order,
  // and a start may have several runs (one for each image that shares its
  // track); searches after the kMaxStarts-th run are left out. No record is
  // read yet.
  void beginSought(const Sought* sought, std::int32_t count);
  // Goes on with the walks until they are done (Built: the outcomes can be
  // looked up) or the reads have cost more than maxCost (Paused: a later
  // call goes on where this one stopped). Defined below, for the reader's
  // calls to be inlined.
  enum class Build { Built, Paused };
  template <class Reader>
  Build proceed(Reader& reader, std::int64_t maxCost);
  bool ready() const { return ready_; }

  enum class Outcome { Found, NotThere, Unknown };
  // Outcome of the search for id (see packId) from the record at start:
  // Found with the position of the record's header, NotThere, or Unknown
  // when the search was not named.
  Outcome find(std::int64_t start, std::uint32_t id, std::int64_t& recordPos) const;

  // The ID (c, h, r, n) as one number, C in the top byte; false when a part
  // lies outside 0..255, so that no record can hold it.
  static bool packId(std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                     std::uint32_t& id);

 private:
  // Starts whose walks are at the same place of the merged walk, so that
  // they end together: place = record number of the merged walk + offset.
  // The starts of a group follow nextInGroup_.
  struct Group {
    std::int32_t offset;
    std::int32_t walk;
    std::int32_t firstStart;
    std::int32_t lastStart;
    std::int32_t prev;
    std::int32_t next;
  };
  // A merged walk: how many records it has read (while it waits in the
  // window with a place, its slot tells instead), how many starts it took
  // in, and its groups. Where it waits is its slot's position.
  struct Walk {
    std::int32_t records;
    std::int32_t size;
    std::int32_t firstGroup;
    // Bit k is set when one of the walk's groups has had an offset of k
    // modulo 64, and every offset its groups have had lies from
    // lowestOffset to highestOffset: cheap tests before looking a group up.
    std::uint64_t offsetBits;
    std::int32_t lowestOffset;
    std::int32_t highestOffset;
    // The walk's first Pending list, and bit k set when one of its lists is
    // for an ID that hashes to k modulo 64.
    std::int32_t firstPending;
    std::uint64_t pendingBits;
  };
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  static constexpr std::int32_t kGroupSlots = 1 << 15;
  // Walks waiting for their next record, by position: a walk's next record
  // lies at most a record's length after the record being read, and a
  // start joins the walks once the sweep reaches the 64 positions around
  // it, so the positions of all waiting walks fit in a window of this many
  // bytes.
  static constexpr std::int32_t kWindow = 1 << 17;
  static constexpr std::int32_t kWindowWords = kWindow / 64;
  static_assert(kWindow >= 64 + kRecordHeaderSize + 0xFFFF, "a walk's next record lies in the window");

  // A table of 64-bit slots, key << kValueBits | value, found by linear
  // probing from the slot that the key hashes to; a value has kValueBits
  // bits and a key at most 63 - kValueBits.
  template <std::int32_t kSlots, int kValueBits>
  struct SlotTable {
    std::uint64_t slots[kSlots];
    void clear();
    std::int32_t find(std::uint64_t key) const;  // -1 when absent
    void insert(std::uint64_t key, std::int32_t value);
    void erase(std::uint64_t key);
  };

  // A sought search: its start (index), the ID, and the position of the
  // first record with the ID on its walk, -1 for none. Held in the order of
  // starts, then IDs, for lookups.
  struct SoughtOutcome {
    std::int32_t start;
    std::uint32_t id;
    std::int64_t recordPos;
  };
  // The searches of one ID that one walk has taken in and not settled yet: a
  // list of outcomes, the walk's next such list.
  struct Pending {
    std::uint32_t id;
    std::int32_t first;
    std::int32_t last;
    std::int32_t nextOfWalk;
  };
  static constexpr std::int32_t kPendingSlots = 1 << 17;

  // Sets up a walk for each of the first startCount entries of startPos_,
  // which are in order and each once.
  void setUp(std::int32_t startCount);
  // Settles the walk's searches for id, which the walk's bits say it may
  // have.
  void settle(std::uint32_t id, std::int32_t walk, std::int64_t pos);
  void movePending(std::int32_t from, std::int32_t to);
  std::int32_t merge(std::int32_t a, std::int32_t b);
  void endGroup(std::int32_t group);
  void stopGroupAt(std::int32_t walk, std::int32_t offset);

  std::int32_t findGroup(std::int32_t walk, std::int32_t offset) const;
  void insertGroup(std::int32_t walk, std::int32_t offset, std::int32_t group);
  void eraseGroup(std::int32_t walk, std::int32_t offset);
  void linkGroup(std::int32_t walk, std::int32_t group);
  void unlinkGroup(std::int32_t group);

  // Ends every group of the walk: its next record is not there.
  void endWalk(std::int32_t walk);
  // Starts whose first record lies before limit join the walks waiting in
  // the window (merging with a walk that waits there); returns how many
  // came to wait. No word of waiting_ may be at hand.
  std::int32_t join(std::int64_t limit);
  // Puts the walk's place at the record where it waits into its entry
  // (place as in a slot: -1 when its entry holds it already).
  inline void syncRecords(std::int32_t walk, std::int32_t place);
  // The place of the walk's next record when it has one group, else -1,
  // from its entry.
  inline std::int32_t placeOf(std::int32_t walk) const;
  // Two walks come to wait at one slot: from there on they are one.
  inline void mergeAt(std::int32_t slot, std::int32_t walk, std::int32_t place);

  bool ready_ = false;
  bool walking_ = false;  // begun, not done
  std::int32_t startCount_ = 0;
  std::int32_t nextStart_ = 0;  // starts before this one have joined
  std::int32_t queued_ = 0;     // walks waiting in the window
  // The position of the sweep's word of waiting_: no walk waits before it,
  // and every start before the word's end has joined.
  std::int64_t base_ = 0;
  std::int32_t outcomeCount_ = 0;

  // Left uninitialised: each build sets up what it uses.
  std::int64_t startPos_[kMaxStarts];
  std::int32_t nextInGroup_[kMaxStarts];
  Walk walks_[kMaxStarts];
  Group groups_[kMaxStarts];
  // The walk waiting at a position of the window, by the position modulo
  // kWindow, which a slot holds only while its bit in waiting_ is set, and
  // its place, which its entry does not hold while it waits (-1: its entry
  // does): walk << 17 | place + 1. Walks that come to wait at one position
  // merge there.
  static_assert(kMaxStarts <= 1 << 15, "a slot holds a walk in 15 bits");
  static_assert(kMaxTrackRecords <= 1 << 17, "a slot holds a place + 1 in 17 bits");
  static std::uint32_t packSlot(std::int32_t walk, std::int32_t place) {
    return static_cast<std::uint32_t>(walk) << 17 | static_cast<std::uint32_t>(place + 1);
  }
  static std::int32_t slotWalk(std::uint32_t slot) { return static_cast<std::int32_t>(slot >> 17); }
  static std::int32_t slotPlace(std::uint32_t slot) {
    return static_cast<std::int32_t>(slot & 0x1FFFF) - 1;
  }
  std::uint32_t slots_[kWindow];
  std::uint64_t waiting_[kWindowWords];
  SlotTable<kGroupSlots, 14> groupSlots_;  // (walk, offset) -> group
  // Bit k set when a sought ID hashes to k: most records of a hostile file
  // are passed over after one look at it.
  static constexpr std::int32_t kSoughtBits = 1 << 16;
  // The outcomes in the order of starts and IDs, where each start's begin,
  // the next outcome in a Pending list, which starts' walks have ended, the
  // Pending lists by (walk, ID), and the bits of the sought IDs.
  SoughtOutcome outcomes_[kMaxSought];
  std::int32_t outcomeBegin_[kMaxStarts + 1];
  std::int32_t placeNext_[kMaxStarts];  // while the outcomes are put in order
  std::int32_t nextOutcome_[kMaxSought];
  bool done_[kMaxStarts];
  Pending pending_[kMaxSought];
  SlotTable<kPendingSlots, 17> pendingSlots_;
  std::uint64_t soughtBits_[kSoughtBits / 64];
};

// ---------------------------------------------------------------------------
// The pass, inline: it takes a waiting walk and reads a header for every
// record.

namespace search_detail {

inline std::uint32_t mix(std::uint64_t key) {
  key *= 0x9E3779B97F4A7C15u;
  return static_cast<std::uint32_t>(key >> 32);
}

// Index of the lowest set bit of a word that is not 0.
inline int lowestBit(std::uint64_t word) {
#if defined(__GNUC__)
  // One instruction where the compiler has it: the pass takes a waiting
  // walk for every record it reads.
  return __builtin_ctzll(word);
#else
  static constexpr int kTable[64] = {
      0,  1,  48, 2,  57, 49, 28, 3,  61, 58, 50, 42, 38, 29, 17, 4,  62, 55, 59, 36, 53, 51,
      43, 22, 45, 39, 33, 30, 24, 18, 12, 5,  63, 47, 56, 27, 60, 41, 37, 16, 54, 35, 52, 21,
      44, 32, 23, 11, 46, 26, 40, 15, 34, 20, 31, 10, 25, 14, 19, 9,  13, 8,  7,  6};
  return kTable[((word & (~word + 1)) * 0x03F79D71B4CB0A89u) >> 58];
#endif
}

}  // namespace search_detail

inline void SearchIndex::syncRecords(std::int32_t walk, std::int32_t place) {
  if (place >= 0) walks_[walk].records = place - groups_[walks_[walk].firstGroup].offset;
}

inline std::int32_t SearchIndex::placeOf(std::int32_t walk) const {
  const Walk& w = walks_[walk];
  const Group& first = groups_[w.firstGroup];
  return first.next < 0 ? w.records + first.offset : -1;
}

inline void SearchIndex::mergeAt(std::int32_t slot, std::int32_t walk, std::int32_t place) {
  // Their places go into their entries for the merge.
  const std::int32_t other = slotWalk(slots_[slot]);
  syncRecords(other, slotPlace(slots_[slot]));
  syncRecords(walk, place);
  const std::int32_t merged = merge(other, walk);
  slots_[slot] = packSlot(merged, placeOf(merged));
}

template <class Reader>
SearchIndex::Build SearchIndex::proceed(Reader& reader, std::int64_t maxCost) {
  if (ready_ || !walking_) return Build::Built;

  // One sweep over the records in the order of their positions: a walk's
  // next record always lies after its last one, so every walk that reaches
  // a record waits for it in the window when the sweep gets there. The
  // sweep takes the lowest waiting position from the word of waiting_ at
  // hand, which it holds in bits (its copy in waiting_ is brought up to
  // date when the sweep leaves it), and base is that word's position. A
  // walk of one group (nearly every walk) carries its place in the slot
  // where it waits: an ordinary record then touches only the bitmap, the
  // slot and the header, all in the order of the file, and the walk's own
  // entry only at a merge, at an ID that some search seeks, and at its end.
  // Headers are read from the bytes that the reader holds; the reader is
  // asked again only for a record outside them, and the records read are
  // counted at that call, so that the cost is looked at there and the
  // sweep knows how many more records it may read before it pauses.
  constexpr std::int64_t kWordMask = kWindow - 64;
  std::int64_t base = base_;
  std::int32_t word = static_cast<std::int32_t>((base & kWordMask) / 64);
  std::uint64_t bits = waiting_[word];
  std::int32_t queued = queued_;
  std::int64_t nextStartPos =
      nextStart_ < startCount_ ? startPos_[nextStart_] : std::numeric_limits<std::int64_t>::max();

  const std::int64_t costBefore = reader.readCost();
  const std::int64_t recordCost = reader.recordCost();
  std::int64_t records = 0;  // read and not counted yet
  std::int64_t mayRead = 0;  // before the cost goes past maxCost
  auto count = [&] {
    reader.countRecords(records);
    records = 0;
    const std::int64_t spent = reader.readCost() - costBefore;
    mayRead = spent > maxCost ? -1 : (maxCost - spent) / recordCost;
  };
  count();
  const std::uint8_t* bytes = nullptr;
  std::int64_t first = 0;
  std::int64_t last = -1;

  for (;;) {
    while (bits == 0) {
      waiting_[word] = 0;
      if (queued == 0) {
        if (nextStart_ == startCount_) {
          reader.countRecords(records);
          base_ = base;
          queued_ = 0;
          walking_ = false;
          ready_ = true;
          return Build::Built;
        }
        // No walk waits: the sweep goes on at the next start.
        base = nextStartPos & ~std::int64_t{63};
      } else {
        base += 64;
      }
      word = static_cast<std::int32_t>((base & kWordMask) / 64);
      if (nextStartPos < base + 64) {
        queued += join(base + 64);
        nextStartPos = nextStart_ < startCount_ ? startPos_[nextStart_]
                                                : std::numeric_limits<std::int64_t>::max();
      }
      bits = waiting_[word];
    }
    if (records > mayRead) {
      count();
      if (records > mayRead) {
        waiting_[word] = bits;
        base_ = base;
        queued_ = queued;
        return Build::Paused;
      }
    }
    const std::int64_t pos = base + search_detail::lowestBit(bits);
    bits &= bits - 1;
    --queued;
    ++records;
    assert(queued >= 0 && "every walk taken from the window waited there");
    const std::int32_t at = static_cast<std::int32_t>(pos & (kWindow - 1));
    const std::int32_t walk = slotWalk(slots_[at]);
    std::int32_t place = slotPlace(slots_[at]);  // of the record, for a walk of one group
    assert(walk >= 0 && walk < startCount_ && walks_[walk].firstGroup >= 0 &&
           "a walk that waits has a group whose walk goes on");
    assert(place < kMaxTrackRecords && "no walk goes on past the last place of a track");
    if (pos < first || pos > last) {
      const bool held = reader.holdHeader(pos, bytes, first, last);
      count();
      if (!held) {
        // The file does not hold the header whole: the walk ends before
        // this record, which is not compared.
        first = 0;
        last = -1;
        endWalk(walk);
        continue;
      }
    }
    RecordHeader header;
    decodeRecordHeader(bytes + (pos - first), header);
    if (header.count == 0) {
      endWalk(walk);
      continue;
    }
    const std::uint32_t id = static_cast<std::uint32_t>(header.id[0]) << 24 |
                             static_cast<std::uint32_t>(header.id[1]) << 16 |
                             static_cast<std::uint32_t>(header.id[2]) << 8 | header.id[3];
    // Most records of a hostile file have an ID that no search seeks: one
    // look at the bits of all sought IDs tells, then one at the walk's.
    const std::uint32_t hash = search_detail::mix(id);
    const std::uint32_t bit = hash >> 16;
    if ((soughtBits_[bit / 64] >> (bit % 64) & 1) != 0 &&
        (walks_[walk].pendingBits >> (hash & 63) & 1) != 0) {
      settle(id, walk, pos);
    }
    // Walks end after the record whose place (counted from 0) is its count
    // field minus one, and after the last place a track can have.
    if (place >= 0) {
      if (place == header.count - 1 || place == kMaxTrackRecords - 1) {
        stopGroupAt(walk, groups_[walks_[walk].firstGroup].offset);
        continue;
      }
      ++place;
    } else {
      Walk& w = walks_[walk];
      const std::int32_t countEnds = header.count - 1 - w.records;
      const std::int32_t limitEnds = kMaxTrackRecords - 1 - w.records;
      stopGroupAt(walk, countEnds);
      if (limitEnds != countEnds) stopGroupAt(walk, limitEnds);
      if (w.firstGroup < 0) continue;
      ++w.records;
      place = placeOf(walk);
    }
    // The walk waits for its next record; a walk waiting there already
    // takes it in.
    const std::int64_t next = pos + kRecordHeaderSize + header.dataLength;
    assert(next > pos && next < base + kWindow && "the walk's next record lies ahead, in the window");
    const std::int32_t slot = static_cast<std::int32_t>(next & (kWindow - 1));
    const std::uint64_t nextBit = std::uint64_t{1} << (slot % 64);
    if (slot / 64 == word) {
      if ((bits & nextBit) != 0) {
        mergeAt(slot, walk, place);
        continue;
      }
      bits |= nextBit;
    } else {
      std::uint64_t& nextWord = waiting_[slot / 64];
      if ((nextWord & nextBit) != 0) {
        mergeAt(slot, walk, place);
        continue;
      }
      nextWord |= nextBit;
    }
    slots_[slot] = packSlot(walk, place);
    ++queued;
  }
}

}  // namespace d88
