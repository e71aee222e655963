#include "tool/report.h"

#include <cerrno>
#include <cstring>

namespace tool {

namespace {

// "ファイルをオープンできません." in Shift_JIS, the encoding in which the
// tool holds its one Japanese message, and in UTF-8 for a terminal that
// shows UTF-8.
const char kOpenFailure[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76"
    "\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\n";
const char kOpenFailureUtf8[] =
    "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE3\x82\xAA"
    "\xE3\x83\xBC\xE3\x83\x97\xE3\x83\xB3\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE"
    "\xE3\x81\x9B\xE3\x82\x93.\n";

// How a stream shows names: as the disk's bytes when redirected, which is
// what a program reading them gets; on a terminal in the characters it can
// show.
NameForm formFor(bool terminal, host::TerminalCharset charset) {
  if (!terminal) return NameForm::Bytes;
  switch (charset) {
    case host::TerminalCharset::Utf8:
      return NameForm::Decoded;
    case host::TerminalCharset::ShiftJis:
      return NameForm::Printable;
    case host::TerminalCharset::Other:
      break;
  }
  return NameForm::Ascii;
}

// How a stream shows texts from outside the disk: as they are when
// redirected; on a terminal without the bytes that would steer it.
GivenForm givenFor(bool terminal, host::TerminalCharset charset) {
  if (!terminal) return GivenForm::Bytes;
  return charset == host::TerminalCharset::Utf8 ? GivenForm::Utf8Terminal : GivenForm::ByteTerminal;
}

}  // namespace

Report::Report(std::FILE* listing, std::FILE* errors)
    : listingStream_(listing),
      errors_(errors),
      listingTerminal_(host::isTerminal(listing)),
      errorsTerminal_(host::isTerminal(errors)) {
  host::TerminalCharset charset =
      listingTerminal_ || errorsTerminal_ ? host::terminalCharset() : host::TerminalCharset::Other;
  listingForm_ = formFor(listingTerminal_, charset);
  errorsForm_ = formFor(errorsTerminal_, charset);
  listingGiven_ = givenFor(listingTerminal_, charset);
  errorsGiven_ = givenFor(errorsTerminal_, charset);
  listingOut_.start(listingStream_, listingTerminal_);
  errorsOut_.start(errors_, errorsTerminal_);
}

void Report::decodeNames() {
  listingForm_ = NameForm::Decoded;
  errorsForm_ = NameForm::Decoded;
}

void Report::listingPiece(void* report, const char* bytes, std::size_t length) {
  static_cast<Report*>(report)->listingOut_.add(bytes, length);
}

void Report::messagePiece(void* report, const char* bytes, std::size_t length) {
  auto* self = static_cast<Report*>(report);
  self->flushBeforeMessage();
  self->errorsOut_.add(bytes, length);
}

TextLine& Report::listingLine() {
  line_.start(listingForm_, listingPiece, this, listingGiven_);
  return line_;
}

void Report::sendListingLine() {
  listingOut_.add(line_.bytes(), line_.length());
  // A terminal shows each line as it comes.
  if (listingTerminal_) listingOut_.flush();
  checkListing();
}

// A write to standard output that failed is said once, after the message
// being sent if any; the listing's text is dropped from then on.
void Report::checkListing() {
  if (listingLost_ || listingOut_.error() == 0) return;
  listingLost(listingOut_.error());
}

void Report::listingLost(host::ErrorCode error) {
  listingLost_ = true;
  Problem problem{ProblemKind::CannotWriteListing};
  problem.reason = error;
  weigh(problem.kind);
  describe(problem, message());
  messageLine_.add("\n");
  writeMessage();
  toListings([&](RunListing& l) { l.problem(problem); });
}

void Report::listingText(const char* text) {
  listingOut_.add(text, std::strlen(text));
  checkListing();
}

TextLine& Report::message() {
  messageFlushed_ = false;
  messageLine_.start(errorsForm_, messagePiece, this, errorsGiven_);
  messageLine_.add("d88unpack: ");
  return messageLine_;
}

TextLine& Report::errorsLine() {
  messageFlushed_ = false;
  messageLine_.start(errorsForm_, messagePiece, this, errorsGiven_);
  return messageLine_;
}

// The listing first: what was listed before the message shows before it.
void Report::flushBeforeMessage() {
  if (messageFlushed_) return;
  messageFlushed_ = true;
  listingOut_.flush();
}

// The message put together, out in one write where it fits the storage.
void Report::writeMessage() {
  flushBeforeMessage();
  errorsOut_.add(messageLine_.bytes(), messageLine_.length());
  errorsOut_.flush();
}

void Report::send() {
  messageLine_.add("\n");
  writeMessage();
  checkListing();
}

void Report::weigh(ProblemKind kind) {
  ProblemWeight weight = kindInfo(kind).weight;
  if (weighed_ && weight <= heaviest_) return;
  weighed_ = true;
  heaviest_ = weight;
}

int Report::status() const { return weighed_ ? statusOf(heaviest_) : kExitOk; }

void Report::sendNote() { send(); }

void Report::problem(const Problem& problem) {
  weigh(problem.kind);
  describe(problem, message());
  send();
  toListings([&](RunListing& l) { l.problem(problem); });
}

void Report::openFailure(const char* path, host::ErrorCode reason) {
  // A person reads a terminal: show the Japanese line in characters it can
  // show, or as names show there, each byte 0x80-0xFF as "?" on a terminal
  // of neither UTF-8 nor Shift_JIS. Redirected, it stays the Shift_JIS
  // bytes, unless names are decoded there too.
  // Both lines go out in one write.
  if (errorsForm_ == NameForm::Decoded) {
    errorsOut_.add(kOpenFailureUtf8, sizeof kOpenFailureUtf8 - 1);
  } else if (errorsForm_ == NameForm::Ascii) {
    char shown[sizeof kOpenFailure];
    for (std::size_t i = 0; i < sizeof kOpenFailure; ++i) {
      shown[i] = static_cast<unsigned char>(kOpenFailure[i]) >= 0x80 ? '?' : kOpenFailure[i];
    }
    errorsOut_.add(shown, sizeof kOpenFailure - 1);
  } else {
    errorsOut_.add(kOpenFailure, sizeof kOpenFailure - 1);
  }
  Problem failure{ProblemKind::CannotOpen};
  failure.subject = path;
  failure.reason = reason;
  problem(failure);
}

void Report::readFailure(host::ErrorCode reason) {
  if (readFailed_ || reason == 0) return;
  readFailed_ = true;
  Problem failed{reason == host::kNoCopy ? ProblemKind::CannotKeepCopy : ProblemKind::CannotRead};
  failed.subject = input_;
  failed.reason = reason;
  if (reason == host::kNoCopy) {
    failed.place = host::copyFolder();
    failed.placeReason = host::copyError();
  }
  problem(failed);
}

int Report::finish() {
  listingOut_.flush();
  checkListing();
  return status();
}

int Report::finishRun() {
  if (!listingLost_) listing_->summary(status());
  listingOut_.flush();
  checkListing();
  // The watcher writes to none of the report's streams: it gets the
  // summary, with the status of everything said, also when the listing
  // was lost.
  if (watcher_ != nullptr) watcher_->summary(status());
  return status();
}

}  // namespace tool
