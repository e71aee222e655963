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

bool picksSomeEntry(const DirectoryBlock& block, const Selection& selection) {
  if (selection.patternCount() == 0) return true;
  diskfs::DiskEntry entry;
  for (std::int32_t e = 0; e < kDirectoryEntries; ++e) {
    EntryKind kind = diskfs::entryAt(block, e, entry);
    if (kind == EntryKind::End) break;
    if (kind == EntryKind::File && selection.wouldPickName(entry.name)) return true;
  }
  return false;
}

void listImageDirectory(d88::D88Image& image, const DirectoryBlock& block, const OutputFolder& folder,
                        Selection& selection, RunStorage& storage, Report& report) {
  diskfs::DirectoryStatus status = diskfs::statusOf(block);
  if (status.state == diskfs::DirectoryState::Incomplete) {
    report.message().add("image ").add(folder.number).add(": directory incomplete: ").decimal(status.entriesRead)
        .add(" of ").decimal(kDirectoryEntries).add(" entries read");
    report.sendDamage(Problem{ProblemKind::DirectoryIncomplete, status.entriesRead, kDirectoryEntries});
  }

  diskfs::DiskEntry entry;
  for (std::int32_t e = 0; e < kDirectoryEntries; ++e) {
    EntryKind kind = diskfs::entryAt(block, e, entry);
    if (kind == EntryKind::Unused) continue;
    if (kind == EntryKind::End) break;
    if (!selection.picksName(entry.name)) continue;
    if (JsonListing* json = report.json()) {
      json->entry(e, entry.name, entry.first, entry.last, entry.track, entry.sector, entry.size);
    } else {
      writeListingLine(report, entry.name, static_cast<std::uint32_t>(entry.track),
                       static_cast<std::uint32_t>(entry.sector), static_cast<std::uint32_t>(entry.size));
    }
    extractFile(image, entry, folder, storage, report);
  }
}

}  // namespace tool
