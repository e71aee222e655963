/*
 * A two-way cache: a hash of position, ID and seed picks a set, find stamps a hit with the clock,
 * and add reuses the way with the lower stamp. clear must run first, as the constructor leaves
 * empty_ unset.
 */
#include "d88/recent_sectors.h"

namespace d88 {

RecentSectors::RecentSectors() {}

void RecentSectors::clear(std::uint64_t seed) {
  seed_ = seed;
  clock_ = 0;
  for (bool& e : empty_) e = true;
}

std::uint32_t RecentSectors::setOf(std::int64_t first, std::uint32_t id) const {
  std::uint64_t key = (static_cast<std::uint64_t>(first) << 32 ^ id ^ seed_) * 0x9E3779B97F4A7C15u;
  key ^= key >> 29;
  key *= 0xBF58476D1CE4E5B9u;
  return static_cast<std::uint32_t>(key >> 40) % kSets;
}

const RecentSectors::Sector* RecentSectors::find(std::int64_t first, std::uint32_t id) {
  std::uint32_t set = setOf(first, id);
  if (empty_[set]) return nullptr;
  for (Sector& s : sectors_[set]) {
    if (s.first == first && s.id == id) {
      s.used = ++clock_;
      return &s;
    }
  }
  return nullptr;
}

RecentSectors::Sector& RecentSectors::add(std::int64_t first, std::uint32_t id) {
  std::uint32_t set = setOf(first, id);
  Sector* ways = sectors_[set];
  if (empty_[set]) {
    // Stamp 0 is below any that ++clock_ gives after clear, so unused ways go first.
    for (std::int32_t w = 0; w < kWays; ++w) ways[w] = Sector{-1, 0, false, 0, 0, 0, 0, data_[set][w]};
    empty_[set] = false;
  }
  Sector* oldest = &ways[0];
  for (std::int32_t w = 0; w < kWays; ++w) {
    // A match ends the search even if the other way is older, so no sector takes both ways.
    if (ways[w].first == first && ways[w].id == id) {
      oldest = &ways[w];
      break;
    }
    if (ways[w].used < oldest->used) oldest = &ways[w];
  }
  oldest->first = first;
  oldest->id = id;
  oldest->used = ++clock_;
  // The other fields still hold the previous occupant's values; the caller must overwrite them.
  return *oldest;
}

}  // namespace d88
