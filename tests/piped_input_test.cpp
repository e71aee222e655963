// Unit tests of the copy of piped input, over a fake stream and a fake copy:
// how far it copies, where it stops (the stream's end, the limit, a failed
// read of the stream, a copy that cannot be made or grown), and what each
// read then gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/piped_input.h"

namespace {

using host::ErrorCode;
using host::FileHandle;
using host::kNoCopy;
using host::kNoFile;
using host::PipedInput;

constexpr FileHandle kStream = 5;
constexpr FileHandle kCopy = 9;

// A stream of the bytes 0, 1, 2 ... (mod 251) that gives at most chunk
// bytes a read, and a copy held in memory; each can be told to fail.
class FakePipe final : public host::PipeCalls {
 public:
  explicit FakePipe(std::int64_t length) : length_(length) {}

  static unsigned char byteAt(std::int64_t offset) { return static_cast<unsigned char>(offset % 251); }

  FileHandle makeCopy(ErrorCode& error) override {
    ++copiesMade;
    if (makeFailure != 0) {
      error = makeFailure;
      return kNoFile;
    }
    copy.clear();
    return kCopy;
  }

  std::int64_t readStream(FileHandle stream, unsigned char* dest, std::int64_t length, ErrorCode& error) override {
    EXPECT_EQ(stream, kStream);
    EXPECT_GT(length, 0);
    largestAsked = std::max(largestAsked, length);
    // A stream that has ended is not read again (a pipe would only say so
    // once more, a terminal would wait for more typing).
    if (ended) {
      ADD_FAILURE() << "the stream is read after its end";
      error = readFailure;
      return -1;
    }
    if (failAt >= 0 && sent >= failAt) {
      error = readFailure;
      return -1;
    }
    std::int64_t got = std::min({length, chunk, length_ - sent});
    if (failAt >= 0) got = std::min(got, failAt - sent);
    if (got == 0) ended = true;
    for (std::int64_t i = 0; i < got; ++i) dest[i] = byteAt(sent + i);
    sent += got;
    return got;
  }

  ErrorCode writeAt(FileHandle file, std::int64_t offset, const unsigned char* bytes, std::int64_t length) override {
    EXPECT_EQ(file, kCopy);
    // The copy is only ever appended to.
    EXPECT_EQ(offset, static_cast<std::int64_t>(copy.size()));
    if (growLimit >= 0 && offset + length > growLimit) return growFailure;
    copy.insert(copy.end(), bytes, bytes + length);
    return 0;
  }

  // What the stream has given so far.
  std::int64_t sent = 0;
  std::int64_t largestAsked = 0;
  int copiesMade = 0;
  bool ended = false;
  std::vector<unsigned char> copy;

  std::int64_t chunk = 1 << 20;
  // The stream fails once failAt bytes are sent; the copy cannot be made,
  // or not grown past growLimit.
  std::int64_t failAt = -1;
  ErrorCode readFailure = 0;
  ErrorCode makeFailure = 0;
  std::int64_t growLimit = -1;
  ErrorCode growFailure = 0;

 private:
  std::int64_t length_;
};

// What one read got: the bytes that the copy held, checked against the
// stream's, and the error.
struct Read {
  std::int64_t count;
  ErrorCode error;
};

Read readAt(PipedInput& piped, const FakePipe& pipe, std::int64_t offset, std::int64_t length) {
  ErrorCode error = -1;
  std::int64_t held = piped.prepare(offset, length, error);
  EXPECT_GE(held, 0);
  EXPECT_LE(held, length);
  if (held > 0) {
    EXPECT_EQ(piped.copy(), kCopy);
    EXPECT_LE(offset + held, static_cast<std::int64_t>(pipe.copy.size()));
    for (std::int64_t i = 0; i < held && offset + i < static_cast<std::int64_t>(pipe.copy.size()); ++i) {
      if (pipe.copy[static_cast<std::size_t>(offset + i)] != FakePipe::byteAt(offset + i)) {
        ADD_FAILURE() << "copy differs from the stream at " << offset + i;
        break;
      }
    }
  }
  return {held, error};
}

// Each case: a stream, how it fails, a limit, and reads one after another
// with what each gets and how far the stream has then been read.
struct Step {
  std::int64_t offset;
  std::int64_t length;
  std::int64_t count;
  ErrorCode error;
  std::int64_t sent;
};

struct Case {
  const char* name;
  std::int64_t streamLength;
  std::int64_t chunk;
  std::int64_t limit;
  std::int64_t failAt;
  std::int64_t growLimit;
  ErrorCode copyReason;  // what copyError says after the steps
  std::vector<Step> steps;
};

TEST(PipedInput, EachReadGetsWhatTheCopyHolds) {
  constexpr ErrorCode kBroken = 77;
  constexpr ErrorCode kFull = 28;
  const std::int64_t big = 300000;
  const std::vector<Case> cases = {
      {"copies only as far as reads ask",
       big, 1 << 20, 1 << 30, -1, -1, 0,
       {{0, 10, 10, 0, 10}, {100000, 10, 10, 0, 100010}, {50, 10, 10, 0, 100010}, {0, 100010, 100010, 0, 100010}}},
      {"short reads of the stream are continued",
       1000, 7, 1 << 30, -1, -1, 0,
       {{0, 100, 100, 0, 100}, {500, 3, 3, 0, 503}}},
      {"a read across the stream's end is short, and none past it fails",
       100, 1 << 20, 1 << 30, -1, -1, 0,
       {{90, 20, 10, 0, 100}, {100, 5, 0, 0, 100}, {200, 5, 0, 0, 100}, {0, 100, 100, 0, 100}}},
      {"nothing is copied past the limit",
       100, 1 << 20, 50, -1, -1, 0,
       {{40, 20, 10, 0, 50}, {50, 10, 0, 0, 50}, {60, 10, 0, 0, 50}}},
      {"a failed read of the stream fails the reads that need more",
       100, 1 << 20, 1 << 30, 30, -1, 0,
       {{0, 20, 20, 0, 20}, {20, 20, 10, kBroken, 30}, {0, 10, 10, 0, 30}, {40, 5, 0, kBroken, 30}}},
      {"the limit is reached before the stream fails",
       100, 1 << 20, 30, 30, -1, 0,
       {{20, 20, 10, 0, 30}, {40, 5, 0, 0, 30}}},
      {"past the limit a failed stream fails no read",
       100, 1 << 20, 50, 30, -1, 0,
       {{20, 20, 10, kBroken, 30}, {50, 5, 0, 0, 30}, {60, 5, 0, 0, 30}, {45, 10, 0, kBroken, 30}}},
      {"a copy that cannot grow keeps what it holds",
       big, 1 << 20, 1 << 30, -1, 65536, kFull,
       {{0, 65536, 65536, 0, 65536},
        {70000, 10, 0, kNoCopy, 70010},
        {100, 10, 10, 0, 70010},
        {65530, 10, 6, kNoCopy, 70010}}},
      {"a read of the whole range of positions is cut, not wrapped",
       1000, 1 << 20, INT64_MAX, -1, -1, 0,
       {{10, INT64_MAX, 990, 0, 1000}, {INT64_MAX - 1, INT64_MAX, 0, 0, 1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePipe pipe(c.streamLength);
    pipe.chunk = c.chunk;
    pipe.failAt = c.failAt;
    pipe.readFailure = kBroken;
    pipe.growLimit = c.growLimit;
    pipe.growFailure = kFull;
    auto piped = std::make_unique<PipedInput>(pipe);
    piped->take(kStream, c.limit);
    EXPECT_TRUE(piped->isStream(kStream));
    for (const Step& step : c.steps) {
      SCOPED_TRACE("read of " + std::to_string(step.length) + " at " + std::to_string(step.offset));
      Read got = readAt(*piped, pipe, step.offset, step.length);
      EXPECT_EQ(got.count, step.count);
      EXPECT_EQ(got.error, step.error);
      EXPECT_EQ(pipe.sent, step.sent);
    }
    EXPECT_EQ(piped->copyError(), c.copyReason);
    // The stream is read through the fixed buffer, never more at once.
    EXPECT_LE(pipe.largestAsked, 64 * 1024);
  }
}

TEST(PipedInput, ACopyThatCannotBeMadeLeavesEveryByteAbsent) {
  FakePipe pipe(1000);
  pipe.makeFailure = 13;
  auto piped = std::make_unique<PipedInput>(pipe);
  piped->take(kStream, 1 << 30);
  EXPECT_EQ(piped->copy(), kNoFile);
  Read got = readAt(*piped, pipe, 0, 10);
  EXPECT_EQ(got.count, 0);
  EXPECT_EQ(got.error, kNoCopy);
  EXPECT_EQ(piped->copyError(), 13);
  // Nothing is taken from the stream that could not be kept.
  EXPECT_EQ(pipe.sent, 0);
  EXPECT_EQ(piped->release(), kNoFile);
}

TEST(PipedInput, ANewStreamStartsAfresh) {
  FakePipe pipe(1000);
  pipe.makeFailure = 13;
  auto piped = std::make_unique<PipedInput>(pipe);
  piped->take(kStream, 1 << 30);
  EXPECT_EQ(piped->copyError(), 13);
  EXPECT_EQ(piped->release(), kNoFile);
  EXPECT_FALSE(piped->isStream(kStream));

  pipe.makeFailure = 0;
  piped->take(kStream, 1 << 30);
  EXPECT_EQ(pipe.copiesMade, 2);
  EXPECT_EQ(piped->copyError(), 0);
  Read got = readAt(*piped, pipe, 0, 10);
  EXPECT_EQ(got.count, 10);
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(piped->release(), kCopy);
  // No handle is the stream once it is let go, and kNoFile never is.
  EXPECT_FALSE(piped->isStream(kStream));
  EXPECT_FALSE(piped->isStream(kNoFile));
}

TEST(PipedInput, LengthsStopAtTheLastPosition) {
  EXPECT_EQ(host::lengthWithinPositions(0, 5), 5);
  EXPECT_EQ(host::lengthWithinPositions(10, INT64_MAX), INT64_MAX - 10);
  EXPECT_EQ(host::lengthWithinPositions(INT64_MAX, 1), 0);
  EXPECT_EQ(host::lengthWithinPositions(0, INT64_MAX), INT64_MAX);
}

}  // namespace
