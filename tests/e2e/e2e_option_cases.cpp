// End-to-end cases for the long options: --help, --version, --list and
// --output, "--" ending them, and arguments after the D88 path that keep the
// plain rules.
#include "e2e/e2e_case.h"

#include <algorithm>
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

// A disk cut short inside the second of BIG.BIN's three clusters: 500 of
// its bytes are there, and the third cluster is gone.
const Bytes kBig = pattern(9, 3 * 1024);
Bytes cutDisk() {
  Bytes bytes = fixture::build(LayoutDisk("CUT").file("BIG.BIN", 5, kBig).endMarker().image());
  std::size_t track1 = static_cast<std::size_t>(bytes[0x24]) | static_cast<std::size_t>(bytes[0x25]) << 8 |
                       static_cast<std::size_t>(bytes[0x26]) << 16;
  bytes.resize(track1 + (16 + 1024) + 16 + 500);
  return bytes;
}

Bytes cutContent() {
  Bytes content(kBig.begin(), kBig.begin() + 1024 + 500);
  content.resize(3 * 1024, 0);
  return content;
}

// Adds the folders of a path ("a/b/c") to a tree.
Tree withFolders(Tree tree, const std::string& path) {
  for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
    tree[path.substr(0, at)] = folder();
  }
  tree[path] = folder();
  return tree;
}


// ---- Disks to pick from -----------------------------------------------------
// ONE holds names in Shift_JIS: ソ (83 5C) and 表 (95 5C) end in the byte of
// "\", and ｹﾞｰﾑ is half-width katakana, one byte each. TWO holds plain
// names, and one more after its end marker. SKIPPED has no directory, and
// CUT's directory lacks its second sector.
const std::string kSo = "\x83\x5C.BIN";               // ソ.BIN
const std::string kHyoji = "\x95\x5C\x8E\xA6.TXT";  // 表示.TXT
const std::string kGame = "\xB9\xDE\xB0\xD1";         // ｹﾞｰﾑ

struct PickEntry {
  int image;
  std::string name;
  int cluster;
  std::string utf8 = "";  // the name decoded, under which Windows stores the file, when it differs
};
const std::vector<PickEntry> kPickEntries = {
    {0, "FIRST.TXT", 5}, {0, kSo, 6, "\xE3\x82\xBD.BIN"}, {0, kHyoji, 7, "\xE8\xA1\xA8\xE7\xA4\xBA.TXT"},
    {0, "GAME.BAS", 8}, {0, kGame, 9, "\xEF\xBD\xB9\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x91"},
    {1, "SECOND.TXT", 5}, {1, "PROG.BAS", 6}, {3, "C.TXT", 5}};
const std::vector<std::string> kPickDiskNames = {"ONE", "TWO", "SKIPPED", "CUT"};

Bytes pickContent(const std::string& name) { return padToClusters(text(name + "\r\n")); }

// The first count of the four disks.
Bytes pickDisks(int count) {
  std::vector<Image> images;
  for (int i = 0; i < count; ++i) {
    LayoutDisk disk(kPickDiskNames[static_cast<std::size_t>(i)]);
    for (const PickEntry& e : kPickEntries) {
      if (e.image == i) disk.file(e.name, e.cluster, pickContent(e.name));
    }
    if (i != 3) disk.endMarker();
    if (i == 1) disk.entry("AFTER.END", 9, 9);
    Image image = disk.image();
    if (i == 2) image.track(0).remove(3);
    if (i == 3) image.track(0).remove(4);
    images.push_back(image);
  }
  return fixture::build(images);
}

// What a run that reads the images in read and picks the entries in picked
// ("IMAGE:NAME") lists, says and writes. The images that are read say what
// their directories lack; one with a picked entry gets its folder and
// header line.
struct Picked {
  std::string out, err;
  int status;
  Tree tree;
};
std::vector<std::string> merge2(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Picked picking(const std::vector<int>& read, const std::vector<std::string>& picked, bool switchD, bool writes) {
  Picked p{"", "", 0, {}};
  for (int i : read) {
    if (i == 2) {
      p.err += says("image 002: no directory on track 0, disk skipped");
      p.status = 3;
      continue;
    }
    if (i == 3) {
      p.err += says("image 003: directory incomplete: 32 of 48 entries read");
      p.status = 3;
    }
    std::string lines;
    Files files;
    for (const PickEntry& e : kPickEntries) {
      if (e.image != i || std::find(picked.begin(), picked.end(), std::to_string(i) + ":" + e.name) == picked.end()) {
        continue;
      }
      lines += line(e.name, e.cluster / 5, e.cluster % 5 + 1, 0x400);
      files.push_back({windowsHost() && !e.utf8.empty() ? e.utf8 : e.name, pickContent(e.name)});
    }
    if (files.empty()) continue;
    p.out += (switchD ? "" : header(kPickDiskNames[static_cast<std::size_t>(i)], folderName(i))) + lines;
    if (writes) p.tree = merge(p.tree, filesIn(switchD ? "" : folderName(i), files));
  }
  return p;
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
  {
    // "-" itself is standard input, which no option would have helped.
    Case c = makeCase("TypedStandardInputFromFolderGetsNoHint", twoDisks, {"-"}, "",
                      openFailure("-", "Is a directory"), 1, {});
    c.shell = "exec {cmd}{args} >../stdout 2>../stderr <..";
    c.nativeOnly = true;  // the reason is the POSIX text
    cases.push_back(c);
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

  // ---- Picking images and entries: --image and --name ----------------------
  // Each row: the arguments, the four disks or only the first two, the
  // images read, the entries picked, and the patterns that pick nothing
  // (named at the end; status 1 unless the disks say worse).
  struct Pick {
    std::string name;
    std::vector<std::string> args;
    int disks;
    std::vector<int> read;
    std::vector<std::string> picked;
    std::vector<std::string> unmatched = {};
    // The pattern holds bytes that are no UTF-8: only a POSIX command line
    // can carry them (Windows reads its command line in UTF-16).
    bool bytes = false;
  };
  const std::vector<std::string> allOfOne = {"0:FIRST.TXT", "0:" + kSo, "0:" + kHyoji, "0:GAME.BAS", "0:" + kGame};
  const std::vector<std::string> allOfTwo = {"1:SECOND.TXT", "1:PROG.BAS"};
  std::vector<std::string> allOfBoth = allOfOne;
  allOfBoth.insert(allOfBoth.end(), allOfTwo.begin(), allOfTwo.end());
  for (const Pick& k : std::vector<Pick>{
           {"ImageWithEquals", {"--image=1", "{in}"}, 4, {1}, allOfTwo},
           {"ImageSeparate", {"--image", "1", "{in}"}, 4, {1}, allOfTwo},
           {"ImageWithLeadingZeros", {"{in}", "--image=0001"}, 4, {1}, allOfTwo},
           {"ImageZero", {"--image", "000", "{in}"}, 4, {0}, allOfOne},
           {"ImageRepeated", {"--image", "3", "{in}", "--image=0"}, 4, {0, 3}, merge2(allOfOne, {"3:C.TXT"})},
           {"ImageGivenTwice", {"--image=1", "--image=01", "{in}"}, 4, {1}, allOfTwo},
           {"ImageWithoutDirectory", {"--image=2", "{in}"}, 4, {2}, {}},
           {"ImageWithSwitchD", {"{in}", "-d", "--image", "0"}, 4, {0}, allOfOne},
           {"NameWithEquals", {"--name=FIRST.TXT", "{in}"}, 2, {0, 1}, {"0:FIRST.TXT"}},
           {"NameSeparate", {"{in}", "--name", "*.BAS"}, 2, {0, 1}, {"0:GAME.BAS", "1:PROG.BAS"}},
           {"NameRepeated", {"--name", "F*", "{in}", "--name=S*"}, 2, {0, 1}, {"0:FIRST.TXT", "1:SECOND.TXT"}},
           {"NameBothPatternsPickOneEntry", {"--name=*.BAS", "--name=G*", "{in}"}, 2, {0, 1}, {"0:GAME.BAS", "1:PROG.BAS"}},
           {"NameOneCharacter", {"--name=?ECOND.TX?", "{in}"}, 2, {0, 1}, {"1:SECOND.TXT"}},
           {"NameRange", {"--name=[A-G]*", "{in}"}, 2, {0, 1}, {"0:FIRST.TXT", "0:GAME.BAS"}},
           {"NameNoneOf", {"--name=[!A-Z]*", "{in}"}, 2, {0, 1}, {"0:" + kSo, "0:" + kHyoji, "0:" + kGame}},
           {"NameSetWithBracket", {"--name=[]P]*", "{in}"}, 2, {0, 1}, {"1:PROG.BAS"}},
           {"NameUnclosedSetIsPlain", {"--name=[F*", "{in}"}, 2, {0, 1}, {}, {"[F*"}},
           {"NameStarAlone", {"--name", "*", "{in}"}, 2, {0, 1}, allOfBoth},
           {"NameIsCaseSensitive", {"--name=first.txt", "{in}"}, 2, {0, 1}, {}, {"first.txt"}},
           {"NameEmptyPicksNothing", {"--name=", "{in}"}, 2, {0, 1}, {}, {""}},
           {"NameOneOfTwoPicksNothing", {"--name=*.DOC", "--name=*.BAS", "{in}"}, 2, {0, 1},
            {"0:GAME.BAS", "1:PROG.BAS"}, {"*.DOC"}},
           {"NameInUtf8", {"--name=ソ*", "{in}"}, 2, {0, 1}, {"0:" + kSo}},
           {"NameInUtf8OneCharacterEach", {"--name=??.TXT", "{in}"}, 2, {0, 1}, {"0:" + kHyoji}},
           {"NameInUtf8Range", {"--name=[サ-タ]*", "{in}"}, 2, {0, 1}, {"0:" + kSo}},
           // A UTF-8 pattern goes by the characters of the decoded names
           // alone: none of their bytes can match it.
           {"NameInUtf8NoneOf", {"--name=[!ソ]*", "{in}"}, 2, {0, 1},
            {"0:FIRST.TXT", "0:" + kHyoji, "0:GAME.BAS", "0:" + kGame, "1:SECOND.TXT", "1:PROG.BAS"}},
           {"NameInUtf8RangeOfKatakana", {"--name=[ア-ン]*", "{in}"}, 2, {0, 1}, {"0:" + kSo}},
           {"NameInUtf8HalfWidth", {"--name=ｹ*", "{in}"}, 2, {0, 1}, {"0:" + kGame}},
           {"NameInShiftJisWithTrailByte", {"--name=\x95\x5C*", "{in}"}, 2, {0, 1}, {"0:" + kHyoji}, {}, true},
           {"NameInShiftJisNoneOf", {"--name=[!\x83]*", "{in}"}, 2, {0, 1},
            {"0:FIRST.TXT", "0:" + kHyoji, "0:GAME.BAS", "0:" + kGame, "1:SECOND.TXT", "1:PROG.BAS"}, {}, true},
           {"NameTrailByteIsNoEscape", {"--name=*\\*", "{in}"}, 2, {0, 1}, {}, {"*\\*"}},
           {"NameByteRange", {"--name=[\x80-\x90]*", "{in}"}, 2, {0, 1}, {"0:" + kSo}, {}, true},
           {"NameWithImage", {"--image=1", "--name=*.BAS", "{in}"}, 4, {1}, {"1:PROG.BAS"}},
           {"NameOnlyInImagesNotPicked", {"--image=1", "--name=GAME.BAS", "{in}"}, 4, {1}, {}, {"GAME.BAS"}},
           {"NameWithSwitchD", {"{in}", "-d", "--name=S*"}, 2, {0, 1}, {"1:SECOND.TXT"}},
           {"NameStillSaysWhatImagesLack", {"--name=SECOND.TXT", "{in}"}, 4, {0, 1, 2, 3}, {"1:SECOND.TXT"}},
           {"NamePicksNothingOnDamagedDisks", {"--name=NONE", "{in}"}, 4, {0, 1, 2, 3}, {}, {"NONE"}},
           // An entry after the end marker is no entry: TWO gets no folder.
           {"NameAfterEndMarkerPicksNothing", {"--name=AFTER.END", "{in}"}, 2, {0, 1}, {}, {"AFTER.END"}},
       }) {
    bool switchD = std::find(k.args.begin(), k.args.end(), "-d") != k.args.end();
    Picked p = picking(k.read, k.picked, switchD, true);
    int status = p.status;
    for (const std::string& pattern : k.unmatched) p.err += says(pattern + ": no entry matches");
    if (!k.unmatched.empty() && status == 0) status = 1;
    auto input = [disks = k.disks] { return pickDisks(disks); };
    Case unpacked = makeCase("Pick" + k.name, input, k.args, p.out, p.err, status, p.tree);
    unpacked.nativeOnly = k.bytes;
    cases.push_back(unpacked);
    // The same with --list: the same listing and messages, nothing written.
    std::vector<std::string> listed = k.args;
    listed.insert(listed.begin(), "--list");
    Case c = makeCase("PickList" + k.name, input, listed, p.out, p.err, status, {});
    c.beside = Tree{};
    c.nativeOnly = k.bytes;
    cases.push_back(c);
  }
  {
    // A UTF-8 pattern counts characters, also where a "*" gives some back:
    // ソA (83 5C 41) is two characters, AB two, and *?[!A]A needs three.
    // Counted by byte, ソA would be picked.
    auto input = [] {
      return fixture::build(
          LayoutDisk("COUNT").file("\x83\x5C" "A", 5, kFirst).file("AB", 6, kSecond).endMarker().image());
    };
    for (bool lists : {true, false}) {
      std::vector<std::string> args = {"--utf8", "--name", "*?[!A]A", "{in}"};
      if (lists) args.insert(args.begin(), "--list");
      Case c = makeCase(lists ? "PickListByCharacterAfterStar" : "PickByCharacterAfterStar", input, args, "",
                        says("*?[!A]A: no entry matches"), 1, {});
      if (lists) c.beside = Tree{};
      cases.push_back(c);
    }
  }
  {
    // A log of both streams shows the pattern that picked nothing after the
    // listing, at the end of the run.
    Picked p = picking({0, 1}, {"1:SECOND.TXT"}, false, true);
    Case c = makeCase("PickNothingSaidAfterListingInLog", [] { return pickDisks(2); },
                      {"--name=NONE", "--name=SECOND.TXT", "{in}"}, p.out + says("NONE: no entry matches"), "", 1,
                      p.tree);
    c.shell = ": >../stderr; exec {cmd}{args} >../stdout 2>&1 </dev/null";
    cases.push_back(c);
  }
  {
    // From a pipe, also under Wine.
    Picked p = picking({1}, {"1:PROG.BAS"}, false, true);
    Case c = makeCase("PickFromPipe", [] { return pickDisks(4); }, {"--image", "1", "-", "--name", "*.BAS"}, p.out,
                      p.err, 0, p.tree);
    c.shell = "cat ../in.d88 | {cmd}{args} >../stdout 2>../stderr";
    cases.push_back(c);
  }

  // An image the file does not hold: said right after the open, in order,
  // and nothing else is done (not even the --output folder made).
  for (const auto& [name, args, err] : std::vector<std::tuple<std::string, std::vector<std::string>, std::string>>{
           {"PickImageNotInFile", {"--image=4", "{in}"}, says("image 004: not in this file")},
           {"PickImagesNotInFile", {"--image=9", "{in}", "--image", "63", "--image=1", "--image=5"},
            says("image 005: not in this file") + says("image 009: not in this file") +
                says("image 063: not in this file")},
           {"PickImageNotInFileWithOutput", {"--output", "out", "--image=7", "--name=*", "{in}"},
            says("image 007: not in this file")},
           {"PickImageNotInFileWithList", {"--list", "{in}", "--image=4", "-d"}, says("image 004: not in this file")},
       }) {
    Case c = makeCase(name, [] { return pickDisks(4); }, args, "", err, 1, {});
    c.beside = Tree{};
    cases.push_back(c);
  }
  cases.push_back(makeCase("PickImageInFileWithoutImages", [] { return text("no image"); }, {"--image=0", "{in}"}, "",
                           says("image 000: not in this file"), 1, {}));
  cases.push_back(makeCase("PickNameInFileWithoutImages", [] { return text("no image"); }, {"--name=*", "{in}"}, "",
                           says("../in.d88: no disk image in this file") + says("*: no entry matches"), 3, {}));

  // A value that is no image number, and --name without a pattern: a line,
  // the usage text, status 1.
  for (const auto& [name, args, problem] : std::vector<std::tuple<std::string, std::vector<std::string>, std::string>>{
           {"PickImageTooHigh", {"--image=64", "{in}"}, "option --image takes a number from 0 to 63"},
           {"PickImageFarTooHigh", {"--image", "99999999999999999999", "{in}"}, "option --image takes a number from 0 to 63"},
           {"PickImageNegative", {"--image=-1", "{in}"}, "option --image takes a number from 0 to 63"},
           {"PickImageWithSign", {"--image=+1", "{in}"}, "option --image takes a number from 0 to 63"},
           {"PickImageWithBlank", {"--image", " 1", "{in}"}, "option --image takes a number from 0 to 63"},
           {"PickImageWithLetters", {"--image=1x", "{in}"}, "option --image takes a number from 0 to 63"},
           {"PickImageHexadecimal", {"--image=0x1", "{in}"}, "option --image takes a number from 0 to 63"},
           {"PickImageEmpty", {"--image=", "{in}"}, "option --image takes a number from 0 to 63"},
           {"PickImageTakesNextArgument", {"--image", "{in}"}, "option --image takes a number from 0 to 63"},
           {"PickImageTakesOptionAsValue", {"--image", "--help", "{in}"}, "option --image takes a number from 0 to 63"},
           {"PickImageLast", {"{in}", "--image"}, "option --image takes a number from 0 to 63"},
           {"PickNameLast", {"{in}", "--name"}, "option --name needs a pattern"},
           {"PickImageIsMatchedWhole", {"--images=1", "{in}"}, "unknown option --images=1"},
       }) {
    cases.push_back(makeCase(name, [] { return pickDisks(4); }, args, "", says(problem) + kUsage, 1, {}));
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
      {"CutDisk", cutDisk, false, header("CUT", "000") + line("BIG.BIN", 1, 1, 0xC00),
       says("000/BIG.BIN: incomplete: 1 of 3 clusters read"), 3, filesIn("000", {{"BIG.BIN", cutContent()}})},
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
