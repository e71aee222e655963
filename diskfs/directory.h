// The flat directory of the tool's disks: track 0, sectors 3 to 5 of 256
// bytes, 48 entries of 16 bytes (a name of at most 11 bytes ended by a
// zero byte, then the first and the last cluster, 16-bit little-endian).
#pragma once

#include <cstdint>

#include "d88/d88_image.h"

namespace diskfs {

constexpr std::int32_t kDirectoryFirstSector = 3;
constexpr std::int32_t kDirectorySectors = 3;
constexpr std::int32_t kDirectorySizeCode = 1;
constexpr std::int32_t kDirectorySectorSize = 256;
constexpr std::int32_t kDirectoryBlockSize = kDirectorySectors * kDirectorySectorSize;
constexpr std::int32_t kDirectoryEntrySize = 16;
constexpr std::int32_t kDirectoryEntries = kDirectoryBlockSize / kDirectoryEntrySize;

// The directory of the selected image as it was read: its bytes, and which
// entries arrived whole from this image's disk. Any other entry is not in
// use: the block never holds bytes of an earlier image.
struct DirectoryBlock {
  std::uint8_t bytes[kDirectoryBlockSize];
  bool arrived[kDirectoryEntries];
};

// What became of the directory: read whole; incomplete, when an entry that
// did not arrive comes before the end of the directory (it may hide a
// file); missing, when sector 3 is missing or shorter than 256 bytes.
enum class DirectoryState { Read, Incomplete, Missing };

struct DirectoryStatus {
  DirectoryState state;
  std::int32_t entriesRead;  // the entries that arrived whole, of kDirectoryEntries
};

// Reads the directory of the selected image into block: sectors 3, 4 and 5
// of track 0, each on its own. An entry counts as arrived when all of its
// bytes came from the file, whichever sector holds it, however short that
// sector is.
DirectoryStatus readDirectoryBlock(d88::D88Image& image, DirectoryBlock& block);

// The state of a block read before (its bytes and arrivals as given).
DirectoryStatus statusOf(const DirectoryBlock& block);

struct DirectoryEntry {
  char name[12];         // the bytes before the first zero byte, zero-terminated
  std::uint16_t first;   // first cluster
  std::uint16_t last;    // last cluster, included
};

// What an entry of the directory block says.
enum class EntryKind { Unused, End, File };

EntryKind readDirectoryEntry(const std::uint8_t* raw, DirectoryEntry& entry);

// An entry in use, as a program wants it.
struct DiskEntry {
  std::int32_t slot;            // its place in the directory, 0 to 47
  char name[12];                // the name's bytes, zero-terminated
  std::int32_t first, last;     // the first and the last cluster
  std::int32_t track, sector;   // where the first cluster lies
  // The declared size in bytes, (last - first + 1) clusters: 0 or below
  // when the last cluster comes before the first.
  std::int32_t size;
};

// The entry of that slot of block: Unused for one that did not arrive.
EntryKind entryAt(const DirectoryBlock& block, std::int32_t slot, DiskEntry& entry);

}  // namespace diskfs
