// Outcomes of sector searches for every track of a D88 file, found in one
// pass over the records that the searches walk.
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
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace d88 {

// What a sector search reads of one record: the sector ID (C, H, R, N), the
// count field and the length of the data that follows the header.
struct RecordHeader {
  std::uint8_t id[4];
  std::int32_t count;
  std::int32_t dataLength;
};

// Size of the header in front of every record's data.
constexpr std::int32_t kRecordHeaderSize = 16;

// A track holds at most as many records as its count field can say: a
// sector search ends after the record at this place of its walk.
constexpr std::int32_t kMaxTrackRecords = 65535;

// A reader of record headers for the pass is any type with
//   bool readRecordHeader(std::int64_t pos, RecordHeader& header);
//   std::int64_t readCost() const;
// readRecordHeader reads the header of the record at a position of the file,
// false when the file does not hold all of its bytes; readCost tells what
// the reads made so far have cost, in units of one header looked at in
// memory. It is a template parameter, not a virtual call: the pass reads a
// header for every record it takes, and the call is then inlined.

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
  // call goes on where this one stopped). The cost is looked at every 16
  // records. Defined below, for the reader's calls to be inlined.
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
  // lies at most a record's length after the record being read, so the
  // positions of all waiting walks fit in a window of this many bytes.
  static constexpr std::int32_t kWindow = 1 << 17;
  static constexpr std::int32_t kWindowWords = kWindow / 64;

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

  // Where the sweep is while proceed runs: no walk waits before cursor,
  // queued walks wait in the window (one at a position), and word hand of
  // waiting_ (none when -1) is handBits, not what waiting_ holds.
  struct Sweep {
    std::int64_t cursor;
    std::int32_t queued;
    std::int32_t hand;
    std::uint64_t handBits;
  };
  // Puts the place of a walk that waits with one into its entry.
  inline void syncRecords(std::int32_t walk, std::int32_t place);
  // Makes word the one at hand.
  inline void toHand(Sweep& sweep, std::int32_t word);
  // Puts the walk in the window at pos; place as in proceed.
  inline void queueWalk(Sweep& sweep, std::int32_t walk, std::int64_t pos, std::int32_t place);
  // Takes the walk waiting at the lowest position (merged with the start
  // there, if any), with its position and place; false when none waits.
  inline bool takeWalksAtLowest(Sweep& sweep, std::int32_t& walk, std::int64_t& pos,
                                std::int32_t& place);
  // The place of the walk's next record when it has one group, else -1,
  // from its entry.
  inline std::int32_t placeOf(std::int32_t walk) const;

  bool ready_ = false;
  bool walking_ = false;  // begun, not done
  std::int32_t startCount_ = 0;
  std::int32_t nextStart_ = 0;  // starts before this one have a walk
  std::int32_t queued_ = 0;     // walks waiting in the window
  std::int64_t cursor_ = 0;     // no walk waits before this position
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
  // merge there. And a bit for each word of waiting_ that is not 0.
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
  std::uint64_t waitingWords_[kWindowWords / 64];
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
// The pass, inline: it reads a header and takes a waiting walk for every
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

// The first set bit at index from or above in words[0 .. count), or -1.
inline std::int32_t firstSetBit(const std::uint64_t* words, std::int32_t count, std::int32_t from) {
  for (std::int32_t w = from / 64; w < count; ++w) {
    std::uint64_t bits = words[w];
    if (w == from / 64) bits &= ~std::uint64_t{0} << (from % 64);
    if (bits != 0) return w * 64 + lowestBit(bits);
  }
  return -1;
}

}  // namespace search_detail

inline void SearchIndex::toHand(Sweep& sweep, std::int32_t word) {
  if (sweep.hand == word) return;
  if (sweep.hand >= 0) waiting_[sweep.hand] = sweep.handBits;
  sweep.hand = word;
  sweep.handBits = waiting_[word];
}

inline void SearchIndex::queueWalk(Sweep& sweep, std::int32_t walk, std::int64_t pos,
                                   std::int32_t place) {
  const std::int32_t slot = static_cast<std::int32_t>(pos & (kWindow - 1));
  const std::int32_t word = slot / 64;
  const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
  std::uint64_t& bits = word == sweep.hand ? sweep.handBits : waiting_[word];
  // A slot holds a walk only while its bit is set.
  if ((bits & bit) != 0) {
    // Another walk waits there already: from here on they are one. Their
    // places go into their entries for the merge.
    const std::int32_t other = slotWalk(slots_[slot]);
    syncRecords(other, slotPlace(slots_[slot]));
    syncRecords(walk, place);
    const std::int32_t merged = merge(other, walk);
    slots_[slot] = packSlot(merged, placeOf(merged));
    return;
  }
  slots_[slot] = packSlot(walk, place);
  bits |= bit;
  waitingWords_[word / 64] |= std::uint64_t{1} << (word % 64);
  ++sweep.queued;
}

inline void SearchIndex::syncRecords(std::int32_t walk, std::int32_t place) {
  if (place >= 0) walks_[walk].records = place - groups_[walks_[walk].firstGroup].offset;
}

inline std::int32_t SearchIndex::placeOf(std::int32_t walk) const {
  const Walk& w = walks_[walk];
  const Group& first = groups_[w.firstGroup];
  return first.next < 0 ? w.records + first.offset : -1;
}

inline bool SearchIndex::takeWalksAtLowest(Sweep& sweep, std::int32_t& walk, std::int64_t& pos,
                                           std::int32_t& place) {
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
  // The slot of the lowest waiting position: the first one at or after the
  // cursor's slot, going round the window.
  std::int32_t slot = -1;
  std::int64_t queuedPos = kNone;
  if (sweep.queued > 0) {
    const std::int32_t from = static_cast<std::int32_t>(sweep.cursor & (kWindow - 1));
    toHand(sweep, from / 64);
    const std::uint64_t here = sweep.handBits & (~std::uint64_t{0} << (from % 64));
    if (here != 0) {
      slot = from / 64 * 64 + search_detail::lowestBit(here);
    } else {
      std::int32_t word = from / 64 + 1 < kWindowWords
                              ? search_detail::firstSetBit(waitingWords_, kWindowWords / 64, from / 64 + 1)
                              : -1;
      if (word < 0) word = search_detail::firstSetBit(waitingWords_, kWindowWords / 64, 0);
      toHand(sweep, word);
      slot = word * 64 + search_detail::lowestBit(sweep.handBits);
    }
    queuedPos = sweep.cursor + ((slot - from) & (kWindow - 1));
  }
  const std::int64_t startPos = nextStart_ < startCount_ ? startPos_[nextStart_] : kNone;
  pos = std::min(queuedPos, startPos);
  if (pos == kNone) return false;
  sweep.cursor = pos;
  if (queuedPos != pos) {
    // Each start's walk begins when the records reach its position.
    walk = nextStart_++;
    place = placeOf(walk);
    return true;
  }
  const std::uint32_t at = slots_[slot];
  sweep.handBits &= ~(std::uint64_t{1} << (slot % 64));
  if (sweep.handBits == 0) waitingWords_[slot / 4096] &= ~(std::uint64_t{1} << (slot / 64 % 64));
  --sweep.queued;
  walk = slotWalk(at);
  place = slotPlace(at);
  if (startPos != pos) return true;
  // A start meets a waiting walk here: they merge.
  syncRecords(walk, place);
  walk = merge(walk, nextStart_++);
  place = placeOf(walk);
  return true;
}

template <class Reader>
SearchIndex::Build SearchIndex::proceed(Reader& reader, std::int64_t maxCost) {
  if (ready_ || !walking_) return Build::Built;

  // Records in the order of their positions: a walk's next record always
  // lies after its last one, so every walk that reaches a record is at hand
  // when it is read. A walk of one group (nearly every walk) carries its
  // place in the slot where it waits: an ordinary record then touches only
  // the slots and the header, both in the order of the file, and the walk's
  // own entry only at a merge, at an ID that some search seeks, and at its
  // end. The cost is looked at every 16 records.
  // The sweep's state is held in locals while it runs, the word of the
  // bitmap at hand too, so that taking a walk and queueing the next wait
  // on no store of the record before.
  Sweep sweep{cursor_, queued_, -1, 0};
  auto leave = [this, &sweep] {
    if (sweep.hand >= 0) waiting_[sweep.hand] = sweep.handBits;
    cursor_ = sweep.cursor;
    queued_ = sweep.queued;
  };
  const std::int64_t costBefore = reader.readCost();
  std::int64_t reads = 0;
  for (;;) {
    if ((++reads & 15) == 0 && reader.readCost() - costBefore > maxCost) {
      leave();
      return Build::Paused;
    }
    std::int32_t walk;
    std::int64_t pos;
    std::int32_t place;  // of the record at pos, for a walk of one group; else -1
    if (!takeWalksAtLowest(sweep, walk, pos, place)) break;
    // The walk reads on as long as its next record lies before every
    // other walk's and the next start: while no other walk waits, it needs
    // neither the window nor a merge.
    for (;;) {
      RecordHeader header;
      if (!reader.readRecordHeader(pos, header) || header.count == 0) {
        // The walk ends before this record: it is not compared.
        Walk& w = walks_[walk];
        for (std::int32_t g = w.firstGroup; g >= 0; g = groups_[g].next) {
          endGroup(g);
          eraseGroup(walk, groups_[g].offset);
        }
        w.firstGroup = -1;
        break;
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
          break;
        }
        ++place;
      } else {
        Walk& w = walks_[walk];
        const std::int32_t countEnds = header.count - 1 - w.records;
        const std::int32_t limitEnds = kMaxTrackRecords - 1 - w.records;
        stopGroupAt(walk, countEnds);
        if (limitEnds != countEnds) stopGroupAt(walk, limitEnds);
        if (w.firstGroup < 0) break;
        ++w.records;
        place = placeOf(walk);
      }
      pos += kRecordHeaderSize + header.dataLength;
      if (sweep.queued == 0 && (nextStart_ == startCount_ || pos < startPos_[nextStart_])) {
        if ((++reads & 15) == 0 && reader.readCost() - costBefore > maxCost) {
          queueWalk(sweep, walk, pos, place);
          leave();
          return Build::Paused;
        }
        // No walk waits in the window, so the cursor may move on to any
        // record.
        sweep.cursor = pos;
        continue;
      }
      queueWalk(sweep, walk, pos, place);
      break;
    }
  }
  leave();
  walking_ = false;
  ready_ = true;
  return Build::Built;
}

}  // namespace d88
