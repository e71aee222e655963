// Sectors read lately, by the position of their track's first record and
// their ID: whether the sector is there, and the first bytes of its data.
//
// A hostile file can make one image read the same few hundred sectors
// over and over (48 files that each span every cluster), each of them far
// from the others. Kept here, such a sector is read from the file once per
// image instead of once per file.
//
// Each sector may lie in either of two sets of the table, and a sector that
// finds both full moves one of their sectors to its other set where that
// has room: so the sectors of a disk (823 of them, fewer than the table
// holds) all stay, however their places fall, and a run that reads them
// over and over fetches each once. Only when the sectors read lately are
// more than that does one of them make way, the one looked up least lately
// of those in the two sets.
#pragma once

#include <cstdint>

namespace d88 {

class RecentSectors {
 public:
  // Data bytes kept per sector: one 1024-byte piece of a run.
  static constexpr std::int32_t kKeptBytes = 1024;

  struct Sector {
    std::int64_t first;      // the track's first record
    std::uint32_t id;        // see SearchIndex::packId
    bool there;
    std::int32_t dataLength;  // the record's data length
    std::int32_t kept;        // data bytes asked for when it was read
    std::int32_t arrived;     // of those, the bytes that arrived
    std::uint32_t used;       // when it was last looked up
    std::uint8_t* data;       // kKeptBytes of room, in a table of its own
  };

  // Leaves the table untouched until it is used.
  RecentSectors();
  RecentSectors(const RecentSectors&) = delete;
  RecentSectors& operator=(const RecentSectors&) = delete;

  // Forgets every sector; seed varies the placement of sectors in the
  // table, so that no file can choose places that push each other out.
  void clear(std::uint64_t seed);
  const Sector* find(std::int64_t first, std::uint32_t id);
  // The sector's place: the one it had, a free one of its two sets (made
  // free by moving a sector to its other set, where that has one), or else
  // the place of the sector of the two sets looked up least lately.
  Sector& add(std::int64_t first, std::uint32_t id);

 private:
  static constexpr std::int32_t kSets = 1024;
  static constexpr std::int32_t kWays = 2;

  // The two sets where the sector may lie (they may be one).
  void setsOf(std::int64_t first, std::uint32_t id, std::uint32_t sets[2]) const;
  // The set's ways, made free if the set has not been used since clear.
  Sector* waysOf(std::uint32_t set);

  std::uint64_t seed_ = 0;
  std::uint32_t clock_ = 0;
  bool empty_[kSets];
  Sector sectors_[kSets][kWays];
  // The sectors' data apart from what says where they are, so that sectors
  // found not there touch none of it.
  std::uint8_t data_[kSets][kWays][kKeptBytes];
};

}  // namespace d88
