// The end-to-end cases: each names a disk set, a command line and the
// exact output and tree the run must produce.
#include "e2e/e2e_case.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <utility>

namespace e2e {

namespace {

namespace fs = std::filesystem;


// Two disks of the tool's layout, with text and binary files.
const Bytes kReadme = text("HELLO FROM DISK ONE\r\n");
const Bytes kGame = pattern(1, 3000);
const Bytes kData = pattern(2, 1024);
const Bytes kNotes = text("second disk\r\n");

fixture::Image diskOne() {
  return LayoutDisk("DISK ONE").file("README.TXT", 10, kReadme).file("GAME.BIN", 13, kGame)
      .endMarker().image();
}

fixture::Image diskTwo() {
  return LayoutDisk("DISK TWO").file("DATA.BIN", 10, kData).file("NOTES.TXT", 11, kNotes)
      .endMarker().image();
}

Bytes twoDisks() { return fixture::build({diskOne(), diskTwo()}); }

std::string twoDisksListing() {
  return header("DISK ONE", "000") + line("README.TXT", 2, 1, 0x400) + line("GAME.BIN", 2, 4, 0xC00) +
         header("DISK TWO", "001") + line("DATA.BIN", 2, 1, 0x400) + line("NOTES.TXT", 2, 2, 0x400);
}

Tree twoDisksTree() {
  return merge(filesIn("000", {{"README.TXT", padToClusters(kReadme)}, {"GAME.BIN", padToClusters(kGame)}}),
               filesIn("001", {{"DATA.BIN", kData}, {"NOTES.TXT", padToClusters(kNotes)}}));
}

// A set of small disks, disk i named "DISK i" with one file FILE.TXT at
// cluster 5 that says which disk it came from.
Bytes numberedFile(int i) { return padToClusters(text("disk " + std::to_string(i) + "\r\n")); }

Image numberedDisk(int i) {
  return LayoutDisk("DISK " + std::to_string(i)).file("FILE.TXT", 5, numberedFile(i)).endMarker().image();
}

std::vector<Image> numberedDisks(int count) {
  std::vector<Image> disks;
  for (int i = 0; i < count; ++i) disks.push_back(numberedDisk(i));
  return disks;
}

std::string numberedListing(int i) {
  return header("DISK " + std::to_string(i), folderName(i)) + line("FILE.TXT", 1, 1, 0x400);
}

Tree numberedTree(int i) { return filesIn(folderName(i), {{"FILE.TXT", numberedFile(i)}}); }

// One disk named "DISK" unpacked into 000: the listing lines under its
// header, the files the folder must hold, and the messages with their exit
// status where the disk is damaged.
Case oneDisk(std::string name, const Image& disk, const std::string& listing, const Files& files,
             const std::string& err = "", int status = 0) {
  return makeCase(std::move(name), built({disk}), {"{in}"}, header("DISK", "000") + listing, err,
                  err.empty() ? status : 3, filesIn("000", files));
}

// Fills clusters first, first + 1, … with the content, one 1024-byte piece each.
LayoutDisk& withClusters(LayoutDisk& disk, int first, const Bytes& content) {
  Bytes padded = padToClusters(content);
  for (std::size_t k = 0; k < padded.size() / 1024; ++k) {
    auto from = padded.begin() + static_cast<std::ptrdiff_t>(1024 * k);
    disk.cluster(first + static_cast<int>(k), Bytes(from, from + 1024));
  }
  return disk;
}

void writeText(const fs::path& path, const std::string& s) { std::ofstream(path, std::ios::binary) << s; }

// A filler that leaves non-zero bytes in the extraction buffer, so that
// later files show that undelivered bytes are zero, not left-overs.
const Bytes kFiller = pattern(40, 5 * 1024);

}  // namespace

void addCoreCases(std::vector<Case>& cases) {
  // ---- Main paths -------------------------------------------------------

  cases.push_back(makeCase("TwoDisksIntoNumberedFolders", twoDisks, {"{in}"}, twoDisksListing(), "", 0,
                           twoDisksTree()));

  cases.push_back(makeCase("SwitchDPutsAllFilesInWorkingFolder", twoDisks, {"{in}", "-d"},
                   line("README.TXT", 2, 1, 0x400) + line("GAME.BIN", 2, 4, 0xC00) +
                       line("DATA.BIN", 2, 1, 0x400) + line("NOTES.TXT", 2, 2, 0x400),
                   "", 0,
                   {{"README.TXT", file(padToClusters(kReadme))},
                    {"GAME.BIN", file(padToClusters(kGame))},
                    {"DATA.BIN", file(kData)},
                    {"NOTES.TXT", file(padToClusters(kNotes))}}));

  // ---- Command line -----------------------------------------------------

  cases.push_back(makeCase("NoArgumentGivesUsage", nullptr, {}, "", kUsage, 1, {}));
  cases.push_back(makeCase("FourArgumentsGiveUsage", twoDisks, {"{in}", "a", "b", "c"}, "", kUsage, 1, {}));
  // The Japanese line, then the host's reason.
  cases.push_back(makeCase("MissingFileGivesOpenFailure", nullptr, {"{in}"}, "",
                           openFailure("../in.d88", hostText("No such file or directory", WindowsError::FileNotFound)), 1, {}));
  cases.push_back(makeCase("FolderAsPathGivesOpenFailure", twoDisks, {".."}, "",
                           openFailure("..", hostText("Is a directory", WindowsError::AccessDenied)), 1, {}));

  // The switch counts only as the second of exactly two arguments, spelt
  // exactly "-d"; otherwise every image gets its folder.
  // The arguments that this leaves out are named first.
  for (const auto& [name, args, err] : std::vector<std::tuple<std::string, std::vector<std::string>, std::string>>{
           {"SwitchInCapitalsIsNotRecognised", {"{in}", "-D"}, ignored("-D")},
           {"SwitchBeforeThirdArgumentIsIgnored", {"{in}", "-d", "extra"}, ignored("-d") + ignored("extra")},
           {"ThirdArgumentIsIgnored", {"{in}", "x", "y"}, ignored("x") + ignored("y")}}) {
    cases.push_back(makeCase(name, twoDisks, args, twoDisksListing(), err, 0, twoDisksTree()));
  }

  // The first argument is always the path: "-d" first names a file "-d".
  cases.push_back(makeCase("SwitchFirstIsTakenAsPath", twoDisks, {"-d", "{in}"}, "",
                           ignored("../in.d88") +
                               openFailure("-d", hostText("No such file or directory", WindowsError::FileNotFound)) +
                               kHelpHint,
                           1, {}));
  {
    Case c = makeCase("SwitchFirstOpensFileNamedLikeIt", nullptr, {"-d", "{in}"}, twoDisksListing(),
                      ignored("../in.d88"), 0, merge(twoDisksTree(), {{"-d", file(twoDisks())}}));
    c.setup = [](const std::string& run) { fixture::writeFile(run + "/-d", twoDisks()); };
    cases.push_back(c);
  }

  // ---- The run over the images ------------------------------------------

  {
    std::string listing;
    Tree tree;
    for (int i = 0; i < 12; ++i) {
      listing += numberedListing(i);
      tree = merge(tree, numberedTree(i));
    }
    cases.push_back(makeCase("TwelveImagesGiveFolders000To011", built(numberedDisks(12)), {"{in}"}, listing,
                             "", 0, tree));
  }
  {
    // At most 64 images are read; the 65th is named as not read.
    std::string listing;
    Tree tree;
    for (int i = 0; i < 64; ++i) {
      listing += numberedListing(i);
      tree = merge(tree, numberedTree(i));
    }
    cases.push_back(makeCase("SixtyFiveImagesStopAt063", built(numberedDisks(65)), {"{in}"}, listing,
                             says("../in.d88: more than 64 images, the rest are not read"), 3, tree));
    // Exactly 64 images: nothing more to say.
    cases.push_back(makeCase("SixtyFourImagesAreAllRead", built(numberedDisks(64)), {"{in}"}, listing, "", 0, tree));
    // The images past the 64th are none of those --image picks.
    cases.push_back(makeCase("SixtyFiveImagesWithImageZero", built(numberedDisks(65)), {"--image=0", "{in}"},
                             numberedListing(0), "", 0, numberedTree(0)));
    // Zeros after the 64th image are padding, not a 65th.
    cases.push_back(makeCase("SixtyFourImagesPadded", [] {
      Bytes d88 = fixture::build(numberedDisks(64));
      d88.resize(d88.size() + 4096, 0);
      return d88;
    }, {"{in}"}, listing, "", 0, tree));
  }

  {
    // An existing folder is used with what it holds; a file of a name being
    // extracted is overwritten (and cut to the new length).
    Case c = makeCase("ExistingFolderIsReused", twoDisks, {"{in}"}, twoDisksListing(), "", 0,
                      merge(twoDisksTree(), {{"000/FOREIGN.TXT", file(text("kept\n"))}}));
    c.setup = [](const std::string& run) {
      fs::create_directory(run + "/000");
      writeText(run + "/000/FOREIGN.TXT", "kept\n");
      writeText(run + "/000/README.TXT", std::string(5000, 'x'));
    };
    cases.push_back(c);
  }

  {
    // With -d a name that several images hold ends with the last image's
    // copy, and each copy that replaces an earlier one says so.
    Bytes first = text("copy of disk 0"), second = text("copy of disk 1"), third = text("copy of disk 2");
    std::vector<Image> disks = {
        LayoutDisk("A").file("SAME.TXT", 5, first).file("ONLY0.TXT", 6, text("only 0")).endMarker().image(),
        LayoutDisk("B").file("SAME.TXT", 7, second).endMarker().image(),
        LayoutDisk("C").file("SAME.TXT", 9, third).endMarker().image()};
    cases.push_back(makeCase("SwitchDLastCopyWins", built(disks), {"{in}", "-d"},
                             line("SAME.TXT", 1, 1, 0x400) + line("ONLY0.TXT", 1, 2, 0x400) +
                                 line("SAME.TXT", 1, 3, 0x400) + line("SAME.TXT", 1, 5, 0x400),
                             says("SAME.TXT: replaces SAME.TXT from image 000, written before in this run") +
                                 says("SAME.TXT: replaces SAME.TXT from image 001, written before in this run"),
                             3,
                             filesIn("", {{"SAME.TXT", padToClusters(third)},
                                          {"ONLY0.TXT", padToClusters(text("only 0"))}})));
  }

  // Files too short for one image header hold no image: no output, one
  // message.
  for (const auto& [name, length] :
       std::vector<std::pair<std::string, std::size_t>>{{"EmptyFileHoldsNoImage", 0},
                                                        {"ShortFileHoldsNoImage", 687}}) {
    std::size_t keep = length;
    cases.push_back(makeCase(name, [keep] {
      Bytes d88 = twoDisks();
      d88.resize(keep);
      return d88;
    }, {"{in}"}, "", says("../in.d88: no disk image in this file"), 3, {}));
  }

  // ---- A header of disk size 0 ends the chain -----------------------------
  // No track of it can be read. Zeros are padding, said nothing of; a header
  // with more in it is said once, unless --image picks images, and --image
  // cannot pick it. The disk behind it is never found.
  {
    const Bytes zeros(100000, 0);
    auto padded = [zeros] {
      Bytes d88 = twoDisks();
      d88.insert(d88.end(), zeros.begin(), zeros.end());
      return d88;
    };
    Image zero = diskOne();
    zero.diskSize = 0;
    auto sizeZeroThird = built({diskOne(), diskTwo(), zero, diskTwo()});
    const std::string third = says("../in.d88: image 002 has disk size 0: no track of it can be read");
    const std::string twoDisksOut = twoDisksListing();
    const Tree tree = twoDisksTree();
    const Tree firstOnly = filesIn("000", {{"README.TXT", padToClusters(kReadme)}, {"GAME.BIN", padToClusters(kGame)}});
    const std::string firstOut = header("DISK ONE", "000") + line("README.TXT", 2, 1, 0x400) +
                                 line("GAME.BIN", 2, 4, 0xC00);
    for (Case c : std::vector<Case>{
             makeCase("PaddedFileIsWhole", padded, {"{in}"}, twoDisksOut, "", 0, tree),
             makeCase("PaddedFileIsWholeWithList", padded, {"--list", "{in}"}, twoDisksOut, "", 0, {}),
             makeCase("PaddedFileIsWholeWithImage", padded, {"--image=1", "{in}"}, header("DISK TWO", "001") +
                      line("DATA.BIN", 2, 1, 0x400) + line("NOTES.TXT", 2, 2, 0x400), "", 0,
                      filesIn("001", {{"DATA.BIN", kData}, {"NOTES.TXT", padToClusters(kNotes)}})),
             makeCase("PaddedFileWithImageOfPadding", padded, {"--image=2", "{in}"}, "",
                      says("image 002: not in this file"), 1, {}),
             makeCase("ZeroFileHoldsNoImage", [zeros] { return zeros; }, {"{in}"}, "",
                      says("../in.d88: no disk image in this file"), 3, {}),
             makeCase("ZeroDiskSizeEndsChain", sizeZeroThird, {"{in}"}, twoDisksOut, third, 3, tree),
             makeCase("ZeroDiskSizeEndsChainWithList", sizeZeroThird, {"--list", "{in}"}, twoDisksOut, third, 3, {}),
             makeCase("ZeroDiskSizeIsNoneOfTheImagesPicked", sizeZeroThird, {"--image=0", "{in}"}, firstOut, "", 0,
                      firstOnly),
             makeCase("ZeroDiskSizeCannotBePicked", sizeZeroThird, {"--image", "2", "{in}"}, "",
                      says("image 002: not in this file"), 1, {}),
             makeCase("ZeroDiskSizeFirstImageIsSaidAlone", built({zero, diskTwo()}), {"{in}"}, "",
                      says("../in.d88: image 000 has disk size 0: no track of it can be read"), 3, {}),
         }) {
      cases.push_back(c);
    }
  }

  {
    // The next start lies past 2^31 - 1: the chain ends without overflow.
    Image huge = diskTwo();
    huge.diskSize = 0x7FFFFFFF;
    cases.push_back(makeCase("ChainEndsPastLargestStart", built({diskOne(), huge}), {"{in}"}, twoDisksListing(),
                             "", 0, twoDisksTree()));
  }

  // ---- Only the directory bytes read are walked -------------------------

  {
    // Sector 4 missing: entries 0-15 and, read on their own, 32-47, and
    // nothing from the untouched rest of the block.
    Image disk = LayoutDisk("DISK").file("ONE.TXT", 10, text("one")).file("TWO.TXT", 11, text("two")).image();
    disk.track(0).remove(4);
    cases.push_back(oneDisk("ShortDirectoryListsOnlyWhatWasRead", disk,
                            line("ONE.TXT", 2, 1, 0x400) + line("TWO.TXT", 2, 2, 0x400),
                            {{"ONE.TXT", padToClusters(text("one"))}, {"TWO.TXT", padToClusters(text("two"))}},
                            says("image 000: directory incomplete: 32 of 48 entries read")));
  }
  // A directory sector that is missing never brings back an earlier image's
  // entries: sector 4 missing after an image of 18 files, sector 5 missing
  // after an image of 40 files.
  for (const auto& [name, missing, earlier, later] : std::vector<std::tuple<std::string, int, int, int>>{
           {"ShortDirectoryDoesNotRelistEarlierImage", 4, 18, 2},
           {"TwoSectorDirectoryDoesNotRelistEarlierImage", 5, 40, 20}}) {
    auto fileName = [](int disk, int k) { return "D" + std::to_string(disk) + "F" + std::to_string(k); };
    auto content = [](int disk, int k) {
      return padToClusters(text("disk " + std::to_string(disk) + " file " + std::to_string(k)));
    };
    LayoutDisk first("FIRST"), second("SECOND");
    std::string listing = header("FIRST", "000");
    Files firstFiles, secondFiles;
    for (int k = 0; k < earlier; ++k) {
      first.file(fileName(0, k), 5 + k, content(0, k));
      listing += line(fileName(0, k), (5 + k) / 5, k % 5 + 1, 0x400);
      firstFiles.push_back({fileName(0, k), content(0, k)});
    }
    first.endMarker();
    listing += header("SECOND", "001");
    for (int k = 0; k < later; ++k) {
      second.file(fileName(1, k), 5 + k, content(1, k));
      listing += line(fileName(1, k), (5 + k) / 5, k % 5 + 1, 0x400);
      secondFiles.push_back({fileName(1, k), content(1, k)});
    }
    // The later disk's clusters under the earlier disk's names, which a
    // relisting would extract.
    for (int k = later; k < earlier; ++k) second.cluster(5 + k, content(1, k));
    Image secondImage = second.image();
    secondImage.track(0).remove(static_cast<std::uint8_t>(missing));
    cases.push_back(makeCase(name, built({first.image(), secondImage}), {"{in}"}, listing,
                             says("image 001: directory incomplete: 32 of 48 entries read"),
                             3, merge(filesIn("000", firstFiles), filesIn("001", secondFiles))));
  }

  // ---- Bytes the disk did not deliver are zero --------------------------

  {
    // The second of three clusters is missing: its bytes are zero, the
    // third comes from the disk.
    Bytes gap = pattern(41, 3 * 1024);
    Image disk = LayoutDisk("DISK").file("FILL.BIN", 5, kFiller).file("GAP.BIN", 10, gap).image();
    disk.track(2).remove(2);
    cases.push_back(oneDisk("MissingSecondClusterLeavesZeros", disk,
                            line("FILL.BIN", 1, 1, 0x1400) + line("GAP.BIN", 2, 1, 0xC00),
                            {{"FILL.BIN", kFiller}, {"GAP.BIN", withZeros(gap, 1024, 1024)}},
                            says("000/GAP.BIN: incomplete: 2 of 3 clusters read")));
  }
  {
    // The D88 file ends 100 bytes into the third sector of a five-cluster
    // file; a file on the track after it lies wholly beyond the end.
    Bytes cut = pattern(42, 5 * 1024);
    Image disk = LayoutDisk("DISK").file("FILL.BIN", 5, kFiller).file("CUT.BIN", 10, cut)
                     .file("LOST.BIN", 15, text("lost")).image();
    Bytes d88 = fixture::build(disk);
    d88.resize(trackStart(d88, 0, 2) + 2 * (16 + 1024) + 16 + 100);
    cases.push_back(makeCase("TruncatedImageLeavesZeros", [d88] { return d88; }, {"{in}"},
                             header("DISK", "000") + line("FILL.BIN", 1, 1, 0x1400) +
                                 line("CUT.BIN", 2, 1, 0x1400) + line("LOST.BIN", 3, 1, 0x400),
                             says("000/CUT.BIN: incomplete: 2 of 5 clusters read") +
                                 says("000/LOST.BIN: not extracted: first cluster 15 cannot be read"),
                             3,
                             filesIn("000", {{"FILL.BIN", kFiller}, {"CUT.BIN", delivered(cut, 2048 + 100, 5)}})));
  }
  {
    // A third sector of 512 bytes: its bytes open the third cluster, zeros
    // follow, and the fourth cluster comes from the disk.
    Bytes shortThird = pattern(43, 4 * 1024);
    Image disk = LayoutDisk("DISK").file("FILL.BIN", 5, kFiller).file("SHORT.BIN", 10, shortThird).image();
    disk.track(2).sector(3).data.resize(512);
    cases.push_back(oneDisk("ShortThirdSectorLeavesZeros", disk,
                            line("FILL.BIN", 1, 1, 0x1400) + line("SHORT.BIN", 2, 1, 0x1000),
                            {{"FILL.BIN", kFiller}, {"SHORT.BIN", withZeros(shortThird, 2048 + 512, 512)}},
                            says("000/SHORT.BIN: incomplete: 3 of 4 clusters read")));
  }

  // ---- Every file the disk can hold, and never more --------------------

  cases.push_back(lazy("LargestFileWrittenWhole", [](std::string name) {
    // Clusters 5 to 819: every cluster a data track can address.
    Bytes huge = pattern(44, 815 * 1024);
    return oneDisk(std::move(name), LayoutDisk("DISK").file("HUGE.BIN", 5, huge).image(),
                   line("HUGE.BIN", 1, 1, 815 * 1024), {{"HUGE.BIN", huge}});
  }));
  cases.push_back(lazy("OversizedEntryCutAtBuffer", [](std::string name) {
    // Clusters 10 to 65535 declared on a disk formatted to its last track:
    // clusters 10 to 819 are read, the file is cut at 839,680 bytes, and
    // the walk goes on.
    Bytes all = pattern(45, 810 * 1024);
    LayoutDisk disk("DISK");
    withClusters(disk, 10, all).entry("BIG.BIN", 10, 65535).file("NEXT.TXT", 5, text("next")).formatTracksUpTo(163);
    return oneDisk(std::move(name), disk.image(),
                   line("BIG.BIN", 2, 1, 65526u * 1024) + line("NEXT.TXT", 1, 1, 0x400),
                   {{"BIG.BIN", delivered(all, all.size(), 820)},
                    {"NEXT.TXT", padToClusters(text("next"))}},
                   says("000/BIG.BIN: cut to 820 clusters: the entry declares 65526") +
                       says("000/BIG.BIN: incomplete: 810 of 820 clusters read"));
  }));

  // ---- An image whose directory cannot be read is skipped ---------------

  for (const auto& [name, damage] : std::vector<std::pair<std::string, std::function<void(Image&)>>>{
           {"MissingDirectorySectorSkipsImage", [](Image& d) { d.track(0).remove(3); }},
           {"ShortDirectorySectorSkipsImage", [](Image& d) { d.track(0).sector(3).data.resize(128); }},
           {"MissingTrackZeroSkipsImage", [](Image& d) { d.trackOffsets[0] = 0; }}}) {
    std::vector<Image> disks = numberedDisks(3);
    damage(disks[1]);
    cases.push_back(makeCase(name, built(disks), {"{in}"}, numberedListing(0) + numberedListing(2),
                             says("image 001: no directory on track 0, disk skipped"), 3,
                             merge(numberedTree(0), numberedTree(2))));
  }

  // ---- Folders and files the host refuses --------------------------------
  // The reasons are the POSIX hosts' texts.

  if (!windowsHost()) {
    {
      // 000 links outside the run folder: the link is followed, but the run
      // comes back to where it started and makes 001 there.
      Case c = makeCase("FolderLinkDoesNotMoveRun", twoDisks, {"{in}"}, twoDisksListing(), "", 0,
                        merge({{"000", link("../elsewhere")}},
                              filesIn("001", {{"DATA.BIN", kData}, {"NOTES.TXT", padToClusters(kNotes)}})));
      c.setup = [](const std::string& run) {
        fs::create_directory(run + "/../elsewhere");
        fs::create_directory_symlink("../elsewhere", run + "/000");
      };
      c.beside = filesIn("elsewhere", {{"README.TXT", padToClusters(kReadme)}, {"GAME.BIN", padToClusters(kGame)}});
      cases.push_back(c);
    }

    // A numbered folder that cannot be made or entered: header and listing
    // as usual, no files of that image anywhere, the next image unpacked.
    for (const auto& [name, reason, inTheWay] : std::vector<std::tuple<std::string, std::string, Node>>{
             {"FileInPlaceOfFolder", "Not a directory", file(text("in the way\n"))},
             {"DanglingLinkInPlaceOfFolder", "No such file or directory", link("nowhere")}}) {
      Node blocker = inTheWay;
      Case c = makeCase(name, twoDisks, {"{in}"}, twoDisksListing(),
                        "d88unpack: cannot enter directory 000: " + reason + "\n", 2,
                        merge({{"000", blocker}},
                              filesIn("001", {{"DATA.BIN", kData}, {"NOTES.TXT", padToClusters(kNotes)}})));
      c.setup = [blocker](const std::string& run) {
        if (blocker.kind == Node::Link) {
          fs::create_symlink(blocker.bytes, run + "/000");
        } else {
          writeText(run + "/000", blocker.bytes);
        }
      };
      cases.push_back(c);
    }

    // A host file that cannot be written: one message, the walk goes on
    // (GAME.BIN and the second disk), exit status 2.
    {
      Case c = makeCase("FolderInPlaceOfFile", twoDisks, {"{in}"}, twoDisksListing(),
                        "d88unpack: cannot write 000/README.TXT: Is a directory\n", 2,
                        merge(twoDisksTree(), {{"000/README.TXT", folder()}}));
      c.setup = [](const std::string& run) { fs::create_directories(run + "/000/README.TXT"); };
      cases.push_back(c);
    }
    {
      // The name links to a device: the link is replaced by a new file,
      // never written through, and the device is untouched.
      Case c = makeCase("LinkToDeviceIsReplaced", twoDisks, {"{in}"}, twoDisksListing(), "", 0, twoDisksTree());
      c.setup = [](const std::string& run) {
        fs::create_directory(run + "/000");
        fs::create_symlink("/dev/full", run + "/000/README.TXT");
      };
      cases.push_back(c);
    }
    {
      Case c = makeCase("SwitchDFolderInPlaceOfFile", twoDisks, {"{in}", "-d"},
                        line("README.TXT", 2, 1, 0x400) + line("GAME.BIN", 2, 4, 0xC00) +
                            line("DATA.BIN", 2, 1, 0x400) + line("NOTES.TXT", 2, 2, 0x400),
                        "d88unpack: cannot write README.TXT: Is a directory\n", 2,
                        filesIn("", {{"GAME.BIN", padToClusters(kGame)},
                                     {"DATA.BIN", kData},
                                     {"NOTES.TXT", padToClusters(kNotes)}}));
      c.tree["README.TXT"] = folder();
      c.setup = [](const std::string& run) { fs::create_directory(run + "/README.TXT"); };
      cases.push_back(c);
    }
  }

  // ---- Listing and extraction of single entries --------------------------
  // Entries that give no file are listed, and each says why.

  cases.push_back(oneDisk("FileContinuesOnNextCylinder",
                          LayoutDisk("DISK").file("TWO.BIN", 19, pattern(46, 2048)).image(),
                          line("TWO.BIN", 3, 5, 0x800), {{"TWO.BIN", pattern(46, 2048)}}));

  {
    // First sector missing or too short: listed, no file, the walk goes on.
    Image disk = LayoutDisk("DISK").file("GONE.BIN", 10, pattern(47, 2048)).file("HALF.BIN", 15, pattern(48, 2048))
                     .file("KEPT.TXT", 20, text("kept")).image();
    disk.track(2).remove(1);
    disk.track(3).sector(1).data.resize(512);
    cases.push_back(oneDisk("UnreadableFirstSectorGivesNoFile", disk,
                            line("GONE.BIN", 2, 1, 0x800) + line("HALF.BIN", 3, 1, 0x800) +
                                line("KEPT.TXT", 4, 1, 0x400),
                            {{"KEPT.TXT", padToClusters(text("kept"))}},
                            says("000/GONE.BIN: not extracted: first cluster 10 cannot be read") +
                                says("000/HALF.BIN: not extracted: first cluster 15 cannot be read")));
  }

  cases.push_back(oneDisk("NamesThatAreNotPlainFilesGiveNoFile",
                          LayoutDisk("DISK").entry("..", 10, 10).entry(".", 10, 10).entry("", 10, 10)
                              .entry("a/b", 10, 10).file("OK.TXT", 10, text("ok")).endMarker().image(),
                          line("..", 2, 1, 0x400) + line(".", 2, 1, 0x400) + line("", 2, 1, 0x400) +
                              line("a/b", 2, 1, 0x400) + line("OK.TXT", 2, 1, 0x400),
                          {{"OK.TXT", padToClusters(text("ok"))}},
                          says("000/..: not extracted: not a plain file name") +
                              says("000/.: not extracted: not a plain file name") +
                              says("000/a/b: not extracted: not a plain file name")));

  cases.push_back(oneDisk("EndMarkerFirstListsNothing",
                          LayoutDisk("DISK").endMarker().file("AFTER.TXT", 10, text("after")).image(), "", {}));

  cases.push_back(oneDisk("AllZeroEntryIsListedWithoutFile",
                          LayoutDisk("DISK").rawEntry(Bytes(16, 0)).file("OK.TXT", 10, text("ok")).endMarker().image(),
                          line("", 0, 1, 0x400) + line("OK.TXT", 2, 1, 0x400),
                          {{"OK.TXT", padToClusters(text("ok"))}}));

  // Sixteen 0xFF bytes hold no zero byte: skipped, not an end. The end
  // marker hides the entry after it.
  cases.push_back(oneDisk("FullFFEntrySkippedEndMarkerStops",
                          LayoutDisk("DISK").file("A.TXT", 10, text("a")).rawEntry(Bytes(16, 0xFF))
                              .file("B.TXT", 11, text("b")).endMarker().file("C.TXT", 12, text("c")).image(),
                          line("A.TXT", 2, 1, 0x400) + line("B.TXT", 2, 2, 0x400),
                          {{"A.TXT", padToClusters(text("a"))}, {"B.TXT", padToClusters(text("b"))}}));

  cases.push_back(oneDisk("SameNameTwiceSecondWins",
                          LayoutDisk("DISK").file("TWIN.TXT", 10, text("first copy, longer"))
                              .file("TWIN.TXT", 11, text("second")).endMarker().image(),
                          line("TWIN.TXT", 2, 1, 0x400) + line("TWIN.TXT", 2, 2, 0x400),
                          {{"TWIN.TXT", padToClusters(text("second"))}},
                          says("000/TWIN.TXT: replaces 000/TWIN.TXT from image 000, written before in this run")));

  // Eleven bytes fill the name column; twelve bytes without a zero byte
  // make the entry unused.
  cases.push_back(oneDisk("NameLengths",
                          LayoutDisk("DISK").file("ELEVENB.TXT", 10, text("11")).file("TWELVEBY.TXT", 11, text("12"))
                              .file("X", 12, text("1")).endMarker().image(),
                          "ELEVENB.TXT  02 01 SIZE:0400\n" + line("X", 2, 3, 0x400),
                          {{"ELEVENB.TXT", padToClusters(text("11"))}, {"X", padToClusters(text("1"))}}));

  // Last below first, last one below first, first past the last track:
  // listed, no file.
  cases.push_back(oneDisk("ClusterRangesThatGiveNoFile",
                          LayoutDisk("DISK").entry("BACK", 10, 8).entry("EMPTY", 10, 9).entry("FAR", 820, 820)
                              .file("OK.TXT", 10, text("ok")).endMarker().image(),
                          line("BACK", 2, 1, 0xFFFFFC00u) + line("EMPTY", 2, 1, 0) + line("FAR", 0xa4, 1, 0x400) +
                              line("OK.TXT", 2, 1, 0x400),
                          {{"OK.TXT", padToClusters(text("ok"))}},
                          says("000/BACK: not extracted: last cluster 8 comes before first cluster 10") +
                              says("000/EMPTY: not extracted: last cluster 9 comes before first cluster 10") +
                              says("000/FAR: not extracted: first cluster 820 cannot be read")));

  if (!windowsHost()) {
    // Shift_JIS disk and file names pass through as their bytes; a POSIX
    // host stores those bytes as the file name.
    const std::string sjis = "\x83\x65\x83\x58\x83\x67";
    const std::string sjisDisk = "\x83\x66\x83\x42\x83\x58\x83\x4E";
    cases.push_back(makeCase("ShiftJisNamesPassThrough",
                             built({LayoutDisk(sjisDisk).file(sjis, 10, text("tesuto")).endMarker().image()}),
                             {"{in}"}, header(sjisDisk, "000") + line(sjis, 2, 1, 0x400), "", 0,
                             filesIn("000", {{sjis, padToClusters(text("tesuto"))}})));
  }
}

const std::vector<Case>& allCases() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> all;
    addCoreCases(all);
    addHostileCases(all);
    addHostCases(all);
    addMessageCases(all);
    addOptionCases(all);
    addSafetyCases(all);
    addGapCases(all);
    addNameCases(all);
    addEndingCases(all);
    addRescueCases(all);
    addJsonCases(all);
    return all;
  }();
  return cases;
}

bool windowsHost() {
  const char* set = std::getenv("D88UNPACK_HOST");
  return set != nullptr && std::string(set) == "windows";
}

}  // namespace e2e
