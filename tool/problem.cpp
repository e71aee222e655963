/*
 * Turns a problem into the three things the rest of the tool needs from it: the table line of its
 * kind, the exit status of its weight, and its text. Report::problem goes through them in that
 * order of need: it weighs the kind by kindInfo, has describe add the text to a started line, and
 * asks statusOf for the number when the run ends. Nothing here keeps state, so the text depends on
 * the problem's fields and the form of the line alone.
 */
#include "tool/problem.h"

namespace tool {

namespace {

using S = ProblemScope;
using W = ProblemWeight;

// The one table of kinds, in the order of ProblemKind.
constexpr ProblemKindInfo kKinds[] = {
    {"no_disk_image", S::File, W::Damage, nullptr, nullptr},
    {"too_many_images", S::File, W::Damage, nullptr, nullptr},
    {"disk_size_zero", S::File, W::Damage, "image", nullptr},
    {"cannot_open", S::File, W::Refusal, nullptr, nullptr},
    {"input_is_terminal", S::File, W::Refusal, nullptr, nullptr},
    {"image_not_in_file", S::File, W::Refusal, "image", nullptr},
    {"cannot_read", S::File, W::Failure, nullptr, nullptr},
    {"cannot_keep_copy", S::File, W::Failure, nullptr, nullptr},
    {"cannot_hold_working_directory", S::File, W::Failure, nullptr, nullptr},
    {"cannot_return_to_working_directory", S::File, W::Failure, nullptr, nullptr},
    {"cannot_write_listing", S::File, W::ListingLost, nullptr, nullptr},
    {"no_entry_matches", S::File, W::Unmatched, nullptr, nullptr},
    {"no_directory", S::Image, W::Damage, nullptr, nullptr},
    {"directory_incomplete", S::Image, W::Damage, "entries_read", "entries"},
    {"cannot_enter_directory", S::Image, W::Failure, nullptr, nullptr},
    {"last_before_first", S::Entry, W::Damage, "last_cluster", "first_cluster"},
    {"first_cluster_unreadable", S::Entry, W::Damage, "first_cluster", nullptr},
    {"not_plain_name", S::Entry, W::Damage, nullptr, nullptr},
    {"cut", S::Entry, W::Damage, "clusters", "declared_clusters"},
    {"incomplete", S::Entry, W::Damage, "clusters_read", "clusters"},
    {"replaces", S::Entry, W::Damage, "earlier_image", nullptr},
    {"cannot_write", S::Entry, W::Failure, nullptr, nullptr},
    {"name_bytes_refused", S::Entry, W::Failure, nullptr, nullptr},
    {"not_shift_jis", S::Entry, W::Failure, nullptr, nullptr},
    {"is_input_file", S::Entry, W::Failure, nullptr, nullptr},
};
// This checks the number of lines, not their order. A new kind must go at the same place in the
// enum and in the table, or the kinds after it take each other's name and weight.
static_assert(sizeof kKinds / sizeof kKinds[0] == kProblemKinds, "one line of the table for every kind");

// "PATH", the entry as every message names it: its folder, if any, and its
// name; "cannot write PATH" for before.
TextLine& entryPath(const Problem& p, TextLine& line, const char* before = "") {
  line.add(before).add(p.folder);
  // An empty folder gets no slash, or the name would read as a path from the root: "003" and
  // "A.TXT" give "003/A.TXT", "" and "A.TXT" give "A.TXT".
  if (p.folder[0] != '\0') line.add("/");
  return line.name(p.name);
}

}  // namespace

// The enum's values run from 0 without gaps, so the value is the index of the table line.
const ProblemKindInfo& kindInfo(ProblemKind kind) { return kKinds[static_cast<int>(kind)]; }

// Statuses do not rise with weight: Damage gives 3, the heavier Failure 2. Statuses must therefore
// not be compared with each other. Report keeps the heaviest weight and converts it last, so
// damage followed by a failure ends as 2.
int statusOf(ProblemWeight weight) {
  switch (weight) {
    case W::Unmatched:
    case W::Refusal:
      return 1;
    case W::Failure:
    case W::ListingLost:
      return 2;
    case W::Damage:
      return 3;
  }
  return 0;
}

// Adds neither the tool's prefix nor a line end; Report puts them around the text. A kind without
// a case would leave a message of the bare prefix.
void describe(const Problem& p, TextLine& line) {
  switch (p.kind) {
    case ProblemKind::NoDiskImage:
      line.given(p.subject).add(": no disk image in this file");
      return;
    case ProblemKind::TooManyImages:
      line.given(p.subject).add(": more than 64 images, the rest are not read");
      return;
    case ProblemKind::DiskSizeZero:
      // The image is in first, as p.image stays -1 for this problem of the file. After images 0
      // and 1, unpack sets first to the count, 2, which is the index of the header that ended the
      // chain.
      line.given(p.subject).add(": image ").decimal(p.first, 3).add(" has disk size 0: no track of it can be read");
      return;
    case ProblemKind::CannotOpen:
      line.add("cannot open ").given(p.subject).add(": ").reason(p.reason);
      return;
    case ProblemKind::InputIsTerminal:
      // The reason is the constant because unpack reports this kind without setting p.reason.
      line.given(p.subject).add(": ").reason(host::kInputIsTerminal);
      return;
    case ProblemKind::ImageNotInFile:
      line.add("image ").decimal(p.first, 3).add(": not in this file");
      return;
    case ProblemKind::CannotRead:
      line.add("cannot read ").given(p.subject).add(": ").reason(p.reason);
      return;
    case ProblemKind::CannotKeepCopy:
      // p.reason is host::kNoCopy here, which has already chosen the kind; placeReason tells why
      // the copy failed.
      line.add("cannot read ").given(p.subject).add(": cannot keep a copy in ").given(p.place).add(": ")
          .reason(p.placeReason);
      return;
    case ProblemKind::CannotHoldWorkingDirectory:
      line.add("cannot hold on to the working directory: ").reason(p.reason);
      return;
    case ProblemKind::CannotReturnToWorkingDirectory:
      line.add("cannot return to the working directory: ").reason(p.reason);
      return;
    case ProblemKind::CannotWriteListing:
      line.add("cannot write the listing: ").reason(p.reason);
      return;
    case ProblemKind::NoEntryMatches:
      line.given(p.subject).add(": no entry matches");
      return;
    case ProblemKind::NoDirectory:
      line.add("image ").decimal(p.image, 3).add(": no directory on track 0, disk skipped");
      return;
    case ProblemKind::DirectoryIncomplete:
      line.add("image ").decimal(p.image, 3).add(": directory incomplete: ").decimal(p.first).add(" of ")
          .decimal(p.second).add(" entries read");
      return;
    case ProblemKind::CannotEnterDirectory:
      line.add("cannot enter directory ").given(p.subject).add(": ").reason(p.reason);
      return;
    case ProblemKind::LastBeforeFirst:
      // The fields follow the order of the message, not of the clusters: first holds the last
      // cluster. With first 5 and second 9 it reads "last cluster 5 comes before first cluster 9".
      entryPath(p, line).add(": not extracted: last cluster ").decimal(p.first).add(" comes before first cluster ")
          .decimal(p.second);
      return;
    case ProblemKind::FirstClusterUnreadable:
      entryPath(p, line).add(": not extracted: first cluster ").decimal(p.first).add(" cannot be read");
      return;
    case ProblemKind::NotPlainName:
      entryPath(p, line).add(": not extracted: not a plain file name");
      return;
    case ProblemKind::Cut:
      entryPath(p, line).add(": cut to ").decimal(p.first).add(" clusters: the entry declares ").decimal(p.second);
      return;
    case ProblemKind::Incomplete:
      entryPath(p, line).add(": incomplete: ").decimal(p.first).add(" of ").decimal(p.second).add(" clusters read");
      return;
    case ProblemKind::Replaces:
      entryPath(p, line).add(": replaces ").add(p.earlierFolder);
      // The same slash rule as in entryPath, which reads the problem's own folder and name and so
      // cannot write the earlier file's path.
      if (p.earlierFolder[0] != '\0') line.add("/");
      line.name(p.earlierName).add(" from image ").add(p.earlierNumber).add(", written before in this run");
      return;
    case ProblemKind::CannotWrite:
      entryPath(p, line, "cannot write ").add(": ").reason(p.reason);
      return;
    case ProblemKind::NameBytesRefused:
      entryPath(p, line, "cannot write ").add(": ").reason(p.reason).add("; --utf8 writes Shift_JIS names as UTF-8");
      return;
    case ProblemKind::NotShiftJis:
      // A host that refuses the name itself gives its own reason.
      entryPath(p, line, "cannot write ").add(": ");
      if (p.reason != 0) {
        line.reason(p.reason);
      } else {
        line.add("not a Shift_JIS name");
      }
      return;
    case ProblemKind::IsInputFile:
      // The reason is left out: where notPlaced sets it, it is host::kIsInputFile, which the text
      // already says.
      entryPath(p, line).add(": not extracted: it is the D88 file being read");
      return;
  }
}

}  // namespace tool
