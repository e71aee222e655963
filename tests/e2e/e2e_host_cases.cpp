// Cases whose expectations depend on the host: which names make a file,
// which are refused with a message, how a Shift_JIS name is stored, and the
// reasons the host gives when a folder or file is in the way.
//
// The Windows expectations are those of the tool under Wine, the same under
// a Japanese locale (LC_ALL=ja_JP.UTF-8, ANSI code page 932) and an English
// one (LC_ALL=C.UTF-8, code page 1252): the tool reads every name on a disk
// as Shift_JIS, and Wine stores a name as the same characters in UTF-8 on
// the Linux side. Only the system's error texts differ: Japanese, in
// Shift_JIS, or English.
#include "e2e/e2e_case.h"

#include <iconv.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace e2e {

namespace {

namespace fs = std::filesystem;

std::string convert(const std::string& in, const char* from, const char* to) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no iconv from " + std::string(from));
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  std::size_t done = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  ::iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("cannot convert " + in);
  out.resize(out.size() - dstLeft);
  return out;
}

// UTF-8 text as the Shift_JIS bytes of code page 932.
std::string sjis(const std::string& utf8) { return convert(utf8, "UTF-8", "CP932"); }

// The name under which the host stores a file whose name has these bytes.
std::string stored(const std::string& bytes) {
  return windowsHost() ? convert(bytes, "CP932", "UTF-8") : bytes;
}

// The tool's own reasons for names Windows cannot hold.
const std::string kReservedName = "reserved device name on Windows";
const std::string kForbiddenCharacter = "character not allowed in a Windows file name";
const std::string kTrailingDotOrSpace = "name ends in a dot or space, which Windows drops";

// One name on a disk, and whether Windows keeps it from becoming a file.
struct Name {
  std::string bytes;
  bool blockedOnWindows;
};

// One disk named diskName holding a one-cluster file for every name, from
// cluster 10 on. Every name becomes a file on POSIX hosts. On Windows the
// blocked ones give none: when reason is empty, as names that are not plain
// file names (exit status 3), otherwise as files that could not be written,
// with that reason (exit status 2).
Case namesCase(std::string caseName, const std::string& diskName, const std::vector<Name>& names,
               const std::string& reason, bool switchD = false) {
  LayoutDisk disk(diskName);
  std::string listing = switchD ? "" : header(diskName, "000");
  std::string err;
  int status = 0;
  Tree tree;
  std::string prefix = switchD ? "" : "000/";
  if (!switchD) tree["000"] = folder();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Name& name = names[i];
    int cluster = 10 + static_cast<int>(i);
    Bytes content = text("file " + std::to_string(i) + "\r\n");
    disk.file(name.bytes, cluster, content);
    listing += line(name.bytes, cluster / 5, cluster % 5 + 1, 0x400);
    if (windowsHost() && name.blockedOnWindows) {
      if (reason.empty()) {
        err += says(prefix + name.bytes + ": not extracted: not a plain file name");
        if (status == 0) status = 3;
      } else {
        err += says("cannot write " + prefix + name.bytes + ": " + reason);
        status = 2;
      }
    } else {
      tree[prefix + stored(name.bytes)] = file(padToClusters(content));
    }
  }
  Image image = disk.endMarker().image();
  std::vector<std::string> args = {"{in}"};
  if (switchD) args.push_back("-d");
  return makeCase(std::move(caseName), [image] { return fixture::build(image); }, args, listing, err, status,
                  tree);
}

// A disk of two files, for the cases where the host puts something in the
// way of a folder or a file.
const Bytes kFirst = text("first file\r\n");
const Bytes kSecond = text("second file\r\n");

Bytes blockedDisk() {
  return fixture::build(LayoutDisk("DISK").file("FIRST.TXT", 10, kFirst).file("SECOND.TXT", 11, kSecond)
                            .endMarker().image());
}

std::string blockedListing(bool switchD) {
  return (switchD ? "" : header("DISK", "000")) + line("FIRST.TXT", 2, 1, 0x400) + line("SECOND.TXT", 2, 2, 0x400);
}

void writeText(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

const std::string kNotShiftJis = "not a Shift_JIS name";

// A case's shell line that runs command on a console of its own (a tmux
// pane) and leaves the console's text, each line with CR LF, as the
// standard output, and the command's status as the status.
std::string onConsole(const std::string& command) {
  return "cat >../console.sh <<'END'\n" + command + "\necho $? >../status\nEND\n"
         "t=\"tmux -L d88e2e-$$ -f /dev/null\"\n"
         "$t new-session -d -x 200 -y 50 \"bash ../console.sh; $t wait-for -S done; sleep 60\"\n"
         "$t wait-for done\n"
         "$t capture-pane -p | sed -e :a -e '/^\\n*$/{$d;N;ba' -e '}' | sed 's/$/\\r/' >../stdout\n"
         "$t kill-server; : >../stderr; rm ../console.sh\n"
         "exit $(cat ../status)";
}

// Two disks, for the cases about paths: the run must come back to where it
// started to make 001.
const Bytes kOne = text("one\r\n");
const Bytes kTwo = text("two\r\n");

Bytes twoDisks() {
  return fixture::build({LayoutDisk("ONE").file(sjis("ソ.BIN"), 5, kOne).endMarker().image(),
                         LayoutDisk("TWO").file("TWO.TXT", 5, kTwo).endMarker().image()});
}

std::string twoDisksListing() {
  return header("ONE", "000") + line(sjis("ソ.BIN"), 1, 1, 0x400) + header("TWO", "001") +
         line("TWO.TXT", 1, 1, 0x400);
}

// The tree of twoDisks() unpacked in the folder prefix ("" or "DIR/").
Tree twoDisksTree(const std::string& prefix) {
  Tree tree = {{prefix + "000", folder()},
               {prefix + "000/" + stored(sjis("ソ.BIN")), file(padToClusters(kOne))},
               {prefix + "001", folder()},
               {prefix + "001/TWO.TXT", file(padToClusters(kTwo))}};
  if (!prefix.empty()) tree[prefix.substr(0, prefix.size() - 1)] = folder();
  return tree;
}

// Disk names read as Shift_JIS on every Windows, whatever its ANSI code page
// (932 or 1252 under the two locales of the Windows suite), and paths from
// the command line as the user typed them. On POSIX hosts names are plain
// bytes and become files as they are.
void addShiftJisEverywhereCases(std::vector<Case>& cases) {
  // Under code page 1252 "ソ.BIN" (83 5C 2E ...) would read as "ƒ\.BIN", a
  // name with a separator, and "ポ" (83 7C) as "ƒ|", a name with a forbidden
  // character; half-width katakana (B1 B2 B3) as "±²³".
  for (bool switchD : {false, true}) {
    cases.push_back(namesCase(switchD ? "SwitchDShiftJisNamesOnEveryWindows" : "ShiftJisNamesOnEveryWindows",
                              sjis("表示"),
                              {{sjis("ソ.BIN"), false},
                               {sjis("表示.TXT"), false},
                               {sjis("ポ"), false},
                               {sjis("ｱｲｳ.TXT"), false},
                               {sjis("ポ") + "\\", true},
                               {sjis("表示") + "\\" + sjis("ソ"), true}},
                              "", switchD));
  }
  cases.push_back(namesCase("ShiftJisNamesWithRealForbiddenCharacters", "DISK",
                            {{sjis("ポ") + "|", true}, {sjis("ソ") + "?", true}, {sjis("ｱ") + "*", true},
                             {sjis("ポ") + "\x01", true}, {sjis("ポソ"), false}},
                            kForbiddenCharacter));

  // Bytes that code page 932 does not define: an unused lead byte's pair, a
  // lead byte at the end, a lead byte before a byte that cannot follow it.
  // Windows could only mangle such a name: it is refused.
  for (bool switchD : {false, true}) {
    cases.push_back(namesCase(switchD ? "SwitchDUndefinedShiftJisNames" : "UndefinedShiftJisNames", "DISK",
                              {{"\x85\x40.TXT", true},
                               {"END\x81", true},
                               {"\xEB\x40", true},
                               {"\x81\x20X", true},
                               {sjis("表示") + "\x85\x40", true},
                               {sjis("表示"), false}},
                              kNotShiftJis, switchD));
  }
  // Only a name that can be written at all is judged further: a real
  // separator makes it no plain name first.
  cases.push_back(namesCase("UndefinedShiftJisNameWithSeparator", "DISK", {{"A:\x85\x40", true}}, ""));

  // ---- Paths from the command line ----------------------------------------
  // A D88 file whose path holds Japanese, or characters that neither code
  // page can spell (Hangul), and messages naming it as it was typed.
  for (const auto& [name, path] : std::vector<std::pair<std::string, std::string>>{
           {"JapaneseD88Path", "../ディスク一覧.d88"}, {"HangulD88Path", "../한글 디스크.d88"}}) {
    Case c = makeCase(name, twoDisks, {path}, twoDisksListing(), "", 0, twoDisksTree(""));
    c.setup = [path = path](const std::string& run) { fs::copy_file(run + "/../in.d88", run + "/" + path); };
    cases.push_back(c);
  }
  {
    Case c = makeCase("JapaneseD88PathInMessage", [] { return text("no image"); }, {"../テキスト.txt"}, "",
                      says("../テキスト.txt: no disk image in this file"), 3, {});
    c.setup = [](const std::string& run) { fs::copy_file(run + "/../in.d88", run + "/../テキスト.txt"); };
    cases.push_back(c);
  }
  cases.push_back(makeCase("MissingJapaneseD88Path", nullptr, {"../無い.d88"}, "",
                           openFailure("../無い.d88", hostText("No such file or directory", WindowsError::FileNotFound)),
                           1, {}));

  // A start folder and an --output folder that the ANSI code page cannot
  // spell, with the way back to them after each image.
  {
    const std::string start = "한글フォルダ";
    Case c = makeCase("StartFolderOutsideAnsiCodePage", twoDisks, {}, twoDisksListing(), "", 0,
                      twoDisksTree(start + "/"));
    c.shell = "mkdir '" + start + "' && cd '" + start + "' && {cmd} ../../in.d88 >../../stdout 2>../../stderr </dev/null";
    cases.push_back(c);
  }
  cases.push_back(makeCase("OutputFolderOutsideAnsiCodePage", twoDisks, {"--output", "한글/出力", "{in}"},
                           twoDisksListing(), "", 0, merge({{"한글", folder()}}, twoDisksTree("한글/出力/"))));

  if (!windowsHost()) return;
  // ---- On a console ----------------------------------------------------------
  // tmux gives Wine a console; what it shows is the case's standard output.
  // The listing and the messages are written as characters: names decoded
  // as Shift_JIS whatever the console's code page, control bytes as "?",
  // paths from the command line as typed, the Japanese line in Japanese.
  {
    const std::string clear = "A\x1b[2J";
    Image disk = LayoutDisk(sjis("表示")).file(sjis("ソ.BIN"), 5, kOne).file(sjis("ｱｲｳ.TXT"), 6, kTwo)
                     .file(clear, 7, kOne).entry(sjis("ポ"), 20, 20).endMarker().image();
    std::string shown = header(sjis("表示"), "000") + line(sjis("ソ.BIN"), 1, 1, 0x400) +
                        line(sjis("ｱｲｳ.TXT"), 1, 2, 0x400) + line(clear, 1, 3, 0x400) +
                        says("cannot write 000/" + clear + ": character not allowed in a Windows file name") +
                        line(sjis("ポ"), 4, 1, 0x400) + says("000/" + sjis("ポ") + ": not extracted: first cluster 20 cannot be read");
    for (char& c : shown) {
      if (c == '\x1b') c = '?';
    }
    Case c = makeCase("NamesOnConsole", built({disk}), {"{in}"}, stored(shown), "", 2,
                      filesIn("000", {{stored(sjis("ソ.BIN")), padToClusters(kOne)},
                                      {stored(sjis("ｱｲｳ.TXT")), padToClusters(kTwo)}}));
    c.shell = onConsole("{cmd}{args}");
    cases.push_back(c);
  }
  {
    Case c = makeCase("OpenFailureOnConsole", nullptr, {"../無い.d88"},
                      "ファイルをオープンできません.\n" +
                          says("cannot open ../無い.d88: " + stored(windowsText(WindowsError::FileNotFound))),
                      "", 1, {});
    c.shell = onConsole("{cmd}{args}");
    cases.push_back(c);
  }
  {
    // "-" with the console as standard input is refused, not waited on (a
    // run that waits is ended after 20 seconds, status 124).
    Case c = makeCase("StandardInputIsConsole", twoDisks, {"-"}, says("-: standard input is a terminal"), "", 1, {});
    c.shell = onConsole("timeout 20 {cmd}{args}");
    cases.push_back(c);
  }
}

}  // namespace

std::string windowsLocale() {
  const char* set = std::getenv("D88UNPACK_WINDOWS_LOCALE");
  return set != nullptr && *set != '\0' ? set : "ja";
}

std::string windowsText(WindowsError error, const std::string& locale) {
  bool japanese = locale == "ja";
  switch (error) {
    case WindowsError::FileNotFound:  // ERROR_FILE_NOT_FOUND
      return japanese ? sjis("ファイルが見つかりません。") : "File not found.";
    case WindowsError::AccessDenied:  // ERROR_ACCESS_DENIED
      return japanese ? sjis("アクセスが拒否されました。") : "Access denied.";
    case WindowsError::InvalidFolderName:  // ERROR_DIRECTORY
      return japanese ? sjis("ディレクトリ名が正しくありません。") : "Directory name invalid.";
  }
  return "";
}

std::string hostText(const std::string& posix, WindowsError windows) {
  return windowsHost() ? windowsText(windows) : posix;
}

void addHostCases(std::vector<Case>& cases) {
  // ---- Names that are not plain file names --------------------------------
  // "\" and ":" separate paths and name drives on Windows: no file, no
  // message. On POSIX hosts they are ordinary bytes of a name.
  cases.push_back(namesCase("BackslashAndColonNames", "DISK",
                            {{"A\\B", true}, {"\\", true}, {"C:D", true}, {"E:", true}, {"\\X.TXT", true},
                             {"OK.TXT", false}},
                            ""));

  // ---- Names Windows cannot hold as files -----------------------------------
  // Device names, in any case, alone or before a dot, are refused with a
  // message: opening one would reach the device. Names that only look like
  // one are files.
  const std::vector<Name> devices = {
      {"CON", true},      {"con", true},      {"Nul.txt", true},  {"AUX", true},       {"PRN.DAT", true},
      {"COM1", true},     {"lpt9.x.y", true}, {"COM0", true},     {"CONIN$", true},    {"COM1 .BIN", true},
      {"CONSOLE", false}, {"COM10", false},   {"LPT", false},     {"NULL.TXT", false}, {"XAUX", false}};
  cases.push_back(namesCase("DeviceNames", "DISK", devices, kReservedName));
  cases.push_back(namesCase("SwitchDDeviceNames", "DISK", devices, kReservedName, true));

  cases.push_back(namesCase("ForbiddenCharacterNames", "DISK",
                            {{"A<B", true}, {"A>B", true}, {"A\"B", true}, {"A|B", true}, {"A?B", true},
                             {"A*B", true}, {"A\x01" "B", true}, {"A\x1F" "B", true}, {"A\x7F" "B", false},
                             {"A+B,C;D=E", false}, {"[A]'B'", false}},
                            kForbiddenCharacter));

  // Windows drops dots and blanks at the end of a name: "A." would become
  // "A" and overwrite that file. Leading blanks and inner dots are kept.
  cases.push_back(namesCase("TrailingDotOrSpaceNames", "DISK",
                            {{"A.", true}, {"B ", true}, {"C..", true}, {"...", true}, {"D. ", true},
                             {" LEAD", false}, {"E.F.G", false}},
                            kTrailingDotOrSpace));

  // ---- Shift_JIS names --------------------------------------------------------
  // In code page 932 the second byte of a double-byte character may be 0x5C
  // ("ソ" is 83 5C, "表" is 95 5C) or 0x7C ("ポ" is 83 7C): part of the
  // character, neither a separator nor a forbidden character. A real "\"
  // after such a character still separates. Half-width katakana are single
  // bytes. The disk name is printed as its bytes on every host.
  cases.push_back(namesCase("ShiftJisNames", sjis("表示ソフト"),
                            {{sjis("ソ"), false},
                             {sjis("表示.TXT"), false},
                             {sjis("ポ"), false},
                             {sjis("テスト"), false},
                             {sjis("ｿﾌﾄ.BAS"), false},
                             {sjis("ソ") + "\\X", true},
                             {sjis("表") + ":", true}},
                            ""));
  // A real "|" after "表" (95 5C) is still refused.
  cases.push_back(namesCase("ShiftJisNameWithForbiddenCharacter", "DISK",
                            {{sjis("予定表") + "|", true}, {sjis("予定表"), false}}, kForbiddenCharacter));

  addShiftJisEverywhereCases(cases);

  // ---- Standard streams -------------------------------------------------------
  // Each "\n" becomes the host's line end (the runner expects CR LF for a
  // Windows build); no other byte changes, not CR, not Ctrl-Z, not 0xFF.
  {
    const std::string diskName = "A\rB\x1A\nC\xFF";
    cases.push_back(makeCase(
        "StreamsChangeOnlyLineEnds",
        [diskName] { return fixture::build(LayoutDisk(diskName).file("X.TXT", 10, kFirst).endMarker().image()); },
        {"{in}"}, header(diskName, "000") + line("X.TXT", 2, 1, 0x400), "", 0,
        {{"000", folder()}, {"000/X.TXT", file(padToClusters(kFirst))}}));
  }

  if (!windowsHost()) return;

  // ---- Windows: what the host says when something is in the way -----------
  // The same situations as the POSIX cases of the core group, with the
  // Windows reasons. The setups use Linux links, which Wine follows.
  {
    Case c = makeCase("FileInPlaceOfFolderOnWindows", blockedDisk, {"{in}"}, blockedListing(false),
                      "d88unpack: cannot enter directory 000: " + windowsText(WindowsError::InvalidFolderName) + "\n", 2,
                      {{"000", file(text("in the way\n"))}});
    c.setup = [](const std::string& run) { writeText(run + "/000", "in the way\n"); };
    cases.push_back(c);
  }
  for (bool switchD : {false, true}) {
    std::string prefix = switchD ? "" : "000/";
    Tree tree = {{prefix + "FIRST.TXT", folder()}, {prefix + "SECOND.TXT", file(padToClusters(kSecond))}};
    if (!switchD) tree["000"] = folder();
    std::vector<std::string> args = {"{in}"};
    if (switchD) args.push_back("-d");
    Case c = makeCase(switchD ? "SwitchDFolderInPlaceOfFileOnWindows" : "FolderInPlaceOfFileOnWindows",
                      blockedDisk, args, blockedListing(switchD),
                      "d88unpack: cannot write " + prefix + "FIRST.TXT: " + windowsText(WindowsError::AccessDenied) + "\n", 2, tree);
    c.setup = [prefix](const std::string& run) { fs::create_directories(run + "/" + prefix + "FIRST.TXT"); };
    cases.push_back(c);
  }
  {
    // 000 leads out of the run folder; the run still comes back to where it
    // started, by the saved path, and makes 001 there.
    Bytes two = fixture::build({LayoutDisk("DISK").file("FIRST.TXT", 10, kFirst).endMarker().image(),
                                LayoutDisk("DISK").file("SECOND.TXT", 10, kSecond).endMarker().image()});
    Case c = makeCase("FolderLinkDoesNotMoveRunOnWindows", [two] { return two; }, {"{in}"},
                      header("DISK", "000") + line("FIRST.TXT", 2, 1, 0x400) + header("DISK", "001") +
                          line("SECOND.TXT", 2, 1, 0x400),
                      "", 0,
                      {{"000", link("../elsewhere")}, {"001", folder()},
                       {"001/SECOND.TXT", file(padToClusters(kSecond))}});
    c.setup = [](const std::string& run) {
      fs::create_directory(run + "/../elsewhere");
      fs::create_directory_symlink("../elsewhere", run + "/000");
    };
    c.beside = Tree{{"elsewhere", folder()}, {"elsewhere/FIRST.TXT", file(padToClusters(kFirst))}};
    cases.push_back(c);
  }
}

}  // namespace e2e
