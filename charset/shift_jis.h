// Shift_JIS, as code page 932: the character set of the names on a disk.
#pragma once

#include <cstddef>

namespace charset {

// Decodes Shift_JIS (code page 932) bytes to UTF-8, exactly as Windows' strict conversion
// (MultiByteToWideChar with MB_ERR_INVALID_CHARS) decodes them. Each byte of an invalid sequence
// becomes one '?'; a lead byte without a valid trail is one '?' and the next byte is decoded
// afresh. Decoded controls are kept as they are (callers that show names replace them).
// out must have room for 3 * length bytes. Returns the bytes written; valid becomes false when an
// invalid sequence was met (true otherwise).
std::size_t decodeShiftJis(const char* bytes, std::size_t length, char* out, bool& valid);

}  // namespace charset
