// Copying one file of the selected image out to a host file.
#pragma once

#include <cstdint>

#include "d88/d88_image.h"
#include "tool/report.h"
#include "tool/written_files.h"

namespace tool {

// The largest file the tool writes: every cluster that the 164-track table
// can address (164 tracks of five 1024-byte clusters).
constexpr std::int32_t kClusterSize = 1024;
constexpr std::int32_t kMaxClusters = 820;
constexpr std::int32_t kExtractionBufferSize = kMaxClusters * kClusterSize;

// Where the files of one image go.
struct OutputFolder {
  const char* name;    // the folder's name in messages; "" when files go to the working folder
  const char* number;  // the image's number in three digits, for messages about the image
  bool usable;         // false when the folder could not be made or entered
  bool writes;         // false for a run that only lists: files are read and checked, not written
  bool utf8 = false;   // --utf8: host files get their names decoded from Shift_JIS, as UTF-8
  // The files this run has written, to tell when one replaces another;
  // nullptr keeps no account.
  WrittenFiles* written = nullptr;
  // The --output path ("" for none), which a run that only lists does not
  // enter: it looks there for the D88 file in the way of a name.
  const char* output = "";
};

enum class ExtractResult {
  Written,  // a host file holds the entry (or would, in a run that only lists)
  Skipped,  // nothing to write: the entry is damaged, its name is no plain file name, or no folder
  Failed,   // the host file could not be written
};

// Reads the clusters of one directory entry and writes them to a host file
// named name in the current folder. t, c, h, r give the first cluster, n its
// size code, size the declared size in bytes. Clusters past a missing or
// short one are read all the same; an entry whose name is refused reads
// only its first cluster. Says on report what did not come out whole, what
// could not be written, and which earlier file of the run the new one
// replaces.
ExtractResult extractFile(d88::D88Image& image, const char* name, std::int32_t t, std::int32_t c,
                          std::int32_t h, std::int32_t r, std::int32_t n, std::int32_t size,
                          const OutputFolder& folder, Report& report);

// A run that only lists searches and fetches every cluster as an unpacking
// run does, but copies none of them; on, it copies them as well. For tests
// that look at the bytes each read delivers.
void copyClustersWhenListing(bool copies);

}  // namespace tool
