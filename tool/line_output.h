// The text of one standard stream, kept in fixed storage and written out
// in whole lines: a write ends at a line end, so that a run that a signal
// ends leaves no piece of a line behind. Only a line longer than the
// storage goes out in more than one write, and the signals that end the
// run are held from its first write until its line end is written.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "host/host.h"

namespace tool {

class LineOutput {
 public:
  // Room for many lines of the listing (a line of it takes 30 to 500
  // bytes), so that a long listing costs few writes.
  static constexpr std::size_t kCapacity = 32 * 1024;

  // Starts holding text for stream, a terminal or not (see
  // host::writeToTerminal).
  void start(std::FILE* stream, bool terminal);

  // Adds length bytes. When they do not fit, the whole lines held are
  // written out first; a line that fills the storage alone goes out in
  // pieces, each cut after a byte below 0x40 (never inside a character of
  // Shift_JIS or UTF-8).
  void add(const char* bytes, std::size_t length) {
    if (length <= kCapacity - used_) {
      std::memcpy(storage_ + used_, bytes, length);
      used_ += length;
      return;
    }
    addLong(bytes, length);
  }
  // Writes out everything held.
  void flush() { writeOut(used_); }
  // Whether nothing is held.
  bool empty() const { return used_ == 0; }

  // The reason of the first write that failed since start, or 0. Once a
  // write has failed, what is added is dropped.
  host::ErrorCode error() const { return error_; }

 private:
  void addLong(const char* bytes, std::size_t length);
  // Writes out the first length bytes held and keeps the rest.
  void writeOut(std::size_t length);

  char storage_[kCapacity];
  std::size_t used_ = 0;
  std::FILE* stream_ = nullptr;
  bool terminal_ = false;
  // A write ended inside a line: the signals are held until its end.
  bool insideLine_ = false;
  host::ErrorCode error_ = 0;
};

}  // namespace tool
