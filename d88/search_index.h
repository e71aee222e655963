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

#include <cstdint>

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

// Reads the header of the record at a position of the file; false when the
// file does not hold all of its bytes. readCost tells what the reads made
// so far have cost, in units of one header looked at in memory.
class RecordReader {
 public:
  virtual bool readRecordHeader(std::int64_t pos, RecordHeader& header) = 0;
  virtual std::int64_t readCost() const = 0;

 protected:
  ~RecordReader() = default;
};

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
  // call goes on where this one stopped). See RecordReader for the cost.
  enum class Build { Built, Paused };
  Build proceed(RecordReader& reader, std::int64_t maxCost);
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
  // A merged walk: where its next record is, how many records it has read,
  // how many starts it took in, and its groups.
  struct Walk {
    std::int64_t pos;
    std::int32_t records;
    std::int32_t size;
    std::int32_t firstGroup;
    std::int32_t nextAtPos;  // next walk waiting at the same position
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
    std::int32_t walk;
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

  void queueWalk(std::int32_t walk);
  // Takes all walks waiting at the lowest position; -1 when none waits.
  std::int32_t takeWalksAtLowest();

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
  // The walks waiting at a position of the window, by the position modulo
  // kWindow: the first of them (the rest follow nextAtPos), which holds
  // only while the slot's bit in waiting_ is set; and a bit for each word
  // of waiting_ that is not 0.
  std::int32_t atPos_[kWindow];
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

}  // namespace d88
