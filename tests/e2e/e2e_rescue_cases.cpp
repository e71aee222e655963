// End-to-end cases for reading on past damage and for files that replace
// one another: a table of damaged files, a table of damaged directories,
// and the same name written twice in one run, with and without -d, with
// names that only a case-blind host takes for one, and under --list.
#include "e2e/e2e_case.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace e2e {

namespace {

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Lays the records of track last of all, after every other track, with the
// track table still naming each track's own records. Returns where they
// start in the built image.
std::size_t layLast(Image& image, int track) {
  int top = image.tracks.rbegin()->first;
  std::map<int, fixture::Track> laid;
  for (const auto& [index, records] : image.tracks) {
    if (index < track) laid[index] = records;
    if (index > track) laid[index - 1] = records;
  }
  laid[top] = image.tracks[track];
  image.tracks = laid;
  Bytes once = fixture::build(image);
  auto at = [&](int index) { return le32(once, 0x20 + 4 * static_cast<std::size_t>(index)); };
  image.trackOffsets[track] = at(top);
  for (int k = track + 1; k <= top; ++k) image.trackOffsets[k] = at(k - 1);
  return at(top);
}

// ---- Damaged files -------------------------------------------------------

// One file, F.BIN, from cluster 10 on (track 2, sector 1), a letter for
// each of its clusters:
//   P  present
//   M  missing: its record is gone
//   S  short: its record holds 512 bytes
//   C  behind a count field: the record before it says that the track
//      ends there (the first C of a track, at a sector beyond 1)
//   T  its whole track is missing from the track table
//   E  cut by the end of the D88 file 100 bytes into its data; its track is
//      laid last in the file, after the tracks of the clusters that follow
// and a letter for each cluster of the host file:
//   D  the disk's 1024 bytes
//   H  the disk's first 512 bytes, then zeros
//   e  the disk's first 100 bytes, then zeros
//   0  zeros
// An empty host file is none.
struct DamagedFile {
  std::string name;
  std::string clusters;
  std::string file;
  std::string message;  // after "000/F.BIN: "
};

constexpr int kFirst = 10;

Case damagedFileCase(const DamagedFile& d) {
  const Bytes content = pattern(900, 1024 * d.clusters.size());
  LayoutDisk layout("DISK");
  layout.file("F.BIN", kFirst, content).endMarker();
  Image image = layout.image();
  std::size_t cutAt = 0;
  int cutTrack = -1;
  for (std::size_t k = 0; k < d.clusters.size(); ++k) {
    int cluster = kFirst + static_cast<int>(k);
    int track = cluster / 5;
    auto r = static_cast<std::uint8_t>(cluster % 5 + 1);
    switch (d.clusters[k]) {
      case 'M':
        image.track(track).remove(r);
        break;
      case 'S':
        image.track(track).sector(r).data.resize(512);
        break;
      case 'C':
        if (d.clusters[k - 1] != 'C') image.track(track).sector(static_cast<std::uint8_t>(r - 1)).count = r - 1;
        break;
      case 'T':
        image.trackOffsets[track] = 0;
        break;
      case 'E':
        cutTrack = track;
        cutAt = (r - 1) * (16 + 1024) + 16 + 100;
        break;
      default:
        break;
    }
  }
  Bytes d88;
  if (cutTrack >= 0) {
    cutAt += layLast(image, cutTrack);
    d88 = fixture::build(image);
    d88.resize(cutAt);
  } else {
    d88 = fixture::build(image);
  }
  Bytes host;
  for (std::size_t k = 0; k < d.file.size(); ++k) {
    Bytes one(content.begin() + static_cast<std::ptrdiff_t>(1024 * k),
              content.begin() + static_cast<std::ptrdiff_t>(1024 * (k + 1)));
    std::size_t keep = d.file[k] == 'D' ? 1024 : d.file[k] == 'H' ? 512 : d.file[k] == 'e' ? 100 : 0;
    std::fill(one.begin() + static_cast<std::ptrdiff_t>(keep), one.end(), 0);
    host.insert(host.end(), one.begin(), one.end());
  }
  Files files;
  if (!host.empty()) files.push_back({"F.BIN", host});
  return makeCase("DamagedFile" + d.name, [d88] { return d88; }, {"{in}"},
                  header("DISK", "000") +
                      line("F.BIN", kFirst / 5, kFirst % 5 + 1, static_cast<unsigned>(1024 * d.clusters.size())),
                  d.message.empty() ? "" : says("000/F.BIN: " + d.message), d.message.empty() ? 0 : 3,
                  filesIn("000", files));
}

const std::vector<DamagedFile> kDamagedFiles = {
    {"Whole", "PPPPPP", "DDDDDD", ""},
    {"FirstMissing", "MPPPPP", "", "not extracted: first cluster 10 cannot be read"},
    {"FirstShort", "SPPPPP", "", "not extracted: first cluster 10 cannot be read"},
    {"SecondMissing", "PMPPPPPPPP", "D0DDDDDDDD", "incomplete: 9 of 10 clusters read"},
    {"SecondShort", "PSPPPPPPPP", "DHDDDDDDDD", "incomplete: 9 of 10 clusters read"},
    {"MiddleMissingAndShort", "PPMSMPP", "DD0H0DD", "incomplete: 4 of 7 clusters read"},
    {"LastMissing", "PPPM", "DDD0", "incomplete: 3 of 4 clusters read"},
    {"LastShort", "PPPS", "DDDH", "incomplete: 3 of 4 clusters read"},
    {"CountFieldEndsTrackEarly", "PPPCCPPPPP", "DDD00DDDDD", "incomplete: 8 of 10 clusters read"},
    {"MissingTrackOfSeveral", "PPPPPTTTTTPPPPPPP", "DDDDD00000DDDDDDD", "incomplete: 12 of 17 clusters read"},
    {"CutByEndOfFileWithLaterClustersEarlier", "PPEMMPPPP", "DDe00DDDD", "incomplete: 6 of 9 clusters read"},
};

// ---- Damaged directories ---------------------------------------------------

// Files D0 to D(files - 1), one cluster each, and the end marker after
// them; sectors 4 and 5 of track 0 as letters:
//   P  present
//   M  missing
//   S  short: 100 bytes, six whole entries and four bytes of the seventh
//   E  cut by the end of the D88 file 100 bytes into its data; track 0 is
//      laid last in the file, after the data tracks
// and the files listed, as ranges of their numbers.
struct DamagedDirectory {
  std::string name;
  int files;
  char sector4, sector5;
  std::vector<std::pair<int, int>> listed;  // first and last, included
  std::string message;                      // after "image 000: "
};

Case damagedDirectoryCase(const DamagedDirectory& d) {
  LayoutDisk layout("DISK");
  auto content = [](int k) { return text("file " + std::to_string(k)); };
  for (int k = 0; k < d.files; ++k) layout.file("D" + std::to_string(k), 5 + k, content(k));
  layout.endMarker();
  Image image = layout.image();
  std::size_t cutAt = 0;
  for (const auto& [r, state] : {std::pair<std::uint8_t, char>{4, d.sector4}, {5, d.sector5}}) {
    if (state == 'M') image.track(0).remove(r);
    if (state == 'S') image.track(0).sector(r).data.resize(100);
    if (state == 'E') cutAt = (r - 1) * (16 + 256) + 16 + 100;
  }
  Bytes d88;
  if (cutAt > 0) {
    cutAt += layLast(image, 0);
    d88 = fixture::build(image);
    d88.resize(cutAt);
  } else {
    d88 = fixture::build(image);
  }
  std::string listing = header("DISK", "000");
  Files files;
  for (const auto& [from, to] : d.listed) {
    for (int k = from; k <= to; ++k) {
      listing += line("D" + std::to_string(k), (5 + k) / 5, (5 + k) % 5 + 1, 0x400);
      files.push_back({"D" + std::to_string(k), padToClusters(content(k))});
    }
  }
  return makeCase("DamagedDirectory" + d.name, [d88] { return d88; }, {"{in}"}, listing,
                  d.message.empty() ? "" : says("image 000: " + d.message), d.message.empty() ? 0 : 3,
                  filesIn("000", files));
}

const std::vector<DamagedDirectory> kDamagedDirectories = {
    {"Whole", 40, 'P', 'P', {{0, 39}}, ""},
    {"Sector4Missing", 40, 'M', 'P', {{0, 15}, {32, 39}}, "directory incomplete: 32 of 48 entries read"},
    {"Sector5Missing", 40, 'P', 'M', {{0, 31}}, "directory incomplete: 32 of 48 entries read"},
    {"BothMissing", 40, 'M', 'M', {{0, 15}}, "directory incomplete: 16 of 48 entries read"},
    {"Sector4Short", 40, 'S', 'P', {{0, 21}, {32, 39}}, "directory incomplete: 38 of 48 entries read"},
    {"Sector5Short", 40, 'P', 'S', {{0, 37}}, "directory incomplete: 38 of 48 entries read"},
    {"BothShort", 40, 'S', 'S', {{0, 21}, {32, 37}}, "directory incomplete: 28 of 48 entries read"},
    {"Sector4ShortSector5Missing", 40, 'S', 'M', {{0, 21}}, "directory incomplete: 22 of 48 entries read"},
    // The end marker is entry 34, in the short sector's first 96 bytes:
    // nothing is hidden.
    {"ShortSectorHoldsEndMarker", 34, 'P', 'S', {{0, 33}}, ""},
    // The end marker is entry 20, in sector 4's first 96 bytes: what did not
    // arrive comes after it.
    {"ShortSector4HoldsEndMarker", 20, 'S', 'M', {{0, 19}}, ""},
    {"Sector5CutByEndOfFile", 40, 'P', 'E', {{0, 37}}, "directory incomplete: 38 of 48 entries read"},
    {"Sector4CutByEndOfFile", 40, 'E', 'P', {{0, 21}}, "directory incomplete: 22 of 48 entries read"},
};

// ---- Files that replace files of the same run ------------------------------

const Bytes kOne = text("first copy, the longest of them\r\n");
const Bytes kTwo = text("second copy\r\n");
const Bytes kThree = text("third\r\n");

std::string replaces(const std::string& path, const std::string& earlier, const std::string& image) {
  return says(path + ": replaces " + earlier + " from image " + image + ", written before in this run");
}

}  // namespace

void addRescueCases(std::vector<Case>& cases) {
  for (const DamagedFile& d : kDamagedFiles) cases.push_back(damagedFileCase(d));
  for (const DamagedDirectory& d : kDamagedDirectories) cases.push_back(damagedDirectoryCase(d));

  // ---- The same name twice in one image, and under --list --------------
  {
    Image disk = LayoutDisk("DISK").file("TWIN.TXT", 10, kOne).file("OTHER.TXT", 11, kThree)
                     .file("TWIN.TXT", 12, kTwo).file("TWIN.TXT", 13, kThree).endMarker().image();
    std::string listing = header("DISK", "000") + line("TWIN.TXT", 2, 1, 0x400) + line("OTHER.TXT", 2, 2, 0x400) +
                          line("TWIN.TXT", 2, 3, 0x400) + line("TWIN.TXT", 2, 4, 0x400);
    // With three, each later one names the latest before it.
    std::string err = replaces("000/TWIN.TXT", "000/TWIN.TXT", "000") + replaces("000/TWIN.TXT", "000/TWIN.TXT", "000");
    cases.push_back(makeCase("SameNameThriceInOneImage", built({disk}), {"{in}"}, listing, err, 3,
                             filesIn("000", {{"TWIN.TXT", padToClusters(kThree)}, {"OTHER.TXT", padToClusters(kThree)}})));
    cases.push_back(makeCase("SameNameThriceInOneImageListed", built({disk}), {"--list", "{in}"}, listing, err, 3, {}));
  }

  // ---- -d across three images, and under --list --------------------------
  {
    std::vector<Image> disks = {LayoutDisk("A").file("SAME.TXT", 5, kOne).file("ONLY0.TXT", 6, kThree).endMarker().image(),
                                LayoutDisk("B").file("SAME.TXT", 7, kTwo).endMarker().image(),
                                LayoutDisk("C").file("ONLY2.TXT", 8, kTwo).file("SAME.TXT", 9, kThree).endMarker().image()};
    std::string listing = line("SAME.TXT", 1, 1, 0x400) + line("ONLY0.TXT", 1, 2, 0x400) + line("SAME.TXT", 1, 3, 0x400) +
                          line("ONLY2.TXT", 1, 4, 0x400) + line("SAME.TXT", 1, 5, 0x400);
    std::string err = replaces("SAME.TXT", "SAME.TXT", "000") + replaces("SAME.TXT", "SAME.TXT", "001");
    cases.push_back(makeCase("SwitchDAcrossThreeImagesSaysEachReplacement", built(disks), {"{in}", "-d"}, listing, err, 3,
                             filesIn("", {{"SAME.TXT", padToClusters(kThree)},
                                          {"ONLY0.TXT", padToClusters(kThree)},
                                          {"ONLY2.TXT", padToClusters(kTwo)}})));
    cases.push_back(makeCase("SwitchDAcrossThreeImagesListed", built(disks), {"--list", "{in}", "-d"}, listing, err, 3, {}));
    // In numbered folders the same names are three files.
    std::string folders = header("A", "000") + line("SAME.TXT", 1, 1, 0x400) + line("ONLY0.TXT", 1, 2, 0x400) +
                          header("B", "001") + line("SAME.TXT", 1, 3, 0x400) + header("C", "002") +
                          line("ONLY2.TXT", 1, 4, 0x400) + line("SAME.TXT", 1, 5, 0x400);
    cases.push_back(makeCase("NumberedFoldersKeepEveryCopy", built(disks), {"--list", "{in}"}, folders, "", 0, {}));
  }

  // ---- Numbered folders that are one folder -----------------------------------
  {
    // 001 is a link to 000: the host finds image 000's file in the way of
    // image 001's, although the names are in different folders.
    // So it is when 000 is there before the run, and when the run makes it
    // new (the link leads nowhere until then).
    std::vector<Image> disks = {LayoutDisk("A").file("SAME.TXT", 5, kOne).endMarker().image(),
                                LayoutDisk("B").file("SAME.TXT", 7, kTwo).endMarker().image()};
    for (bool there : {true, false}) {
      Case c = makeCase(there ? "LinkedNumberedFolderSaysReplacement" : "LinkToNewNumberedFolderSaysReplacement",
                        built(disks), {"{in}"},
                        header("A", "000") + line("SAME.TXT", 1, 1, 0x400) + header("B", "001") +
                            line("SAME.TXT", 1, 3, 0x400),
                        replaces("001/SAME.TXT", "000/SAME.TXT", "000"), 3,
                        merge(filesIn("000", {{"SAME.TXT", padToClusters(kTwo)}}), {{"001", link("000")}}));
      c.setup = [there](const std::string& run) {
        if (there) std::filesystem::create_directory(run + "/000");
        std::filesystem::create_directory_symlink("000", run + "/001");
      };
      c.nativeOnly = true;  // Wine's links to folders are not Windows' own
      cases.push_back(c);
    }
  }

  // ---- A replacement whose new file cannot be written ----------------------
  {
    // The new file is written under a name of its own and put in place only
    // once whole: when it cannot be written, the earlier file keeps its
    // name and its bytes, and only the failure is said.
    Image disk = LayoutDisk("DISK").file("TWIN.TXT", 10, kOne).file("TWIN.TXT", 11, kTwo).endMarker().image();
    Case c = makeCase("ReplacementThatCannotBeWrittenKeepsTheEarlier", built({disk}), {"{in}", "-d"},
                      line("TWIN.TXT", 2, 1, 0x400) + line("TWIN.TXT", 2, 2, 0x400),
                      says("cannot write TWIN.TXT: No space left on device"), 2,
                      filesIn("", {{"TWIN.TXT", padToClusters(kOne)}}));
    c.faults = "write-fails:2";
    cases.push_back(c);
  }

  // ---- A file there before the run is replaced without a word ------------
  {
    Image disk = LayoutDisk("DISK").file("OLD.TXT", 10, kTwo).endMarker().image();
    Case c = makeCase("FileFromBeforeTheRunIsReplacedSilently", built({disk}), {"{in}", "-d"},
                      line("OLD.TXT", 2, 1, 0x400), "", 0, filesIn("", {{"OLD.TXT", padToClusters(kTwo)}}));
    c.setup = [](const std::string& run) { fixture::writeFile(run + "/OLD.TXT", text("from before")); };
    cases.push_back(c);
  }

  // ---- A refused name reads only its first cluster ---------------------------
  {
    // Two entries over clusters 5 to 819 whose names are refused, and a
    // place in the middle of the disk that cannot be read: only the first
    // cluster decides what is said, so the failing place is never read.
    // Two empty disks after it make the file too large to be read whole.
    LayoutDisk layout("DISK");
    layout.entry("a/b", 5, 819).entry("..", 5, 819).endMarker().formatTracksUpTo(163);
    Image empty = LayoutDisk("EMPTY").endMarker().formatTracksUpTo(163).image();
    Bytes d88 = fixture::build({layout.image(), empty, empty});
    std::size_t failing = trackStart(d88, 0, 100) + 16;
    Case c = makeCase("RefusedNamesReadOnlyTheirFirstCluster", [d88] { return d88; }, {"{in}"},
                      header("DISK", "000") + line("a/b", 1, 1, 815 * 1024) + line("..", 1, 1, 815 * 1024) +
                          header("EMPTY", "001") + header("EMPTY", "002"),
                      says("000/a/b: not extracted: not a plain file name") +
                          says("000/..: not extracted: not a plain file name"),
                      3, merge(filesIn("000", {}), merge(filesIn("001", {}), filesIn("002", {}))));
    c.faults = "read-fails:" + std::to_string(failing);
    cases.push_back(c);
  }

  // ---- Names that differ only in case ---------------------------------------
  {
    Image disk = LayoutDisk("DISK").file("readme", 10, kOne).file("README", 11, kTwo).file("Readme", 12, kThree)
                     .endMarker().image();
    std::string listing = line("readme", 2, 1, 0x400) + line("README", 2, 2, 0x400) + line("Readme", 2, 3, 0x400);
    // Listing only, the names' bytes differ: nothing is said on any host.
    cases.push_back(makeCase("NamesDifferingInCaseListed", built({disk}), {"--list", "{in}", "-d"}, listing, "", 0, {}));
    if (windowsHost()) {
      // Windows takes them for one name: the host finds each earlier file
      // in the way. Which spelling the file keeps is the host's affair.
      Case c = makeCase("NamesDifferingInCaseReplaceOnCaseBlindHost", built({disk}), {"{in}", "-d"}, listing,
                        replaces("README", "readme", "000") + replaces("Readme", "README", "000"), 3,
                        filesIn("", {{"readme", padToClusters(kThree)}}));
      c.otherTrees = {filesIn("", {{"README", padToClusters(kThree)}}), filesIn("", {{"Readme", padToClusters(kThree)}})};
      cases.push_back(c);
    } else {
      // A case-sensitive file system holds three files; nothing is replaced.
      cases.push_back(makeCase("NamesDifferingInCaseAreThreeFiles", built({disk}), {"{in}", "-d"}, listing, "", 0,
                               filesIn("", {{"readme", padToClusters(kOne)},
                                            {"README", padToClusters(kTwo)},
                                            {"Readme", padToClusters(kThree)}})));
    }
  }

  // A file system that ignores case, as macOS and Windows have by default,
  // made here by the fault build: "ab.txt" and "AB.TXT" are one file. The
  // second entry finds the first one's file in its way, which only its
  // identity tells, in a new numbered folder, in one that was there, and in
  // the working folder.
  {
    Image disk = LayoutDisk("DISK").file("ab.txt", 10, kOne).file("AB.TXT", 11, kTwo).endMarker().image();
    for (const auto& [name, args, there, folder] :
         std::vector<std::tuple<std::string, std::vector<std::string>, bool, std::string>>{
             {"CaseBlindHostReplacesInNewFolder", {"{in}"}, false, "000"},
             {"CaseBlindHostReplacesInFolderThatWasThere", {"{in}"}, true, "000"},
             {"CaseBlindHostReplacesInWorkingFolder", {"{in}", "-d"}, false, ""}}) {
      std::string prefix = folder.empty() ? "" : folder + "/";
      std::string listing = (folder.empty() ? "" : header("DISK", folder)) + line("ab.txt", 2, 1, 0x400) +
                            line("AB.TXT", 2, 2, 0x400);
      Case c = makeCase(name, built({disk}), args, listing, replaces(prefix + "AB.TXT", prefix + "ab.txt", "000"), 3,
                        filesIn(folder, {{"AB.TXT", padToClusters(kTwo)}}));
      c.faults = "fold-case:1";
      if (there) c.setup = [](const std::string& run) { std::filesystem::create_directories(run + "/000"); };
      cases.push_back(c);
    }
  }

  // ---- One character of two codes ---------------------------------------------
  {
    // 87 54 (NEC) and FA 4A (IBM) are both the Roman numeral one in code
    // page 932.
    const std::string nec = "\x87\x54.TXT", ibm = "\xFA\x4A.TXT";
    Image disk = LayoutDisk("DISK").file(nec, 10, kOne).file(ibm, 11, kTwo).endMarker().image();
    std::string listing = line(nec, 2, 1, 0x400) + line(ibm, 2, 2, 0x400);
    cases.push_back(makeCase("CharacterOfTwoCodesListed", built({disk}), {"--list", "{in}", "-d"}, listing, "", 0, {}));
    if (windowsHost()) {
      // Wine keeps the name in UTF-8 on the Linux side.
      cases.push_back(makeCase("CharacterOfTwoCodesReplacesOnWindows", built({disk}), {"{in}", "-d"}, listing,
                               replaces(ibm, nec, "000"), 3,
                               filesIn("", {{"\xE2\x85\xA0.TXT", padToClusters(kTwo)}})));
    } else {
      cases.push_back(makeCase("CharacterOfTwoCodesIsTwoFilesHere", built({disk}), {"{in}", "-d"}, listing, "", 0,
                               filesIn("", {{nec, padToClusters(kOne)}, {ibm, padToClusters(kTwo)}})));
    }
  }
}

}  // namespace e2e
