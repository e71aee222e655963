// End-to-end cases for conditions the ordinary cases never meet: host files
// that fail while they are written or closed, switches that only begin with
// "-d", folders that permissions close to the user, and an image that starts
// at the largest position a chain of images can reach.
#include "e2e/e2e_case.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace e2e {

namespace {

namespace fs = std::filesystem;

// Two undamaged disks: ONE holds a text file and a file of two clusters,
// TWO holds one text file.
const Bytes kFirst = text("first file\r\n");
const Bytes kSecond = pattern(60, 2048);
const Bytes kThird = text("third file\r\n");

Image diskOne() {
  return LayoutDisk("ONE").file("FIRST.TXT", 10, kFirst).file("SECOND.BIN", 11, kSecond).endMarker().image();
}
Image diskTwo() { return LayoutDisk("TWO").file("THIRD.TXT", 10, kThird).endMarker().image(); }

Bytes twoDisks() { return fixture::build({diskOne(), diskTwo()}); }

// The listing of the two disks, with header lines unless switchD.
std::string listing(bool switchD = false) {
  return (switchD ? "" : header("ONE", "000")) + line("FIRST.TXT", 2, 1, 0x400) + line("SECOND.BIN", 2, 2, 0x800) +
         (switchD ? "" : header("TWO", "001")) + line("THIRD.TXT", 2, 1, 0x400);
}

// What the two disks unpack to, without the files named in missing.
Tree unpacked(bool switchD = false, const std::vector<std::string>& missing = {}) {
  Tree tree = merge(filesIn(switchD ? "" : "000", {{"FIRST.TXT", padToClusters(kFirst)}, {"SECOND.BIN", kSecond}}),
                    filesIn(switchD ? "" : "001", {{"THIRD.TXT", padToClusters(kThird)}}));
  for (const std::string& path : missing) tree.erase(path);
  return tree;
}

void writeAt(std::fstream& out, std::int64_t offset, const Bytes& bytes) {
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

void addGapCases(std::vector<Case>& cases) {
  // ---- The switch is exactly "-d" ----------------------------------------
  for (const auto& [name, second] : std::vector<std::pair<std::string, std::string>>{
           {"SwitchWithMoreLettersIsNotRecognised", "-dx"}, {"SwitchWithTrailingBlankIsNotRecognised", "-d "}}) {
    cases.push_back(makeCase(name, twoDisks, {"{in}", second}, listing(), ignored(second), 0, unpacked()));
  }

  // ---- Host files that fail ------------------------------------------------
  // Run with the fault build: the file that failed is removed and reported,
  // the walk goes on, and the exit status is 2. A failing close stands for a
  // file system that reports a lost write only then.
  for (const auto& [name, faults, switchD, err, missing] :
       std::vector<std::tuple<std::string, std::string, bool, std::string, std::vector<std::string>>>{
           {"FailingWriteRemovesFile", "write-fails:1", false,
            "d88unpack: cannot write 000/FIRST.TXT: No space left on device\n", {"000/FIRST.TXT"}},
           {"FailingCloseRemovesFile", "close-fails:2", false,
            "d88unpack: cannot write 000/SECOND.BIN: Input/output error\n", {"000/SECOND.BIN"}},
           {"FailingWriteAndCloseWithSwitchD", "write-fails:2,close-fails:3", true,
            "d88unpack: cannot write SECOND.BIN: No space left on device\n"
            "d88unpack: cannot write THIRD.TXT: Input/output error\n",
            {"SECOND.BIN", "THIRD.TXT"}}}) {
    std::vector<std::string> args = {"{in}"};
    if (switchD) args.push_back("-d");
    Case c = makeCase(name, twoDisks, args, listing(switchD), err, 2, unpacked(switchD, missing));
    c.faults = faults;
    cases.push_back(c);
  }
  if (!windowsHost()) {
    // ---- Permissions ---------------------------------------------------------
    // Run as a user whom permissions bind. A start folder that may be
    // entered and written but not read serves as usual.
    {
      Case c = makeCase("StartFolderThatCannotBeRead", twoDisks, {"{in}"}, listing(), "", 0, unpacked());
      c.setup = [](const std::string& run) { fs::permissions(run, fs::perms::owner_write | fs::perms::owner_exec); };
      c.needsPermissions = true;
      cases.push_back(c);
    }
    {
      // A numbered folder the user may not write in: both files of ONE are
      // refused by the host, TWO is unpacked.
      Case c = makeCase("NumberedFolderThatCannotBeWritten", twoDisks, {"{in}"}, listing(),
                        "d88unpack: cannot write 000/FIRST.TXT: Permission denied\n"
                        "d88unpack: cannot write 000/SECOND.BIN: Permission denied\n",
                        2, unpacked(false, {"000/FIRST.TXT", "000/SECOND.BIN"}));
      c.setup = [](const std::string& run) {
        fs::create_directory(run + "/000");
        fs::permissions(run + "/000", fs::perms::owner_read | fs::perms::owner_exec);
      };
      c.needsPermissions = true;
      cases.push_back(c);
    }
    {
      // A umask that forbids everything: each new numbered folder is made
      // but cannot be entered, which is said; nothing is left under a
      // temporary name.
      Case c = makeCase("UmaskThatForbidsEverything", twoDisks, {"{in}"}, listing(),
                        "d88unpack: cannot enter directory 000: Permission denied\n"
                        "d88unpack: cannot enter directory 001: Permission denied\n",
                        2, {{"000", folder()}, {"001", folder()}});
      c.shell = "exec >../stdout 2>../stderr </dev/null; umask 0777; exec {cmd}{args}";
      c.needsPermissions = true;
      cases.push_back(c);
    }
  }

  // ---- The largest start of an image ---------------------------------------
  {
    // ONE's disk size leads to 2^31 - 1, the largest start the chain
    // follows: TWO is found there and unpacked. The input is a sparse file
    // of 2 GiB.
    Case c = makeCase("ImageAtLargestStartIsUnpacked", nullptr, {"{in}"}, listing(), "", 0, unpacked());
    c.setup = [](const std::string& run) {
      Image one = diskOne();
      one.diskSize = 0x7FFFFFFF;
      std::fstream out(run + "/../in.d88", std::ios::out | std::ios::binary | std::ios::trunc);
      writeAt(out, 0, fixture::build(one));
      writeAt(out, 0x7FFFFFFF, fixture::build(diskTwo()));
    };
    cases.push_back(c);
  }
}

}  // namespace e2e
