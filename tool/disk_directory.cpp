#include "tool/disk_directory.h"

#include <cstring>

namespace tool {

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

std::int32_t listImageDirectory(d88::D88Image& image, const std::uint8_t* block,
                                std::int32_t length, const OutputFolder& folder,
                                std::FILE* listing) {
  std::int32_t entries = length / kDirectoryEntrySize;
  if (entries > kDirectoryBlockSize / kDirectoryEntrySize) {
    entries = kDirectoryBlockSize / kDirectoryEntrySize;
  }
  std::int32_t failures = 0;
  for (std::int32_t e = 0; e < entries; ++e) {
    DirectoryEntry entry;
    EntryKind kind = readDirectoryEntry(block + kDirectoryEntrySize * e, entry);
    if (kind == EntryKind::Unused) continue;
    if (kind == EntryKind::End) break;
    std::int32_t size = (static_cast<std::int32_t>(entry.last) - entry.first + 1) * kClusterSize;
    std::int32_t t = entry.first / 5;
    std::int32_t r = entry.first % 5 + 1;
    std::fprintf(listing, "%-11s  %02x %02x SIZE:%04x\n", entry.name, static_cast<unsigned>(t),
                 static_cast<unsigned>(r), static_cast<unsigned>(static_cast<std::uint32_t>(size)));
    if (extractFile(image, entry.name, t, t / 2, t % 2, r, 3, size, folder) ==
        ExtractResult::Failed) {
      ++failures;
    }
  }
  return failures;
}

}  // namespace tool
