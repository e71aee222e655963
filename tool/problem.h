// What a run says went wrong, as programs read it: every message about the
// D88 file, an image or an entry has a kind, named once in the table of
// problem.cpp, and the numbers of the message as fields.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "tool/text_line.h"

namespace tool {

enum class ProblemKind : std::uint8_t {
  // About the D88 file.
  NoDiskImage,
  TooManyImages,
  DiskSizeZero,  // a header of disk size 0 (its message is wired by the reader that finds it)
  CannotOpen,
  InputIsTerminal,
  ImageNotInFile,
  CannotRead,
  CannotKeepCopy,
  CannotHoldWorkingDirectory,
  CannotReturnToWorkingDirectory,
  CannotWriteListing,
  NoEntryMatches,
  // About an image (and, for --output DIR, about the file).
  NoDirectory,
  DirectoryIncomplete,
  CannotEnterDirectory,
  // About an entry.
  LastBeforeFirst,
  FirstClusterUnreadable,
  NotPlainName,
  Cut,
  Incomplete,
  Replaces,
  CannotWrite,
  NameBytesRefused,
  NotShiftJis,
  IsInputFile,
};

// What a problem is about: the narrowest of these that the run is at when
// it is said.
enum class ProblemScope : std::uint8_t { File, Image, Entry };

// What a message does to the exit status.
enum class ProblemWeight : std::uint8_t {
  None,     // said, no status of its own (the caller's, where there is one)
  Damage,   // something of the file did not come out whole: status 3
  Failure,  // something could not be written or read on the host: status 2
};

struct ProblemKindInfo {
  const char* name;    // the "kind" of the JSON listing
  ProblemScope scope;
  ProblemWeight weight;
  // The JSON names of the message's numbers, in order; nullptr for none.
  const char* first;
  const char* second;
};

const ProblemKindInfo& kindInfo(ProblemKind kind);
// Every kind, for the tests and the documentation.
constexpr int kProblemKinds = static_cast<int>(ProblemKind::IsInputFile) + 1;

// A problem as a message records it, beside the message's text.
struct Problem {
  ProblemKind kind;
  std::int64_t first = 0;   // the message's numbers, as kindInfo names them
  std::int64_t second = 0;
  // For Replaces: the earlier file, by the folder ("" with -d) and the name
  // the host got. For a problem that the run says of an entry after it has
  // gone on (a file that could not be put into its folder): that entry's
  // host name in the image at hand; nullptr for the entry at hand.
  const char* folder = nullptr;
  const char* hostName = nullptr;
};

// A message about the D88 file. Its text is made from these, whenever it is
// needed: the subjects are strings that live as long as the run (the
// command line's, the host's), so that no text of unbounded length need be
// kept.
struct FileProblem {
  ProblemKind kind;
  const char* subject = "";     // the D88 file, the pattern, the folder, as the kind says
  std::int32_t number = 0;      // the image, for ImageNotInFile and DiskSizeZero
  host::ErrorCode reason = 0;
  const char* place = "";       // for CannotKeepCopy: the folder of the copy
  host::ErrorCode placeReason = 0;
};

// Adds the message's text, without the tool's prefix, to line; its
// subject and place are texts from outside (TextLine::given).
void describe(const FileProblem& problem, TextLine& line);

}  // namespace tool
