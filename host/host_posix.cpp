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

// The file writeWholeFile is writing, for the interrupt handler: its name
// from just before it is created, and whether the create has come back.
const char* volatile writingName = nullptr;
volatile sig_atomic_t writingOpen = 0;

// Room for one path built here: a spool file's name, a prefix of --output.
char pathBuffer[4096];
// Piped input is copied through this.
unsigned char spoolBuffer[64 * 1024];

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
#ifdef O_TMPFILE
  int fd = retry([&] { return ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
  if (fd >= 0) return fd;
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

// Copies what arrives on from into a new unnamed file, at most limit bytes
// (no read of the reader ever reaches further). Returns the copy, or -1
// with errno set.
int spool(int from, std::int64_t limit) {
  int to = unnamedTemporaryFile();
  if (to < 0) return -1;
  std::int64_t total = 0;
  while (total < limit) {
    std::int64_t want = limit - total;
    if (want > static_cast<std::int64_t>(sizeof spoolBuffer)) want = sizeof spoolBuffer;
    ssize_t got = retry([&] { return ::read(from, spoolBuffer, static_cast<size_t>(want)); });
    if (got == 0) break;
    if (got < 0) {
      int error = errno;
      ::close(to);
      errno = error;
      return -1;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t put = retry([&] { return ::write(to, spoolBuffer + done, static_cast<size_t>(got - done)); });
      if (put <= 0) {
        int error = put < 0 ? errno : EIO;
        ::close(to);
        errno = error;
        return -1;
      }
      done += put;
    }
    total += got;
  }
  return to;
}

FileId idOf(const struct stat& info) {
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool isInput(const struct stat& info) {
  return haveInput && info.st_dev == inputDevice && info.st_ino == inputInode;
}

void onInterrupt(int signal) {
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
  // The handler was reset on entry: the signal, raised again, ends the
  // process as it would have without the tool's handler once this returns.
  ::raise(signal);
}

int createNew(const char* name) {
  return retry([&] { return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); });
}

}  // namespace

FileHandle openForReading(const char* path, std::int64_t spoolLimit, ErrorCode& error) {
  error = 0;
  int fd = retry([&] { return ::open(path, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) {
    error = errno;
    return kNoFile;
  }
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
  // A pipe, a FIFO, a terminal or a character device: read it once.
  int copy = spool(fd, spoolLimit);
  error = copy < 0 ? errno : 0;
  ::close(fd);
  return copy < 0 ? kNoFile : copy;
}

std::int64_t readAt(FileHandle file, std::int64_t offset, void* dest, std::int64_t length,
                    ErrorCode& error) {
  error = 0;
  if (file == kNoFile || offset < 0 || length < 0) {
    error = EINVAL;
    return 0;
  }
  auto* out = static_cast<unsigned char*>(dest);
  std::int64_t done = 0;
  while (done < length) {
    ssize_t got = retry([&] {
      return ::pread(static_cast<int>(file), out + done, static_cast<size_t>(length - done),
                     static_cast<off_t>(offset + done));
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
  if (file != kNoFile) ::close(static_cast<int>(file));
}

ErrorCode writeWholeFile(const char* name, const void* data, std::size_t length, WriteOutcome& outcome,
                         BeforeReplacing beforeReplacing, void* context) {
  outcome = WriteOutcome{};
  // The common case, a name not there yet, costs this one call.
  writingName = name;
  int fd = createNew(name);
  if (fd < 0 && errno == EEXIST) {
    writingName = nullptr;
    // Replace what is there, never write through it: the entry itself goes
    // (a link, never its target), unless it is a folder or the input.
    struct stat info;
    if (::lstat(name, &info) == 0) {
      if (S_ISDIR(info.st_mode)) return EISDIR;
      if (isInput(info)) return kIsInputFile;
      if (beforeReplacing != nullptr) beforeReplacing(context);
      if (::unlink(name) != 0 && errno != ENOENT) return errno;
      outcome.replaced = true;
      outcome.inTheWay = idOf(info);
    }
    writingName = name;
    fd = createNew(name);
  }
  if (fd < 0) {
    ErrorCode error = errno;
    writingName = nullptr;
    return error;
  }
  writingOpen = 1;
  // Which file this is would cost an fstat of its own, a third more calls
  // per file: the caller asks fileIdOf for it when it needs to know.
  ErrorCode error = 0;
  const auto* in = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (error == 0 && done < length) {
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
  if (error != 0) ::unlink(name);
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
  return ::fchdir(startFolder) == 0 ? 0 : errno;
}

ErrorCode makeAndEnterFolder(const char* name) {
  if (::mkdir(name, 0777) != 0 && errno != EEXIST) return errno;
  return ::chdir(name) == 0 ? 0 : errno;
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
  return std::strerror(code);
}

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

bool terminalShowsUtf8() {
  // The tool itself runs in the C locale: look at the user's character set
  // and go back.
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* set = ::nl_langinfo(CODESET);
    utf8 = set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

void writeToTerminal(std::FILE* stream, const char* bytes, std::size_t length) {
  std::fwrite(bytes, 1, length, stream);
}

void removeOnInterrupt() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    struct sigaction before;
    if (::sigaction(signal, &action, &before) == 0 && before.sa_handler == SIG_IGN) {
      // A signal the caller ignores (nohup) stays ignored.
      ::sigaction(signal, &before, nullptr);
    }
  }
}

}  // namespace host
