/*
 * Scans a sorted table of inclusive ranges linearly for the character's width.
 */
#include "charset/display_width.h"

namespace charset {

namespace {

struct WideRange {
  std::uint32_t first;
  std::uint32_t last;
};

// kWideRanges, in ascending order.
#include "charset/display_width_table.inc"

}  // namespace

int displayWidth(std::uint32_t character) {
  for (const WideRange& range : kWideRanges) {
    // Ascending order lets the scan stop here: the character lies in a gap between ranges.
    if (character < range.first) return 1;
    if (character <= range.last) return 2;
  }
  return 1;
}

}  // namespace charset
