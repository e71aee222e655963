// Runs every end-to-end case against the command named by D88UNPACK_COMMAND
// (the tool of this build when unset), each in a fresh folder below the
// build tree that is removed when the case ends, passed or failed (kept for
// a look when D88UNPACK_KEEP_FAILED is set and the case failed).
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "e2e/e2e_case.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// Runs a table of cases through a parameterized test and compares what the tool leaves behind with
// what each case expects. For one case the test builds a fresh folder, writes the input beside the
// working folder, prepares the shell line, runs it and reads back the output files and the folder
// tree. Helper functions turn placeholders such as {in} and {cmd} into real text, quote it for the
// shell and adapt the comparison to the host. Environment variables choose the command and the
// host's habits. The functions after the unnamed namespace build expected trees, messages and disk
// bytes for the case tables.
std::string command() {
  const char* set = std::getenv("D88UNPACK_COMMAND");
  return set != nullptr && *set != '\0' ? set : D88UNPACK_DEFAULT_COMMAND;
}

// An empty value counts as set here, unlike in command(), so the name in expected messages can be
// empty.
std::string programName() {
  const char* set = std::getenv("D88UNPACK_PROGRAM_NAME");
  return set != nullptr ? set : command();
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text. Without that, shellQuote would never end, because
  // its replacement for a quote contains quotes itself. The text searched for must not be empty.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// Closes the quoted string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string shellQuote(const std::string& s) { return "'" + replaceAll(s, "'", "'\\''") + "'"; }

// A file that cannot be opened reads as an empty string, so a missing output file looks the same
// as an empty one.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fills the tree with paths relative to root, joined by "/". Folders get an entry of their own, so
// an empty one still counts in the comparison.
void collect(const fs::path& root, const fs::path& dir, Tree& tree) {
  for (const auto& item : fs::directory_iterator(dir)) {
    std::string rel = item.path().lexically_relative(root).generic_string();
    // Links are tested first because is_directory follows them; a link to a folder would otherwise
    // be walked as if it were one.
    if (item.is_symlink()) {
      tree[rel] = link(fs::read_symlink(item.path()).generic_string());
    } else if (item.is_directory()) {
      tree[rel] = folder();
      collect(root, item.path(), tree);
    } else {
      tree[rel] = Node{Node::File, readAll(item.path())};
    }
  }
}

// Gives sizes but not contents of files, so two different trees can have the same description; the
// test therefore also compares the trees themselves.
std::string describe(const Tree& tree) {
  std::ostringstream s;
  for (const auto& [path, node] : tree) {
    s << "  " << path;
    if (node.kind == Node::Folder) s << "/";
    if (node.kind == Node::Link) s << " -> " << node.bytes;
    if (node.kind == Node::File) s << " (" << node.bytes.size() << " bytes)";
    s << "\n";
  }
  return s.str();
}

std::string visible(const std::string& s) {
  std::ostringstream o;
  for (unsigned char ch : s) {
    if (ch == '\n') {
      // Shows the newline as text and also breaks the line, so that a failed comparison can be
      // read line by line.
      o << "\\n\n";
    } else if (ch < 0x20 || ch >= 0x7F) {
      static const char* hex = "0123456789abcdef";
      o << "\\x" << hex[ch >> 4] << hex[ch & 15];
    } else {
      o << ch;
    }
  }
  return o.str();
}

// On hosts whose text streams end lines with CR LF, D88UNPACK_LINE_END=crlf
// makes the expected standard output and error follow suit.
std::string withLineEnds(const std::string& s) {
  const char* set = std::getenv("D88UNPACK_LINE_END");
  return set != nullptr && std::string(set) == "crlf" ? replaceAll(s, "\n", "\r\n") : s;
}

// D88UNPACK_HOST=wasm: the command under test is the tool built with
// emscripten, whose C library (musl's) has texts of its own for the
// system's errors. A line of the expected text that holds a text of this
// C library's strerror after ": " is compared only up to it, and the same
// line of the run's text only as far, when it holds the same up to there.
bool wasmHost() {
  const char* set = std::getenv("D88UNPACK_HOST");
  return set != nullptr && std::string(set) == "wasm";
}

const std::vector<std::string>& systemReasons() {
  static const std::vector<std::string> reasons = [] {
    std::vector<std::string> all;
    // The text for a code that does not exist, cut before its number, serves as the mark of
    // undefined codes: "Unknown error 100000" leaves "Unknown error ", and texts starting with
    // that are dropped below.
    std::string unknown = std::strerror(100000);
    unknown = unknown.substr(0, unknown.find_first_of("0123456789"));
    for (int code = 1; code < 256; ++code) {
      std::string text = std::strerror(code);
      if (text.rfind(unknown, 0) != 0) all.push_back(": " + text);
    }
    return all;
  }();
  return reasons;
}

// Each line keeps its newline and a last line without one is kept as it is: "a\nb" gives "a\n" and
// "b". Joining the lines restores the text exactly.
std::vector<std::string> linesOf(const std::string& s) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < s.size()) {
    std::size_t end = s.find('\n', from);
    end = end == std::string::npos ? s.size() : end + 1;
    lines.push_back(s.substr(from, end - from));
    from = end;
  }
  return lines;
}

// Cuts expected and actual at the system's reasons, as above.
void cutAtSystemReasons(std::string& expected, std::string& actual) {
  static const std::string kCut = "{the system's reason}\n";
  std::vector<std::string> want = linesOf(expected);
  std::vector<std::string> got = linesOf(actual);
  for (std::size_t i = 0; i < want.size(); ++i) {
    std::size_t at = std::string::npos;
    // npos is the largest value of its type, so min yields the earliest match, or npos when no
    // reason occurs in the line.
    for (const std::string& reason : systemReasons()) at = std::min(at, want[i].find(reason));
    if (at == std::string::npos) continue;
    // Keeps the ": " in front of the reason. An expected "x: No such file or directory" is thus
    // compared as "x: " plus the marker.
    std::size_t keep = at + 2;
    // A line that differs before the reason stays uncut, so the mismatch still shows up. The
    // marker brings its own newline, since the cut removed the line's.
    if (i < got.size() && got[i].compare(0, keep, want[i], 0, keep) == 0) got[i] = got[i].substr(0, keep) + kCut;
    want[i] = want[i].substr(0, keep) + kCut;
  }
  expected.clear();
  actual.clear();
  for (const std::string& line : want) expected += line;
  for (const std::string& line : got) actual += line;
}

// A user whom file permissions bind, for cases that need one while the
// tests run as root: nobody, reached with setpriv (or runuser).
struct Unprivileged {
  std::string skip;  // why it cannot be done, empty when it can
  uid_t uid = 0;
  gid_t gid = 0;
  std::string prefix;  // what the command line starts with
};

const Unprivileged& unprivileged() {
  // Worked out once per process, since the lookups start shells; later calls return the same
  // answer.
  static const Unprivileged user = [] {
    Unprivileged u;
    const struct passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
      u.skip = "no user nobody to run as";
      return u;
    }
    u.uid = nobody->pw_uid;
    u.gid = nobody->pw_gid;
    if (std::system("command -v setpriv >/dev/null 2>&1") == 0) {
      u.prefix = "setpriv --reuid=" + std::to_string(u.uid) + " --regid=" + std::to_string(u.gid) +
                 " --clear-groups -- ";
    } else if (std::system("command -v runuser >/dev/null 2>&1") == 0) {
      u.prefix = "runuser -u nobody -- ";
    } else {
      u.skip = "neither setpriv nor runuser to run as nobody";
    }
    return u;
  }();
  return user;
}

// True when a user other than the owner may pass through every folder
// from the root down to path.
bool reachableByOthers(fs::path path) {
  // Checks path itself, then each parent up to and including the root. A folder that cannot be
  // examined counts as closed.
  for (path = fs::absolute(path); ; path = path.parent_path()) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    if (path == path.root_path()) return true;
  }
}

// Hands the folder and everything in it to the user.
void giveTo(const fs::path& base, uid_t uid, gid_t gid) {
  std::error_code ignored;
  ::lchown(base.c_str(), uid, gid);
  // lchown changes a link rather than its target, so a link leading out of the folder leaves the
  // file it points to alone.
  for (auto it = fs::recursive_directory_iterator(base, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    ::lchown(it->path().c_str(), uid, gid);
  }
}

// Lets the owner read, enter and change every folder below dir again, as a
// case may have taken those rights away.
void openUp(const fs::path& dir) {
  std::error_code ignored;
  // The rights must come back before the listing below, which could not read a closed folder.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (const auto& item : fs::directory_iterator(dir, ignored)) {
    // Links are skipped so that the walk stays inside the case's folder and changes no rights
    // elsewhere.
    if (item.is_directory(ignored) && !item.is_symlink(ignored)) openUp(item.path());
  }
}

// The folder of one case, removed when the case ends.
class CaseFolder {
 public:
  // The process id keeps test runs going on at once apart, and the name keeps cases apart.
  // Leftovers under the same name are removed first. The tool works in "run", while its input and
  // captured output lie beside it and so stay out of the compared tree.
  explicit CaseFolder(const std::string& name)
      : base_(fs::path(D88UNPACK_SCRATCH) / ("d88e2e-" + std::to_string(::getpid()) + "-" + name)) {
    fs::remove_all(base_);
    fs::create_directories(base_ / "run");
  }
  ~CaseFolder() {
    // Must come before the removal, which fails on folders the owner may not change.
    openUp(base_);
    if (std::getenv("D88UNPACK_KEEP_FAILED") != nullptr && ::testing::Test::HasFailure()) {
      std::printf("kept %s\n", base_.string().c_str());
      return;
    }
    // Errors are swallowed because an exception leaving a destructor would end the whole test
    // program.
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }
  // A copy would remove the same folder a second time, possibly while the original is still in
  // use.
  CaseFolder(const CaseFolder&) = delete;
  CaseFolder& operator=(const CaseFolder&) = delete;
  const fs::path& base() const { return base_; }

 private:
  fs::path base_;
};

// A case by its place in the table: the tests hold only this, so that
// registering them copies no case.
struct CaseIndex {
  std::size_t index;
};

void PrintTo(const CaseIndex& c, std::ostream* os) { *os << allCases()[c.index].name; }

std::vector<CaseIndex> caseIndexes() {
  std::vector<CaseIndex> all;
  for (std::size_t i = 0; i < allCases().size(); ++i) all.push_back({i});
  return all;
}

class EndToEnd : public ::testing::TestWithParam<CaseIndex> {};

TEST_P(EndToEnd, OutputAndTree) {
  const Case& entry = allCases()[GetParam().index];
  // A lazy case is built here, when its test runs; the table entry then holds little more than its
  // name.
  const Case c = entry.build ? entry.build(entry.name) : entry;
  std::string program = command();
  if (!c.faults.empty()) {
    if (windowsHost()) GTEST_SKIP() << "host faults are injected into the POSIX build only";
    if (wasmHost()) GTEST_SKIP() << "host faults are injected into the native build only";
#ifdef D88UNPACK_FAULTS_COMMAND
    // The program is put into the shell line unquoted, so it may consist of several words, as here
    // and with the prefix for nobody.
    program = std::string("env D88UNPACK_FAULT=") + shellQuote(c.faults) + " " + D88UNPACK_FAULTS_COMMAND;
#else
    GTEST_SKIP() << "no build of the tool with host faults here";
#endif
  }
  if (c.nativeOnly && windowsHost()) GTEST_SKIP() << "only for a tool built for this host";
  if (c.unavailable) {
    std::string missing = c.unavailable();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
  bool asNobody = c.needsPermissions && ::geteuid() == 0;
  if (asNobody) {
    if (windowsHost()) GTEST_SKIP() << "needs a user without root rights";
    if (!unprivileged().skip.empty()) GTEST_SKIP() << unprivileged().skip;
  }

  // Created after the checks that need no folder. Its destructor cleans up on early returns too,
  // such as a failed ASSERT or a skip.
  CaseFolder folder(c.name);
  const fs::path& base = folder.base();
  const std::string run = (base / "run").string();
  if (c.input) fixture::writeFile((base / "in.d88").string(), c.input());
  // Setup runs before the folder is handed to nobody, so that the files it makes change owner as
  // well.
  if (c.setup) c.setup(run);
  if (asNobody) {
    // The case's own folder is handed to nobody; the folders above it must
    // let others pass.
    if (!reachableByOthers(base.parent_path())) GTEST_SKIP() << "nobody cannot reach " << base.string();
    giveTo(base, unprivileged().uid, unprivileged().gid);
    program = unprivileged().prefix + program;
  }
  // These paths are checked before and after the run, so that finding one afterwards proves the
  // run made it.
  std::vector<std::string> absent;
  for (const std::string& path : c.absent) absent.push_back(replaceAll(path, "{run}", run));
  for (const std::string& path : absent) ASSERT_FALSE(fs::exists(path)) << path << " exists before the run";

  // The shell gives way to the tool (exec), so that the status is the
  // tool's own, also when a signal ends it.
  std::string args;
  // The tool starts inside "run", so the input is one folder up.
  for (const std::string& arg : c.args) args += " " + shellQuote(replaceAll(arg, "{in}", "../in.d88"));
  std::string shell = c.shell.empty() ? "exec {cmd}{args} >../stdout 2>../stderr </dev/null" : c.shell;
  shell = replaceAll(replaceAll(shell, "{args}", args), "{cmd}", program);
  std::string line = "cd " + shellQuote(run) + " && exec bash -c " + shellQuote(shell);
  int raw = std::system(line.c_str());
  if (c.signal != 0) {
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == c.signal)
        << "the tool did not end by signal " << c.signal << ": " << raw;
  } else {
    ASSERT_TRUE(WIFEXITED(raw)) << "the tool did not exit normally: " << raw;
    EXPECT_EQ(WEXITSTATUS(raw), c.status);
  }
  // The case may have closed folders, and without this a user other than root could not read the
  // tree below.
  openUp(base);

  std::string out = readAll(base / "stdout");
  std::string err = readAll(base / "stderr");
  std::string wantOut = withLineEnds(c.out);
  std::string wantErr = withLineEnds(replaceAll(c.err, "{prog}", programName()));
  if (wasmHost()) {
    cutAtSystemReasons(wantOut, out);
    cutAtSystemReasons(wantErr, err);
  }
  EXPECT_EQ(visible(out), visible(wantOut));
  EXPECT_EQ(visible(err), visible(wantErr));
  Tree tree;
  collect(base / "run", base / "run", tree);
  bool other = false;
  // A match with one of the other allowed trees is enough; the main tree is then not compared.
  for (const Tree& allowed : c.otherTrees) other = other || tree == allowed;
  if (!other) {
    // The descriptions give a readable difference; the comparison after them catches files of
    // equal size with different bytes.
    EXPECT_EQ(describe(tree), describe(c.tree));
    EXPECT_TRUE(tree == c.tree) << "file contents differ";
  }
  if (c.beside) {
    Tree around;
    collect(base, base, around);
    for (auto it = around.begin(); it != around.end();) {
      const std::string& path = it->first;
      // The slash in "run/" matters: a stray "runner" beside the folder is still reported.
      bool ours = path == "run" || path.rfind("run/", 0) == 0 || path == "in.d88" || path == "stdout" ||
                  path == "stderr";
      it = ours ? around.erase(it) : std::next(it);
    }
    EXPECT_EQ(describe(around), describe(*c.beside)) << "beside the run folder";
    EXPECT_TRUE(around == *c.beside) << "file contents beside the run folder differ";
  }
  for (const std::string& path : absent) EXPECT_FALSE(fs::exists(path)) << "the run made " << path;
  if (c.check) c.check(run);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::ValuesIn(caseIndexes()),
                         [](const ::testing::TestParamInfo<CaseIndex>& info) {
                           return allCases()[info.param.index].name;
                         });

}  // namespace

// Runs the plain command a second time in a "twin" folder beside the run folder, with the same
// input file if there is one. The folder is made anew on each call. A twin made before the test
// collects what lies beside "run" would appear in that tree. The status is -1 when the run did not
// exit normally.
Outcome runTwin(const std::string& runFolder, const std::vector<std::string>& args, const std::string& shell,
                const std::function<void(const std::string&)>& setup) {
  fs::path base = fs::path(runFolder).parent_path() / "twin";
  fs::remove_all(base);
  fs::create_directories(base / "run");
  if (setup) setup((base / "run").string());
  fs::path input = fs::path(runFolder).parent_path() / "in.d88";
  if (fs::exists(input)) fs::copy_file(input, base / "in.d88");
  std::string quoted;
  for (const std::string& arg : args) quoted += " " + shellQuote(replaceAll(arg, "{in}", "../in.d88"));
  std::string line = shell.empty() ? "exec {cmd}{args} >../stdout 2>../stderr </dev/null" : shell;
  line = replaceAll(replaceAll(line, "{args}", quoted), "{cmd}", command());
  std::string run = "cd " + shellQuote((base / "run").string()) + " && exec bash -c " + shellQuote(line);
  int raw = std::system(run.c_str());
  Outcome outcome;
  outcome.out = readAll(base / "stdout");
  outcome.err = readAll(base / "stderr");
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return outcome;
}

std::string sourcePath(const std::string& relative) { return std::string(D88UNPACK_SOURCE_DIR) + "/" + relative; }

Case makeCase(std::string name, std::function<fixture::Bytes()> input, std::vector<std::string> args,
              std::string out, std::string err, int status, Tree tree) {
  Case c;
  c.name = std::move(name);
  c.input = std::move(input);
  c.args = std::move(args);
  c.out = std::move(out);
  c.err = std::move(err);
  c.status = status;
  c.tree = std::move(tree);
  return c;
}

// The name is set at once because registering the tests needs it; the rest comes from build when
// the test runs.
Case lazy(std::string name, std::function<Case(std::string name)> build) {
  Case c;
  c.name = std::move(name);
  c.build = std::move(build);
  return c;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Node file(const fixture::Bytes& bytes) { return Node{Node::File, str(bytes)}; }
Node folder() { return Node{Node::Folder, ""}; }
Node link(const std::string& target) { return Node{Node::Link, target}; }
std::string str(const fixture::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string header(const std::string& diskName, const std::string& folderName) {
  return "\n[" + diskName + "] -> " + folderName + "\n";
}

// An empty folder name puts the files at the top without a folder entry. With "000" and a file A,
// the tree holds "000" and "000/A".
Tree filesIn(const std::string& folderName, const Files& files) {
  Tree tree;
  std::string prefix;
  if (!folderName.empty()) {
    tree[folderName] = folder();
    prefix = folderName + "/";
  }
  for (const auto& [name, bytes] : files) tree[prefix + name] = file(bytes);
  return tree;
}

// Where both trees have a path, the entry of b wins.
Tree merge(Tree a, const Tree& b) {
  for (const auto& [path, node] : b) a[path] = node;
  return a;
}

std::string folderName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "%03d", i);
  return name;
}

// The images are held by value, so the function can be called long after the caller's list is
// gone.
std::function<fixture::Bytes()> built(std::vector<fixture::Image> images) {
  return [images] { return fixture::build(images); };
}

// Takes the first length bytes and fills up with zeros to whole clusters of 1024: 1500 bytes in 2
// clusters give 1500 bytes and 548 zeros. length must not exceed the size of fromDisk.
fixture::Bytes delivered(const fixture::Bytes& fromDisk, std::size_t length, std::size_t clusters) {
  fixture::Bytes out(fromDisk.begin(), fromDisk.begin() + static_cast<std::ptrdiff_t>(length));
  out.resize(clusters * 1024, 0);
  return out;
}

// A range reaching past the end is clipped, so the size never changes.
fixture::Bytes withZeros(fixture::Bytes content, std::size_t from, std::size_t length) {
  for (std::size_t i = from; i < from + length && i < content.size(); ++i) content[i] = 0;
  return content;
}

// Reads a little-endian 32-bit entry from the table at 0x20 past base; track 3 is read at base +
// 0x2C. Bytes 00 02 01 00 give 0x10200. The value is returned as stored, without base added.
std::size_t trackStart(const fixture::Bytes& d88, std::size_t base, int track) {
  std::size_t at = base + 0x20 + 4 * static_cast<std::size_t>(track);
  return d88[at] | d88[at + 1] << 8 | d88[at + 2] << 16 | static_cast<std::size_t>(d88[at + 3]) << 24;
}

std::string says(const std::string& text) { return "d88unpack: " + text + "\n"; }

// A reason that is a system error text follows ": " here, which is the form cutAtSystemReasons
// looks for.
std::string openFailure(const std::string& path, const std::string& reason) {
  return "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76"
         "\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\n" +
         says("cannot open " + path + ": " + reason);
}

std::string ignored(const std::string& argument) {
  return says(argument + ": ignored: one D88 file is read per run, and -d must be the only other argument");
}

// Pads the name to 11 characters but never cuts it, so a longer one shifts the columns. Numbers
// are hexadecimal: track 1, sector 2 and size 256 give "  01 02 SIZE:0100".
std::string line(const std::string& name, int track, int sector, unsigned size) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "  %02x %02x SIZE:%04x\n", static_cast<unsigned>(track),
                static_cast<unsigned>(sector), size);
  std::string padded = name;
  if (padded.size() < 11) padded.resize(11, ' ');
  return padded + buf;
}

}  // namespace e2e
