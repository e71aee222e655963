#include "d88/file_window.h"

#include <cstring>

namespace d88 {

bool FileWindow::open(const char* path) {
  close();
  file_ = host::openForReading(path);
  return file_ != host::kNoFile;
}

void FileWindow::close() {
  host::closeFile(file_);
  file_ = host::kNoFile;
  blockStart_ = 0;
  blockLength_ = 0;
  knownEnd_ = -1;
}

bool FileWindow::fill(std::int64_t pos) {
  // Start the block a little before pos: a track is walked again from its
  // first record for every sector, so the bytes just behind are wanted soon.
  constexpr std::int64_t kBackStep = 4096;
  std::int64_t start = pos - pos % kBackStep;
  std::int64_t got = host::readAt(file_, start, block_, kBlockSize);
  if (got < 0) got = 0;
  blockStart_ = start;
  blockLength_ = got;
  if (got < kBlockSize) knownEnd_ = start + got;
  return pos < start + got;
}

std::int64_t FileWindow::read(std::int64_t pos, std::uint8_t* dest, std::int64_t length) {
  if (file_ == host::kNoFile || pos < 0 || length <= 0) return 0;
  std::int64_t done = 0;
  while (done < length) {
    std::int64_t at = pos + done;
    if (knownEnd_ >= 0 && at >= knownEnd_) break;
    if (at < blockStart_ || at >= blockStart_ + blockLength_) {
      if (!fill(at)) break;
    }
    std::int64_t offset = at - blockStart_;
    std::int64_t take = blockStart_ + blockLength_ - at;
    if (take > length - done) take = length - done;
    std::memcpy(dest + done, block_ + offset, static_cast<std::size_t>(take));
    done += take;
  }
  return done;
}

}  // namespace d88
