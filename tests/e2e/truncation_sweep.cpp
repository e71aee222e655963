// Runs the tool (D88UNPACK_COMMAND, by default the one of this build) on the
// bundled sample cut at many lengths: every 97 bytes, and one byte before,
// at and after every boundary of an image header and of every sector
// header and sector data.
//
// What a cut file may produce. Let L be the length kept and F the tree of
// the full run. The run must exit normally, and its tree T must be a
// prefix-consistent subset of F:
//  - every path of T is a path of F, of the same kind; a file of T has the
//    size of F's file;
//  - byte i of a file of T equals byte i of F's file when the D88 byte that
//    F's byte came from lies before L and the run reached that byte's
//    cluster, and is zero otherwise.
// In the sample every image's track 0 comes before its data tracks and the
// records lie in cluster order, so T is even known exactly: image i has its
// folder when the header of its directory sector 3 lies wholly before L; it
// holds the file of a directory entry when the entry's 16 bytes and the
// header of the file's first sector lie before L; the run of a file goes on
// through every cluster whose sector header lies before L. The test checks
// T against that expectation as well, and standard error and the exit
// status against the messages that the cut must cause: a file too short for
// an image, a disk whose directory sector 3 is not there, a directory cut
// before its end marker, a file whose first cluster is gone, and a file
// written with clusters that did not all arrive whole (status 3 for each;
// 0 when nothing is missing).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "fixture/d88_builder.h"

namespace fs = std::filesystem;
using fixture::Bytes;

namespace {

std::string command() {
  const char* set = std::getenv("D88UNPACK_COMMAND");
  return set != nullptr && *set != '\0' ? set : D88UNPACK_DEFAULT_COMMAND;
}

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t le16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// Where one sector of the full file lies.
struct Record {
  std::size_t header;  // offset of its 16-byte header
  std::size_t data;    // offset of its data
  std::size_t length;  // its data length
};

// The sample's layout as the full file holds it, read the plain way (this
// walk knows that the sample is undamaged).
class Layout {
 public:
  explicit Layout(const Bytes& d88) : d88_(d88) {
    std::size_t base = 0;
    while (base + 0x2B0 <= d88.size() && bases_.size() < 64) {
      bases_.push_back(base);
      std::uint32_t size = le32(d88, base + 0x1C);
      if (size == 0) break;
      base += size;
    }
  }

  const std::vector<std::size_t>& bases() const { return bases_; }

  // The record of sector (c, h, r, n) of track t of image i, if any.
  bool find(std::size_t i, int t, int c, int h, int r, int n, Record& out) const {
    std::uint32_t offset = le32(d88_, bases_[i] + 0x20 + 4 * static_cast<std::size_t>(t));
    if (offset == 0) return false;
    std::size_t at = bases_[i] + offset;
    for (std::uint32_t k = 0;; ++k) {
      if (at + 16 > d88_.size()) return false;
      std::uint32_t count = le16(d88_, at + 4), length = le16(d88_, at + 0x0E);
      if (count == 0) return false;
      if (d88_[at] == c && d88_[at + 1] == h && d88_[at + 2] == r && d88_[at + 3] == n) {
        out = Record{at, at + 16, length};
        return true;
      }
      at += 16 + length;
      if (k + 1 == count) return false;
    }
  }

  // Every record of every track of every image.
  std::vector<Record> allRecords() const {
    std::vector<Record> all;
    for (std::size_t base : bases_) {
      for (int t = 0; t < 164; ++t) {
        std::uint32_t offset = le32(d88_, base + 0x20 + 4 * static_cast<std::size_t>(t));
        if (offset == 0) continue;
        std::size_t at = base + offset;
        for (std::uint32_t k = 0; at + 16 <= d88_.size(); ++k) {
          std::uint32_t count = le16(d88_, at + 4), length = le16(d88_, at + 0x0E);
          all.push_back(Record{at, at + 16, length});
          at += 16 + length;
          if (count == 0 || k + 1 == count) break;
        }
      }
    }
    return all;
  }

 private:
  const Bytes& d88_;
  std::vector<std::size_t> bases_;
};

using Tree = std::map<std::string, std::string>;  // path -> content ("/" for a folder)

Tree collect(const fs::path& root) {
  Tree tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    std::string rel = item.path().lexically_relative(root).generic_string();
    if (item.is_directory()) {
      tree[rel] = "/";
    } else {
      Bytes b = readFile(item.path());
      tree[rel] = std::string(b.begin(), b.end());
    }
  }
  return tree;
}

// What the tool must leave from the sample cut at length, and the messages
// it must print: see the comment at the top.
Tree expected(const Bytes& d88, const Layout& layout, std::size_t length, std::string* err = nullptr) {
  Tree tree;
  std::string messages;
  auto say = [&messages](const std::string& text) { messages += "d88unpack: " + text + "\n"; };
  if (length < 0x2B0) say("../in.d88: no disk image in this file");
  for (std::size_t i = 0; i < layout.bases().size(); ++i) {
    if (layout.bases()[i] + 0x2B0 > length) break;
    Record directory[3];
    int sectors = 0;
    while (sectors < 3 && layout.find(i, 0, 0, 0, 3 + sectors, 1, directory[sectors]) &&
           directory[sectors].header + 16 <= length) {
      ++sectors;
    }
    char name[24];
    std::snprintf(name, sizeof name, "%03zu", i);
    std::string folder = name;
    if (sectors == 0) {
      say("image " + folder + ": no directory on track 0, disk skipped");
      continue;
    }
    tree[folder] = "/";
    // The entries that arrived whole: in the sample they lie in order, so
    // they are the first ones. Missing ones before the end marker are named.
    int arrived = 0;
    bool ended = false;
    while (arrived < 16 * sectors) {
      std::size_t entry = directory[arrived / 16].data + 16 * static_cast<std::size_t>(arrived % 16);
      if (entry + 16 > length) break;
      ended = ended || (d88[entry] == 0xFF && std::memchr(d88.data() + entry, 0, 12) != nullptr);
      ++arrived;
    }
    if (!ended && arrived < 48) {
      say("image " + folder + ": directory incomplete: " + std::to_string(arrived) + " of 48 entries read");
    }
    for (int e = 0; e < 16 * sectors; ++e) {
      std::size_t entry = directory[e / 16].data + 16 * static_cast<std::size_t>(e % 16);
      if (entry + 16 > length) break;
      const std::uint8_t* raw = d88.data() + entry;
      const void* zero = std::memchr(raw, 0, 12);
      if (zero == nullptr) continue;
      if (raw[0] == 0xFF) break;
      std::string file(reinterpret_cast<const char*>(raw));
      int first = static_cast<int>(raw[12] | raw[13] << 8), last = static_cast<int>(raw[14] | raw[15] << 8);
      int clusters = last - first + 1;
      if (clusters > 820) clusters = 820;
      if (clusters <= 0 || file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos) {
        continue;
      }
      std::string content(static_cast<std::size_t>(clusters) * 1024, '\0');
      int read = 0, whole = 0;
      for (int k = first; k < first + clusters; ++k, ++read) {
        int t = k / 5;
        Record record;
        if (t > 163 || !layout.find(i, t, t / 2, t % 2, k % 5 + 1, 3, record) || record.header + 16 > length ||
            record.length < 1024) {
          break;
        }
        for (std::size_t b = 0; b < 1024 && record.data + b < length; ++b) {
          content[1024 * static_cast<std::size_t>(k - first) + b] = static_cast<char>(d88[record.data + b]);
        }
        if (record.data + 1024 <= length) ++whole;
      }
      std::string path = folder + "/" + file;
      if (read == 0) {
        say(path + ": not extracted: first cluster " + std::to_string(first) + " cannot be read");
        continue;
      }
      tree[path] = content;
      if (whole < clusters) {
        say(path + ": incomplete: " + std::to_string(whole) + " of " + std::to_string(clusters) + " clusters read");
      }
    }
  }
  if (err != nullptr) *err = messages;
  return tree;
}

class Sweep {
 public:
  // The folder lies in the build tree and goes when the sweep ends.
  Sweep() : base_(fs::path(D88UNPACK_SCRATCH) / ("d88sweep-" + std::to_string(::getpid()))) {
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  ~Sweep() {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  // Runs the tool on bytes; returns the raw status and fills tree and err.
  int run(const Bytes& bytes, Tree& tree, std::string& err) {
    fixture::writeFile((base_ / "in.d88").string(), bytes);
    fs::remove_all(base_ / "run");
    fs::create_directories(base_ / "run");
    std::string line = "cd '" + (base_ / "run").string() + "' && " + command() +
                       " ../in.d88 >../stdout 2>../stderr </dev/null";
    int raw = std::system(line.c_str());
    tree = collect(base_ / "run");
    Bytes e = readFile(base_ / "stderr");
    err.assign(e.begin(), e.end());
    return raw;
  }

 private:
  fs::path base_;
};

TEST(TruncationSweep, EveryCutGivesAPrefixConsistentSubset) {
  const Bytes sample = readFile(D88UNPACK_SAMPLE);
  ASSERT_GT(sample.size(), 0x2B0u);
  Layout layout(sample);
  ASSERT_GE(layout.bases().size(), 2u) << "the sample holds several images";

  Sweep sweep;
  Tree full;
  std::string err;
  int raw = sweep.run(sample, full, err);
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
  // The expectation of a whole file is the whole extraction, in silence.
  std::string fullErr;
  ASSERT_EQ(full, expected(sample, layout, sample.size(), &fullErr));
  ASSERT_EQ(err, "");
  ASSERT_EQ(fullErr, "");

  std::set<std::size_t> cuts;
  for (std::size_t at = 0; at < sample.size(); at += 97) cuts.insert(at);
  auto around = [&](std::size_t at) {
    for (std::size_t d : {at - 1, at, at + 1}) {
      if (d < sample.size()) cuts.insert(d);
    }
  };
  for (std::size_t b : layout.bases()) around(b + 0x2B0);
  for (const Record& r : layout.allRecords()) {
    around(r.header);
    around(r.data);
    around(r.data + r.length);
  }

  for (std::size_t length : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    Bytes prefix(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(length));
    Tree tree;
    raw = sweep.run(prefix, tree, err);
    ASSERT_TRUE(WIFEXITED(raw)) << "the tool did not exit normally: " << raw;
    std::string expectedErr;
    Tree expectedTree = expected(sample, layout, length, &expectedErr);
    EXPECT_EQ(err, expectedErr);
    EXPECT_EQ(WEXITSTATUS(raw), expectedErr.empty() ? 0 : 3);
    // Prefix-consistent subset of the full extraction.
    for (const auto& [path, content] : tree) {
      auto it = full.find(path);
      ASSERT_NE(it, full.end()) << path << " is not in the full extraction";
      ASSERT_EQ(content.size(), it->second.size()) << path;
      for (std::size_t b = 0; b < content.size(); ++b) {
        if (content[b] != 0 && content[b] != it->second[b]) {
          ADD_FAILURE() << path << " byte " << b << " is neither the full file's nor zero";
          break;
        }
      }
    }
    EXPECT_TRUE(tree == expectedTree) << "the tree differs from what the cut delivers";
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("%zu cuts of %zu bytes checked\n", cuts.size(), sample.size());
}

}  // namespace
