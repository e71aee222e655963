// Positioned reads of the D88 file through one fixed block of memory.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/host.h"

namespace d88 {

// Reads an open file at absolute positions. Bytes that lie inside the block
// fetched last are copied from memory, so walking many small headers of one
// track costs no call to the host; every read still behaves as if it sought
// to its position first.
class FileWindow {
 public:
  // The block holds up to kBlockSize bytes and is fetched at most kFetch
  // bytes at a time.
  static constexpr std::int64_t kBlockSize = 2 * 1024 * 1024 + 128 * 1024;
  static constexpr std::int64_t kFetch = 128 * 1024;

  // Defined out of line on purpose: the one reader of the process is then
  // set up at start-up instead of being stored, block and all, in the
  // program file, and the block's pages are only touched when data is read.
  FileWindow();
  FileWindow(const FileWindow&) = delete;
  FileWindow& operator=(const FileWindow&) = delete;

  // Opens the file; false with openError() set when that fails. A file that
  // cannot be read at positions is copied as reads ask for it, never past
  // spoolLimit bytes; a copy that cannot be kept shows as a read error.
  bool open(const char* path, std::int64_t spoolLimit);
  // The same for standard input as the file.
  bool openStandardInput(std::int64_t spoolLimit);
  void close();
  bool isOpen() const { return file_ != host::kNoFile; }
  // The file's length, -1 where it is not known (see host::fileLength).
  std::int64_t length() const { return host::fileLength(file_); }
  host::ErrorCode openError() const { return openError_; }
  // The first error of a read from the file since it was opened (0: none).
  // Bytes that could not be read count as absent, like bytes past the end.
  host::ErrorCode readError() const { return readError_; }
  // Reads asked of the host since the file was opened, and the bytes they
  // delivered.
  std::int64_t hostReads() const { return hostReads_; }
  std::int64_t bytesFetched() const { return bytesFetched_; }
  // The end of the furthest bytes fetched: the file is at least this long.
  std::int64_t furthestFetched() const { return furthestFetched_; }

  // Copies up to length bytes from position pos to dest and returns how many
  // arrived (fewer at the end of the file, 0 for a negative position).
  std::int64_t read(std::int64_t pos, std::uint8_t* dest, std::int64_t length) {
    // Most reads, the many small headers of a track walk above all, lie
    // inside the block: a plain copy, right here.
    if (const std::uint8_t* inBlock = peek(pos, length)) {
      std::memcpy(dest, inBlock, static_cast<std::size_t>(length));
      return length;
    }
    return readThroughBlocks(pos, dest, length);
  }

  // Fetches as read does, copying nothing: how many of the length bytes
  // from pos the file holds.
  std::int64_t check(std::int64_t pos, std::int64_t length) {
    if (peek(pos, length) != nullptr) return length;
    return readThroughBlocks(pos, nullptr, length);
  }

  // The up to length bytes at pos, as read gives them, and how many arrived
  // (got): in place where the block holds them all; else the host is asked
  // for these bytes alone, in one read into room (length bytes), and the
  // block is left as it is. For a read that lies far from the reads around
  // it, whose neighbours a new block would not hold. With fromBlock false
  // the host is asked also where the block holds them. The bytes stay
  // where they are until the next read or check. Counts as no read for
  // telling walks apart.
  const std::uint8_t* span(std::int64_t pos, std::int64_t length, std::uint8_t* room, std::int64_t& got,
                           bool fromBlock = true);

  // The bytes that the block holds: length of them, from position start.
  // They stay where they are until the next read or check.
  const std::uint8_t* block(std::int64_t& start, std::int64_t& length) const {
    start = blockStart_;
    length = blockLength_;
    return block_;
  }

  // The length bytes at pos where the block holds them already, else
  // nullptr. Lets a walk look at a record header in place. Counts as a read
  // of pos for telling walks apart.
  const std::uint8_t* peek(std::int64_t pos, std::int64_t length) {
    // The records of a track only go forward: a read behind the one before
    // starts a new walk.
    if (pos < lastPos_) walkStart_ = pos;
    lastPos_ = pos;
    if (pos >= blockStart_ && length > 0 && pos - blockStart_ <= blockLength_ - length) {
      return block_ + (pos - blockStart_);
    }
    return nullptr;
  }

 private:
  // dest nullptr copies nothing.
  std::int64_t readThroughBlocks(std::int64_t pos, std::uint8_t* dest, std::int64_t length);
  bool fill(std::int64_t pos);

  host::FileHandle file_ = host::kNoFile;
  host::ErrorCode openError_ = 0;
  host::ErrorCode readError_ = 0;
  std::int64_t hostReads_ = 0;
  std::int64_t bytesFetched_ = 0;
  std::int64_t furthestFetched_ = 0;
  std::int64_t blockStart_ = 0;
  std::int64_t blockLength_ = 0;
  // Once a fetch comes back short, the file ends there: reads beyond it are
  // answered without asking the host again.
  std::int64_t knownEnd_ = -1;
  // Where the latest read was, and where the walk that it belongs to began.
  std::int64_t lastPos_ = 0;
  std::int64_t walkStart_ = 0;
  // Bytes fetched since reading began where it goes on now.
  std::int64_t runFetched_ = 0;
  // Holds bytes only up to blockLength_, which every read checks first; it
  // is left uninitialised so that setting up the reader writes none of it.
  std::uint8_t block_[kBlockSize];
};

}  // namespace d88
