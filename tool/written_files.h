// The files that a run has written, so that an entry which replaces one of
// them can say which.
#pragma once

#include <cstdint>

#include "d88/d88_image.h"
#include "host/host.h"

namespace tool {

// Each entry of each image writes at most one file: 64 images of 48.
constexpr std::int32_t kMaxWrittenFiles = d88::D88Image::kMaxImages * 48;

struct WrittenFile {
  host::FileId id;     // once known, in a run that writes
  bool known;          // id holds the file's identity
  char folder[4];      // the numbered folder, "" with -d
  char number[4];      // the number of the image, three digits
  char name[12];       // the entry's name, zero-terminated
  char hostName[34];   // the name the host got: the entry's, or decoded under --utf8
  bool there;          // false once a later file has replaced it
};

// True when the host takes the two names of entries for one name in a
// folder, as far as the tool can tell without the host: the names as they
// are handed to the host are the same bytes. Collisions that only the
// host's file system makes (case, characters of two codes) are not seen.
bool sameNameOnHost(const char* a, const char* b);

// A fixed table: the files in the order they were written, and a table of
// slots by identity. No file is ever taken out of the slots, so that no
// search is cut short by a hole: a file that is gone is marked so, and a
// new file of the same identity takes its slot.
//
// Where the host does not tell a new file's identity for free, it is asked
// for only when an entry is found in a new file's way, for every file
// written since the last time, before anything is removed: a run in which
// no name meets another costs no call for it.
class WrittenFiles {
 public:
  void clear();
  // Asks the host for the identity of every file written since the last
  // time whose identity is not known; to be called while the files are as
  // they were, before an entry in a new file's way is removed.
  void askHost();
  // The file of this run with identity id that is still there, or nullptr.
  WrittenFile* find(const host::FileId& id);
  // The latest file of this run still there in folder whose host name the
  // host takes for hostName, or nullptr. For a run that only lists.
  WrittenFile* findByName(const char* folder, const char* hostName);
  // Notes a file of the entry name written in folder ("" for the folder of
  // the run) as hostName, of identity id when known.
  void add(const host::FileId& id, bool known, const char* folder, const char* number, const char* name,
           const char* hostName);

 private:
  static constexpr std::int32_t kSlots = 4096;  // a power of two above kMaxWrittenFiles
  static_assert(kSlots > kMaxWrittenFiles, "a free slot always ends a search");
  std::int32_t slotOf(const host::FileId& id) const;
  void enter(std::int32_t index);

  WrittenFile files_[kMaxWrittenFiles];
  std::int32_t count_ = 0;
  std::int32_t asked_ = 0;      // the files before this one are known or gone
  std::int16_t slots_[kSlots];  // index into files_, -1 for a free slot
};

}  // namespace tool
