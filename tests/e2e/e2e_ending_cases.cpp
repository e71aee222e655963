// End-to-end cases for every way a run can be cut short or raced: signals
// (the same one twice, every signal that ends a process, one that the
// caller ignores), a file size limit, a listing whose reader has gone,
// another run that writes the same names meanwhile, and a message far longer
// than the tool's line storage. Whatever happens, a name of an entry holds
// either what was there before or the whole file, and no temporary file is
// left behind.
#include "e2e/e2e_case.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace e2e {

namespace {

namespace fs = std::filesystem;

const Bytes kFirst = text("first file\r\n");
const Bytes kSecond = pattern(21, 3 * 1024);
const Bytes kOther = text("made by another run\n");

Bytes oneDisk() {
  return fixture::build(
      LayoutDisk("DISK").file("FIRST.TXT", 5, kFirst).file("SECOND.BIN", 6, kSecond).endMarker().image());
}

std::string oneDiskListing() {
  return header("DISK", "000") + line("FIRST.TXT", 1, 1, 0x400) + line("SECOND.BIN", 1, 2, 0xC00);
}

Tree firstOnly() { return filesIn("000", {{"FIRST.TXT", padToClusters(kFirst)}}); }

Tree bothFiles() { return filesIn("000", {{"FIRST.TXT", padToClusters(kFirst)}, {"SECOND.BIN", kSecond}}); }

}  // namespace

void addEndingCases(std::vector<Case>& cases) {
  // ---- Every signal that ends a process removes the file being written ----
  // It comes half-way through writing the second file. No core file is
  // made (QUIT and XCPU would dump one), so that the tree is the tool's.
  for (const auto& [name, signal] : std::vector<std::tuple<std::string, int>>{
           {"QUIT", SIGQUIT}, {"ALRM", SIGALRM}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2},
           {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF}, {"XCPU", SIGXCPU}}) {
    Case c = makeCase("Signal" + name + "RemovesFileBeingWritten", oneDisk, {"{in}"}, "", "", 0, firstOnly());
    c.faults = "signal-after-write:2:" + name;
    c.signal = signal;
    c.shell = "ulimit -c 0; exec {cmd}{args} >../stdout 2>../stderr </dev/null";
    cases.push_back(c);
  }
  // A second signal, the same as the first or another, raised from inside
  // the first one's handler before it removes the file, waits until the
  // file is gone; the run ends by the first.
  for (const auto& [name, first, second] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"SameSignalTwice", "TERM", "TERM"},
           {"InterruptTwice", "INT", "INT"},
           {"HangUpTwice", "HUP", "HUP"},
           {"HangUpThenTerminate", "HUP", "TERM"}}) {
    Case c = makeCase(name + std::string("RemovesFileBeingWritten"), oneDisk, {"{in}"}, "", "", 0, firstOnly());
    c.faults = "signal-after-write:2:" + first + ",signal-at-unlink:1:" + second;
    c.signal = first == "TERM" ? SIGTERM : first == "INT" ? SIGINT : SIGHUP;
    cases.push_back(c);
  }
  // A signal while the second disk's first file is being written, into a
  // new folder still under its temporary name: the file is removed and the
  // folder put in place, so that the run leaves what it has written, the
  // first disk's folder whole and the second one's empty. So it is with -d,
  // where no folder stands in for another.
  for (const auto& [name, args, tree] : std::vector<std::tuple<std::string, std::vector<std::string>, Tree>>{
           {"SignalInSecondNewFolderPutsItInPlace", {"{in}"},
            merge(filesIn("000", {{"FIRST.TXT", padToClusters(kFirst)}}), {{"001", folder()}})},
           {"SignalInSecondDiskWithSwitchD", {"{in}", "-d"}, {{"FIRST.TXT", file(padToClusters(kFirst))}}}}) {
    Case c = makeCase(name, [] {
      return fixture::build({LayoutDisk("ONE").file("FIRST.TXT", 5, kFirst).endMarker().image(),
                             LayoutDisk("TWO").file("SECOND.BIN", 6, kSecond).endMarker().image()});
    }, args, "", "", 0, tree);
    c.faults = "signal-after-write:2:TERM";
    c.signal = SIGTERM;
    cases.push_back(c);
  }
  // ---- A signal ends the run where its default action would not ----------
  // PID 1 of a PID namespace (a container started without an init) is not
  // ended by a signal whose action is the default, so the handler's
  // re-raise does nothing there: the run ends all the same, with status 128
  // + the signal, once the file being written is gone and a new folder is in
  // place. As PID 1 of a namespace of its own where one can be made, and
  // everywhere with a re-raise that does nothing.
  const std::string asPidOne =
      "exec unshare --user --map-root-user --pid --fork {cmd}{args} >../stdout 2>../stderr </dev/null";
  const auto twoDisks = [] {
    return fixture::build({LayoutDisk("ONE").file("FIRST.TXT", 5, kFirst).endMarker().image(),
                           LayoutDisk("TWO").file("SECOND.BIN", 6, kSecond).endMarker().image()});
  };
  const Tree secondFolderEmpty = merge(firstOnly(), {{"001", folder()}});
  for (const auto& [name, d88, shell, faults, status, tree] :
       std::vector<std::tuple<std::string, std::function<Bytes()>, std::string, std::string, int, Tree>>{
           {"SignalEndsRunAsPidOne", oneDisk, asPidOne, "signal-after-write:2:TERM", 128 + SIGTERM, firstOnly()},
           {"SignalInSecondNewFolderEndsRunAsPidOne", twoDisks, asPidOne, "signal-after-write:2:HUP",
            128 + SIGHUP, secondFolderEmpty},
           {"SignalEndsRunWhereReRaiseDoesNothing", oneDisk, "", "signal-after-write:2:TERM,pid-one:1",
            128 + SIGTERM, firstOnly()},
           {"SignalInSecondNewFolderEndsRunWhereReRaiseDoesNothing", twoDisks, "",
            "signal-after-write:2:INT,pid-one:1", 128 + SIGINT, secondFolderEmpty}}) {
    Case c = makeCase(name, d88, {"{in}"}, "", "", status, tree);
    c.faults = faults;
    c.shell = shell;
    if (!shell.empty()) {
      c.unavailable = [] {
        return std::system("unshare --user --map-root-user --pid --fork true >/dev/null 2>&1") == 0
                   ? std::string()
                   : std::string("no PID namespace of its own can be made here "
                                 "(unshare --user --map-root-user --pid --fork fails)");
      };
    }
    cases.push_back(c);
  }
  {
    // A signal the caller ignores (nohup) stays ignored: the run goes on
    // and writes every file whole.
    Case c = makeCase("IgnoredHangUpStaysIgnored", oneDisk, {"{in}"}, oneDiskListing(), "", 0, bothFiles());
    c.faults = "signal-after-write:2:HUP";
    c.shell = "trap '' HUP; exec {cmd}{args} >../stdout 2>../stderr </dev/null";
    cases.push_back(c);
  }

  // ---- A file size limit is a failed write, not the end of the run --------
  // 2 KiB: FIRST.TXT fits, SECOND.BIN (3 KiB) does not; the run goes on to
  // THIRD.TXT.
  {
    Bytes d88 = fixture::build(LayoutDisk("DISK").file("FIRST.TXT", 5, kFirst).file("SECOND.BIN", 6, kSecond)
                                   .file("THIRD.TXT", 9, kFirst).endMarker().image());
    Case c = makeCase("FileSizeLimitIsAFailedWrite", [d88] { return d88; }, {"{in}"},
                      oneDiskListing() + line("THIRD.TXT", 1, 5, 0x400),
                      says("cannot write 000/SECOND.BIN: File too large"), 2,
                      filesIn("000", {{"FIRST.TXT", padToClusters(kFirst)}, {"THIRD.TXT", padToClusters(kFirst)}}));
    c.shell = "ulimit -f 2; exec {cmd}{args} >../stdout 2>../stderr </dev/null";
    c.nativeOnly = true;  // the limit and its reason are POSIX ones
    cases.push_back(c);
  }

  // ---- A listing whose reader has gone ---------------------------------------
  // The reader takes the first line (a blank one) and goes: the loss is said
  // once, every file of 64 disks is still written, status 2.
  cases.push_back(lazy("ListingToPipeClosedAfterFirstLine", [](std::string name) {
    std::vector<Image> disks;
    Files files;
    for (int f = 0; f < 48; ++f) {
      char fileName[16];
      std::snprintf(fileName, sizeof fileName, "F%02d.BIN", f);
      files.push_back({fileName, pattern(static_cast<std::uint32_t>(f), 1024)});
    }
    Tree tree;
    for (int d = 0; d < 64; ++d) {
      LayoutDisk disk("D" + std::to_string(d));
      for (int f = 0; f < 48; ++f) disk.file(files[static_cast<std::size_t>(f)].first, 5 + f, files[static_cast<std::size_t>(f)].second);
      disks.push_back(disk.image());
      tree = merge(tree, filesIn(folderName(d), files));
    }
    Case c = makeCase(std::move(name), built(disks), {"{in}"}, "\n", says("cannot write the listing: Broken pipe"), 2,
                      tree);
    c.shell = "{cmd}{args} 2>../stderr </dev/null | { IFS= read -r first; printf '%s\\n' \"$first\" >../stdout; }; "
              "exit ${PIPESTATUS[0]}";
    c.nativeOnly = true;
    return c;
  }));

  // ---- Another run writes the same names meanwhile ---------------------------
  // Into a folder that is there already (a new one is the run's own until
  // it is put in place whole): another run's whole file appears under the
  // name just before the rename, or comes and goes again and again: this
  // run's file replaces it, whole, with no false "File exists". Only after
  // 8 tries again is the name said to be taken.
  for (const auto& [name, faults, err, status, tree] :
       std::vector<std::tuple<std::string, std::string, std::string, int, Tree>>{
           {"NameTakenByAnotherRunIsReplaced", "name-taken:2", "", 0, bothFiles()},
           {"NameThatComesAndGoesIsTriedAgain", "name-flickers:1:8", "", 0, bothFiles()},
           {"NameThatKeepsComingBackIsReported", "name-flickers:2:9",
            says("cannot write 000/SECOND.BIN: File exists"), 2, firstOnly()},
           // What is in the way cannot be removed: said with its reason,
           // and the other file stays as it was.
           {"FailedReplacementIsReported", "name-taken:2,replace-fails:1:EACCES",
            says("cannot write 000/SECOND.BIN: Permission denied"), 2,
            merge(firstOnly(), filesIn("000", {{"SECOND.BIN", kOther}}))}}) {
    Case c = makeCase(name, oneDisk, {"{in}"}, oneDiskListing(), err, status, tree);
    c.faults = faults;
    c.setup = [](const std::string& run) { fs::create_directories(run + "/000"); };
    cases.push_back(c);
  }
  // Temporary names cannot be foreseen. Another process plants entries
  // under the names that a process ID and a count would give, 100 of them,
  // before the run starts under that process ID: the file is written all
  // the same. The entries planted are removed after the run.
  {
    Case c = makeCase("PlantedTemporaryNamesTakeNothing",
                      [] { return fixture::build(LayoutDisk("DISK").file("A.BIN", 5, kFirst).endMarker().image()); },
                      {"{in}", "-d"}, line("A.BIN", 1, 1, 0x400), "", 0, {{"A.BIN", file(padToClusters(kFirst))}});
    c.shell =
        "( letters=abcdefghijklmnopqrstuvwxyz012345; process=$BASHPID; "
        "for count in $(seq 0 99); do "
        "value=$(( (process * 2654435761 + 40503 * count) & 0xFFFFFFFF )); name=; "
        "for i in 1 2 3 4 5 6; do name=$name${letters:$((value & 31)):1}; value=$((value >> 5)); done; "
        "echo \"made by another process\" >.A.BIN.$name.part; echo .A.BIN.$name.part >>../planted; done; "
        "exec {cmd}{args} >../stdout 2>../stderr </dev/null ); status=$?; "
        "while read -r name; do rm -f -- \"$name\"; done <../planted; exit $status";
    c.nativeOnly = true;
    cases.push_back(c);
  }
  // Where the random source fails, the clock and the process ID give the
  // names instead, and the run goes on: for the files put in place in the
  // working folder and for a new numbered folder.
  for (const auto& [name, args, listing, tree] :
       std::vector<std::tuple<std::string, std::vector<std::string>, std::string, Tree>>{
           {"FailedRandomSourceStillWritesFolder", {"{in}"}, oneDiskListing(), bothFiles()},
           {"FailedRandomSourceStillWritesFiles", {"{in}", "-d"},
            line("FIRST.TXT", 1, 1, 0x400) + line("SECOND.BIN", 1, 2, 0xC00),
            {{"FIRST.TXT", file(padToClusters(kFirst))}, {"SECOND.BIN", file(kSecond)}}}}) {
    Case c = makeCase(name, oneDisk, args, listing, "", 0, tree);
    c.faults = "random-fails:1";
    cases.push_back(c);
  }
  // A name twice on the disk, into a folder that is there already: another
  // run's file takes the name of this run's first copy just before the
  // second is put in place. The second replaces the first all the same, as
  // the disk says; when what is in its way cannot be removed, it is not
  // written, which is said, and nothing of it replaced anything.
  {
    auto twice = [] {
      return fixture::build(
          LayoutDisk("DISK").file("TWIN.TXT", 5, kFirst).file("TWIN.TXT", 6, kSecond).endMarker().image());
    };
    const std::string listing = header("DISK", "000") + line("TWIN.TXT", 1, 1, 0x400) + line("TWIN.TXT", 1, 2, 0xC00);
    for (const auto& [name, faults, err, status, tree] :
         std::vector<std::tuple<std::string, std::string, std::string, int, Tree>>{
             {"NameTwiceTakenMeanwhileStillReplaces", "name-taken:2",
              says("000/TWIN.TXT: replaces 000/TWIN.TXT from image 000, written before in this run"), 3,
              filesIn("000", {{"TWIN.TXT", kSecond}})},
             {"NameTwiceTakenMeanwhileAndNotRemovableIsReported", "name-taken:2,replace-fails:1:EACCES",
              says("cannot write 000/TWIN.TXT: Permission denied"), 2, filesIn("000", {{"TWIN.TXT", kOther}})}}) {
      Case c = makeCase(name, twice, {"{in}"}, listing, err, status, tree);
      c.faults = faults;
      c.setup = [](const std::string& run) { fs::create_directories(run + "/000"); };
      cases.push_back(c);
    }
  }
  // A name twice on a disk, the first file of two clusters and the second
  // of one: the second file is new, never the first one written over, so
  // that nothing of the first one's tail is left, in a new folder (where
  // the first was created under its own name) as in one that was there.
  {
    const Bytes longer = pattern(31, 2 * 1024);
    const Bytes shorter = pattern(32, 1024);
    auto twice = [longer, shorter] {
      return fixture::build(
          LayoutDisk("DISK").file("TWIN.TXT", 5, longer).file("TWIN.TXT", 7, shorter).endMarker().image());
    };
    for (const auto& [name, there] : std::vector<std::tuple<std::string, bool>>{
             {"ShorterTwinInNewFolderKeepsNoTail", false}, {"ShorterTwinInFolderThatWasThereKeepsNoTail", true}}) {
      Case c = makeCase(name, twice, {"{in}"},
                        header("DISK", "000") + line("TWIN.TXT", 1, 1, 0x800) + line("TWIN.TXT", 1, 3, 0x400),
                        says("000/TWIN.TXT: replaces 000/TWIN.TXT from image 000, written before in this run"), 3,
                        filesIn("000", {{"TWIN.TXT", shorter}}));
      if (there) c.setup = [](const std::string& run) { fs::create_directories(run + "/000"); };
      cases.push_back(c);
    }
  }
  // The letters of the temporary names differ from file to file of one
  // run: six files put in place in the working folder, and six new
  // numbered folders. The fault build notes every name the run creates or
  // renames.
  {
    Files six;
    for (const char* fileName : {"README.TXT", "A.BIN", "B.BIN", "C.BIN", "D.BIN", "E.BIN"}) {
      six.push_back({fileName, padToClusters(text(std::string("file ") + fileName + "\r\n"))});
    }
    auto sixFiles = [six] {
      LayoutDisk disk("DISK");
      for (std::size_t k = 0; k < six.size(); ++k) disk.file(six[k].first, 5 + static_cast<int>(k), six[k].second);
      return fixture::build(disk.endMarker().image());
    };
    auto sixDisks = [six] {
      std::vector<Image> disks;
      for (int d = 0; d < 6; ++d) disks.push_back(LayoutDisk("DISK").file("A.BIN", 5, six[1].second).endMarker().image());
      return fixture::build(disks);
    };
    std::string filesListing;
    for (std::size_t k = 0; k < six.size(); ++k) {
      // Five clusters to a track from cluster 5 on.
      filesListing += line(six[k].first, 1 + static_cast<int>(k) / 5, static_cast<int>(k) % 5 + 1, 0x400);
    }
    std::string disksListing;
    Tree disksTree;
    for (int d = 0; d < 6; ++d) {
      disksListing += header("DISK", folderName(d)) + line("A.BIN", 1, 1, 0x400);
      disksTree = merge(disksTree, filesIn(folderName(d), {six[1]}));
    }
    for (const auto& [name, d88, args, listing, tree] :
         std::vector<std::tuple<std::string, std::function<Bytes()>, std::vector<std::string>, std::string, Tree>>{
             {"TemporaryNamesOfFilesDiffer", sixFiles, {"{in}", "-d"}, filesListing, filesIn("", six)},
             {"TemporaryNamesOfFoldersDiffer", sixDisks, {"{in}"}, disksListing, disksTree}}) {
      Case c = makeCase(name, d88, args, listing, "", 0, tree);
      c.faults = "log-names:1";
      c.shell = "rm -f ../names.log; D88UNPACK_LOG=\"$PWD/../names.log\" exec {cmd}{args} >../stdout 2>../stderr </dev/null";
      c.check = [](const std::string& run) {
        std::ifstream log(run + "/../names.log");
        std::set<std::string> names;
        std::set<std::string> letters;
        for (std::string name; std::getline(log, name);) {
          // ".NAME.XXXXXX.part": the six letters before ".part".
          if (name.size() < 13 || name.compare(name.size() - 5, 5, ".part") != 0) continue;
          names.insert(name);
          letters.insert(name.substr(name.size() - 11, 6));
        }
        EXPECT_EQ(names.size(), 6u) << "temporary names of the run";
        EXPECT_EQ(letters.size(), names.size()) << "the letters of the temporary names repeat";
      };
      c.nativeOnly = true;
      cases.push_back(c);
    }
  }
  // A random source that another process can foresee: it plants an entry
  // under the first temporary name the run picks, of a file or of a new
  // numbered folder. That name costs a try, not the file; the planted
  // entry stays as it was.
  {
    // The fault build's first getrandom gives bytes of 1 only, so every
    // name from it has the letters of 0x01010101.
    std::string letters;
    std::uint32_t value = 0x01010101u;
    for (int i = 0; i < 6; ++i) {
      letters += "abcdefghijklmnopqrstuvwxyz012345"[value & 31];
      value >>= 5;
    }
    const std::string file = ".A.BIN." + letters + ".part";
    const std::string folder = ".000." + letters + ".part";
    const Bytes content = padToClusters(kFirst);
    auto disk = [content] { return fixture::build(LayoutDisk("DISK").file("A.BIN", 5, content).endMarker().image()); };
    for (const auto& [name, args, planted, listing, tree] :
         std::vector<std::tuple<std::string, std::vector<std::string>, std::string, std::string, Tree>>{
             {"ForeseenFileNameCostsATry", {"{in}", "-d"}, file, line("A.BIN", 1, 1, 0x400),
              {{"A.BIN", e2e::file(content)}, {file, e2e::file(kOther)}}},
             {"ForeseenFolderNameCostsATry", {"{in}"}, folder, header("DISK", "000") + line("A.BIN", 1, 1, 0x400),
              merge(filesIn("000", {{"A.BIN", content}}), {{folder, e2e::file(kOther)}})}}) {
      Case c = makeCase(name, disk, args, listing, "", 0, tree);
      c.faults = "random-fixed:1";
      c.setup = [planted = planted](const std::string& run) { fixture::writeFile(run + "/" + planted, kOther); };
      c.nativeOnly = true;
      cases.push_back(c);
    }
  }
  // A file of another run's takes the new folder's number meanwhile: the
  // folder cannot be put in place, which is said as for a folder that
  // cannot be made, and its files are removed with it; the other run's
  // file stays.
  {
    Case c = makeCase("FileMadeMeanwhileUnderFolderName", oneDisk, {"{in}"}, oneDiskListing(),
                      says("cannot enter directory 000: Not a directory"), 2, {{"000", file(kOther)}});
    c.faults = "file-taken:1";
    c.nativeOnly = true;  // the Windows host puts each file in place as it is written
    cases.push_back(c);
  }

  // Which way the files go: a fresh numbered folder takes them under their
  // own names, with no rename each, so that a name taken just before the
  // first file rename and a failing replacement meet nothing; a folder that
  // is there already, and the working folder with -d, put each file in
  // place by a rename, the first of which finds another run's file in its
  // way and fails to replace it.
  const std::string refusedFirst = says("cannot write 000/FIRST.TXT: Permission denied");
  for (const auto& [name, args, there, err, tree] :
       std::vector<std::tuple<std::string, std::vector<std::string>, bool, std::string, Tree>>{
           {"FreshFolderRenamesNoFile", {"{in}"}, false, "", bothFiles()},
           {"ExistingFolderRenamesEachFile", {"{in}"}, true, refusedFirst,
            filesIn("000", {{"FIRST.TXT", kOther}, {"SECOND.BIN", kSecond}})},
           {"WorkingFolderRenamesEachFile", {"{in}", "-d"}, false,
            says("cannot write FIRST.TXT: Permission denied"),
            {{"FIRST.TXT", file(kOther)}, {"SECOND.BIN", file(kSecond)}}}}) {
    std::string listing = args.size() == 1 ? oneDiskListing() : line("FIRST.TXT", 1, 1, 0x400) + line("SECOND.BIN", 1, 2, 0xC00);
    Case c = makeCase(name, oneDisk, args, listing, err, err.empty() ? 0 : 2, tree);
    c.faults = "name-taken:1,replace-fails:1:EACCES";
    if (there) c.setup = [](const std::string& run) { fs::create_directories(run + "/000"); };
    c.nativeOnly = true;  // the Windows host puts each file in place as it is written
    cases.push_back(c);
  }
  // Another run makes the numbered folder, with a file of its own, while
  // this run still writes it under its temporary name: each file is moved
  // into that folder, whole, and nothing is left behind. So it is for the
  // second of two disks, and with a name that comes twice on a disk.
  const Tree otherRun = {{"000/OTHER.RUN", file(kOther)}};
  for (const auto& [name, faults, d88, listing, tree] :
       std::vector<std::tuple<std::string, std::string, std::function<Bytes()>, std::string, Tree>>{
           {"FolderMadeMeanwhileTakesEveryFile", "folder-taken:1", oneDisk, oneDiskListing(),
            merge(bothFiles(), otherRun)},
           {"FolderMadeMeanwhileForSecondDisk", "folder-taken:2",
            [] {
              return fixture::build({LayoutDisk("ONE").file("FIRST.TXT", 5, kFirst).endMarker().image(),
                                     LayoutDisk("DISK").file("FIRST.TXT", 5, kFirst).file("SECOND.BIN", 6, kSecond)
                                         .endMarker().image()});
            },
            header("ONE", "000") + line("FIRST.TXT", 1, 1, 0x400) + header("DISK", "001") +
                line("FIRST.TXT", 1, 1, 0x400) + line("SECOND.BIN", 1, 2, 0xC00),
            merge(merge(firstOnly(), filesIn("001", {{"FIRST.TXT", padToClusters(kFirst)}, {"SECOND.BIN", kSecond}})),
                  {{"001/OTHER.RUN", file(kOther)}})},
           {"FolderMadeMeanwhileNameTwice", "folder-taken:1",
            [] {
              return fixture::build(LayoutDisk("DISK").file("FIRST.TXT", 5, kFirst).file("FIRST.TXT", 6, kSecond)
                                        .endMarker().image());
            },
            header("DISK", "000") + line("FIRST.TXT", 1, 1, 0x400) + line("FIRST.TXT", 1, 2, 0xC00),
            merge(filesIn("000", {{"FIRST.TXT", kSecond}}), otherRun)}}) {
    std::string err = name == "FolderMadeMeanwhileNameTwice"
                          ? says("000/FIRST.TXT: replaces 000/FIRST.TXT from image 000, written before in this run")
                          : "";
    Case c = makeCase(name, d88, {"{in}"}, listing, err, err.empty() ? 0 : 3, tree);
    c.faults = faults;
    c.nativeOnly = true;  // the Windows host puts each file in place as it is written
    cases.push_back(c);
  }
  // Another run removes a file from a numbered folder right after this run
  // has put the folder in place, and links a file of folder 001 that was
  // there before the run under its name; this run then writes that file of
  // 001. What is in its way was never this run's: it is replaced without a
  // word, however the name of the earlier file leads to it now.
  {
    auto twoDisks = [] {
      return fixture::build({LayoutDisk("ONE").file("F.BIN", 5, kFirst).endMarker().image(),
                             LayoutDisk("TWO").file("F.BIN", 5, kSecond).endMarker().image()});
    };
    Case c = makeCase("FileSwappedByAnotherRunIsNoneOfThisRun", twoDisks, {"{in}"},
                      header("ONE", "000") + line("F.BIN", 1, 1, 0x400) + header("TWO", "001") +
                          line("F.BIN", 1, 1, 0xC00),
                      "", 0,
                      merge(filesIn("000", {{"F.BIN", kOther}}), filesIn("001", {{"F.BIN", kSecond}})));
    c.faults = "hook-after-folder:1";
    c.setup = [](const std::string& run) {
      fs::create_directories(run + "/001");
      fixture::writeFile(run + "/001/F.BIN", kOther);
    };
    c.shell = "D88UNPACK_HOOK='rm 000/F.BIN && ln 001/F.BIN 000/F.BIN' "
              "exec {cmd}{args} >../stdout 2>../stderr </dev/null";
    c.nativeOnly = true;
    cases.push_back(c);
  }
  // A file that could not be moved into a folder that another run made
  // meanwhile is said, with its reason: here that run's file of the same
  // name is in its way and cannot be removed, and stays.
  {
    Case c = makeCase("FileNotMovedIntoFolderMadeMeanwhileIsReported",
                      [] {
                        return fixture::build(LayoutDisk("DISK").file("FIRST.TXT", 5, kFirst)
                                                  .file("OTHER.RUN", 6, kSecond).endMarker().image());
                      },
                      {"{in}"}, header("DISK", "000") + line("FIRST.TXT", 1, 1, 0x400) + line("OTHER.RUN", 1, 2, 0xC00),
                      says("cannot write 000/OTHER.RUN: Permission denied"), 2, merge(firstOnly(), otherRun));
    c.faults = "folder-taken:1,replace-fails:1:EACCES";
    c.nativeOnly = true;  // the Windows host puts each file in place as it is written
    cases.push_back(c);
  }
  {
    // A file that only shares its inode number with the input, on another
    // device, is not the input: it is replaced.
    Case c = makeCase("SameInodeOnAnotherDeviceIsNotTheInput", oneDisk, {"{in}"}, oneDiskListing(), "", 0,
                      bothFiles());
    c.faults = "input-twin:1";
    c.setup = [](const std::string& run) {
      fs::create_directories(run + "/000");
      fixture::writeFile(run + "/000/SECOND.BIN", kOther);
    };
    cases.push_back(c);
  }

  // ---- Messages longer than the line storage arrive whole ---------------------
  // A path of 131,071 bytes, the longest argument Linux passes: the open
  // fails, and the message holds the whole path, its reason and its line
  // end. So does the message about an --output folder of that length.
  {
    const std::string longPath(131071, 'a');
    const std::string make = "\"$(head -c 131071 /dev/zero | tr '\\0' a)\"";
    Case open = makeCase("LongPathIsNamedWhole", nullptr, {}, "", openFailure(longPath, "File name too long"), 1, {});
    open.shell = "exec {cmd} " + make + " >../stdout 2>../stderr </dev/null";
    open.nativeOnly = true;
    cases.push_back(open);
    Case output = makeCase("LongOutputFolderIsNamedWhole", oneDisk, {}, "",
                           says("cannot enter directory " + longPath + ": File name too long"), 2, {});
    output.shell = "exec {cmd} --output " + make + " ../in.d88 >../stdout 2>../stderr </dev/null";
    output.nativeOnly = true;
    cases.push_back(output);
  }
  // A long --name pattern that picks nothing, beside one that picks an
  // entry: with both streams in one file, its message comes after the
  // listing, which is written out before it, whether the message fits the
  // stream's storage (2,000 bytes) or goes out in pieces (40,000).
  for (std::size_t length : {std::size_t{2000}, std::size_t{40000}}) {
    const std::string pattern = std::string(length - 1, 'Z') + "*";
    Case c = makeCase("LongPatternsMessageFollowsTheListing" + std::to_string(length),
                      [] { return fixture::build(LayoutDisk("DISK").file("A.BIN", 5, kFirst).endMarker().image()); },
                      {"--list", "--name", "A.BIN", "--name", pattern, "{in}"},
                      header("DISK", "000") + line("A.BIN", 1, 1, 0x400) + says(pattern + ": no entry matches"), "", 1,
                      {});
    c.shell = "exec {cmd}{args} >../stdout 2>&1 </dev/null";
    if (length > 32767) {
      c.unavailable = [] {
        return windowsHost() ? std::string("a Windows command line holds at most 32,767 characters") : std::string();
      };
    }
    cases.push_back(c);
  }
}

}  // namespace e2e
