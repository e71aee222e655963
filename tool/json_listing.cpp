/*
 * Gathers what a run reports and writes it as JSON Lines, one object per image, per entry and for
 * the whole run. After start, each image is bracketed by imageBegins and imageEnds; between them
 * entries, written files and problems are only recorded, since a later problem can still change an
 * earlier entry. The end of the image sends its object and then those of its entries, adding to
 * the run's totals. Problems of the file itself wait for summary, which closes the run.
 */
#include "tool/json_listing.h"

#include <cstring>

#include "charset/shift_jis.h"
#include "host/host.h"

namespace tool {

// Comes before all other calls. The file name and the output are kept as pointers and used until
// summary; the fields of an image are left alone here, as imageBegins sets them.
void JsonListing::start(const char* file, bool subFolders, ListingLines& out) {
  out_ = &out;
  file_ = file;
  subFolders_ = subFolders;
  images_ = entries_ = written_ = problems_ = 0;
  trailingBytes_ = shortBytes_ = -1;
  inImage_ = false;
  fileProblemCount_ = 0;
}

void JsonListing::fileOpened(std::int64_t chainEnd, std::int64_t fileLength) {
  // A negative length means that the length is not known, and -1 marks both counts so.
  if (fileLength < 0) {
    trailingBytes_ = shortBytes_ = -1;
    return;
  }
  // At most one of the two is above zero. A chain ending at 1000 in a file of 1024 bytes gives 24
  // trailing and 0 short; in a file of 900 bytes it gives 0 and 100.
  trailingBytes_ = fileLength > chainEnd ? fileLength - chainEnd : 0;
  shortBytes_ = chainEnd > fileLength ? chainEnd - fileLength : 0;
}

void JsonListing::imageBegins(const ImageBegins& image) {
  inImage_ = true;
  number_ = image.number;
  std::strncpy(diskName_, image.diskName, sizeof diskName_ - 1);
  // strncpy writes no closing zero when the name fills the space.
  diskName_[sizeof diskName_ - 1] = '\0';
  directory_ = image.directory;
  entryCount_ = 0;
  recordedCount_ = 0;
  // Recorded problems hold offsets into this text, so it is emptied together with their count.
  textUsed_ = 0;
}

void JsonListing::entry(const diskfs::DiskEntry& entry) {
  // Entries beyond the storage are dropped, and a path or problem reported for one finds no record
  // of its own.
  if (entryCount_ == 48) return;
  Entry& e = entryList_[entryCount_++];
  e.slot = entry.slot;
  std::memcpy(e.name, entry.name, sizeof e.name);
  e.name[sizeof e.name - 1] = '\0';
  e.first = entry.first;
  e.last = entry.last;
  e.track = entry.track;
  e.sector = entry.sector;
  e.size = entry.size;
  // An empty path marks an entry for which entryWritten has not been called; writeEntry relies on
  // that.
  e.path[0] = '\0';
  e.written = false;
  e.clusters = 0;
  e.clustersRead = 0;
  std::memset(e.missing, 0, sizeof e.missing);
}

JsonListing::Entry* JsonListing::entryOfSlot(std::int32_t slot) {
  // Searches from the latest entry back. The test comes before the decrement, so the index runs
  // from entryCount_ - 1 down to 0 and an empty list is never touched.
  for (std::int32_t k = entryCount_; k-- > 0;) {
    if (entryList_[k].slot == slot) return &entryList_[k];
  }
  return nullptr;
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
    // One byte is held back for the closing zero, so a path too long for the space is cut, not
    // overrun.
    for (; *text != '\0' && at + 1 < size; ++text) path[at++] = *text;
  };
  if (folder[0] != '\0') {
    put(folder);
    put("/");
  }
  put(hostName);
  path[at] = '\0';
}

void JsonListing::entryWritten(const EntryWritten& written) {
  Entry* e = entryOfSlot(written.slot);
  if (e == nullptr) return;
  char number[8] = {};
  if (subFolders_) {
    // Three digits, as the folders are named: image 7 gives "007". Without numbered folders the
    // text stays empty and hostPath leaves out the slash too.
    number[0] = static_cast<char>('0' + number_ / 100 % 10);
    number[1] = static_cast<char>('0' + number_ / 10 % 10);
    number[2] = static_cast<char>('0' + number_ % 10);
  }
  hostPath(number, written.hostName, e->path, sizeof e->path);
  e->written = true;
  e->clusters = written.clusters;
  e->clustersRead = written.clustersRead;
  for (std::int32_t k = 0; k < written.clusters && k < diskfs::kMaxClusters; ++k) {
    // One bit per cluster, set when it did not arrive whole: cluster 70 is bit 6 of word 1.
    // Clusters past kMaxClusters have no bit.
    if (!diskfs::arrivedWhole(written.arrived[k])) e->missing[k / 64] |= std::uint64_t{1} << (k % 64);
  }
}

void JsonListing::textPiece(void* listing, const char* bytes, std::size_t length) {
  static_cast<JsonListing*>(listing)->keepText(bytes, length);
}

void JsonListing::keepText(const char* bytes, std::size_t length) {
  // Past the storage a text is cut; no message of an image comes near it.
  if (length > kTextSize - textUsed_) length = kTextSize - textUsed_;
  // After the cut textUsed_ never passes kTextSize, so the unsigned subtraction cannot wrap; once
  // the storage is full, nothing more is copied.
  std::memcpy(text_ + textUsed_, bytes, length);
  textUsed_ += length;
}

void JsonListing::problem(const Problem& problem) {
  const ProblemKindInfo& info = kindInfo(problem.kind);
  // A problem of the file, or of the image where no image is at hand (the
  // --output folder that cannot be entered).
  if (info.scope == ProblemScope::File || (info.scope == ProblemScope::Image && problem.image < 0)) {
    ++problems_;
    // The total counts problems that no longer fit the list. The kept ones are put into words only
    // in summary, so whatever they point to must last until then.
    if (fileProblemCount_ < kMaxFileProblems) fileProblems_[fileProblemCount_++] = problem;
    return;
  }
  if (!inImage_ || recordedCount_ == kMaxProblems) return;
  Recorded& r = recorded_[recordedCount_++];
  r.kind = problem.kind;
  r.first = problem.first;
  r.second = problem.second;
  r.earlierPath[0] = '\0';
  r.target = -1;
  ++problems_;
  // Its text as --utf8 gives it, the system's reasons in UTF-8.
  r.text = textUsed_;
  messageText_.start(NameForm::Decoded, textPiece, this);
  describe(problem, messageText_);
  // Part of the message may already have come through textPiece; this adds what is still in the
  // buffer. The length is then taken from how far the storage has grown, which covers both.
  keepText(messageText_.bytes(), messageText_.length());
  r.length = textUsed_ - r.text;

  if (problem.kind == ProblemKind::CannotEnterDirectory) {
    // The image's files are written nowhere.
    for (std::int32_t k = 0; k < entryCount_; ++k) entryList_[k].written = false;
    // The target stays -1, which puts the problem into the image's own object.
    return;
  }
  Entry* entry = problem.slot >= 0 ? entryOfSlot(problem.slot) : nullptr;
  // The entry's index in entryList_, the number that writeEntry computes again to find its
  // problems.
  if (entry != nullptr) r.target = static_cast<std::int32_t>(entry - entryList_);
  // A file that could not be put into its folder once the run went on is
  // not there.
  bool lost = problem.kind == ProblemKind::CannotWrite || problem.kind == ProblemKind::IsInputFile;
  // The failure can be reported after entryWritten has set the flag, so it is taken back here.
  if (entry != nullptr && lost) entry->written = false;
  if (problem.kind == ProblemKind::Replaces) {
    hostPath(problem.earlierFolder, problem.earlierHostName, r.earlierPath, sizeof r.earlierPath);
    // An earlier entry of this image has lost its file.
    Entry* earlier = problem.first == number_ ? entryOfSlot(problem.earlierSlot) : nullptr;
    // For this kind, first is the number of the image that wrote the earlier file. It has to match
    // before the slot is used, since slots are looked up only among the current image's entries.
    if (earlier != nullptr && earlier != entry) earlier->written = false;
  }
}

void JsonListing::writeProblem(TextLine& line, const Recorded& r) const {
  const ProblemKindInfo& info = kindInfo(r.kind);
  line.add("{\"kind\":\"").add(info.name).add("\"");
  if (info.first != nullptr) addKey(line, info.first, r.first);
  if (info.second != nullptr) addKey(line, info.second, r.second);
  if (r.kind == ProblemKind::Replaces) {
    line.add(",\"earlier_path\":");
    addStringOrNull(line, r.earlierPath);
  }
  line.add(",\"message\":");
  addJsonString(line, text_ + r.text, r.length);
  line.add("}");
}

void JsonListing::imageEnds(bool picked) {
  // Lets summary call this without harm when the last image has already been closed.
  if (!inImage_) return;
  inImage_ = false;
  bool missing = directory_.state == diskfs::DirectoryState::Missing;
  bool incomplete = directory_.state == diskfs::DirectoryState::Incomplete;
  // An image from which nothing was picked still gets its object when its directory is missing or
  // has a gap.
  if (!picked && !missing && !incomplete) return;

  ++images_;
  TextLine& line = out_->listingLine();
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
  addKey(line, "entries_read", directory_.entriesRead);
  line.add(",\"problems\":[");
  bool first = true;
  for (std::int32_t k = 0; k < recordedCount_; ++k) {
    // Problems that belong to an entry are left for that entry's object.
    if (recorded_[k].target != -1) continue;
    if (!first) line.add(",");
    first = false;
    writeProblem(line, recorded_[k]);
  }
  line.add("]}\n");
  out_->sendListingLine();
  // Sent after the image's line is out, because each entry builds its own line on the same output.
  for (std::int32_t e = 0; e < entryCount_; ++e) writeEntry(entryList_[e]);
}

void JsonListing::writeEntry(const Entry& entry) {
  ++entries_;
  if (entry.written) ++written_;
  TextLine& l = out_->listingLine();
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
  // Tells whether the entry was ever reported as written. One that lost its file afterwards shows
  // a null path and written false, but keeps its cluster counts.
  bool made = entry.path[0] != '\0';
  f.text(",\"clusters\":").number(made ? entry.clusters : 0);
  f.text(",\"clusters_read\":").number(made ? entry.clustersRead : 0).text(",\"missing_clusters\":[");
  if (made) writeMissing(f, entry);
  f.text("],\"problems\":[");
  f.line();
  bool firstProblem = true;
  // Works only for an element of entryList_ itself; a copy of the entry would give a meaningless
  // index.
  std::int32_t index = static_cast<std::int32_t>(&entry - entryList_);
  for (std::int32_t k = 0; k < recordedCount_; ++k) {
    if (recorded_[k].target != index) continue;
    if (!firstProblem) l.add(",");
    firstProblem = false;
    writeProblem(l, recorded_[k]);
  }
  l.add("]}\n");
  out_->sendListingLine();
}

// The clusters not arrived whole as ranges of absolute cluster numbers,
// both ends included, in order.
void JsonListing::writeMissing(Fields& f, const Entry& entry) {
  auto missing = [&entry](std::int32_t k) { return (entry.missing[k / 64] >> (k % 64) & 1) != 0; };
  std::int32_t count = entry.clusters < diskfs::kMaxClusters ? entry.clusters : diskfs::kMaxClusters;
  bool first = true;
  for (std::int32_t k = 0; k < count;) {
    // A whole word of clusters that arrived is passed at once.
    if (k % 64 == 0 && entry.missing[k / 64] == 0) {
      // May step past count, which simply ends the loop.
      k += 64;
      continue;
    }
    if (!missing(k)) {
      ++k;
      continue;
    }
    // Stretches the range over neighbouring missing clusters. With first cluster 100 and clusters
    // 3 to 5 missing, the output is [103,105] and the search goes on at 6.
    std::int32_t end = k;
    while (end + 1 < count && missing(end + 1)) ++end;
    if (!first) f.text(",");
    first = false;
    // Widened before the addition, so that it is done in 64 bits.
    f.text("[").number(static_cast<std::int64_t>(entry.first) + k).text(",");
    f.number(static_cast<std::int64_t>(entry.first) + end).text("]");
    k = end + 1;
  }
}

namespace {

// The text of a problem of the file, made for the JSON string it goes
// into, as long as it is.
void fileTextPiece(void* string, const char* bytes, std::size_t length) {
  static_cast<JsonString*>(string)->add(bytes, length);
}

}  // namespace

void JsonListing::summary(int status) {
  // An image still open is closed first, as if picked, so that its objects come before the summary
  // and its entries are in the totals.
  imageEnds(true);
  TextLine& line = out_->listingLine();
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
  for (std::int32_t k = 0; k < fileProblemCount_; ++k) {
    const Problem& p = fileProblems_[k];
    const ProblemKindInfo& info = kindInfo(p.kind);
    if (k > 0) line.add(",");
    line.add("{\"kind\":\"").add(info.name).add("\"");
    if (info.first != nullptr) addKey(line, info.first, p.first);
    line.add(",\"message\":\"");
    // The message goes straight into the line through this string, not into text_, so the limit of
    // that storage does not apply.
    JsonString text(line);
    // Names as --utf8 gives them, the system's texts in UTF-8.
    messageText_.start(NameForm::Decoded, fileTextPiece, &text);
    describe(p, messageText_);
    // Adds what fileTextPiece has not yet been given; it has to come before finish.
    text.add(messageText_.bytes(), messageText_.length());
    text.finish();
    line.add("\"}");
  }
  // Started anew without a callback, so that messageText_ no longer refers to a string that ended
  // with the loop.
  messageText_.start(NameForm::Decoded);
  line.add("]}}\n");
  out_->sendListingLine();
}

}  // namespace tool
