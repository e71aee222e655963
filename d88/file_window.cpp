#include "d88/file_window.h"

#include <cstring>

namespace d88 {

FileWindow::FileWindow() {}

bool FileWindow::open(const char* path, std::int64_t spoolLimit) {
  close();
  file_ = host::openForReading(path, spoolLimit, openError_);
  return file_ != host::kNoFile;
}

bool FileWindow::openStandardInput(std::int64_t spoolLimit) {
  close();
  file_ = host::openStandardInput(spoolLimit, openError_);
  return file_ != host::kNoFile;
}

void FileWindow::close() {
  host::closeFile(file_);
  file_ = host::kNoFile;
  blockStart_ = 0;
  blockLength_ = 0;
  knownEnd_ = -1;
  lastPos_ = 0;
  walkStart_ = 0;
  runFetched_ = 0;
  openError_ = 0;
  readError_ = 0;
  hostReads_ = 0;
  bytesFetched_ = 0;
  furthestFetched_ = 0;
}

bool FileWindow::fill(std::int64_t pos) {
  // Blocks start on 4 KiB boundaries. A track is walked again from its first
  // record for every sector, so when reading runs on past the end of the
  // block, the start of the track being read is wanted again soon: the next
  // block then reaches back far enough to hold a whole track of any usual
  // format, so that those walks stay inside it instead of fetching the block
  // behind once more. The part of it that the old block holds already is
  // moved to the front, and only the rest is fetched.
  //
  // A read elsewhere (an image header, the first record of a track) fetches
  // only a little at first: an image header is read alone, and a walk that
  // goes on from there soon runs on into a full block.
  //
  // A walk that has gone on longer than a usual track makes the block grow
  // instead, while there is room: a track whose chain of records is long (up
  // to the whole block) is then walked again and again in memory, not
  // fetched anew each time. Ordinary tracks never make it grow, so that
  // reading a whole file of them touches only a little of the block.
  //
  // A file that fits in the block and whose end is known (a fetch came back
  // short) is read whole into it, once: walks that start all over it then
  // never fetch the same bytes again. Only once no read has failed, so that
  // the bytes that count as absent stay those of the fetches above.
  constexpr std::int64_t kAlign = 4096;
  constexpr std::int64_t kTrackReach = 16 * 1024;
  constexpr std::int64_t kFirstFetch = 4 * 1024;
  if (knownEnd_ >= 0 && knownEnd_ <= kBlockSize && readError_ == 0) {
    std::int64_t got = 0;
    host::ErrorCode error = 0;
    while (got < knownEnd_ && error == 0) {
      std::int64_t wanted = knownEnd_ - got < kFetch ? knownEnd_ - got : kFetch;
      ++hostReads_;
      std::int64_t n = host::readAt(file_, got, block_ + got, wanted, error);
      got += n;
      bytesFetched_ += n;
      if (n < wanted) break;
    }
    if (got > furthestFetched_) furthestFetched_ = got;
    if (error == 0 && got == knownEnd_) {
      blockStart_ = 0;
      blockLength_ = got;
      return pos < got;
    }
    // The file changed, or a read failed: fetch as below from now on.
    if (error != 0 && readError_ == 0) readError_ = error;
    knownEnd_ = -1;
    blockStart_ = 0;
    blockLength_ = 0;
  }
  std::int64_t blockEnd = blockStart_ + blockLength_;
  std::int64_t start;
  std::int64_t kept = 0;
  std::int64_t wanted;
  if (blockLength_ > 0 && pos >= blockEnd && pos < blockEnd + kTrackReach) {
    start = blockStart_;
    bool longWalk = walkStart_ < pos - kTrackReach;
    if (!longWalk || blockLength_ + kFetch > kBlockSize) {
      start = pos - kTrackReach;
      if (start < blockStart_) start = blockStart_;
      start -= start % kAlign;  // stays at or after blockStart_, itself aligned
    }
    if (start < blockEnd) {
      kept = blockEnd - start;
      if (start > blockStart_) {
        std::memmove(block_, block_ + (start - blockStart_), static_cast<std::size_t>(kept));
      }
    }
    // Reading on fetches as much as it has fetched since it began there, up
    // to kFetch: a file that holds its bytes in short runs far apart costs
    // a little reading per run, not a whole kFetch.
    // It always reaches past pos.
    wanted = runFetched_ < kFetch ? (runFetched_ > kFirstFetch ? runFetched_ : kFirstFetch) : kFetch;
    std::int64_t least = pos + kFirstFetch - (start + kept);
    if (wanted < least) wanted = least;
    if (wanted > kBlockSize - kept) wanted = kBlockSize - kept;
  } else {
    start = pos - pos % kAlign;
    wanted = kFirstFetch;
    walkStart_ = pos;
    runFetched_ = 0;
  }
  host::ErrorCode error = 0;
  ++hostReads_;
  std::int64_t got = host::readAt(file_, start + kept, block_ + kept, wanted, error);
  blockStart_ = start;
  blockLength_ = kept + got;
  runFetched_ += got;
  bytesFetched_ += got;
  if (blockStart_ + blockLength_ > furthestFetched_) furthestFetched_ = blockStart_ + blockLength_;
  // Only the end of the file is known for good; after a failed read, a
  // later read asks the host again.
  if (error != 0) {
    if (readError_ == 0) readError_ = error;
  } else if (got < wanted) {
    knownEnd_ = blockStart_ + blockLength_;
  }
  return pos < blockStart_ + blockLength_;
}

const std::uint8_t* FileWindow::span(std::int64_t pos, std::int64_t length, std::uint8_t* room,
                                     std::int64_t& got, bool fromBlock) {
  got = 0;
  if (file_ == host::kNoFile || pos < 0 || length <= 0) return room;
  if (fromBlock && pos >= blockStart_ && pos - blockStart_ <= blockLength_ - length) {
    got = length;
    return block_ + (pos - blockStart_);
  }
  if (knownEnd_ >= 0) {
    if (pos >= knownEnd_) return room;
    if (length > knownEnd_ - pos) length = knownEnd_ - pos;
  }
  host::ErrorCode error = 0;
  ++hostReads_;
  got = host::readAt(file_, pos, room, length, error);
  bytesFetched_ += got;
  if (pos + got > furthestFetched_) furthestFetched_ = pos + got;
  // As for a block: only the end of the file is known for good.
  if (error != 0) {
    if (readError_ == 0) readError_ = error;
  } else if (got < length && knownEnd_ < 0) {
    knownEnd_ = pos + got;
  }
  return room;
}

std::int64_t FileWindow::readThroughBlocks(std::int64_t pos, std::uint8_t* dest,
                                           std::int64_t length) {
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
    if (dest != nullptr) std::memcpy(dest + done, block_ + offset, static_cast<std::size_t>(take));
    done += take;
  }
  return done;
}

}  // namespace d88
