// Everything a run keeps, in one object of fixed size that the caller makes
// once (main.cpp keeps it static) and hands to each run: who owns what can
// be seen, and a second run in the same process starts from it afresh with
// no clearing by hand.
#pragma once

#include <cstdint>

#include "diskfs/disk_fs.h"
#include "tool/json_listing.h"
#include "tool/run_events.h"
#include "tool/written_files.h"

namespace tool {

struct RunStorage {
  // The directory of the image at hand.
  diskfs::DirectoryBlock directory;
  // The file at hand, read whole before its host file is created, so that
  // a file that cannot be read leaves no trace; and what arrived of it.
  diskfs::ExtractionBuffer extraction;
  // The files the run has written, to tell when one replaces another.
  WrittenFiles written;
  // The listing for programs, kept until each image is done.
  JsonListing json;
  // A listing that gets every event of the run too, beside the one that
  // renders it (the page's disk map); none when nullptr. The caller owns it.
  RunListing* watcher = nullptr;
  // A name of an entry (at most 11 bytes) decoded to UTF-8, for --utf8.
  char decodedName[3 * 11 + 1];
  // A run that only lists searches and fetches every cluster as an
  // unpacking run does, but copies none of them; set, it copies them as
  // well. For tests that look at the bytes each read delivers.
  bool listingCopies = false;
};

}  // namespace tool
