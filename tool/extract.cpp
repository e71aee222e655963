#include "tool/extract.h"

#include <cstdlib>
#include <cstring>

#include "charset/shift_jis.h"
#include "host/host.h"

namespace tool {

namespace {

// Starts a message about the entry: "d88unpack: PATH: ".
TextLine& aboutEntry(Report& report, const OutputFolder& folder, const char* name, const char* before = "") {
  TextLine& m = report.message();
  m.add(before).add(folder.name);
  if (folder.name[0] != '\0') m.add("/");
  return m.name(name);
}

}  // namespace

ExtractResult extractFile(d88::D88Image& image, const diskfs::DiskEntry& entry, const OutputFolder& folder,
                          RunStorage& storage, Report& report) {
  const char* name = entry.name;
  // A zero-filled entry has an empty name: it can never be written, and
  // that is no news. A folder that could not be entered has said so.
  if (name[0] == '\0' || !folder.usable) return ExtractResult::Skipped;
  std::int32_t first = entry.first;
  diskfs::EntryExtent extent = diskfs::extentOf(entry);
  if (extent.lastBeforeFirst) {
    std::int32_t last = entry.last;
    aboutEntry(report, folder, name).add(": not extracted: last cluster ").decimal(last)
        .add(" comes before first cluster ").decimal(first);
    report.sendDamage(Problem{ProblemKind::LastBeforeFirst, last, first});
    return ExtractResult::Skipped;
  }
  std::int32_t declared = extent.declared;
  std::int32_t clusters = extent.clusters;
  std::int32_t length = clusters * diskfs::kClusterSize;
  char* decodedName = storage.decodedName;
  // Under --utf8 the host file takes the decoded name (on Windows the host
  // decodes names itself); a name that does not decode has none.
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
    aboutEntry(report, folder, name).add(": not extracted: first cluster ").decimal(first).add(" cannot be read");
    report.sendDamage(Problem{ProblemKind::FirstClusterUnreadable, first});
    return ExtractResult::Skipped;
  }
  if (!plain) {
    aboutEntry(report, folder, name).add(": not extracted: not a plain file name");
    report.sendDamage(Problem{ProblemKind::NotPlainName});
    return ExtractResult::Skipped;
  }
  if (refused != 0) {
    aboutEntry(report, folder, name, "cannot write ").add(": ").reason(refused);
    // A host that decodes names itself refuses first those that do not
    // decode: the message is the one --utf8 gives them.
    bool valid = false;
    charset::decodeShiftJis(name, std::strlen(name), decodedName, valid);
    report.sendFailure(Problem{valid ? ProblemKind::CannotWrite : ProblemKind::NotShiftJis});
    return ExtractResult::Failed;
  }
  if (!decodes) {
    aboutEntry(report, folder, name, "cannot write ").add(": not a Shift_JIS name");
    report.sendFailure(Problem{ProblemKind::NotShiftJis});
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
    error = host::writeWholeFile(hostName, storage.extraction.bytes, static_cast<std::size_t>(length), outcome,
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
    TextLine& m = aboutEntry(report, folder, name).add(": replaces ").add(earlier->folder);
    if (earlier->folder[0] != '\0') m.add("/");
    m.name(earlier->name).add(" from image ").add(earlier->number).add(", written before in this run");
    Problem problem{ProblemKind::Replaces, std::atoi(earlier->number)};
    problem.folder = earlier->folder;
    problem.hostName = earlier->hostName;
    report.sendDamage(problem);
    earlier->there = false;
  }
  if (error == host::kIsInputFile) {
    aboutEntry(report, folder, name).add(": not extracted: it is the D88 file being read");
    report.sendFailure(Problem{ProblemKind::IsInputFile});
    return ExtractResult::Failed;
  }
  if (error != 0) {
    TextLine& m = aboutEntry(report, folder, name, "cannot write ").add(": ").reason(error);
    // The file system refused the name's Shift_JIS bytes, as macOS does:
    // say what gets the file out.
    bool nameBytes = !folder.utf8 && host::refusesNameBytes(error);
    if (nameBytes) m.add("; --utf8 writes Shift_JIS names as UTF-8");
    report.sendFailure(Problem{nameBytes ? ProblemKind::NameBytesRefused : ProblemKind::CannotWrite});
    return ExtractResult::Failed;
  }
  if (folder.written != nullptr) {
    folder.written->add(outcome.written, outcome.writtenKnown, folder.name, folder.number, name, hostName);
  }

  if (extent.cut) {
    aboutEntry(report, folder, name).add(": cut to ").decimal(clusters).add(" clusters: the entry declares ")
        .decimal(declared);
    report.sendDamage(Problem{ProblemKind::Cut, clusters, declared});
  }
  std::int32_t whole = read.whole;
  if (whole < clusters) {
    aboutEntry(report, folder, name).add(": incomplete: ").decimal(whole).add(" of ").decimal(clusters)
        .add(" clusters read");
    report.sendDamage(Problem{ProblemKind::Incomplete, whole, clusters});
  }
  report.entryWritten(hostName, clusters, whole);
  return ExtractResult::Written;
}

}  // namespace tool
