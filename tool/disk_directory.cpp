/*
 * Walks one directory block entry by entry, either to ask whether the selection would pick some
 * file or to list and extract the picked ones. Both walks pass over unused entries and stop at the
 * end mark, and a directory with a gap is reported before its first file.
 */
#include "tool/disk_directory.h"

#include <cstring>

namespace tool {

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
    Problem problem{ProblemKind::DirectoryIncomplete, status.entriesRead, kDirectoryEntries};
    problem.image = folder.image;
    report.problem(problem);
  }

  diskfs::DiskEntry entry;
  for (std::int32_t e = 0; e < kDirectoryEntries; ++e) {
    EntryKind kind = diskfs::entryAt(block, e, entry);
    if (kind == EntryKind::Unused) continue;
    if (kind == EntryKind::End) break;
    if (!selection.picksName(entry.name)) continue;
    // Reported before the extraction, because the JSON listing attaches the extraction's result
    // and problems to an entry it already knows.
    report.entry(entry);
    extractFile(image, entry, folder, storage, report);
  }
}

}  // namespace tool
