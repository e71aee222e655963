// End-to-end cases for the long options: --help, --version, --list and
// --output, "--" ending them, and arguments after the D88 path that keep the
// plain rules.
#include "e2e/e2e_case.h"

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tool/command_line.h"

namespace e2e {

namespace {

namespace fs = std::filesystem;

const Bytes kFirst = text("first\r\n");
const Bytes kSecond = text("second\r\n");

Bytes twoDisks() {
  return fixture::build({LayoutDisk("ONE").file("FIRST.TXT", 5, kFirst).endMarker().image(),
                         LayoutDisk("TWO").file("SECOND.TXT", 5, kSecond).endMarker().image()});
}

std::string twoDisksListing(bool switchD) {
  return (switchD ? "" : header("ONE", "000")) + line("FIRST.TXT", 1, 1, 0x400) +
         (switchD ? "" : header("TWO", "001")) + line("SECOND.TXT", 1, 1, 0x400);
}

// The tree of twoDisks() unpacked below prefix ("" or "DIR/").
Tree twoDisksTree(const std::string& prefix, bool switchD) {
  if (switchD) return filesIn(prefix.empty() ? "" : prefix.substr(0, prefix.size() - 1),
                              {{"FIRST.TXT", padToClusters(kFirst)}, {"SECOND.TXT", padToClusters(kSecond)}});
  return merge(filesIn(prefix + "000", {{"FIRST.TXT", padToClusters(kFirst)}}),
               filesIn(prefix + "001", {{"SECOND.TXT", padToClusters(kSecond)}}));
}

// A damaged disk: one entry whose first cluster is gone, one that is whole.
Bytes damagedDisk() {
  Image image = LayoutDisk("DAMAGED").entry("GONE.BIN", 7, 7).file("OK.TXT", 5, kFirst).endMarker().image();
  image.track(1).remove(3);
  return fixture::build(image);
}

// Adds the folders of a path ("a/b/c") to a tree.
Tree withFolders(Tree tree, const std::string& path) {
  for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
    tree[path.substr(0, at)] = folder();
  }
  tree[path] = folder();
  return tree;
}

}  // namespace

void addOptionCases(std::vector<Case>& cases) {
  // ---- --help and --version ------------------------------------------------
  // Printed whatever follows; nothing is opened.
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"HelpPrintsHelp", {"--help"}},
           {"HelpWhateverFollows", {"--help", "{in}", "-d", "x", "y"}},
           {"HelpAfterAnotherOption", {"--list", "--help"}}}) {
    cases.push_back(makeCase(name, twoDisks, args, tool::kHelpText, "", 0, {}));
  }
  cases.push_back(makeCase("VersionPrintsVersion", twoDisks, {"--version", "{in}"},
                           "d88unpack " D88UNPACK_VERSION "\n", "", 0, {}));

  // ---- Options the tool does not know, and --output without a folder ------
  for (const auto& [name, args, problem] : std::vector<std::tuple<std::string, std::vector<std::string>, std::string>>{
           {"UnknownOption", {"--bogus", "{in}"}, "unknown option --bogus"},
           {"UnknownOptionLikeAPath", {"--odd.d88"}, "unknown option --odd.d88"},
           {"OutputLastWithoutFolder", {"--output"}, "option --output needs a folder"},
           {"OutputWithEmptyFolder", {"--output=", "{in}"}, "option --output needs a folder"},
           {"OutputWithEmptySeparateFolder", {"--output", "", "{in}"}, "option --output needs a folder"}}) {
    cases.push_back(makeCase(name, twoDisks, args, "", says(problem) + kUsage, 1, {}));
  }
  cases.push_back(makeCase("OnlyEndOfOptionsGivesUsage", twoDisks, {"--"}, "", kUsage, 1, {}));
  cases.push_back(makeCase("TooManyArgumentsAfterOptionsGiveUsage", twoDisks, {"--list", "{in}", "a", "b", "c"}, "",
                           kUsage, 1, {}));

  // ---- "--" ends the options ----------------------------------------------
  {
    Case c = makeCase("EndOfOptionsBeforePathLikeAnOption", nullptr, {"--", "--odd.d88"}, twoDisksListing(false), "", 0,
                      merge(twoDisksTree("", false), {{"--odd.d88", file(twoDisks())}}));
    c.setup = [](const std::string& run) { fixture::writeFile(run + "/--odd.d88", twoDisks()); };
    cases.push_back(c);
  }

  // ---- After the path, options are plain arguments ------------------------
  // A second argument other than "-d" is ignored, a third turns -d off.
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"ListAfterPathIsPlainArgument", {"{in}", "--list"}},
           {"OutputAfterPathIsPlainArgument", {"{in}", "--output", "elsewhere"}},
           {"HelpAfterSwitchIsPlainArgument", {"{in}", "-d", "--help"}}}) {
    cases.push_back(makeCase(name, twoDisks, args, twoDisksListing(false), "", 0, twoDisksTree("", false)));
  }

  // ---- --list: the run's output, nothing written --------------------------
  // Each image twice: unpacked, and listed with the same standard output,
  // standard error and status, leaving the folder empty.
  struct Listed {
    std::string name;
    std::function<Bytes()> input;
    bool switchD;
    std::string out, err;
    int status;
    Tree tree;
  };
  const std::vector<Listed> listed = {
      {"TwoDisks", twoDisks, false, twoDisksListing(false), "", 0, twoDisksTree("", false)},
      {"TwoDisksSwitchD", twoDisks, true, twoDisksListing(true), "", 0, twoDisksTree("", true)},
      {"DamagedDisk", damagedDisk, false,
       header("DAMAGED", "000") + line("GONE.BIN", 1, 3, 0x400) + line("OK.TXT", 1, 1, 0x400),
       says("000/GONE.BIN: not extracted: first cluster 7 cannot be read"), 3,
       filesIn("000", {{"OK.TXT", padToClusters(kFirst)}})},
      {"NoImage", [] { return text("no image"); }, false, "", says("../in.d88: no disk image in this file"), 3, {}},
  };
  for (const Listed& l : listed) {
    std::vector<std::string> args = {"{in}"};
    if (l.switchD) args.push_back("-d");
    cases.push_back(makeCase("Unpack" + l.name, l.input, args, l.out, l.err, l.status, l.tree));
    args.insert(args.begin(), "--list");
    Case c = makeCase("List" + l.name, l.input, args, l.out, l.err, l.status, {});
    c.beside = Tree{};
    cases.push_back(c);
  }
  {
    // With --list the --output folder is neither made nor needed.
    Case c = makeCase("ListWithOutputMakesNoFolder", twoDisks, {"--list", "--output", "out/deep", "{in}"},
                      twoDisksListing(false), "", 0, {});
    c.beside = Tree{};
    cases.push_back(c);
  }

  // ---- --output DIR ----------------------------------------------------------
  // DIR and its parents are made as needed; the run then behaves as if it
  // had been started there, paths in messages relative to it.
  for (const auto& [name, args, dir, switchD] : std::vector<std::tuple<std::string, std::vector<std::string>, std::string, bool>>{
           {"OutputIntoFolder", {"--output", "out", "{in}"}, "out", false},
           {"OutputWithEquals", {"--output=out", "{in}"}, "out", false},
           {"OutputWithSwitchD", {"--output", "out", "{in}", "-d"}, "out", true},
           {"OutputMakesParents", {"--output", "a/b/c", "{in}"}, "a/b/c", false},
           {"OutputTrailingSlash", {"--output=a/b/", "{in}"}, "a/b", false}}) {
    cases.push_back(makeCase(name, twoDisks, args, twoDisksListing(switchD), "", 0,
                             withFolders(twoDisksTree(dir + "/", switchD), dir)));
  }
  {
    // An existing folder is used with what it holds; messages name paths
    // relative to it.
    Case c = makeCase("OutputIntoExistingFolder", damagedDisk, {"--output", "out", "{in}"},
                      header("DAMAGED", "000") + line("GONE.BIN", 1, 3, 0x400) + line("OK.TXT", 1, 1, 0x400),
                      says("000/GONE.BIN: not extracted: first cluster 7 cannot be read"), 3,
                      merge(withFolders(filesIn("out/000", {{"OK.TXT", padToClusters(kFirst)}}), "out"),
                            {{"out/KEPT", file(text("kept"))}}));
    c.setup = [](const std::string& run) {
      fs::create_directory(run + "/out");
      fixture::writeFile(run + "/out/KEPT", text("kept"));
    };
    cases.push_back(c);
  }
  if (!windowsHost()) {
    // A folder that cannot be made or entered: said, nothing written.
    for (const auto& [name, dir] : std::vector<std::pair<std::string, std::string>>{
             {"OutputFolderIsAFile", "blocker"}, {"OutputParentIsAFile", "blocker/inside"}}) {
      Case c = makeCase(name, twoDisks, {"--output", dir, "{in}"}, "",
                        says("cannot enter directory " + dir + ": Not a directory"), 2,
                        {{"blocker", file(text("in the way"))}});
      c.setup = [](const std::string& run) { fixture::writeFile(run + "/blocker", text("in the way")); };
      cases.push_back(c);
    }
  }
}

}  // namespace e2e
