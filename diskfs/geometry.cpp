/*
 * Gives the D88 reader the 823 sector IDs to seek, 3 of the directory and 820 of clusters, and the
 * sector range for file reads.
 */
#include "diskfs/geometry.h"

#include "diskfs/directory.h"

namespace diskfs {

void nameSearches(d88::D88Image& image) {
  image.forgetSoughtIds();
  for (std::int32_t s = 0; s < kDirectorySectors; ++s) {
    image.addSoughtId(0, 0, 0, kDirectoryFirstSector + s, kDirectorySizeCode);
  }
  for (std::int32_t t = 0; t < d88::D88Image::kTrackCount; ++t) {
    // Track 0 names sectors 3 to 5 a second time, now with size code 3 instead of 1.
    for (std::int32_t r = 1; r <= kClustersPerTrack; ++r) image.addSoughtId(t, t / 2, t % 2, r, kClusterSizeCode);
  }
}

void useClusterSectors(d88::D88Image& image) { image.setSectorRange(1, kClustersPerTrack); }

}  // namespace diskfs
