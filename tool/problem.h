// What a run says went wrong, as data: every message about the D88 file, an
// image or an entry is one problem, of a kind named once in the table of
// problem.cpp with its weight on the exit status and its fields, and its
// text is made from it by describe, for standard error and the JSON
// listing alike.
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

// What a problem does to the exit status. The run's status is that of the
// heaviest problem said, in this order (the lightest first); 0 for none.
enum class ProblemWeight : std::uint8_t {
  Unmatched,    // a --name pattern picked nothing: status 1 where nothing else is said
  Damage,       // something of the file did not come out whole: status 3
  Failure,      // something could not be written or read on the host: status 2, over 3
  Refusal,      // the run cannot go on (the file cannot be opened, an image asked for is not
                // there): status 1, whatever was said before
  ListingLost,  // the listing itself could not be written: status 2, over everything
};

// The exit status that a problem of that weight gives.
int statusOf(ProblemWeight weight);

struct ProblemKindInfo {
  const char* name;    // the "kind" of the JSON listing
  ProblemScope scope;
  ProblemWeight weight;
  // The JSON names of the problem's numbers (first, second), in order;
  // nullptr for none.
  const char* first;
  const char* second;
};

const ProblemKindInfo& kindInfo(ProblemKind kind);
// Every kind, for the tests and the documentation.
constexpr int kProblemKinds = static_cast<int>(ProblemKind::IsInputFile) + 1;

// A problem: its kind, what it concerns, and the fields its text is made
// of. The strings live as long as the run (the command line's, the host's,
// the run's storage) or at least until the problem has been given to
// every renderer, which copy what they keep.
struct Problem {
  ProblemKind kind;
  // The message's numbers, as kindInfo names them (for DiskSizeZero and
  // ImageNotInFile, first is the image).
  std::int64_t first = 0;
  std::int64_t second = 0;
  // The image the problem is of, -1 for none (a problem of the file); and
  // the entry, by its slot in that image's directory, -1 for none.
  std::int32_t image = -1;
  std::int32_t slot = -1;
  // A problem of the file: what it names from outside (the D88 file, the
  // pattern, the folder), the host's reason, and for CannotKeepCopy the
  // folder of the copy and why it failed.
  const char* subject = "";
  host::ErrorCode reason = 0;
  const char* place = "";
  host::ErrorCode placeReason = 0;
  // A problem of an entry: its folder ("" with -d) and name, the disk's
  // bytes.
  const char* folder = "";
  const char* name = "";
  // For Replaces, the earlier file: its folder, entry name, image number
  // (three digits), the name the host got, and its slot.
  const char* earlierFolder = "";
  const char* earlierName = "";
  const char* earlierNumber = "";
  const char* earlierHostName = "";
  std::int32_t earlierSlot = -1;
};

// Adds the problem's text, without the tool's prefix, to line: names in
// the line's form, texts from outside as TextLine::given shows them, the
// host's reasons in the encoding the line's form asks for.
void describe(const Problem& problem, TextLine& line);

}  // namespace tool
