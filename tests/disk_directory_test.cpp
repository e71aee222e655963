// Unit tests of the disk directory: reading one entry, and the walk that
// lists every file of an image and extracts it into the current folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "d88/d88_image.h"
#include "fixture/d88_builder.h"
#include "fixture/temp_folder.h"
#include "tool/disk_directory.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::directoryEntry;
using fixture::pattern;
using tool::EntryKind;

using fixture::TempFolder;

// Values come in as int so that character literals and numbers such as 0xFF can stand in one list
// without narrowing errors. The resize fills a short list with zeros up to the 16 bytes of an
// entry, so raw({0xFF}) is one 0xFF and fifteen zeros.
Bytes raw(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
  out.resize(16, 0);
  return out;
}

// Puts n copies of value before tail, then cuts or zero-fills to 16 bytes. repeated(0xFF, 12)
// therefore ends in four zero bytes, and repeated(0xFF, 1, {'X', 'Y', 0}) is FF 58 59 followed by
// zeros.
Bytes repeated(std::uint8_t value, std::size_t n, Bytes tail = {}) {
  Bytes out(n, value);
  out.insert(out.end(), tail.begin(), tail.end());
  out.resize(16, 0);
  return out;
}

Bytes endMarker() { return raw({0xFF}); }

// A directory block of the given entries; the rest of it is unused entries
// of sixteen 0xFF bytes.
Bytes directoryBlock(const std::vector<Bytes>& entries, std::size_t size = 768) {
  // The caller must pass entries of 16 bytes, and at most size / 16 of them, because the copy
  // below does no bounds check: 48 fit in 768 bytes, 64 in 1024.
  Bytes block(size, 0xFF);
  for (std::size_t e = 0; e < entries.size(); ++e) {
    std::copy(entries[e].begin(), entries[e].end(), block.begin() + 16 * e);
  }
  return block;
}

// The content of clusters first to last of clusterDisk().
Bytes clusters(int first, int last) {
  // Seeding the pattern with the cluster number ties the expected bytes to a position on the disk,
  // so a file read from the wrong cluster fails the comparison. clusters(7, 8) is 2048 bytes.
  Bytes out;
  for (int k = first; k <= last; ++k) {
    Bytes one = pattern(static_cast<std::uint32_t>(k), 1024);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

// A disk of the tool's layout whose clusters 5 to 59 each hold pattern(k).
fixture::LayoutDisk clusterDisk() {
  fixture::LayoutDisk disk("DISK");
  // Tests that expect extracted files from this disk must keep to clusters 5 to 59.
  for (int k = 5; k < 60; ++k) disk.cluster(k, pattern(static_cast<std::uint32_t>(k), 1024));
  return disk;
}

// Builds the listing line a test expects. For cluster c the callers pass track c / 5 and sector c
// % 5 + 1, so cluster 7 is line(name, 1, 3, size). Sizes print as at least four hex digits and
// grow when needed, as in fffffc00.
std::string line(const std::string& name, unsigned t, unsigned r, std::uint32_t size) {
  char out[64];
  std::snprintf(out, sizeof out, "%-11s  %02x %02x SIZE:%04x\n", name.c_str(), t, r,
                static_cast<unsigned>(size));
  return out;
}

// Returns the whole stream from its start, not just what is new. The flush pushes out pending
// writes before the position moves. Reading on until fread gives nothing leaves the stream at end
// of file, where C lets a write follow directly, so the next walk appends its text.
std::string readBack(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, got);
  return out;
}

// Every file and folder below root: files with their bytes, folders as
// "name/" with no bytes.
using Tree = std::map<std::string, Bytes>;

Tree treeOf(const fs::path& root) {
  Tree tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    // generic_string() uses forward slashes on every platform, so the expected keys need no
    // variants.
    std::string rel = item.path().lexically_relative(root).generic_string();
    if (item.is_directory()) {
      // The trailing slash keeps a folder from comparing equal to an empty file of the same name.
      tree[rel + "/"] = {};
    } else {
      // Binary mode matters for content such as "hello\r\n", which text mode may translate on some
      // platforms.
      std::ifstream in(item.path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      std::string bytes = s.str();
      tree[rel] = Bytes(bytes.begin(), bytes.end());
    }
  }
  return tree;
}

// ---------------------------------------------------------------------------
// One entry

TEST(ReadDirectoryEntry, TellsFilesUnusedEntriesAndTheEndApart) {
  // The expected kinds follow two bytes. A nonzero byte 11 means Unused, even when the entry
  // starts with 0xFF. With byte 11 zero, a first byte of 0xFF means End and another first byte
  // means File. Bytes 12-13 and 14-15 hold the first and last cluster, low byte first: 34 12 reads
  // as 0x1234.
  struct Case {
    const char* what;
    Bytes raw;
    EntryKind kind;
    std::string name;  // for files
    // Compared for files only, like the name; the other rows just fill the fields.
    std::uint16_t first, last;
  };
  const Case cases[] = {
      {"file", directoryEntry("GAME.BIN", 10, 10), EntryKind::File, "GAME.BIN", 10, 10},
      {"11-byte name, little-endian clusters",
       raw({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 0, 0x34, 0x12, 0xCD, 0xAB}),
       EntryKind::File, "ABCDEFGHIJK", 0x1234, 0xABCD},
      {"all zero bytes", Bytes(16, 0), EntryKind::File, "", 0, 0},
      {"bytes after the first zero are not part of the name",
       raw({'A', 0, 'B', 'C', 'D', 0, 0, 0, 0, 0, 0, 0, 5, 0, 6, 0}), EntryKind::File, "A", 5, 6},
      {"bytes from 0x80 up pass unchanged", raw({0x83, 0x74, 0xFE, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
       EntryKind::File, "\x83\x74\xFE\xFF", 1, 0},
      {"12 name bytes without a zero, zero clusters", directoryEntry("ABCDEFGHIJKL", 0, 0),
       EntryKind::Unused, "", 0, 0},
      {"sixteen 0xFF bytes", Bytes(16, 0xFF), EntryKind::Unused, "", 0, 0},
      {"twelve 0xFF bytes and zero clusters", repeated(0xFF, 12), EntryKind::Unused, "", 0, 0},
      {"0xFF and zero bytes", endMarker(), EntryKind::End, "", 0, 0},
      {"0xFF, a name and a zero in the last name byte",
       repeated(0xFF, 1, Bytes{'N', 'A', 'M', 'E', 'X', 'Y', 'Z', 'W', 'V', 'U', 0, 9, 9, 9, 9}),
       EntryKind::End, "", 0, 0},
      {"eleven 0xFF bytes and a zero", repeated(0xFF, 11, Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF}),
       EntryKind::End, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reader receives a bare pointer and cannot tell the length, so a wrongly built row has to
    // be stopped here.
    ASSERT_EQ(c.raw.size(), 16u);
    tool::DirectoryEntry entry{};
    EntryKind kind = tool::readDirectoryEntry(c.raw.data(), entry);
    ASSERT_EQ(kind, c.kind);
    // For Unused and End only the kind is checked; what the call leaves in entry is not part of
    // the expectation.
    if (kind != EntryKind::File) continue;
    EXPECT_EQ(std::string(entry.name), c.name);
    EXPECT_EQ(entry.first, c.first);
    EXPECT_EQ(entry.last, c.last);
  }
}

// ---------------------------------------------------------------------------
// The walk

class ListImageDirectoryTest : public ::testing::Test {
 protected:
  // Makes out/ the current folder, because extracted files land there. The disk image goes one
  // level up, beside out/, so treeOf(out_) sees only what a walk or the test itself put there. The
  // old folder has to be saved before the change.
  void SetUp() override {
    start_ = fs::current_path();
    out_ = temp_.path() / "out";
    fs::create_directory(out_);
    fs::current_path(out_);
    listing_ = std::tmpfile();
    errors_ = std::tmpfile();
    ASSERT_NE(listing_, nullptr);
    ASSERT_NE(errors_, nullptr);
  }

  // Leaves the temporary folder before temp_ is destroyed; otherwise the process could be left in
  // a removed folder, and the next SetUp could not read its current path. GoogleTest also runs
  // this after a fatal failure in SetUp, so either stream may still be null.
  void TearDown() override {
    fs::current_path(start_);
    if (listing_ != nullptr) std::fclose(listing_);
    if (errors_ != nullptr) std::fclose(errors_);
  }

  // Opens the disk and selects it as the run does before walking its
  // directory: sector range 1-16 for the directory read, then 1-5.
  // Returns the directory bytes read from track 0.
  Bytes load(const fixture::Image& disk) {
    std::string path = (temp_.path() / "disk.d88").string();
    fixture::writeFile(path, fixture::build(disk));
    Bytes block(768, 0);
    // An image that cannot be opened or selected gives an empty block. Tests that use the returned
    // bytes should check the size first.
    if (!image_.open(path.c_str()) || !image_.selectImage(0)) return {};
    image_.setSectorRange(1, 16);
    std::int32_t got = image_.readRun(0, 0, 0, 3, 1, block.data(), 768);
    // This range stays set on image_ for the walks that follow, so load() must come before list().
    // It matches the expected positions, which count five sectors to a track.
    image_.setSectorRange(1, 5);
    // A short read gives a shorter block, so its size tells how many bytes arrived.
    block.resize(static_cast<std::size_t>(got));
    return block;
  }

  // Walks the first length bytes of block as the directory read for image
  // 000, into folder ("" for the working folder). Returns the number of
  // files that could not be written.
  std::int32_t list(const Bytes& block, std::int32_t length, const char* folder = "000",
                    bool usable = true) {
    // Rebuilds by hand what a directory read would deliver, so a test can walk entries that are
    // not on the loaded disk. Only file contents then come from image_. The length may not exceed
    // the block's size, up to the cap of 768.
    tool::DirectoryBlock read{};
    for (std::int32_t i = 0; i < length && i < 768; ++i) read.bytes[i] = block[static_cast<std::size_t>(i)];
    // An entry counts as arrived only when all of its 16 bytes lie within length. With 300 bytes,
    // entry 17 ends at 288 and is in, while entry 18 would end at 304 and is out.
    for (int e = 0; e < 48; ++e) read.arrived[e] = 16 * (e + 1) <= length;
    // The folder text shows up as the prefix in messages; the files themselves are expected in the
    // current folder, also when the text is "000".
    tool::OutputFolder where{folder, "000", usable, true};
    // The error stream keeps the messages of earlier walks, so the count below starts from its
    // present length.
    std::size_t before = errors().size();
    tool::Report report(listing_, errors_);
    tool::Selection everything;
    // Being static, one storage serves every walk of the whole test program, so walks also run on
    // whatever an earlier one left in it.
    static tool::RunStorage storage;
    tool::listImageDirectory(image_, read, where, everything, storage, report);
    report.finish();
    std::istringstream messages(errors().substr(before));
    std::int32_t failures = 0;
    // rfind with position 0 can match only at the start of the line, so this adds one for each
    // "cannot write" message. "not extracted" messages are left out, which is why tests with
    // unreadable entries still expect 0.
    for (std::string l; std::getline(messages, l);) failures += l.rfind("d88unpack: cannot write ", 0) == 0;
    return failures;
  }
  std::int32_t list(const Bytes& block) {
    return list(block, static_cast<std::int32_t>(block.size()));
  }

  // Both readers return all text since the test began. A test with several walks notes the size
  // before each one and compares only the rest.
  std::string listing() { return readBack(listing_); }
  std::string errors() { return readBack(errors_); }

  // A fresh empty folder below out/, made the current folder.
  fs::path enterFresh(const std::string& name) {
    // Built from out_ and not from the current folder, so the folders of successive rounds lie
    // side by side and each round's tree holds its own files only.
    fs::path sub = out_ / name;
    fs::create_directory(sub);
    fs::current_path(sub);
    return sub;
  }

  // Declared first and so destroyed last, after image_, which opened a file inside this folder.
  TempFolder temp_;
  fs::path start_;
  fs::path out_;
  d88::D88Image image_;
  std::FILE* listing_ = nullptr;
  std::FILE* errors_ = nullptr;
};

// Expected lines are written out as literals, so the format is checked without the help of line().
// The size is (last - first + 1) * 1024 shown as 32 unsigned bits: clusters 10 to 8 give -1024,
// printed fffffc00, and 0xFFFF to 0 gives -65534 * 1024, printed fc000800. Cluster 159 is track
// 31, or 1f, and sector 159 % 5 + 1 = 5.
TEST_F(ListImageDirectoryTest, ListingLineFormat) {
  struct Case {
    const char* what;
    Bytes entry;
    const char* line;
  };
  const Case cases[] = {
      {"name padded to 11 bytes", directoryEntry("GAME.BIN", 10, 10),
       "GAME.BIN     02 01 SIZE:0400\n"},
      {"11-byte name unpadded", directoryEntry("ABCDEFGHIJK", 0, 4),
       "ABCDEFGHIJK  00 01 SIZE:1400\n"},
      {"all-zero entry", Bytes(16, 0), "             00 01 SIZE:0400\n"},
      {"last cluster below first", directoryEntry("A", 10, 8), "A            02 01 SIZE:fffffc00\n"},
      {"last cluster one below first", directoryEntry("A", 10, 9), "A            02 01 SIZE:0000\n"},
      {"sector 5 of a track", directoryEntry("A", 14, 14), "A            02 05 SIZE:0400\n"},
      {"two-digit track", directoryEntry("A", 159, 160), "A            1f 05 SIZE:0800\n"},
      {"cluster 820 gives track a4", directoryEntry("A", 820, 820),
       "A            a4 01 SIZE:0400\n"},
      {"largest cluster numbers", directoryEntry("A", 0xFFFF, 0xFFFF),
       "A            3333 01 SIZE:0400\n"},
      {"largest size", directoryEntry("A", 0, 0xFFFF), "A            00 01 SIZE:4000000\n"},
      {"most negative size", directoryEntry("A", 0xFFFF, 0),
       "A            3333 01 SIZE:fc000800\n"},
      {"bytes from 0x80 up", directoryEntry("\x83\x74\x83\x40.TXT", 5, 5),
       "\x83\x74\x83\x40.TXT     01 01 SIZE:0400\n"},
      {"name ends at the first zero", raw({'A', 0, 'B', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 5, 0}),
       "A            01 01 SIZE:0400\n"},
  };
  // The tool's own layout in track 0, so that the entries find clusters.
  load(clusterDisk().image());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t before = listing().size();
    // A length of 16 lets just the first entry arrive, and the unusable folder keeps the walk from
    // writing files, so cluster numbers far beyond the disk can be listed too.
    EXPECT_EQ(list(c.entry, 16, "000", false), 0);
    EXPECT_EQ(listing().substr(before), c.line);
  }
}

TEST_F(ListImageDirectoryTest, SkipsUnusedEntriesAndStopsAtTheEndMarker) {
  // Two forms of the marker: 0xFF with zeros only, and 0xFF followed by other name bytes. Both
  // have a zero in byte 11.
  const Bytes markers[] = {endMarker(), repeated(0xFF, 1, Bytes{'X', 'Y', 0})};
  load(clusterDisk().image());
  int round = 0;
  for (const Bytes& end : markers) {
    SCOPED_TRACE(round);
    fs::path here = enterFresh(std::to_string(round++));
    // Both kinds of unused entry stand between A and B, so B shows that the walk goes on past
    // them. C and D name readable clusters, so only the marker can keep them out.
    const Bytes block = directoryBlock({
        directoryEntry("A", 5, 5),
        Bytes(16, 0xFF),
        directoryEntry("ABCDEFGHIJKL", 6, 6),
        directoryEntry("B", 7, 8),
        end,
        directoryEntry("C", 9, 9),
        Bytes(16, 0),
        directoryEntry("D", 10, 10),
    });
    std::size_t before = listing().size();
    EXPECT_EQ(list(block), 0);
    EXPECT_EQ(listing().substr(before),
              line("A", 1, 1, 0x400) + line("B", 1, 3, 0x800));
    EXPECT_EQ(treeOf(here), (Tree{{"A", clusters(5, 5)}, {"B", clusters(7, 8)}}));
  }
  // Covers both rounds: skipped entries and those behind the marker give no message.
  EXPECT_EQ(errors(), "");
}

TEST_F(ListImageDirectoryTest, EndMarkerInTheFirstEntryListsNothing) {
  load(clusterDisk().image());
  // A names a readable cluster, so a walk that ignored the marker would list and write it.
  EXPECT_EQ(list(directoryBlock({endMarker(), directoryEntry("A", 5, 5)})), 0);
  EXPECT_EQ(listing(), "");
  EXPECT_EQ(treeOf(out_), Tree{});
}

TEST_F(ListImageDirectoryTest, WalksOnlyTheEntriesOfTheBytesRead) {
  // Every entry of a block larger than the directory names a file.
  std::vector<Bytes> entries;
  std::string lines[64];
  for (int e = 0; e < 64; ++e) {
    char name[8];
    std::snprintf(name, sizeof name, "F%02d", e);
    // Entry e owns cluster 5 + e alone, which reaches 68 and so runs past the filled clusters. The
    // writing part below stops at 512 bytes, where the last cluster is 36.
    entries.push_back(directoryEntry(name, 5 + e, 5 + e));
    // The sector is (5 + e) % 5 + 1, which equals e % 5 + 1. Entry 7 has cluster 12: track 2,
    // sector 3.
    lines[e] = line(name, static_cast<unsigned>((5 + e) / 5), static_cast<unsigned>(e % 5 + 1), 0x400);
  }
  // The block is larger than the 768 bytes of a directory on purpose: a length of 1024 must still
  // list 48 entries, not 64.
  const Bytes block = directoryBlock(entries, 1024);
  load(clusterDisk().image());
  struct Case {
    std::int32_t length;
    int entries;
  };
  std::size_t seen = 0;
  // The lengths sit on and just beside entry borders: 15 bytes hold no entry, 16 hold one, and 767
  // leave the 48th incomplete.
  for (Case c : {Case{0, 0}, Case{15, 0}, Case{16, 1}, Case{255, 15}, Case{256, 16},
                 Case{300, 18}, Case{512, 32}, Case{767, 47}, Case{768, 48}, Case{1024, 48}}) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(list(block, c.length, "000", false), 0);
    std::string expected;
    for (int e = 0; e < c.entries; ++e) expected += lines[e];
    std::string all = listing();
    EXPECT_EQ(all.substr(seen), expected);
    seen = all.size();
  }
  EXPECT_EQ(treeOf(out_), Tree{});

  // Only the files of the entries walked are written.
  for (std::int32_t length : {256, 512}) {
    SCOPED_TRACE(length);
    fs::path here = enterFresh(std::to_string(length));
    EXPECT_EQ(list(block, length), 0);
    Tree expected;
    for (int e = 0; e < length / 16; ++e) {
      // The first three characters of a line are the file's name, such as F07.
      expected[lines[e].substr(0, 3)] = clusters(5 + e, 5 + e);
    }
    EXPECT_EQ(treeOf(here), expected);
  }
}

// Here the directory comes from the disk itself, not from a hand-made block. An entry stores
// cluster numbers but no byte length, so files come out in whole clusters: 7 bytes of text give
// 1024, and 3000 bytes give three clusters, 3072 or 0xC00.
TEST_F(ListImageDirectoryTest, ExtractsEachListedFileFromItsClusters) {
  const Bytes text = fixture::text("hello\r\n");
  const Bytes program = pattern(1, 3000);
  const Bytes data = pattern(2, 2048);
  const Bytes block = load(fixture::LayoutDisk("FILES")
                               .file("TEXT.TXT", 5, text)
                               .file("PROG.BIN", 13, program)  // track 2 side 0 to track 3 side 1
                               .file("DATA.BIN", 19, data)     // cylinder 1 side 1 to cylinder 2
                               .endMarker()
                               .image());
  // Guards the walk against a failed or short load, which would otherwise show up as a confusing
  // listing.
  ASSERT_EQ(block.size(), 768u);
  EXPECT_EQ(list(block), 0);
  EXPECT_EQ(listing(), line("TEXT.TXT", 1, 1, 0x400) + line("PROG.BIN", 2, 4, 0xC00) +
                           line("DATA.BIN", 3, 5, 0x800));
  EXPECT_EQ(treeOf(out_), (Tree{{"TEXT.TXT", fixture::padToClusters(text)},
                                {"PROG.BIN", fixture::padToClusters(program)},
                                {"DATA.BIN", data}}));
  EXPECT_EQ(errors(), "");
}

TEST_F(ListImageDirectoryTest, EntriesThatCannotBeReadAreListedWithoutAFile) {
  fixture::Image disk = clusterDisk().image();
  // Cluster 11 is track 11 / 5 = 2, sector 11 % 5 + 1 = 2. GONE spans 11 and 12, and cluster 12 is
  // still there, so a missing first cluster alone is enough to give no file.
  disk.track(2).remove(2);  // cluster 11
  load(disk);
  // A file of the same name as an unreadable entry stays as it was.
  fixture::writeFile("KEEP", fixture::text("old"));
  const Bytes block = directoryBlock({
      directoryEntry("BACKWARDS", 10, 8),
      directoryEntry("EMPTY", 10, 9),
      directoryEntry("FAR", 820, 820),
      directoryEntry("ABSENT", 500, 501),
      directoryEntry("GONE", 11, 12),
      directoryEntry("KEEP", 600, 600),
      Bytes(16, 0),
      directoryEntry("OK", 5, 5),
  });
  // Entries without readable data are not write failures, so the count stays 0.
  EXPECT_EQ(list(block), 0);
  EXPECT_EQ(listing(), line("BACKWARDS", 2, 1, 0xFFFFFC00u) + line("EMPTY", 2, 1, 0) +
                           line("FAR", 0xa4, 1, 0x400) + line("ABSENT", 100, 1, 0x800) +
                           line("GONE", 2, 2, 0x800) + line("KEEP", 120, 1, 0x400) +
                           line("", 0, 1, 0x400) + line("OK", 1, 1, 0x400));
  // KEEP still has its old bytes, so an existing file must not be emptied before the first cluster
  // has been read. EMPTY, with size 0, leaves no empty file either.
  EXPECT_EQ(treeOf(out_), (Tree{{"KEEP", fixture::text("old")}, {"OK", clusters(5, 5)}}));
  // Each says why it gave no file; the zero-filled entry says nothing.
  EXPECT_EQ(errors(),
            "d88unpack: 000/BACKWARDS: not extracted: last cluster 8 comes before first cluster 10\n"
            "d88unpack: 000/EMPTY: not extracted: last cluster 9 comes before first cluster 10\n"
            "d88unpack: 000/FAR: not extracted: first cluster 820 cannot be read\n"
            "d88unpack: 000/ABSENT: not extracted: first cluster 500 cannot be read\n"
            "d88unpack: 000/GONE: not extracted: first cluster 11 cannot be read\n"
            "d88unpack: 000/KEEP: not extracted: first cluster 600 cannot be read\n");
}

TEST_F(ListImageDirectoryTest, NamesThatAreNoPlainFileNameAreListedButNotWritten) {
  load(clusterDisk().image());
  // All of these entries name filled clusters, so the name alone decides whether a file appears.
  // The third starts with a zero byte, which makes its name empty whatever follows.
  const Bytes block = directoryBlock({
      directoryEntry("..", 5, 5),
      directoryEntry(".", 6, 6),
      raw({0, 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 7, 0}),
      directoryEntry("a/b", 8, 8),
      directoryEntry("/x", 9, 9),
      directoryEntry("OK", 10, 10),
      endMarker(),
  });
  EXPECT_EQ(list(block), 0);
  EXPECT_EQ(listing(), line("..", 1, 1, 0x400) + line(".", 1, 2, 0x400) + line("", 1, 3, 0x400) +
                           line("a/b", 1, 4, 0x400) + line("/x", 1, 5, 0x400) +
                           line("OK", 2, 1, 0x400));
  EXPECT_EQ(treeOf(out_), (Tree{{"OK", clusters(10, 10)}}));
  // Nothing was written beside the current folder either.
  std::vector<std::string> beside;
  // A file written through ".." would land in this folder, outside the tree checked above.
  for (const auto& item : fs::directory_iterator(temp_.path())) {
    beside.push_back(item.path().filename().string());
  }
  // The order of directory_iterator is unspecified, so the names are sorted before comparing.
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"disk.d88", "out"}));
  // The prefix and the raw name are simply joined, hence the double slash for "/x". The entry with
  // the empty name is listed but gives no message.
  EXPECT_EQ(errors(),
            "d88unpack: 000/..: not extracted: not a plain file name\n"
            "d88unpack: 000/.: not extracted: not a plain file name\n"
            "d88unpack: 000/a/b: not extracted: not a plain file name\n"
            "d88unpack: 000//x: not extracted: not a plain file name\n");
}

TEST_F(ListImageDirectoryTest, CountsTheFilesThatCannotBeWritten) {
  load(clusterDisk().image());
  // Writable and blocked names alternate, so C.BIN shows that the walk carries on after a failed
  // write.
  const Bytes block = directoryBlock({
      directoryEntry("A.BIN", 5, 5),
      directoryEntry("B.BIN", 6, 6),
      directoryEntry("C.BIN", 7, 8),
      directoryEntry("D.BIN", 9, 9),
      endMarker(),
  });
  const std::string listed = line("A.BIN", 1, 1, 0x400) + line("B.BIN", 1, 2, 0x400) +
                             line("C.BIN", 1, 3, 0x800) + line("D.BIN", 1, 5, 0x400);
  struct Case {
    const char* folder;
    const char* shownAs;  // how the messages name the files
  };
  int round = 0;
  for (Case c : {Case{"000", "000/"}, Case{"", ""}}) {
    SCOPED_TRACE(c.folder);
    fs::path here = enterFresh("round" + std::to_string(round++));
    // Folders of the files' names are in the way.
    fs::create_directory(here / "B.BIN");
    // A file cannot be opened for writing where a folder of that name exists, which makes the
    // failure certain without changing permissions.
    fs::create_directory(here / "D.BIN");
    std::size_t listedBefore = listing().size();
    std::size_t errorsBefore = errors().size();

    EXPECT_EQ(list(block, 768, c.folder), 2);
    EXPECT_EQ(listing().substr(listedBefore), listed);
    EXPECT_EQ(treeOf(here), (Tree{{"A.BIN", clusters(5, 5)},
                                  {"B.BIN/", {}},
                                  {"C.BIN", clusters(7, 8)},
                                  {"D.BIN/", {}}}));
    // One line for each file, naming it and a reason.
    std::istringstream messages(errors().substr(errorsBefore));
    std::vector<std::string> lines;
    for (std::string l; std::getline(messages, l);) lines.push_back(l);
    // Fatal on purpose, since the loop below indexes both lines.
    ASSERT_EQ(lines.size(), 2u);
    const std::string names[] = {"B.BIN", "D.BIN"};
    for (int i = 0; i < 2; ++i) {
      std::string start = std::string("d88unpack: cannot write ") + c.shownAs + names[i] + ": ";
      EXPECT_EQ(lines[i].substr(0, start.size()), start);
      // The wording of the reason is left open; the test only asks that some text follows the
      // name.
      EXPECT_GT(lines[i].size(), start.size()) << "a reason follows the name";
    }
  }
}

TEST_F(ListImageDirectoryTest, UnusableFolderListsButWritesNothing) {
  load(clusterDisk().image());
  // This folder would make writing B.BIN fail. The empty error text below therefore shows that no
  // write was even tried.
  fs::create_directory(out_ / "B.BIN");
  const Bytes block = directoryBlock({
      directoryEntry("A.BIN", 5, 5),
      directoryEntry("B.BIN", 6, 6),
      endMarker(),
  });
  EXPECT_EQ(list(block, 768, "000", false), 0);
  EXPECT_EQ(listing(), line("A.BIN", 1, 1, 0x400) + line("B.BIN", 1, 2, 0x400));
  EXPECT_EQ(treeOf(out_), (Tree{{"B.BIN/", {}}}));
  EXPECT_EQ(errors(), "");
}

TEST_F(ListImageDirectoryTest, LaterEntryOfTheSameNameOverwritesTheEarlierFile) {
  load(clusterDisk().image());
  struct Case {
    int first1, last1, first2, last2;
  };
  int round = 0;
  // The second file is once longer and once shorter than the first. In the shorter case the old
  // 2048 bytes must be cut to 1024, or the tail of the earlier file would remain.
  for (Case c : {Case{5, 5, 6, 7}, Case{6, 7, 5, 5}}) {
    SCOPED_TRACE(round);
    fs::path here = enterFresh(std::to_string(round++));
    const Bytes block = directoryBlock({directoryEntry("SAME", c.first1, c.last1),
                                        directoryEntry("SAME", c.first2, c.last2), endMarker()});
    std::size_t before = listing().size();
    EXPECT_EQ(list(block), 0);
    // Compares lengths only: both sizes, 0x400 and 0x800, print as four digits, so two listed
    // entries make exactly twice the length of one line.
    EXPECT_EQ(listing().size() - before, 2 * line("SAME", 1, 1, 0x400).size());
    EXPECT_EQ(treeOf(here), (Tree{{"SAME", clusters(c.first2, c.last2)}}));
  }
}

}  // namespace
