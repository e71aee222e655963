// The listing for programs (--json): JSON Lines on standard output, one
// object per image, per listed entry and, last, a summary of the run. An
// image's objects are written when the image is done, from fixed storage
// for its 48 entries: an entry's problems, and whether its file is still
// there, are known only then.
//
// The JSON is written by hand. Strings are UTF-8; only '"', '\' and the
// controls U+0000-001F and U+007F-009F are escaped, each as \u00xx in
// lowercase, so that no control reaches a terminal; a byte that is not
// part of well-formed UTF-8 is written as "?". Numbers are decimal
// integers, keys come in a fixed order, and no blank stands between
// tokens.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tool/problem.h"
#include "tool/text_line.h"

namespace tool {

class Report;

// Adds bytes to line as the contents of a JSON string (without the quotes).
// Pieces of one string may come one after another: a character of UTF-8
// split between two is carried over to the next piece.
class JsonString {
 public:
  explicit JsonString(TextLine& line) : line_(line) {}
  void add(const char* bytes, std::size_t length);
  // Ends the string: a character left unfinished becomes "?".
  void finish();

 private:
  TextLine& line_;
  unsigned char carry_[4] = {};
  std::size_t carried_ = 0;
};

// A JSON string of these bytes, with its quotes.
void addJsonString(TextLine& line, const char* bytes, std::size_t length);

class JsonListing {
 public:
  // The problems of one image and its entries: at most four for each entry
  // (replaces, cut, incomplete, and not put into its folder), three for the
  // image.
  static constexpr int kMaxProblems = 256;
  // Their texts: an entry's message names at most two decoded names and a
  // reason of the host.
  static constexpr std::size_t kTextSize = 128 * 1024;
  // The messages about the file: every image asked for and not there, every
  // pattern, and each of the others once.
  static constexpr int kMaxFileProblems = 64 + 256 + 32;

  // Starts a run over the D88 file of that path; subFolders as the run
  // makes numbered folders (folder is then the image's number).
  void start(const char* file, bool subFolders);

  // The D88 file is open: where its chain of images ended, and its length
  // (-1 where not known), for what the summary says of the bytes after the
  // last image or missing from it.
  void fileEnd(std::int64_t chainEnd, std::int64_t fileLength);

  // An image whose directory has been read (or not): its entries and
  // problems follow.
  void beginImage(std::int32_t number, const char* diskName, std::int32_t entriesRead);
  // A listed entry of the image at hand.
  void entry(std::int32_t slot, const char* name, std::int32_t first, std::int32_t last, std::int32_t track,
             std::int32_t sector, std::int32_t size);
  // The entry at hand got its file (in a run that only lists: would get
  // it) under hostName, clusters long, clustersRead of them whole.
  void entryWritten(const char* hostName, std::int32_t clusters, std::int32_t clustersRead);
  // The line that the text of the message being put together goes to.
  TextLine& problemText();
  // Records a problem of the image or an entry, with the text put together
  // since problemText.
  void problem(const Problem& problem);
  void fileProblem(const FileProblem& problem);
  // Writes the image's objects: when picked (the run lists its entries),
  // or when its directory is missing or incomplete, whose messages are
  // given all the same.
  void endImage(Report& report, bool picked);
  // Writes the summary, last.
  void summary(Report& report, int status);

 private:
  struct Entry {
    std::int32_t slot;
    char name[12];
    std::int32_t first, last, track, sector, size;
    char path[40];  // as the host got it; "" when none
    bool written;
    std::int32_t clusters, clustersRead;
  };
  struct Recorded {
    Problem problem;
    std::int32_t target;  // an entry's index, or -1 for the image
    char earlierPath[40];
    std::size_t text, length;
  };

  static void textPiece(void* listing, const char* bytes, std::size_t length);
  void keepText(const char* bytes, std::size_t length);
  void writeProblem(TextLine& line, const Recorded& recorded) const;
  void hostPath(const char* folder, const char* hostName, char* path, std::size_t size) const;

  const char* file_ = "";
  bool subFolders_ = true;
  std::int64_t images_ = 0, entries_ = 0, written_ = 0, problems_ = 0;
  // -1 for null: the file not opened, or its length not known.
  std::int64_t trailingBytes_ = -1, shortBytes_ = -1;

  bool inImage_ = false;
  std::int32_t number_ = 0;
  char diskName_[17] = {};
  std::int32_t entriesRead_ = 0;
  Entry entryList_[48];
  std::int32_t entryCount_ = 0;
  Recorded recorded_[kMaxProblems];
  std::int32_t recordedCount_ = 0;
  char text_[kTextSize];
  std::size_t textUsed_ = 0;
  std::size_t textStart_ = 0;
  TextLine messageText_;

  FileProblem fileProblems_[kMaxFileProblems];
  std::int32_t fileProblemCount_ = 0;
};

}  // namespace tool
