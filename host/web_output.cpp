// Host calls for the page: files and folders in memory. The bytes of each
// file go to the page's side at once; kept here are only the paths written
// or made in the run, with an identity each, in a table of fixed size, so
// that a later file of the run that takes an earlier one's path is told it
// replaces that file, as on disk.
#include "host/web_internal.h"

#include <cerrno>
#include <cstring>

namespace host {

namespace {

WebIo io{};

struct Name {
  char path[kWebMaxPath];
  FileId id;
  bool folder;
};

// The names of the run, and an index over them by path (open addressing,
// twice as many slots as names, so that a search ends soon).
Name names[kWebMaxNames];
int nameCount = 0;
constexpr int kSlots = 2 * 4096;
static_assert(kSlots >= 2 * kWebMaxNames, "the index keeps room to spare");
int slots[kSlots];  // an index into names plus one, 0 for an empty slot
std::uint64_t lastId = 0;

// The current folder and the one saved at the start, as paths from the
// run's start ("" for the start itself).
char current[kWebMaxPath];
char start[kWebMaxPath];

std::uint32_t hashOf(const char* path) {
  std::uint32_t h = 2166136261u;
  for (; *path != '\0'; ++path) h = (h ^ static_cast<unsigned char>(*path)) * 16777619u;
  return h;
}

// The slot of path: the one that holds it, or the empty one where it goes.
int slotOf(const char* path) {
  for (std::uint32_t at = hashOf(path) % kSlots;; at = (at + 1) % kSlots) {
    if (slots[at] == 0 || std::strcmp(names[slots[at] - 1].path, path) == 0) return static_cast<int>(at);
  }
}

Name* find(const char* path) {
  int slot = slotOf(path);
  return slots[slot] == 0 ? nullptr : &names[slots[slot] - 1];
}

// Adds path, which is not there yet: nullptr when the table is full.
Name* add(const char* path, bool folder) {
  if (nameCount == kWebMaxNames) return nullptr;
  Name& n = names[nameCount];
  std::strcpy(n.path, path);
  n.id = FileId{1, ++lastId};
  n.folder = folder;
  slots[slotOf(path)] = ++nameCount;
  return &n;
}

// Joins folder and name into out: ENAMETOOLONG when it does not fit.
ErrorCode join(const char* folder, const char* name, char* out) {
  std::size_t f = std::strlen(folder), n = std::strlen(name);
  std::size_t need = f + (f > 0 ? 1 : 0) + n;
  if (need >= kWebMaxPath) return ENAMETOOLONG;
  std::memmove(out, folder, f);
  if (f > 0) out[f++] = '/';
  std::memcpy(out + f, name, n);
  out[f + n] = '\0';
  return 0;
}

// Enters the folder name below the current one, made when it is not there.
ErrorCode enter(const char* name) {
  char path[kWebMaxPath];
  if (ErrorCode e = join(current, name, path)) return e;
  Name* there = find(path);
  if (there != nullptr && !there->folder) return ENOTDIR;
  if (there == nullptr && add(path, true) == nullptr) return ENOSPC;
  std::strcpy(current, path);
  return 0;
}

}  // namespace

const WebIo& webIo() { return io; }

void startWebHost(const WebIo& given) {
  io = given;
  nameCount = 0;
  std::memset(slots, 0, sizeof slots);
  current[0] = '\0';
  start[0] = '\0';
}

ErrorCode writeWholeFile(const char* name, int, const void* data, std::size_t length, WriteOutcome& outcome,
                         BeforeReplacing beforeReplacing, void* context) {
  outcome = WriteOutcome{};
  if (!isPlainFileName(name)) return EINVAL;
  char path[kWebMaxPath];
  if (ErrorCode e = join(current, name, path)) return e;
  Name* there = find(path);
  if (there != nullptr && there->folder) return EISDIR;
  if (there == nullptr && nameCount == kWebMaxNames) return ENOSPC;
  if (there != nullptr && beforeReplacing != nullptr) beforeReplacing(context, there->id);
  if (io.fileWritten == nullptr) return EROFS;
  if (ErrorCode e = io.fileWritten(io.context, path, data, length)) return e;
  if (there != nullptr) {
    outcome.replaced = true;
    outcome.inTheWay = there->id;
    there->id = FileId{1, ++lastId};
  } else {
    there = add(path, false);
  }
  outcome.written = there->id;
  outcome.writtenKnown = true;
  return 0;
}

bool fileIdOf(const char* folder, const char* name, FileId& id) {
  char inFolder[kWebMaxPath];
  char path[kWebMaxPath];
  if (folder[0] == '\0') {
    if (join(current, name, path) != 0) return false;
  } else if (join(start, folder, inFolder) != 0 || join(inFolder, name, path) != 0) {
    return false;
  }
  const Name* there = find(path);
  if (there == nullptr) return false;
  id = there->id;
  return true;
}

// The input is the page's file, never one of the files in memory.
bool isInputIn(const char*, const char*, const char*) { return false; }

ErrorCode checkFileName(const char*) { return 0; }

ErrorCode saveStartFolder() {
  std::strcpy(start, current);
  return 0;
}

ErrorCode returnToStart() {
  std::strcpy(current, start);
  return 0;
}

ErrorCode makeAndEnterFolder(const char* name) {
  if (!isPlainFileName(name)) return EINVAL;
  return enter(name);
}

// A folder is in place as soon as it is made: nothing stands in for it.
ErrorCode placeFolder(NotPlaced, void*) { return 0; }

ErrorCode makeAndEnterPath(const char* path) {
  // Each component in turn, as mkdir -p makes them; "." stays, ".." goes
  // back up, never above the run's start.
  char component[kWebMaxPath];
  while (*path != '\0') {
    std::size_t n = std::strcspn(path, "/");
    if (n >= kWebMaxPath) return ENAMETOOLONG;
    std::memcpy(component, path, n);
    component[n] = '\0';
    path += n;
    if (*path == '/') ++path;
    if (n == 0 || std::strcmp(component, ".") == 0) continue;
    if (std::strcmp(component, "..") == 0) {
      char* up = std::strrchr(current, '/');
      if (up != nullptr) {
        *up = '\0';
      } else {
        current[0] = '\0';
      }
      continue;
    }
    if (ErrorCode e = enter(component)) return e;
  }
  return 0;
}

bool decodesNames() { return false; }

bool refusesNameBytes(ErrorCode reason) { return reason == EILSEQ || reason == EINVAL; }

bool isPlainFileName(const char* name) {
  if (name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr;
}

}  // namespace host
