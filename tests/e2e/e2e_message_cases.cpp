// End-to-end cases for what the tool says on standard error about disks that
// did not come out whole, and about a listing that could not be written:
// each message with and without -d, the entries that say nothing, the order
// of messages and listing lines in one log, the exit status 3 and how
// status 2 wins over it, and names and the Japanese line on a terminal.
#include "e2e/e2e_case.h"

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace e2e {

namespace {

const Bytes kOk = text("ok\r\n");

// One disk with an entry for each message about one entry, and a file that
// comes out whole:
//   BACK     last cluster below first         not extracted
//   GONE     first cluster's sector missing   not extracted
//   a/b      not a plain file name            not extracted
//   BIG      clusters 10 to 65535             cut to 820 clusters, 810 read
//   GAP      three clusters, the second gone  incomplete
Image entryMessagesDisk() {
  LayoutDisk disk("MESSAGES");
  for (int k = 10; k < 820; ++k) disk.cluster(k, pattern(static_cast<std::uint32_t>(k), 1024));
  disk.entry("BACK", 12, 11).entry("GONE", 7, 7).entry("a/b", 10, 10).entry("BIG", 10, 65535)
      .entry("GAP", 5, 7).file("OK.TXT", 8, kOk).endMarker().formatTracksUpTo(163);
  Image image = disk.image();
  image.track(1).remove(3);  // cluster 7: the first of GONE, the third of GAP
  image.track(1).remove(2);  // cluster 6: the second of GAP
  return image;
}

std::string entryMessagesListing() {
  return line("BACK", 2, 3, 0) + line("GONE", 1, 3, 0x400) + line("a/b", 2, 1, 0x400) +
         line("BIG", 2, 1, 65526u * 1024) + line("GAP", 1, 1, 0xC00) + line("OK.TXT", 1, 4, 0x400);
}

std::string entryMessages(const std::string& prefix) {
  return says(prefix + "BACK: not extracted: last cluster 11 comes before first cluster 12") +
         says(prefix + "GONE: not extracted: first cluster 7 cannot be read") +
         says(prefix + "a/b: not extracted: not a plain file name") +
         says(prefix + "BIG: cut to 820 clusters: the entry declares 65526") +
         says(prefix + "BIG: incomplete: 810 of 820 clusters read") +
         says(prefix + "GAP: incomplete: 1 of 3 clusters read");
}

Files entryMessagesFiles() {
  Bytes big;
  for (int k = 10; k < 820; ++k) {
    Bytes one = pattern(static_cast<std::uint32_t>(k), 1024);
    big.insert(big.end(), one.begin(), one.end());
  }
  big.resize(820 * 1024, 0);
  return {{"BIG", big}, {"GAP", delivered(Bytes(1024, 0xE5), 1024, 3)}, {"OK.TXT", padToClusters(kOk)}};
}

// Three disks: the first whole, the second without a directory, the third
// missing its directory sector 4 with no end marker among the 32 entries of
// sectors 3 and 5.
std::vector<Image> imageMessagesDisks() {
  Image skipped = LayoutDisk("SKIPPED").file("S.TXT", 5, kOk).endMarker().image();
  skipped.track(0).remove(3);
  Image cut = LayoutDisk("CUT").file("C.TXT", 5, kOk).image();
  cut.track(0).remove(4);
  return {LayoutDisk("WHOLE").file("W.TXT", 5, kOk).endMarker().image(), skipped, cut};
}

// Names with control bytes: ESC [ 2 J clears a terminal, ESC ] 0 ; ... BEL
// sets its title.
const std::string kClear = "\x1b[2J";
const std::string kTitle = "\x1b]0;X\a";

Image controlNamesDisk() {
  Image image = LayoutDisk("D" + kTitle).file("A" + kClear, 5, kOk).entry("G" + kTitle, 7, 7).endMarker().image();
  image.track(1).remove(3);  // cluster 7
  return image;
}

std::string onTerminal(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') {
      out += "\r\n";
    } else {
      auto byte = static_cast<unsigned char>(c);
      out += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
  }
  return out;
}

// The open failure's Japanese line in UTF-8.
const std::string kOpenFailureUtf8 = "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE3\x82\xAA"
                                     "\xE3\x83\xBC\xE3\x83\x97\xE3\x83\xB3\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE"
                                     "\xE3\x81\x9B\xE3\x82\x93.";

}  // namespace

void addMessageCases(std::vector<Case>& cases) {
  // ---- Messages about entries, with and without -d -------------------------
  // One message per damaged entry, in entry order, after its listing line.
  cases.push_back(makeCase("EntryMessages", built({entryMessagesDisk()}), {"{in}"},
                           header("MESSAGES", "000") + entryMessagesListing(), entryMessages("000/"), 3,
                           filesIn("000", entryMessagesFiles())));
  cases.push_back(makeCase("EntryMessagesWithSwitchD", built({entryMessagesDisk()}), {"{in}", "-d"},
                           entryMessagesListing(), entryMessages(""), 3, filesIn("", entryMessagesFiles())));

  // ---- Messages about images: the number is three digits also with -d -----
  for (bool switchD : {false, true}) {
    std::string listing = switchD ? line("W.TXT", 1, 1, 0x400) + line("C.TXT", 1, 1, 0x400)
                                  : header("WHOLE", "000") + line("W.TXT", 1, 1, 0x400) + header("CUT", "002") +
                                        line("C.TXT", 1, 1, 0x400);
    Tree tree = switchD ? filesIn("", {{"W.TXT", padToClusters(kOk)}, {"C.TXT", padToClusters(kOk)}})
                        : merge(filesIn("000", {{"W.TXT", padToClusters(kOk)}}),
                                filesIn("002", {{"C.TXT", padToClusters(kOk)}}));
    std::vector<std::string> args = {"{in}"};
    if (switchD) args.push_back("-d");
    cases.push_back(makeCase(switchD ? "ImageMessagesWithSwitchD" : "ImageMessages", built(imageMessagesDisks()), args,
                             listing,
                             says("image 001: no directory on track 0, disk skipped") +
                                 says("image 002: directory incomplete: 32 of 48 entries read"),
                             3, tree));
  }
  cases.push_back(makeCase("NoImageWithSwitchD", [] { return text("not a disk image\n"); }, {"{in}", "-d"}, "",
                           says("../in.d88: no disk image in this file"), 3, {}));

  // ---- What says nothing -------------------------------------------------
  {
    // Zero-filled entries, whatever their clusters say, have an empty name:
    // they are listed and say nothing. A directory whose missing sectors
    // come after its end marker hides nothing.
    Bytes emptyBackwards(16, 0);
    emptyBackwards[12] = 10;  // first cluster 10, last cluster 0
    Image disk = LayoutDisk("QUIET").rawEntry(Bytes(16, 0)).rawEntry(emptyBackwards).file("OK.TXT", 5, kOk)
                     .endMarker().image();
    disk.track(0).remove(4).remove(5);
    cases.push_back(makeCase("EmptyNamesAndHiddenNothingSayNothing", built({disk}), {"{in}"},
                             header("QUIET", "000") + line("", 0, 1, 0x400) + line("", 2, 1, 0xFFFFDC00u) +
                                 line("OK.TXT", 1, 1, 0x400),
                             "", 0, filesIn("000", {{"OK.TXT", padToClusters(kOk)}})));
  }

  // ---- A directory sector cut by the end of the file ----------------------
  {
    // Image 0 lists 18 files. The file ends 100 bytes into image 1's
    // directory sector 3: six entries arrived whole, and only image 1's own
    // two entries are listed (their clusters are gone with the rest of the
    // file). Nothing of image 0 is listed again.
    LayoutDisk first("FIRST");
    std::string listing = header("FIRST", "000");
    Files firstFiles;
    for (int k = 0; k < 18; ++k) {
      std::string name = "F" + std::to_string(k);
      Bytes content = padToClusters(text("file " + std::to_string(k)));
      first.file(name, 5 + k, content);
      listing += line(name, (5 + k) / 5, k % 5 + 1, 0x400);
      firstFiles.push_back({name, content});
    }
    first.endMarker();
    Image second = LayoutDisk("SECOND").file("S0", 5, kOk).file("S1", 6, kOk).image();
    Bytes firstBytes = fixture::build(first.image());
    Bytes d88 = fixture::build({first.image(), second});
    d88.resize(firstBytes.size() + trackStart(d88, firstBytes.size(), 0) + 2 * (16 + 256) + 16 + 100);
    listing += header("SECOND", "001") + line("S0", 1, 1, 0x400) + line("S1", 1, 2, 0x400);
    cases.push_back(makeCase("DirectoryCutByEndOfFileRelistsNothing", [d88] { return d88; }, {"{in}"}, listing,
                             says("image 001: directory incomplete: 6 of 48 entries read") +
                                 says("001/S0: not extracted: first cluster 5 cannot be read") +
                                 says("001/S1: not extracted: first cluster 6 cannot be read"),
                             3, merge(filesIn("000", firstFiles), filesIn("001", {}))));
  }

  // ---- Messages and the listing in one log --------------------------------
  {
    Case c = makeCase("MessagesFollowTheirListingLines", built({entryMessagesDisk()}), {"{in}"},
                      header("MESSAGES", "000") + line("BACK", 2, 3, 0) +
                          says("000/BACK: not extracted: last cluster 11 comes before first cluster 12") +
                          line("GONE", 1, 3, 0x400) + says("000/GONE: not extracted: first cluster 7 cannot be read") +
                          line("a/b", 2, 1, 0x400) + says("000/a/b: not extracted: not a plain file name") +
                          line("BIG", 2, 1, 65526u * 1024) +
                          says("000/BIG: cut to 820 clusters: the entry declares 65526") +
                          says("000/BIG: incomplete: 810 of 820 clusters read") + line("GAP", 1, 1, 0xC00) +
                          says("000/GAP: incomplete: 1 of 3 clusters read") + line("OK.TXT", 1, 4, 0x400),
                      "", 3, filesIn("000", entryMessagesFiles()));
    c.shell = "{cmd}{args} >../stdout 2>&1 </dev/null";
    cases.push_back(c);
  }

  // ---- Status 2 wins over 3 -------------------------------------------------
  {
    Case c = makeCase("FailureWinsOverDamage", built({entryMessagesDisk()}), {"{in}"},
                      header("MESSAGES", "000") + entryMessagesListing(),
                      entryMessages("000/") + says("cannot write 000/OK.TXT: Is a directory"), 2,
                      merge(filesIn("000", {{"BIG", entryMessagesFiles()[0].second},
                                            {"GAP", entryMessagesFiles()[1].second}}),
                            {{"000/OK.TXT", folder()}}));
    c.setup = [](const std::string& run) { std::filesystem::create_directories(run + "/000/OK.TXT"); };
    c.nativeOnly = true;  // the reason is the POSIX text
    cases.push_back(c);
  }

  // ---- A listing that cannot be written -------------------------------------
  // Everything is still unpacked; the listing's loss is said once, status 2.
  for (const auto& [name, redirect, reason] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"ListingToFullDisk", ">/dev/full", "No space left on device"},
           {"ListingToClosedOutput", ">&-", "Bad file descriptor"}}) {
    Image disk = LayoutDisk("DISK").file("A.TXT", 5, kOk).file("B.TXT", 6, kOk).endMarker().image();
    Case c = makeCase(name, built({disk}), {"{in}"}, "", says("cannot write the listing: " + reason), 2,
                      filesIn("000", {{"A.TXT", padToClusters(kOk)}, {"B.TXT", padToClusters(kOk)}}));
    c.shell = "{cmd}{args} " + redirect + " 2>../stderr </dev/null";
    c.nativeOnly = true;
    cases.push_back(c);
    // A damaged disk: the damage is said, then the listing's loss at the
    // first flush before it.
    Case damaged = makeCase(name + "OfDamagedDisk", built({entryMessagesDisk()}), {"{in}"}, "",
                            says("000/BACK: not extracted: last cluster 11 comes before first cluster 12") +
                                says("cannot write the listing: " + reason) +
                                entryMessages("000/").substr(says("000/BACK: not extracted: last cluster 11 "
                                                                  "comes before first cluster 12")
                                                                 .size()),
                            2, filesIn("000", entryMessagesFiles()));
    damaged.shell = c.shell;
    damaged.nativeOnly = true;
    cases.push_back(damaged);
    // A listing longer than the stream's buffer fails while the run goes
    // on, not only at its end: 144 files on three full directories.
    std::vector<Image> full;
    Tree written;
    for (int i = 0; i < 3; ++i) {
      LayoutDisk disk("FULL");
      Files files;
      for (int k = 0; k < 48; ++k) {
        std::string fileName = "F" + std::to_string(k) + ".TXT";
        disk.file(fileName, 5 + k, kOk);
        files.push_back({fileName, padToClusters(kOk)});
      }
      full.push_back(disk.image());
      written = merge(written, filesIn(folderName(i), files));
    }
    Case many = makeCase(name + "OfManyFiles", built(full), {"{in}"}, "", says("cannot write the listing: " + reason),
                         2, written);
    many.shell = c.shell;
    many.nativeOnly = true;
    cases.push_back(many);
    // --list writes nothing else, and says the same: 144 lines of the
    // listing, far more than is written out at once.
    Case listed = makeCase(name + "OfManyFilesListed", built(full), {"--list", "{in}"}, "",
                           says("cannot write the listing: " + reason), 2, {});
    listed.shell = c.shell;
    listed.nativeOnly = true;
    if (redirect == ">/dev/full") {
      listed.unavailable = [] { return std::filesystem::exists("/dev/full") ? std::string() : std::string("no /dev/full here"); };
    }
    cases.push_back(listed);
  }

  // ---- Names on a terminal --------------------------------------------------
  // On a terminal every control byte of a name shows as "?", in the listing
  // and in messages; redirected, the bytes stay as they are. (The terminal
  // also turns each line end into CR LF.)
  {
    const std::string listing = header("D" + kTitle, "000") + line("A" + kClear, 1, 1, 0x400) +
                                line("G" + kTitle, 1, 3, 0x400);
    const std::string message = says("000/G" + kTitle + ": not extracted: first cluster 7 cannot be read");
    Tree tree = filesIn("000", {{"A" + kClear, padToClusters(kOk)}});
    Case terminal = makeCase("ControlBytesOfNamesOnTerminal", built({controlNamesDisk()}), {"{in}"},
                             onTerminal(listing + message), "", 3, tree);
    terminal.shell = "script -qec " + std::string("\"{cmd}{args}\"") + " /dev/null >../stdout 2>../stderr </dev/null";
    terminal.nativeOnly = true;
    cases.push_back(terminal);
    if (windowsHost()) {
      // Windows cannot hold a control character in a file name.
      cases.push_back(makeCase("ControlBytesOfNamesRedirected", built({controlNamesDisk()}), {"{in}"}, listing,
                               says("cannot write 000/A" + kClear + ": character not allowed in a Windows file name") +
                                   message,
                               2, filesIn("000", {})));
    } else {
      cases.push_back(makeCase("ControlBytesOfNamesRedirected", built({controlNamesDisk()}), {"{in}"}, listing,
                               message, 3, tree));
    }
  }
  {
    // The Japanese line: UTF-8 on a terminal that shows UTF-8, else as
    // names show there; the reason line follows.
    const std::string reason = "d88unpack: cannot open missing.d88: No such file or directory\n";
    Case utf8 = makeCase("OpenFailureOnUtf8Terminal", nullptr, {"missing.d88"},
                         onTerminal(kOpenFailureUtf8 + "\n" + reason), "", 1, {});
    utf8.shell = "LC_ALL=C.UTF-8 script -qec \"{cmd}{args}\" /dev/null >../stdout 2>../stderr </dev/null";
    utf8.nativeOnly = true;
    cases.push_back(utf8);
    // On a terminal of another character set, each byte 0x80-0xFF of the
    // Japanese line shows as "?", as in names.
    std::string shown = openFailure("missing.d88", "No such file or directory");
    for (char& c : shown) {
      if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
    Case plain = makeCase("OpenFailureOnPlainTerminal", nullptr, {"missing.d88"}, onTerminal(shown), "", 1, {});
    plain.shell = "LC_ALL=C script -qec \"{cmd}{args}\" /dev/null >../stdout 2>../stderr </dev/null";
    plain.nativeOnly = true;
    cases.push_back(plain);
    // Wine gives the system's texts in the language of LC_ALL.
    cases.push_back(makeCase("OpenFailureRedirectedUnderUtf8", nullptr, {"missing.d88"}, "",
                             openFailure("missing.d88", windowsHost()
                                                            ? windowsText(WindowsError::FileNotFound, "en")
                                                            : "No such file or directory"),
                             1, {}));
    cases.back().shell = "LC_ALL=C.UTF-8 {cmd}{args} >../stdout 2>../stderr </dev/null";
  }

  // ---- Texts from outside the disk on a terminal ----------------------------
  // The D88 path, a --name pattern, an unknown option, an ignored argument,
  // the --output path, TMPDIR and the program's own name are repeated in
  // messages: on a terminal each byte of them that would steer it shows as
  // "?" (C0 controls, DEL, C1 controls raw or in UTF-8; on a terminal not
  // of UTF-8 every byte 0x80-0xFF). They are never decoded from Shift_JIS.
  // Redirected, they are the bytes given.
  {
    const std::string hostile = "x\x1b]0;pwned\x07\xc2\x9b\x9b\xc3\xa9\n.d88";
    const std::string onUtf8 = "x?]0;pwned????\xc3\xa9?.d88";
    const std::string onPlain = "x?]0;pwned???????.d88";
    // The same text as printf makes it in a shell.
    const std::string printed = "x\\033]0;pwned\\007\\302\\233\\233\\303\\251\\n.d88";
    const std::string listing = header("DISK", "000") + line("A.TXT", 1, 1, 0x400);
    const Image disk = LayoutDisk("DISK").file("A.TXT", 5, kOk).endMarker().image();
    const std::string ignoredText = ": ignored: one D88 file is read per run, and -d must be the only other argument";
    struct Row {
      std::string name;
      std::vector<std::string> args;
      // Messages before the listing, the listing, messages after it, each
      // given the text as the stream shows it.
      std::function<std::string(const std::string&)> before;
      bool listed;
      std::function<std::string(const std::string&)> after;
      int status;
      std::function<void(const std::string&)> setup;
      // Run in place of the tool's plain command line: {env} stands for
      // the terminal's locale.
      std::string terminalShell;
      std::string redirectedShell;
    };
    auto none = [](const std::string&) { return std::string(); };
    const std::string kScript = "script -qec \"{cmd}{args}\" /dev/null >../stdout 2>../stderr </dev/null";
    const std::vector<Row> rows = {
        {"D88Path", {"../" + hostile}, [](const std::string& s) { return says("../" + s + ": no disk image in this file"); },
         false, none, 3, [hostile](const std::string& run) { fixture::writeFile(run + "/../" + hostile, {}); }, "", ""},
        {"MissingD88Path", {hostile}, [](const std::string& s) { return says("cannot open " + s + ": No such file or directory"); },
         false, none, 1, nullptr, "", ""},
        {"Pattern", {"--list", "--name", hostile, "{in}"}, none, false,
         [](const std::string& s) { return says(s + ": no entry matches"); }, 1, nullptr, "", ""},
        {"IgnoredArgument", {"--list", "{in}", hostile},
         [ignoredText](const std::string& s) { return says(s + ignoredText); }, true, none, 0, nullptr, "", ""},
        {"OutputPath", {"--output", "../f/" + hostile, "{in}"},
         [](const std::string& s) { return says("cannot enter directory ../f/" + s + ": Not a directory"); }, false, none,
         2, [](const std::string& run) { fixture::writeFile(run + "/../f", {}); }, "", ""},
        {"TemporaryFolder", {"/dev/stdin"},
         [](const std::string& s) {
           return says("cannot read /dev/stdin: cannot keep a copy in " + s + ": No such file or directory") +
                  says("/dev/stdin: no disk image in this file");
         },
         false, none, 2, nullptr,
         "TMPDIR=\"$(printf '" + printed + "')\" {env} script -qec \"cat ../in.d88 | {cmd}{args}\" /dev/null "
         ">../stdout 2>../stderr </dev/null",
         "cat ../in.d88 | TMPDIR=\"$(printf '" + printed + "')\" {cmd}{args} >../stdout 2>../stderr"},
        // The program's own name, in the usage text after an unknown option.
        {"UnknownOptionAndProgramName", {"--x" + hostile},
         [](const std::string& s) {
           return says("unknown option --x" + s) + "Usage: " + s + " [d88file]\n       -d : not make sub directory\n" +
                  "Try '" + s + " --help' for more information.\n";
         },
         false, none, 1, nullptr,
         "{env} SHELL=/bin/bash script -qec \"exec -a \\\"\\$(printf '" + printed + "')\\\" {cmd}{args}\" /dev/null "
         ">../stdout 2>../stderr </dev/null",
         "exec -a \"$(printf '" + printed + "')\" {cmd}{args} >../stdout 2>../stderr </dev/null"},
    };
    for (const Row& row : rows) {
      for (const auto& [where, env, shown] : std::vector<std::tuple<std::string, std::string, std::string>>{
               {"OnUtf8Terminal", "LC_ALL=C.UTF-8", onUtf8}, {"OnPlainTerminal", "LC_ALL=C", onPlain}}) {
        std::string out = row.before(shown) + (row.listed ? listing : "") + row.after(shown);
        if (row.name == "MissingD88Path") {
          // The Japanese line first, as the terminal shows it.
          std::string japanese = openFailure("", "");
          japanese = japanese.substr(0, japanese.find('\n') + 1);
          if (env == "LC_ALL=C") {
            for (char& c : japanese) c = static_cast<unsigned char>(c) >= 0x80 ? '?' : c;
          } else {
            japanese = kOpenFailureUtf8 + "\n";
          }
          out = japanese + out;
        }
        Case c = makeCase(row.name + where, built({disk}), row.args, onTerminal(out), "", row.status, {});
        std::string shell = row.terminalShell.empty() ? "{env} " + kScript : row.terminalShell;
        c.shell = shell.replace(shell.find("{env}"), 5, env);
        c.setup = row.setup;
        c.nativeOnly = true;
        cases.push_back(c);
      }
      std::string err = row.before(hostile) + row.after(hostile);
      if (row.name == "MissingD88Path") err = openFailure(hostile, "No such file or directory");
      if (row.name == "UnknownOptionAndProgramName") {
        err = row.before(hostile);
      }
      Case c = makeCase(row.name + "Redirected", built({disk}), row.args, row.listed ? listing : "", err, row.status, {});
      c.shell = row.redirectedShell;
      c.setup = row.setup;
      c.nativeOnly = true;
      cases.push_back(c);
    }
  }
}

}  // namespace e2e
