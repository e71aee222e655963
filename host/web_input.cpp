// Host calls for the page: the input, the one file that the page was given,
// read in place at positions through the page's side.
#include "host/web_internal.h"

#include <cerrno>

namespace host {

namespace {

// The handle of the input while it is open.
constexpr FileHandle kInputHandle = 3;
bool inputOpen = false;

}  // namespace

FileHandle openForReading(const char*, std::int64_t, ErrorCode& error) {
  error = 0;
  const WebIo& io = webIo();
  if (io.inputLength == nullptr || io.inputLength(io.context) < 0) {
    error = ENOENT;
    return kNoFile;
  }
  inputOpen = true;
  return kInputHandle;
}

// The page has no standard input of its own: a file that the user named
// "-" is the page's file all the same, read in place as a regular file on
// standard input would be.
FileHandle openStandardInput(std::int64_t spoolLimit, ErrorCode& error) {
  return openForReading("-", spoolLimit, error);
}

std::int64_t readAt(FileHandle file, std::int64_t offset, void* dest, std::int64_t length, ErrorCode& error) {
  error = 0;
  if (file != kInputHandle || !inputOpen) {
    error = EBADF;
    return 0;
  }
  if (offset < 0 || length < 0) {
    error = EINVAL;
    return 0;
  }
  const WebIo& io = webIo();
  std::int64_t size = io.inputLength(io.context);
  if (offset >= size) return 0;
  if (length > size - offset) length = size - offset;
  if (length == 0) return 0;
  std::int64_t got = io.readInput(io.context, offset, dest, length);
  if (got < 0) {
    error = EIO;
    return 0;
  }
  return got > length ? length : got;
}

const char* copyFolder() { return ""; }
ErrorCode copyError() { return 0; }

std::int64_t fileLength(FileHandle file) {
  if (file != kInputHandle || !inputOpen) return -1;
  const WebIo& io = webIo();
  return io.inputLength(io.context);
}

void closeFile(FileHandle file) {
  if (file == kInputHandle) inputOpen = false;
}

}  // namespace host
