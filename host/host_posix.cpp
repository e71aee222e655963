// Host calls for POSIX systems (Linux, macOS, the BSDs).
#include "host/host.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

int startFolder = -1;

// Retries interrupted calls; every other result is the caller's to judge.
template <typename Call>
auto retry(Call call) -> decltype(call()) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace

FileHandle openForReading(const char* path) {
  int fd = retry([&] { return ::open(path, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return kNoFile;
  struct stat info;
  // A folder opens on POSIX but holds no bytes to read: refuse it here, as
  // every other host does.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return kNoFile;
  }
  return fd;
}

std::int64_t readAt(FileHandle file, std::int64_t offset, void* dest, std::int64_t length) {
  if (file == kNoFile || offset < 0 || length < 0) return -1;
  auto* out = static_cast<unsigned char*>(dest);
  std::int64_t done = 0;
  while (done < length) {
    ssize_t got = retry([&] {
      return ::pread(static_cast<int>(file), out + done, static_cast<size_t>(length - done),
                     static_cast<off_t>(offset + done));
    });
    if (got < 0) return done > 0 ? done : -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

void closeFile(FileHandle file) {
  if (file != kNoFile) ::close(static_cast<int>(file));
}

ErrorCode writeWholeFile(const char* name, const void* data, std::size_t length) {
  int fd = retry([&] { return ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); });
  if (fd < 0) return errno;
  const auto* in = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  ErrorCode error = 0;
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
  if (error != 0) ::unlink(name);
  return error;
}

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

bool isPlainFileName(const char* name) {
  if (name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr;
}

const char* errorText(ErrorCode code) { return std::strerror(code); }

}  // namespace host
