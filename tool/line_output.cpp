/*
 * Bytes gather in one buffer, and when it is full the slow path picks a cut, writes out the front
 * and moves the rest down. A cut inside a line holds the ending signals, and the later write that
 * ends at a line end releases them.
 */
#include "tool/line_output.h"

#include <cstring>

namespace tool {

void LineOutput::start(std::FILE* stream, bool terminal) {
  // A hold left by the previous stream is released before the flag is cleared, or nothing would
  // release it.
  if (insideLine_) host::releaseEndingSignals();
  used_ = 0;
  stream_ = stream;
  terminal_ = terminal;
  insideLine_ = false;
  error_ = 0;
}

void LineOutput::addLong(const char* bytes, std::size_t length) {
  while (length > 0) {
    if (used_ == kCapacity) {
      // The whole lines held, when there are any; else the line so far, up
      // to the last byte below 0x40, which no character continues.
      std::size_t end = used_;
      while (end > 0 && storage_[end - 1] != '\n') --end;
      if (end == 0) {
        end = used_;
        while (end > 0 && static_cast<unsigned char>(storage_[end - 1]) >= 0x40) --end;
        // With no such byte the full buffer goes out, so every pass frees room and the loop ends.
        if (end == 0) end = used_;
      }
      writeOut(end);
    }
    std::size_t part = length < kCapacity - used_ ? length : kCapacity - used_;
    std::memcpy(storage_ + used_, bytes, part);
    used_ += part;
    bytes += part;
    length -= part;
  }
}

void LineOutput::writeOut(std::size_t length) {
  if (length == 0) return;
  bool endsLine = storage_[length - 1] == '\n';
  if (!endsLine && !insideLine_) {
    host::holdEndingSignals();
    insideLine_ = true;
  }
  // After a failure the bytes are still removed and the hold still released, so callers can go on
  // adding.
  if (error_ == 0) {
    error_ = terminal_ ? host::writeToTerminal(stream_, storage_, length)
                       : host::writeWhole(stream_, storage_, length);
  }
  std::memmove(storage_, storage_ + length, used_ - length);
  used_ -= length;
  if (endsLine && insideLine_) {
    insideLine_ = false;
    host::releaseEndingSignals();
  }
}

}  // namespace tool
