// End-to-end cases for the names of a disk as people read them: decoded
// from Shift_JIS on a terminal that shows UTF-8, "?" for what another
// terminal cannot show, the disk's bytes when redirected, and under --utf8
// host files under their decoded names and names that do not decode
// refused.
#include "e2e/e2e_case.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "charset/shift_jis.h"

namespace e2e {

namespace {

namespace fs = std::filesystem;

// One name of the table: its bytes on the disk, the name its host file gets
// under --utf8 (empty when it is refused, as no Shift_JIS name), how a
// terminal that shows UTF-8 shows it, and how many columns that takes.
struct Name {
  const char* what;
  std::string bytes;
  std::string utf8;
  std::string shown;
  int columns;
};

const std::vector<Name>& names() {
  static const std::vector<Name> table = {
      {"ASCII", "GAME.BAS", "GAME.BAS", "GAME.BAS", 8},
      {"so, trail byte 5C", "\x83\x5C.BIN", "ソ.BIN", "ソ.BIN", 6},
      {"two kanji, trail bytes 5C and A6", "\x95\x5C\x8E\xA6.TXT", "表示.TXT", "表示.TXT", 8},
      {"po, trail byte 7C", "\x83\x7C", "ポ", "ポ", 2},
      {"half-width katakana", "\xB9\xDE\xB0\xD1", "ｹﾞｰﾑ", "ｹﾞｰﾑ", 4},
      {"eleven bytes, eleven columns", "\x8A\xBF\x8E\x9A\x95\x5C\x8E\xA6\x8A\xBF" "A", "漢字表示漢A",
       "漢字表示漢A", 11},
      {"a lone lead byte at the end", "END\x83", "", "END?", 4},
      {"a lead byte before a byte that cannot trail", "\x83 X", "", "? X", 3},
      {"80 is U+0080, a control", "A\x80", "A\xC2\x80", "A?", 2},
      {"DEL, a control", "A\x7F", "A\x7F", "A?", 2},
      {"A0 is no character", "A\xA0", "", "A?", 2},
      {"nor are FD, FE and FF", "\xFD\xFE\xFF", "", "???", 3},
      {"an 8-bit CSI", "X\x9B", "", "X?", 2},
      {"the UTF-8 bytes of a CSI", "X\xC2\x9B", "", "Xﾂ?", 3},
      {"Greek and box drawing beside kanji", "\x83\x9F\x83\xA0\x84\x9F\x8A\xBF\x8E\x9A", "ΑΒ─漢字", "ΑΒ─漢字", 7},
      {"the user-defined area", "\xF0\x40", "\xEE\x80\x80", "\xEE\x80\x80", 1},
      {"the NEC and IBM extensions", "\x87\x40\xFA\x40", "①ⅰ", "①ⅰ", 2},
  };
  return table;
}

// 日本語ディスク.
const std::string kDiskName = "\x93\xFA\x96\x7B\x8C\xEA\x83\x66\x83\x42\x83\x58\x83\x4E";
const std::string kDiskNameShown = "日本語ディスク";

Bytes content(std::size_t i) { return padToClusters(text("file " + std::to_string(i) + "\r\n")); }
int cluster(std::size_t i) { return 10 + static_cast<int>(i); }

Bytes namesDisk() {
  LayoutDisk disk(kDiskName);
  for (std::size_t i = 0; i < names().size(); ++i) {
    disk.file(names()[i].bytes, cluster(i), text("file " + std::to_string(i) + "\r\n"));
  }
  return fixture::build(disk.endMarker().image());
}

// A listing line whose name takes columns columns, padded to 11.
std::string decodedLine(const std::string& shown, int columns, int track, int sector, unsigned size) {
  char rest[64];
  std::snprintf(rest, sizeof rest, "  %02x %02x SIZE:%04x\n", static_cast<unsigned>(track),
                static_cast<unsigned>(sector), size);
  return shown + std::string(columns < 11 ? static_cast<std::size_t>(11 - columns) : 0, ' ') + rest;
}

// What a terminal of another character set is shown: "?" for every control
// byte and every byte 0x80-0xFF.
std::string plain(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte >= 0x7F ? '?' : c;
  }
  return out;
}

// What a terminal receives: every line end as CR LF.
std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string decodedListing() {
  std::string out = header(kDiskNameShown, "000");
  for (std::size_t i = 0; i < names().size(); ++i) {
    out += decodedLine(names()[i].shown, names()[i].columns, cluster(i) / 5, cluster(i) % 5 + 1, 0x400);
  }
  return out;
}

// What a Shift_JIS terminal is shown: "?" for every control byte.
std::string printable(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  return out;
}

std::string asBytes(const std::string& bytes) { return bytes; }

// The listing of the names' bytes, each name as show shows it.
std::string rawListing(std::string (*show)(const std::string&)) {
  std::string out = header(show(kDiskName), "000");
  for (std::size_t i = 0; i < names().size(); ++i) {
    const std::string& bytes = names()[i].bytes;
    out += line(show(bytes), cluster(i) / 5, cluster(i) % 5 + 1, 0x400);
  }
  return out;
}

// The refusals under --utf8, in entry order.
std::string refusals() {
  std::string err;
  for (const Name& name : names()) {
    if (name.utf8.empty()) err += says("cannot write 000/" + name.shown + ": not a Shift_JIS name");
  }
  return err;
}

Tree utf8Tree() {
  Tree tree = {{"000", folder()}};
  for (std::size_t i = 0; i < names().size(); ++i) {
    if (!names()[i].utf8.empty()) tree["000/" + names()[i].utf8] = file(content(i));
  }
  return tree;
}

Tree rawTree() {
  Tree tree = {{"000", folder()}};
  for (std::size_t i = 0; i < names().size(); ++i) tree["000/" + names()[i].bytes] = file(content(i));
  return tree;
}

// True when s is well-formed UTF-8 (no overlong forms, no surrogates).
bool isUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// Every name below the run folder is UTF-8.
void everyNameIsUtf8(const std::string& run) {
  for (const auto& entry : fs::recursive_directory_iterator(run)) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(isUtf8(name)) << "not UTF-8: " << entry.path().string();
  }
}

const char kTerminal[] = "script -qec \"{cmd}{args}\" /dev/null >../stdout 2>../stderr </dev/null";

// Shift_JIS text (the system's texts under Wine's Japanese locale) as UTF-8.
std::string utf8Of(const std::string& bytes) {
  std::string out(3 * bytes.size(), '\0');
  bool valid = false;
  out.resize(charset::decodeShiftJis(bytes.data(), bytes.size(), out.data(), valid));
  return out;
}

// The open failure's Japanese line in UTF-8.
const std::string kOpenFailureUtf8 = "ファイルをオープンできません.";

// Locales of the tests' own below the scratch folder, for LOCPATH, so that
// no case needs one the system may lack: ja_JP in UTF-8, and in SHIFT_JIS
// (which localedef makes with a warning that it is not ASCII compatible),
// which Debian ships nowhere ready-made. Each is made under a name of its
// own and moved into place whole, as cases run side by side.
const std::string kLocales = std::string(D88UNPACK_SCRATCH) + "/locales";

// Makes locale name from ja_JP in charmap; returns why it cannot be made
// here, empty when it is there.
std::string makeJapaneseLocale(const std::string& name, const std::string& charmap) {
  const std::string final = kLocales + "/" + name;
  std::string command = "mkdir -p '" + kLocales + "' && { test -d '" + final + "' || { t=$(mktemp -d '" + kLocales +
                        "/.made.XXXXXX') && { localedef -i ja_JP -f " + charmap + " \"$t\" >/dev/null 2>&1; mv -T \"$t\" '" +
                        final + "' 2>/dev/null || rm -rf \"$t\"; }; }; } && LOCPATH='" + kLocales + "' LC_ALL=" + name +
                        " locale charmap 2>/dev/null | grep -qx " + charmap;
  if (std::system(command.c_str()) == 0) return "";
  return "localedef cannot make " + name + " here (it needs the locale sources of the package locales)";
}

std::string makeShiftJisLocale() {
  static const std::string missing = makeJapaneseLocale("ja_JP.SJIS", "SHIFT_JIS");
  return missing;
}

std::string makeUtf8Locale() {
  static const std::string missing = makeJapaneseLocale("ja_JP.UTF-8", "UTF-8");
  return missing;
}

}  // namespace

void addNameCases(std::vector<Case>& cases) {
  // ---- --utf8: decoded names on the host, in the listing and in messages,
  // redirected too; a name that does not decode is refused, also by --list.
  {
    Case c = makeCase("NamesUnderUtf8", namesDisk, {"--utf8", "{in}"}, decodedListing(), refusals(), 2, utf8Tree());
    c.check = everyNameIsUtf8;
    cases.push_back(c);
    cases.push_back(makeCase("NamesUnderUtf8WithList", namesDisk, {"--utf8", "--list", "{in}"}, decodedListing(),
                             refusals(), 2, {}));
  }

  // ---- On a terminal ---------------------------------------------------------
  // Under a UTF-8 locale the names are decoded and the columns line up; the
  // host files keep the disk's bytes. Under the C locale every byte
  // 0x80-0xFF of a name shows as "?", C1 controls too. Redirected, the
  // bytes are as they are.
  {
    Case utf8 = makeCase("NamesOnUtf8Terminal", namesDisk, {"{in}"}, crlf(decodedListing()), "", 0, rawTree());
    utf8.shell = std::string("LC_ALL=C.UTF-8 ") + kTerminal;
    utf8.nativeOnly = true;
    cases.push_back(utf8);
    Case japanese = makeCase("NamesOnJapaneseUtf8Terminal", namesDisk, {"{in}"}, crlf(decodedListing()), "", 0,
                             rawTree());
    japanese.shell = "LOCPATH='" + kLocales + "' LANG=ja_JP.UTF-8 LC_ALL= LC_CTYPE= " + kTerminal;
    japanese.nativeOnly = true;
    japanese.unavailable = makeUtf8Locale;
    cases.push_back(japanese);
    // A locale named but missing (LOCPATH, an empty folder, holds none, so
    // that even an installed ja_JP is not found): its name still says the
    // character set, the first of LC_ALL, LC_CTYPE and LANG that is not
    // empty.
    for (const auto& [name, variables, listing] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"NamesOnTerminalOfMissingJapaneseUtf8Locale", "LC_ALL= LC_CTYPE= LANG=ja_JP.UTF-8",
              crlf(decodedListing())},
             {"NamesOnTerminalOfMissingUtf8LocaleInLcCtype", "LC_ALL= LC_CTYPE=en_US.utf8 LANG=ja_JP.SJIS",
              crlf(decodedListing())},
             {"NamesOnTerminalOfMissingShiftJisLocale", "LC_ALL= LC_CTYPE=ja_JP.SJIS LANG=en_US.UTF-8",
              crlf(rawListing(printable))},
             {"NamesOnTerminalOfMissingLatinLocale", "LC_ALL=de_DE.ISO-8859-1 LC_CTYPE= LANG=en_US.UTF-8",
              crlf(rawListing(plain))}}) {
      Case c = makeCase(name, namesDisk, {"{in}"}, listing, "", 0, rawTree());
      // Set for the tool alone: the shell that script starts warns of a
      // missing locale in LC_ALL.
      c.shell = "script -qec \"env LOCPATH=../no-locales " + variables +
                " {cmd}{args}\" /dev/null >../stdout 2>../stderr </dev/null";
      c.setup = [](const std::string& run) { fs::create_directories(run + "/../no-locales"); };
      c.nativeOnly = true;
      cases.push_back(c);
    }
    Case c = makeCase("NamesOnPlainTerminal", namesDisk, {"{in}"}, crlf(rawListing(plain)), "", 0, rawTree());
    c.shell = std::string("LC_ALL=C ") + kTerminal;
    c.nativeOnly = true;
    cases.push_back(c);
    // On a Shift_JIS terminal the names are the disk's bytes, control
    // bytes as "?".
    Case sjis = makeCase("NamesOnShiftJisTerminal", namesDisk, {"{in}"}, crlf(rawListing(printable)), "", 0,
                         rawTree());
    sjis.shell = "LOCPATH='" + kLocales + "' LC_ALL=ja_JP.SJIS " + kTerminal;
    sjis.nativeOnly = true;
    sjis.unavailable = makeShiftJisLocale;
    cases.push_back(sjis);
    Case redirected = makeCase("NamesRedirected", namesDisk, {"{in}"}, rawListing(asBytes), "", 0, rawTree());
    redirected.shell = "LC_ALL=C.UTF-8 {cmd}{args} >../stdout 2>../stderr </dev/null";
    redirected.nativeOnly = true;  // Windows decodes names for its host files
    cases.push_back(redirected);
    // Messages on a terminal name the entry as the listing shows it.
    Image damaged = LayoutDisk(kDiskName).entry("\x83\x5C\x80", 20, 20).endMarker().image();
    Case message = makeCase("NameInMessageOnUtf8Terminal", built({damaged}), {"{in}"},
                            crlf(header(kDiskNameShown, "000") + decodedLine("ソ?", 3, 4, 1, 0x400) +
                                 says("000/ソ?: not extracted: first cluster 20 cannot be read")),
                            "", 3, {{"000", folder()}});
    message.shell = std::string("LC_ALL=C.UTF-8 ") + kTerminal;
    message.nativeOnly = true;
    cases.push_back(message);
    Case plainMessage = makeCase("NameInMessageOnPlainTerminal", built({damaged}), {"{in}"},
                                 crlf(header(plain(kDiskName), "000") + line("?\\?", 4, 1, 0x400) +
                                      says("000/?\\?: not extracted: first cluster 20 cannot be read")),
                                 "", 3, {{"000", folder()}});
    plainMessage.shell = std::string("LC_ALL=C ") + kTerminal;
    plainMessage.nativeOnly = true;
    cases.push_back(plainMessage);

    // One stream on a terminal, the other redirected: each shows names as
    // where it goes says, whatever the other does.
    Image mixed = LayoutDisk(kDiskName).file("\x83\x5C.BIN", 5, text("so")).entry("\x83\x5C\x80", 20, 20)
                      .endMarker().image();
    const std::string failed = ": not extracted: first cluster 20 cannot be read";
    const Tree soTree = {{"000", folder()}, {"000/\x83\x5C.BIN", file(padToClusters(text("so")))}};
    Case errorsOnTerminal =
        makeCase("NamesRedirectedWhileErrorsOnTerminal", built({mixed}), {"{in}"},
                 header(kDiskName, "000") + line("\x83\x5C.BIN", 1, 1, 0x400) + line("\x83\x5C\x80", 4, 1, 0x400),
                 crlf(says("000/ソ?" + failed)), 3, soTree);
    errorsOnTerminal.shell = "LC_ALL=C.UTF-8 script -qec \"{cmd}{args} >../stdout\" /dev/null >../stderr 2>&1 </dev/null";
    errorsOnTerminal.nativeOnly = true;
    cases.push_back(errorsOnTerminal);
    Case listingOnTerminal =
        makeCase("NamesOnTerminalWhileErrorsRedirected", built({mixed}), {"{in}"},
                 crlf(header(kDiskNameShown, "000") + decodedLine("ソ.BIN", 6, 1, 1, 0x400) +
                      decodedLine("ソ?", 3, 4, 1, 0x400)),
                 says("000/\x83\x5C\x80" + failed), 3, soTree);
    listingOnTerminal.shell = "LC_ALL=C.UTF-8 script -qec \"{cmd}{args} 2>../stderr\" /dev/null >../stdout </dev/null";
    listingOnTerminal.nativeOnly = true;
    cases.push_back(listingOnTerminal);

    // The Japanese open-failure line on a Shift_JIS terminal is its bytes.
    Case openFailed = makeCase("OpenFailureOnShiftJisTerminal", nullptr, {"missing.d88"},
                               crlf(openFailure("missing.d88", "No such file or directory")), "", 1, {});
    openFailed.shell = "LOCPATH='" + kLocales + "' LC_ALL=ja_JP.SJIS " + kTerminal;
    openFailed.nativeOnly = true;
    openFailed.unavailable = makeShiftJisLocale;
    cases.push_back(openFailed);
  }

  // Under --utf8 nothing of a line is Shift_JIS: the Japanese line, and on
  // Windows the system's reason (Japanese under Wine's ja locale), are UTF-8
  // too, redirected.
  cases.push_back(makeCase("OpenFailureUnderUtf8", nullptr, {"--utf8", "missing.d88"}, "",
                           kOpenFailureUtf8 + "\n" +
                               says("cannot open missing.d88: " +
                                    utf8Of(hostText("No such file or directory", WindowsError::FileNotFound))),
                           1, {}));

  // ---- -d: a name two images hold ends up with the last image's copy ------
  {
    Bytes first = padToClusters(text("first\r\n"));
    Bytes second = padToClusters(text("second\r\n"));
    Image one = LayoutDisk("ONE").file("\x83\x5C.BIN", 5, first).endMarker().image();
    Image two = LayoutDisk("TWO").file("\x83\x5C.BIN", 6, second).endMarker().image();
    Case c = makeCase("SameNameOfTwoImagesUnderUtf8WithSwitchD", built({one, two}), {"--utf8", "{in}", "-d"},
                      decodedLine("ソ.BIN", 6, 1, 1, 0x400) + decodedLine("ソ.BIN", 6, 1, 2, 0x400),
                      says("ソ.BIN: replaces ソ.BIN from image 000, written before in this run"), 3,
                      filesIn("", {{"ソ.BIN", second}}));
    c.check = everyNameIsUtf8;
    cases.push_back(c);
  }

  // ---- Under --utf8, two codes of one character are one name --------------
  {
    // 87 54 (NEC) and FA 4A (IBM) both decode to the Roman numeral one.
    Bytes first = padToClusters(text("first\r\n"));
    Bytes second = padToClusters(text("second\r\n"));
    auto disk = built({LayoutDisk("DISK").file("\x87\x54.TXT", 10, first).file("\xFA\x4A.TXT", 11, second)
                           .endMarker().image()});
    std::string listing = decodedLine("Ⅰ.TXT", 5, 2, 1, 0x400) + decodedLine("Ⅰ.TXT", 5, 2, 2, 0x400);
    std::string said = says("Ⅰ.TXT: replaces Ⅰ.TXT from image 000, written before in this run");
    // Listed, the names as the host would get them decide: here the decoded
    // ones. Windows decodes names itself, so that only a run that writes
    // finds them one there.
    cases.push_back(makeCase("TwoCodesOfOneNameListedUnderUtf8", disk, {"--list", "--utf8", "{in}", "-d"}, listing,
                             windowsHost() ? "" : said, windowsHost() ? 0 : 3, {}));
    Case c = makeCase("TwoCodesOfOneNameWrittenUnderUtf8", disk, {"--utf8", "{in}", "-d"}, listing, said, 3,
                      filesIn("", {{"\xE2\x85\xA0.TXT", second}}));
    c.check = everyNameIsUtf8;
    cases.push_back(c);
  }

  // ---- A name that the file system refuses --------------------------------
  // EILSEQ (macOS, for a name that is not UTF-8) or EINVAL (a file system
  // with strict UTF-8 names): the usual line, and without --utf8 the way
  // out on the same line. The other files go on.
  {
    Bytes a = padToClusters(text("a\r\n"));
    Bytes b = padToClusters(text("b\r\n"));
    auto disk = built({LayoutDisk("DISK").file("\x83\x5C.BIN", 5, a).file("B.TXT", 6, b).endMarker().image()});
    const std::string eilseq = "Invalid or incomplete multibyte or wide character";
    struct Refusal {
      const char* name;
      std::vector<std::string> args;
      const char* fault;
      std::string err;
      std::string listing;
    };
    const std::string raw = header("DISK", "000") + line("\x83\x5C.BIN", 1, 1, 0x400) + line("B.TXT", 1, 2, 0x400);
    const std::string decoded =
        header("DISK", "000") + decodedLine("ソ.BIN", 6, 1, 1, 0x400) + line("B.TXT", 1, 2, 0x400);
    for (const Refusal& r : std::vector<Refusal>{
             {"NameRefusedByFileSystem", {"{in}"}, "create-fails:1:EILSEQ",
              says("cannot write 000/\x83\x5C.BIN: " + eilseq + "; --utf8 writes Shift_JIS names as UTF-8"), raw},
             {"NameRefusedByFileSystemWithEinval", {"{in}"}, "create-fails:1:EINVAL",
              says("cannot write 000/\x83\x5C.BIN: Invalid argument; --utf8 writes Shift_JIS names as UTF-8"), raw},
             {"NameRefusedByFileSystemUnderUtf8", {"--utf8", "{in}"}, "create-fails:1:EILSEQ",
              says("cannot write 000/ソ.BIN: " + eilseq), decoded},
             {"OtherCreateFailureGetsNoHint", {"{in}"}, "create-fails:1:EACCES",
              says("cannot write 000/\x83\x5C.BIN: Permission denied"), raw},
         }) {
      Case c = makeCase(r.name, disk, r.args, r.listing, r.err, 2, filesIn("000", {{"B.TXT", b}}));
      c.faults = r.fault;
      cases.push_back(c);
    }
  }
}

}  // namespace e2e
