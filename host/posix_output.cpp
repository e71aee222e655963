// Host calls for POSIX systems: the folders, the files written and their
// temporary names, putting them in place, their identities, and the working
// folder.
#include "host/posix_internal.h"

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace host {

namespace {

// The folder the run started in, from saveStartFolder; -1 before.
int startFolder = -1;

// The temporary name of the file being written: "." NAME "." 6 letters
// ".part", longer than any entry's name (at most 11 bytes) can be.
constexpr std::size_t kLongestName = 255;
char temporaryName[kLongestName + 16];

// The file that writeWholeFile is writing, as the signal handler needs to
// know it: its name (a temporary one, or its own in a temporary folder)
// from just before it is created, and whether the create has come back.
class FileBeingWritten {
 public:
  void creating(const char* name) { name_ = name; }
  void created() { open_ = 1; }
  void finished() {
    name_ = nullptr;
    open_ = 0;
  }

  // Removes the file, if any. Safe in a signal handler.
  void removeOnSignal() const {
    const char* name = name_;
    if (name == nullptr) return;
    // Interrupted inside the create, the name holds either the new, empty
    // file or what was there and made the create fail: only an empty
    // regular file that is not the input can be the new one.
    struct stat info;
    if (open_ != 0 ||
        (::lstat(name, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0 && !isInput(info))) {
      ::unlink(name);
    }
  }

 private:
  const char* volatile name_ = nullptr;
  volatile sig_atomic_t open_ = 0;
};

FileBeingWritten writing;

// How often a rename tries again when the name in the way goes away (or
// comes back) meanwhile, as when runs into one folder race.
constexpr int kRenameRetries = 8;

FileId idOf(const struct stat& info) {
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Whether the host's rename that refuses to replace works here; once it
// says it does not, the name is looked at first instead.
#if (defined(__linux__) && defined(RENAME_NOREPLACE)) || (defined(__APPLE__) && defined(RENAME_EXCL))
volatile sig_atomic_t noReplaceWorks = 1;
#endif

// Renames from to to, both relative to the folder dir (or AT_FDCWD), unless
// to exists: 0, or -1 with errno (EEXIST when the name is taken). Where the
// host or the file system cannot refuse to replace, the name is looked at
// first, which leaves a moment in which an entry made meanwhile is
// replaced. Safe in a signal handler.
int renameIfFree(int dir, const char* from, const char* to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (noReplaceWorks != 0) {
    int done = ::renameat2(dir, from, dir, to, RENAME_NOREPLACE);
    if (done == 0 || (errno != ENOSYS && errno != EINVAL && errno != ENOTSUP)) return done;
    noReplaceWorks = 0;
  }
#elif defined(__APPLE__) && defined(RENAME_EXCL)
  if (noReplaceWorks != 0) {
    int done = ::renameatx_np(dir, from, dir, to, RENAME_EXCL);
    if (done == 0 || (errno != ENOTSUP && errno != EINVAL)) return done;
    noReplaceWorks = 0;
  }
#endif
  struct stat info;
  if (::fstatat(dir, to, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  if (errno != ENOENT) return -1;
  return ::renameat(dir, from, dir, to);
}

// A new temporary name ".NAME.XXXXXX.part" for a file or folder called
// name, in out; false when it is too long to hold.
bool nextTemporaryName(const char* name, char* out, std::size_t room) {
  // Six random letters: no other process can foresee the name and take it
  // first, another run picks other names, and a name left behind by a run
  // that was killed is passed over.
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz012345";
  std::uint32_t value = temporaryNameBits();
  char letters[7];
  for (int i = 0; i < 6; ++i) {
    letters[i] = kLetters[value & 31];
    value >>= 5;
  }
  letters[6] = '\0';
  int length = std::snprintf(out, room, ".%s.%s.part", name, letters);
  return length > 0 && static_cast<std::size_t>(length) < room;
}

int createNew(const char* name) {
  return retry([&] { return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); });
}

// Creates the temporary file, under a name nothing else holds.
int createTemporary(const char* name) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    if (!nextTemporaryName(name, temporaryName, sizeof temporaryName)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    writing.creating(temporaryName);
    int fd = createNew(temporaryName);
    if (fd >= 0 || errno != EEXIST) return fd;
    writing.finished();
  }
  errno = EEXIST;
  return -1;
}

// Puts the whole, closed temporary file in place under name. The common
// case, a name not there yet, costs the one rename. Only when the name is
// taken is the entry looked at: a file or a link of any kind (also a hard
// link to another file) is removed, the entry itself and never what it
// leads to, and the rename that refuses to replace is tried again; a
// folder and the input are refused.
ErrorCode moveIntoPlace(const char* from, const char* name, WriteOutcome& outcome,
                        BeforeReplacing beforeReplacing, void* context) {
  for (int attempt = 0; attempt <= kRenameRetries; ++attempt) {
    if (renameIfFree(AT_FDCWD, from, name) == 0) return 0;
    if (errno != EEXIST) return errno;
    struct stat info;
    if (::lstat(name, &info) != 0) {
      // Gone again before it could be looked at: try once more.
      if (errno == ENOENT) continue;
      return errno;
    }
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (isInput(info)) return kIsInputFile;
    // The caller may still look at the files of the folders as they are.
    if (beforeReplacing != nullptr) beforeReplacing(context, idOf(info));
    // The entry itself goes (a link, never what it leads to), and the new
    // file takes the free name as above. Renaming over the entry would do
    // both at once, but ext4 then writes the new file's data out before it
    // goes on, which costs many times the rename.
    if (::unlink(name) != 0) {
      if (errno == ENOENT) continue;
      return errno;
    }
    outcome.replaced = true;
    outcome.inTheWay = idOf(info);
  }
  return EEXIST;
}

// Writes the bytes to the new file and closes it: 0, or why that failed.
// Its identity goes to outcome, taken from the file before it is closed
// (when that fails, it stays unknown).
ErrorCode writeAndClose(int fd, const void* data, std::size_t length, WriteOutcome& outcome) {
  ErrorCode error = 0;
  const auto* in = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < length) {
    ssize_t put = retry([&] { return ::write(fd, in + done, length - done); });
    if (put < 0) {
      error = errno;
      break;
    }
    if (put == 0) {
      error = EIO;
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  struct stat info;
  if (error == 0 && ::fstat(fd, &info) == 0) {
    outcome.written = idOf(info);
    outcome.writtenKnown = true;
  }
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

// A numbered folder that did not exist when the run came to it, made under
// a temporary name, ".NNN.XXXXXX.part", and renamed to NNN once the run is
// done with it: its files are created under their own names there, with no
// rename each.
class StagedFolder {
 public:
  // Makes the temporary folder for name, a folder not there yet, and
  // enters it; false when that cannot be done, and nothing stands in for
  // name.
  bool stage(const char* name) {
    if (std::strlen(name) >= sizeof name_) return false;
    bool made = false;
    for (int attempt = 0; attempt < kTemporaryNameTries && !made; ++attempt) {
      if (!nextTemporaryName(name, temporary_, sizeof temporary_)) return false;
      made = ::mkdir(temporary_, 0777) == 0;
      if (!made && errno != EEXIST) return false;
    }
    if (!made) return false;
    std::strcpy(name_, name);
    fileCount_ = 0;
    // From here on a signal that ends the run puts the folder in place.
    standsIn_ = 1;
    if (::chdir(temporary_) != 0) {
      standsIn_ = 0;
      ::rmdir(temporary_);
      return false;
    }
    entered_ = true;
    return true;
  }

  // Whether a temporary folder stands in for its numbered one now.
  bool standsIn() const { return standsIn_ != 0; }
  // Whether it is the current folder.
  bool entered() const { return entered_; }
  void left() { entered_ = false; }

  // The folder of the start folder to look in for folder: the temporary
  // one where it stands in for folder.
  const char* standingFor(const char* folder) const {
    return standsIn_ != 0 && std::strcmp(folder, name_) == 0 ? temporary_ : folder;
  }

  // Notes a file written into the temporary folder, once, with the tag of
  // the latest file of that name, for place(). (A directory holds no more
  // entries than kMaxFilesPerFolder.)
  void noteFile(const char* name, int tag) {
    for (int i = 0; i < fileCount_; ++i) {
      if (std::strcmp(files_[i], name) != 0) continue;
      tags_[i] = tag;
      return;
    }
    if (fileCount_ == kMaxFilesPerFolder || std::strlen(name) > kLongestName) return;
    tags_[fileCount_] = tag;
    std::strcpy(files_[fileCount_++], name);
  }

  // Puts the folder in place from the start folder, as placeFolder says.
  ErrorCode place(NotPlaced notPlaced, void* context);

  // Puts the folder in place, when one stands in and its name is free.
  // Safe in a signal handler.
  void placeOnSignal() const {
    if (standsIn_ != 0 && startFolder >= 0) renameIfFree(startFolder, temporary_, name_);
  }

 private:
  // Removes the temporary folder and whatever of its files is still in it.
  void remove();

  // The temporary name, NNN, and whether the one stands in for the other.
  char temporary_[32] = "";
  char name_[16] = "";
  volatile sig_atomic_t standsIn_ = 0;
  bool entered_ = false;
  // The names of the files written there, for moving them one by one should
  // NNN come into being meanwhile.
  char files_[kMaxFilesPerFolder][kLongestName + 1] = {};
  int tags_[kMaxFilesPerFolder] = {};
  int fileCount_ = 0;
  // The two paths of a move from the temporary folder into NNN.
  char from_[sizeof temporary_ + kLongestName + 2] = "";
  char to_[sizeof name_ + kLongestName + 2] = "";
};

ErrorCode StagedFolder::place(NotPlaced notPlaced, void* context) {
  if (standsIn_ == 0) return 0;
  entered_ = false;
  if (renameIfFree(startFolder, temporary_, name_) == 0) {
    standsIn_ = 0;
    return 0;
  }
  ErrorCode error = errno;
  standsIn_ = 0;
  // Another run made the folder meanwhile: each file is moved into it as a
  // file written there would be put in place, from the start folder.
  struct stat info;
  if (error == EEXIST) {
    if (::fchdir(startFolder) != 0) {
      error = errno;
    } else if (::stat(name_, &info) != 0) {
      error = errno;
    } else if (!S_ISDIR(info.st_mode)) {
      error = ENOTDIR;
    } else {
      error = 0;
      for (int i = 0; i < fileCount_; ++i) {
        const char* file = files_[i];
        int tag = tags_[i];
        int from = std::snprintf(from_, sizeof from_, "%s/%s", temporary_, file);
        int to = std::snprintf(to_, sizeof to_, "%s/%s", name_, file);
        if (from < 0 || to < 0 || static_cast<std::size_t>(from) >= sizeof from_ ||
            static_cast<std::size_t>(to) >= sizeof to_) {
          continue;
        }
        WriteOutcome outcome{};
        ErrorCode moved = moveIntoPlace(from_, to_, outcome, nullptr, nullptr);
        if (moved == 0) continue;
        // Gone from the temporary folder: the file system took the name for
        // another one, which replaced it there.
        if (moved == ENOENT && ::lstat(from_, &info) != 0 && errno == ENOENT) continue;
        if (notPlaced != nullptr) notPlaced(context, tag, moved);
        ::unlink(from_);
      }
    }
  }
  remove();
  return error;
}

void StagedFolder::remove() {
  for (int i = 0; i < fileCount_; ++i) {
    int length = std::snprintf(from_, sizeof from_, "%s/%s", temporary_, files_[i]);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof from_) ::unlink(from_);
  }
  ::rmdir(temporary_);
}

StagedFolder staged;

}  // namespace

void removeFileBeingWritten() { writing.removeOnSignal(); }

void placeStagedFolder() { staged.placeOnSignal(); }

ErrorCode writeWholeFile(const char* name, int tag, const void* data, std::size_t length, WriteOutcome& outcome,
                         BeforeReplacing beforeReplacing, void* context) {
  outcome = WriteOutcome{};
  if (staged.entered()) {
    // The folder is the run's own until it is put in place, under its name
    // only then: a name still free in it is written directly, and only one
    // that is taken (the same name twice on a disk, or names that the file
    // system takes for one) goes the way of a temporary name below.
    writing.creating(name);
    int fd = createNew(name);
    if (fd >= 0) {
      writing.created();
      // Its identity is taken now, from the open file: once the folder is
      // in place, another run may replace the file under its name.
      ErrorCode error = writeAndClose(fd, data, length, outcome);
      if (error != 0) {
        ::unlink(name);
      } else {
        staged.noteFile(name, tag);
      }
      writing.finished();
      return error;
    }
    ErrorCode error = errno;
    writing.finished();
    if (error != EEXIST) return error;
  }
  // The file is written under a temporary name beside name and renamed
  // into place only once it is whole and closed: whenever the run ends,
  // even by SIGKILL, name holds either what was there or the whole file.
  int fd = createTemporary(name);
  if (fd < 0) {
    ErrorCode error = errno;
    writing.finished();
    return error;
  }
  writing.created();
  // Which file this is, from the open file: by the time the caller needs
  // it, another run may have replaced the file under its name. (The rename
  // below keeps the identity.)
  ErrorCode error = writeAndClose(fd, data, length, outcome);
  if (error == 0) error = moveIntoPlace(temporaryName, name, outcome, beforeReplacing, context);
  if (error != 0) ::unlink(temporaryName);
  if (error == 0 && staged.entered()) staged.noteFile(name, tag);
  writing.finished();
  return error;
}

bool fileIdOf(const char* folder, const char* name, FileId& id) {
  struct stat info;
  int found;
  if (folder[0] == '\0') {
    found = ::fstatat(AT_FDCWD, name, &info, AT_SYMLINK_NOFOLLOW);
  } else {
    // The temporary folder stands in for its numbered folder.
    // (A path of its own: this may be asked in the middle of writeWholeFile.)
    static char path[4096];
    folder = staged.standingFor(folder);
    int length = std::snprintf(path, sizeof path, "%s/%s", folder, name);
    if (startFolder < 0 || length < 0 || static_cast<std::size_t>(length) >= sizeof path) return false;
    found = ::fstatat(startFolder, path, &info, AT_SYMLINK_NOFOLLOW);
  }
  if (found != 0) return false;
  id = idOf(info);
  return true;
}

namespace {

// The folder that isInputIn looked at last: what it was asked for, its
// path, and which of its names can be the input; the path of a name in
// it.
char lookedOutput[4096];
char lookedNumber[16];
char lookedFolder[4096];
unsigned lookedFor = 0;  // inputsOpened when it was looked at; 0 for never
InputNames lookedNames = InputNames::None;
char lookPath[4096 + kLongestName + 2];

}  // namespace

bool isInputIn(const char* output, const char* number, const char* name) {
  // The names of one folder come one after another: the folder is looked
  // at when it changes, and nothing is built for a name that it cannot
  // hold.
  if (lookedFor != inputsOpened() || std::strcmp(number, lookedNumber) != 0 || std::strcmp(output, lookedOutput) != 0) {
    std::size_t outputLength = std::strlen(output);
    std::size_t numberLength = std::strlen(number);
    if (outputLength >= sizeof lookedOutput || numberLength >= sizeof lookedNumber) return false;
    const char* between = outputLength > 0 && numberLength > 0 ? "/" : "";
    const char* here = outputLength == 0 && numberLength == 0 ? "." : "";
    int length = std::snprintf(lookedFolder, sizeof lookedFolder, "%s%s%s%s", here, output, between, number);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof lookedFolder) return false;
    std::memcpy(lookedOutput, output, outputLength + 1);
    std::memcpy(lookedNumber, number, numberLength + 1);
    lookedFor = inputsOpened();
    // The folder as the run would enter it, through a link too.
    struct stat info;
    bool there = ::stat(lookedFolder, &info) == 0 && S_ISDIR(info.st_mode);
    lookedNames = there ? inputNamesIn(info) : InputNames::None;
  }
  if (lookedNames == InputNames::None) return false;
  if (lookedNames == InputNames::OwnName && !mayBeInputName(name)) return false;
  int length = std::snprintf(lookPath, sizeof lookPath, "%s/%s", lookedFolder, name);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof lookPath) return false;
  struct stat info;
  return ::lstat(lookPath, &info) == 0 && isInput(info);
}

ErrorCode checkFileName(const char*) { return 0; }

ErrorCode saveStartFolder() {
  if (startFolder >= 0) ::close(startFolder);
#ifdef __EMSCRIPTEN__
  // A folder's descriptor is known there by the path it was opened by
  // (see posix_internal.h): by the current folder's whole path, so that
  // fchdir and the calls relative to it find it from any folder.
  static char whole[4096];
  if (::getcwd(whole, sizeof whole) == nullptr) return errno;
  startFolder = retry([] { return ::open(whole, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
#else
  startFolder = retry([] { return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
#endif
#ifdef O_PATH
  // A working folder that may be entered but not read is held by path.
  if (startFolder < 0) {
    startFolder = retry([] { return ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC); });
  }
#endif
  return startFolder < 0 ? errno : 0;
}

ErrorCode returnToStart() {
  if (startFolder < 0) return EBADF;
  staged.left();
  return ::fchdir(startFolder) == 0 ? 0 : errno;
}

ErrorCode makeAndEnterFolder(const char* name) {
  // A folder that is not there yet is the run's own from the start: it is
  // made under a temporary name and put in place whole by placeFolder.
  struct stat info;
  if (startFolder >= 0 && !staged.standsIn() && ::lstat(name, &info) != 0 && errno == ENOENT && staged.stage(name)) {
    return 0;
  }
  if (::mkdir(name, 0777) != 0 && errno != EEXIST) return errno;
  return ::chdir(name) == 0 ? 0 : errno;
}

ErrorCode placeFolder(NotPlaced notPlaced, void* context) { return staged.place(notPlaced, context); }

ErrorCode makeAndEnterPath(const char* path) {
  // Each parent is made from a copy of the path, cut after it.
  static char prefix[4096];
  std::size_t length = std::strlen(path);
  if (length >= sizeof prefix) return ENAMETOOLONG;
  std::memcpy(prefix, path, length + 1);
  // Every parent first, then the folder itself; what exists already is used.
  for (std::size_t i = 1; i <= length; ++i) {
    if (i < length && prefix[i] != '/') continue;
    if (prefix[i - 1] == '/') continue;
    char kept = prefix[i];
    prefix[i] = '\0';
    int made = ::mkdir(prefix, 0777);
    int error = errno;
    prefix[i] = kept;
    if (made != 0 && error != EEXIST) return error;
  }
  return ::chdir(path) == 0 ? 0 : errno;
}

bool isPlainFileName(const char* name) {
  if (name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr;
}

}  // namespace host
