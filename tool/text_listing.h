// The listing for people: a line per listed entry, and a header line for
// each image whose files go to a numbered folder.
#pragma once

#include "tool/run_events.h"

namespace tool {

class TextListing final : public RunListing {
 public:
  explicit TextListing(ListingLines& out) : out_(out) {}

  void fileOpened(std::int64_t, std::int64_t) override {}
  void imageBegins(const ImageBegins&) override {}
  void folderBegins(const char* diskName, const char* folder) override;
  void entry(const diskfs::DiskEntry& entry) override;
  void entryWritten(const EntryWritten&) override {}
  void problem(const Problem&) override {}
  void imageEnds(bool) override {}
  void summary(int) override {}

 private:
  ListingLines& out_;
};

}  // namespace tool
