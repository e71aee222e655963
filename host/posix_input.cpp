// Host calls for POSIX systems: the D88 file being read, and the copy of
// piped input.
#include "host/posix_internal.h"

#include "host/piped_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace host {

namespace {

// How many inputs have been opened.
unsigned opened = 0;

// The D88 file being read, by device and inode.
bool haveInput = false;
dev_t inputDevice = 0;
ino_t inputInode = 0;
// How many names the input had when it was opened, and the path it was
// opened by (nullptr for standard input, or for a path too long to keep),
// for telling which folders can hold a name of it.
nlink_t inputLinks = 0;
char inputPathCopy[4096];
const char* inputPath = nullptr;
// The folder of the input's one name, once looked up for this input.
bool parentLooked = false;
bool parentKnown = false;
struct stat parentInfo;

// Where the copy of piped input is kept.
const char* copyFolderUsed = "/tmp";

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
  static char path[4096];
  int length = std::snprintf(path, sizeof path, "%s/d88unpack-XXXXXX", folder);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd2 = ::mkstemp(path);
  if (fd2 < 0) return -1;
  ::unlink(path);
  ::fcntl(fd2, F_SETFD, FD_CLOEXEC);
  return fd2;
}

// pread and pwrite, but for emscripten, whose pread and pwrite take only
// the low 32 bits of the position, as a signed number: there the position
// is set by lseek, which takes all of it, and read or write go from it.
ssize_t readAtPosition(int fd, void* dest, size_t length, off_t position) {
#ifdef __EMSCRIPTEN__
  if (::lseek(fd, position, SEEK_SET) < 0) return -1;
  return ::read(fd, dest, length);
#else
  return ::pread(fd, dest, length, position);
#endif
}

ssize_t writeAtPosition(int fd, const void* bytes, size_t length, off_t position) {
#ifdef __EMSCRIPTEN__
  if (::lseek(fd, position, SEEK_SET) < 0) return -1;
  return ::write(fd, bytes, length);
#else
  return ::pwrite(fd, bytes, length, position);
#endif
}

// Makes reads of the descriptor take what the stream gives: under
// emscripten a descriptor opened by a path is read at positions, which a
// pipe refuses, unless it is marked as no file to seek in.
void readAsStream(int fd) {
#ifdef __EMSCRIPTEN__
  // (The script's arguments are named $0 and on.)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdollar-in-identifier-extension"
  EM_ASM({
    var stream = FS.getStream($0);
    if (stream) stream.seekable = false;
  }, fd);
#pragma clang diagnostic pop
#else
  (void)fd;
#endif
}

// Piped input is copied by descriptors.
class PosixPipe final : public PipeCalls {
 public:
  FileHandle makeCopy(ErrorCode& error) override {
    int fd = unnamedTemporaryFile();
    if (fd < 0) error = errno;
    return fd < 0 ? kNoFile : fd;
  }

  std::int64_t readStream(FileHandle stream, unsigned char* dest, std::int64_t length, ErrorCode& error) override {
    ssize_t got = retry([&] { return ::read(static_cast<int>(stream), dest, static_cast<size_t>(length)); });
    if (got < 0) error = errno;
    return got;
  }

  ErrorCode writeAt(FileHandle copy, std::int64_t offset, const unsigned char* bytes, std::int64_t length) override {
    for (std::int64_t done = 0; done < length;) {
      ssize_t put = retry([&] {
        return writeAtPosition(static_cast<int>(copy), bytes + done, static_cast<size_t>(length - done),
                               static_cast<off_t>(offset + done));
      });
      if (put <= 0) return put < 0 ? errno : EIO;
      done += put;
    }
    return 0;
  }
};

PosixPipe pipeCalls;
PipedInput piped(pipeCalls);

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
  inputLinks = info.st_nlink;
  parentLooked = false;
  parentKnown = false;
  ++opened;
  if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) return fd;
  // A pipe, a FIFO, a terminal or a character device: copied as it is
  // read. The stream's descriptor is the handle the caller reads through.
  readAsStream(fd);
  piped.take(fd, spoolLimit);
  return fd;
}

}  // namespace

unsigned inputsOpened() { return opened; }

bool isInput(const struct stat& info) {
  return haveInput && info.st_dev == inputDevice && info.st_ino == inputInode;
}

InputNames inputNamesIn(const struct stat& folder) {
  if (!haveInput || folder.st_dev != inputDevice) return InputNames::None;
  if (inputLinks != 1 || inputPath == nullptr) return InputNames::Any;
  // The input's one name is in the folder that its path leads to, unless
  // the path ends in a link, which may lead anywhere. Looked up once.
  if (!parentLooked) {
    parentLooked = true;
    static char parent[sizeof inputPathCopy];
    std::size_t length = std::strlen(inputPath);
    struct stat info;
    if (::lstat(inputPath, &info) == 0 && !S_ISLNK(info.st_mode)) {
      std::memcpy(parent, inputPath, length + 1);
      char* slash = std::strrchr(parent, '/');
      if (slash == nullptr) {
        std::strcpy(parent, ".");
      } else if (slash == parent) {
        parent[1] = '\0';
      } else {
        *slash = '\0';
      }
      parentKnown = ::stat(parent, &parentInfo) == 0;
    }
  }
  if (!parentKnown) return InputNames::Any;
  bool parent = parentInfo.st_dev == folder.st_dev && parentInfo.st_ino == folder.st_ino;
  return parent ? InputNames::OwnName : InputNames::None;
}

bool mayBeInputName(const char* name) {
  const char* slash = std::strrchr(inputPath, '/');
  const char* own = slash != nullptr ? slash + 1 : inputPath;
  for (;; ++name, ++own) {
    auto a = static_cast<unsigned char>(*name);
    auto b = static_cast<unsigned char>(*own);
    // Past ASCII a file system may fold or normalize by rules of its own,
    // and a "~" may be the short alias that FAT gives a long name.
    if (a >= 0x80 || a == '~') return true;
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    if (a != b) return false;
    if (a == '\0') return true;
  }
}

FileHandle openForReading(const char* path, std::int64_t spoolLimit, ErrorCode& error) {
  error = 0;
  int fd = retry([&] { return ::open(path, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) {
    error = errno;
    return kNoFile;
  }
  std::size_t length = std::strlen(path);
  inputPath = nullptr;
  if (length < sizeof inputPathCopy) {
    std::memcpy(inputPathCopy, path, length + 1);
    inputPath = inputPathCopy;
  }
  return takeInput(fd, spoolLimit, error);
}

FileHandle openStandardInput(std::int64_t spoolLimit, ErrorCode& error) {
  error = 0;
  if (isTerminalDescriptor(STDIN_FILENO)) {
    error = kInputIsTerminal;
    return kNoFile;
  }
  // A descriptor of its own, above the standard ones, which the run may
  // close when it is done.
  inputPath = nullptr;
#ifdef __EMSCRIPTEN__
  // Standard input has no path there, which a descriptor needs: it is
  // opened again by the name that leads to it.
  int fd = retry([] { return ::open("/dev/stdin", O_RDONLY | O_CLOEXEC); });
#else
  int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
#endif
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
  length = lengthWithinPositions(offset, length);
  int from = static_cast<int>(file);
  if (piped.isStream(file)) {
    // The stream is read in its copy, once that holds what is asked for.
    length = piped.prepare(offset, length, error);
    from = static_cast<int>(piped.copy());
  }
  auto* out = static_cast<unsigned char*>(dest);
  std::int64_t done = 0;
  while (done < length) {
    ssize_t got = retry([&] {
      return readAtPosition(from, out + done, static_cast<size_t>(length - done), static_cast<off_t>(offset + done));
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

std::int64_t fileLength(FileHandle file) {
  if (file == kNoFile || piped.isStream(file)) return -1;
  int fd = static_cast<int>(file);
  struct stat info;
  if (::fstat(fd, &info) != 0) return -1;
  if (S_ISREG(info.st_mode)) return static_cast<std::int64_t>(info.st_size);
  // A block device tells its size by where its end lies; reads go by
  // position, so the offset that this moves is never used.
  if (S_ISBLK(info.st_mode)) {
    off_t end = ::lseek(fd, 0, SEEK_END);
    return end < 0 ? -1 : static_cast<std::int64_t>(end);
  }
  return -1;
}

void closeFile(FileHandle file) {
  if (file == kNoFile) return;
  if (piped.isStream(file)) {
    FileHandle copy = piped.release();
    if (copy != kNoFile) ::close(static_cast<int>(copy));
  }
  ::close(static_cast<int>(file));
}

const char* copyFolder() { return copyFolderUsed; }

ErrorCode copyError() { return piped.copyError(); }

}  // namespace host
