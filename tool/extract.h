// Copying one file of the selected image out to a host file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "d88/d88_image.h"

namespace tool {

// The largest file the tool writes: every cluster that the 164-track table
// can address (164 tracks of five 1024-byte clusters).
constexpr std::int32_t kClusterSize = 1024;
constexpr std::int32_t kMaxClusters = 820;
constexpr std::int32_t kExtractionBufferSize = kMaxClusters * kClusterSize;

// Where the files of one image go.
struct OutputFolder {
  const char* name;      // folder name for messages; "" when files go to the working folder
  bool usable;           // false when the folder could not be made or entered
  std::FILE* errors;     // where files that cannot be written are reported
};

enum class ExtractResult {
  Written,  // a host file holds the entry
  Skipped,  // nothing readable, not a plain file name, or no usable folder: silent
  Failed,   // the host file could not be written; reported on errors
};

// Reads the cluster run of one directory entry and writes it to a host file
// named name in the current folder. t, c, h, r give the first cluster, n its
// size code, size the declared size in bytes.
ExtractResult extractFile(d88::D88Image& image, const char* name, std::int32_t t, std::int32_t c,
                          std::int32_t h, std::int32_t r, std::int32_t n, std::int32_t size,
                          const OutputFolder& folder);

}  // namespace tool
