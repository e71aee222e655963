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
// The index walks all starts together, in the order of the records' places
// in the file, so that every record is read once however many walks pass
// over it. Walks that meet on a record go on as one; each start remembers
// the stretches of these merged walks that it covers, up to the record where
// its own walk ends. The first record of each ID within a stretch is kept,
// so that a search is a lookup: the first record with the ID in the start's
// stretches, or none.
//
// When the searches to be made are known beforehand (a few IDs for each
// start), the index keeps no records at all: each start keeps only the
// outcomes of its own searches, and a walk that reads a record settles the
// searches for its ID of every start that the walk has taken in. The
// memory then stays small however many records the walks read.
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
  // Records whose ID can be kept: a file of 2 MiB holds fewer record
  // positions than this, so every walk of such a file fits.
  static constexpr std::int64_t kMaxRecords = std::int64_t{1} << 21;

  // Defined out of line: the tables are left untouched until a build uses
  // them.
  SearchIndex();
  SearchIndex(const SearchIndex&) = delete;
  SearchIndex& operator=(const SearchIndex&) = delete;

  // Forgets every outcome.
  void clear();
  // Keeps at most this many records (at most kMaxRecords) from the next
  // build on, so that a full index can be tried with small files.
  void limitRecords(std::int64_t records);

  // Sets out to walk from every start (positions of first records, in any
  // order, at most kMaxStarts of them); no record is read yet.
  void begin(const std::int64_t* starts, std::int32_t count);
  // Goes on with the walks until they are done (Built: the outcomes can be
  // looked up), the records do not fit (Full: nothing is kept), or the
  // reads have cost more than maxCost (Paused: a later call goes on where
  // this one stopped). See RecordReader for the cost.
  enum class Build { Built, Full, Paused };
  Build proceed(RecordReader& reader, std::int64_t maxCost);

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
  // Unknown. Such a build is never Full. Searches from one start stand
  // together in runs, in any order, and a start may have several runs (one
  // for each image that shares its track); searches after the kMaxStarts-th
  // run are left out.
  void beginSought(const Sought* sought, std::int32_t count);
  bool ready() const { return ready_; }

  enum class Outcome { Found, NotThere, Unknown };
  // Outcome of the search for id (see packId) from the record at start:
  // Found with the position of the record's header, NotThere, or Unknown
  // when start was not one of the starts indexed.
  Outcome find(std::int64_t start, std::uint32_t id, std::int64_t& recordPos) const;

  // The ID (c, h, r, n) as one number, C in the top byte; false when a part
  // lies outside 0..255, so that no record can hold it.
  static bool packId(std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                     std::uint32_t& id);

 private:
  // Kept records: the ID, the merged walk (stretch owner) that read it, and
  // its position. Sorted by walk, ID and position for lookups.
  struct Entry {
    std::uint32_t id;
    std::uint32_t walkAndPosHigh;  // walk << 16 | position bits 32..47
    std::uint32_t posLow;
  };
  // A stretch of one merged walk that a start covers: its records from
  // position from to position to, both included.
  struct Stretch {
    std::int64_t from;
    std::int64_t to;
    std::int32_t walk;
    std::int32_t next;  // the start's next stretch, -1 for none
  };
  static constexpr std::int32_t kMaxStretches = 16;
  struct Start {
    std::int32_t nextInGroup;
    std::int32_t firstStretch;
    std::int32_t lastStretch;
    std::int32_t stretchCount;
    bool lost;  // more stretches than kMaxStretches: searched by walking
  };
  // Starts whose walks are at the same place of the merged walk, so that
  // they end together: place = record number of the merged walk + offset.
  struct Group {
    std::int32_t offset;
    std::int32_t walk;
    std::int32_t firstStart;
    std::int32_t lastStart;
    std::int32_t prev;
    std::int32_t next;
  };
  // A merged walk: where its next record is, how many records it has read,
  // the position of the last one, how many starts it took in, its groups,
  // and the record number at which starts last joined it.
  struct Walk {
    std::int64_t pos;
    std::int64_t lastPos;
    std::int32_t records;
    std::int32_t size;
    std::int32_t firstGroup;
    std::int32_t lastJoin;
    std::int32_t nextAtPos;  // next walk waiting at the same position
    // Bit k is set when one of the walk's groups has had an offset of k
    // modulo 64, and every offset its groups have had lies from
    // lowestOffset to highestOffset: cheap tests before looking a group up.
    std::uint64_t offsetBits;
    std::int32_t lowestOffset;
    std::int32_t highestOffset;
    // The ID kept last for this walk, and at which record.
    std::uint32_t lastKeptId;
    std::int32_t lastKeptRecord;
    // Sought searches: the walk's first Pending list, and bit k set when one
    // of its lists is for an ID that hashes to k modulo 64.
    std::int32_t firstPending;
    std::uint64_t pendingBits;
  };
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  static constexpr std::int32_t kGroupSlots = 1 << 15;
  // Recently kept IDs per walk, to skip records that no stretch can need.
  struct Recent {
    std::uint32_t id;
    std::int32_t walk;
    std::int32_t record;
  };
  static constexpr std::int32_t kRecentSlots = 1 << 14;
  static constexpr std::int32_t kRadix = 1 << 16;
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
  void endGroup(std::int32_t group, std::int64_t lastPos);
  void stopGroupAt(std::int32_t walk, std::int32_t offset, std::int64_t pos);
  void openStretch(std::int32_t start, std::int32_t walk, std::int64_t from);
  void closeStretch(std::int32_t start, std::int64_t to);
  bool keep(std::uint32_t id, std::int32_t walk, std::int32_t record, std::int64_t pos);
  void sortEntries();

  std::int32_t findGroup(std::int32_t walk, std::int32_t offset) const;
  void insertGroup(std::int32_t walk, std::int32_t offset, std::int32_t group);
  void eraseGroup(std::int32_t walk, std::int32_t offset);
  void linkGroup(std::int32_t walk, std::int32_t group);
  void unlinkGroup(std::int32_t group);

  void queueWalk(std::int32_t walk);
  // Takes all walks waiting at the lowest position; -1 when none waits.
  std::int32_t takeWalksAtLowest();

  bool ready_ = false;
  bool sought_ = false;  // outcomes of sought searches only
  bool walking_ = false;  // begun, neither done nor full
  std::int64_t capacity_ = kMaxRecords;
  std::int32_t startCount_ = 0;
  std::int64_t entryCount_ = 0;
  std::int32_t nextStart_ = 0;  // starts before this one have a walk
  std::int32_t queued_ = 0;     // walks waiting in the window
  std::int64_t cursor_ = 0;     // no walk waits before this position
  const Entry* sorted_ = nullptr;

  // Left uninitialised: each build sets up what it uses.
  std::int64_t startPos_[kMaxStarts];
  Start starts_[kMaxStarts];
  std::int32_t stretchCount_ = 0;
  Stretch stretches_[kMaxStarts * kMaxStretches];
  Walk walks_[kMaxStarts];
  Group groups_[kMaxStarts];
  // The walks waiting at a position of the window, by the position modulo
  // kWindow: the first of them (the rest follow nextAtPos), which holds
  // only while the slot's bit in waiting_ is set; and a bit for each word
  // of waiting_ that is not 0.
  std::int32_t atPos_[kWindow];
  std::uint64_t waiting_[kWindowWords];
  std::uint64_t waitingWords_[kWindowWords / 64];
  std::int32_t walkBegin_[kMaxStarts + 1];
  SlotTable<kGroupSlots, 14> groupSlots_;  // (walk, offset) -> group
  std::int32_t outcomeCount_ = 0;
  Recent recent_[kRecentSlots];
  std::uint32_t radixCount_[kRadix];
  Entry entries_[kMaxRecords];
  // Bit k set when a sought ID hashes to k: most records of a hostile file
  // are passed over after one look at it.
  static constexpr std::int32_t kSoughtBits = 1 << 16;
  // What a build of sought searches works with: the outcomes in the order
  // of starts and IDs, where each start's begin, the next outcome in a
  // Pending list, which starts' walks have ended, the Pending lists by
  // (walk, ID), and the bits of the sought IDs. Such a build keeps no
  // records, so these tables lie where the records are sorted otherwise.
  struct SoughtTables {
    SoughtOutcome outcomes[kMaxSought];
    std::int32_t outcomeBegin[kMaxStarts + 1];
    std::int32_t nextOutcome[kMaxSought];
    bool done[kMaxStarts];
    Pending pending[kMaxSought];
    SlotTable<kPendingSlots, 17> pendingSlots;
    std::uint64_t soughtBits[kSoughtBits / 64];
  };
  union Scratch {
    Entry entries[kMaxRecords];
    SoughtTables sought;
  };
  Scratch scratch_;
};

}  // namespace d88
