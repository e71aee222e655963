#include "diskfs/directory.h"

#include <cstring>

#include "diskfs/geometry.h"

namespace diskfs {

DirectoryStatus readDirectoryBlock(d88::D88Image& image, DirectoryBlock& block) {
  constexpr std::int32_t kPerSector = kDirectorySectorSize / kDirectoryEntrySize;
  std::int32_t arrived[kDirectorySectors] = {};
  std::memset(block.bytes, 0, sizeof block.bytes);
  for (std::int32_t s = 0; s < kDirectorySectors; ++s) {
    std::int32_t got = image.readSector(0, 0, 0, kDirectoryFirstSector + s, kDirectorySizeCode,
                                        block.bytes + s * kDirectorySectorSize, kDirectorySectorSize, &arrived[s]);
    // Without the whole first sector, the disk has no directory to read.
    if (s == 0 && got < kDirectorySectorSize) {
      for (bool& e : block.arrived) e = false;
      return DirectoryStatus{DirectoryState::Missing, 0};
    }
  }
  for (std::int32_t e = 0; e < kDirectoryEntries; ++e) {
    block.arrived[e] = kDirectoryEntrySize * (e % kPerSector + 1) <= arrived[e / kPerSector];
  }
  return statusOf(block);
}

DirectoryStatus statusOf(const DirectoryBlock& block) {
  // Entries that did not arrive are not in use; they hide something only
  // when they come before the end of the directory.
  std::int32_t read = 0;
  bool hidden = false;
  bool ended = false;
  DirectoryEntry entry;
  for (std::int32_t e = 0; e < kDirectoryEntries; ++e) {
    if (!block.arrived[e]) {
      hidden = hidden || !ended;
      continue;
    }
    ++read;
    if (!ended && readDirectoryEntry(block.bytes + kDirectoryEntrySize * e, entry) == EntryKind::End) {
      ended = true;
    }
  }
  return DirectoryStatus{hidden ? DirectoryState::Incomplete : DirectoryState::Read, read};
}

EntryKind readDirectoryEntry(const std::uint8_t* raw, DirectoryEntry& entry) {
  // An entry is in use only if its 12 name bytes hold a zero byte; only then
  // can a leading 0xFF mark the end of the directory.
  const void* zero = std::memchr(raw, 0, 12);
  if (zero == nullptr) return EntryKind::Unused;
  if (raw[0] == 0xFF) return EntryKind::End;
  std::memcpy(entry.name, raw, 12);
  entry.first = static_cast<std::uint16_t>(raw[12] | raw[13] << 8);
  entry.last = static_cast<std::uint16_t>(raw[14] | raw[15] << 8);
  return EntryKind::File;
}

EntryKind entryAt(const DirectoryBlock& block, std::int32_t slot, DiskEntry& entry) {
  if (slot < 0 || slot >= kDirectoryEntries || !block.arrived[slot]) return EntryKind::Unused;
  DirectoryEntry raw;
  EntryKind kind = readDirectoryEntry(block.bytes + kDirectoryEntrySize * slot, raw);
  if (kind != EntryKind::File) return kind;
  entry.slot = slot;
  std::memcpy(entry.name, raw.name, sizeof entry.name);
  entry.first = raw.first;
  entry.last = raw.last;
  ClusterPlace at = placeOf(entry.first);
  entry.track = at.track;
  entry.sector = at.r;
  entry.size = (entry.last - entry.first + 1) * kClusterSize;
  return EntryKind::File;
}

}  // namespace diskfs
