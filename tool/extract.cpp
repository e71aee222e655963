#include "tool/extract.h"

#include <cstdlib>
#include <cstring>

#include "charset/shift_jis.h"
#include "host/host.h"

namespace tool {

namespace {

// A problem of the entry, which names it by its folder and name.
Problem aboutEntry(ProblemKind kind, const OutputFolder& folder, const diskfs::DiskEntry& entry,
                   std::int64_t first = 0, std::int64_t second = 0) {
  Problem problem{kind, first, second};
  problem.image = folder.image;
  problem.slot = entry.slot;
  problem.folder = folder.name;
  problem.name = entry.name;
  return problem;
}

}  // namespace

ExtractResult extractFile(d88::D88Image& image, const diskfs::DiskEntry& entry, const OutputFolder& folder,
                          RunStorage& storage, Report& report) {
  const char* name = entry.name;
  // A zero-filled entry has an empty name: it can never be written, and
  // that is no news. A folder that could not be entered has said so.
  if (name[0] == '\0' || !folder.usable) return ExtractResult::Skipped;
  diskfs::EntryExtent extent = diskfs::extentOf(entry);
  if (extent.lastBeforeFirst) {
    report.problem(aboutEntry(ProblemKind::LastBeforeFirst, folder, entry, entry.last, entry.first));
    return ExtractResult::Skipped;
  }
  std::int32_t clusters = extent.clusters;
  std::size_t length = static_cast<std::size_t>(clusters) * diskfs::kClusterSize;
  // Under --utf8 the host file takes the decoded name (on Windows the host
  // decodes names itself); a name that does not decode has none.
  char* decodedName = storage.decodedName;
  const char* hostName = name;
  bool decodes = true;
  if (folder.utf8) {
    std::size_t decoded = charset::decodeShiftJis(name, std::strlen(name), decodedName, decodes);
    decodedName[decoded] = '\0';
    if (!host::decodesNames()) hostName = decodedName;
  }
  // A name that the host cannot take is refused before any file is made,
  // and then only the first cluster can change what is said: it alone is
  // read.
  bool plain = host::isPlainFileName(name);
  host::ErrorCode refused = plain ? host::checkFileName(hostName) : 0;
  std::int32_t toRead = plain && refused == 0 && decodes ? clusters : 1;
  diskfs::ClusterRead read =
      diskfs::readClusters(image, entry, toRead, storage.extraction, folder.writes || storage.listingCopies);
  report.readFailure(image.readError());
  if (!read.firstReadable) {
    report.problem(aboutEntry(ProblemKind::FirstClusterUnreadable, folder, entry, entry.first));
    return ExtractResult::Skipped;
  }
  if (!plain) {
    report.problem(aboutEntry(ProblemKind::NotPlainName, folder, entry));
    return ExtractResult::Skipped;
  }
  if (refused != 0) {
    // A host that decodes names itself refuses first those that do not
    // decode: the message is the one --utf8 gives them.
    bool valid = false;
    charset::decodeShiftJis(name, std::strlen(name), decodedName, valid);
    Problem problem = aboutEntry(valid ? ProblemKind::CannotWrite : ProblemKind::NotShiftJis, folder, entry);
    problem.reason = refused;
    report.problem(problem);
    return ExtractResult::Failed;
  }
  if (!decodes) {
    report.problem(aboutEntry(ProblemKind::NotShiftJis, folder, entry));
    return ExtractResult::Failed;
  }

  // The file of this run that the new one replaces: the latest under the
  // same host name in the same folder, in a run that writes as in one that
  // only lists, whatever another run did meanwhile. In a run that writes,
  // names that only the host takes for one are told by the entry that the
  // host finds in the new file's way: one of this run's files, by identity,
  // looked at before it is removed. Any other entry in the way (there
  // before the run, another run's) is replaced without a word.
  host::WriteOutcome outcome{};
  host::ErrorCode error = 0;
  WrittenFile* earlier = nullptr;
  if (folder.written != nullptr) earlier = folder.written->findByName(folder.name, hostName);
  if (folder.writes) {
    struct Identifying {
      WrittenFiles* files;
      WrittenFile* found;
    } identifying{folder.written, nullptr};
    host::BeforeReplacing identify = [](void* context, const host::FileId& inTheWay) {
      auto& it = *static_cast<Identifying*>(context);
      if (it.found == nullptr) it.found = it.files->identify(inTheWay);
    };
    bool byIdentity = folder.written != nullptr && earlier == nullptr;
    // The file's tag is its entry's slot: a file that the host cannot put
    // into its folder later is told by it.
    error = host::writeWholeFile(hostName, entry.slot, storage.extraction.bytes, length, outcome,
                                 byIdentity ? identify : nullptr, &identifying);
    if (byIdentity && outcome.replaced) earlier = identifying.found;
  } else if (host::isInputIn(folder.output, folder.name, hostName)) {
    // A run that only lists finds the input where the run would.
    error = host::kIsInputFile;
  }
  // The new file replaces the earlier one when it took the name, or when
  // what was in its way went for it; a file that could not be written
  // leaves the earlier one as it was.
  if (earlier != nullptr && error != 0 && !outcome.replaced) earlier = nullptr;
  if (earlier != nullptr) {
    Problem problem = aboutEntry(ProblemKind::Replaces, folder, entry, std::atoi(earlier->number));
    problem.earlierFolder = earlier->folder;
    problem.earlierName = earlier->name;
    problem.earlierNumber = earlier->number;
    problem.earlierHostName = earlier->hostName;
    problem.earlierSlot = earlier->slot;
    report.problem(problem);
    earlier->there = false;
  }
  if (error == host::kIsInputFile) {
    report.problem(aboutEntry(ProblemKind::IsInputFile, folder, entry));
    return ExtractResult::Failed;
  }
  if (error != 0) {
    // The file system refused the name's Shift_JIS bytes, as macOS does:
    // say what gets the file out.
    bool nameBytes = !folder.utf8 && host::refusesNameBytes(error);
    Problem problem = aboutEntry(nameBytes ? ProblemKind::NameBytesRefused : ProblemKind::CannotWrite, folder, entry);
    problem.reason = error;
    report.problem(problem);
    return ExtractResult::Failed;
  }
  if (folder.written != nullptr) {
    folder.written->add(outcome.written, outcome.writtenKnown, folder.name, folder.number, name, hostName, entry.slot);
  }

  if (extent.cut) report.problem(aboutEntry(ProblemKind::Cut, folder, entry, clusters, extent.declared));
  if (read.whole < clusters) report.problem(aboutEntry(ProblemKind::Incomplete, folder, entry, read.whole, clusters));
  report.entryWritten(EntryWritten{entry.slot, hostName, clusters, read.whole, storage.extraction.arrived});
  return ExtractResult::Written;
}

}  // namespace tool
