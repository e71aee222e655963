#include "d88/recent_sectors.h"

#include <utility>

namespace d88 {

RecentSectors::RecentSectors() {}

void RecentSectors::clear(std::uint64_t seed) {
  seed_ = seed;
  clock_ = 0;
  for (bool& e : empty_) e = true;
}

namespace {

std::uint64_t mixed(std::int64_t first, std::uint32_t id, std::uint64_t seed) {
  std::uint64_t key = (static_cast<std::uint64_t>(first) << 32 ^ id ^ seed) * 0x9E3779B97F4A7C15u;
  key ^= key >> 29;
  return key * 0xBF58476D1CE4E5B9u;
}

}  // namespace

void RecentSectors::setsOf(std::int64_t first, std::uint32_t id, std::uint32_t sets[2]) const {
  const std::uint64_t key = mixed(first, id, seed_);
  sets[0] = static_cast<std::uint32_t>(key >> 40) % kSets;
  sets[1] = static_cast<std::uint32_t>(key >> 10) % kSets;
}

RecentSectors::Sector* RecentSectors::waysOf(std::uint32_t set) {
  Sector* ways = sectors_[set];
  if (empty_[set]) {
    for (std::int32_t w = 0; w < kWays; ++w) ways[w] = Sector{-1, 0, false, 0, 0, 0, 0, data_[set][w]};
    empty_[set] = false;
  }
  return ways;
}

const RecentSectors::Sector* RecentSectors::find(std::int64_t first, std::uint32_t id) {
  // Nearly every sector lies in its first set, where add puts it while
  // that has room: the second is looked at only when the first lacks it.
  const std::uint64_t key = mixed(first, id, seed_);
  for (std::uint32_t set : {static_cast<std::uint32_t>(key >> 40) % kSets,
                            static_cast<std::uint32_t>(key >> 10) % kSets}) {
    if (empty_[set]) continue;
    for (Sector& s : sectors_[set]) {
      if (s.first == first && s.id == id) {
        s.used = ++clock_;
        return &s;
      }
    }
  }
  return nullptr;
}

RecentSectors::Sector& RecentSectors::add(std::int64_t first, std::uint32_t id) {
  std::uint32_t sets[2];
  setsOf(first, id, sets);
  Sector* both[2] = {waysOf(sets[0]), waysOf(sets[1])};
  auto take = [&](Sector& s) -> Sector& {
    s.first = first;
    s.id = id;
    s.used = ++clock_;
    return s;
  };
  for (Sector* ways : both) {
    for (std::int32_t w = 0; w < kWays; ++w) {
      if (ways[w].first == first && ways[w].id == id) return take(ways[w]);
    }
  }
  // A free place: no track starts before position 0.
  for (Sector* ways : both) {
    for (std::int32_t w = 0; w < kWays; ++w) {
      if (ways[w].first < 0) return take(ways[w]);
    }
  }
  // Both sets are full: a sector of theirs whose other set has a free place
  // moves there, its data room with it, and leaves that place's room here.
  for (std::int32_t k = 0; k < 2; ++k) {
    for (std::int32_t w = 0; w < kWays; ++w) {
      Sector& resident = both[k][w];
      std::uint32_t its[2];
      setsOf(resident.first, resident.id, its);
      const std::uint32_t other = its[0] == sets[k] ? its[1] : its[0];
      if (other == sets[0] || other == sets[1]) continue;
      Sector* there = waysOf(other);
      for (std::int32_t v = 0; v < kWays; ++v) {
        if (there[v].first < 0) {
          std::swap(there[v], resident);
          return take(resident);
        }
      }
    }
  }
  Sector* oldest = &both[0][0];
  for (Sector* ways : both) {
    for (std::int32_t w = 0; w < kWays; ++w) {
      if (ways[w].used < oldest->used) oldest = &ways[w];
    }
  }
  return take(*oldest);
}

}  // namespace d88
