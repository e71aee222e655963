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

  // ---- The command line as typed -------------------------------------------
  // Options anywhere before a lone "--", "-" for standard input, the plain
  // rules for what is left, and the arguments they ignore named first. Each
  // row: the arguments, the D88 file that is opened (in.d88 beside the run
  // folder, or a file the case puts in the run folder), with or without -d,
  // into which folder, and what goes to standard error.
  struct Typed {
    std::string name;
    std::vector<std::string> args;
    bool switchD;
    std::string dir;  // the --output folder, "" for the run folder
    std::string err;
    std::string shell = "";  // the shell line when standard input matters
  };
  const std::string toX = "--x";
  for (const Typed& t : std::vector<Typed>{
           {"ListAfterPath", {"{in}", "--list"}, false, "-", ""},
           {"ListAfterSwitch", {"{in}", "-d", "--list"}, true, "-", ""},
           {"OutputAfterPath", {"{in}", "--output", "out"}, false, "out", ""},
           {"OutputBetweenPathAndSwitch", {"{in}", "--output=out", "-d"}, true, "out", ""},
           {"OptionsAroundPath", {"--output", "out", "{in}", "--list"}, false, "-", ""},
           {"OutputTakesValueLikeAnOption", {"--output", "--x", "{in}"}, false, toX, ""},
           {"OutputTakesValueLikeEndOfOptions", {"{in}", "--output", "--"}, false, "--", ""},
           {"EndOfOptionsFirst", {"--", "{in}"}, false, "", ""},
           {"EndOfOptionsAfterPath", {"{in}", "--"}, false, "", ""},
           {"EndOfOptionsBeforeSwitch", {"{in}", "--", "-d"}, true, "", ""},
           {"EndOfOptionsAfterSwitch", {"{in}", "-d", "--"}, true, "", ""},
           {"EndOfOptionsMakesOptionPlain", {"--", "{in}", "--list"}, false, "", ignored("--list")},
           {"EndOfOptionsAfterOption", {"--list", "--", "{in}"}, false, "-", ""},
           {"EndOfOptionsMakesHelpPlain", {"{in}", "--", "--help"}, false, "", ignored("--help")},
           {"SecondFileIsIgnored", {"{in}", "two.d88"}, false, "", ignored("two.d88")},
           {"ThirdFileIsIgnored", {"{in}", "two.d88", "three.d88"}, false, "", ignored("two.d88") + ignored("three.d88")},
           {"SwitchWithThirdArgumentIsIgnored", {"{in}", "-d", "x"}, false, "", ignored("-d") + ignored("x")},
           {"SwitchAsOnlyOtherArgument", {"{in}", "-d"}, true, "", ""},
           {"IgnoredArgumentsAroundOptions", {"--list", "{in}", "--output", "out", "x", "y"}, false, "-",
            ignored("x") + ignored("y")},
           {"StandardInputFromPipe", {"-"}, false, "", "", "cat ../in.d88 | {cmd}{args} >../stdout 2>../stderr"},
           {"StandardInputFromPipeWithOptions", {"--list", "-", "-d"}, true, "-", "",
            "cat ../in.d88 | {cmd}{args} >../stdout 2>../stderr"},
           {"StandardInputFromFile", {"-"}, false, "", "", "{cmd}{args} <../in.d88 >../stdout 2>../stderr"},
           {"StandardInputAfterEndOfOptions", {"--", "-", "-d"}, true, "", "",
            "{cmd}{args} <../in.d88 >../stdout 2>../stderr"},
       }) {
    bool lists = t.dir == "-";
    std::string dir = lists ? "" : t.dir;
    Tree tree = lists ? Tree{} : dir.empty() ? twoDisksTree("", t.switchD)
                                             : withFolders(twoDisksTree(dir + "/", t.switchD), dir);
    Case c = makeCase("Typed" + t.name, twoDisks, t.args, twoDisksListing(t.switchD), t.err, 0, tree);
    c.shell = t.shell;
    cases.push_back(c);
  }
  {
    // "./-" is the file named "-".
    Case c = makeCase("TypedFileNamedDash", nullptr, {"./-"}, twoDisksListing(false), "", 0,
                      merge(twoDisksTree("", false), {{"-", file(twoDisks())}}));
    c.setup = [](const std::string& run) { fixture::writeFile(run + "/-", twoDisks()); };
    cases.push_back(c);
  }
  {
    // A file given as standard input is the input: never replaced.
    Bytes input = fixture::build(LayoutDisk("DISK").file("FIRST.TXT", 5, kFirst).file("IN.D88", 6, kSecond)
                                     .endMarker().image());
    Case c = makeCase("TypedStandardInputIsNotReplaced", nullptr, {"-", "-d"},
                      line("FIRST.TXT", 1, 1, 0x400) + line("IN.D88", 1, 2, 0x400),
                      says("IN.D88: not extracted: it is the D88 file being read"), 2,
                      {{"IN.D88", file(input)}, {"FIRST.TXT", file(padToClusters(kFirst))}});
    c.setup = [input](const std::string& run) { fixture::writeFile(run + "/IN.D88", input); };
    c.shell = "{cmd}{args} <IN.D88 >../stdout 2>../stderr";
    cases.push_back(c);
  }
  {
    // Standard input that holds no image, and one that is closed: FILE is
    // "-" in messages. (A closed one reads as empty.)
    for (const auto& [name, redirect] : std::vector<std::pair<std::string, std::string>>{
             {"TypedEmptyStandardInput", "</dev/null"}, {"TypedClosedStandardInput", "<&-"}}) {
      Case c = makeCase(name, nullptr, {"-"}, "", says("-: no disk image in this file"), 3, {});
      c.shell = "{cmd}{args} " + redirect + " >../stdout 2>../stderr";
      c.nativeOnly = name == "TypedClosedStandardInput";
      cases.push_back(c);
    }
  }
  {
    // A terminal on standard input is refused, not waited on. (script gives
    // the run a terminal for all three streams, which turns each line end
    // into CR LF.)
    Case c = makeCase("TypedStandardInputIsTerminal", twoDisks, {"-"},
                      "d88unpack: -: standard input is a terminal\r\n", "", 1, {});
    c.shell = "script -qec \"{cmd}{args}; echo status \\$?\" /dev/null >../stdout 2>../stderr";
    c.out += "status 1\r\n";
    c.status = 0;
    c.nativeOnly = true;
    cases.push_back(c);
  }

  // A path that starts with "-" and cannot be opened may have been meant as
  // an option: the line that leads on to --help follows.
  const std::string noFile = hostText("No such file or directory", WindowsError::FileNotFound);
  for (const auto& [name, args, err] : std::vector<std::tuple<std::string, std::vector<std::string>, std::string>>{
           {"TypedShortHelpIsAPath", {"-h"}, openFailure("-h", noFile) + kHelpHint},
           {"TypedEndOfOptionsTwice", {"--", "--"}, openFailure("--", noFile) + kHelpHint},
           {"TypedSwitchFirstWithSecondFile", {"-d", "{in}"}, ignored("../in.d88") + openFailure("-d", noFile) + kHelpHint},
           {"TypedMissingPathGetsNoHint", {"missing.d88", "-d"}, openFailure("missing.d88", noFile)},
       }) {
    cases.push_back(makeCase(name, twoDisks, args, "", err, 1, {}));
  }

  // ---- What decides -----------------------------------------------------------
  // Options are read in order; the first of --help, --version or a bad
  // option decides, wherever it stands, and nothing is opened.
  for (const auto& [name, args, out, err] : std::vector<std::tuple<std::string, std::vector<std::string>, std::string, std::string>>{
           {"HelpAfterPath", {"{in}", "--help"}, tool::kHelpText, ""},
           {"HelpAfterSwitch", {"{in}", "-d", "--help"}, tool::kHelpText, ""},
           {"HelpAfterFourArguments", {"a", "b", "c", "d", "--help"}, tool::kHelpText, ""},
           {"HelpBeforeUnknownOption", {"--help", "--bogus"}, tool::kHelpText, ""},
           {"VersionAfterPath", {"{in}", "--version"}, "d88unpack " D88UNPACK_VERSION "\n", ""},
           {"VersionBeforeHelp", {"{in}", "--version", "--help"}, "d88unpack " D88UNPACK_VERSION "\n", ""},
           {"UnknownOptionAfterPath", {"{in}", "--bogus"}, "", says("unknown option --bogus") + kUsage},
           {"UnknownOptionBeforeHelp", {"--bogus", "--help"}, "", says("unknown option --bogus") + kUsage},
           {"OptionsAreMatchedWhole", {"--helpx", "{in}"}, "", says("unknown option --helpx") + kUsage},
           {"OptionWithValueIsMatchedWhole", {"{in}", "--outputs=dir"}, "", says("unknown option --outputs=dir") + kUsage},
           {"ListIsMatchedWhole", {"{in}", "--list=yes"}, "", says("unknown option --list=yes") + kUsage},
       }) {
    cases.push_back(makeCase(name, twoDisks, args, out, err, out.empty() ? 1 : 0, {}));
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
