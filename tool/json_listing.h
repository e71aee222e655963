// The listing for programs (--json): JSON Lines on standard output, one
// object per image, per listed entry and, last, a summary of the run,
// rendered from the run's events. An image's objects are written when the
// image is done, from fixed storage for its 48 entries: an entry's
// problems, and whether its file is still there, are known only then. Keys
// come in a fixed order, and no blank stands between tokens.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tool/json_string.h"
#include "tool/problem.h"
#include "tool/run_events.h"
#include "tool/text_line.h"

namespace tool {

class JsonListing final : public RunListing {
 public:
  // The problems of one image and its entries: at most four for each entry
  // (replaces, cut, incomplete, and not put into its folder), three for the
  // image.
  static constexpr int kMaxProblems = 256;
  // Their texts: an entry's message names at most two decoded names and a
  // reason of the host.
  static constexpr std::size_t kTextSize = 128 * 1024;
  // The problems of the file: every image asked for and not there, every
  // pattern, and each of the others once.
  static constexpr int kMaxFileProblems = 64 + 256 + 32;
  // A bit for each cluster that a file can have.
  static constexpr int kMissingWords = (diskfs::kMaxClusters + 63) / 64;

  // Starts a run over the D88 file of that path, its lines to out;
  // subFolders as the run makes numbered folders.
  void start(const char* file, bool subFolders, ListingLines& out);

  void fileOpened(std::int64_t chainEnd, std::int64_t fileLength) override;
  void imageBegins(const ImageBegins& image) override;
  void folderBegins(const char*, const char*) override {}
  void entry(const diskfs::DiskEntry& entry) override;
  void entryWritten(const EntryWritten& written) override;
  // A problem of the image or an entry is kept with its text until the
  // image is done; a problem of the file until the summary, whose text is
  // made then (its strings live as long as the run).
  void problem(const Problem& problem) override;
  // Writes the image's objects: when picked (the run lists its entries),
  // or when its directory is missing or incomplete, whose messages are
  // given all the same.
  void imageEnds(bool picked) override;
  // Writes the image at hand, if any, and the summary, last.
  void summary(int status) override;

 private:
  struct Entry {
    std::int32_t slot;
    char name[12];
    std::int32_t first, last, track, sector, size;
    char path[40];  // as the host got it; "" when none
    bool written;
    std::int32_t clusters, clustersRead;
    // Bit k: cluster first + k was read and did not arrive whole.
    std::uint64_t missing[kMissingWords];
  };
  struct Recorded {
    ProblemKind kind;
    std::int64_t first, second;
    std::int32_t target;  // an entry's index, or -1 for the image
    char earlierPath[40];
    std::size_t text, length;
  };

  static void textPiece(void* listing, const char* bytes, std::size_t length);
  void keepText(const char* bytes, std::size_t length);
  Entry* entryOfSlot(std::int32_t slot);
  void writeProblem(TextLine& line, const Recorded& recorded) const;
  void writeEntry(const Entry& entry);
  // The entry's missing clusters as [first,last] ranges, comma between.
  static void writeMissing(Fields& f, const Entry& entry);
  void hostPath(const char* folder, const char* hostName, char* path, std::size_t size) const;

  ListingLines* out_ = nullptr;
  const char* file_ = "";
  bool subFolders_ = true;
  std::int64_t images_ = 0, entries_ = 0, written_ = 0, problems_ = 0;
  // -1 for null: the file not opened, or its length not known.
  std::int64_t trailingBytes_ = -1, shortBytes_ = -1;

  bool inImage_ = false;
  std::int32_t number_ = 0;
  char diskName_[17] = {};
  diskfs::DirectoryStatus directory_{};
  Entry entryList_[48];
  std::int32_t entryCount_ = 0;
  Recorded recorded_[kMaxProblems];
  std::int32_t recordedCount_ = 0;
  char text_[kTextSize];
  std::size_t textUsed_ = 0;
  TextLine messageText_;

  Problem fileProblems_[kMaxFileProblems];
  std::int32_t fileProblemCount_ = 0;
};

}  // namespace tool
