// The disk map: one JSON line per image, rendered from the run's events,
// that draws the image's clusters by track and sector with what became of
// each and which entries own it. It is written for the same images as the
// listing for programs writes an object for, when the image is done:
//
//   {"image":0,"file_bytes":7168,"cells":[[0,0,1,"directory",[]],...,[10,2,1,"owned",[0]],...]}
//
// "cells" holds one cell per cluster of the tracks drawn, in cluster
// order: [cluster, track, sector, state, [slots of the entries that own
// it]]. The tracks drawn run from 0 to the image's last track in its track
// table, and at least to the last track that a listed entry owns (at most
// the 164 tracks that clusters can lie on). An entry owns the clusters
// that reading it takes: from its first cluster, as many as
// diskfs::extentOf says, none past cluster 819. The state, the first that
// holds:
//   "directory"  a cluster of track 0, which holds the directory;
//   "missing"    owned by an entry that got a file (in a run that only
//                lists: would get one), and it did not arrive whole;
//   "shared"     owned by more than one listed entry;
//   "unread"     owned only by an entry that gets no file (a refused name,
//                a folder that cannot be entered, ...);
//   "owned"      owned by one entry, arrived whole;
//   "free"       owned by no listed entry.
// "file_bytes" is what the image's files come to: the bytes written, or
// that a run that only lists would write.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diskfs/disk_fs.h"
#include "tool/run_events.h"

namespace tool {

class MapListing final : public RunListing {
 public:
  // Gets one whole line, ending in "\n", per call.
  using Sink = void (*)(void* context, const char* bytes, std::size_t length);

  // The longest cell: [819,163,5,"directory",[0,1,...,47]], and its comma:
  // the part before the slots, the 48 slots with their commas, "]]" and ",".
  static constexpr std::size_t kLongestCell = 24 + (10 * 1 + 38 * 2 + 47) + 3;
  static constexpr std::size_t kLineSize = diskfs::kMaxClusters * kLongestCell + 128;

  // Starts a run whose lines go to sink with context.
  void start(Sink sink, void* context);

  void fileOpened(std::int64_t, std::int64_t) override {}
  void imageBegins(const ImageBegins& image) override;
  void folderBegins(const char*, const char*) override {}
  void entry(const diskfs::DiskEntry& entry) override;
  void entryWritten(const EntryWritten& written) override;
  void problem(const Problem&) override {}
  // Writes the image's line: when picked, or when its directory is missing
  // or incomplete, as the listing for programs does.
  void imageEnds(bool picked) override;
  // Writes the image at hand, if any.
  void summary(int status) override;

 private:
  struct Cell {
    std::uint64_t owners;  // bit s: the entry of slot s owns it
    bool missing;          // an owner with a file lacks some of it
  };

  void writeImage();
  void put(const char* bytes, std::size_t length);
  void putText(const char* text);
  void putNumber(std::int64_t value);

  Sink sink_ = nullptr;
  void* context_ = nullptr;

  bool inImage_ = false;
  std::int32_t number_ = 0;
  diskfs::DirectoryState directory_ = diskfs::DirectoryState::Read;
  std::int32_t lastTrack_ = -1;
  std::int32_t lastOwned_ = -1;       // the last cluster a listed entry owns
  std::uint64_t withFile_ = 0;        // bit s: the entry of slot s got its file
  std::int64_t fileBytes_ = 0;
  std::int32_t firstOf_[diskfs::kDirectoryEntries] = {};  // each listed entry's first cluster
  Cell cells_[diskfs::kMaxClusters] = {};
  char line_[kLineSize];
  std::size_t used_ = 0;
};

}  // namespace tool
