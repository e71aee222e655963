#include "d88/search_index.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace d88 {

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
  for (std::uint32_t i = search_detail::mix(key) & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
    if (slots[i] == kEmpty) return -1;
    if (slots[i] >> kValueBits == key) {
      return static_cast<std::int32_t>(slots[i] & ((std::uint64_t{1} << kValueBits) - 1));
    }
  }
}

template <std::int32_t kSlots, int kValueBits>
void SearchIndex::SlotTable<kSlots, kValueBits>::insert(std::uint64_t key, std::int32_t value) {
  assert(key < std::uint64_t{1} << (63 - kValueBits) && value >= 0 &&
         static_cast<std::uint64_t>(value) < std::uint64_t{1} << kValueBits && "the entry fits its slot");
  std::uint32_t i = search_detail::mix(key) & (kSlots - 1);
  while (slots[i] != kEmpty) i = (i + 1) & (kSlots - 1);
  slots[i] = key << kValueBits | static_cast<std::uint64_t>(value);
}

template <std::int32_t kSlots, int kValueBits>
void SearchIndex::SlotTable<kSlots, kValueBits>::erase(std::uint64_t key) {
  std::uint32_t i = search_detail::mix(key) & (kSlots - 1);
  while (slots[i] >> kValueBits != key) {
    if (slots[i] == kEmpty) return;
    i = (i + 1) & (kSlots - 1);
  }
  // Linear probing: move later entries of the run back into the hole, so
  // that every entry stays reachable from its home slot.
  std::uint32_t hole = i;
  for (std::uint32_t j = (i + 1) & (kSlots - 1); slots[j] != kEmpty; j = (j + 1) & (kSlots - 1)) {
    std::uint32_t home = search_detail::mix(slots[j] >> kValueBits) & (kSlots - 1);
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
  assert(a != b && "a walk meets only another walk");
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
      pending_[k] = Pending{outcomes_[k].id, k, k, walks_[s].firstPending};
      walks_[s].firstPending = k;
      std::uint32_t hash = search_detail::mix(outcomes_[k].id);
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
  assert(from != to);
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
  for (std::int32_t s = 1; s < startCount_; ++s) {
    assert(startPos_[s - 1] < startPos_[s] && "starts are in order, each once");
  }

  // One walk per start, each with a group of its own.
  for (std::int32_t s = 0; s < startCount_; ++s) {
    nextInGroup_[s] = -1;
    walks_[s] = Walk{0, 1, -1, 0, std::numeric_limits<std::int32_t>::max(),
                     std::numeric_limits<std::int32_t>::min(), -1, 0};
    groups_[s] = Group{0, s, s, s, -1, -1};
    linkGroup(s, s);
    insertGroup(s, 0, s);
  }
  std::fill(waiting_, waiting_ + kWindowWords, 0);
  // No walk waits: the sweep begins at the first start.
  queued_ = 0;
  nextStart_ = 0;
  base_ = 0;
  walking_ = true;
}

void SearchIndex::endWalk(std::int32_t walk) {
  Walk& w = walks_[walk];
  for (std::int32_t g = w.firstGroup; g >= 0; g = groups_[g].next) {
    endGroup(g);
    eraseGroup(walk, groups_[g].offset);
  }
  w.firstGroup = -1;
}

std::int32_t SearchIndex::join(std::int64_t limit) {
  std::int32_t joined = 0;
  for (; nextStart_ < startCount_ && startPos_[nextStart_] < limit; ++nextStart_) {
    // Every start before the word of the sweep has joined already.
    assert(startPos_[nextStart_] >= limit - 64 && "a start joins at the sweep's word");
    const std::int32_t slot = static_cast<std::int32_t>(startPos_[nextStart_] & (kWindow - 1));
    const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
    if ((waiting_[slot / 64] & bit) != 0) {
      mergeAt(slot, nextStart_, placeOf(nextStart_));
    } else {
      waiting_[slot / 64] |= bit;
      slots_[slot] = packSlot(nextStart_, placeOf(nextStart_));
      ++joined;
    }
  }
  return joined;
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
