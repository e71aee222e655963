// The copy of piped input, the same on every host: a stream that cannot be
// read at positions (a pipe, a FIFO, a terminal, a character device) is
// copied into a temporary file as reads ask for it, and read there. Each
// host gives three small primitives (PipeCalls); everything else (how far
// to copy, the limit, the end of the stream, what a read that finds no copy
// says) is decided here once. Internal to host/; the tool sees only host.h.
//
//   PosixPipe calls;            // a host's PipeCalls
//   PipedInput piped(calls);    // fixed storage, set up once
//   piped.take(fd, limit);      // the stream from here on
//   ErrorCode error;
//   std::int64_t held = piped.prepare(offset, length, error);
//   // read held bytes of piped.copy() at offset
#pragma once

#include <cstdint>

#include "host/host.h"

namespace host {

// The host's part of the copy.
class PipeCalls {
 public:
  // Makes the copy: a new temporary file that the host removes by itself
  // (unnamed, or removed when closed), open for reading and writing at
  // positions. kNoFile with error set when it cannot be made.
  virtual FileHandle makeCopy(ErrorCode& error) = 0;
  // Reads up to length bytes of the stream into dest, waiting for at least
  // one: how many arrived, 0 at the stream's end, or -1 with error set.
  virtual std::int64_t readStream(FileHandle stream, unsigned char* dest, std::int64_t length,
                                  ErrorCode& error) = 0;
  // Writes all length bytes into the copy at offset: 0, or why that failed.
  virtual ErrorCode writeAt(FileHandle copy, std::int64_t offset, const unsigned char* bytes,
                            std::int64_t length) = 0;

 protected:
  ~PipeCalls() = default;
};

// The length of a read of length bytes at offset, cut where a position
// would pass INT64_MAX. offset and length are not negative.
inline std::int64_t lengthWithinPositions(std::int64_t offset, std::int64_t length) {
  return length > INT64_MAX - offset ? INT64_MAX - offset : length;
}

// One stream at a time, with the copy of what has arrived of it.
class PipedInput {
 public:
  explicit PipedInput(PipeCalls& calls) : calls_(calls) {}
  PipedInput(const PipedInput&) = delete;
  PipedInput& operator=(const PipedInput&) = delete;

  // Takes the stream on, to be copied as reads ask for it, never past
  // limit: no read of the reader ever reaches further. A copy that cannot
  // be made is said at the first read, like one that cannot grow: every
  // byte then counts as absent.
  void take(FileHandle stream, std::int64_t limit);

  // Whether file is the stream taken (never kNoFile).
  bool isStream(FileHandle file) const { return file != kNoFile && file == stream_; }

  // Copies as far as a read of length bytes at offset (neither negative)
  // asks for, and returns how many of them the copy holds, to be read from
  // copy() at offset. error is 0 when the rest lies past the stream's end
  // or the limit; the stream's reason when a read of it failed; kNoCopy
  // when the copy could not be made or grown (copyError says why).
  std::int64_t prepare(std::int64_t offset, std::int64_t length, ErrorCode& error);

  // The copy, for reading what prepare said it holds; kNoFile when none
  // could be made.
  FileHandle copy() const { return copy_; }

  // Why the copy could not be made or grown, since the stream was taken.
  ErrorCode copyError() const { return copyReason_; }

  // Lets go of the stream: returns the copy (kNoFile for none), which the
  // host closes with the stream.
  FileHandle release();

 private:
  void copyFailed(ErrorCode reason);
  void copyUpTo(std::int64_t want);

  PipeCalls& calls_;
  FileHandle stream_ = kNoFile;
  FileHandle copy_ = kNoFile;
  std::int64_t copied_ = 0;
  std::int64_t limit_ = 0;
  bool ended_ = false;
  ErrorCode failure_ = 0;  // why copying stopped, when it failed
  ErrorCode copyReason_ = 0;
  // What arrives of the stream passes through here into the copy.
  unsigned char buffer_[64 * 1024];
};

}  // namespace host
