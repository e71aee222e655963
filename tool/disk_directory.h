// The flat directory of this tool's disks and its listing.
#pragma once

#include <cstdint>
#include <cstdio>

#include "d88/d88_image.h"
#include "tool/extract.h"

namespace tool {

// Track 0 sectors 3 to 5: 48 entries of 16 bytes.
constexpr std::int32_t kDirectoryBlockSize = 768;
constexpr std::int32_t kDirectoryEntrySize = 16;

struct DirectoryEntry {
  char name[12];         // the bytes before the first zero byte, zero-terminated
  std::uint16_t first;   // first cluster
  std::uint16_t last;    // last cluster, included
};

// What an entry of the directory block says.
enum class EntryKind { Unused, End, File };

EntryKind readDirectoryEntry(const std::uint8_t* raw, DirectoryEntry& entry);

// Walks the entries held in the first length bytes of block, writes one
// listing line per file to listing and extracts each file. Returns the
// number of files that could not be written.
std::int32_t listImageDirectory(d88::D88Image& image, const std::uint8_t* block,
                                std::int32_t length, const OutputFolder& folder,
                                std::FILE* listing);

}  // namespace tool
