// The flat directory of this tool's disks and its listing.
#pragma once

#include <cstdint>

#include "d88/d88_image.h"
#include "tool/extract.h"
#include "tool/report.h"
#include "tool/selection.h"

namespace tool {

// Track 0 sectors 3 to 5, 256 bytes each: 48 entries of 16 bytes.
constexpr std::int32_t kDirectorySectorSize = 256;
constexpr std::int32_t kDirectoryBlockSize = 768;
constexpr std::int32_t kDirectoryEntrySize = 16;
constexpr std::int32_t kDirectoryEntries = kDirectoryBlockSize / kDirectoryEntrySize;

// The directory of the selected image as it was read: its bytes, and which
// entries arrived whole from this image's disk. Any other entry is not in
// use: the block never holds bytes of an earlier image.
struct DirectoryBlock {
  std::uint8_t bytes[kDirectoryBlockSize];
  bool arrived[kDirectoryEntries];
};

// Reads the directory of the selected image into block: sectors 3, 4 and 5
// of track 0, each on its own. False when there is no directory: sector 3
// is missing or shorter than 256 bytes. An entry counts as arrived when all
// of its bytes came from the file, whichever sector holds it, however
// short that sector is.
bool readDirectoryBlock(d88::D88Image& image, DirectoryBlock& block);

struct DirectoryEntry {
  char name[12];         // the bytes before the first zero byte, zero-terminated
  std::uint16_t first;   // first cluster
  std::uint16_t last;    // last cluster, included
};

// What an entry of the directory block says.
enum class EntryKind { Unused, End, File };

EntryKind readDirectoryEntry(const std::uint8_t* raw, DirectoryEntry& entry);

// True when the selection picks by no name (every image then gets its
// folder and header line, also one without files), or picks some file of
// the block.
bool picksSomeEntry(const DirectoryBlock& block, const Selection& selection);

// Walks the entries of the block that arrived, writes one listing line per
// file that the selection picks and extracts each such file into folder.
// When an entry that did not arrive comes before the end of the directory,
// says so first, whatever is picked.
void listImageDirectory(d88::D88Image& image, const DirectoryBlock& block,
                        const OutputFolder& folder, Selection& selection, Report& report);

}  // namespace tool
