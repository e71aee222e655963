// Where the clusters of the tool's disks lie: 1024-byte sectors (size code
// 3), five to a track, numbered on from track to track.
#pragma once

#include <cstdint>

#include "d88/d88_image.h"

namespace diskfs {

constexpr std::int32_t kClusterSize = 1024;
constexpr std::int32_t kClusterSizeCode = 3;
constexpr std::int32_t kClustersPerTrack = 5;
// The largest file read: every cluster that the 164-track table can address.
constexpr std::int32_t kMaxClusters = d88::D88Image::kTrackCount * kClustersPerTrack;
static_assert(kMaxClusters == 820, "164 tracks of five clusters");

// The sector ID of a cluster: its track index, cylinder, head and sector.
struct ClusterPlace {
  std::int32_t track, c, h, r;
};

// Cluster k is sector k % 5 + 1 of track k / 5, at C = track / 2,
// H = track % 2.
constexpr ClusterPlace placeOf(std::int32_t cluster) {
  std::int32_t track = cluster / kClustersPerTrack;
  return ClusterPlace{track, track / 2, track % 2, cluster % kClustersPerTrack + 1};
}

// The next cluster's place: the next sector of the track, then the other
// side, then the next cylinder.
inline void stepOn(ClusterPlace& at) {
  if (at.r < kClustersPerTrack) {
    ++at.r;
    return;
  }
  ++at.track;
  if (at.h == 0) {
    at.h = 1;
  } else {
    at.h = 0;
    ++at.c;
  }
  at.r = 1;
}

// Names the only searches that reading this file system makes: the
// directory sectors 3 to 5 of track 0 (256 bytes), and the five
// 1024-byte sectors of every track. A hostile file then costs the reader
// no more memory however many records its tracks hold.
void nameSearches(d88::D88Image& image);

// Limits the reader's sector numbers to those of clusters, 1 to 5, for the
// reads of files after the directory.
void useClusterSectors(d88::D88Image& image);

}  // namespace diskfs
