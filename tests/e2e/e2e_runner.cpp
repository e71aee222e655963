// Runs every end-to-end case against the command named by D88UNPACK_COMMAND
// (the tool of this build when unset), each in a fresh temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/e2e_case.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

std::string command() {
  const char* set = std::getenv("D88UNPACK_COMMAND");
  return set != nullptr && *set != '\0' ? set : D88UNPACK_DEFAULT_COMMAND;
}

std::string programName() {
  const char* set = std::getenv("D88UNPACK_PROGRAM_NAME");
  return set != nullptr ? set : command();
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

std::string shellQuote(const std::string& s) { return "'" + replaceAll(s, "'", "'\\''") + "'"; }

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void collect(const fs::path& root, const fs::path& dir, Tree& tree) {
  for (const auto& item : fs::directory_iterator(dir)) {
    std::string rel = item.path().lexically_relative(root).generic_string();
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

class EndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(EndToEnd, OutputAndTree) {
  const Case& c = GetParam();
  if (c.needsPermissions && ::geteuid() == 0) GTEST_SKIP() << "needs a user without root rights";
  fs::path base = fs::temp_directory_path() / ("d88e2e-" + std::to_string(::getpid()) + "-" + c.name);
  fs::remove_all(base);
  fs::create_directories(base / "run");
  if (c.input) fixture::writeFile((base / "in.d88").string(), c.input());
  if (c.setup) c.setup((base / "run").string());
  for (const std::string& path : c.absent) ASSERT_FALSE(fs::exists(path)) << path << " exists before the run";

  if (c.nativeOnly && windowsHost()) GTEST_SKIP() << "only for a tool built for this host";
  std::string args;
  for (const std::string& arg : c.args) args += " " + shellQuote(replaceAll(arg, "{in}", "../in.d88"));
  std::string run = c.shell.empty() ? "{cmd}{args} >../stdout 2>../stderr </dev/null" : c.shell;
  run = replaceAll(replaceAll(run, "{args}", args), "{cmd}", command());
  std::string line = "cd " + shellQuote((base / "run").string()) + " && bash -c " + shellQuote(run);
  int raw = std::system(line.c_str());
  ASSERT_TRUE(WIFEXITED(raw)) << "the tool did not exit normally: " << raw;

  EXPECT_EQ(WEXITSTATUS(raw), c.status);
  EXPECT_EQ(visible(readAll(base / "stdout")), visible(withLineEnds(c.out)));
  EXPECT_EQ(visible(readAll(base / "stderr")), visible(withLineEnds(replaceAll(c.err, "{prog}", programName()))));
  Tree tree;
  collect(base / "run", base / "run", tree);
  EXPECT_EQ(describe(tree), describe(c.tree));
  EXPECT_TRUE(tree == c.tree) << "file contents differ";
  if (c.beside) {
    Tree around;
    collect(base, base, around);
    for (auto it = around.begin(); it != around.end();) {
      const std::string& path = it->first;
      bool ours = path == "run" || path.rfind("run/", 0) == 0 || path == "in.d88" || path == "stdout" ||
                  path == "stderr";
      it = ours ? around.erase(it) : std::next(it);
    }
    EXPECT_EQ(describe(around), describe(*c.beside)) << "beside the run folder";
    EXPECT_TRUE(around == *c.beside) << "file contents beside the run folder differ";
  }
  for (const std::string& path : c.absent) EXPECT_FALSE(fs::exists(path)) << "the run made " << path;
  if (c.check) c.check((base / "run").string());
  if (!::testing::Test::HasFailure()) fs::remove_all(base);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace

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

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Node file(const fixture::Bytes& bytes) { return Node{Node::File, str(bytes)}; }
Node folder() { return Node{Node::Folder, ""}; }
Node link(const std::string& target) { return Node{Node::Link, target}; }
std::string str(const fixture::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string header(const std::string& diskName, const std::string& folderName) {
  return "\n[" + diskName + "] -> " + folderName + "\n";
}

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

Tree merge(Tree a, const Tree& b) {
  for (const auto& [path, node] : b) a[path] = node;
  return a;
}

std::string folderName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "%03d", i);
  return name;
}

std::function<fixture::Bytes()> built(std::vector<fixture::Image> images) {
  return [images] { return fixture::build(images); };
}

fixture::Bytes delivered(const fixture::Bytes& fromDisk, std::size_t length, std::size_t clusters) {
  fixture::Bytes out(fromDisk.begin(), fromDisk.begin() + static_cast<std::ptrdiff_t>(length));
  out.resize(clusters * 1024, 0);
  return out;
}

std::size_t trackStart(const fixture::Bytes& d88, std::size_t base, int track) {
  std::size_t at = base + 0x20 + 4 * static_cast<std::size_t>(track);
  return d88[at] | d88[at + 1] << 8 | d88[at + 2] << 16 | static_cast<std::size_t>(d88[at + 3]) << 24;
}

std::string says(const std::string& text) { return "d88unpack: " + text + "\n"; }

std::string openFailure(const std::string& path, const std::string& reason) {
  return "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76"
         "\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\n" +
         says("cannot open " + path + ": " + reason);
}

std::string line(const std::string& name, int track, int sector, unsigned size) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "  %02x %02x SIZE:%04x\n", static_cast<unsigned>(track),
                static_cast<unsigned>(sector), size);
  std::string padded = name;
  if (padded.size() < 11) padded.resize(11, ' ');
  return padded + buf;
}

}  // namespace e2e
