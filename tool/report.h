// What a run tells its user: the listing on standard output, the messages
// on standard error, and the exit status that they add up to.
#pragma once

#include <cstdint>
#include <cstdio>

#include "host/host.h"
#include "tool/json_listing.h"
#include "tool/line_output.h"
#include "tool/problem.h"
#include "tool/text_line.h"

namespace tool {

// Exit statuses.
constexpr int kExitOk = 0;          // everything listed was unpacked whole
constexpr int kExitUsage = 1;       // usage text, or the D88 file cannot be opened
constexpr int kExitNotWritten = 2;  // a folder, a file or the listing could not be written
constexpr int kExitDamaged = 3;     // not everything in the file came out whole

class Report {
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
  // --json: standard output carries the listing for programs, which json
  // keeps until each image is done; every message records its problem
  // there too.
  void listJson(JsonListing& json) { json_ = &json; }
  // The JSON listing of the run, or nullptr for the listing of lines.
  JsonListing* json() const { return json_; }

  // A line for the listing: start it, add to it, send it. Nothing else of
  // the listing is written meanwhile.
  TextLine& listingLine();
  void sendListingLine();
  // Text for standard output as it is (help, version).
  void listingText(const char* text);

  // A message about an image or an entry: "d88unpack: ", what the caller
  // adds, and a line end. Sending it first flushes the listing, so that a
  // log of both streams shows each message after the listing lines that
  // came before it. What it is goes with it, for the JSON listing:
  TextLine& message();
  // ... for something of the image that did not come out whole (status 3),
  void sendDamage(const Problem& problem);
  // ... or for something of the host that could not be written (status 2),
  void sendFailure(const Problem& problem);
  // ... or about the command line, which sets no status of its own and is
  // no problem.
  void sendNote();
  // A message about the D88 file, made from problem, with the status its
  // kind gives.
  void fileProblem(const FileProblem& problem);

  // The open-failure message: the Japanese line and the host's reason.
  void openFailure(const char* path, host::ErrorCode reason);
  // The D88 file as the command line names it, for messages about it.
  void setInput(const char* path) { input_ = path; }
  // Reports the first failed read of the D88 file, once; 0 is no failure.
  void readFailure(host::ErrorCode reason);

  // Flushes the listing; returns the exit status of what was reported.
  int finish();
  // With --json, after the run: writes the image at hand, if any, and the
  // summary of a run that ends with status, and flushes them. Returns the
  // status, or the one of a listing that could not be written.
  int finishJson(int status);
  // The entry at hand got its file (or would get it), for the JSON listing.
  void entryWritten(const char* hostName, std::int32_t clusters, std::int32_t clustersRead) {
    if (json_ != nullptr) json_->entryWritten(hostName, clusters, clustersRead);
  }

  // A line for standard error without the tool's prefix (the usage text),
  // sent as a note; nothing of it goes to the JSON listing.
  TextLine& errorsLine();

 private:
  // The pieces of a line too long for its storage.
  static void listingPiece(void* report, const char* bytes, std::size_t length);
  static void messagePiece(void* report, const char* bytes, std::size_t length);
  void flushBeforeMessage();
  void send();
  void record(const Problem& problem);
  void writeMessage();
  void checkListing();
  void listingLost(host::ErrorCode error);

  std::FILE* listing_;
  std::FILE* errors_;
  bool listingTerminal_;
  bool errorsTerminal_;
  NameForm listingForm_;
  NameForm errorsForm_;
  GivenForm listingGiven_;
  GivenForm errorsGiven_;
  bool damaged_ = false;
  bool failed_ = false;
  bool listingLost_ = false;
  bool readFailed_ = false;
  // The listing was flushed for the message being put together (before
  // its first piece went out).
  bool messageFlushed_ = false;
  const char* input_ = "";
  JsonListing* json_ = nullptr;
  TextLine line_;
  TextLine messageLine_;
  LineOutput listingOut_;
  LineOutput errorsOut_;
};

}  // namespace tool
