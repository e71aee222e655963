// Reading one entry of the directory cluster by cluster, into a buffer of
// fixed size, with which clusters arrived whole.
#pragma once

#include <cstdint>

#include "d88/d88_image.h"
#include "diskfs/directory.h"
#include "diskfs/geometry.h"

namespace diskfs {

constexpr std::int32_t kExtractionBufferSize = kMaxClusters * kClusterSize;

// Room for the largest file, and what arrived of each of its clusters. One
// is enough for a whole run: a file is read whole before anything is made
// of it.
struct ExtractionBuffer {
  std::uint8_t bytes[kExtractionBufferSize];
  std::int32_t arrived[kMaxClusters];  // bytes that arrived of each cluster
};

// Whether a cluster of which that many bytes arrived came whole.
constexpr bool arrivedWhole(std::int32_t bytes) { return bytes == kClusterSize; }

// How many clusters an entry declares and how many of them are read.
struct EntryExtent {
  std::int32_t slot;
  bool lastBeforeFirst;      // the last cluster comes before the first: nothing to read
  std::int32_t declared;     // clusters, from first to last
  std::int32_t clusters;     // of them read: at most kMaxClusters
  bool cut;                  // declared > kMaxClusters
};

EntryExtent extentOf(const DiskEntry& entry);

// What reading an entry's clusters gave.
struct ClusterRead {
  std::int32_t slot;
  bool firstReadable;   // false: the first cluster could not be read whole
  std::int32_t whole;   // clusters that arrived whole
  std::int32_t count;   // of those asked for
};

// Reads count clusters (at most kMaxClusters) from the entry's first one
// into buffer, and what arrived of each into buffer.arrived. A run read
// stops at a sector that is missing or short; the clusters after it are
// read on from their own places, so that nothing the disk holds is left
// out. Bytes that no sector delivered are zero. Without copies, the
// clusters are searched and fetched all the same, so that what arrived is
// the same, but no byte lands in buffer.bytes.
ClusterRead readClusters(d88::D88Image& image, const DiskEntry& entry, std::int32_t count, ExtractionBuffer& buffer,
                         bool copies);

}  // namespace diskfs
