// A run as a stream of events, in the order the run finds them: the D88
// file opened, an image begins, its entries go to a folder, an entry, an
// entry written, a problem, an image ends, the summary. Each listing (the
// lines for people, the JSON Lines for programs) renders the same events;
// the messages on standard error are rendered from the problems by the
// report. Every problem names what it concerns itself: its image and its
// entry by the entry's slot.
#pragma once

#include <cstdint>

#include "diskfs/disk_fs.h"
#include "tool/problem.h"
#include "tool/text_line.h"

namespace tool {

// An image whose directory has been read (or not): its entries and
// problems follow.
struct ImageBegins {
  std::int32_t number;
  const char* diskName;
  diskfs::DirectoryStatus directory;
  // The last track that the image's track table holds, -1 for none.
  std::int32_t lastTrack;
};

// An entry got its file (in a run that only lists: would get it).
struct EntryWritten {
  std::int32_t slot;
  const char* hostName;        // the name the host got
  std::int32_t clusters;       // the file's length in clusters
  std::int32_t clustersRead;   // of them whole
  // The bytes that arrived of each of the file's clusters, from its first
  // (a whole one: diskfs::kClusterSize); valid only during the event.
  const std::int32_t* arrived;
};

// Where a listing writes its lines: the report's standard output.
class ListingLines {
 public:
  // A line for the listing: start it, add to it, send it.
  virtual TextLine& listingLine() = 0;
  virtual void sendListingLine() = 0;

 protected:
  ~ListingLines() = default;
};

// A listing: what a run's events make of it.
class RunListing {
 public:
  // The D88 file is open: where its chain of images ended, and its length
  // (-1 where not known).
  virtual void fileOpened(std::int64_t chainEnd, std::int64_t fileLength) = 0;
  virtual void imageBegins(const ImageBegins& image) = 0;
  // The image's files go to a numbered folder, made (or to be made) now.
  virtual void folderBegins(const char* diskName, const char* folder) = 0;
  // A listed entry of the image at hand; its file is written next.
  virtual void entry(const diskfs::DiskEntry& entry) = 0;
  virtual void entryWritten(const EntryWritten& written) = 0;
  virtual void problem(const Problem& problem) = 0;
  // The image is done: picked when some entry of it is listed.
  virtual void imageEnds(bool picked) = 0;
  // The run is done, with that status.
  virtual void summary(int status) = 0;

 protected:
  ~RunListing() = default;
};

}  // namespace tool
