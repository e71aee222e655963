#include "tool/text_listing.h"

namespace tool {

namespace {

constexpr std::size_t kNameColumn = 11;

}  // namespace

void TextListing::folderBegins(const char* diskName, const char* folder) {
  out_.listingLine().add("\n[").name(diskName).add("] -> ").add(folder).add("\n");
  out_.sendListingLine();
}

// One listing line, "%-11s  %02x %02x SIZE:%04x\n", formatted by hand: it is
// written for every file, and a general formatter costs more than the rest
// of the line's work.
void TextListing::entry(const diskfs::DiskEntry& entry) {
  out_.listingLine().paddedName(entry.name, kNameColumn).add("  ").hex(static_cast<std::uint32_t>(entry.track), 2)
      .add(" ").hex(static_cast<std::uint32_t>(entry.sector), 2).add(" SIZE:")
      .hex(static_cast<std::uint32_t>(entry.size), 4).add("\n");
  out_.sendListingLine();
}

}  // namespace tool
