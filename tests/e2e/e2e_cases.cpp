// The end-to-end cases: each names a disk set, a command line and the
// exact output and tree the run must produce.
#include "e2e/e2e_case.h"

#include <cstdlib>

namespace e2e {

using fixture::Bytes;
using fixture::LayoutDisk;
using fixture::pattern;
using fixture::padToClusters;
using fixture::text;

namespace {

const std::string kOpenFailure =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76"
    "\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\n";
const std::string kUsage = "Usage: {prog} [d88file]\n       -d : not make sub directory\n";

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

}  // namespace

void addCoreCases(std::vector<Case>& cases) {

  cases.push_back(makeCase("TwoDisksIntoNumberedFolders", twoDisks, {"{in}"}, twoDisksListing(), "", 0,
                   {{"000", folder()},
                    {"000/README.TXT", file(padToClusters(kReadme))},
                    {"000/GAME.BIN", file(padToClusters(kGame))},
                    {"001", folder()},
                    {"001/DATA.BIN", file(kData)},
                    {"001/NOTES.TXT", file(padToClusters(kNotes))}}));

  cases.push_back(makeCase("SwitchDPutsAllFilesInWorkingFolder", twoDisks, {"{in}", "-d"},
                   line("README.TXT", 2, 1, 0x400) + line("GAME.BIN", 2, 4, 0xC00) +
                       line("DATA.BIN", 2, 1, 0x400) + line("NOTES.TXT", 2, 2, 0x400),
                   "", 0,
                   {{"README.TXT", file(padToClusters(kReadme))},
                    {"GAME.BIN", file(padToClusters(kGame))},
                    {"DATA.BIN", file(kData)},
                    {"NOTES.TXT", file(padToClusters(kNotes))}}));

  cases.push_back(makeCase("NoArgumentGivesUsage", nullptr, {}, "", kUsage, 1, {}));
  cases.push_back(makeCase("FourArgumentsGiveUsage", twoDisks, {"{in}", "a", "b", "c"}, "", kUsage, 1, {}));
  cases.push_back(makeCase("MissingFileGivesOpenFailure", nullptr, {"{in}"}, "", kOpenFailure, 1, {}));
}

const std::vector<Case>& allCases() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> all;
    addCoreCases(all);
    addHostileCases(all);
    addHostCases(all);
    return all;
  }();
  return cases;
}

bool windowsHost() {
  const char* set = std::getenv("D88UNPACK_HOST");
  return set != nullptr && std::string(set) == "windows";
}

}  // namespace e2e
