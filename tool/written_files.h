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
  host::FileId id;     // in a run that writes, as the host took it from the open file
  char folder[4];      // the numbered folder, "" with -d
  char number[4];      // the number of the image, three digits
  char name[12];       // the entry's name, zero-terminated
  char hostName[34];   // the name the host got: the entry's, or decoded under --utf8
  std::int32_t slot;   // the entry's slot in its image's directory
  bool there;          // false once a later file has replaced it
};

// True when the host takes the two names of entries for one name in a
// folder, as far as the tool can tell without the host: the names as they
// are handed to the host are the same bytes. Collisions that only the
// host's file system makes (case, characters of two codes) are not seen.
bool sameNameOnHost(const char* a, const char* b);

// A fixed table: the files in the order they were written, a table of
// slots by identity and one by folder and host name. No file is ever taken
// out of the slots, so that no search is cut short by a hole: a file that
// is gone is marked so, and a new file of the same identity (or the same
// name) takes its slot.
//
// Which earlier file a new one replaces is decided first by name: a file
// of the run under the same host name in the same folder, whatever the
// host met on the way. Only names that the host alone takes for one
// (case, characters of two codes, folders that are one folder) are left to
// identities: the entry found in the new file's way is the run's file of
// that identity, and only while that file's own name still leads to it, so
// that an identity the host has handed out again never matches. Each
// file's identity comes with it, taken by the host from the open file; it
// is never looked up by name later, when another run sharing the folder
// may have put some other file under that name.
class WrittenFiles {
 public:
  void clear();
  // The latest file of this run still there in folder whose host name the
  // host takes for hostName, or nullptr.
  WrittenFile* findByName(const char* folder, const char* hostName);
  // The file of this run that the entry of identity id, found in a new
  // file's way, is: one still there, whose own name leads to id now. To be
  // called before the entry is removed.
  WrittenFile* identify(const host::FileId& id);
  // The latest file of this run still there in folder that the entry of
  // that slot wrote, or nullptr.
  WrittenFile* findBySlot(const char* folder, std::int32_t slot);
  // Notes a file of the entry name, of that slot, written in folder ("" for
  // the folder of the run) as hostName, of identity id when known.
  void add(const host::FileId& id, bool known, const char* folder, const char* number, const char* name,
           const char* hostName, std::int32_t slot);

 private:
  static constexpr std::int32_t kSlots = 4096;  // a power of two above kMaxWrittenFiles
  static_assert(kSlots > kMaxWrittenFiles, "a free slot always ends a search");
  std::int32_t slotOf(const host::FileId& id) const;
  std::int32_t nameSlotOf(const char* folder, const char* hostName) const;
  void enter(std::int32_t index);

  WrittenFile files_[kMaxWrittenFiles];
  std::int32_t count_ = 0;
  std::int16_t slots_[kSlots];      // by identity: index into files_, -1 for a free slot
  std::int16_t nameSlots_[kSlots];  // by folder and host name, the latest file: the same
};

}  // namespace tool
