#include "charset/shift_jis.h"

#include <cstdint>

namespace charset {

namespace {

// The embedded table: kSingle, kLeadRow, kPairs and their limits.
#include "charset/shift_jis_table.inc"

// Puts one character of the Basic Multilingual Plane (every character of
// code page 932 is one) as UTF-8.
std::size_t putUtf8(std::uint16_t character, char* out) {
  if (character < 0x80) {
    out[0] = static_cast<char>(character);
    return 1;
  }
  if (character < 0x800) {
    out[0] = static_cast<char>(0xC0 | (character >> 6));
    out[1] = static_cast<char>(0x80 | (character & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (character >> 12));
  out[1] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (character & 0x3F));
  return 3;
}

}  // namespace

std::size_t decodeShiftJis(const char* bytes, std::size_t length, char* out, bool& valid) {
  valid = true;
  std::size_t written = 0;
  std::size_t i = 0;
  while (i < length) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    std::uint8_t row = kLeadRow[lead];
    if (row != 0 && i + 1 < length) {
      auto trail = static_cast<unsigned char>(bytes[i + 1]);
      if (trail >= kFirstTrail && trail <= kLastTrail) {
        std::uint16_t character = kPairs[row - 1][trail - kFirstTrail];
        if (character != kNone) {
          written += putUtf8(character, out + written);
          i += 2;
          continue;
        }
      }
    }
    // A byte of its own: a character, or one '?' for a byte that is none
    // (a lead byte without a trail that makes a character with it).
    std::uint16_t character = kSingle[lead];
    if (character == kNone) {
      out[written++] = '?';
      valid = false;
    } else {
      written += putUtf8(character, out + written);
    }
    ++i;
  }
  return written;
}

}  // namespace charset
