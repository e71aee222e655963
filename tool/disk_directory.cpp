#include "tool/disk_directory.h"

#include <cstring>

namespace tool {

namespace {

constexpr std::int32_t kNameColumn = 11;

// One listing line, "%-11s  %02x %02x SIZE:%04x\n", formatted by hand: it is
// written for every file, and a general formatter costs more than the rest
// of the line's work.
void writeListingLine(Report& report, const char* name, std::uint32_t t, std::uint32_t r,
                      std::uint32_t size) {
  report.listingLine().paddedName(name, kNameColumn).add("  ").hex(t, 2).add(" ").hex(r, 2)
      .add(" SIZE:").hex(size, 4).add("\n");
  report.sendListingLine();
}

}  // namespace

bool readDirectoryBlock(d88::D88Image& image, DirectoryBlock& block) {
  constexpr std::int32_t kSectors = kDirectoryBlockSize / kDirectorySectorSize;
  constexpr std::int32_t kPerSector = kDirectorySectorSize / kDirectoryEntrySize;
  constexpr std::int32_t kFirstSector = 3;
  std::int32_t arrived[kSectors] = {};
  std::memset(block.bytes, 0, sizeof block.bytes);
  for (std::int32_t s = 0; s < kSectors; ++s) {
    std::int32_t got = image.readSector(0, 0, 0, kFirstSector + s, 1, block.bytes + s * kDirectorySectorSize,
                                        kDirectorySectorSize, &arrived[s]);
    // Without the whole first sector, the disk has no directory to read.
    if (s == 0 && got < kDirectorySectorSize) {
      for (bool& e : block.arrived) e = false;
      return false;
    }
  }
  for (std::int32_t e = 0; e < kDirectoryEntries; ++e) {
    block.arrived[e] = kDirectoryEntrySize * (e % kPerSector + 1) <= arrived[e / kPerSector];
  }
  return true;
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

bool picksSomeEntry(const DirectoryBlock& block, const Selection& selection) {
  if (selection.patternCount() == 0) return true;
  DirectoryEntry entry;
  for (std::int32_t e = 0; e < kDirectoryEntries; ++e) {
    if (!block.arrived[e]) continue;
    EntryKind kind = readDirectoryEntry(block.bytes + kDirectoryEntrySize * e, entry);
    if (kind == EntryKind::End) break;
    if (kind == EntryKind::File && selection.wouldPickName(entry.name)) return true;
  }
  return false;
}

void listImageDirectory(d88::D88Image& image, const DirectoryBlock& block,
                        const OutputFolder& folder, Selection& selection, Report& report) {
  // Entries that did not arrive are not in use; they hide something only
  // when they come before the end of the directory.
  std::int32_t arrived = 0;
  bool hidden = false;
  bool ended = false;
  DirectoryEntry entry;
  for (std::int32_t e = 0; e < kDirectoryEntries; ++e) {
    if (!block.arrived[e]) {
      hidden = hidden || !ended;
      continue;
    }
    ++arrived;
    if (!ended && readDirectoryEntry(block.bytes + kDirectoryEntrySize * e, entry) == EntryKind::End) {
      ended = true;
    }
  }
  if (hidden) {
    report.message().add("image ").add(folder.number).add(": directory incomplete: ").decimal(arrived)
        .add(" of ").decimal(kDirectoryEntries).add(" entries read");
    report.sendDamage(Problem{ProblemKind::DirectoryIncomplete, arrived, kDirectoryEntries});
  }

  for (std::int32_t e = 0; e < kDirectoryEntries; ++e) {
    if (!block.arrived[e]) continue;
    EntryKind kind = readDirectoryEntry(block.bytes + kDirectoryEntrySize * e, entry);
    if (kind == EntryKind::Unused) continue;
    if (kind == EntryKind::End) break;
    if (!selection.picksName(entry.name)) continue;
    std::int32_t size = (static_cast<std::int32_t>(entry.last) - entry.first + 1) * kClusterSize;
    std::int32_t t = entry.first / 5;
    std::int32_t r = entry.first % 5 + 1;
    if (JsonListing* json = report.json()) {
      json->entry(e, entry.name, entry.first, entry.last, t, r, size);
    } else {
      writeListingLine(report, entry.name, static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(r),
                       static_cast<std::uint32_t>(size));
    }
    extractFile(image, entry.name, t, t / 2, t % 2, r, 3, size, folder, report);
  }
}

}  // namespace tool
