// Host calls for POSIX systems (Linux, macOS, the BSDs).
#include "host/host.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

int startFolder = -1;

// The D88 file being read, by device and inode.
bool haveInput = false;
dev_t inputDevice = 0;
ino_t inputInode = 0;

// The file writeWholeFile is writing, for the signal handler: its
// temporary name from just before it is created, and whether the create
// has come back.
const char* volatile writingName = nullptr;
volatile sig_atomic_t writingOpen = 0;

// The signals whose default action ends the process and that the tool
// catches to remove the file being written. KILL and STOP cannot be
// caught; PIPE and XFSZ are ignored instead, so that a closed listing and
// a file size limit become failed writes, which the run reports.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};

// Room for one path built here: a prefix of --output, a temporary name.
char pathBuffer[4096];
// The temporary name of the file being written: "." NAME "." 6 letters
// ".part", longer than any entry's name (at most 11 bytes) can be.
constexpr std::size_t kLongestName = 255;
char temporaryName[kLongestName + 16];
unsigned temporaryCount = 0;
// A numbered folder that did not exist when the run came to it is made
// under a temporary name, ".NNN.XXXXXX.part", and renamed to NNN once the
// run is done with it: its files are created under their own names there,
// with no rename each. stagedFolder is NNN; staged says that the folder
// still stands in for it (the signal handler then puts it in place), and
// inStaging that it is the current folder. The names of the files written
// there, for moving them one by one should NNN come into being meanwhile.
char stagingName[32];
char stagedFolder[16];
volatile sig_atomic_t staged = 0;
bool inStaging = false;
char stagedFiles[kMaxFilesPerFolder][kLongestName + 1];
int stagedCount = 0;
// The second path of a move from the temporary folder into NNN.
char placeBuffer[2 * kLongestName + 2];
// How often a rename tries again when the name in the way goes away (or
// comes back) meanwhile, as when runs into one folder race.
constexpr int kRenameRetries = 8;

// Piped input: what has arrived of it is kept in an unnamed temporary
// file, copied only as far as reads have asked for, through this buffer.
unsigned char spoolBuffer[64 * 1024];
struct Stream {
  int source = -1;         // the pipe, FIFO, terminal or character device
  int copy = -1;           // what has arrived of it
  std::int64_t copied = 0;
  std::int64_t limit = 0;  // no read of the reader ever reaches further
  bool ended = false;
  ErrorCode failure = 0;   // why copying stopped, when it failed
};
Stream stream;
// Where the copy is kept, and why it could not be made or grown.
const char* copyFolderUsed = "/tmp";
ErrorCode copyReason = 0;

// Retries interrupted calls; every other result is the caller's to judge.
template <typename Call>
auto retry(Call call) -> decltype(call()) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// An unnamed file for the copy of piped input: it vanishes with the process.
int unnamedTemporaryFile() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || folder[0] == '\0') folder = "/tmp";
  copyFolderUsed = folder;
#ifdef O_TMPFILE
  int fd = retry([&] { return ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
  if (fd >= 0) return fd;
  // Only a folder that cannot hold unnamed files is tried by name.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
#endif
  int length = std::snprintf(pathBuffer, sizeof pathBuffer, "%s/d88unpack-XXXXXX", folder);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof pathBuffer) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd2 = ::mkstemp(pathBuffer);
  if (fd2 < 0) return -1;
  ::unlink(pathBuffer);
  ::fcntl(fd2, F_SETFD, FD_CLOEXEC);
  return fd2;
}

// The copy is kept from here on no further: the bytes not copied count as
// absent, and reads of them fail with kNoCopy.
void copyFailed(int reason) {
  copyReason = reason;
  stream.failure = kNoCopy;
}

// Copies from the stream until the copy holds the first want bytes (no
// more than reads have asked for), the stream ends or a read of it fails.
void copyUpTo(std::int64_t want) {
  if (want > stream.limit) want = stream.limit;
  while (stream.copied < want && !stream.ended && stream.failure == 0) {
    std::int64_t room = want - stream.copied;
    if (room > static_cast<std::int64_t>(sizeof spoolBuffer)) room = sizeof spoolBuffer;
    ssize_t got = retry([&] { return ::read(stream.source, spoolBuffer, static_cast<size_t>(room)); });
    if (got == 0) {
      stream.ended = true;
      break;
    }
    if (got < 0) {
      stream.failure = errno;
      break;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t put = retry([&] {
        return ::pwrite(stream.copy, spoolBuffer + done, static_cast<size_t>(got - done),
                        static_cast<off_t>(stream.copied + done));
      });
      if (put <= 0) {
        copyFailed(put < 0 ? errno : EIO);
        return;
      }
      done += put;
    }
    stream.copied += got;
  }
}

// Takes the stream on: it is copied as reads ask for it. The stream's
// descriptor is the handle the caller reads through.
FileHandle takeStream(int fd, std::int64_t limit) {
  stream = Stream{};
  stream.source = fd;
  stream.limit = limit;
  copyReason = 0;
  // A copy that cannot be made is said at the first read, like one that
  // cannot grow: every byte then counts as absent.
  stream.copy = unnamedTemporaryFile();
  if (stream.copy < 0) copyFailed(errno);
  return fd;
}

FileId idOf(const struct stat& info) {
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool isInput(const struct stat& info) {
  return haveInput && info.st_dev == inputDevice && info.st_ino == inputInode;
}

// Whether the host's rename that refuses to replace works here; once it
// says it does not, the name is looked at first instead.
volatile sig_atomic_t noReplaceWorks = 1;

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

// Renames the temporary folder to its name in the start folder, dir being
// the start folder: 0, or -1 with errno (EEXIST when the name is taken).
// Safe in a signal handler.
int renameFolderIfFree(int dir) { return renameIfFree(dir, stagingName, stagedFolder); }

// Removes the file being written, then ends the process by the signal as
// it would have ended without the handler. A temporary folder that stands
// in for a numbered one is put in place, as the run would have left it. Every signal of the tool's is
// blocked meanwhile, so that a second one (the same or another) waits
// until the file is gone.
void onEndingSignal(int signal) {
  const char* name = writingName;
  if (name != nullptr) {
    // Interrupted inside the create, the name holds either the new, empty
    // file or what was there and made the create fail: only an empty
    // regular file that is not the input can be the new one.
    struct stat info;
    if (writingOpen != 0 ||
        (::lstat(name, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0 && !isInput(info))) {
      ::unlink(name);
    }
  }
  if (staged != 0 && startFolder >= 0) renameFolderIfFree(startFolder);
  struct sigaction byDefault;
  std::memset(&byDefault, 0, sizeof byDefault);
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal);
  ::sigprocmask(SIG_UNBLOCK, &own, nullptr);
  ::raise(signal);
}

// A new temporary name ".NAME.XXXXXX.part" for a file or folder called
// name, in out; false when it is too long to hold.
bool nextTemporaryName(const char* name, char* out, std::size_t room) {
  // Six letters from the process number and a count: another run picks
  // other names, and a name left behind by a run that was killed is passed
  // over.
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz012345";
  // The process number is asked for once: the run makes no processes.
  static const std::uint32_t process = static_cast<std::uint32_t>(::getpid());
  std::uint32_t value = process * 2654435761u + 40503u * temporaryCount++;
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
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (!nextTemporaryName(name, temporaryName, sizeof temporaryName)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    writingName = temporaryName;
    int fd = createNew(temporaryName);
    if (fd >= 0 || errno != EEXIST) return fd;
    writingName = nullptr;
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
    // The caller may still look at the files of the folder as they are.
    if (beforeReplacing != nullptr) beforeReplacing(context);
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
ErrorCode writeAndClose(int fd, const void* data, std::size_t length) {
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
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

// Notes a file written into the temporary folder, once, for placeFolder.
// (A directory holds no more entries than kMaxFilesPerFolder.)
void noteStaged(const char* name) {
  for (int i = 0; i < stagedCount; ++i) {
    if (std::strcmp(stagedFiles[i], name) == 0) return;
  }
  if (stagedCount == kMaxFilesPerFolder || std::strlen(name) > kLongestName) return;
  std::strcpy(stagedFiles[stagedCount++], name);
}

// Makes the temporary folder for name, a folder not there yet, and enters
// it; false when that cannot be done, and nothing stands in for name.
bool stageFolder(const char* name) {
  if (std::strlen(name) >= sizeof stagedFolder) return false;
  bool made = false;
  for (int attempt = 0; attempt < 64 && !made; ++attempt) {
    if (!nextTemporaryName(name, stagingName, sizeof stagingName)) return false;
    made = ::mkdir(stagingName, 0777) == 0;
    if (!made && errno != EEXIST) return false;
  }
  if (!made) return false;
  std::strcpy(stagedFolder, name);
  stagedCount = 0;
  // From here on a signal that ends the run puts the folder in place.
  staged = 1;
  if (::chdir(stagingName) != 0) {
    staged = 0;
    ::rmdir(stagingName);
    return false;
  }
  inStaging = true;
  return true;
}

// Removes the temporary folder and whatever of its files is still in it.
void removeStaging() {
  for (int i = 0; i < stagedCount; ++i) {
    int length = std::snprintf(pathBuffer, sizeof pathBuffer, "%s/%s", stagingName, stagedFiles[i]);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof pathBuffer) ::unlink(pathBuffer);
  }
  ::rmdir(stagingName);
}

// What follows opening the D88 file, whichever way it was opened: a folder
// is refused, the file is remembered as the input, and a file that cannot
// be read at positions is read once. Takes fd over.
FileHandle takeInput(int fd, std::int64_t spoolLimit, ErrorCode& error) {
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    error = errno;
    ::close(fd);
    return kNoFile;
  }
  // A folder opens on POSIX but holds no bytes to read: refuse it here, as
  // every other host does.
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    error = EISDIR;
    return kNoFile;
  }
  haveInput = true;
  inputDevice = info.st_dev;
  inputInode = info.st_ino;
  if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) return fd;
  // A pipe, a FIFO, a terminal or a character device: copied as it is read.
  return takeStream(fd, spoolLimit);
}

}  // namespace

FileHandle openForReading(const char* path, std::int64_t spoolLimit, ErrorCode& error) {
  error = 0;
  int fd = retry([&] { return ::open(path, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) {
    error = errno;
    return kNoFile;
  }
  return takeInput(fd, spoolLimit, error);
}

FileHandle openStandardInput(std::int64_t spoolLimit, ErrorCode& error) {
  error = 0;
  if (::isatty(STDIN_FILENO) == 1) {
    error = kInputIsTerminal;
    return kNoFile;
  }
  // A descriptor of its own, above the standard ones, which the run may
  // close when it is done.
  int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    error = errno;
    return kNoFile;
  }
  return takeInput(fd, spoolLimit, error);
}

std::int64_t readAt(FileHandle file, std::int64_t offset, void* dest, std::int64_t length,
                    ErrorCode& error) {
  error = 0;
  if (file == kNoFile || offset < 0 || length < 0) {
    error = EINVAL;
    return 0;
  }
  int from = static_cast<int>(file);
  std::int64_t available = -1;
  if (from == stream.source) {
    // The stream itself cannot be read at positions: its copy is, once it
    // holds what is asked for.
    std::int64_t end = length > stream.limit - offset ? stream.limit : offset + length;
    if (offset < stream.limit) copyUpTo(end);
    from = stream.copy;
    available = stream.copied > offset ? stream.copied - offset : 0;
    if (available < length && offset < stream.limit) error = stream.failure;
    if (available > length) available = length;
    length = available;
  }
  auto* out = static_cast<unsigned char*>(dest);
  std::int64_t done = 0;
  while (done < length) {
    ssize_t got = retry([&] {
      return ::pread(from, out + done, static_cast<size_t>(length - done), static_cast<off_t>(offset + done));
    });
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void closeFile(FileHandle file) {
  if (file == kNoFile) return;
  if (static_cast<int>(file) == stream.source) {
    if (stream.copy >= 0) ::close(stream.copy);
    stream = Stream{};
  }
  ::close(static_cast<int>(file));
}

ErrorCode writeWholeFile(const char* name, const void* data, std::size_t length, WriteOutcome& outcome,
                         BeforeReplacing beforeReplacing, void* context) {
  outcome = WriteOutcome{};
  if (inStaging) {
    // The folder is the run's own until it is put in place, under its name
    // only then: a name still free in it is written directly, and only one
    // that is taken (the same name twice on a disk, or names that the file
    // system takes for one) goes the way of a temporary name below.
    writingName = name;
    int fd = createNew(name);
    if (fd >= 0) {
      writingOpen = 1;
      ErrorCode error = writeAndClose(fd, data, length);
      if (error != 0) {
        ::unlink(name);
      } else {
        noteStaged(name);
      }
      writingName = nullptr;
      writingOpen = 0;
      return error;
    }
    ErrorCode error = errno;
    writingName = nullptr;
    if (error != EEXIST) return error;
  }
  // The file is written under a temporary name beside name and renamed
  // into place only once it is whole and closed: whenever the run ends,
  // even by SIGKILL, name holds either what was there or the whole file.
  int fd = createTemporary(name);
  if (fd < 0) {
    ErrorCode error = errno;
    writingName = nullptr;
    return error;
  }
  writingOpen = 1;
  // Which file this is would cost an fstat of its own, a third more calls
  // per file: the caller asks fileIdOf for it when it needs to know. (The
  // rename below keeps the identity.)
  ErrorCode error = writeAndClose(fd, data, length);
  if (error == 0) error = moveIntoPlace(temporaryName, name, outcome, beforeReplacing, context);
  if (error != 0) ::unlink(temporaryName);
  if (error == 0 && inStaging) noteStaged(name);
  writingName = nullptr;
  writingOpen = 0;
  return error;
}

bool fileIdOf(const char* folder, const char* name, FileId& id) {
  struct stat info;
  int found;
  if (folder[0] == '\0') {
    found = ::fstatat(AT_FDCWD, name, &info, AT_SYMLINK_NOFOLLOW);
  } else {
    // The temporary folder stands in for its numbered folder.
    if (staged != 0 && std::strcmp(folder, stagedFolder) == 0) folder = stagingName;
    int length = std::snprintf(pathBuffer, sizeof pathBuffer, "%s/%s", folder, name);
    if (startFolder < 0 || length < 0 || static_cast<std::size_t>(length) >= sizeof pathBuffer) return false;
    found = ::fstatat(startFolder, pathBuffer, &info, AT_SYMLINK_NOFOLLOW);
  }
  if (found != 0) return false;
  id = idOf(info);
  return true;
}

ErrorCode checkFileName(const char*) { return 0; }

Arguments commandLine(int argc, char** argv) { return {argc, argv}; }

ErrorCode saveStartFolder() {
  if (startFolder >= 0) ::close(startFolder);
  startFolder = retry([] { return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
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
  inStaging = false;
  return ::fchdir(startFolder) == 0 ? 0 : errno;
}

ErrorCode makeAndEnterFolder(const char* name) {
  // A folder that is not there yet is the run's own from the start: it is
  // made under a temporary name and put in place whole by placeFolder.
  struct stat info;
  if (startFolder >= 0 && staged == 0 && ::lstat(name, &info) != 0 && errno == ENOENT && stageFolder(name)) {
    return 0;
  }
  if (::mkdir(name, 0777) != 0 && errno != EEXIST) return errno;
  return ::chdir(name) == 0 ? 0 : errno;
}

ErrorCode placeFolder(NotPlaced notPlaced, void* context) {
  if (staged == 0) return 0;
  inStaging = false;
  if (renameFolderIfFree(startFolder) == 0) {
    staged = 0;
    return 0;
  }
  ErrorCode error = errno;
  staged = 0;
  // Another run made the folder meanwhile: each file is moved into it as a
  // file written there would be put in place, from the start folder.
  struct stat info;
  if (error == EEXIST) {
    if (::fchdir(startFolder) != 0) {
      error = errno;
    } else if (::stat(stagedFolder, &info) != 0) {
      error = errno;
    } else if (!S_ISDIR(info.st_mode)) {
      error = ENOTDIR;
    } else {
      error = 0;
      for (int i = 0; i < stagedCount; ++i) {
        const char* file = stagedFiles[i];
        int from = std::snprintf(pathBuffer, sizeof pathBuffer, "%s/%s", stagingName, file);
        int to = std::snprintf(placeBuffer, sizeof placeBuffer, "%s/%s", stagedFolder, file);
        if (from < 0 || to < 0 || static_cast<std::size_t>(from) >= sizeof pathBuffer ||
            static_cast<std::size_t>(to) >= sizeof placeBuffer) {
          continue;
        }
        WriteOutcome outcome{};
        ErrorCode moved = moveIntoPlace(pathBuffer, placeBuffer, outcome, nullptr, nullptr);
        if (moved == 0) continue;
        // Gone from the temporary folder: the file system took the name for
        // another one, which replaced it there.
        if (moved == ENOENT && ::lstat(pathBuffer, &info) != 0 && errno == ENOENT) continue;
        if (notPlaced != nullptr) notPlaced(context, file, moved);
        ::unlink(pathBuffer);
      }
    }
  }
  removeStaging();
  return error;
}

ErrorCode makeAndEnterPath(const char* path) {
  std::size_t length = std::strlen(path);
  if (length >= sizeof pathBuffer) return ENAMETOOLONG;
  std::memcpy(pathBuffer, path, length + 1);
  // Every parent first, then the folder itself; what exists already is used.
  for (std::size_t i = 1; i <= length; ++i) {
    if (i < length && pathBuffer[i] != '/') continue;
    if (pathBuffer[i - 1] == '/') continue;
    char kept = pathBuffer[i];
    pathBuffer[i] = '\0';
    int made = ::mkdir(pathBuffer, 0777);
    int error = errno;
    pathBuffer[i] = kept;
    if (made != 0 && error != EEXIST) return error;
  }
  return ::chdir(path) == 0 ? 0 : errno;
}

bool isPlainFileName(const char* name) {
  if (name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr;
}

const char* errorText(ErrorCode code) {
  if (code == kIsInputFile) return "it is the D88 file being read";
  if (code == kInputIsTerminal) return "standard input is a terminal";
  if (code == kNoCopy) return "cannot keep a copy";
  return std::strerror(code);
}

const char* copyFolder() { return copyFolderUsed; }

ErrorCode copyError() { return copyReason; }

void guardStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Opened read-only, the descriptor takes the closed one's number (the
    // lowest free one) and refuses every write with EBADF, as a closed one.
    int held = ::open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);
  }
}

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

namespace {

// Character set names compared as nl_langinfo may spell them.
bool sameName(const char* set, const char* name) {
  for (; *set != '\0' && *name != '\0'; ++set, ++name) {
    char c = *set >= 'a' && *set <= 'z' ? static_cast<char>(*set - 'a' + 'A') : *set;
    if (c != *name) return false;
  }
  return *set == '\0' && *name == '\0';
}

}  // namespace

TerminalCharset terminalCharset() {
  // The tool itself runs in the C locale: look at the user's character set
  // and go back.
  TerminalCharset charset = TerminalCharset::Other;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* set = ::nl_langinfo(CODESET);
    if (set != nullptr) {
      if (sameName(set, "UTF-8") || sameName(set, "UTF8")) {
        charset = TerminalCharset::Utf8;
      } else if (sameName(set, "SHIFT_JIS") || sameName(set, "SJIS") || sameName(set, "CP932") ||
                 sameName(set, "WINDOWS-31J")) {
        charset = TerminalCharset::ShiftJis;
      }
    }
  }
  std::setlocale(LC_CTYPE, "C");
  return charset;
}

void errorTextsInUtf8(bool) {}

bool decodesNames() { return false; }

bool refusesNameBytes(ErrorCode reason) { return reason == EILSEQ || reason == EINVAL; }

void writeToTerminal(std::FILE* stream, const char* bytes, std::size_t length) {
  std::fwrite(bytes, 1, length, stream);
}

void removeOnInterrupt() {
  // While the handler runs, every signal it handles waits.
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kEndingSignals) {
    // A signal the caller ignores (nohup) stays ignored: the action is
    // read first, so that it is never caught even for a moment.
    struct sigaction before;
    if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
  // A listing whose reader has gone and a file past the size limit are
  // failed writes, which the run reports and goes on from.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace host
