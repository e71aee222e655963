#include "tool/text_line.h"

#include <cstring>

namespace tool {

void TextLine::spill() {
  if (sink_ == nullptr) return;
  // The piece ends after the last byte below 0x40, which is never part of
  // a double-byte character; the bytes after it start the next piece.
  std::size_t piece = length_;
  while (piece > 0 && static_cast<unsigned char>(text_[piece - 1]) >= 0x40) --piece;
  if (piece == 0) piece = length_;
  sink_(context_, text_, piece);
  std::memmove(text_, text_ + piece, length_ - piece);
  sent_ += piece;
  length_ -= piece;
}

TextLine& TextLine::add(const char* text) {
  while (*text != '\0') put(*text++);
  return *this;
}

TextLine& TextLine::add(const char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) put(bytes[i]);
  return *this;
}

TextLine& TextLine::name(const char* name) {
  for (; *name != '\0'; ++name) {
    auto byte = static_cast<unsigned char>(*name);
    put(forTerminal_ && (byte < 0x20 || byte == 0x7F) ? '?' : *name);
  }
  return *this;
}

TextLine& TextLine::paddedName(const char* name, std::size_t width) {
  std::size_t before = total();
  this->name(name);
  while (total() - before < width) put(' ');
  return *this;
}

TextLine& TextLine::hex(std::uint32_t value, int minDigits) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (count < minDigits && count < 8) digits[count++] = '0';
  while (count > 0) put(digits[--count]);
  return *this;
}

TextLine& TextLine::decimal(std::int64_t value, int minDigits) {
  // The magnitude in unsigned arithmetic, so that the most negative value
  // is safe too.
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    put('-');
    magnitude = ~magnitude + 1;
  }
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count < minDigits && count < 20) digits[count++] = '0';
  while (count > 0) put(digits[--count]);
  return *this;
}

}  // namespace tool
