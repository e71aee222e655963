#include "tool/json_string.h"

#include "charset/shift_jis.h"
#include "tool/name_pattern.h"

namespace tool {

namespace {

const char kHexDigits[] = "0123456789abcdef";

void addEscape(TextLine& line, std::uint32_t c) {
  char escape[] = {'\\', 'u', '0', '0', kHexDigits[c >> 4 & 0xF], kHexDigits[c & 0xF]};
  line.add(escape, sizeof escape);
}

// The length of the UTF-8 sequence that lead starts, 0 when it starts none.
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether next may follow the bytes so far of a sequence that lead starts:
// no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool continues(unsigned char lead, std::size_t at, unsigned char next) {
  if (next < 0x80 || next > 0xBF) return false;
  if (at != 1) return true;
  if (lead == 0xE0) return next >= 0xA0;
  if (lead == 0xED) return next <= 0x9F;
  if (lead == 0xF0) return next >= 0x90;
  if (lead == 0xF4) return next <= 0x8F;
  return true;
}

}  // namespace

void JsonString::add(const char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    // A run of characters that stand for themselves goes in at once.
    if (carried_ == 0) {
      std::size_t run = i;
      while (run < length) {
        auto c = static_cast<unsigned char>(bytes[run]);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
        ++run;
      }
      if (run > i) {
        line_.add(bytes + i, run - i);
        i = run - 1;
        continue;
      }
    }
    auto b = static_cast<unsigned char>(bytes[i]);
    if (carried_ > 0) {
      if (continues(carry_[0], carried_, b)) {
        carry_[carried_++] = b;
        if (carried_ < sequenceLength(carry_[0])) continue;
        // U+0080-009F are controls too: C2 80 to C2 9F.
        if (carried_ == 2 && carry_[0] == 0xC2 && b <= 0x9F) {
          addEscape(line_, b);
        } else {
          line_.add(reinterpret_cast<const char*>(carry_), carried_);
        }
        carried_ = 0;
        continue;
      }
      // An unfinished sequence: each of its bytes is "?", and b starts anew.
      for (std::size_t k = 0; k < carried_; ++k) line_.add("?");
      carried_ = 0;
    }
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F || b == '"' || b == '\\') {
        addEscape(line_, b);
      } else {
        char c = static_cast<char>(b);
        line_.add(&c, 1);
      }
    } else if (sequenceLength(b) == 0) {
      line_.add("?");
    } else {
      carry_[0] = b;
      carried_ = 1;
    }
  }
}

void JsonString::finish() {
  for (std::size_t k = 0; k < carried_; ++k) line_.add("?");
  carried_ = 0;
}

void addJsonString(TextLine& line, const char* bytes, std::size_t length) {
  line.add("\"");
  JsonString s(line);
  s.add(bytes, length);
  s.finish();
  line.add("\"");
}

void addBytesHex(TextLine& line, const char* bytes, std::size_t length) {
  // A disk name has at most 16 bytes, an entry's name 11.
  char digits[2 + 2 * 16];
  std::size_t at = 0;
  digits[at++] = '"';
  for (std::size_t i = 0; i < length && i < 16; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    digits[at++] = kHexDigits[b >> 4];
    digits[at++] = kHexDigits[b & 0xF];
  }
  digits[at++] = '"';
  line.add(digits, at);
}

void addStringOrNull(TextLine& line, const char* text) {
  if (isValidUtf8(text)) {
    addJsonString(line, text, std::strlen(text));
  } else {
    line.add("null");
  }
}

void addDecodedName(TextLine& line, const char* name) {
  std::size_t length = std::strlen(name);
  char decoded[3 * 16];
  if (length > 16) length = 16;
  bool valid = false;
  std::size_t size = charset::decodeShiftJis(name, length, decoded, valid);
  if (valid) {
    addJsonString(line, decoded, size);
  } else {
    line.add("null");
  }
}

void addKey(TextLine& line, const char* key, std::int64_t value) {
  line.add(",\"").add(key).add("\":").decimal(value);
}

void addCountOrNull(TextLine& line, const char* key, std::int64_t value) {
  if (value < 0) {
    line.add(",\"").add(key).add("\":null");
  } else {
    addKey(line, key, value);
  }
}


}  // namespace tool
