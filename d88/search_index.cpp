#include "d88/search_index.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace d88 {

namespace {

constexpr std::int64_t kOpen = std::numeric_limits<std::int64_t>::max();

std::uint32_t mix(std::uint64_t key) {
  key *= 0x9E3779B97F4A7C15u;
  return static_cast<std::uint32_t>(key >> 32);
}

}  // namespace

SearchIndex::SearchIndex() {}

void SearchIndex::clear() {
  ready_ = false;
  sought_ = false;
  walking_ = false;
  startCount_ = 0;
  entryCount_ = 0;
  sorted_ = nullptr;
}

void SearchIndex::limitRecords(std::int64_t records) {
  capacity_ = records < 0 ? 0 : records > kMaxRecords ? kMaxRecords : records;
}

bool SearchIndex::packId(std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                         std::uint32_t& id) {
  auto inByte = [](std::int32_t v) { return v >= 0 && v <= 255; };
  if (!inByte(c) || !inByte(h) || !inByte(r) || !inByte(n)) return false;
  id = static_cast<std::uint32_t>(c) << 24 | static_cast<std::uint32_t>(h) << 16 |
       static_cast<std::uint32_t>(r) << 8 | static_cast<std::uint32_t>(n);
  return true;
}

// ---------------------------------------------------------------------------
// Tables of slots

template <std::int32_t kSlots, int kValueBits>
void SearchIndex::SlotTable<kSlots, kValueBits>::clear() {
  std::fill(slots, slots + kSlots, kEmpty);
}

template <std::int32_t kSlots, int kValueBits>
std::int32_t SearchIndex::SlotTable<kSlots, kValueBits>::find(std::uint64_t key) const {
  for (std::uint32_t i = mix(key) & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
    if (slots[i] == kEmpty) return -1;
    if (slots[i] >> kValueBits == key) {
      return static_cast<std::int32_t>(slots[i] & ((std::uint64_t{1} << kValueBits) - 1));
    }
  }
}

template <std::int32_t kSlots, int kValueBits>
void SearchIndex::SlotTable<kSlots, kValueBits>::insert(std::uint64_t key, std::int32_t value) {
  std::uint32_t i = mix(key) & (kSlots - 1);
  while (slots[i] != kEmpty) i = (i + 1) & (kSlots - 1);
  slots[i] = key << kValueBits | static_cast<std::uint64_t>(value);
}

template <std::int32_t kSlots, int kValueBits>
void SearchIndex::SlotTable<kSlots, kValueBits>::erase(std::uint64_t key) {
  std::uint32_t i = mix(key) & (kSlots - 1);
  while (slots[i] >> kValueBits != key) {
    if (slots[i] == kEmpty) return;
    i = (i + 1) & (kSlots - 1);
  }
  // Linear probing: move later entries of the run back into the hole, so
  // that every entry stays reachable from its home slot.
  std::uint32_t hole = i;
  for (std::uint32_t j = (i + 1) & (kSlots - 1); slots[j] != kEmpty; j = (j + 1) & (kSlots - 1)) {
    std::uint32_t home = mix(slots[j] >> kValueBits) & (kSlots - 1);
    // The entry at j may fill the hole unless its home lies after the hole
    // (cyclically) and at or before j.
    bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (!stays) {
      slots[hole] = slots[j];
      hole = j;
    }
  }
  slots[hole] = kEmpty;
}

// ---------------------------------------------------------------------------
// Groups by (walk, offset)

namespace {

std::uint64_t groupKey(std::int32_t walk, std::int32_t offset) {
  return static_cast<std::uint64_t>(walk) << 32 | static_cast<std::uint32_t>(offset);
}

}  // namespace

std::int32_t SearchIndex::findGroup(std::int32_t walk, std::int32_t offset) const {
  const Walk& w = walks_[walk];
  if (offset < w.lowestOffset || offset > w.highestOffset) return -1;
  if ((w.offsetBits >> (offset & 63) & 1) == 0) return -1;
  return groupSlots_.find(groupKey(walk, offset));
}

void SearchIndex::insertGroup(std::int32_t walk, std::int32_t offset, std::int32_t group) {
  Walk& w = walks_[walk];
  w.offsetBits |= std::uint64_t{1} << (offset & 63);
  w.lowestOffset = std::min(w.lowestOffset, offset);
  w.highestOffset = std::max(w.highestOffset, offset);
  groupSlots_.insert(groupKey(walk, offset), group);
}

void SearchIndex::eraseGroup(std::int32_t walk, std::int32_t offset) {
  groupSlots_.erase(groupKey(walk, offset));
}

void SearchIndex::linkGroup(std::int32_t walk, std::int32_t group) {
  Group& g = groups_[group];
  g.walk = walk;
  g.prev = -1;
  g.next = walks_[walk].firstGroup;
  if (g.next >= 0) groups_[g.next].prev = group;
  walks_[walk].firstGroup = group;
}

void SearchIndex::unlinkGroup(std::int32_t group) {
  Group& g = groups_[group];
  if (g.prev >= 0) {
    groups_[g.prev].next = g.next;
  } else {
    walks_[g.walk].firstGroup = g.next;
  }
  if (g.next >= 0) groups_[g.next].prev = g.prev;
}

// ---------------------------------------------------------------------------
// Walks waiting for their next record, by position

namespace {

// Index of the lowest set bit of a word that is not 0.
int lowestBit(std::uint64_t word) {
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
std::int32_t firstSetBit(const std::uint64_t* words, std::int32_t count, std::int32_t from) {
  for (std::int32_t w = from / 64; w < count; ++w) {
    std::uint64_t bits = words[w];
    if (w == from / 64) bits &= ~std::uint64_t{0} << (from % 64);
    if (bits != 0) return w * 64 + lowestBit(bits);
  }
  return -1;
}

}  // namespace

void SearchIndex::queueWalk(std::int32_t walk) {
  std::int32_t slot = static_cast<std::int32_t>(walks_[walk].pos & (kWindow - 1));
  // A slot's list is there only while its bit is set.
  const bool taken = (waiting_[slot / 64] >> (slot % 64) & 1) != 0;
  walks_[walk].nextAtPos = taken ? atPos_[slot] : -1;
  atPos_[slot] = walk;
  waiting_[slot / 64] |= std::uint64_t{1} << (slot % 64);
  waitingWords_[slot / 4096] |= std::uint64_t{1} << (slot / 64 % 64);
  ++queued_;
}

std::int32_t SearchIndex::takeWalksAtLowest() {
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
  // The slot of the lowest waiting position: the first one at or after the
  // cursor's slot, going round the window.
  std::int32_t slot = -1;
  std::int64_t queuedPos = kNone;
  if (queued_ > 0) {
    std::int32_t from = static_cast<std::int32_t>(cursor_ & (kWindow - 1));
    std::uint64_t here = waiting_[from / 64] & (~std::uint64_t{0} << (from % 64));
    if (here != 0) {
      slot = from / 64 * 64 + lowestBit(here);
    } else {
      std::int32_t word = from / 64 + 1 < kWindowWords
                              ? firstSetBit(waitingWords_, kWindowWords / 64, from / 64 + 1)
                              : -1;
      if (word < 0) word = firstSetBit(waitingWords_, kWindowWords / 64, 0);
      slot = word * 64 + lowestBit(waiting_[word]);
    }
    queuedPos = cursor_ + ((slot - from) & (kWindow - 1));
  }
  std::int64_t startPos = nextStart_ < startCount_ ? startPos_[nextStart_] : kNone;
  std::int64_t pos = std::min(queuedPos, startPos);
  if (pos == kNone) return -1;
  std::int32_t walks = -1;
  if (queuedPos == pos) {
    walks = atPos_[slot];
    waiting_[slot / 64] &= ~(std::uint64_t{1} << (slot % 64));
    if (waiting_[slot / 64] == 0) {
      waitingWords_[slot / 4096] &= ~(std::uint64_t{1} << (slot / 64 % 64));
    }
    for (std::int32_t w = walks; w >= 0; w = walks_[w].nextAtPos) --queued_;
  }
  if (startPos == pos) {
    // Each start's walk begins when the records reach its position.
    std::int32_t s = nextStart_++;
    walks_[s].nextAtPos = walks;
    walks = s;
  }
  cursor_ = pos;
  return walks;
}

// ---------------------------------------------------------------------------
// Stretches of the starts

void SearchIndex::openStretch(std::int32_t start, std::int32_t walk, std::int64_t from) {
  Start& s = starts_[start];
  if (s.lost) return;
  if (s.lastStretch >= 0 && stretches_[s.lastStretch].to < stretches_[s.lastStretch].from) {
    // The last stretch holds nothing: this one takes its place.
    stretches_[s.lastStretch] = Stretch{from, kOpen, walk, -1};
    return;
  }
  if (s.stretchCount == kMaxStretches) {
    s.lost = true;
    return;
  }
  std::int32_t k = stretchCount_++;
  stretches_[k] = Stretch{from, kOpen, walk, -1};
  if (s.lastStretch >= 0) {
    stretches_[s.lastStretch].next = k;
  } else {
    s.firstStretch = k;
  }
  s.lastStretch = k;
  ++s.stretchCount;
}

void SearchIndex::closeStretch(std::int32_t start, std::int64_t to) {
  Start& s = starts_[start];
  if (s.lost || s.lastStretch < 0) return;
  Stretch& last = stretches_[s.lastStretch];
  if (last.to != kOpen) return;
  // A stretch that ends before its first record holds nothing; no search
  // finds anything in it, and the next stretch opened takes its place.
  last.to = to;
}

void SearchIndex::endGroup(std::int32_t group, std::int64_t lastPos) {
  for (std::int32_t s = groups_[group].firstStart; s >= 0; s = starts_[s].nextInGroup) {
    if (sought_) {
      scratch_.sought.done[s] = true;
    } else {
      closeStretch(s, lastPos);
    }
  }
}

void SearchIndex::stopGroupAt(std::int32_t walk, std::int32_t offset, std::int64_t pos) {
  std::int32_t group = findGroup(walk, offset);
  if (group < 0) return;
  endGroup(group, pos);
  unlinkGroup(group);
  eraseGroup(walk, offset);
}

// Two walks reach the same record: from here on they are one. The one that
// took in fewer starts moves into the other, so a start moves at most
// log2(kMaxStarts) times and has at most that many stretches and one more.
std::int32_t SearchIndex::merge(std::int32_t a, std::int32_t b) {
  const Walk& wa = walks_[a];
  const Walk& wb = walks_[b];
  if (wb.size > wa.size || (wb.size == wa.size && wb.records > wa.records)) std::swap(a, b);
  Walk& big = walks_[a];
  Walk& small = walks_[b];
  for (std::int32_t g = small.firstGroup; g >= 0;) {
    Group& group = groups_[g];
    std::int32_t next = group.next;
    // The starts' place at this record stays what it is; only the record
    // number it is counted from changes.
    std::int32_t place = small.records + group.offset;
    std::int32_t offset = place - big.records;
    eraseGroup(b, group.offset);
    for (std::int32_t s = group.firstStart; !sought_ && s >= 0; s = starts_[s].nextInGroup) {
      closeStretch(s, small.lastPos);
      openStretch(s, a, big.pos);
    }
    std::int32_t same = findGroup(a, offset);
    if (same >= 0) {
      starts_[groups_[same].lastStart].nextInGroup = group.firstStart;
      groups_[same].lastStart = group.lastStart;
    } else {
      group.offset = offset;
      linkGroup(a, g);
      insertGroup(a, offset, g);
    }
    g = next;
  }
  small.firstGroup = -1;
  if (sought_) movePending(b, a);
  big.size += small.size;
  big.lastJoin = big.records;
  return a;
}

// Keeps the record's ID for its walk unless no stretch can need it: a
// record with the same ID was kept for this walk since starts last joined
// it, so every stretch that holds this record finds that one first.
bool SearchIndex::keep(std::uint32_t id, std::int32_t walk, std::int32_t record,
                       std::int64_t pos) {
  Walk& w = walks_[walk];
  if (w.lastKeptId == id && w.lastKeptRecord >= w.lastJoin) return true;
  Recent& recent = recent_[mix(static_cast<std::uint64_t>(walk) << 32 | id) & (kRecentSlots - 1)];
  if (recent.id == id && recent.walk == walk && recent.record >= w.lastJoin) return true;
  if (entryCount_ == capacity_) return false;
  Entry& e = entries_[entryCount_++];
  e.id = id;
  e.walkAndPosHigh = static_cast<std::uint32_t>(walk) << 16 | static_cast<std::uint32_t>(pos >> 32);
  e.posLow = static_cast<std::uint32_t>(pos);
  recent = Recent{id, walk, record};
  w.lastKeptId = id;
  w.lastKeptRecord = record;
  return true;
}

void SearchIndex::beginSought(const Sought* sought, std::int32_t count) {
  clear();
  if (count > kMaxSought) count = kMaxSought;
  SoughtTables& t = scratch_.sought;
  // The starts in order: the first position of each run is enough, and
  // there are far fewer runs than searches to sort.
  std::int32_t runs = 0;
  std::int32_t taken = 0;
  for (; taken < count; ++taken) {
    if (taken == 0 || sought[taken].start != sought[taken - 1].start) {
      if (runs == kMaxStarts) break;
      startPos_[runs++] = sought[taken].start;
    }
  }
  count = taken;
  std::sort(startPos_, startPos_ + runs);
  const std::int32_t starts =
      static_cast<std::int32_t>(std::unique(startPos_, startPos_ + runs) - startPos_);
  // Each search's start (held in nextOutcome until the lists are set up),
  // and how many searches each start has.
  std::fill(t.outcomeBegin, t.outcomeBegin + starts + 1, 0);
  std::int32_t start = 0;
  for (std::int32_t k = 0; k < count; ++k) {
    if (k == 0 || sought[k].start != sought[k - 1].start) {
      start = static_cast<std::int32_t>(
          std::lower_bound(startPos_, startPos_ + starts, sought[k].start) - startPos_);
    }
    t.nextOutcome[k] = start;
    ++t.outcomeBegin[start + 1];
  }
  for (std::int32_t s = 0; s < starts; ++s) t.outcomeBegin[s + 1] += t.outcomeBegin[s];
  // The searches in the order of their starts; walkBegin_, which only a
  // build that keeps records uses, says where each start's next one goes.
  std::copy(t.outcomeBegin, t.outcomeBegin + starts, walkBegin_);
  for (std::int32_t k = 0; k < count; ++k) {
    t.outcomes[walkBegin_[t.nextOutcome[k]]++] = SoughtOutcome{t.nextOutcome[k], sought[k].id, -1};
  }
  // Then each start's IDs in order, each once.
  outcomeCount_ = 0;
  for (std::int32_t s = 0; s < starts; ++s) {
    SoughtOutcome* first = t.outcomes + t.outcomeBegin[s];
    SoughtOutcome* last = t.outcomes + t.outcomeBegin[s + 1];
    std::sort(first, last, [](const SoughtOutcome& x, const SoughtOutcome& y) { return x.id < y.id; });
    t.outcomeBegin[s] = outcomeCount_;
    for (const SoughtOutcome* o = first; o != last; ++o) {
      if (outcomeCount_ == t.outcomeBegin[s] || t.outcomes[outcomeCount_ - 1].id != o->id) {
        t.outcomes[outcomeCount_++] = *o;
      }
    }
  }
  setUp(starts);
  sought_ = true;
  scratch_.sought.pendingSlots.clear();
  std::fill(scratch_.sought.soughtBits, scratch_.sought.soughtBits + kSoughtBits / 64, std::uint64_t{0});
  std::int32_t k = 0;
  for (std::int32_t s = 0; s < startCount_; ++s) {
    scratch_.sought.outcomeBegin[s] = k;
    scratch_.sought.done[s] = false;
    for (; k < outcomeCount_ && scratch_.sought.outcomes[k].start == s; ++k) {
      scratch_.sought.nextOutcome[k] = -1;
      scratch_.sought.pending[k] = Pending{s, scratch_.sought.outcomes[k].id, k, k, walks_[s].firstPending};
      walks_[s].firstPending = k;
      std::uint32_t hash = mix(scratch_.sought.outcomes[k].id);
      walks_[s].pendingBits |= std::uint64_t{1} << (hash & 63);
      std::uint32_t bit = hash >> 16;
      scratch_.sought.soughtBits[bit / 64] |= std::uint64_t{1} << (bit % 64);
      scratch_.sought.pendingSlots.insert(static_cast<std::uint64_t>(s) << 32 | scratch_.sought.outcomes[k].id, k);
    }
  }
  scratch_.sought.outcomeBegin[startCount_] = k;
}

// The walk reads a record with the ID: it is the first such record for each
// search of the ID that the walk has taken in and whose own walk goes on.
void SearchIndex::settle(std::uint32_t id, std::int32_t walk, std::int64_t pos) {
  std::uint64_t key = static_cast<std::uint64_t>(walk) << 32 | id;
  std::int32_t p = scratch_.sought.pendingSlots.find(key);
  if (p < 0) return;
  for (std::int32_t k = scratch_.sought.pending[p].first; k >= 0; k = scratch_.sought.nextOutcome[k]) {
    if (!scratch_.sought.done[scratch_.sought.outcomes[k].start]) scratch_.sought.outcomes[k].recordPos = pos;
  }
  scratch_.sought.pending[p].first = -1;  // settled; its walk skips it from now on
  scratch_.sought.pendingSlots.erase(key);
}

// The walk from joins the walk to: its pending searches go along.
void SearchIndex::movePending(std::int32_t from, std::int32_t to) {
  Walk& source = walks_[from];
  Walk& target = walks_[to];
  for (std::int32_t p = source.firstPending; p >= 0;) {
    Pending& list = scratch_.sought.pending[p];
    std::int32_t next = list.nextOfWalk;
    if (list.first >= 0) {
      scratch_.sought.pendingSlots.erase(static_cast<std::uint64_t>(from) << 32 | list.id);
      std::uint64_t key = static_cast<std::uint64_t>(to) << 32 | list.id;
      std::int32_t same = scratch_.sought.pendingSlots.find(key);
      if (same >= 0) {
        scratch_.sought.nextOutcome[scratch_.sought.pending[same].last] = list.first;
        scratch_.sought.pending[same].last = list.last;
      } else {
        list.walk = to;
        list.nextOfWalk = target.firstPending;
        target.firstPending = p;
        scratch_.sought.pendingSlots.insert(key, p);
      }
    }
    p = next;
  }
  source.firstPending = -1;
  target.pendingBits |= source.pendingBits;
}

void SearchIndex::begin(const std::int64_t* starts, std::int32_t count) {
  clear();
  if (count > kMaxStarts) count = kMaxStarts;
  std::copy(starts, starts + count, startPos_);
  std::sort(startPos_, startPos_ + count);
  // Only a build that keeps records looks at the IDs kept lately.
  for (std::int32_t i = 0; i < kRecentSlots; ++i) recent_[i].walk = -1;
  setUp(static_cast<std::int32_t>(std::unique(startPos_, startPos_ + count) - startPos_));
}

void SearchIndex::setUp(std::int32_t startCount) {
  startCount_ = startCount;
  groupSlots_.clear();
  stretchCount_ = 0;

  // One walk per start, each with a group of its own.
  for (std::int32_t s = 0; s < startCount_; ++s) {
    starts_[s] = Start{-1, -1, -1, 0, false};
    walks_[s] = Walk{startPos_[s], -1, 0, 1, -1, 0, -1, 0,
                     std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(),
                     0, -1, -1, 0};
    groups_[s] = Group{0, s, s, s, -1, -1};
    linkGroup(s, s);
    insertGroup(s, 0, s);
    openStretch(s, s, startPos_[s]);
  }
  std::fill(waiting_, waiting_ + kWindowWords, 0);
  std::fill(waitingWords_, waitingWords_ + kWindowWords / 64, 0);
  queued_ = 0;
  nextStart_ = 0;
  cursor_ = startCount_ > 0 ? startPos_[0] : 0;
  walking_ = true;
}

SearchIndex::Build SearchIndex::proceed(RecordReader& reader, std::int64_t maxCost) {
  if (ready_) return Build::Built;
  if (!walking_) return Build::Full;

  // Records in the order of their positions: a walk's next record always
  // lies after its last one, so every walk that reaches a record is at hand
  // when it is read. The cost is looked at every 16 records.
  const std::int64_t costBefore = reader.readCost();
  std::int64_t reads = 0;
  for (;;) {
    if ((++reads & 15) == 0 && reader.readCost() - costBefore > maxCost) return Build::Paused;
    std::int32_t current = takeWalksAtLowest();
    if (current < 0) break;
    for (std::int32_t other = walks_[current].nextAtPos; other >= 0;) {
      std::int32_t next = walks_[other].nextAtPos;
      current = merge(current, other);
      other = next;
    }
    // The walk reads on as long as its next record lies before every
    // other walk's and the next start: while no other walk waits, it needs
    // neither the window nor a merge.
    for (;;) {
      Walk& w = walks_[current];
      RecordHeader header;
      if (!reader.readRecordHeader(w.pos, header) || header.count == 0) {
        // The walk ends before this record: it is not compared.
        for (std::int32_t g = w.firstGroup; g >= 0; g = groups_[g].next) {
          endGroup(g, w.lastPos);
          eraseGroup(current, groups_[g].offset);
        }
        w.firstGroup = -1;
        break;
      }
      std::uint32_t id = static_cast<std::uint32_t>(header.id[0]) << 24 |
                         static_cast<std::uint32_t>(header.id[1]) << 16 |
                         static_cast<std::uint32_t>(header.id[2]) << 8 | header.id[3];
      if (sought_) {
        // Most records of a hostile file have an ID that no search of the
        // walk seeks: two looks at bits tell, without a call.
        const std::uint32_t hash = mix(id);
        const std::uint32_t bit = hash >> 16;
        if ((scratch_.sought.soughtBits[bit / 64] >> (bit % 64) & 1) != 0 &&
            (w.pendingBits >> (hash & 63) & 1) != 0) {
          settle(id, current, w.pos);
        }
      } else if (!keep(id, current, w.records, w.pos)) {
        clear();
        return Build::Full;
      }
      // Walks end after the record whose place (counted from 0) is its count
      // field minus one, and after the last place a track can have.
      std::int32_t countEnds = header.count - 1 - w.records;
      std::int32_t limitEnds = kMaxTrackRecords - 1 - w.records;
      const Group& only = groups_[w.firstGroup];
      if (only.next < 0) {
        // One group: no need to look it up.
        if (only.offset == countEnds || only.offset == limitEnds) {
          stopGroupAt(current, only.offset, w.pos);
          break;
        }
      } else {
        stopGroupAt(current, countEnds, w.pos);
        if (limitEnds != countEnds) stopGroupAt(current, limitEnds, w.pos);
        if (w.firstGroup < 0) break;
      }
      w.lastPos = w.pos;
      ++w.records;
      w.pos += kRecordHeaderSize + header.dataLength;
      if (queued_ == 0 && (nextStart_ == startCount_ || w.pos < startPos_[nextStart_])) {
        if ((++reads & 15) == 0 && reader.readCost() - costBefore > maxCost) {
          queueWalk(current);
          return Build::Paused;
        }
        // No walk waits in the window, so the cursor may move on to any
        // record.
        cursor_ = w.pos;
        continue;
      }
      queueWalk(current);
      break;
    }
  }
  if (!sought_) sortEntries();
  walking_ = false;
  ready_ = true;
  return Build::Built;
}

// Sorts the kept records by walk, then ID, keeping the order of positions:
// they were kept in that order, and every pass is stable.
void SearchIndex::sortEntries() {
  Entry* from = entries_;
  Entry* to = scratch_.entries;
  auto pass = [&](auto digit) {
    std::fill(radixCount_, radixCount_ + kRadix, 0u);
    for (std::int64_t i = 0; i < entryCount_; ++i) ++radixCount_[digit(from[i])];
    std::uint32_t sum = 0;
    for (std::int32_t d = 0; d < kRadix; ++d) {
      std::uint32_t n = radixCount_[d];
      radixCount_[d] = sum;
      sum += n;
    }
    for (std::int64_t i = 0; i < entryCount_; ++i) to[radixCount_[digit(from[i])]++] = from[i];
    std::swap(from, to);
  };
  pass([](const Entry& e) { return e.id & 0xFFFF; });
  pass([](const Entry& e) { return e.id >> 16; });
  pass([](const Entry& e) { return e.walkAndPosHigh >> 16; });
  sorted_ = from;
  // After the last pass, radixCount_[w] is where walk w's records end.
  walkBegin_[0] = 0;
  for (std::int32_t w = 0; w < startCount_; ++w) {
    walkBegin_[w + 1] = static_cast<std::int32_t>(radixCount_[w]);
  }
}

SearchIndex::Outcome SearchIndex::find(std::int64_t start, std::uint32_t id,
                                       std::int64_t& recordPos) const {
  if (!ready_) return Outcome::Unknown;
  const std::int64_t* at = std::lower_bound(startPos_, startPos_ + startCount_, start);
  if (at == startPos_ + startCount_ || *at != start) return Outcome::Unknown;
  const std::int32_t s = static_cast<std::int32_t>(at - startPos_);
  if (sought_) {
    const SoughtOutcome* first = scratch_.sought.outcomes + scratch_.sought.outcomeBegin[s];
    const SoughtOutcome* last = scratch_.sought.outcomes + scratch_.sought.outcomeBegin[s + 1];
    const SoughtOutcome* o = std::lower_bound(
        first, last, id, [](const SoughtOutcome& x, std::uint32_t key) { return x.id < key; });
    if (o == last || o->id != id) return Outcome::Unknown;
    if (o->recordPos < 0) return Outcome::NotThere;
    recordPos = o->recordPos;
    return Outcome::Found;
  }
  if (starts_[s].lost) return Outcome::Unknown;
  for (std::int32_t k = starts_[s].firstStretch; k >= 0; k = stretches_[k].next) {
    const Stretch& stretch = stretches_[k];
    const Entry* first = sorted_ + walkBegin_[stretch.walk];
    const Entry* last = sorted_ + walkBegin_[stretch.walk + 1];
    auto before = [](const Entry& e, const std::pair<std::uint32_t, std::int64_t>& key) {
      if (e.id != key.first) return e.id < key.first;
      std::int64_t pos = static_cast<std::int64_t>(e.walkAndPosHigh & 0xFFFF) << 32 | e.posLow;
      return pos < key.second;
    };
    const Entry* e = std::lower_bound(first, last, std::make_pair(id, stretch.from), before);
    if (e == last || e->id != id) continue;
    std::int64_t pos = static_cast<std::int64_t>(e->walkAndPosHigh & 0xFFFF) << 32 | e->posLow;
    if (pos > stretch.to) continue;
    recordPos = pos;
    return Outcome::Found;
  }
  return Outcome::NotThere;
}

}  // namespace d88
