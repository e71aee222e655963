// What a run tells its user: the listing on standard output, the messages
// on standard error, and the exit status that they add up to. The run
// gives its events here; the report renders each problem as a message and
// hands every event on to the listing at hand (the lines for people by
// default, the JSON Lines with --json).
#pragma once

#include <cstdint>
#include <cstdio>

#include "host/host.h"
#include "tool/line_output.h"
#include "tool/problem.h"
#include "tool/run_events.h"
#include "tool/text_line.h"
#include "tool/text_listing.h"

namespace tool {

// Exit statuses.
constexpr int kExitOk = 0;          // everything listed was unpacked whole
constexpr int kExitUsage = 1;       // usage text, or the D88 file cannot be opened
constexpr int kExitNotWritten = 2;  // a folder, a file or the listing could not be written
constexpr int kExitDamaged = 3;     // not everything in the file came out whole

class Report final : public ListingLines {
 public:
  // listing and errors are the standard streams of a run (other streams in
  // tests). Names are shown for a terminal where the stream is one: decoded
  // when it shows UTF-8, else with the bytes it cannot show as "?"; texts
  // from outside the disk with every byte that would steer it as "?". Both
  // streams are written in whole lines (see LineOutput): the listing when
  // its storage fills, before each message and at the end, or at each line
  // end on a terminal; each message when it is sent.
  Report(std::FILE* listing, std::FILE* errors);
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // --utf8: names decoded on both streams, redirected too, and the system's
  // texts in UTF-8.
  void decodeNames();
  // The listing that renders the run's events instead of the lines for
  // people (--json).
  void renderWith(RunListing& listing) { listing_ = &listing; }

  // A line for the listing: start it, add to it, send it. Nothing else of
  // the listing is written meanwhile.
  TextLine& listingLine() override;
  void sendListingLine() override;
  // Text for standard output as it is (help, version).
  void listingText(const char* text);

  // A listing that gets every event as well, after the one that renders
  // them (nullptr for none): it writes nothing to the report's streams.
  void watchWith(RunListing* watcher) { watcher_ = watcher; }

  // The run's events, for the listing and the watcher (see
  // tool/run_events.h).
  void fileOpened(std::int64_t chainEnd, std::int64_t fileLength) {
    toListings([&](RunListing& l) { l.fileOpened(chainEnd, fileLength); });
  }
  void imageBegins(const ImageBegins& image) {
    toListings([&](RunListing& l) { l.imageBegins(image); });
  }
  void folderBegins(const char* diskName, const char* folder) {
    toListings([&](RunListing& l) { l.folderBegins(diskName, folder); });
  }
  void entry(const diskfs::DiskEntry& entry) {
    toListings([&](RunListing& l) { l.entry(entry); });
  }
  void entryWritten(const EntryWritten& written) {
    toListings([&](RunListing& l) { l.entryWritten(written); });
  }
  void imageEnds(bool picked) {
    toListings([&](RunListing& l) { l.imageEnds(picked); });
  }
  // A problem: its message on standard error, "d88unpack: " and its text
  // (sending it first flushes the listing, so that a log of both streams
  // shows each message after the listing lines that came before it); its
  // weight on the status; and the event for the listing.
  void problem(const Problem& problem);

  // A message that is no problem (about the command line): "d88unpack: ",
  // what the caller adds, and a line end when sent. It sets no status.
  TextLine& message();
  void sendNote();

  // The open-failure problem, after the Japanese line.
  void openFailure(const char* path, host::ErrorCode reason);
  // The D88 file as the command line names it, for messages about it.
  void setInput(const char* path) { input_ = path; }
  // Reports the first failed read of the D88 file, once; 0 is no failure.
  void readFailure(host::ErrorCode reason);

  // Flushes the listing; returns the exit status of what was said so far.
  int finish();
  // After the run: the summary for the listing (with the status of what
  // was said), flushed. Returns the status, the one of a listing that
  // could not be written included.
  int finishRun();

  // A line for standard error without the tool's prefix (the usage text),
  // sent as a note; nothing of it goes to the listing.
  TextLine& errorsLine();

 private:
  // The pieces of a line too long for its storage.
  static void listingPiece(void* report, const char* bytes, std::size_t length);
  static void messagePiece(void* report, const char* bytes, std::size_t length);
  void weigh(ProblemKind kind);
  int status() const;
  void flushBeforeMessage();
  void send();
  void writeMessage();
  void checkListing();
  void listingLost(host::ErrorCode error);
  // An event for the listing, then for the watcher.
  template <typename Event>
  void toListings(Event event) {
    event(*listing_);
    if (watcher_ != nullptr) event(*watcher_);
  }

  std::FILE* listingStream_;
  std::FILE* errors_;
  bool listingTerminal_;
  bool errorsTerminal_;
  NameForm listingForm_;
  NameForm errorsForm_;
  GivenForm listingGiven_;
  GivenForm errorsGiven_;
  // The heaviest weight said so far, when anything was.
  bool weighed_ = false;
  ProblemWeight heaviest_ = ProblemWeight::Unmatched;
  bool listingLost_ = false;
  bool readFailed_ = false;
  // The listing was flushed for the message being put together (before
  // its first piece went out).
  bool messageFlushed_ = false;
  const char* input_ = "";
  TextListing textListing_{*this};
  RunListing* listing_ = &textListing_;
  RunListing* watcher_ = nullptr;
  TextLine line_;
  TextLine messageLine_;
  LineOutput listingOut_;
  LineOutput errorsOut_;
};

}  // namespace tool
