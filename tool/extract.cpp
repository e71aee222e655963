#include "tool/extract.h"

#include <cstdlib>
#include <cstring>

#include "charset/shift_jis.h"
#include "host/host.h"

namespace tool {

namespace {

// One buffer for the whole run: a file is read whole before its host file
// is created, so a file that cannot be read leaves no trace.
std::uint8_t extractionBuffer[kExtractionBufferSize];
// The bytes that really arrived for each cluster of the file at hand.
std::int32_t arrived[kMaxClusters];
// A name of an entry (at most 11 bytes) decoded to UTF-8, for --utf8.
char decodedName[3 * 11 + 1];

// Clusters follow each other through the sectors of a track, then the
// other side, then the next cylinder, as the run read goes on.
constexpr std::int32_t kClustersPerTrack = 5;

struct Place {
  std::int32_t track, c, h, r;
};

void stepOn(Place& at) {
  if (at.r < kClustersPerTrack) {
    ++at.r;
    return;
  }
  ++at.track;
  if (at.h == 0) {
    at.h = 1;
  } else {
    at.h = 0;
    ++at.c;
  }
  at.r = 1;
}

// A run that only lists copies no cluster, unless a test wants the bytes.
bool listingCopies = false;

// Reads count clusters from the place of the first into the buffer, and
// what arrived for each into arrived. A run read stops at a sector that is
// missing or short; the clusters after it are read on from their own
// places, so that nothing the disk holds is left out. False when the first
// cluster cannot be read whole: then the file is not written. Without
// copies, the clusters are searched and fetched all the same, so that what
// arrived is the same, but no byte lands in the buffer.
bool readClusters(d88::D88Image& image, Place at, std::int32_t n, std::int32_t count, bool copies) {
  std::int32_t done = 0;
  while (done < count) {
    std::int32_t got = image.readRun(at.track, at.c, at.h, at.r, n,
                                     copies ? extractionBuffer + done * kClusterSize : nullptr,
                                     (count - done) * kClusterSize, arrived + done);
    if (done == 0 && got == 0) return false;
    // The clusters read whole, and the one at which the run stopped, whose
    // bytes that arrived have landed in their place.
    std::int32_t passed = got / kClusterSize + 1;
    for (std::int32_t k = 0; k < passed && done + k < count; ++k) stepOn(at);
    done += passed;
  }
  if (!copies) return true;
  // Bytes that no sector delivered are zero, never stale bytes of an
  // earlier file. Only they are cleared: the rest of the buffer has just
  // been written, and clearing all of it first would cost as much again.
  for (std::int32_t k = 0; k < count; ++k) {
    std::int32_t got = arrived[k] > 0 ? arrived[k] : 0;
    if (got < kClusterSize) {
      std::memset(extractionBuffer + k * kClusterSize + got, 0, static_cast<std::size_t>(kClusterSize - got));
    }
  }
  return true;
}

// Starts a message about the entry: "d88unpack: PATH: ".
TextLine& aboutEntry(Report& report, const OutputFolder& folder, const char* name, const char* before = "") {
  TextLine& m = report.message();
  m.add(before).add(folder.name);
  if (folder.name[0] != '\0') m.add("/");
  return m.name(name);
}

}  // namespace

void copyClustersWhenListing(bool copies) { listingCopies = copies; }

ExtractResult extractFile(d88::D88Image& image, const char* name, std::int32_t t, std::int32_t c,
                          std::int32_t h, std::int32_t r, std::int32_t n, std::int32_t size,
                          const OutputFolder& folder, Report& report) {
  // A zero-filled entry has an empty name: it can never be written, and
  // that is no news. A folder that could not be entered has said so.
  if (name[0] == '\0' || !folder.usable) return ExtractResult::Skipped;
  std::int32_t first = 5 * t + r - 1;
  if (size <= 0) {
    std::int32_t last = first + size / kClusterSize - 1;
    aboutEntry(report, folder, name).add(": not extracted: last cluster ").decimal(last)
        .add(" comes before first cluster ").decimal(first);
    report.sendDamage(Problem{ProblemKind::LastBeforeFirst, last, first});
    return ExtractResult::Skipped;
  }
  std::int32_t declared = size / kClusterSize;
  std::int32_t clusters = declared < kMaxClusters ? declared : kMaxClusters;
  std::int32_t length = clusters * kClusterSize;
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
  bool readable = readClusters(image, Place{t, c, h, r}, n, toRead, folder.writes || listingCopies);
  report.readFailure(image.readError());
  if (!readable) {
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
    error = host::writeWholeFile(hostName, extractionBuffer, static_cast<std::size_t>(length), outcome,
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

  if (declared > kMaxClusters) {
    aboutEntry(report, folder, name).add(": cut to ").decimal(kMaxClusters).add(" clusters: the entry declares ")
        .decimal(declared);
    report.sendDamage(Problem{ProblemKind::Cut, kMaxClusters, declared});
  }
  std::int32_t whole = 0;
  for (std::int32_t k = 0; k < clusters; ++k) {
    if (arrived[k] == kClusterSize) ++whole;
  }
  if (whole < clusters) {
    aboutEntry(report, folder, name).add(": incomplete: ").decimal(whole).add(" of ").decimal(clusters)
        .add(" clusters read");
    report.sendDamage(Problem{ProblemKind::Incomplete, whole, clusters});
  }
  report.entryWritten(hostName, clusters, whole);
  return ExtractResult::Written;
}

}  // namespace tool
