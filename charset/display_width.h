// How many columns a character of a decoded name takes on a terminal, from
// an embedded table, so that the answer does not depend on the locale.
#pragma once

#include <cstdint>

namespace charset {

// 2 for a character whose East Asian Width is Wide or Fullwidth, 1 for any
// other. Exact for every character that decodeShiftJis gives.
int displayWidth(std::uint32_t character);

}  // namespace charset
