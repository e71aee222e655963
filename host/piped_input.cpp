// The copy of piped input, the same on every host.
#include "host/piped_input.h"

namespace host {

void PipedInput::take(FileHandle stream, std::int64_t limit) {
  stream_ = stream;
  copy_ = kNoFile;
  copied_ = 0;
  limit_ = limit;
  ended_ = false;
  failure_ = 0;
  copyReason_ = 0;
  ErrorCode error = 0;
  copy_ = calls_.makeCopy(error);
  if (copy_ == kNoFile) copyFailed(error);
}

FileHandle PipedInput::release() {
  FileHandle copy = copy_;
  stream_ = kNoFile;
  copy_ = kNoFile;
  copied_ = 0;
  limit_ = 0;
  ended_ = false;
  failure_ = 0;
  return copy;
}

// The copy is kept from here on no further: the bytes not copied count as
// absent, and reads of them fail with kNoCopy.
void PipedInput::copyFailed(ErrorCode reason) {
  copyReason_ = reason;
  failure_ = kNoCopy;
}

// Copies from the stream until the copy holds the first want bytes (no
// more than reads have asked for, and never past the limit), the stream
// ends or a read of it fails.
void PipedInput::copyUpTo(std::int64_t want) {
  while (copied_ < want && !ended_ && failure_ == 0) {
    std::int64_t room = want - copied_;
    if (room > static_cast<std::int64_t>(sizeof buffer_)) room = sizeof buffer_;
    ErrorCode error = 0;
    std::int64_t got = calls_.readStream(stream_, buffer_, room, error);
    if (got == 0) {
      ended_ = true;
      break;
    }
    if (got < 0) {
      failure_ = error;
      break;
    }
    // The copy is only ever appended to, and read at positions.
    ErrorCode put = calls_.writeAt(copy_, copied_, buffer_, got);
    if (put != 0) {
      copyFailed(put);
      return;
    }
    copied_ += got;
  }
}

std::int64_t PipedInput::prepare(std::int64_t offset, std::int64_t length, ErrorCode& error) {
  error = 0;
  length = lengthWithinPositions(offset, length);
  // The stream itself cannot be read at positions: its copy is, once it
  // holds what is asked for.
  if (offset < limit_) copyUpTo(length > limit_ - offset ? limit_ : offset + length);
  std::int64_t available = copied_ > offset ? copied_ - offset : 0;
  if (available >= length) return length;
  if (offset < limit_) error = failure_;
  return available;
}

}  // namespace host
