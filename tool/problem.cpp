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
    {"cannot_open", S::File, W::None, nullptr, nullptr},
    {"input_is_terminal", S::File, W::None, nullptr, nullptr},
    {"image_not_in_file", S::File, W::None, "image", nullptr},
    {"cannot_read", S::File, W::Failure, nullptr, nullptr},
    {"cannot_keep_copy", S::File, W::Failure, nullptr, nullptr},
    {"cannot_hold_working_directory", S::File, W::Failure, nullptr, nullptr},
    {"cannot_return_to_working_directory", S::File, W::Failure, nullptr, nullptr},
    {"cannot_write_listing", S::File, W::Failure, nullptr, nullptr},
    {"no_entry_matches", S::File, W::None, nullptr, nullptr},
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
static_assert(sizeof kKinds / sizeof kKinds[0] == kProblemKinds, "one line of the table for every kind");

}  // namespace

const ProblemKindInfo& kindInfo(ProblemKind kind) { return kKinds[static_cast<int>(kind)]; }

void describe(const FileProblem& p, TextLine& line) {
  switch (p.kind) {
    case ProblemKind::NoDiskImage:
      line.given(p.subject).add(": no disk image in this file");
      return;
    case ProblemKind::TooManyImages:
      line.given(p.subject).add(": more than 64 images, the rest are not read");
      return;
    case ProblemKind::DiskSizeZero:
      line.given(p.subject).add(": image ").decimal(p.number, 3).add(" has disk size 0: no track of it can be read");
      return;
    case ProblemKind::CannotOpen:
      line.add("cannot open ").given(p.subject).add(": ").reason(p.reason);
      return;
    case ProblemKind::InputIsTerminal:
      line.given(p.subject).add(": ").reason(host::kInputIsTerminal);
      return;
    case ProblemKind::ImageNotInFile:
      line.add("image ").decimal(p.number, 3).add(": not in this file");
      return;
    case ProblemKind::CannotRead:
      line.add("cannot read ").given(p.subject).add(": ").reason(p.reason);
      return;
    case ProblemKind::CannotKeepCopy:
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
    case ProblemKind::CannotEnterDirectory:
      line.add("cannot enter directory ").given(p.subject).add(": ").reason(p.reason);
      return;
    default:
      return;
  }
}

}  // namespace tool
