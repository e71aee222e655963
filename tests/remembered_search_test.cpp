// Sector searches answered from remembered outcomes give exactly what a
// walk from the track's first record gives: for every way a walk can end,
// for tracks that several images share from different records, when the
// outcomes do not fit and searches walk, and at the 65,535-record limit.
// The searches of each case are named beforehand, as the tool names its
// own; each case runs twice over, with the pass made at once and with the
// pass made in steps of a few records, and searches that were not named
// walk in both.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "d88/d88_image.h"
#include "fixture/d88_builder.h"
#include "fixture/temp_folder.h"

namespace {

using d88::D88Image;
using fixture::Bytes;
using fixture::Image;
using fixture::pattern;
using fixture::record;
using Mode = D88Image::SearchMode;

constexpr std::uint8_t kUntouched = 0xAA;
constexpr std::size_t kDestSize = 1100;

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

struct Search {
  std::int32_t image, track, c, h, r, n, maxLength;
};

struct Result {
  std::int32_t count;
  std::int32_t arrived;
  Bytes dest;
  bool operator==(const Result& o) const {
    return count == o.count && arrived == o.arrived && dest == o.dest;
  }
};

Result expected(std::int32_t count, const Bytes& head) {
  Result out{count, static_cast<std::int32_t>(head.size()), Bytes(kDestSize, kUntouched)};
  std::copy(head.begin(), head.end(), out.dest.begin());
  return out;
}

Result notThere() { return expected(0, {}); }

Bytes prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + n); }

// How many records a track holds at most, and how much data a record.
struct Shape {
  std::uint32_t records;
  std::uint32_t data;
};
constexpr Shape kSmallRecords{14, 40};
// Records of up to 64 KiB: a walk's next record lies far on, and chains run
// round the pass's window of positions many times over.
constexpr Shape kLongRecords{10, 65536};

class RememberedSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    walked_->setSearchMode(Mode::Walked);
    remembered_->setSearchMode(Mode::Remembered);
    remembered_->setRememberingStep(1);
    named_->setSearchMode(Mode::Remembered);
  }

  void openBoth(const Bytes& bytes) {
    std::string path = folder_.write(bytes);
    ASSERT_TRUE(walked_->open(path.c_str()));
    ASSERT_TRUE(remembered_->open(path.c_str()));
    ASSERT_TRUE(named_->open(path.c_str()));
  }

  // Both remembering readers remember the outcomes of these searches only.
  void nameSearches(const std::vector<Search>& searches) {
    for (D88Image* image : {remembered_.get(), named_.get()}) {
      image->forgetSoughtIds();
      for (const Search& s : searches) image->addSoughtId(s.track, s.c, s.h, s.r, s.n);
    }
  }

  static Result search(D88Image& image, const Search& s) {
    Result out{0, -1, Bytes(kDestSize, kUntouched)};
    if (!image.selectImage(s.image)) ADD_FAILURE() << "no image " << s.image;
    out.count = image.readSector(s.track, s.c, s.h, s.r, s.n, out.dest.data(), s.maxLength,
                                 &out.arrived);
    return out;
  }

  // The search gives the same in both readers, and that is want.
  void expectBoth(const Search& s, const Result& want) {
    SCOPED_TRACE(::testing::Message() << "image " << s.image << " track " << s.track << " ID "
                                      << s.c << " " << s.h << " " << s.r << " " << s.n
                                      << " maxLength " << s.maxLength);
    Result fromWalk = search(*walked_, s);
    Result fromMemory = search(*remembered_, s);
    Result fromNamed = search(*named_, s);
    EXPECT_EQ(fromWalk.count, want.count);
    EXPECT_EQ(fromWalk.arrived, want.arrived);
    EXPECT_TRUE(fromWalk.dest == want.dest);
    EXPECT_TRUE(fromMemory == fromWalk) << "in steps: count " << fromMemory.count << " arrived "
                                        << fromMemory.arrived;
    EXPECT_TRUE(fromNamed == fromWalk) << "named: count " << fromNamed.count << " arrived "
                                       << fromNamed.arrived;
  }

  void compareOnRandomFiles(std::uint32_t seed, Shape shape, int rounds, int least);

  fixture::TempFolder folder_;
  std::unique_ptr<D88Image> walked_ = std::make_unique<D88Image>();
  std::unique_ptr<D88Image> remembered_ = std::make_unique<D88Image>();
  std::unique_ptr<D88Image> named_ = std::make_unique<D88Image>();
};

// ---------------------------------------------------------------------------
// Every ending of a walk, on track 1 of one image (the last track of the file)

TEST_F(RememberedSearchTest, EveryEndingOfAWalk) {
  const Bytes a = pattern(1, 256), b = pattern(2, 256), c = pattern(3, 256), d = pattern(4, 256);
  struct Query {
    std::int32_t c, h, r, n, maxLength;
    Result want;
  };
  struct Case {
    const char* what;
    std::vector<fixture::Sector> records;
    std::size_t cutFromEnd;  // bytes taken off the end of the file
    std::vector<Query> queries;
  };
  const Case cases[] = {
      {"the count field ends the walk after the record whose place equals it",
       {record(0, 1, 1, 1, a, 5), record(0, 1, 2, 1, b, 2), record(0, 1, 3, 1, c, 5)},
       0,
       {{0, 1, 2, 1, 256, expected(256, b)}, {0, 1, 3, 1, 256, notThere()},
        {0, 1, 1, 1, 100, expected(100, prefix(a, 100))}}},
      {"a count field of 0 ends the walk before the record is compared",
       {record(0, 1, 1, 1, a, 3), record(0, 1, 2, 1, b, 0), record(0, 1, 3, 1, c, 3)},
       0,
       {{0, 1, 1, 1, 256, expected(256, a)}, {0, 1, 2, 1, 256, notThere()},
        {0, 1, 3, 1, 256, notThere()}}},
      {"counts of 1 after the first record run on to a header cut by the end of the file",
       {record(0, 1, 1, 1, a, 5), record(0, 1, 2, 1, b, 1), record(0, 1, 3, 1, c, 1),
        record(0, 1, 4, 1, d, 1)},
       256 + 8,
       {{0, 1, 3, 1, 256, expected(256, c)}, {0, 1, 4, 1, 256, notThere()},
        {0, 1, 9, 1, 256, notThere()}}},
      {"data that runs past the end of the file: the count asked for, and what arrived",
       {record(0, 1, 1, 1, a, 2), record(0, 1, 2, 1, b, 2)},
       156,
       {{0, 1, 2, 1, 256, expected(256, prefix(b, 100))},
        {0, 1, 2, 1, 1000, expected(256, prefix(b, 100))},
        {0, 1, 2, 1, 60, expected(60, prefix(b, 60))}, {0, 1, 2, 1, 0, expected(0, {})},
        {0, 1, 1, 1, 256, expected(256, a)}}},
      {"the first of two records with the same ID",
       {record(0, 1, 2, 1, a, 3), record(0, 1, 2, 1, b, 3), record(0, 1, 3, 1, c, 3)},
       0,
       {{0, 1, 2, 1, 256, expected(256, a)}, {0, 1, 3, 1, 256, expected(256, c)}}},
      {"IDs above 255 match nothing",
       {record(0xFF, 0xFF, 0xFF, 0xFF, a, 2), record(0, 1, 1, 1, b, 2)},
       0,
       {{255, 255, 255, 255, 256, expected(256, a)}, {256, 255, 255, 255, 256, notThere()},
        {255, 255, 255, -1, 256, notThere()}, {0, 1, 257, 1, 256, notThere()},
        {0, 257, 1, 1, 256, notThere()}, {0, 1, 1, 1, 256, expected(256, b)}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Image image;
    image.track(1).sectors = k.records;
    Bytes file = fixture::build(image);
    file.resize(file.size() - k.cutFromEnd);
    std::vector<Search> searches;
    for (const Query& q : k.queries) searches.push_back({0, 1, q.c, q.h, q.r, q.n, q.maxLength});
    nameSearches(searches);
    openBoth(file);
    for (std::size_t i = 0; i < searches.size(); ++i) expectBoth(searches[i], k.queries[i].want);
    EXPECT_TRUE(remembered_->searchesRemembered());
    EXPECT_TRUE(named_->searchesRemembered());
  }
}

// ---------------------------------------------------------------------------
// Tracks shared by images, entered at different records

TEST_F(RememberedSearchTest, ImagesSharingATrackFromDifferentRecords) {
  // Image A's track 1 is a chain of six records R0..R5 holding sectors 1 to
  // 6. R2, R3 and R4 count 3, so a walk ends at whichever of them is its
  // third record: walks that enter the chain at different records end at
  // different ones. After R5 comes image B's header, whose zero bytes read
  // as a record with count 0, which ends every walk.
  Image a;
  const std::uint16_t counts[] = {100, 100, 3, 3, 3, 100};
  for (std::uint8_t k = 0; k < 6; ++k) {
    a.track(1).sectors.push_back(
        record(0, 0, static_cast<std::uint8_t>(k + 1), 1, pattern(10 + k, 32), counts[k]));
  }
  const Bytes aBytes = fixture::build(a);
  const std::uint32_t aSize = static_cast<std::uint32_t>(aBytes.size());
  auto recordAt = [&](int k) { return le32(aBytes, 0x20 + 4 * 1) + 48u * static_cast<std::uint32_t>(k); };
  // Image B enters the chain at R1, R2, R0 and R3 (its tracks 0 to 3);
  // images C and D are B again, each a header of its own whose offsets
  // reach back into A's track.
  Image b;
  const int entered[] = {1, 2, 0, 3};
  for (int t = 0; t < 4; ++t) b.trackOffsets[t] = recordAt(entered[t]) - aSize;
  // Which sectors each track finds: the three records from where it enters.
  struct Track {
    std::int32_t image, track, firstRecord;
  };
  const Track tracks[] = {{0, 1, 0}, {1, 0, 1}, {1, 1, 2}, {1, 2, 0}, {1, 3, 3}, {2, 3, 3},
                          {3, 1, 2}, {2, 0, 1}};
  Bytes file = fixture::build({a, b});
  // C's and D's offsets are relative to their own starts, further on.
  for (int copy = 0; copy < 2; ++copy) {
    Bytes again = fixture::build(b);
    for (int t = 0; t < 4; ++t) {
      std::uint32_t offset = recordAt(entered[t]) - static_cast<std::uint32_t>(file.size());
      for (int i = 0; i < 4; ++i) again[0x20 + 4 * t + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    }
    file.insert(file.end(), again.begin(), again.end());
  }
  // Named: sectors 1 to 6 on tracks 0 to 2, sectors 2 to 4 on track 3.
  std::vector<Search> named;
  for (std::int32_t t = 0; t < 4; ++t) {
    for (std::int32_t r = t < 3 ? 1 : 2; r <= (t < 3 ? 6 : 4); ++r) named.push_back({0, t, 0, 0, r, 1, 0});
  }
  nameSearches(named);
  openBoth(file);
  ASSERT_EQ(walked_->imageCount(), 4);
  for (const Track& t : tracks) {
    for (std::int32_t r = 1; r <= 6; ++r) {
      int k = r - 1;
      bool found = k >= t.firstRecord && k < t.firstRecord + 3;
      expectBoth({t.image, t.track, 0, 0, r, 1, 256},
                 found ? expected(32, pattern(10 + static_cast<std::uint32_t>(k), 32)) : notThere());
    }
  }
  EXPECT_TRUE(remembered_->searchesRemembered());
  EXPECT_TRUE(named_->searchesRemembered());
}

// ---------------------------------------------------------------------------
// The 65,535-record limit

TEST_F(RememberedSearchTest, AWalkEndsAfterItsRecord65535) {
  // The first two records count 2 and 3, every later one 1: no count field
  // ends the walk, neither from the first record nor from the second.
  // Sector 1 is the 65,535th record, sector 2 the 65,536th.
  Image image;
  auto& records = image.track(0).sectors;
  records.push_back(record(9, 9, 9, 9, {}, 2));
  for (int k = 1; k < 65534; ++k) records.push_back(record(9, 9, 9, 9, {}, 1));
  records[1].count = 3;
  records.push_back(record(0, 0, 1, 1, pattern(1, 16), 1));
  records.push_back(record(0, 0, 2, 1, pattern(2, 16), 1));
  nameSearches({{0, 0, 0, 0, 1, 1, 0}, {0, 0, 0, 0, 2, 1, 0}, {0, 1, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 2, 1, 0}});
  openBoth(fixture::build(image));
  expectBoth({0, 0, 0, 0, 1, 1, 256}, expected(16, pattern(1, 16)));
  expectBoth({0, 0, 0, 0, 2, 1, 256}, notThere());
  expectBoth({0, 0, 9, 9, 9, 9, 256}, expected(0, {}));
  EXPECT_TRUE(remembered_->searchesRemembered());
  EXPECT_TRUE(named_->searchesRemembered());

  // The same walk from its second record: sector 2 is now its 65,535th.
  Image shifted = image;
  shifted.trackOffsets[1] = le32(fixture::build(image), 0x20) + 16;
  openBoth(fixture::build(shifted));
  expectBoth({0, 1, 0, 0, 1, 1, 256}, expected(16, pattern(1, 16)));
  expectBoth({0, 1, 0, 0, 2, 1, 256}, expected(16, pattern(2, 16)));
  expectBoth({0, 0, 0, 0, 2, 1, 256}, notThere());
}

// ---------------------------------------------------------------------------
// Searches that were not named

TEST_F(RememberedSearchTest, ASearchNotNamedWalks) {
  Image image;
  for (std::uint8_t r = 1; r <= 10; ++r) image.track(1).add(0, 1, r, 1, pattern(r, 64));
  image.track(2).add(1, 0, 1, 1, pattern(50, 64));
  // Sector 5 of track 1 and sector 1 of track 2 are named; sectors 1, 10
  // and 11 of track 1 are not, and walk.
  nameSearches({{0, 1, 0, 1, 5, 1, 0}, {0, 2, 1, 0, 1, 1, 0}});
  openBoth(fixture::build(image));
  for (std::int32_t r : {1, 5, 10}) {
    expectBoth({0, 1, 0, 1, r, 1, 256}, expected(64, pattern(static_cast<std::uint32_t>(r), 64)));
  }
  expectBoth({0, 1, 0, 1, 11, 1, 256}, notThere());
  expectBoth({0, 2, 1, 0, 1, 1, 256}, expected(64, pattern(50, 64)));
  EXPECT_TRUE(remembered_->searchesRemembered());
  EXPECT_TRUE(named_->searchesRemembered());

  // A reader with no search named makes no pass: every search walks.
  nameSearches({});
  openBoth(fixture::build(image));
  expectBoth({0, 1, 0, 1, 10, 1, 256}, expected(64, pattern(10, 64)));
  expectBoth({0, 1, 0, 1, 11, 1, 256}, notThere());
  EXPECT_FALSE(remembered_->searchesRemembered());
  EXPECT_FALSE(named_->searchesRemembered());
}

// ---------------------------------------------------------------------------
// When the reader starts remembering

TEST_F(RememberedSearchTest, AdaptiveSearchesRememberOnlyOnceAWalkRunsLong) {
  D88Image& adaptive = *walked_;
  adaptive.setSearchMode(Mode::Adaptive);
  adaptive.addSoughtId(1, 0, 1, 1, 1);
  for (std::int32_t r = 1; r <= 5; ++r) adaptive.addSoughtId(1, 0, 1, r, 3);
  // An ordinary disk is read whole by walking.
  fixture::LayoutDisk disk("PLAIN");
  disk.file("A", 5, pattern(1, 40 * 1024)).file("B", 100, pattern(2, 3000));
  ASSERT_TRUE(adaptive.open(folder_.write(fixture::build(disk.image())).c_str()));
  ASSERT_TRUE(adaptive.selectImage(0));
  adaptive.setSectorRange(1, 5);
  std::vector<std::uint8_t> dest(40 * 1024);
  EXPECT_EQ(adaptive.readRun(1, 0, 1, 1, 3, dest.data(), 40 * 1024), 40 * 1024);
  EXPECT_FALSE(adaptive.searchesRemembered());

  // A track of 5,000 records is walked once: that walk, longer than 4,096
  // records, sets out on the pass, which may cost four times the walk and an
  // allowance; a record of the pass costs as much as 8 headers of a walk.
  Image image;
  for (int k = 0; k < 4999; ++k) image.track(1).sectors.push_back(record(7, 7, 7, 7, {}, 0xFFFF));
  image.track(1).sectors.push_back(record(0, 1, 1, 1, pattern(3, 16), 0xFFFF));
  ASSERT_TRUE(adaptive.open(folder_.write(fixture::build(image)).c_str()));
  ASSERT_TRUE(adaptive.selectImage(0));
  int walks = 0;
  for (; walks < 10 && !adaptive.searchesRemembered(); ++walks) {
    std::fill(dest.begin(), dest.end(), 0);
    EXPECT_EQ(adaptive.readSector(1, 0, 1, 1, 1, dest.data(), 256), 16);
    EXPECT_EQ(Bytes(dest.begin(), dest.begin() + 16), pattern(3, 16));
  }
  EXPECT_TRUE(adaptive.searchesRemembered());
  // The pass costs 80,000: less than four times 5,000 and 65,536.
  EXPECT_EQ(walks, 1);
  EXPECT_EQ(adaptive.readSector(1, 0, 1, 1, 1, dest.data(), 256), 16);
}

TEST_F(RememberedSearchTest, AdaptiveSearchesRememberOnceTheyFetchTheFileOver) {
  D88Image& adaptive = *walked_;
  adaptive.setSearchMode(Mode::Adaptive);
  adaptive.addSoughtId(1, 0, 1, 1, 1);
  // A track of 1,500 records of 1,700 bytes, a little more than the
  // reader's block: each walk is short of 4,096 records and costs little in
  // headers, but fetches the whole file again. Bytes fetched over twice
  // the file set out on the pass, which then reads the file once more.
  Image image;
  for (int k = 0; k < 1499; ++k) image.track(1).sectors.push_back(record(7, 7, 7, 7, Bytes(1700), 0xFFFF));
  image.track(1).sectors.push_back(record(0, 1, 2, 1, pattern(3, 16), 0xFFFF));
  const Bytes file = fixture::build(image);
  ASSERT_GT(static_cast<std::int64_t>(file.size()), d88::FileWindow::kBlockSize);
  ASSERT_TRUE(adaptive.open(folder_.write(file).c_str()));
  ASSERT_TRUE(adaptive.selectImage(0));
  std::vector<std::uint8_t> dest(256);
  int walks = 0;
  for (; walks < 1000 && !adaptive.searchesRemembered(); ++walks) {
    EXPECT_EQ(adaptive.readSector(1, 0, 1, 1, 1, dest.data(), 256), 0);
  }
  EXPECT_TRUE(adaptive.searchesRemembered());
  const std::int64_t length = static_cast<std::int64_t>(file.size());
  EXPECT_LE(adaptive.bytesFetched(), 4 * length + 64 * 1024) << walks << " walks";
  EXPECT_EQ(adaptive.readSector(1, 0, 1, 2, 1, dest.data(), 256), 16);
  EXPECT_EQ(Bytes(dest.begin(), dest.begin() + 16), pattern(3, 16));
}

TEST_F(RememberedSearchTest, AdaptiveSearchesPayForThePassAsTheyWalk) {
  D88Image& adaptive = *remembered_;
  adaptive.setSearchMode(Mode::Adaptive);
  // Searches are named on every track, as the tool names them, so the pass
  // walks tracks 0 and 1 too.
  nameSearches({{0, 0, 0, 0, 1, 3, 0}, {0, 1, 0, 1, 1, 3, 0}, {0, 2, 1, 0, 4, 3, 0},
                {0, 2, 1, 0, 5, 3, 0}});
  // Tracks 0 and 1, never searched, are chains of 66,000 records; track 2
  // one of 5,000 that ends with the end of the file. A search of track 2
  // walks far enough to set out on the pass, but the pass must also walk
  // tracks 0 and 1, which costs far more than walking track 2: it goes on a
  // little after every walk, as far as the walks have paid for, and the
  // searches walk until it is done.
  Image image;
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 66000; ++k) image.track(t).sectors.push_back(record(7, 7, 7, 7, {}, 0xFFFF));
  }
  for (int k = 0; k < 4999; ++k) image.track(2).sectors.push_back(record(8, 8, 8, 8, {}, 0xFFFF));
  image.track(2).sectors.push_back(record(1, 0, 5, 3, pattern(5, 16), 0xFFFF));
  openBoth(fixture::build(image));
  int firstRemembered = -1;
  for (int search = 0; search < 700 && firstRemembered < 0; ++search) {
    SCOPED_TRACE(search);
    expectBoth({0, 2, 1, 0, 4, 3, 1024}, notThere());
    if (adaptive.searchesRemembered()) firstRemembered = search;
  }
  expectBoth({0, 2, 1, 0, 5, 3, 1024}, expected(16, pattern(5, 16)));
  // The pass reads about 136,000 records at 2 each; each walk of 5,000
  // pays for 40,000 of that (eight times its cost), beyond an allowance of
  // 65,536: about six walks.
  EXPECT_GE(firstRemembered, 4);
  EXPECT_LE(firstRemembered, 7);
}

// ---------------------------------------------------------------------------
// The run's own searches over many disks

// Names what the tool names: directory sectors 3 to 5 of track 0, and the
// five 1024-byte sectors of every track.
void nameToolSearches(D88Image& image) {
  image.forgetSoughtIds();
  for (std::int32_t r = 3; r <= 5; ++r) image.addSoughtId(0, 0, 0, r, 1);
  for (std::int32_t t = 0; t < D88Image::kTrackCount; ++t) {
    for (std::int32_t r = 1; r <= 5; ++r) image.addSoughtId(t, t / 2, t % 2, r, 3);
  }
}

TEST_F(RememberedSearchTest, SixtyFourDisksWhoseSearchesSettleAndMove) {
  // 64 disks of 47 one-cluster files each; disk 0's first file stands
  // behind 5,000 records of no data, so that an adaptive reader makes the
  // pass. Thousands of searches are pending at once and settle as their
  // walks read their sectors: every one that is settled leaves the table of
  // pending searches, and the ones after it in the table must stay found.
  std::vector<Image> disks;
  for (int d = 0; d < 64; ++d) {
    fixture::LayoutDisk disk("DISK " + std::to_string(d));
    for (int e = 0; e < 47; ++e) {
      disk.file("F" + std::to_string(e), 5 + e, pattern(static_cast<std::uint32_t>(d * 64 + e), 1024));
    }
    Image image = disk.endMarker().image();
    if (d == 0) {
      auto& records = image.track(1).sectors;
      records.insert(records.begin(), 5000, record(9, 9, 9, 9, {}, 0xFFFF));
      for (auto& r : records) r.count = 0xFFFF;
    }
    disks.push_back(image);
  }
  for (D88Image* image : {remembered_.get(), named_.get(), walked_.get()}) nameToolSearches(*image);
  named_->setRememberingStep(INT64_MAX);
  openBoth(fixture::build(disks));
  ASSERT_EQ(walked_->imageCount(), 64);
  for (std::int32_t d = 0; d < 64; ++d) {
    for (std::int32_t r = 3; r <= 5; ++r) {
      Bytes directory(256, 0xFF);
      for (int e = 16 * (r - 3); e < 16 * (r - 2) && e < 47; ++e) {
        Bytes entry = fixture::directoryEntry("F" + std::to_string(e), 5 + e, 5 + e);
        std::copy(entry.begin(), entry.end(), directory.begin() + 16 * (e % 16));
      }
      if (r == 5) {
        // The end marker after the 47th entry.
        std::fill(directory.begin() + 16 * 15, directory.end(), 0);
        directory[16 * 15] = 0xFF;
      }
      expectBoth({d, 0, 0, 0, r, 1, 256}, expected(256, directory));
    }
    for (std::int32_t e = 0; e < 47; ++e) {
      std::int32_t cluster = 5 + e, t = cluster / 5;
      expectBoth({d, t, t / 2, t % 2, cluster % 5 + 1, 3, 1024},
                 expected(1024, pattern(static_cast<std::uint32_t>(d * 64 + e), 1024)));
    }
  }
  EXPECT_TRUE(remembered_->searchesRemembered());
  EXPECT_TRUE(named_->searchesRemembered());
}

TEST_F(RememberedSearchTest, ASettledSearchStaysSettledWhenTheIdComesAgain) {
  // Disk 0's track 1 holds sector 1 first and fourth; disk 1's track 1
  // enters that chain at its second record, so its walk meets disk 0's
  // after disk 0's search for sector 1 is settled. Disk 0 finds the first
  // sector 1, disk 1 the fourth record.
  Image a;
  auto& chain = a.track(1).sectors;
  chain = {record(0, 1, 1, 3, pattern(1, 1024), 0xFFFF), record(0, 1, 2, 3, pattern(2, 1024), 0xFFFF),
           record(0, 1, 3, 3, pattern(3, 1024), 0xFFFF), record(0, 1, 1, 3, pattern(4, 1024), 0xFFFF),
           record(0, 1, 4, 3, pattern(5, 1024), 0xFFFF), record(0, 1, 5, 3, pattern(6, 1024), 5)};
  Bytes file = fixture::build(a);
  Image b;
  b.name = "ENTERS LATER";
  b.trackOffsets[1] = le32(file, 0x20 + 4) + (16 + 1024) - static_cast<std::uint32_t>(file.size());
  Bytes second = fixture::build(b);
  file.insert(file.end(), second.begin(), second.end());
  for (D88Image* image : {remembered_.get(), named_.get()}) nameToolSearches(*image);
  openBoth(file);
  ASSERT_EQ(walked_->imageCount(), 2);
  expectBoth({0, 1, 0, 1, 1, 3, 1024}, expected(1024, pattern(1, 1024)));
  expectBoth({1, 1, 0, 1, 1, 3, 1024}, expected(1024, pattern(4, 1024)));
  for (std::int32_t image = 0; image < 2; ++image) {
    for (std::int32_t r = 2; r <= 5; ++r) {
      expectBoth({image, 1, 0, 1, r, 3, 1024},
                 expected(1024, pattern(static_cast<std::uint32_t>(r <= 3 ? r : r + 1), 1024)));
    }
  }
  expectBoth({0, 1, 0, 1, 1, 3, 1024}, expected(1024, pattern(1, 1024)));
  EXPECT_TRUE(remembered_->searchesRemembered());
  EXPECT_TRUE(named_->searchesRemembered());
}

// ---------------------------------------------------------------------------
// Sectors far apart

TEST_F(RememberedSearchTest, SectorsFarApartAreFetchedOnceEachFromTheirOwnSpans) {
  // A disk whose 815 data sectors each hold 6 KiB, of which a search asks
  // for 1,024 bytes, with 9.5 KiB after every track that no walk reaches:
  // 6.6 MB, nearly three times the reader's block, and shared by four
  // images (the other three are headers alone whose tracks are the
  // first one's).
  // Once the pass has placed every sector, each is fetched once, its header
  // and the bytes asked for, whatever the table of recent sectors keeps of
  // the others; no sector brings a block with it, and reading every image
  // again fetches nothing.
  Image disk;
  disk.name = "FAR";
  for (int t = 1; t < D88Image::kTrackCount; ++t) {
    for (int r = 1; r <= 5; ++r) {
      disk.track(t).sectors.push_back(record(static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(t % 2),
                                             static_cast<std::uint8_t>(r), 3,
                                             pattern(static_cast<std::uint32_t>(5 * t + r), 6 * 1024), 5));
    }
    disk.track(t).sectors.push_back(record(0xEE, 0xEE, 0xEE, 0xEE, Bytes(9 * 1024 + 496), 5));
  }
  Bytes file = fixture::build(disk);
  const std::uint32_t diskEnd = static_cast<std::uint32_t>(file.size());
  for (int copy = 1; copy < 4; ++copy) {
    Image header;
    header.name = "FAR " + std::to_string(copy);
    Bytes again = fixture::build(header);
    const std::uint32_t base = static_cast<std::uint32_t>(file.size());
    for (int t = 1; t < D88Image::kTrackCount; ++t) {
      const std::uint32_t offset = le32(file, 0x20 + 4 * static_cast<std::size_t>(t)) - base;
      for (int i = 0; i < 4; ++i) again[0x20 + 4 * static_cast<std::size_t>(t) + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    }
    file.insert(file.end(), again.begin(), again.end());
  }
  ASSERT_GT(static_cast<std::int64_t>(diskEnd), 2 * d88::FileWindow::kBlockSize);
  for (D88Image* image : {remembered_.get(), named_.get()}) nameToolSearches(*image);
  named_->setRememberingStep(INT64_MAX);
  openBoth(file);
  ASSERT_EQ(walked_->imageCount(), 4);
  std::int64_t afterPass = -1;
  auto readAll = [&] {
    for (std::int32_t d = 0; d < 4; ++d) {
      for (std::int32_t t = 1; t < D88Image::kTrackCount; ++t) {
        for (std::int32_t r = 1; r <= 5; ++r) {
          expectBoth({d, t, t / 2, t % 2, r, 3, 1024},
                     expected(1024, prefix(pattern(static_cast<std::uint32_t>(5 * t + r), 6 * 1024), 1024)));
          if (afterPass < 0) afterPass = named_->bytesFetched();
        }
      }
    }
  };
  readAll();
  const std::int64_t once = named_->bytesFetched() - afterPass;
  readAll();
  const std::int64_t again = named_->bytesFetched() - afterPass - once;
  EXPECT_TRUE(named_->searchesRemembered());
  EXPECT_TRUE(remembered_->searchesRemembered());
  // The first sector came with the pass; each of the other 814 is fetched
  // once, 16 + 1,024 bytes. Besides, each search selects its image, whose
  // header is read as before, a first fetch of 4 KiB, whenever the image
  // changes: four times a round.
  const std::int64_t headers = 4 * 4096;
  EXPECT_LE(once, 814 * (16 + 1024) + headers) << "bytes fetched for the sectors after the pass";
  EXPECT_LE(again, headers) << "bytes fetched for reading every image a second time";
}

// ---------------------------------------------------------------------------
// Random chains

// A file of a few images whose tracks point into each other's records and
// into the middle of records, with data lengths that differ from the data,
// small count fields that end walks at many places, and a cut end.
Bytes randomFile(std::mt19937& random, Shape shape) {
  auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  std::vector<Image> images(1 + below(4));
  for (Image& image : images) {
    for (int t = 0; t < 8; ++t) {
      if (below(4) == 0) continue;
      auto& records = image.track(t).sectors;
      std::uint32_t n = below(shape.records);
      for (std::uint32_t k = 0; k < n; ++k) {
        fixture::Sector s;
        s.c = static_cast<std::uint8_t>(below(2));
        s.h = static_cast<std::uint8_t>(below(2));
        s.r = static_cast<std::uint8_t>(1 + below(4));
        s.n = static_cast<std::uint8_t>(1 + below(2));
        s.data = pattern(random(), below(shape.data));
        switch (below(6)) {
          case 0: s.count = static_cast<std::uint16_t>(below(3)); break;
          case 1: s.count = 0xFFFF; break;
          case 2: s.count = static_cast<std::uint16_t>(1 + below(16)); break;
          default: break;  // the number of records of the track
        }
        if (below(8) == 0) s.dataLength = static_cast<std::uint16_t>(below(shape.data < 64 ? 64 : shape.data));
        records.push_back(std::move(s));
      }
    }
  }
  Bytes file = fixture::build(images);
  // Track offsets anywhere in the file, relative to their image's start.
  std::uint32_t base = 0;
  for (std::size_t k = 0; k < images.size(); ++k) {
    std::uint32_t size = le32(file, base + 0x1C);
    for (int t = 0; t < 10; ++t) {
      if (below(3) != 0) continue;
      std::uint32_t offset = below(static_cast<std::uint32_t>(file.size()) + 32) - base;
      for (int i = 0; i < 4; ++i) {
        file[base + 0x20 + 4 * static_cast<std::size_t>(t) + i] = static_cast<std::uint8_t>(offset >> (8 * i));
      }
    }
    if (below(4) == 0) {
      // A disk size that covers any offset.
      for (int i = 0; i < 4; ++i) file[base + 0x1C + i] = i == 3 ? 0x70 : 0;
      break;  // the chain of images ends after this one
    }
    base += size;
  }
  if (below(3) == 0) file.resize(file.size() - below(static_cast<std::uint32_t>(file.size()) / 4));
  return file;
}

// Searches of random files of the shape give what walks give, with the pass
// made at once, in steps, and as an adaptive reader makes it; rounds files,
// of which more than least must be remembered.
void RememberedSearchTest::compareOnRandomFiles(std::uint32_t seed, Shape shape, int rounds, int least) {
  std::mt19937 random(seed);
  // The pass in steps of a few records, or of some hundreds.
  D88Image& inSteps = *remembered_;
  std::int64_t found = 0, searched = 0;
  int remembered = 0;
  int namedRemembered = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    inSteps.setRememberingStep(round % 2 == 0 ? 1 : 1000);
    // Every other file, the other reader adapts, starting the pass at the
    // first walk and going on a step after each walk: searches walk, then
    // look up, while the pass is under way.
    named_->setSearchMode(round % 2 == 0 ? Mode::Remembered : Mode::Adaptive);
    named_->setAdaptiveStep(1);
    // Every other file, the reader in steps fetches each sector that the
    // pass placed on its own, as a file far larger than the block makes it.
    inSteps.setPlacedSectorsFetchedAlone(round % 2 == 1);
    Bytes file = randomFile(random, shape);
    // Eight of the IDs below named for each track, others not.
    std::vector<Search> named;
    for (std::int32_t t = 0; t < 10; ++t) {
      for (int k = 0; k < 8; ++k) {
        std::int32_t id = static_cast<std::int32_t>(random() % 60);
        named.push_back({0, t, id % 2, id / 2 % 2, id / 4 % 5 + 1, id / 20 % 3, 0});
      }
    }
    nameSearches(named);
    openBoth(file);
    std::int64_t searchedHere = 0;
    for (std::int32_t i = 0; i < walked_->imageCount(); ++i) {
      for (std::int32_t t = 0; t < 10; ++t) {
        for (std::int32_t id = 0; id < 2 * 2 * 5 * 3 * 3; ++id) {
          // Each ID three times, asking for less, more and less than the
          // data the records usually hold.
          const std::int32_t lengths[] = {30, 64, 10};
          Search s{i, t, id % 2, id / 2 % 2, id / 4 % 5 + 1, id / 20 % 3, lengths[id / 60]};
          Result fromWalk = search(*walked_, s);
          // A remembering reader walks at most the walks of the walking
          // one, looks at each position of the file at most once in its
          // pass, and at one header for each search besides: past that,
          // its pass gives up, and the test fails here at once instead of
          // running into its time limit.
          ++searchedHere;
          const std::int64_t budget =
              walked_->headersRead() + static_cast<std::int64_t>(file.size()) + searchedHere;
          remembered_->setRecordLimit(budget + 1);
          named_->setRecordLimit(budget + 1);
          Result fromMemory = search(*remembered_, s);
          Result fromNamed = search(*named_, s);
          for (D88Image* reader : {remembered_.get(), named_.get()}) {
            ASSERT_LE(reader->headersRead(), budget)
                << (reader == remembered_.get() ? "in steps" : "named")
                << ": more record headers read than walking and one look at every position of the "
                   "file, at image "
                << i << " track " << t << " ID " << s.c << " " << s.h << " " << s.r << " " << s.n;
          }
          ++searched;
          if (fromWalk.count > 0) ++found;
          ASSERT_TRUE(fromMemory == fromWalk)
              << "image " << i << " track " << t << " ID " << s.c << " " << s.h << " " << s.r
              << " " << s.n << ": walked " << fromWalk.count << "/" << fromWalk.arrived
              << ", in steps " << fromMemory.count << "/" << fromMemory.arrived;
          ASSERT_TRUE(fromNamed == fromWalk)
              << "image " << i << " track " << t << " ID " << s.c << " " << s.h << " " << s.r
              << " " << s.n << ": walked " << fromWalk.count << "/" << fromWalk.arrived
              << ", named " << fromNamed.count << "/" << fromNamed.arrived;
        }
      }
    }
    if (remembered_->searchesRemembered()) ++remembered;
    if (named_->searchesRemembered()) ++namedRemembered;
  }
  // The files are worth the search: most were remembered, and many sectors
  // were found, many not.
  EXPECT_GT(remembered, least);
  EXPECT_GT(namedRemembered, least);
  EXPECT_GT(found, searched / 100);
  EXPECT_LT(found, searched / 2);
}

TEST_F(RememberedSearchTest, RememberedOutcomesEqualWalksOnRandomChains) {
  compareOnRandomFiles(20240610, kSmallRecords, 300, 250);
}

TEST_F(RememberedSearchTest, RememberedOutcomesEqualWalksOnChainsThatRunRoundTheWindow) {
  compareOnRandomFiles(20261226, kLongRecords, 60, 45);
}

}  // namespace
