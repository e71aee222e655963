// Stand-in decoder: ASCII bytes as they are, '?' for every byte from 0x80
// on. Replaced by the decoder with the full code page 932 table.
#include "charset/shift_jis.h"

namespace charset {

std::size_t decodeShiftJis(const char* bytes, std::size_t length, char* out, bool& valid) {
  valid = true;
  for (std::size_t i = 0; i < length; ++i) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x80) valid = false;
    out[i] = byte >= 0x80 ? '?' : static_cast<char>(byte);
  }
  return length;
}

}  // namespace charset
