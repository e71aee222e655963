// The flat directory of this tool's disks and its listing.
#pragma once

#include <cstdint>

#include "d88/d88_image.h"
#include "diskfs/disk_fs.h"
#include "tool/extract.h"
#include "tool/report.h"
#include "tool/selection.h"

namespace tool {

// The directory and its entries are the disk's file system's.
using diskfs::DirectoryBlock;
using diskfs::DirectoryEntry;
using diskfs::EntryKind;
using diskfs::kDirectoryEntries;
using diskfs::readDirectoryBlock;
using diskfs::readDirectoryEntry;

// True when the selection picks by no name (every image then gets its
// folder and header line, also one without files), or picks some file of
// the block.
bool picksSomeEntry(const DirectoryBlock& block, const Selection& selection);

// Walks the entries of the block that arrived, writes one listing line per
// file that the selection picks and extracts each such file into folder.
// When an entry that did not arrive comes before the end of the directory,
// says so first, whatever is picked.
void listImageDirectory(d88::D88Image& image, const DirectoryBlock& block, const OutputFolder& folder,
                        Selection& selection, RunStorage& storage, Report& report);

}  // namespace tool
