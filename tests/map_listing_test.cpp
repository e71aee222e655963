// The disk map (tool/map_listing.h) and the watcher of a run's events that
// it is fed by: whole runs of the tool over fixture disks, with a
// MapListing as the run's watcher, each image's line compared with the
// line expected, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "d88/d88_image.h"
#include "diskfs/disk_fs.h"
#include "fixture/d88_builder.h"
#include "fixture/temp_folder.h"
#include "in_process_run.h"
#include "tool/map_listing.h"
#include "tool/run.h"
#include "tool/run_storage.h"

namespace {

using fixture::Bytes;
using fixture::Image;
using fixture::LayoutDisk;
using fixture::pattern;
using fixture::text;

// ---- A run of the whole tool ------------------------------------------------

using tests::RunOutput;

// The storage is large: one for every run, as in the tool.
tool::RunStorage& storage() {
  static tool::RunStorage s;
  return s;
}

RunOutput runWith(tool::RunListing* watcher, std::vector<std::string> arguments) {
  storage().watcher = watcher;
  RunOutput run = tests::runInProcess(storage(), std::move(arguments));
  storage().watcher = nullptr;
  return run;
}

// The map lines of a run, each as the sink got it.
struct MapRun {
  RunOutput run;
  std::vector<std::string> lines;
};

void keepLine(void* lines, const char* bytes, std::size_t length) {
  static_cast<std::vector<std::string>*>(lines)->emplace_back(bytes, length);
}

MapRun mapOf(const std::vector<std::string>& arguments) {
  static tool::MapListing map;
  MapRun result;
  map.start(keepLine, &result.lines);
  result.run = runWith(&map, arguments);
  return result;
}

// ---- The lines expected -------------------------------------------------------

struct Cell {
  std::string state;
  std::vector<int> slots;
};

// What the line says of the clusters that the case names; the others are
// "directory" on track 0 and "free" elsewhere, owned by nothing.
struct Expected {
  int image;
  long fileBytes;
  int tracks;  // drawn: 0 to tracks - 1
  std::map<int, Cell> cells;

  // Clusters first to last in that state, owned by those slots.
  Expected& set(int first, int last, const std::string& state, std::vector<int> slots) {
    for (int c = first; c <= last; ++c) cells[c] = Cell{state, slots};
    return *this;
  }

  std::string line() const {
    std::string out = "{\"image\":" + std::to_string(image) + ",\"file_bytes\":" + std::to_string(fileBytes) +
                      ",\"cells\":[";
    for (int c = 0; c < tracks * 5; ++c) {
      Cell cell{c < 5 ? "directory" : "free", {}};
      auto named = cells.find(c);
      if (named != cells.end()) cell = named->second;
      if (c > 0) out += ",";
      out += "[" + std::to_string(c) + "," + std::to_string(c / 5) + "," + std::to_string(c % 5 + 1) + ",\"" +
             cell.state + "\",[";
      for (std::size_t k = 0; k < cell.slots.size(); ++k) out += (k > 0 ? "," : "") + std::to_string(cell.slots[k]);
      out += "]]";
    }
    return out + "]}\n";
  }
};

std::vector<std::string> linesOf(const std::vector<Expected>& expected) {
  std::vector<std::string> lines;
  for (const Expected& e : expected) lines.push_back(e.line());
  return lines;
}

// The image objects of a --json listing, by their numbers, in order.
std::vector<int> jsonImages(const std::string& listing) {
  std::vector<int> images;
  const std::string key = "{\"image\":";
  for (std::size_t at = 0; at < listing.size();) {
    std::size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(at, end - at);
    if (line.rfind(key, 0) == 0 && line.find(",\"disk_name\":") != std::string::npos) {
      images.push_back(std::stoi(line.substr(key.size())));
    }
    at = end + 1;
  }
  return images;
}

std::vector<int> mapImages(const std::vector<std::string>& lines) {
  std::vector<int> images;
  for (const std::string& line : lines) images.push_back(std::stoi(line.substr(std::string("{\"image\":").size())));
  return images;
}

// ---- The disks ----------------------------------------------------------------

// The sample's layout: three files on track 2, the third of three clusters.
Image sampleLayout() {
  return LayoutDisk("SAMPLE DISK 1")
      .file("README.TXT", 10, text("SAMPLE DISK FOR D88UNPACK\r\n"))
      .file("HELLO.BAS", 11, text("10 PRINT\r\n"))
      .file("TITLE.BIN", 12, pattern(7, 3 * 1024))
      .endMarker()
      .image();
}

// An entry of four clusters whose second sector is missing, and the
// tracks formatted on to track 5, beyond every file.
Image damagedEntry() {
  Image image = LayoutDisk("DAMAGED").file("GAP.BIN", 10, pattern(1, 4 * 1024)).file("OK.TXT", 15, text("ok"))
                    .endMarker().formatTracksUpTo(5).image();
  image.track(2).remove(2);  // cluster 11
  return image;
}

// Two entries over clusters 12 and 13, and a third of its own.
Image sharedClusters() {
  return LayoutDisk("SHARED")
      .file("A.BIN", 10, pattern(2, 4 * 1024))
      .entry("B.BIN", 12, 14)
      .file("C.BIN", 16, pattern(3, 1024))
      .endMarker()
      .image();
}

// A name that is refused (not a plain file name), between two files.
Image refusedName() {
  return LayoutDisk("REFUSED")
      .file("A.TXT", 10, text("a"))
      .entry("a/b", 11, 13)
      .cluster(11, pattern(4, 1024))
      .file("B.TXT", 14, text("b"))
      .endMarker()
      .image();
}

// Directory sector 4 missing: the entries of sectors 3 and 5 are listed.
Image incompleteDirectory() {
  LayoutDisk disk("INCOMPLETE");
  disk.file("FIRST.TXT", 10, text("first"));
  // Unused entries: the rest of sector 3, and sector 4.
  for (int k = 1; k < 32; ++k) disk.rawEntry(Bytes(16, 0xFF));
  disk.file("LATE.TXT", 11, text("late")).endMarker();
  Image image = disk.image();
  image.track(0).remove(4);
  return image;
}

// An entry from cluster 800 to the end of the cluster numbers: cut to 820
// clusters, of which the disk holds 800 to 809 (tracks 160 and 161).
Image cutEntry() {
  return LayoutDisk("CUT").entry("HUGE", 800, 0xFFFF).file("SMALL", 10, text("s")).endMarker()
      .formatTracksUpTo(161).image();
}

Image emptyDisk() { return LayoutDisk("EMPTY").endMarker().image(); }

// Sector 3 missing: no directory; the track table goes on to track 3.
Image noDirectory() {
  Image image = LayoutDisk("NODIR").file("X", 15, text("x")).endMarker().image();
  image.track(0).remove(3);
  return image;
}

// ---- The cases ----------------------------------------------------------------

struct MapCase {
  std::string name;
  std::vector<Image> images;
  std::vector<std::string> arguments;  // before the D88 file's path
  std::vector<Expected> expected;
};

std::vector<MapCase> mapCases() {
  return {
      {"sample layout", {sampleLayout()}, {},
       {Expected{0, 5 * 1024, 3, {}}.set(10, 10, "owned", {0}).set(11, 11, "owned", {1}).set(12, 14, "owned", {2})}},
      // Cluster 11 did not arrive: missing; the tracks drawn go on to the
      // last one in the track table.
      {"damaged entry", {damagedEntry()}, {},
       {Expected{0, 5 * 1024, 6, {}}.set(10, 10, "owned", {0}).set(11, 11, "missing", {0}).set(12, 13, "owned", {0})
            .set(15, 15, "owned", {1})}},
      {"shared clusters", {sharedClusters()}, {},
       {Expected{0, 8 * 1024, 4, {}}.set(10, 11, "owned", {0}).set(12, 13, "shared", {0, 1}).set(14, 14, "owned", {1})
            .set(16, 16, "owned", {2})}},
      // Only the first cluster of a refused name is read, and it gets no
      // file: owned, not read.
      {"refused name", {refusedName()}, {},
       {Expected{0, 2 * 1024, 3, {}}.set(10, 10, "owned", {0}).set(11, 13, "unread", {1}).set(14, 14, "owned", {2})}},
      // The entries of sectors 3 and 5 are listed.
      {"incomplete directory", {incompleteDirectory()}, {},
       {Expected{0, 2 * 1024, 3, {}}.set(10, 10, "owned", {0}).set(11, 11, "owned", {32})}},
      // Its line comes also when no entry of it is picked; those not
      // picked own nothing.
      {"incomplete directory, nothing picked", {incompleteDirectory()}, {"--name", "NONE"},
       {Expected{0, 0, 3, {}}}},
      // Owned up to cluster 819, the last drawn; 810 to 819 did not arrive.
      {"cut entry", {cutEntry()}, {},
       {Expected{0, 821 * 1024, 164, {}}.set(800, 809, "owned", {0}).set(810, 819, "missing", {0})
            .set(10, 10, "owned", {1})}},
      {"empty disk", {emptyDisk()}, {}, {Expected{0, 0, 1, {}}}},
      // An image without a directory still gets its line; one of which no
      // entry is picked does not.
      {"no directory and nothing picked", {sampleLayout(), noDirectory(), sharedClusters(), sampleLayout()},
       {"--name", "HELLO.BAS"},
       {Expected{0, 1024, 3, {}}.set(11, 11, "owned", {1}), Expected{1, 0, 4, {}},
        Expected{3, 1024, 3, {}}.set(11, 11, "owned", {1})}},
      {"images one after another", {emptyDisk(), sharedClusters(), damagedEntry()}, {"--image", "1", "--image", "2"},
       {Expected{1, 8 * 1024, 4, {}}.set(10, 11, "owned", {0}).set(12, 13, "shared", {0, 1}).set(14, 14, "owned", {1})
            .set(16, 16, "owned", {2}),
        Expected{2, 5 * 1024, 6, {}}.set(10, 10, "owned", {0}).set(11, 11, "missing", {0}).set(12, 13, "owned", {0})
            .set(15, 15, "owned", {1})}},
  };
}

TEST(MapListing, DrawsEachImageOfARun) {
  fixture::TempFolder temp;
  for (const MapCase& c : mapCases()) {
    std::string path = temp.write(fixture::build(c.images));
    std::vector<std::string> expected = linesOf(c.expected);
    // The same lines whether the run lists or unpacks, with -d too, and
    // whichever listing renders it; one for each image object of --json.
    for (const char* given : {"", "--json", "-d"}) {
      const std::string mode = given;
      std::vector<std::string> arguments = {"--list"};
      if (mode == "--json") arguments.push_back(mode);
      arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
      arguments.push_back(path);
      // -d comes last, after the D88 file.
      if (mode == "-d") arguments.push_back(mode);
      MapRun got = mapOf(arguments);
      EXPECT_EQ(got.lines, expected) << c.name << " " << mode << "\n" << got.run.errors;
      if (mode == "--json") {
        EXPECT_EQ(mapImages(got.lines), jsonImages(got.run.listing)) << c.name;
      }
    }
    std::string out = (temp.path() / ("out-" + std::to_string(&c - &mapCases()[0]))).string();
    std::vector<std::string> arguments = {"--output", out};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.push_back(path);
    EXPECT_EQ(mapOf(arguments).lines, expected) << c.name << " unpacked";
  }
}

// Every line is one call of the sink, a whole line; a run without images
// gives none.
TEST(MapListing, OneWholeLinePerCallAndNoneWithoutImages) {
  fixture::TempFolder temp;
  std::string path = temp.write(fixture::build({sampleLayout(), sharedClusters()}));
  MapRun got = mapOf({"--list", path});
  ASSERT_EQ(got.lines.size(), 2u);
  for (const std::string& line : got.lines) {
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line.rfind("{\"image\":", 0), 0u);
  }
  EXPECT_TRUE(mapOf({"--list", temp.write(text("no D88 file"))}).lines.empty());
  EXPECT_TRUE(mapOf({"--list", "--image", "5", path}).lines.empty());
}

// The longest line: every cell of the 164 tracks owned by all 48 slots.
TEST(MapListing, TheLongestLineFits) {
  fixture::TempFolder temp;
  LayoutDisk disk("ALL");
  for (int k = 0; k < 48; ++k) disk.entry("F" + std::to_string(k), 0, 819);
  Image image = disk.formatTracksUpTo(163).image();
  MapRun got = mapOf({"--list", temp.write(fixture::build(image))});
  ASSERT_EQ(got.lines.size(), 1u);
  std::vector<int> all;
  for (int k = 0; k < 48; ++k) all.push_back(k);
  // Track 0 holds no clusters of size 1024: the first cluster of each
  // entry cannot be read, and none gets a file.
  Expected expected{0, 0, 164, {}};
  expected.set(0, 4, "directory", all).set(5, 819, "shared", all);
  EXPECT_EQ(got.lines[0], expected.line());
  EXPECT_EQ(got.lines[0].size(), expected.line().size());
  EXPECT_LE(got.lines[0].size(), tool::MapListing::kLineSize);
}

// The last track drawn without files there: the last one whose entry in
// the track table points into the image.
TEST(D88Image, LastTrackIsTheLastInTheTrackTable) {
  fixture::TempFolder temp;
  Image plain = LayoutDisk("T").file("A", 10, text("a")).endMarker().image();
  Bytes built = fixture::build(plain);
  std::uint32_t trackOne = built[0x24] | built[0x25] << 8 | built[0x26] << 16 | std::uint32_t{built[0x27]} << 24;
  struct Case {
    std::map<int, std::uint32_t> offsets;
    std::int32_t lastTrack;
  };
  const std::vector<Case> cases = {
      {{}, 2},
      {{{9, trackOne}}, 9},
      {{{163, trackOne}}, 163},
      {{{9, 0x7FFFFFFFu}}, 2},  // past the disk's size
      {{{2, 0}}, 1},            // 0: no track
      {{{0, 0}, {1, 0}, {2, 0}}, -1},
  };
  static d88::D88Image image;
  for (const Case& c : cases) {
    Image changed = plain;
    changed.trackOffsets = c.offsets;
    ASSERT_TRUE(image.open(temp.write(fixture::build(changed)).c_str()));
    EXPECT_EQ(image.lastTrack(), -1) << "no image selected";
    ASSERT_TRUE(image.selectImage(0));
    EXPECT_EQ(image.lastTrack(), c.lastTrack) << c.offsets.size();
    EXPECT_FALSE(image.selectImage(1));
    EXPECT_EQ(image.lastTrack(), -1) << "a failed selection";
    image.close();
  }
}

// ---- The watcher -----------------------------------------------------------------

// Writes down every event as a line of text.
class Recorder final : public tool::RunListing {
 public:
  std::string events;

  void fileOpened(std::int64_t chainEnd, std::int64_t fileLength) override {
    add("fileOpened " + std::to_string(chainEnd) + " " + std::to_string(fileLength));
  }
  void imageBegins(const tool::ImageBegins& image) override {
    add("imageBegins " + std::to_string(image.number) + " " + image.diskName + " " +
        std::to_string(static_cast<int>(image.directory.state)) + " " + std::to_string(image.directory.entriesRead) +
        " " + std::to_string(image.lastTrack));
  }
  void folderBegins(const char* diskName, const char* folder) override {
    add(std::string("folderBegins ") + diskName + " " + folder);
  }
  void entry(const diskfs::DiskEntry& entry) override {
    add("entry " + std::to_string(entry.slot) + " " + entry.name + " " + std::to_string(entry.first) + " " +
        std::to_string(entry.last));
  }
  void entryWritten(const tool::EntryWritten& written) override {
    std::string arrived;
    for (std::int32_t k = 0; k < written.clusters; ++k) arrived += " " + std::to_string(written.arrived[k]);
    add("entryWritten " + std::to_string(written.slot) + " " + written.hostName + " " +
        std::to_string(written.clusters) + " " + std::to_string(written.clustersRead) + arrived);
  }
  void problem(const tool::Problem& problem) override {
    add(std::string("problem ") + tool::kindInfo(problem.kind).name + " " + std::to_string(problem.image) + " " +
        std::to_string(problem.slot) + " " + std::to_string(problem.first) + " " + std::to_string(problem.second));
  }
  void imageEnds(bool picked) override { add(std::string("imageEnds ") + (picked ? "picked" : "not picked")); }
  void summary(int status) override { add("summary " + std::to_string(status)); }

 private:
  void add(const std::string& line) { events += line + "\n"; }
};

TEST(RunWatcher, SeesTheSameEventsInATextRunAndAJsonRun) {
  fixture::TempFolder temp;
  std::string path = temp.write(fixture::build({damagedEntry(), refusedName(), noDirectory(), cutEntry()}));
  for (const char* listOnly : {"--list", "-d"}) {
    std::vector<std::string> head;
    std::vector<std::string> tail;
    if (std::string(listOnly) == "--list") {
      head = {"--list"};
    } else {
      head = {"--output", (temp.path() / "out").string()};
      tail = {"-d"};
    }
    Recorder text, json;
    std::vector<std::string> textArguments = head, jsonArguments = head;
    jsonArguments.push_back("--json");
    for (std::vector<std::string>* arguments : {&textArguments, &jsonArguments}) {
      arguments->push_back(path);
      arguments->insert(arguments->end(), tail.begin(), tail.end());
    }
    RunOutput textRun = runWith(&text, textArguments);
    RunOutput jsonRun = runWith(&json, jsonArguments);
    EXPECT_EQ(text.events, json.events) << listOnly;
    EXPECT_EQ(textRun.status, jsonRun.status);
    // The events are the run's: every message is a problem, the damaged
    // entry's arrivals are there, and the summary comes last with the
    // run's status.
    std::size_t messages = 0, problems = 0;
    for (std::size_t at = 0; (at = textRun.errors.find("d88unpack: ", at)) != std::string::npos; ++at) ++messages;
    for (std::size_t at = 0; (at = text.events.find("problem ", at)) != std::string::npos; ++at) ++problems;
    EXPECT_EQ(problems, messages) << textRun.errors;
    EXPECT_NE(text.events.find("imageBegins 0 DAMAGED 0 48 5\n"), std::string::npos) << text.events;
    EXPECT_NE(text.events.find("entryWritten 0 GAP.BIN 4 3 1024 0 1024 1024\n"), std::string::npos) << text.events;
    EXPECT_NE(text.events.find("problem not_plain_name 1 1 "), std::string::npos) << text.events;
    EXPECT_NE(text.events.find("imageBegins 2 NODIR 2 0 3\n"), std::string::npos) << text.events;
    std::string last = "summary " + std::to_string(textRun.status) + "\n";
    EXPECT_EQ(text.events.rfind(last), text.events.size() - last.size()) << text.events;
    EXPECT_EQ(text.events.rfind("fileOpened ", 0), 0u) << text.events;
  }
}

}  // namespace
