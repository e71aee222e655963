// One line of the tool's output, put together in fixed storage: the
// listing's lines and every message are formatted by hand, with the exact
// bytes of their printf formats, and written out whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tool {

class TextLine {
 public:
  // Longer than any line the tool writes: a message names a path of at
  // most 3 + 1 + 11 bytes and one host text, which is cut here if it is
  // longer still.
  static constexpr std::size_t kCapacity = 1024;

  // Starts an empty line; names added to it are shown for a terminal when
  // forTerminal is set.
  void start(bool forTerminal) {
    length_ = 0;
    forTerminal_ = forTerminal;
  }

  TextLine& add(const char* text);
  TextLine& add(const char* bytes, std::size_t length);
  // A disk or file name from the image: its bytes, except that for a
  // terminal every control byte (0x00-0x1F, 0x7F) is shown as "?", so that
  // a hostile name cannot steer the terminal.
  TextLine& name(const char* name);
  // A name padded with blanks to at least width bytes, as "%-11s".
  TextLine& paddedName(const char* name, std::size_t width);
  // Lowercase hexadecimal with at least minDigits digits, as "%0*x".
  TextLine& hex(std::uint32_t value, int minDigits);
  // Decimal, as "%d"; with minDigits, zeros on the left, as "%03d".
  TextLine& decimal(std::int64_t value, int minDigits = 1);

  const char* bytes() const { return text_; }
  std::size_t length() const { return length_; }

 private:
  void put(char c) {
    if (length_ < kCapacity) text_[length_++] = c;
  }

  char text_[kCapacity];
  std::size_t length_ = 0;
  bool forTerminal_ = false;
};

}  // namespace tool
