#include "d88/search_index.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace d88 {

namespace {

std::uint32_t mix(std::uint64_t key) {
  key *= 0x9E3779B97F4A7C15u;
  return static_cast<std::uint32_t>(key >> 32);
}

}  // namespace

SearchIndex::SearchIndex() {}

void SearchIndex::clear() {
  ready_ = false;
  walking_ = false;
  startCount_ = 0;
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
// Groups that end

void SearchIndex::endGroup(std::int32_t group) {
  for (std::int32_t s = groups_[group].firstStart; s >= 0; s = nextInGroup_[s]) done_[s] = true;
}

void SearchIndex::stopGroupAt(std::int32_t walk, std::int32_t offset) {
  std::int32_t group = findGroup(walk, offset);
  if (group < 0) return;
  endGroup(group);
  unlinkGroup(group);
  eraseGroup(walk, offset);
}

// Two walks reach the same record: from here on they are one. The one that
// took in fewer starts moves into the other, so a start moves at most
// log2(kMaxStarts) times.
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
    std::int32_t same = findGroup(a, offset);
    if (same >= 0) {
      nextInGroup_[groups_[same].lastStart] = group.firstStart;
      groups_[same].lastStart = group.lastStart;
    } else {
      group.offset = offset;
      linkGroup(a, g);
      insertGroup(a, offset, g);
    }
    g = next;
  }
  small.firstGroup = -1;
  movePending(b, a);
  big.size += small.size;
  return a;
}

void SearchIndex::beginSought(const Sought* sought, std::int32_t count) {
  clear();
  if (count > kMaxSought) count = kMaxSought;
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
  // Each search's start (held in nextOutcome_ until the lists are set up),
  // and how many searches each start has.
  std::fill(outcomeBegin_, outcomeBegin_ + starts + 1, 0);
  std::int32_t start = 0;
  for (std::int32_t k = 0; k < count; ++k) {
    if (k == 0 || sought[k].start != sought[k - 1].start) {
      start = static_cast<std::int32_t>(
          std::lower_bound(startPos_, startPos_ + starts, sought[k].start) - startPos_);
    }
    nextOutcome_[k] = start;
    ++outcomeBegin_[start + 1];
  }
  for (std::int32_t s = 0; s < starts; ++s) outcomeBegin_[s + 1] += outcomeBegin_[s];
  // The searches in the order of their starts; placeNext_ says where each
  // start's next one goes.
  std::copy(outcomeBegin_, outcomeBegin_ + starts, placeNext_);
  for (std::int32_t k = 0; k < count; ++k) {
    outcomes_[placeNext_[nextOutcome_[k]]++] = SoughtOutcome{nextOutcome_[k], sought[k].id, -1};
  }
  // Then each start's IDs in order, each once.
  outcomeCount_ = 0;
  for (std::int32_t s = 0; s < starts; ++s) {
    SoughtOutcome* first = outcomes_ + outcomeBegin_[s];
    SoughtOutcome* last = outcomes_ + outcomeBegin_[s + 1];
    std::sort(first, last, [](const SoughtOutcome& x, const SoughtOutcome& y) { return x.id < y.id; });
    outcomeBegin_[s] = outcomeCount_;
    for (const SoughtOutcome* o = first; o != last; ++o) {
      if (outcomeCount_ == outcomeBegin_[s] || outcomes_[outcomeCount_ - 1].id != o->id) {
        outcomes_[outcomeCount_++] = *o;
      }
    }
  }
  setUp(starts);
  pendingSlots_.clear();
  std::fill(soughtBits_, soughtBits_ + kSoughtBits / 64, std::uint64_t{0});
  std::int32_t k = 0;
  for (std::int32_t s = 0; s < startCount_; ++s) {
    outcomeBegin_[s] = k;
    done_[s] = false;
    for (; k < outcomeCount_ && outcomes_[k].start == s; ++k) {
      nextOutcome_[k] = -1;
      pending_[k] = Pending{s, outcomes_[k].id, k, k, walks_[s].firstPending};
      walks_[s].firstPending = k;
      std::uint32_t hash = mix(outcomes_[k].id);
      walks_[s].pendingBits |= std::uint64_t{1} << (hash & 63);
      std::uint32_t bit = hash >> 16;
      soughtBits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
      pendingSlots_.insert(static_cast<std::uint64_t>(s) << 32 | outcomes_[k].id, k);
    }
  }
  outcomeBegin_[startCount_] = k;
}

// The walk reads a record with the ID: it is the first such record for each
// search of the ID that the walk has taken in and whose own walk goes on.
void SearchIndex::settle(std::uint32_t id, std::int32_t walk, std::int64_t pos) {
  std::uint64_t key = static_cast<std::uint64_t>(walk) << 32 | id;
  std::int32_t p = pendingSlots_.find(key);
  if (p < 0) return;
  for (std::int32_t k = pending_[p].first; k >= 0; k = nextOutcome_[k]) {
    if (!done_[outcomes_[k].start]) outcomes_[k].recordPos = pos;
  }
  pending_[p].first = -1;  // settled; its walk skips it from now on
  pendingSlots_.erase(key);
}

// The walk from joins the walk to: its pending searches go along.
void SearchIndex::movePending(std::int32_t from, std::int32_t to) {
  Walk& source = walks_[from];
  Walk& target = walks_[to];
  for (std::int32_t p = source.firstPending; p >= 0;) {
    Pending& list = pending_[p];
    std::int32_t next = list.nextOfWalk;
    if (list.first >= 0) {
      pendingSlots_.erase(static_cast<std::uint64_t>(from) << 32 | list.id);
      std::uint64_t key = static_cast<std::uint64_t>(to) << 32 | list.id;
      std::int32_t same = pendingSlots_.find(key);
      if (same >= 0) {
        nextOutcome_[pending_[same].last] = list.first;
        pending_[same].last = list.last;
      } else {
        list.walk = to;
        list.nextOfWalk = target.firstPending;
        target.firstPending = p;
        pendingSlots_.insert(key, p);
      }
    }
    p = next;
  }
  source.firstPending = -1;
  target.pendingBits |= source.pendingBits;
}

void SearchIndex::setUp(std::int32_t startCount) {
  startCount_ = startCount;
  groupSlots_.clear();

  // One walk per start, each with a group of its own.
  for (std::int32_t s = 0; s < startCount_; ++s) {
    nextInGroup_[s] = -1;
    walks_[s] = Walk{startPos_[s], 0, 1, -1, -1, 0, std::numeric_limits<std::int32_t>::max(),
                     std::numeric_limits<std::int32_t>::min(), -1, 0};
    groups_[s] = Group{0, s, s, s, -1, -1};
    linkGroup(s, s);
    insertGroup(s, 0, s);
  }
  std::fill(waiting_, waiting_ + kWindowWords, 0);
  std::fill(waitingWords_, waitingWords_ + kWindowWords / 64, 0);
  queued_ = 0;
  nextStart_ = 0;
  cursor_ = startCount_ > 0 ? startPos_[0] : 0;
  walking_ = true;
}

SearchIndex::Build SearchIndex::proceed(RecordReader& reader, std::int64_t maxCost) {
  if (ready_ || !walking_) return Build::Built;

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
          endGroup(g);
          eraseGroup(current, groups_[g].offset);
        }
        w.firstGroup = -1;
        break;
      }
      std::uint32_t id = static_cast<std::uint32_t>(header.id[0]) << 24 |
                         static_cast<std::uint32_t>(header.id[1]) << 16 |
                         static_cast<std::uint32_t>(header.id[2]) << 8 | header.id[3];
      // Most records of a hostile file have an ID that no search of the
      // walk seeks: two looks at bits tell, without a call.
      const std::uint32_t hash = mix(id);
      const std::uint32_t bit = hash >> 16;
      if ((soughtBits_[bit / 64] >> (bit % 64) & 1) != 0 &&
          (w.pendingBits >> (hash & 63) & 1) != 0) {
        settle(id, current, w.pos);
      }
      // Walks end after the record whose place (counted from 0) is its count
      // field minus one, and after the last place a track can have.
      std::int32_t countEnds = header.count - 1 - w.records;
      std::int32_t limitEnds = kMaxTrackRecords - 1 - w.records;
      const Group& only = groups_[w.firstGroup];
      if (only.next < 0) {
        // One group: no need to look it up.
        if (only.offset == countEnds || only.offset == limitEnds) {
          stopGroupAt(current, only.offset);
          break;
        }
      } else {
        stopGroupAt(current, countEnds);
        if (limitEnds != countEnds) stopGroupAt(current, limitEnds);
        if (w.firstGroup < 0) break;
      }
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
  walking_ = false;
  ready_ = true;
  return Build::Built;
}

SearchIndex::Outcome SearchIndex::find(std::int64_t start, std::uint32_t id,
                                       std::int64_t& recordPos) const {
  if (!ready_) return Outcome::Unknown;
  const std::int64_t* at = std::lower_bound(startPos_, startPos_ + startCount_, start);
  if (at == startPos_ + startCount_ || *at != start) return Outcome::Unknown;
  const std::int32_t s = static_cast<std::int32_t>(at - startPos_);
  const SoughtOutcome* first = outcomes_ + outcomeBegin_[s];
  const SoughtOutcome* last = outcomes_ + outcomeBegin_[s + 1];
  const SoughtOutcome* o = std::lower_bound(
      first, last, id, [](const SoughtOutcome& x, std::uint32_t key) { return x.id < key; });
  if (o == last || o->id != id) return Outcome::Unknown;
  if (o->recordPos < 0) return Outcome::NotThere;
  recordPos = o->recordPos;
  return Outcome::Found;
}

}  // namespace d88
