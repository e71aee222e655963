#include "tool/json_listing.h"

#include <cstring>

#include "charset/shift_jis.h"
#include "host/host.h"
#include "tool/name_pattern.h"
#include "tool/report.h"

namespace tool {

namespace {

const char kHexDigits[] = "0123456789abcdef";

void addEscape(TextLine& line, std::uint32_t c) {
  char escape[] = {'\\', 'u', '0', '0', kHexDigits[c >> 4 & 0xF], kHexDigits[c & 0xF]};
  line.add(escape, sizeof escape);
}

// The length of the UTF-8 sequence that lead starts, 0 when it starts none.
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether next may follow the bytes so far of a sequence that lead starts:
// no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool continues(unsigned char lead, std::size_t at, unsigned char next) {
  if (next < 0x80 || next > 0xBF) return false;
  if (at != 1) return true;
  if (lead == 0xE0) return next >= 0xA0;
  if (lead == 0xED) return next <= 0x9F;
  if (lead == 0xF0) return next >= 0x90;
  if (lead == 0xF4) return next <= 0x8F;
  return true;
}

void addBytesHex(TextLine& line, const char* bytes, std::size_t length) {
  // A disk name has at most 16 bytes, an entry's name 11.
  char digits[2 + 2 * 16];
  std::size_t at = 0;
  digits[at++] = '"';
  for (std::size_t i = 0; i < length && i < 16; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    digits[at++] = kHexDigits[b >> 4];
    digits[at++] = kHexDigits[b & 0xF];
  }
  digits[at++] = '"';
  line.add(digits, at);
}

// A JSON string of the text, or null when it is not UTF-8.
void addStringOrNull(TextLine& line, const char* text) {
  if (isValidUtf8(text)) {
    addJsonString(line, text, std::strlen(text));
  } else {
    line.add("null");
  }
}

// A name of the disk decoded from Shift_JIS, or null when it does not
// decode.
void addDecodedName(TextLine& line, const char* name) {
  std::size_t length = std::strlen(name);
  char decoded[3 * 16];
  if (length > 16) length = 16;
  bool valid = false;
  std::size_t size = charset::decodeShiftJis(name, length, decoded, valid);
  if (valid) {
    addJsonString(line, decoded, size);
  } else {
    line.add("null");
  }
}

void addKey(TextLine& line, const char* key, std::int64_t value) {
  line.add(",\"").add(key).add("\":").decimal(value);
}

// A count, or null for one below 0 (not known).
void addCountOrNull(TextLine& line, const char* key, std::int64_t value) {
  if (value < 0) {
    line.add(",\"").add(key).add("\":null");
  } else {
    addKey(line, key, value);
  }
}

// The keys and numbers of an object, put together here and added to the
// line at once: an object of every entry has a dozen of them.
class Fields {
 public:
  explicit Fields(TextLine& line) : line_(line) {}
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;
  template <std::size_t N>
  Fields& text(const char (&s)[N]) {
    put(s, N - 1);
    return *this;
  }
  Fields& number(std::int64_t value) {
    char digits[24];
    std::size_t first = sizeof digits;
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) magnitude = ~magnitude + 1;
    do {
      digits[--first] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[--first] = '-';
    put(digits + first, sizeof digits - first);
    return *this;
  }
  Fields& hexBytes(const char* bytes, std::size_t length) {
    put("\"", 1);
    for (std::size_t i = 0; i < length; ++i) {
      auto b = static_cast<unsigned char>(bytes[i]);
      char two[] = {kHexDigits[b >> 4], kHexDigits[b & 0xF]};
      put(two, 2);
    }
    put("\"", 1);
    return *this;
  }
  // The line, with everything so far added to it, for what goes there.
  TextLine& line() {
    line_.add(buffer_, used_);
    used_ = 0;
    return line_;
  }

 private:
  void put(const char* bytes, std::size_t length) {
    if (length > sizeof buffer_ - used_) line();
    std::memcpy(buffer_ + used_, bytes, length);
    used_ += length;
  }

  TextLine& line_;
  char buffer_[256];
  std::size_t used_ = 0;
};

}  // namespace

void JsonString::add(const char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    // A run of characters that stand for themselves goes in at once.
    if (carried_ == 0) {
      std::size_t run = i;
      while (run < length) {
        auto c = static_cast<unsigned char>(bytes[run]);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
        ++run;
      }
      if (run > i) {
        line_.add(bytes + i, run - i);
        i = run - 1;
        continue;
      }
    }
    auto b = static_cast<unsigned char>(bytes[i]);
    if (carried_ > 0) {
      if (continues(carry_[0], carried_, b)) {
        carry_[carried_++] = b;
        if (carried_ < sequenceLength(carry_[0])) continue;
        // U+0080-009F are controls too: C2 80 to C2 9F.
        if (carried_ == 2 && carry_[0] == 0xC2 && b <= 0x9F) {
          addEscape(line_, b);
        } else {
          line_.add(reinterpret_cast<const char*>(carry_), carried_);
        }
        carried_ = 0;
        continue;
      }
      // An unfinished sequence: each of its bytes is "?", and b starts anew.
      for (std::size_t k = 0; k < carried_; ++k) line_.add("?");
      carried_ = 0;
    }
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F || b == '"' || b == '\\') {
        addEscape(line_, b);
      } else {
        char c = static_cast<char>(b);
        line_.add(&c, 1);
      }
    } else if (sequenceLength(b) == 0) {
      line_.add("?");
    } else {
      carry_[0] = b;
      carried_ = 1;
    }
  }
}

void JsonString::finish() {
  for (std::size_t k = 0; k < carried_; ++k) line_.add("?");
  carried_ = 0;
}

void addJsonString(TextLine& line, const char* bytes, std::size_t length) {
  line.add("\"");
  JsonString s(line);
  s.add(bytes, length);
  s.finish();
  line.add("\"");
}

void JsonListing::start(const char* file, bool subFolders) {
  file_ = file;
  subFolders_ = subFolders;
  images_ = entries_ = written_ = problems_ = 0;
  trailingBytes_ = shortBytes_ = -1;
  inImage_ = false;
  fileProblemCount_ = 0;
}

void JsonListing::fileEnd(std::int64_t chainEnd, std::int64_t fileLength) {
  if (fileLength < 0) {
    trailingBytes_ = shortBytes_ = -1;
    return;
  }
  trailingBytes_ = fileLength > chainEnd ? fileLength - chainEnd : 0;
  shortBytes_ = chainEnd > fileLength ? chainEnd - fileLength : 0;
}

void JsonListing::beginImage(std::int32_t number, const char* diskName, std::int32_t entriesRead) {
  inImage_ = true;
  number_ = number;
  std::strncpy(diskName_, diskName, sizeof diskName_ - 1);
  diskName_[sizeof diskName_ - 1] = '\0';
  entriesRead_ = entriesRead;
  entryCount_ = 0;
  recordedCount_ = 0;
  textUsed_ = 0;
  textStart_ = 0;
}

void JsonListing::entry(std::int32_t slot, const char* name, std::int32_t first, std::int32_t last,
                        std::int32_t track, std::int32_t sector, std::int32_t size) {
  if (entryCount_ == 48) return;
  Entry& e = entryList_[entryCount_++];
  e.slot = slot;
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.name[sizeof e.name - 1] = '\0';
  e.first = first;
  e.last = last;
  e.track = track;
  e.sector = sector;
  e.size = size;
  e.path[0] = '\0';
  e.written = false;
  e.clusters = 0;
  e.clustersRead = 0;
}

// The path below the run's folder as the host got it: on a host that
// decodes names itself (Windows), the name decoded as it decodes it.
void JsonListing::hostPath(const char* folder, const char* hostName, char* path, std::size_t size) const {
  char decoded[3 * 33 + 1];
  if (host::decodesNames()) {
    bool valid = false;
    std::size_t length = charset::decodeShiftJis(hostName, std::strlen(hostName), decoded, valid);
    decoded[length] = '\0';
    hostName = decoded;
  }
  std::size_t at = 0;
  auto put = [&](const char* text) {
    for (; *text != '\0' && at + 1 < size; ++text) path[at++] = *text;
  };
  if (folder[0] != '\0') {
    put(folder);
    put("/");
  }
  put(hostName);
  path[at] = '\0';
}

void JsonListing::entryWritten(const char* hostName, std::int32_t clusters, std::int32_t clustersRead) {
  if (entryCount_ == 0) return;
  Entry& e = entryList_[entryCount_ - 1];
  char number[8] = {};
  if (subFolders_) {
    number[0] = static_cast<char>('0' + number_ / 100 % 10);
    number[1] = static_cast<char>('0' + number_ / 10 % 10);
    number[2] = static_cast<char>('0' + number_ % 10);
  }
  hostPath(number, hostName, e.path, sizeof e.path);
  e.written = true;
  e.clusters = clusters;
  e.clustersRead = clustersRead;
}

void JsonListing::textPiece(void* listing, const char* bytes, std::size_t length) {
  static_cast<JsonListing*>(listing)->keepText(bytes, length);
}

void JsonListing::keepText(const char* bytes, std::size_t length) {
  // Past the storage a text is cut; no message of an image comes near it.
  if (length > kTextSize - textUsed_) length = kTextSize - textUsed_;
  std::memcpy(text_ + textUsed_, bytes, length);
  textUsed_ += length;
}

TextLine& JsonListing::problemText() {
  textUsed_ = textStart_;
  messageText_.start(NameForm::Decoded, textPiece, this);
  return messageText_;
}

void JsonListing::problem(const Problem& problem) {
  keepText(messageText_.bytes(), messageText_.length());
  messageText_.start(NameForm::Decoded);
  if (!inImage_ || recordedCount_ == kMaxProblems) return;
  Recorded& r = recorded_[recordedCount_++];
  r.problem = problem;
  r.problem.folder = nullptr;
  r.problem.hostName = nullptr;
  r.earlierPath[0] = '\0';
  r.text = textStart_;
  r.length = textUsed_ - textStart_;
  textStart_ = textUsed_;
  ++problems_;

  const ProblemKindInfo& info = kindInfo(problem.kind);
  r.target = info.scope == ProblemScope::Entry && entryCount_ > 0 ? entryCount_ - 1 : -1;
  if (problem.kind == ProblemKind::CannotEnterDirectory) {
    // The image's files are written nowhere.
    for (std::int32_t k = 0; k < entryCount_; ++k) entryList_[k].written = false;
    r.target = -1;
  }
  if (problem.hostName != nullptr && problem.kind != ProblemKind::Replaces) {
    // Said of an entry of the image after the run went on: the latest one
    // whose file has that name.
    char path[40];
    char number[4] = {};
    if (problem.folder != nullptr) std::strncpy(number, problem.folder, 3);
    hostPath(number, problem.hostName, path, sizeof path);
    r.target = -1;
    for (std::int32_t k = entryCount_; k-- > 0;) {
      if (entryList_[k].written && std::strcmp(entryList_[k].path, path) == 0) {
        r.target = k;
        entryList_[k].written = false;
        break;
      }
    }
  }
  if (problem.kind == ProblemKind::Replaces && problem.hostName != nullptr) {
    hostPath(problem.folder != nullptr ? problem.folder : "", problem.hostName, r.earlierPath, sizeof r.earlierPath);
    // An earlier entry of this image has lost its file.
    if (problem.first == number_) {
      for (std::int32_t k = entryCount_ - 1; k-- > 0;) {
        if (entryList_[k].written && std::strcmp(entryList_[k].path, r.earlierPath) == 0) {
          entryList_[k].written = false;
          break;
        }
      }
    }
  }
}

void JsonListing::fileProblem(const FileProblem& problem) {
  messageText_.start(NameForm::Decoded);
  ++problems_;
  if (fileProblemCount_ < kMaxFileProblems) fileProblems_[fileProblemCount_++] = problem;
}

void JsonListing::writeProblem(TextLine& line, const Recorded& r) const {
  const ProblemKindInfo& info = kindInfo(r.problem.kind);
  line.add("{\"kind\":\"").add(info.name).add("\"");
  if (info.first != nullptr) addKey(line, info.first, r.problem.first);
  if (info.second != nullptr) addKey(line, info.second, r.problem.second);
  if (r.problem.kind == ProblemKind::Replaces) {
    line.add(",\"earlier_path\":");
    addStringOrNull(line, r.earlierPath);
  }
  line.add(",\"message\":");
  addJsonString(line, text_ + r.text, r.length);
  line.add("}");
}

void JsonListing::endImage(Report& report, bool picked) {
  if (!inImage_) return;
  inImage_ = false;
  bool missing = false;
  bool incomplete = false;
  for (std::int32_t k = 0; k < recordedCount_; ++k) {
    missing = missing || recorded_[k].problem.kind == ProblemKind::NoDirectory;
    incomplete = incomplete || recorded_[k].problem.kind == ProblemKind::DirectoryIncomplete;
  }
  if (!picked && !missing && !incomplete) return;

  ++images_;
  TextLine& line = report.listingLine();
  line.add("{\"image\":").decimal(number_).add(",\"disk_name\":");
  addDecodedName(line, diskName_);
  line.add(",\"disk_name_bytes\":");
  addBytesHex(line, diskName_, std::strlen(diskName_));
  line.add(",\"folder\":");
  if (subFolders_ && !missing) {
    line.add("\"").decimal(number_, 3).add("\"");
  } else {
    line.add("null");
  }
  line.add(",\"directory\":\"").add(missing ? "missing" : incomplete ? "incomplete" : "read").add("\"");
  addKey(line, "entries_read", entriesRead_);
  line.add(",\"problems\":[");
  bool first = true;
  for (std::int32_t k = 0; k < recordedCount_; ++k) {
    if (recorded_[k].target != -1) continue;
    if (!first) line.add(",");
    first = false;
    writeProblem(line, recorded_[k]);
  }
  line.add("]}\n");
  report.sendListingLine();

  for (std::int32_t e = 0; e < entryCount_; ++e) {
    const Entry& entry = entryList_[e];
    ++entries_;
    if (entry.written) ++written_;
    TextLine& l = report.listingLine();
    Fields f(l);
    f.text("{\"image\":").number(number_).text(",\"entry\":").number(entry.slot).text(",\"name\":");
    addDecodedName(f.line(), entry.name);
    f.text(",\"name_bytes\":").hexBytes(entry.name, std::strlen(entry.name));
    f.text(",\"track\":").number(entry.track).text(",\"sector\":").number(entry.sector);
    f.text(",\"first_cluster\":").number(entry.first).text(",\"last_cluster\":").number(entry.last);
    f.text(",\"size\":").number(entry.size).text(",\"path\":");
    if (entry.written) {
      addStringOrNull(f.line(), entry.path);
    } else {
      f.text("null");
    }
    if (entry.written) {
      f.text(",\"written\":true");
    } else {
      f.text(",\"written\":false");
    }
    bool made = entry.path[0] != '\0';
    f.text(",\"clusters\":").number(made ? entry.clusters : 0);
    f.text(",\"clusters_read\":").number(made ? entry.clustersRead : 0).text(",\"problems\":[");
    f.line();
    bool firstProblem = true;
    for (std::int32_t k = 0; k < recordedCount_; ++k) {
      if (recorded_[k].target != e) continue;
      if (!firstProblem) l.add(",");
      firstProblem = false;
      writeProblem(l, recorded_[k]);
    }
    l.add("]}\n");
    report.sendListingLine();
  }
}

namespace {

// The text of a message about the file, made for the JSON string it goes
// into, as long as it is.
void fileTextPiece(void* string, const char* bytes, std::size_t length) {
  static_cast<JsonString*>(string)->add(bytes, length);
}

}  // namespace

void JsonListing::summary(Report& report, int status) {
  endImage(report, true);
  TextLine& line = report.listingLine();
  line.add("{\"summary\":{\"file\":");
  addStringOrNull(line, file_);
  addKey(line, "images", images_);
  addKey(line, "entries", entries_);
  addKey(line, "written", written_);
  addKey(line, "problems", problems_);
  addKey(line, "status", status);
  addCountOrNull(line, "trailing_bytes", trailingBytes_);
  addCountOrNull(line, "short_bytes", shortBytes_);
  line.add(",\"file_problems\":[");
  // The system's texts in UTF-8, whatever standard error gets.
  host::errorTextsInUtf8(true);
  for (std::int32_t k = 0; k < fileProblemCount_; ++k) {
    const FileProblem& p = fileProblems_[k];
    const ProblemKindInfo& info = kindInfo(p.kind);
    if (k > 0) line.add(",");
    line.add("{\"kind\":\"").add(info.name).add("\"");
    if (info.first != nullptr) addKey(line, info.first, p.number);
    line.add(",\"message\":\"");
    JsonString text(line);
    messageText_.start(NameForm::Decoded, fileTextPiece, &text);
    describe(p, messageText_);
    text.add(messageText_.bytes(), messageText_.length());
    text.finish();
    line.add("\"}");
  }
  messageText_.start(NameForm::Decoded);
  line.add("]}}\n");
  report.sendListingLine();
}

}  // namespace tool
