#include "tool/text_line.h"

#include <cstdint>
#include <cstring>

#include "charset/display_width.h"
#include "charset/shift_jis.h"

namespace tool {

namespace {

// Names from a disk are at most 16 bytes; longer text is shown only up to
// this many bytes.
constexpr std::size_t kLongestName = 64;

bool isControlCharacter(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The length of the well-formed UTF-8 character that text starts (of at
// most length bytes), or 0 when it starts none: no overlong form, no
// surrogate, nothing past U+10FFFF.
std::size_t utf8Length(const unsigned char* text, std::size_t length) {
  unsigned char lead = text[0];
  std::size_t size = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (size == 0 || size > length) return 0;
  for (std::size_t k = 1; k < size; ++k) {
    if (text[k] < 0x80 || text[k] > 0xBF) return 0;
  }
  unsigned char second = text[1];
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second > 0x8F)) {
    return 0;
  }
  return size;
}

}  // namespace

std::size_t showGivenText(GivenForm form, const char* text, std::size_t length, char* shown, std::size_t room) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t done = 0;
  while (done < length) {
    unsigned char byte = bytes[done];
    std::size_t size = 1;
    bool hidden = byte < 0x20 || byte == 0x7F;
    if (form == GivenForm::ByteTerminal) {
      hidden = hidden || byte >= 0x80;
    } else if (form == GivenForm::Utf8Terminal && byte >= 0x80) {
      // A character of UTF-8 shows, but for the C1 controls; a byte of
      // none shows unless it is a C1 control by itself.
      std::size_t character = utf8Length(bytes + done, length - done);
      if (character != 0) {
        size = character;
        hidden = byte == 0xC2 && bytes[done + 1] <= 0x9F;
      } else {
        hidden = byte <= 0x9F;
      }
    }
    if (size > room - done) break;
    for (std::size_t k = 0; k < size; ++k) shown[done + k] = hidden ? '?' : text[done + k];
    done += size;
  }
  return done;
}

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

void TextLine::putBytes(const char* bytes, std::size_t length) {
  // At once where the storage has room; else byte by byte, in pieces.
  if (length <= kCapacity - length_) {
    std::memcpy(text_ + length_, bytes, length);
    length_ += length;
    return;
  }
  for (std::size_t i = 0; i < length; ++i) put(bytes[i]);
}

void TextLine::addOwn(const char* text) { putBytes(text, std::strlen(text)); }

TextLine& TextLine::add(const char* text) {
  addOwn(text);
  return *this;
}

TextLine& TextLine::add(const char* bytes, std::size_t length) {
  putBytes(bytes, length);
  return *this;
}

TextLine& TextLine::given(const char* text) {
  std::size_t length = std::strlen(text);
  if (given_ == GivenForm::Bytes) {
    putBytes(text, length);
    return *this;
  }
  // A piece at a time, each of whole characters.
  char shown[256];
  while (length > 0) {
    std::size_t done = showGivenText(given_, text, length, shown, sizeof shown);
    putBytes(shown, done);
    text += done;
    length -= done;
  }
  return *this;
}

TextLine& TextLine::reason(host::ErrorCode code) {
  addOwn(host::errorText(code, form_ == NameForm::Decoded));
  return *this;
}

std::size_t TextLine::putName(const char* name) {
  if (form_ != NameForm::Decoded) {
    std::size_t count = 0;
    for (; *name != '\0'; ++name, ++count) {
      auto byte = static_cast<unsigned char>(*name);
      bool control = byte < 0x20 || byte == 0x7F;
      bool hidden = (form_ == NameForm::Printable && control) || (form_ == NameForm::Ascii && (control || byte >= 0x80));
      put(hidden ? '?' : *name);
    }
    return count;
  }
  std::size_t length = 0;
  while (length < kLongestName && name[length] != '\0') ++length;
  char decoded[3 * kLongestName];
  bool valid = false;
  std::size_t size = charset::decodeShiftJis(name, length, decoded, valid);
  // Our own UTF-8, one character at a time: its lead byte tells its length.
  std::size_t columns = 0;
  std::size_t i = 0;
  while (i < size) {
    auto lead = static_cast<unsigned char>(decoded[i]);
    std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    std::uint32_t c = bytes == 1   ? lead
                      : bytes == 2 ? ((lead & 0x1Fu) << 6) | (decoded[i + 1] & 0x3Fu)
                                   : ((lead & 0x0Fu) << 12) | ((decoded[i + 1] & 0x3Fu) << 6) | (decoded[i + 2] & 0x3Fu);
    if (isControlCharacter(c)) {
      put('?');
      columns += 1;
    } else {
      for (std::size_t k = 0; k < bytes; ++k) put(decoded[i + k]);
      columns += static_cast<std::size_t>(charset::displayWidth(c));
    }
    i += bytes;
  }
  return columns;
}

TextLine& TextLine::name(const char* name) {
  putName(name);
  return *this;
}

TextLine& TextLine::paddedName(const char* name, std::size_t width) {
  for (std::size_t columns = putName(name); columns < width; ++columns) put(' ');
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
  // The digits from the right, then out at once.
  char digits[24];
  int first = sizeof digits;
  do {
    digits[--first] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (static_cast<int>(sizeof digits) - first < minDigits && first > 4) digits[--first] = '0';
  putBytes(digits + first, sizeof digits - static_cast<std::size_t>(first));
  return *this;
}

}  // namespace tool
