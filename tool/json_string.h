// The pieces of the listing for programs (--json): JSON strings and the
// values an object is made of, written by hand into a TextLine.
//
// Strings are UTF-8; only '"', '\' and the controls U+0000-001F and
// U+007F-009F are escaped, each as \u00xx in lowercase, so that no control
// reaches a terminal; a byte that is not part of well-formed UTF-8 is
// written as "?". Numbers are decimal integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tool/text_line.h"

namespace tool {

// Adds bytes to line as the contents of a JSON string (without the quotes).
// Pieces of one string may come one after another: a character of UTF-8
// split between two is carried over to the next piece.
class JsonString {
 public:
  explicit JsonString(TextLine& line) : line_(line) {}
  void add(const char* bytes, std::size_t length);
  // Ends the string: a character left unfinished becomes "?".
  void finish();

 private:
  TextLine& line_;
  unsigned char carry_[4] = {};
  std::size_t carried_ = 0;
};

// A JSON string of these bytes, with its quotes.
void addJsonString(TextLine& line, const char* bytes, std::size_t length);
// The bytes (at most 16) in lowercase hexadecimal, as a JSON string.
void addBytesHex(TextLine& line, const char* bytes, std::size_t length);
// A JSON string of the text, or null when it is not UTF-8.
void addStringOrNull(TextLine& line, const char* text);
// A name of the disk decoded from Shift_JIS, or null when it does not
// decode.
void addDecodedName(TextLine& line, const char* name);
// ,"key":value
void addKey(TextLine& line, const char* key, std::int64_t value);
// A count, or null for one below 0 (not known).
void addCountOrNull(TextLine& line, const char* key, std::int64_t value);

// The keys and numbers of an object, put together here and added to the
// line at once: an object of every entry has a dozen of them.
// A number in decimal, with its sign, as JSON writes it.
class Decimal {
 public:
  explicit Decimal(std::int64_t value) {
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) magnitude = ~magnitude + 1;
    do {
      digits_[--first_] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits_[--first_] = '-';
  }
  const char* text() const { return digits_ + first_; }
  std::size_t length() const { return sizeof digits_ - first_; }

 private:
  char digits_[24];
  std::size_t first_ = sizeof digits_;
};

class Fields {
 public:
  explicit Fields(TextLine& line) : line_(line) {}
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;
  template <std::size_t N>
  Fields& text(const char (&s)[N]) {
    put(s, N - 1);
    return *this;
  }
  Fields& number(std::int64_t value) {
    Decimal d(value);
    put(d.text(), d.length());
    return *this;
  }
  Fields& hexBytes(const char* bytes, std::size_t length) {
    put("\"", 1);
    for (std::size_t i = 0; i < length; ++i) {
      auto b = static_cast<unsigned char>(bytes[i]);
      char two[] = {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 0xF]};
      put(two, 2);
    }
    put("\"", 1);
    return *this;
  }
  // The line, with everything so far added to it, for what goes there.
  TextLine& line() {
    line_.add(buffer_, used_);
    used_ = 0;
    return line_;
  }

 private:
  void put(const char* bytes, std::size_t length) {
    if (length > sizeof buffer_ - used_) line();
    std::memcpy(buffer_ + used_, bytes, length);
    used_ += length;
  }

  TextLine& line_;
  char buffer_[256];
  std::size_t used_ = 0;
};

}  // namespace tool
