// The file system of the tool's disks, read through the D88 reader: what a
// program needs to get the files out of one image, as data, without a word
// of text.
//
// What it promises:
//  - The directory is track 0, sectors 3 to 5: 48 entries of 16 bytes
//    (directory.h). Which entries arrived whole is told by entry, and the
//    directory's state (read, incomplete, missing) is one of its results.
//  - A file is a run of 1024-byte clusters, five per track (geometry.h):
//    cluster k is sector k % 5 + 1 of track k / 5, at C = track / 2,
//    H = track % 2, size code 3; at most 820 clusters are read.
//  - Reading an entry (clusters.h) fills a buffer of fixed size that the
//    caller owns, cluster by cluster, and says which clusters arrived
//    whole; a listing run may read without copying a byte.
//  - What went wrong is given as data tied to the entry by its slot: last
//    cluster before first, first cluster unreadable, cut to 820 of M,
//    K of M clusters whole, directory incomplete K of 48.
//  - Nothing here allocates, keeps state between calls, or calls the host
//    but through the reader (d88::D88Image).
//
// One image's files, for example:
//
//   diskfs::nameSearches(image);           // once, before the images are read
//   image.selectImage(0);
//   diskfs::DirectoryStatus status = diskfs::readDirectoryBlock(image, block);
//   diskfs::DiskEntry entry;
//   for (std::int32_t slot = 0; slot < diskfs::kDirectoryEntries; ++slot) {
//     diskfs::EntryKind kind = diskfs::entryAt(block, slot, entry);
//     if (kind == diskfs::EntryKind::End) break;
//     if (kind != diskfs::EntryKind::File) continue;
//     diskfs::EntryExtent extent = diskfs::extentOf(entry);
//     if (extent.lastBeforeFirst) continue;
//     diskfs::ClusterRead read = diskfs::readClusters(image, entry, extent.clusters, buffer, true);
//     // buffer.bytes holds extent.clusters * kClusterSize bytes, read.whole clusters of them whole
//   }
#pragma once

#include "diskfs/clusters.h"
#include "diskfs/directory.h"
#include "diskfs/geometry.h"
