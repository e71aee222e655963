// End-to-end cases for what the run must never harm: entries already in its
// folders are replaced, never written through (symbolic links, dangling or
// not, and hard links), the D88 file being read is never replaced, and input
// that cannot be read at positions (a pipe, a FIFO) is unpacked all the same,
// or said not to be readable where its reading or its copy fails.
#include "e2e/e2e_case.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace e2e {

namespace {

namespace fs = std::filesystem;

const Bytes kFirst = text("first file\r\n");
const Bytes kSecond = text("second file\r\n");
const Bytes kPrecious = text("precious, not to be overwritten\n");

Bytes oneDisk() {
  return fixture::build(LayoutDisk("DISK").file("FIRST.TXT", 5, kFirst).file("SECOND.TXT", 6, kSecond).endMarker()
                            .image());
}

std::string oneDiskListing() {
  return header("DISK", "000") + line("FIRST.TXT", 1, 1, 0x400) + line("SECOND.TXT", 1, 2, 0x400);
}

Tree oneDiskTree() {
  return filesIn("000", {{"FIRST.TXT", padToClusters(kFirst)}, {"SECOND.TXT", padToClusters(kSecond)}});
}

// A disk that holds, besides FIRST.TXT, a file of the given name.
Bytes diskWithEntry(const std::string& name) {
  return fixture::build(LayoutDisk("DISK").file("FIRST.TXT", 5, kFirst).file(name, 6, kSecond).endMarker().image());
}

}  // namespace

void addSafetyCases(std::vector<Case>& cases) {
  // The setups make POSIX links. Under Wine a link is what it leads to, as
  // far as the tool can see: a link to a folder or to the input is refused
  // like them (on Windows itself a link is a reparse point and is replaced).

  // ---- Links in place of a host file are replaced, never written through ---
  // The link goes; a regular file holds the entry's bytes; what the link
  // led to is untouched, and nothing is made outside.
  for (const auto& [name, target, exists] : std::vector<std::tuple<std::string, std::string, bool>>{
           {"SymlinkToOutsideIsReplaced", "../../outside/TARGET", true},
           {"DanglingSymlinkIsReplaced", "../../outside/NEW", false},
           {"SymlinkToFolderIsReplaced", "../../outside", true}}) {
    bool folderUnderWine = windowsHost() && name == "SymlinkToFolderIsReplaced";
    Case c = folderUnderWine
                 ? makeCase("SymlinkToFolderIsRefusedUnderWine", oneDisk, {"{in}"}, oneDiskListing(),
                            says("cannot write 000/FIRST.TXT: " + windowsText(WindowsError::AccessDenied)), 2,
                            merge(filesIn("000", {{"SECOND.TXT", padToClusters(kSecond)}}),
                                  {{"000/FIRST.TXT", link(target)}}))
                 : makeCase(name, oneDisk, {"{in}"}, oneDiskListing(), "", 0, oneDiskTree());
    std::string to = target;
    c.setup = [to](const std::string& run) {
      fs::create_directories(run + "/../outside");
      fixture::writeFile(run + "/../outside/TARGET", kPrecious);
      fs::create_directories(run + "/000");
      fs::create_symlink(to, run + "/000/FIRST.TXT");
    };
    c.beside = Tree{{"outside", folder()}, {"outside/TARGET", file(kPrecious)}};
    cases.push_back(c);
  }
  {
    // A hard link shares its inode with a file outside: that file keeps its
    // bytes, the name in 000 gets a file of its own.
    Case c = makeCase("HardLinkIsReplaced", oneDisk, {"{in}"}, oneDiskListing(), "", 0, oneDiskTree());
    c.setup = [](const std::string& run) {
      fs::create_directories(run + "/../outside");
      fixture::writeFile(run + "/../outside/TARGET", kPrecious);
      fs::create_directories(run + "/000");
      fs::create_hard_link(run + "/../outside/TARGET", run + "/000/FIRST.TXT");
    };
    c.beside = Tree{{"outside", folder()}, {"outside/TARGET", file(kPrecious)}};
    cases.push_back(c);
  }

  // ---- The D88 file being read is never replaced -----------------------------
  // Under its own name with -d, inside a numbered folder, and as a hard link:
  // the input keeps every byte, the entry is named, status 2, the walk goes
  // on.
  {
    const Bytes input = diskWithEntry("IN.D88");
    Case c = makeCase("InputIsNotReplacedWithSwitchD", nullptr, {"IN.D88", "-d"},
                      line("FIRST.TXT", 1, 1, 0x400) + line("IN.D88", 1, 2, 0x400),
                      says("IN.D88: not extracted: it is the D88 file being read"), 2,
                      {{"IN.D88", file(input)}, {"FIRST.TXT", file(padToClusters(kFirst))}});
    c.setup = [input](const std::string& run) { fixture::writeFile(run + "/IN.D88", input); };
    cases.push_back(c);
  }
  {
    const Bytes input = diskWithEntry("X.D88");
    Case c = makeCase("InputInsideNumberedFolderIsNotReplaced", nullptr, {"000/X.D88"},
                      header("DISK", "000") + line("FIRST.TXT", 1, 1, 0x400) + line("X.D88", 1, 2, 0x400),
                      says("000/X.D88: not extracted: it is the D88 file being read"), 2,
                      filesIn("000", {{"X.D88", input}, {"FIRST.TXT", padToClusters(kFirst)}}));
    c.setup = [input](const std::string& run) {
      fs::create_directories(run + "/000");
      fixture::writeFile(run + "/000/X.D88", input);
    };
    cases.push_back(c);
  }
  {
    const Bytes input = diskWithEntry("LINK.D88");
    Case c = makeCase("HardLinkToInputIsNotReplaced", nullptr, {"IN.D88"},
                      header("DISK", "000") + line("FIRST.TXT", 1, 1, 0x400) + line("LINK.D88", 1, 2, 0x400),
                      says("000/LINK.D88: not extracted: it is the D88 file being read"), 2,
                      merge({{"IN.D88", file(input)}},
                            filesIn("000", {{"LINK.D88", input}, {"FIRST.TXT", padToClusters(kFirst)}})));
    c.setup = [input](const std::string& run) {
      fixture::writeFile(run + "/IN.D88", input);
      fs::create_directories(run + "/000");
      fs::create_hard_link(run + "/IN.D88", run + "/000/LINK.D88");
    };
    cases.push_back(c);
  }
  {
    // A symbolic link to the input is only a link: it is replaced, and the
    // input is untouched.
    const Bytes input = diskWithEntry("LINK.D88");
    Case c = windowsHost()
                 ? makeCase("SymlinkToInputIsRefusedUnderWine", nullptr, {"IN.D88"},
                            header("DISK", "000") + line("FIRST.TXT", 1, 1, 0x400) + line("LINK.D88", 1, 2, 0x400),
                            says("000/LINK.D88: not extracted: it is the D88 file being read"), 2,
                            merge({{"IN.D88", file(input)}, {"000/LINK.D88", link("../IN.D88")}},
                                  filesIn("000", {{"FIRST.TXT", padToClusters(kFirst)}})))
                 : makeCase("SymlinkToInputIsReplaced", nullptr, {"IN.D88"},
                            header("DISK", "000") + line("FIRST.TXT", 1, 1, 0x400) + line("LINK.D88", 1, 2, 0x400),
                            "", 0,
                            merge({{"IN.D88", file(input)}},
                                  filesIn("000", {{"LINK.D88", padToClusters(kSecond)},
                                                  {"FIRST.TXT", padToClusters(kFirst)}})));
    c.setup = [input](const std::string& run) {
      fixture::writeFile(run + "/IN.D88", input);
      fs::create_directories(run + "/000");
      fs::create_symlink("../IN.D88", run + "/000/LINK.D88");
    };
    cases.push_back(c);
  }

  // ---- --list finds the D88 file where the run would ---------------------------
  // Each way the input can stand in an entry's way, run and listed: --list
  // writes nothing, and says what the run says, with its status. The
  // input's own name with -d, inside a numbered folder, as a hard link
  // under another name, as standard input, below --output, and opened
  // through a symbolic link (its folder is then not the path's); and two
  // that are not the input: a symbolic link to it, and its name in another
  // folder.
  {
    struct InTheWay {
      std::string name;
      std::string entry;                        // the disk's second file
      std::vector<std::string> args;            // without --list
      std::string shell;
      std::string folder;                       // where the run writes: "", "000", "out", "out/000"
      std::vector<std::pair<std::string, std::string>> before;  // path, "" for the input or a link's target
      std::vector<std::string> links;           // paths of before that are hard links to the input
      std::string said;                         // the message, "" for none
    };
    const bool wine = windowsHost();
    std::vector<InTheWay> table = {
        {"SwitchD", "IN.D88", {"IN.D88", "-d"}, "", "", {{"IN.D88", ""}}, {}, "IN.D88"},
        {"Numbered", "X.D88", {"000/X.D88"}, "", "000", {{"000/X.D88", ""}}, {}, "000/X.D88"},
        {"HardLink", "LINK.D88", {"IN.D88"}, "", "000", {{"IN.D88", ""}, {"000/LINK.D88", ""}}, {"000/LINK.D88"},
         "000/LINK.D88"},
        {"HardLinkSwitchD", "LINK.D88", {"IN.D88", "-d"}, "", "", {{"IN.D88", ""}, {"LINK.D88", ""}}, {"LINK.D88"},
         "LINK.D88"},
        {"StandardInput", "IN.D88", {"-", "-d"}, "{cmd}{args} <IN.D88 >../stdout 2>../stderr", "",
         {{"IN.D88", ""}}, {}, "IN.D88"},
        {"Output", "IN.D88", {"--output", "out", "out/IN.D88", "-d"}, "", "out", {{"out/IN.D88", ""}}, {}, "IN.D88"},
        {"OutputNumbered", "X.D88", {"--output", "out", "out/000/X.D88"}, "", "out/000", {{"out/000/X.D88", ""}}, {},
         "000/X.D88"},
        {"OpenedThroughLink", "X.D88", {"LINK.D88"}, "", "000", {{"000/X.D88", ""}, {"LINK.D88", "000/X.D88"}}, {},
         "000/X.D88"},
        {"SymbolicLink", "LINK.D88", {"IN.D88"}, "", "000", {{"IN.D88", ""}, {"000/LINK.D88", "../IN.D88"}}, {},
         wine ? "000/LINK.D88" : ""},
        {"SameNameElsewhere", "IN.D88", {"IN.D88"}, "", "000", {{"IN.D88", ""}}, {}, ""},
    };
    for (const InTheWay& t : table) {
      const Bytes input = diskWithEntry(t.entry);
      std::string prefix = t.folder == "" || t.folder == "out" ? "" : header("DISK", "000");
      std::string listing = prefix + line("FIRST.TXT", 1, 1, 0x400) + line(t.entry, 1, 2, 0x400);
      Tree before;
      for (const auto& [path, target] : t.before) {
        for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
          before[path.substr(0, at)] = folder();
        }
        before[path] = target.empty() ? file(input) : link(target);
      }
      auto setup = [input, t](const std::string& run) {
        for (const auto& [path, target] : t.before) {
          fs::create_directories(fs::path(run + "/" + path).parent_path());
          bool linked = std::find(t.links.begin(), t.links.end(), path) != t.links.end();
          if (!target.empty()) {
            fs::create_symlink(target, run + "/" + path);
          } else if (linked) {
            fs::create_hard_link(run + "/" + t.before.front().first, run + "/" + path);
          } else {
            fixture::writeFile(run + "/" + path, input);
          }
        }
      };
      std::string at = t.folder.empty() ? "" : t.folder + "/";
      Tree unpacked = before;
      if (!t.folder.empty()) unpacked[t.folder] = folder();
      unpacked[at + "FIRST.TXT"] = file(padToClusters(kFirst));
      if (t.said.empty()) unpacked[at + t.entry] = file(padToClusters(kSecond));
      std::string err = t.said.empty() ? "" : says(t.said + ": not extracted: it is the D88 file being read");
      int status = t.said.empty() ? 0 : 2;
      for (bool lists : {false, true}) {
        std::vector<std::string> args = t.args;
        if (lists) args.insert(args.begin(), "--list");
        Case c = makeCase("InputInTheWay" + t.name + (lists ? "Listed" : "Unpacked"), nullptr, args, listing, err,
                          status, lists ? before : unpacked);
        c.setup = setup;
        c.shell = t.shell;
        cases.push_back(c);
      }
    }
  }

  // ---- Interrupted runs leave only whole files ------------------------------
  // The signal comes half-way through writing the second file: that file
  // is removed, the first one stays whole, and the tool ends by the signal
  // itself (the listing, still in its buffer, is lost with it).
  for (const auto& [name, signal, faults] : std::vector<std::tuple<std::string, int, std::string>>{
           {"TerminatedRunRemovesFileBeingWritten", SIGTERM, "signal-after-write:2:TERM"},
           {"InterruptedRunRemovesFileBeingWritten", SIGINT, "signal-after-write:2:INT"},
           {"HungUpRunRemovesFileBeingWritten", SIGHUP, "signal-after-write:2:HUP"}}) {
    Case c = makeCase(name, oneDisk, {"{in}"}, "", "", 0, filesIn("000", {{"FIRST.TXT", padToClusters(kFirst)}}));
    c.faults = faults;
    c.signal = signal;
    cases.push_back(c);
  }
  {
    // With -d, into a folder that already holds a file of that name: the
    // new file was still under its temporary name when the signal came, so
    // the old file keeps its name and its bytes.
    Case c = makeCase("InterruptedRunWithSwitchD", oneDisk, {"{in}", "-d"}, "", "", 0,
                      {{"FIRST.TXT", file(padToClusters(kFirst))}, {"SECOND.TXT", file(kPrecious)}});
    c.setup = [](const std::string& run) { fixture::writeFile(run + "/SECOND.TXT", kPrecious); };
    c.faults = "signal-after-write:2:TERM";
    c.signal = SIGTERM;
    cases.push_back(c);
  }

  // ---- A read of the D88 file that fails ------------------------------------
  // The place that cannot be read lies in the data of the second file, far
  // from everything else: it is said once, the file counts as missing, the
  // first file comes out whole, status 2.
  cases.push_back(lazy("FailedReadIsNamedOnce", [](std::string name) {
    const Bytes far = text("far away\r\n");
    Bytes d88 = fixture::build(
        LayoutDisk("DISK").file("FIRST.TXT", 5, kFirst).file("FAR.TXT", 300, far).file("FAR2.TXT", 301, far)
            .endMarker().image());
    std::size_t bad = trackStart(d88, 0, 60) + 16 + 100;
    Case c = makeCase(std::move(name), [d88] { return d88; }, {"{in}"},
                      header("DISK", "000") + line("FIRST.TXT", 1, 1, 0x400) + line("FAR.TXT", 60, 1, 0x400) +
                          line("FAR2.TXT", 60, 2, 0x400),
                      says("cannot read ../in.d88: Input/output error") +
                          says("000/FAR.TXT: not extracted: first cluster 300 cannot be read") +
                          says("000/FAR2.TXT: not extracted: first cluster 301 cannot be read"),
                      2, filesIn("000", {{"FIRST.TXT", padToClusters(kFirst)}}));
    c.faults = "read-fails:" + std::to_string(bad);
    return c;
  }));

  // ---- Input that cannot be read at positions ------------------------------
  // Read once as it arrives, then unpacked exactly like the file.
  for (const auto& [name, shell] : std::vector<std::pair<std::string, std::string>>{
           {"InputFromPipeAsStandardInput", "cat ../in.d88 | {cmd} /dev/stdin >../stdout 2>../stderr"},
           {"InputFromProcessSubstitution", "{cmd} <(cat ../in.d88) >../stdout 2>../stderr </dev/null"},
           {"InputFromNamedPipe",
            "mkfifo ../fifo && { cat ../in.d88 >../fifo & } && {cmd} ../fifo >../stdout 2>../stderr </dev/null; "
            "s=$?; rm -f ../fifo; exit $s"}}) {
    Case c = makeCase(name, oneDisk, {}, oneDiskListing(), "", 0, oneDiskTree());
    c.shell = shell;
    // Wine opens a path in its server process, where /dev/stdin and
    // /dev/fd/N are that process's own: only the named pipe reaches it.
    c.nativeOnly = name != "InputFromNamedPipe";
    cases.push_back(c);
  }
  {
    // Piped input longer than the reader's block: the second disk lies
    // beyond it, 3 MiB into the stream, and is read as in a file.
    static constexpr std::size_t kFar = 3 << 20;
    Case c = makeCase("LongInputFromPipe", [] {
      Image near = LayoutDisk("NEAR").file("FIRST.TXT", 5, kFirst).endMarker().image();
      near.diskSize = kFar;
      Bytes d88 = fixture::build(near);
      d88.resize(kFar, 0);
      Bytes far = fixture::build(LayoutDisk("FAR").file("SECOND.TXT", 6, kSecond).endMarker().image());
      d88.insert(d88.end(), far.begin(), far.end());
      return d88;
    }, {"-"}, header("NEAR", "000") + line("FIRST.TXT", 1, 1, 0x400) + header("FAR", "001") +
                      line("SECOND.TXT", 1, 2, 0x400),
                      "", 0, merge(filesIn("000", {{"FIRST.TXT", padToClusters(kFirst)}}),
                                   filesIn("001", {{"SECOND.TXT", padToClusters(kSecond)}})));
    c.shell = "cat ../in.d88 | {cmd}{args} >../stdout 2>../stderr";
    cases.push_back(c);
  }
  {
    // A piped damaged image says the same as the file would.
    Image damaged = LayoutDisk("DISK").entry("GONE", 7, 7).file("FIRST.TXT", 5, kFirst).endMarker().image();
    damaged.track(1).remove(3);
    Case c = makeCase("DamagedInputFromPipe", built({damaged}), {},
                      header("DISK", "000") + line("GONE", 1, 3, 0x400) + line("FIRST.TXT", 1, 1, 0x400),
                      says("000/GONE: not extracted: first cluster 7 cannot be read"), 3,
                      filesIn("000", {{"FIRST.TXT", padToClusters(kFirst)}}));
    c.shell = "cat ../in.d88 | {cmd} /dev/stdin >../stdout 2>../stderr";
    c.nativeOnly = true;
    cases.push_back(c);
  }
  // ---- Piped input whose reading or copying fails ----------------------------
  // A failed read of the stream is said like a failed read of a file; the
  // bytes after it count as absent.
  cases.push_back(lazy("FailedReadOfPipeIsNamedOnce", [](std::string name) {
    const Bytes far = text("far away\r\n");
    Bytes d88 = fixture::build(
        LayoutDisk("DISK").file("FIRST.TXT", 5, kFirst).file("FAR.TXT", 300, far).file("FAR2.TXT", 301, far)
            .endMarker().image());
    std::size_t bad = trackStart(d88, 0, 60) + 16 + 100;
    Case c = makeCase(std::move(name), [d88] { return d88; }, {},
                      header("DISK", "000") + line("FIRST.TXT", 1, 1, 0x400) + line("FAR.TXT", 60, 1, 0x400) +
                          line("FAR2.TXT", 60, 2, 0x400),
                      says("cannot read /dev/stdin: Input/output error") +
                          says("000/FAR.TXT: not extracted: first cluster 300 cannot be read") +
                          says("000/FAR2.TXT: not extracted: first cluster 301 cannot be read"),
                      2, filesIn("000", {{"FIRST.TXT", padToClusters(kFirst)}}));
    c.faults = "stream-read-fails:" + std::to_string(bad);
    c.shell = "cat ../in.d88 | {cmd} /dev/stdin >../stdout 2>../stderr";
    c.nativeOnly = true;
    return c;
  }));
  // A copy that cannot be made (a temporary folder that is missing) or that
  // cannot grow (a full one): said once, naming the folder used, and the
  // bytes not copied count as absent.
  for (const auto& [name, shell, faults, err] : std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
           {"MissingTemporaryFolderIsNamed", "cat ../in.d88 | TMPDIR=/nonexistent {cmd} /dev/stdin", "",
            "cannot read /dev/stdin: cannot keep a copy in /nonexistent: No such file or directory"},
           {"FullTemporaryFolderIsNamed", "cat ../in.d88 | TMPDIR=/tmp {cmd} /dev/stdin", "copy-write-fails:1",
            "cannot read /dev/stdin: cannot keep a copy in /tmp: No space left on device"}}) {
    Case c = makeCase(name, oneDisk, {}, "", says(err) + says("/dev/stdin: no disk image in this file"), 2, {});
    c.shell = shell + " >../stdout 2>../stderr";
    c.faults = faults;
    c.nativeOnly = true;
    cases.push_back(c);
  }
  {
    // A character device whose read fails opened all the same: its read
    // failed, status 2.
    Case c = makeCase("FailedReadOfCharacterDevice", nullptr, {"/dev/zero"}, "",
                      says("cannot read /dev/zero: Input/output error") + says("/dev/zero: no disk image in this file"),
                      2, {});
    c.faults = "stream-read-fails:0";
    c.nativeOnly = true;
    cases.push_back(c);
  }
  {
    // A character device is read as it is needed too: NUL holds no image.
    Case c = makeCase("InputFromCharacterDevice", nullptr, {windowsHost() ? "NUL" : "/dev/null"}, "",
                      says(std::string(windowsHost() ? "NUL" : "/dev/null") + ": no disk image in this file"), 3, {});
    cases.push_back(c);
  }
}

}  // namespace e2e
