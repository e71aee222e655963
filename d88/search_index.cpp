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
  startCount_ = 0;
  entryCount_ = 0;
  heapSize_ = 0;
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
// Groups by (walk, offset)

std::int32_t SearchIndex::findGroup(std::int32_t walk, std::int32_t offset) const {
  std::uint64_t key = static_cast<std::uint64_t>(walk) << 32 | static_cast<std::uint32_t>(offset);
  for (std::uint32_t i = mix(key) & (kGroupSlots - 1);; i = (i + 1) & (kGroupSlots - 1)) {
    if (groupSlots_[i].key == key) return groupSlots_[i].group;
    if (groupSlots_[i].key == kEmpty) return -1;
  }
}

void SearchIndex::insertGroup(std::int32_t walk, std::int32_t offset, std::int32_t group) {
  std::uint64_t key = static_cast<std::uint64_t>(walk) << 32 | static_cast<std::uint32_t>(offset);
  std::uint32_t i = mix(key) & (kGroupSlots - 1);
  while (groupSlots_[i].key != kEmpty) i = (i + 1) & (kGroupSlots - 1);
  groupSlots_[i].key = key;
  groupSlots_[i].group = group;
}

void SearchIndex::eraseGroup(std::int32_t walk, std::int32_t offset) {
  std::uint64_t key = static_cast<std::uint64_t>(walk) << 32 | static_cast<std::uint32_t>(offset);
  std::uint32_t i = mix(key) & (kGroupSlots - 1);
  while (groupSlots_[i].key != key) {
    if (groupSlots_[i].key == kEmpty) return;
    i = (i + 1) & (kGroupSlots - 1);
  }
  // Linear probing: move later entries of the run back into the hole, so
  // that every entry stays reachable from its home slot.
  std::uint32_t hole = i;
  for (std::uint32_t j = (i + 1) & (kGroupSlots - 1); groupSlots_[j].key != kEmpty;
       j = (j + 1) & (kGroupSlots - 1)) {
    std::uint32_t home = mix(groupSlots_[j].key) & (kGroupSlots - 1);
    // The entry at j may fill the hole unless its home lies after the hole
    // (cyclically) and at or before j.
    bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (!stays) {
      groupSlots_[hole] = groupSlots_[j];
      hole = j;
    }
  }
  groupSlots_[hole].key = kEmpty;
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

void SearchIndex::pushWalk(std::int32_t walk) {
  std::int32_t i = heapSize_++;
  std::int64_t pos = walks_[walk].pos;
  while (i > 0) {
    std::int32_t parent = (i - 1) / 2;
    if (walks_[heap_[parent]].pos <= pos) break;
    heap_[i] = heap_[parent];
    i = parent;
  }
  heap_[i] = walk;
}

std::int32_t SearchIndex::popWalk() {
  std::int32_t top = heap_[0];
  std::int32_t last = heap_[--heapSize_];
  std::int64_t pos = walks_[last].pos;
  std::int32_t i = 0;
  for (;;) {
    std::int32_t child = 2 * i + 1;
    if (child >= heapSize_) break;
    if (child + 1 < heapSize_ && walks_[heap_[child + 1]].pos < walks_[heap_[child]].pos) ++child;
    if (walks_[heap_[child]].pos >= pos) break;
    heap_[i] = heap_[child];
    i = child;
  }
  if (heapSize_ > 0) heap_[i] = last;
  return top;
}

// ---------------------------------------------------------------------------
// Stretches of the starts

void SearchIndex::openStretch(std::int32_t start, std::int32_t walk, std::int64_t from) {
  Start& s = starts_[start];
  if (s.stretchCount == kMaxStretches) {
    s.lost = true;
    return;
  }
  stretches_[start][s.stretchCount++] = Stretch{from, kOpen, walk};
}

void SearchIndex::closeStretch(std::int32_t start, std::int64_t to) {
  Start& s = starts_[start];
  if (s.lost || s.stretchCount == 0) return;
  Stretch& last = stretches_[start][s.stretchCount - 1];
  if (last.to != kOpen) return;
  // A stretch that ends before its first record holds nothing.
  if (to < last.from) {
    --s.stretchCount;
  } else {
    last.to = to;
  }
}

void SearchIndex::endGroup(std::int32_t group, std::int64_t lastPos) {
  for (std::int32_t s = groups_[group].firstStart; s >= 0; s = starts_[s].nextInGroup) {
    closeStretch(s, lastPos);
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
    for (std::int32_t s = group.firstStart; s >= 0; s = starts_[s].nextInGroup) {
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
  big.size += small.size;
  big.lastJoin = big.records;
  return a;
}

// Keeps the record's ID for its walk unless no stretch can need it: a
// record with the same ID was kept for this walk since starts last joined
// it, so every stretch that holds this record finds that one first.
bool SearchIndex::keep(std::uint32_t id, std::int32_t walk, std::int32_t record,
                       std::int64_t pos) {
  Recent& recent = recent_[mix(static_cast<std::uint64_t>(walk) << 32 | id) & (kRecentSlots - 1)];
  if (recent.id == id && recent.walk == walk && recent.record >= walks_[walk].lastJoin) return true;
  if (entryCount_ == capacity_) return false;
  Entry& e = entries_[entryCount_++];
  e.id = id;
  e.walkAndPosHigh = static_cast<std::uint32_t>(walk) << 16 | static_cast<std::uint32_t>(pos >> 32);
  e.posLow = static_cast<std::uint32_t>(pos);
  recent = Recent{id, walk, record};
  return true;
}

bool SearchIndex::build(const std::int64_t* starts, std::int32_t count, RecordReader& reader) {
  clear();
  if (count > kMaxStarts) return false;
  std::copy(starts, starts + count, startPos_);
  std::sort(startPos_, startPos_ + count);
  startCount_ = static_cast<std::int32_t>(std::unique(startPos_, startPos_ + count) - startPos_);
  for (std::int32_t i = 0; i < kGroupSlots; ++i) groupSlots_[i].key = kEmpty;
  for (std::int32_t i = 0; i < kRecentSlots; ++i) recent_[i].walk = -1;

  // One walk per start, each with a group of its own; the heap starts out
  // sorted by position, which is a valid heap.
  for (std::int32_t s = 0; s < startCount_; ++s) {
    starts_[s] = Start{startPos_[s], -1, 0, false};
    walks_[s] = Walk{startPos_[s], -1, 0, 1, -1, 0};
    groups_[s] = Group{0, s, s, s, -1, -1};
    linkGroup(s, s);
    insertGroup(s, 0, s);
    openStretch(s, s, startPos_[s]);
    heap_[s] = s;
  }
  heapSize_ = startCount_;

  // Records in the order of their positions: a walk's next record always
  // lies after its last one, so every walk that reaches a record is at hand
  // when it is read.
  std::int32_t current = -1;
  for (;;) {
    if (current < 0) {
      if (heapSize_ == 0) break;
      current = popWalk();
    }
    while (heapSize_ > 0 && walks_[heap_[0]].pos == walks_[current].pos) {
      current = merge(current, popWalk());
    }
    Walk& w = walks_[current];
    RecordHeader header;
    if (!reader.readRecordHeader(w.pos, header) || header.count == 0) {
      // The walk ends before this record: it is not compared.
      for (std::int32_t g = w.firstGroup; g >= 0; g = groups_[g].next) {
        endGroup(g, w.lastPos);
        eraseGroup(current, groups_[g].offset);
      }
      w.firstGroup = -1;
      current = -1;
      continue;
    }
    std::uint32_t id = static_cast<std::uint32_t>(header.id[0]) << 24 |
                       static_cast<std::uint32_t>(header.id[1]) << 16 |
                       static_cast<std::uint32_t>(header.id[2]) << 8 | header.id[3];
    if (!keep(id, current, w.records, w.pos)) {
      clear();
      return false;
    }
    // Walks end after the record whose place (counted from 0) is its count
    // field minus one, and after the last place a track can have.
    std::int32_t countEnds = header.count - 1 - w.records;
    std::int32_t limitEnds = kMaxTrackRecords - 1 - w.records;
    stopGroupAt(current, countEnds, w.pos);
    if (limitEnds != countEnds) stopGroupAt(current, limitEnds, w.pos);
    if (w.firstGroup < 0) {
      current = -1;
      continue;
    }
    w.lastPos = w.pos;
    ++w.records;
    w.pos += kRecordHeaderSize + header.dataLength;
    if (heapSize_ > 0 && walks_[heap_[0]].pos <= w.pos) {
      pushWalk(current);
      current = -1;
    }
  }
  sortEntries();
  ready_ = true;
  return true;
}

// Sorts the kept records by walk, then ID, keeping the order of positions:
// they were kept in that order, and every pass is stable.
void SearchIndex::sortEntries() {
  Entry* from = entries_;
  Entry* to = scratch_;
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
  if (starts_[s].lost) return Outcome::Unknown;
  for (std::int32_t k = 0; k < starts_[s].stretchCount; ++k) {
    const Stretch& stretch = stretches_[s][k];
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
