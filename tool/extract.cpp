#include "tool/extract.h"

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

// Starts a message about the entry: "d88unpack: PATH: ".
TextLine& aboutEntry(Report& report, const OutputFolder& folder, const char* name, const char* before = "") {
  TextLine& m = report.message();
  m.add(before).add(folder.name);
  if (folder.name[0] != '\0') m.add("/");
  return m.name(name);
}

}  // namespace

ExtractResult extractFile(d88::D88Image& image, const char* name, std::int32_t t, std::int32_t c,
                          std::int32_t h, std::int32_t r, std::int32_t n, std::int32_t size,
                          const OutputFolder& folder, Report& report) {
  // A zero-filled entry has an empty name: it can never be written, and
  // that is no news. A folder that could not be entered has said so.
  if (name[0] == '\0' || !folder.usable) return ExtractResult::Skipped;
  std::int32_t first = 5 * t + r - 1;
  if (size <= 0) {
    aboutEntry(report, folder, name).add(": not extracted: last cluster ").decimal(first + size / kClusterSize - 1)
        .add(" comes before first cluster ").decimal(first);
    report.sendDamage();
    return ExtractResult::Skipped;
  }
  std::int32_t declared = size / kClusterSize;
  std::int32_t clusters = declared < kMaxClusters ? declared : kMaxClusters;
  std::int32_t length = clusters * kClusterSize;
  // Bytes that no sector delivers stay zero: never stale bytes of an
  // earlier file.
  std::memset(extractionBuffer, 0, static_cast<std::size_t>(length));
  std::int32_t got = image.readRun(t, c, h, r, n, extractionBuffer, length, arrived);
  report.readFailure(image.readError());
  if (got == 0) {
    aboutEntry(report, folder, name).add(": not extracted: first cluster ").decimal(first).add(" cannot be read");
    report.sendDamage();
    return ExtractResult::Skipped;
  }
  if (!host::isPlainFileName(name)) {
    aboutEntry(report, folder, name).add(": not extracted: not a plain file name");
    report.sendDamage();
    return ExtractResult::Skipped;
  }

  // Under --utf8 the host file takes the decoded name (on Windows the host
  // decodes names itself); a name that does not decode has none.
  const char* hostName = name;
  if (folder.utf8) {
    bool valid = false;
    std::size_t size = charset::decodeShiftJis(name, std::strlen(name), decodedName, valid);
    decodedName[size] = '\0';
    if (!valid) {
      aboutEntry(report, folder, name, "cannot write ").add(": not a Shift_JIS name");
      report.sendFailure();
      return ExtractResult::Failed;
    }
    if (!host::decodesNames()) hostName = decodedName;
  }

  host::ErrorCode error = folder.writes
                              ? host::writeWholeFile(hostName, extractionBuffer, static_cast<std::size_t>(length))
                              : host::checkFileName(hostName);
  if (error == host::kIsInputFile) {
    aboutEntry(report, folder, name).add(": not extracted: it is the D88 file being read");
    report.sendFailure();
    return ExtractResult::Failed;
  }
  if (error != 0) {
    TextLine& m = aboutEntry(report, folder, name, "cannot write ").add(": ").add(host::errorText(error));
    // The file system refused the name's Shift_JIS bytes, as macOS does:
    // say what gets the file out.
    if (!folder.utf8 && host::refusesNameBytes(error)) m.add("; --utf8 writes Shift_JIS names as UTF-8");
    report.sendFailure();
    return ExtractResult::Failed;
  }

  if (declared > kMaxClusters) {
    aboutEntry(report, folder, name).add(": cut to ").decimal(kMaxClusters).add(" clusters: the entry declares ")
        .decimal(declared);
    report.sendDamage();
  }
  std::int32_t whole = 0;
  for (std::int32_t k = 0; k < got / kClusterSize; ++k) {
    if (arrived[k] == kClusterSize) ++whole;
  }
  if (whole < clusters) {
    aboutEntry(report, folder, name).add(": incomplete: ").decimal(whole).add(" of ").decimal(clusters)
        .add(" clusters read");
    report.sendDamage();
  }
  return ExtractResult::Written;
}

}  // namespace tool
