// Unit tests of the D88 reader: the image chain, the selection of one image,
// track lookup, sector search, run reads and the ID listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "d88/d88_image.h"
#include "fixture/d88_builder.h"
#include "fixture/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Image;
using fixture::pattern;
using fixture::record;

using fixture::TempFolder;

// Destinations are filled with this value before a read, so a byte the reader left alone can be
// told from one it wrote, and a stray write past the end of the data shows up as a mismatch.
constexpr std::uint8_t kUntouched = 0xAA;

// Patches a built image in place, low byte first: 100 becomes 0x64, 0, 0, 0. The four bytes from
// at on must exist already, as operator[] neither checks nor grows the vector.
void putLe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The bytes are widened to 32 unsigned bits before the shift. Left as promoted int values, a top
// byte of 0x80 or more shifted by 24 would run into the sign bit.
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Where the built image's track table puts track t.
std::uint32_t trackOffsetIn(const Bytes& built, int t) { return le32(built, 0x20 + 4 * t); }

// Joins built images and stray bytes in the given order. An image lands where the one before it
// ends, so the chain is intact only if the earlier disk size equals the bytes that image takes up.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// n may not exceed b.size(), since the end iterator would then point past the vector.
Bytes prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + n); }

// What a destination of size bytes should hold: head, then bytes the read
// must not have touched.
Bytes expectDest(const Bytes& head, std::size_t size) {
  // size must be at least head.size(), because the copy below does not grow out. Comparing against
  // the whole buffer checks two things at once: the bytes that arrived and the bytes that had to
  // stay as they were.
  Bytes out(size, kUntouched);
  std::copy(head.begin(), head.end(), out.begin());
  return out;
}

// An image holding only its header, with the given disk size field.
Image headerOnly(std::uint32_t diskSize) {
  // The size is stored as given, with no regard to the bytes that really follow. This lets a test
  // steer the chain to any next start, negative ones included, by passing the value as unsigned 32
  // bits.
  Image image;
  image.diskSize = diskSize;
  return image;
}

// GoogleTest makes a new fixture object for each test, so a test begins with a reader that has no
// file open. Within a test the reader is reused from case to case, and openBytes then also
// exercises replacing the file that was open. The three read helpers pair the reader's return
// value with the full destination.
class D88ImageTest : public ::testing::Test {
 protected:
  bool openBytes(const Bytes& bytes) { return image_.open(folder_.write(bytes).c_str()); }

  // Both parts need checking, since the count alone does not tell what was written: a run stopped
  // by a short sector writes bytes it does not count, and a sector cut by the end of the file
  // counts bytes that never arrived.
  struct Read {
    std::int32_t count;
    Bytes dest;
  };

  // maxLength is what the reader is told, destSize what the buffer really holds. Keeping them
  // apart leaves guard bytes behind the data and allows odd limits such as -1. destSize must cover
  // whatever the reader can copy, that is the smaller of maxLength and the stored data length.
  Read sector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
              std::int32_t maxLength, std::size_t destSize) {
    Read out{0, Bytes(destSize, kUntouched)};
    out.count = image_.readSector(track, c, h, r, n, out.dest.data(), maxLength);
    return out;
  }

  // The result also depends on the sector range last set on image_, which decides when the run
  // moves to the next track. Tests that set none rely on the default of 1 to 16.
  Read run(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
           std::int32_t length, std::size_t destSize) {
    Read out{0, Bytes(destSize, kUntouched)};
    out.count = image_.readRun(track, c, h, r, n, out.dest.data(), length);
    return out;
  }

  // An ID takes four bytes, so destSize must cover four times the records the walk can list,
  // unless maxBytes stops it earlier. That is why a test can pass INT32_MAX with a buffer of only
  // 80 bytes.
  Read ids(std::int32_t track, std::int32_t maxBytes, std::size_t destSize) {
    Read out{0, Bytes(destSize, kUntouched)};
    out.count = image_.listSectorIds(track, out.dest.data(), maxBytes);
    return out;
  }

  // Declared before image_, so it is destroyed after it: the reader is gone before the folder that
  // holds its file.
  TempFolder folder_;
  d88::D88Image image_;
};

// ---------------------------------------------------------------------------
// Indexing the chain of images

TEST_F(D88ImageTest, OpenFindsTheChainOfImages) {
  using SizeZero = d88::D88Image::SizeZeroHeader;
  // The last two members have defaults, so a row names them only when the chain ends at a header
  // of disk size 0 or goes on past the limit.
  struct Case {
    const char* what;
    Bytes file;
    std::vector<std::int32_t> offsets;  // one per image found
    // How a header of disk size 0 ended the chain, and whether the chain
    // goes on past the 64th image.
    SizeZero sizeZero = SizeZero::None;
    bool more = false;
  };
  const Bytes withTrack = [] {
    Image image;
    image.track(0).add(0, 0, 1, 1, pattern(1, 256));
    return fixture::build(image);
  }();
  // Taken from the built bytes rather than written as a number, so the expected start of the
  // following image keeps up with the builder's layout.
  const std::int32_t withTrackSize = static_cast<std::int32_t>(withTrack.size());
  const Bytes overlapping = [] {
    // Disk size 100 makes the second header start inside the first one.
    Bytes b(800, 0);
    // The second header starts at 100 and ends at 788, within the 800 bytes, so it counts as an
    // image. Its own disk size of 1000 puts the next start at 1100, past the end, and the chain
    // stops at two images.
    putLe32(b, 0x1C, 100);
    putLe32(b, 100 + 0x1C, 1000);
    return b;
  }();
  // A header of disk size 0 that holds something besides zeros.
  Image named = headerOnly(0);
  // One non-zero byte in the header is enough to turn the verdict from Padding into Content. The
  // disk size is 0 either way, so the header is not counted as an image.
  named.name = "NAMED";
  const Bytes padding(100000, 0);
  std::vector<std::int32_t> sixtyFourSteps;
  std::vector<std::int32_t> backAndForth;
  // The first list is plain steps of one bare header. The second follows disk sizes 688 and -688:
  // 0 + 688 = 688, then 688 - 688 = 0, and so on round. Nothing in the file ends that loop; only
  // the limit of 64 images does.
  for (std::int32_t i = 0; i < 64; ++i) {
    sixtyFourSteps.push_back(688 * i);
    backAndForth.push_back(i % 2 == 0 ? 0 : 688);
  }

  // An image counts when its 688 header bytes are all in the file and its disk size is not 0; its
  // start plus the signed disk size gives the next start. The chain ends when that start is
  // negative, above 2^31 - 1 or without a whole header. For example, 688 - 1000 = -312 ends it,
  // and so does 0xFFFFFFFF, which is -1 and leads from 0 to -1. An image whose own size runs past
  // the end of the file still counts.
  const Case cases[] = {
      {"empty file", {}, {}},
      {"687 bytes", Bytes(687, 0), {}},
      {"one header of exactly 688 bytes", fixture::build(headerOnly(688)), {0}},
      {"688 zero bytes", Bytes(688, 0), {}, SizeZero::Padding},
      {"688 bytes with disk size 0 and a name", fixture::build(named), {}, SizeZero::Content},
      {"an image padded with zeros", concat({withTrack, padding}), {0}, SizeZero::Padding},
      {"an image and a header of disk size 0 with a track offset", [] {
         Bytes b = concat({fixture::build(headerOnly(688)), Bytes(688, 0)});
         // The name stays empty and only the first entry of the track table is set, which shows
         // that the check for padding covers more than the name.
         putLe32(b, 688 + 0x20, 0x2B0);
         return b;
       }(), {0}, SizeZero::Content},
      {"an image and 687 zero bytes", concat({withTrack, Bytes(687, 0)}), {0}},
      {"64 images padded with zeros", [&] {
         // The zeros begin exactly where a 65th header would be. They must be reported as padding
         // and not as a further image, so the reader has to look at that header even though its
         // list is full.
         std::vector<Image> images(64);
         return concat({fixture::build(images), padding});
       }(), sixtyFourSteps, SizeZero::Padding},
      {"64 images and a header of disk size 0 with a name", [&] {
         // A size 0 header with content at the 65th place is likewise reported as Content, and
         // moreImages stays false because such a header is no image.
         std::vector<Image> images(64);
         images.push_back(named);
         return fixture::build(images);
       }(), sixtyFourSteps, SizeZero::Content},
      {"two images and 687 stray bytes",
       concat({withTrack, fixture::build(headerOnly(688)), Bytes(687, 0x11)}),
       {0, withTrackSize}},
      {"disk size beyond the end of the file", fixture::build(headerOnly(100000)), {0}},
      {"disk size shorter than a header", overlapping, {0, 100}},
      {"65 images", [] {
         // The 65th header is a valid one, so the reader keeps the first 64 offsets and reports
         // through moreImages that the chain was not followed to its end.
         std::vector<Image> images(65);
         return fixture::build(images);
       }(), sixtyFourSteps, SizeZero::None, true},
      {"negative disk size stepping back to the start",
       fixture::build({headerOnly(688), headerOnly(static_cast<std::uint32_t>(-688))}),
       backAndForth, SizeZero::None, true},
      {"negative disk size before the start of the file",
       fixture::build({headerOnly(688), headerOnly(static_cast<std::uint32_t>(-1000))}),
       {0, 688}},
      {"most negative disk size", fixture::build(headerOnly(0x80000000u)), {0}},
      {"next start exactly 2^31 - 1", fixture::build(headerOnly(0x7FFFFFFFu)), {0}},
      {"next start above 2^31 - 1",
       concat({fixture::build({headerOnly(688), headerOnly(0x7FFFFFFFu)}), Bytes(688, 0)}),
       {0, 688}},
      {"largest disk sizes twice",
       fixture::build({headerOnly(0xFFFFFFFFu), headerOnly(0xFFFFFFFFu)}), {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Open succeeds even for an empty file or one too short for a header. Finding no image shows
    // only in an imageCount of 0, so callers have to check both.
    ASSERT_TRUE(openBytes(c.file));
    ASSERT_EQ(image_.imageCount(), static_cast<std::int32_t>(c.offsets.size()));
    for (std::size_t i = 0; i < c.offsets.size(); ++i) {
      EXPECT_EQ(image_.imageOffset(static_cast<std::int32_t>(i)), c.offsets[i]) << "image " << i;
    }
    // An index outside the list gives 0, which is also the offset of the first image. The value
    // alone therefore does not tell a bad index from image 0; the index has to be checked against
    // imageCount.
    EXPECT_EQ(image_.imageOffset(-1), 0);
    EXPECT_EQ(image_.imageOffset(image_.imageCount()), 0);
    EXPECT_EQ(image_.sizeZeroHeader(), c.sizeZero);
    EXPECT_EQ(image_.moreImages(), c.more);
    // Indexing selects nothing.
    EXPECT_STREQ(image_.diskName(), "");
    // -1 stands for no selection because 0 is an ordinary media type that a selected image can
    // have.
    EXPECT_EQ(image_.mediaType(), -1);
  }
}

// Where the chain ends and how long the file is, for what lies after the
// last image or is missing from it.
TEST_F(D88ImageTest, ChainEndIsWhereTheNextHeaderWouldStart) {
  struct Case {
    const char* what;
    Bytes file;
    // Needs 64 bits: 688 + 0x7FFFFFFF is 2147484335, above the largest 32-bit signed value, and
    // the reader reports that end although it can follow no such start.
    std::int64_t chainEnd;
  };
  const Bytes two = fixture::build({headerOnly(688), headerOnly(1000)});
  Image cut = headerOnly(5000);
  // The header still claims 5000 bytes while the file stops at 3000. chainEnd then lies 2000 past
  // fileLength, which is how a caller sees that the last image is incomplete.
  cut.truncateAt = 3000;
  std::vector<Image> sixtyFive(65, headerOnly(688));
  // When the next start is unusable because it is negative, chainEnd falls back to the start of
  // the image that led there, 688 in the last row. When the limit of 64 images ends the chain, it
  // is the start of the 65th: 64 * 688 = 44032.
  const Case cases[] = {
      {"empty file", {}, 0},
      {"687 bytes", Bytes(687, 0xFF), 0},
      {"two images", two, 1688},
      {"two images and 687 bytes of 0xFF", concat({two, Bytes(687, 0xFF)}), 1688},
      {"two images and zero padding", concat({two, Bytes(5000, 0)}), 1688},
      {"an image cut short", fixture::build(cut), 5000},
      {"65 images", fixture::build(sixtyFive), 64 * 688},
      {"next start above 2^31 - 1", fixture::build({headerOnly(688), headerOnly(0x7FFFFFFFu)}),
       688 + std::int64_t{0x7FFFFFFF}},
      {"negative disk size before the start of the file",
       fixture::build({headerOnly(688), headerOnly(static_cast<std::uint32_t>(-1000))}), 688},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(openBytes(c.file));
    EXPECT_EQ(image_.chainEnd(), c.chainEnd);
    EXPECT_EQ(image_.fileLength(), static_cast<std::int64_t>(c.file.size()));
  }
  image_.close();
  EXPECT_EQ(image_.chainEnd(), 0);
  // A closed reader gives -1, since 0 is the true length of an empty file that is open.
  EXPECT_EQ(image_.fileLength(), -1);
}

TEST_F(D88ImageTest, ChainReachesStartsUpToTwoToTheThirtyOneMinusOne) {
  // Sparse files of 2 GiB and more, each piece of bytes at its offset: a
  // header at exactly 2^31 - 1 is the furthest start the chain reaches, and
  // its image reads as any other; a header at 2^31 is never reached.
  struct Piece {
    // 64 bits, as the second case places a piece at 2^31 itself.
    std::int64_t offset;
    Bytes bytes;
  };
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    std::vector<std::int32_t> offsets;  // one per image found
  };
  Image far;
  far.name = "FAR";
  far.track(1).add(0, 1, 1, 1, pattern(9, 256));
  const Bytes farBytes = fixture::build(far);
  // In the second case both disk sizes are positive as signed 32-bit values and only their sum is
  // too large: 688 + (2^31 - 688) = 2^31. The limit must therefore be tested on the sum, not on a
  // single field.
  const Case cases[] = {
      {"next start exactly 2^31 - 1",
       {{0, fixture::build(headerOnly(0x7FFFFFFFu))}, {0x7FFFFFFF, farBytes}},
       {0, 0x7FFFFFFF}},
      {"next start 2^31",
       {{0, fixture::build({headerOnly(688), headerOnly(0x80000000u - 688)})}, {0x80000000LL, farBytes}},
       {0, 688}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (folder_.path() / "sparse.d88").string();
    {
      // The inner scope closes the stream, and so flushes it, before the reader opens the same
      // path. Truncating also clears what an earlier case left there.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      for (const Piece& piece : c.pieces) {
        // Seeking past the end and then writing leaves a gap that reads as zeros. On a file system
        // with sparse files the gap takes up next to no space.
        out.seekp(static_cast<std::streamoff>(piece.offset));
        out.write(reinterpret_cast<const char*>(piece.bytes.data()), static_cast<std::streamsize>(piece.bytes.size()));
      }
      ASSERT_TRUE(out.good()) << "cannot write a sparse file of 2 GiB";
    }
    ASSERT_TRUE(image_.open(path.c_str()));
    ASSERT_EQ(image_.imageCount(), static_cast<std::int32_t>(c.offsets.size()));
    for (std::size_t i = 0; i < c.offsets.size(); ++i) {
      EXPECT_EQ(image_.imageOffset(static_cast<std::int32_t>(i)), c.offsets[i]) << "image " << i;
    }
    // The last image is the one of interest: at 2^31 - 1 in the first case, at 688 in the second.
    // Selecting the far one makes the reader compute track positions above 2^31 - 1, which takes
    // 64-bit arithmetic.
    ASSERT_TRUE(image_.selectImage(static_cast<std::int32_t>(c.offsets.size()) - 1));
    bool farFound = c.offsets.back() == 0x7FFFFFFF;
    EXPECT_STREQ(image_.diskName(), farFound ? "FAR" : "");
    Read read = sector(1, 0, 1, 1, 1, 256, 256);
    EXPECT_EQ(read.count, farFound ? 256 : 0);
    EXPECT_EQ(read.dest, farFound ? pattern(9, 256) : Bytes(256, kUntouched));
    // Closed before the removal, because some platforms refuse to delete a file that is still
    // open.
    image_.close();
    fs::remove(path);
  }
}

TEST_F(D88ImageTest, OpenFailsForAPathThatCannotBeOpened) {
  EXPECT_FALSE(image_.open((folder_.path() / "missing.d88").string().c_str()));
  EXPECT_EQ(image_.imageCount(), 0);
  EXPECT_FALSE(image_.selectImage(0));
  // On some systems a folder can be opened for reading like a file, so a plain check that the open
  // call worked would not be enough to turn it away.
  EXPECT_FALSE(image_.open(folder_.path().string().c_str())) << "a folder is not a D88 file";
  EXPECT_EQ(image_.imageCount(), 0);
}

TEST_F(D88ImageTest, OpenOfASecondFileReplacesTheFirst) {
  ASSERT_TRUE(openBytes(fixture::build({Image(), Image(), Image()})));
  ASSERT_EQ(image_.imageCount(), 3);
  ASSERT_TRUE(openBytes(fixture::build(Image())));
  // One image, not four: the offsets of the earlier file are dropped and not added to.
  EXPECT_EQ(image_.imageCount(), 1);
}

// ---------------------------------------------------------------------------
// Selecting an image

TEST_F(D88ImageTest, SelectImageLoadsNameMediaTypeAndTracks) {
  Image first;
  first.name = "FIRST";
  first.mediaType = 0x20;
  first.track(1).add(0, 1, 1, 1, pattern(10, 256));
  Image second;
  second.name = "ABCDEFGHIJKLMNOPQRS";  // the header holds the first 16 bytes
  second.mediaType = 0xFF;
  second.track(1).add(0, 1, 1, 1, pattern(20, 256));
  Image third;
  // The explicit length of 5 keeps the zero and the bytes behind it. Built from the literal alone
  // the string would end at "AB" and the test would not cover bytes after the zero.
  third.name = std::string("AB\0CD", 5);
  third.mediaType = 0x10;
  Image fourth;
  // Bytes above 0x7F, a blank and 0x40 in the middle must come back unchanged, as the reader does
  // no conversion of the name.
  fourth.name = "\x83\x74\x83\x40 \xFF";
  // The name field is 16 bytes: what follows it is not part of the name.
  Bytes secondBytes = fixture::build(second);
  // Fills 0x10 to 0x1A and stops short of the media type at 0x1B. With no zero left behind the 16
  // name bytes, a reader that relied on one in the file would return a name trailing off into Q.
  std::fill(secondBytes.begin() + 0x10, secondBytes.begin() + 0x1B, 'Q');
  // The images are joined by hand because the second was patched after it was built. The third has
  // no track 1, so selecting it after the second also shows that the earlier track table does not
  // linger.
  ASSERT_TRUE(openBytes(concat({fixture::build(first), secondBytes, fixture::build(third),
                                fixture::build(fourth)})));
  ASSERT_EQ(image_.imageCount(), 4);

  // Before the first selection every track is absent.
  EXPECT_EQ(sector(1, 0, 1, 1, 1, 256, 256).count, 0);

  ASSERT_TRUE(image_.selectImage(0));
  EXPECT_STREQ(image_.diskName(), "FIRST");
  EXPECT_EQ(image_.mediaType(), 0x20);
  Read read = sector(1, 0, 1, 1, 1, 256, 256);
  EXPECT_EQ(read.count, 256);
  EXPECT_EQ(read.dest, pattern(10, 256));

  ASSERT_TRUE(image_.selectImage(1));
  EXPECT_STREQ(image_.diskName(), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(std::strlen(image_.diskName()), 16u);
  EXPECT_EQ(image_.mediaType(), 0xFF);
  read = sector(1, 0, 1, 1, 1, 256, 256);
  EXPECT_EQ(read.count, 256);
  EXPECT_EQ(read.dest, pattern(20, 256));

  ASSERT_TRUE(image_.selectImage(2));
  EXPECT_STREQ(image_.diskName(), "AB");
  EXPECT_EQ(image_.mediaType(), 0x10);
  EXPECT_EQ(sector(1, 0, 1, 1, 1, 256, 256).count, 0) << "third image has no track 1";

  ASSERT_TRUE(image_.selectImage(3));
  EXPECT_STREQ(image_.diskName(), "\x83\x74\x83\x40 \xFF");
  EXPECT_EQ(image_.mediaType(), 0);
}

TEST_F(D88ImageTest, FailedSelectionLeavesNoImageSelected) {
  Image disk;
  disk.name = "DISK";
  disk.mediaType = 0x20;
  // The run check below asks for 512 bytes, so both sectors are needed for it to have something to
  // read while an image is selected.
  disk.track(0).add(0, 0, 1, 1, pattern(1, 256)).add(0, 0, 2, 1, pattern(2, 256));
  ASSERT_TRUE(openBytes(fixture::build({disk, disk})));
  image_.setSectorRange(1, 16);
  // With two images the valid indexes are 0 and 1. 2 is the first one past them, -1 lies below,
  // and 64 and 1000 lie beyond the most images a reader can list.
  for (std::int32_t bad : {2, -1, 64, 1000}) {
    SCOPED_TRACE(bad);
    // Selecting a good image again in each round gives the failing call something to clear.
    // Without it, later rounds would start with nothing selected and prove nothing.
    ASSERT_TRUE(image_.selectImage(1));
    ASSERT_EQ(sector(0, 0, 0, 1, 1, 256, 256).count, 256);
    // A bad index does not leave the previous image in place: name, media type and track table are
    // all reset. A caller that ignores the result reads nothing, rather than data of the wrong
    // image.
    EXPECT_FALSE(image_.selectImage(bad));
    EXPECT_STREQ(image_.diskName(), "");
    EXPECT_EQ(image_.mediaType(), -1);
    EXPECT_EQ(sector(0, 0, 0, 1, 1, 256, 256).count, 0);
    EXPECT_EQ(run(0, 0, 0, 1, 1, 512, 512).count, 0);
    EXPECT_EQ(ids(0, 64, 64).count, 0);
  }
}

TEST_F(D88ImageTest, SelectImageNeedsAnOpenFile) {
  EXPECT_FALSE(image_.selectImage(0));
  EXPECT_EQ(image_.mediaType(), -1);
  EXPECT_STREQ(image_.diskName(), "");
}

// ---------------------------------------------------------------------------
// Locating a track

TEST_F(D88ImageTest, TrackIsPresentOnlyWithANonZeroOffsetWithinTheDiskSize) {
  // The IDs are the same in the three tracks and do not match the usual cylinder and side of the
  // track index. The reader finds a track by its table entry alone and then compares only the ID
  // it was given.
  Image base;
  base.track(1).add(0, 0, 1, 1, pattern(1, 256));
  base.track(2).add(0, 0, 1, 1, pattern(2, 256));
  base.track(163).add(0, 0, 1, 1, pattern(163, 256));
  const Bytes built = fixture::build(base);
  // The exact offsets are read from the built image so that the cases can sit right on the edge,
  // at the offset itself and one below it.
  const std::uint32_t offset1 = trackOffsetIn(built, 1);
  const std::uint32_t offset2 = trackOffsetIn(built, 2);

  struct Case {
    const char* what;
    std::int32_t track;
    // Left empty, the builder puts in the disk size itself; likewise, tracks not named in offsets
    // keep the entries the builder gave them.
    std::optional<std::uint32_t> diskSize;
    std::map<int, std::uint32_t> offsets;
    bool present;
  };
  // A track is present when its offset is not 0, is not above the disk size and leads to a header
  // that can be read. The disk size is inclusive: offset2 passes with a disk size of offset2 and
  // fails with offset2 - 1. At -16 in an image starting at 0 the position is before the file, and
  // one byte before the end leaves no room for a 16-byte record header.
  const Case cases[] = {
      {"ordinary track", 1, {}, {}, true},
      {"last track index", 163, {}, {}, true},
      {"track index below 0", -1, {}, {}, false},
      {"track index 164", 164, {}, {}, false},
      {"offset 0", 1, {}, {{1, 0}}, false},
      {"offset above the disk size while the file holds the track", 2, offset2 - 1, {}, false},
      {"offset equal to the disk size", 2, offset2, {}, true},
      {"negative offset", 1, {}, {{1, 0xFFFFFFF0u}}, false},
      {"most negative offset", 1, {}, {{1, 0x80000000u}}, false},
      {"offset within the disk size beyond the end of the file", 3, 0x7FFFFFFFu,
       {{3, 0x7FFFFFFFu}}, false},
      {"offset one byte before the end of the file", 3, {},
       {{3, static_cast<std::uint32_t>(built.size() - 1)}}, false},
      {"offset of another track", 5, {}, {{5, offset1}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image = base;
    image.diskSize = c.diskSize;
    image.trackOffsets = c.offsets;
    ASSERT_TRUE(openBytes(fixture::build(image)));
    ASSERT_TRUE(image_.selectImage(0));
    Read read = sector(c.track, 0, 0, 1, 1, 256, 256);
    Read listed = ids(c.track, 64, 64);
    if (c.present) {
      EXPECT_EQ(read.count, 256);
      EXPECT_EQ(listed.count, 4);
      // An ID is listed as its four bytes in the order C, H, R, N, the same order in which
      // readSector takes them.
      EXPECT_EQ(prefix(listed.dest, 4), (Bytes{0, 0, 1, 1}));
    } else {
      EXPECT_EQ(read.count, 0);
      EXPECT_EQ(read.dest, Bytes(256, kUntouched));
      EXPECT_EQ(listed.count, 0);
    }
  }
}

TEST_F(D88ImageTest, TrackPositionIsImageStartPlusOffset) {
  // A negative offset of the second image reaches back into the first one;
  // a huge one lies far beyond the file. Neither may overflow.
  Image first;
  first.track(1).add(0, 0, 1, 1, pattern(7, 256));
  const Bytes firstBytes = fixture::build(first);
  const std::uint32_t firstSize = static_cast<std::uint32_t>(firstBytes.size());
  Image second;
  // The largest signed value, so that offset 0x7FFFFFFF is not turned away by the disk size and
  // has to be stopped by its position beyond the file.
  second.diskSize = 0x7FFFFFFFu;
  // The unsigned subtraction wraps and is read back as a negative offset. With track 1 at 688 in a
  // first image of 960 bytes it would be -272, and 960 - 272 leads to 688 again. A negative offset
  // is thus accepted as long as image start plus offset lies in the file.
  second.trackOffsets[5] = trackOffsetIn(firstBytes, 1) - firstSize;
  // Added to the start of the second image this exceeds 2^31 - 1, and the next entry, -2^31, gives
  // a position before the file. Both sums must be made in 64 bits to come out as unreadable and
  // not wrap round to some place in the file.
  second.trackOffsets[6] = 0x7FFFFFFFu;
  second.trackOffsets[7] = 0x80000000u;
  ASSERT_TRUE(openBytes(concat({firstBytes, fixture::build(second)})));
  ASSERT_EQ(image_.imageCount(), 2);
  ASSERT_TRUE(image_.selectImage(1));
  Read read = sector(5, 0, 0, 1, 1, 256, 256);
  EXPECT_EQ(read.count, 256);
  EXPECT_EQ(read.dest, pattern(7, 256));
  EXPECT_EQ(sector(6, 0, 0, 1, 1, 256, 256).count, 0);
  EXPECT_EQ(sector(7, 0, 0, 1, 1, 256, 256).count, 0);
  EXPECT_EQ(ids(6, 64, 64).count, 0);
}

// ---------------------------------------------------------------------------
// Sector search

TEST_F(D88ImageTest, ReadSectorFindsTheSectorByItsId) {
  struct Query {
    std::int32_t c, h, r, n, maxLength;
  };
  // found and count are given separately because the index picks the data to compare with, while
  // count says how much of it should have arrived.
  struct Case {
    const char* what;
    std::vector<fixture::Sector> records;  // track 1, the last track of the file
    Query query;
    int found;             // index of the record read, -1 for none
    std::int32_t count;    // expected result
  };
  // e is longer than the 256 bytes that size code 1 stands for, so it tells apart a walk that
  // steps by the stored data length and one that steps by the nominal length.
  const Bytes a = pattern(1, 256), b = pattern(2, 256), c3 = pattern(3, 256);
  const Bytes d = pattern(4, 256), e = pattern(5, 300);
  const std::vector<fixture::Sector> three = {record(0, 1, 1, 1, a), record(0, 1, 2, 1, b),
                                              record(0, 1, 3, 1, c3)};
  // The four records carry the same count, so two calls with 3 and 4 differ in nothing but whether
  // the walk gets as far as the fourth.
  auto counted = [&](std::uint16_t count) {
    return std::vector<fixture::Sector>{
        record(0, 1, 1, 1, a, count), record(0, 1, 2, 1, b, count),
        record(0, 1, 3, 1, c3, count), record(0, 1, 4, 1, d, count)};
  };
  // Records are numbered from 1, and the walk ends after the record whose own count equals its
  // position. With counts 5, 2, 5 it ends at the second; with 5, 1, 1, 1, 1, 1 no position matches
  // and the sixth is reached. In this search a count of 0 ends the walk at once, even on a
  // matching record. A hit copies the smaller of maxLength and the stored data length, and IDs
  // compare as full integers, so 257 is not 1.
  const Case cases[] = {
      {"middle record", three, {0, 1, 2, 1, 256}, 1, 256},
      {"maxLength above the data length", three, {0, 1, 3, 1, 1000}, 2, 256},
      {"maxLength below the data length", three, {0, 1, 2, 1, 100}, 1, 100},
      {"maxLength 0", three, {0, 1, 1, 1, 0}, -1, 0},
      {"negative maxLength copies nothing", three, {0, 1, 1, 1, -1}, -1, 0},
      {"most negative maxLength copies nothing", three, {0, 1, 2, 1, INT32_MIN}, -1, 0},
      {"count 0 on the first record",
       {record(0, 1, 1, 1, a, 0), record(0, 1, 2, 1, b)}, {0, 1, 2, 1, 256}, -1, 0},
      {"count 0 on the first record that matches",
       {record(0, 1, 1, 1, a, 0), record(0, 1, 2, 1, b)}, {0, 1, 1, 1, 256}, -1, 0},
      {"count 0 on a later record",
       {record(0, 1, 1, 1, a, 3), record(0, 1, 2, 1, b, 0), record(0, 1, 3, 1, c3, 3)},
       {0, 1, 3, 1, 256}, -1, 0},
      {"walk ends after count records though a match follows", counted(3), {0, 1, 4, 1, 256}, -1,
       0},
      {"same records with a count that reaches the match", counted(4), {0, 1, 4, 1, 256}, 3, 256},
      {"walk ends at the record whose position equals its own count",
       {record(0, 1, 1, 1, a, 5), record(0, 1, 2, 1, b, 2), record(0, 1, 3, 1, c3, 5)},
       {0, 1, 3, 1, 256}, -1, 0},
      {"counts of 1 after the first record never end the walk",
       {record(0, 1, 1, 1, a, 5), record(0, 1, 2, 1, b, 1), record(0, 1, 3, 1, b, 1),
        record(0, 1, 4, 1, b, 1), record(0, 1, 5, 1, b, 1), record(0, 1, 6, 1, d, 1)},
       {0, 1, 6, 1, 256}, 5, 256},
      {"walk past the last record ends at the end of the file",
       {record(0, 1, 1, 1, a, 5), record(0, 1, 2, 1, b, 1), record(0, 1, 3, 1, c3, 1)},
       {0, 1, 9, 1, 256}, -1, 0},
      {"first of two identical IDs",
       {record(0, 1, 1, 1, a), record(0, 1, 2, 1, b), record(0, 1, 2, 1, d)},
       {0, 1, 2, 1, 256}, 1, 256},
      {"N differs", three, {0, 1, 2, 3, 256}, -1, 0},
      {"record that differs only in N is passed over",
       {record(0, 1, 2, 1, a), record(0, 1, 2, 3, b)}, {0, 1, 2, 3, 256}, 1, 256},
      {"C differs", three, {1, 1, 2, 1, 256}, -1, 0},
      {"H differs", three, {0, 0, 2, 1, 256}, -1, 0},
      {"matching record with data length 0",
       {record(0, 1, 1, 1, {}), record(0, 1, 2, 1, b)}, {0, 1, 1, 1, 256}, -1, 0},
      {"record after one with data length 0",
       {record(0, 1, 1, 1, {}), record(0, 1, 2, 1, b)}, {0, 1, 2, 1, 256}, 1, 256},
      {"stored data length differs from the nominal length",
       {record(0, 1, 1, 1, e), record(0, 1, 2, 1, b)}, {0, 1, 2, 1, 256}, 1, 256},
      {"data longer than nominal is read up to maxLength",
       {record(0, 1, 1, 1, e)}, {0, 1, 1, 1, 1000}, 0, 300},
      {"ID bytes compare as unsigned values",
       {record(0xFF, 0xFF, 0xFF, 0xFF, a)}, {255, 255, 255, 255, 256}, 0, 256},
      {"-1 is not 0xFF", {record(0xFF, 0xFF, 0xFF, 0xFF, a)}, {255, 255, -1, 255, 256}, -1, 0},
      {"257 is not 1", three, {0, 1, 257, 1, 256}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image;
    image.track(1).sectors = c.records;
    ASSERT_TRUE(openBytes(fixture::build(image)));
    ASSERT_TRUE(image_.selectImage(0));
    const Query& q = c.query;
    // 1024 is above the largest maxLength in the table, 1000, so no case can write past the buffer
    // and there are guard bytes in each one.
    Read read = sector(1, q.c, q.h, q.r, q.n, q.maxLength, 1024);
    EXPECT_EQ(read.count, c.count);
    // A miss expects an empty head, which means that the whole destination must be untouched.
    Bytes head = c.found < 0 ? Bytes() : prefix(c.records[c.found].data, c.count);
    EXPECT_EQ(read.dest, expectDest(head, 1024));
  }
}

TEST_F(D88ImageTest, ReadSectorCutShortByTheEndOfTheFile) {
  Image image;
  image.track(1).add(0, 1, 1, 1, pattern(1, 256)).add(0, 1, 2, 1, pattern(2, 256));
  // Measured before truncateAt is set. The second record's data is the last thing in the file, so
  // lengths counted back from here hit a known spot in that record.
  const std::size_t full = fixture::build(image).size();
  image.truncateAt = full - 156;  // the file ends 100 bytes into the second record's data
  ASSERT_TRUE(openBytes(fixture::build(image)));
  ASSERT_TRUE(image_.selectImage(0));
  Read read = sector(1, 0, 1, 2, 1, 256, 300);
  // readSector takes the count from the record's data length and does not lower it when the file
  // ends early. The 156 missing bytes can be noticed only by looking at the destination or at the
  // file length.
  EXPECT_EQ(read.count, 256) << "the count asked for, not the bytes that arrived";
  EXPECT_EQ(read.dest, expectDest(prefix(pattern(2, 256), 100), 300));
  // Nothing else of the track is disturbed by the short read.
  read = sector(1, 0, 1, 1, 1, 256, 256);
  EXPECT_EQ(read.count, 256);
  EXPECT_EQ(read.dest, pattern(1, 256));

  // A header cut by the end of the file ends the walk.
  image.truncateAt = full - 256 - 8;
  // The cut takes off the second record's 256 data bytes and half of its 16-byte header. With the
  // header incomplete the record does not exist for the search, while the first one stays
  // readable.
  ASSERT_TRUE(openBytes(fixture::build(image)));
  ASSERT_TRUE(image_.selectImage(0));
  EXPECT_EQ(sector(1, 0, 1, 2, 1, 256, 256).count, 0);
  EXPECT_EQ(sector(1, 0, 1, 1, 1, 256, 256).count, 256);
}

// ---------------------------------------------------------------------------
// Run reads

// Track 0 of sixteen 256-byte sectors, each holding pattern(r).
Image trackZeroDisk() {
  Image image;
  for (int r = 1; r <= 16; ++r) {
    image.track(0).add(0, 0, static_cast<std::uint8_t>(r), 1, pattern(r, 256));
  }
  return image;
}

TEST_F(D88ImageTest, ReadRunOfTheDirectorySectors) {
  struct Case {
    int missing;  // sector removed from track 0, 0 for none
    std::int32_t count;
    Bytes head;
  };
  // The run asks for sectors 3, 4 and 5, 3 * 256 = 768 bytes. It stops at the first missing one
  // and does not skip it: without sector 4 only 256 bytes count, although sector 5 is there.
  const Case cases[] = {
      {0, 768, concat({pattern(3, 256), pattern(4, 256), pattern(5, 256)})},
      {3, 0, {}},
      {4, 256, pattern(3, 256)},
      {5, 512, concat({pattern(3, 256), pattern(4, 256)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    Image image = trackZeroDisk();
    // A value of 0 removes nothing, as the sectors are numbered 1 to 16.
    image.track(0).remove(static_cast<std::uint8_t>(c.missing));
    ASSERT_TRUE(openBytes(fixture::build(image)));
    ASSERT_TRUE(image_.selectImage(0));
    image_.setSectorRange(1, 16);
    // 800 bytes leave 32 guard bytes behind the 768 asked for.
    Read read = run(0, 0, 0, 3, 1, 768, 800);
    EXPECT_EQ(read.count, c.count);
    EXPECT_EQ(read.dest, expectDest(c.head, 800));
  }
}

TEST_F(D88ImageTest, ReadRunStartsWithTheDefaultSectorRangeOneToSixteen) {
  Image image = trackZeroDisk();
  image.track(1).add(0, 1, 1, 1, pattern(100, 256));
  ASSERT_TRUE(openBytes(fixture::build(image)));
  ASSERT_TRUE(image_.selectImage(0));
  // No range has been set, so this depends on the default: after sector 16 the run goes on with
  // sector 1 of track 1, side 1. With a higher last sector it would look for sector 17 on track 0
  // and stop at 256 bytes.
  Read read = run(0, 0, 0, 16, 1, 512, 512);
  EXPECT_EQ(read.count, 512);
  EXPECT_EQ(read.dest, concat({pattern(16, 256), pattern(100, 256)}));
}

// A disk of the tool's layout whose clusters 5 to 39 each hold pattern(k).
Image clusterDisk() {
  fixture::LayoutDisk disk("CLUSTERS");
  // Cluster k lies on track k / 5 in sector k % 5 + 1, so these 35 clusters fill tracks 1 to 7. A
  // distinct pattern in each one lets a test see which cluster a read really hit.
  for (int k = 5; k < 40; ++k) disk.cluster(k, pattern(static_cast<std::uint32_t>(k), 1024));
  return disk.image();
}

// Both ends are included, so clusters(19, 20) is 2048 bytes.
Bytes clusters(int first, int last) {
  Bytes out;
  for (int k = first; k <= last; ++k) {
    Bytes one = pattern(static_cast<std::uint32_t>(k), 1024);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

TEST_F(D88ImageTest, ReadRunMovesOnThroughSidesAndCylinders) {
  ASSERT_TRUE(openBytes(fixture::build(clusterDisk())));
  ASSERT_TRUE(image_.selectImage(0));
  image_.setSectorRange(1, 5);
  struct Case {
    const char* what;
    std::int32_t track, c, h, r, length;
    Bytes head;
  };
  // Cluster 19 is track 3, cylinder 1, side 1, sector 5. After the last sector the run goes to
  // track 4, the side turns to 0 and the cylinder rises to 2, where sector 1 is cluster 20. From
  // side 0 only the side changes. The track index and the cylinder advance side by side and are
  // not checked against each other, so a wrong cylinder simply finds no ID and gives 0.
  const Case cases[] = {
      {"side 1 of cylinder 1 to side 0 of cylinder 2", 3, 1, 1, 5, 2048, clusters(19, 20)},
      {"side 0 to side 1 of one cylinder", 2, 1, 0, 5, 2048, clusters(14, 15)},
      {"seven clusters over two tracks", 2, 1, 0, 1, 7 * 1024, clusters(10, 16)},
      {"twenty clusters over four tracks", 1, 0, 1, 1, 20 * 1024, clusters(5, 24)},
      {"one sector and 100 bytes", 3, 1, 1, 5, 1124,
       concat({clusters(19, 19), prefix(clusters(20, 20), 100)})},
      {"less than one sector", 2, 1, 0, 2, 10, prefix(clusters(11, 11), 10)},
      {"run beyond the last track of the disk", 7, 3, 1, 4, 5 * 1024, clusters(38, 39)},
      {"wrong cylinder for the track", 3, 2, 1, 5, 2048, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 64 extra bytes are guards: a run must not write past length even when its last piece
    // covers only part of a sector, such as 100 bytes of cluster 20.
    const std::size_t destSize = static_cast<std::size_t>(c.length) + 64;
    Read read = run(c.track, c.c, c.h, c.r, 3, c.length, destSize);
    EXPECT_EQ(read.count, static_cast<std::int32_t>(c.head.size()));
    EXPECT_EQ(read.dest, expectDest(c.head, destSize));
  }
}

TEST_F(D88ImageTest, ReadRunTakesOneNominalPiecePerSector) {
  struct Case {
    const char* what;
    std::vector<fixture::Sector> records;  // track 1
    std::int32_t length;
    std::int32_t count;
    Bytes dest;  // what the first length + 64 bytes of dest hold afterwards
  };
  const Bytes big = pattern(1, 2048), one = pattern(2, 1024), three = pattern(3, 1024);
  const Bytes half = pattern(4, 512);
  // A sector should supply 128 << 3 = 1024 bytes, or what is left of length if that is less. If it
  // holds fewer, the run ends and that piece is not counted, though its bytes were already copied:
  // 1024 is returned while 1536 bytes were written. In the last row 1536 - 1024 = 512 is all that
  // is needed, so the half sector is enough.
  const Case cases[] = {
      {"sector longer than nominal gives only its first piece",
       {record(0, 1, 1, 3, big), record(0, 1, 2, 3, one)}, 2048, 2048,
       expectDest(concat({prefix(big, 1024), one}), 2048 + 64)},
      {"short sector stops the run but its bytes arrive",
       {record(0, 1, 1, 3, one), record(0, 1, 2, 3, half), record(0, 1, 3, 3, three)}, 3072, 1024,
       expectDest(concat({one, half}), 3072 + 64)},
      {"short sector as the first piece",
       {record(0, 1, 1, 3, half), record(0, 1, 2, 3, one)}, 2048, 0,
       expectDest(half, 2048 + 64)},
      {"matching record with data length 0 stops the run",
       {record(0, 1, 1, 3, one), record(0, 1, 2, 3, {}), record(0, 1, 3, 3, three)}, 3072, 1024,
       expectDest(one, 3072 + 64)},
      {"short last piece needs only its own length",
       {record(0, 1, 1, 3, one), record(0, 1, 2, 3, half)}, 1024 + 512, 1536,
       expectDest(concat({one, half}), 1536 + 64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image;
    image.track(1).sectors = c.records;
    ASSERT_TRUE(openBytes(fixture::build(image)));
    ASSERT_TRUE(image_.selectImage(0));
    image_.setSectorRange(1, 5);
    Read read = run(1, 0, 1, 1, 3, c.length, static_cast<std::size_t>(c.length) + 64);
    EXPECT_EQ(read.count, c.count);
    EXPECT_EQ(read.dest, c.dest);
  }
}

TEST_F(D88ImageTest, ReadRunFollowsTheSectorRangeAndIdsNeverWrap) {
  struct Case {
    const char* what;
    // Keyed by track index. The records are free to carry IDs that do not fit the track, which the
    // cases on wrapping depend on.
    std::map<int, std::vector<fixture::Sector>> tracks;
    std::int32_t firstSector, lastSector;
    std::int32_t track, c, h, r, sectors;
    std::int32_t count;
    Bytes head;
  };
  const Bytes p1 = pattern(1, 1024), p2 = pattern(2, 1024), p3 = pattern(3, 1024);
  const Bytes p4 = pattern(4, 1024);
  // The run changes tracks only when the sector number equals lastSector. Starting at 6 with a
  // last sector of 5 it goes on to 7, 8 and a missing 9 on the same track. Numbers grow past a
  // byte and do not wrap: 255 leads to 256, which matches no ID, where a wrapped value would find
  // the decoy sector 0. Cylinder 256 behaves the same way, and after track 163 there is none to
  // move to.
  const Case cases[] = {
      {"r above lastSector keeps counting on the same track",
       {{1, {record(0, 1, 6, 3, p1), record(0, 1, 7, 3, p2), record(0, 1, 8, 3, p3)}},
        {2, {record(1, 0, 1, 3, p4)}}},
       1, 5, 1, 0, 1, 6, 5, 3072, concat({p1, p2, p3})},
      {"r 256 matches no sector 0 and 1",
       {{1, {record(0, 1, 255, 3, p1), record(0, 1, 0, 3, p2), record(0, 1, 1, 3, p3)}},
        {2, {record(1, 0, 1, 3, p4)}}},
       1, 5, 1, 0, 1, 255, 3, 1024, p1},
      {"next track continues at firstSector",
       {{1, {record(0, 1, 2, 3, p1), record(0, 1, 3, 3, p2)}},
        {2, {record(1, 0, 1, 3, p3), record(1, 0, 2, 3, p4)}}},
       2, 3, 1, 0, 1, 2, 3, 3072, concat({p1, p2, p4})},
      {"lastSector 255 moves on to the next track",
       {{1, {record(0, 1, 255, 3, p1), record(0, 1, 0, 3, p2)}}, {2, {record(1, 0, 1, 3, p4)}}},
       1, 255, 1, 0, 1, 255, 2, 2048, concat({p1, p4})},
      {"c 256 matches no cylinder 0",
       {{162, {record(255, 1, 5, 3, p1)}}, {163, {record(0, 0, 1, 3, p2)}}},
       1, 5, 162, 255, 1, 5, 2, 1024, p1},
      {"run past track 163 ends",
       {{163, {record(81, 1, 5, 3, p1)}}}, 1, 5, 163, 81, 1, 5, 2, 1024, p1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image;
    for (const auto& [index, records] : c.tracks) image.track(index).sectors = records;
    ASSERT_TRUE(openBytes(fixture::build(image)));
    ASSERT_TRUE(image_.selectImage(0));
    image_.setSectorRange(c.firstSector, c.lastSector);
    // Size code 3 is used throughout, so a sector is 1024 bytes and sectors gives the length of
    // the run asked for.
    const std::int32_t length = c.sectors * 1024;
    Read read = run(c.track, c.c, c.h, c.r, 3, length, static_cast<std::size_t>(length));
    EXPECT_EQ(read.count, c.count);
    EXPECT_EQ(read.dest, expectDest(c.head, static_cast<std::size_t>(length)));
  }
}

TEST_F(D88ImageTest, ReadRunOfNoBytesReadsNothing) {
  ASSERT_TRUE(openBytes(fixture::build(clusterDisk())));
  ASSERT_TRUE(image_.selectImage(0));
  image_.setSectorRange(1, 5);
  // The most negative value is included because negating it, or subtracting from it, would
  // overflow. The length has to be turned down before it is used in arithmetic.
  for (std::int32_t length : {0, -1, -1024, INT32_MIN}) {
    SCOPED_TRACE(length);
    Read read = run(1, 0, 1, 1, 3, length, 64);
    EXPECT_EQ(read.count, 0);
    EXPECT_EQ(read.dest, Bytes(64, kUntouched));
  }
}

TEST_F(D88ImageTest, ReadRunTakesSizeCodesZeroToTwentyThreeOnly) {
  // 128 << n must stay a 32-bit value: size codes outside 0 to 23 read
  // nothing, also where a record carries such a code.
  struct Case {
    std::int32_t n;
    std::int32_t count;
  };
  const Bytes data = pattern(1, 1024);
  Image image;
  // The four records share C, H and R and hold the same data, so only the size code decides which
  // is matched. A record with code 24 or 255 does exist, hence a result of 0 for them comes from
  // the check of n and not from a failed search.
  for (std::uint8_t n : {0, 23, 24, 255}) image.track(1).add(0, 1, 1, n, data);
  ASSERT_TRUE(openBytes(fixture::build(image)));
  ASSERT_TRUE(image_.selectImage(0));
  image_.setSectorRange(1, 5);
  // 128 << 23 is 2^30 and still fits, 128 << 24 would be 2^31 and does not. With code 23 the piece
  // is cut to the 1024 bytes asked for, which the record holds in full. With code 0 the run counts
  // 128 bytes and then finds no sector 2.
  for (Case c : {Case{0, 128}, Case{23, 1024}, Case{24, 0}, Case{25, 0}, Case{31, 0}, Case{32, 0},
                 Case{255, 0}, Case{-1, 0}, Case{INT32_MIN, 0}, Case{INT32_MAX, 0}}) {
    SCOPED_TRACE(c.n);
    // One piece of 128 bytes with n = 0 reaches the next sector number,
    // which the track lacks.
    Read read = run(1, 0, 1, 1, c.n, 1024, 1024);
    EXPECT_EQ(read.count, c.count);
    EXPECT_EQ(read.dest, expectDest(prefix(data, static_cast<std::size_t>(c.count)), 1024));
  }
}

TEST_F(D88ImageTest, ReadsAnywhereInALargeFileInAnyOrder) {
  // 300 clusters: a file of about 310 KB read whole, then in pieces from its
  // end backwards, so reads cross and revisit every stretch of it.
  fixture::LayoutDisk disk("LARGE");
  const Bytes content = pattern(99, 300 * 1024);
  // The content takes clusters 5 to 304, tracks 1 to 60, so the single run below changes tracks 59
  // times.
  disk.file("BIG", 5, content);
  ASSERT_TRUE(openBytes(fixture::build(disk.image())));
  ASSERT_TRUE(image_.selectImage(0));
  image_.setSectorRange(1, 5);
  Read read = run(1, 0, 1, 1, 3, 300 * 1024, 300 * 1024);
  EXPECT_EQ(read.count, 300 * 1024);
  EXPECT_TRUE(read.dest == content);
  // Visits clusters 304, 267, 230 and so on down to 8. The step of 37 is no multiple of 5, so the
  // sector number changes from read to read.
  for (int k = 304; k >= 5; k -= 37) {
    SCOPED_TRACE(k);
    const int t = k / 5;
    // The inverse of the cluster layout: 304 gives track 60, cylinder 30, side 0, sector 5.
    read = sector(t, t / 2, t % 2, k % 5 + 1, 3, 1024, 1024);
    EXPECT_EQ(read.count, 1024);
    // The content begins at cluster 5, so cluster k starts at byte 1024 * (k - 5).
    EXPECT_TRUE(read.dest == Bytes(content.begin() + 1024 * (k - 5), content.begin() + 1024 * (k - 4)));
    // Going to track 0 between the cluster reads makes the reader jump about the file, so anything
    // it keeps from an earlier read must not be taken for the present one.
    read = sector(0, 0, 0, 16, 1, 256, 256);
    EXPECT_EQ(read.count, 256);
  }
  EXPECT_EQ(sector(61, 30, 1, 1, 3, 1024, 1024).count, 0) << "no track after the last cluster";
}

// ---------------------------------------------------------------------------
// ID listing

Bytes idBytes(std::initializer_list<std::array<std::uint8_t, 4>> list) {
  Bytes out;
  for (const auto& id : list) out.insert(out.end(), id.begin(), id.end());
  return out;
}

TEST_F(D88ImageTest, ListSectorIdsOfSixteenSectors) {
  ASSERT_TRUE(openBytes(fixture::build(trackZeroDisk())));
  ASSERT_TRUE(image_.selectImage(0));
  Bytes all;
  // The IDs expected from trackZeroDisk in stored order, 16 * 4 = 64 bytes.
  for (std::uint8_t r = 1; r <= 16; ++r) all.insert(all.end(), {0, 0, r, 1});
  struct Case {
    std::int32_t maxBytes;
    std::int32_t count;
  };
  // Only whole IDs are written, so limits round down to a multiple of 4: 6 gives 4 and 3 gives 0.
  // A negative limit lists nothing, and INT32_MAX must pass without overflow when compared with
  // the bytes written so far.
  for (Case c : {Case{64, 64}, Case{1000, 64}, Case{8, 8}, Case{6, 4}, Case{4, 4}, Case{3, 0},
                 Case{0, 0}, Case{-4, 0}, Case{INT32_MAX, 64}}) {
    SCOPED_TRACE(c.maxBytes);
    Read read = ids(0, c.maxBytes, 80);
    EXPECT_EQ(read.count, c.count);
    EXPECT_EQ(read.dest, expectDest(prefix(all, static_cast<std::size_t>(c.count)), 80));
  }
}

TEST_F(D88ImageTest, ListSectorIdsWalksRecordsByTheirOwnFields) {
  struct Case {
    const char* what;
    std::map<int, std::vector<fixture::Sector>> tracks;  // listing track 1
    std::int32_t maxBytes;
    Bytes listed;
  };
  // The next header lies behind the stored data length, 300 or 1 byte as much as 1024, and the
  // size code plays no part. Unlike the sector search, the listing does not stop at a count of 0:
  // positions start at 1 and never equal it, so the walk runs on until a header is cut or dest is
  // full. It does not know where the track ends either, so it can list records of the next track,
  // whose counts of 9 do not match their positions 3 and 4.
  const Case cases[] = {
      {"data lengths of any size are skipped",
       {{1, {record(0, 1, 1, 1, {}), record(0, 1, 2, 1, pattern(1, 300)),
             record(0, 1, 3, 3, pattern(2, 1024)), record(0, 1, 4, 0, pattern(3, 1))}}},
       64, idBytes({{0, 1, 1, 1}, {0, 1, 2, 1}, {0, 1, 3, 3}, {0, 1, 4, 0}})},
      {"the walk ends at the record whose position equals its own count",
       {{1, {record(0, 1, 1, 1, {}, 5), record(0, 1, 2, 1, {}, 2), record(0, 1, 3, 1, {}, 5)}}},
       64, idBytes({{0, 1, 1, 1}, {0, 1, 2, 1}})},
      {"count 0 runs on until a header cannot be read",
       {{1, {record(7, 1, 1, 1, {}, 0), record(7, 1, 2, 1, {}, 0), record(7, 1, 3, 1, {}, 0)}}},
       400, idBytes({{7, 1, 1, 1}, {7, 1, 2, 1}, {7, 1, 3, 1}})},
      {"count 0 runs on until dest is full",
       {{1, {record(7, 1, 1, 1, {}, 0), record(7, 1, 2, 1, {}, 0), record(7, 1, 3, 1, {}, 0)}}},
       8, idBytes({{7, 1, 1, 1}, {7, 1, 2, 1}})},
      {"count 0 runs on into the next track",
       {{1, {record(7, 1, 1, 1, {}, 0), record(7, 1, 2, 1, {}, 0)}},
        {2, {record(8, 0, 1, 1, {}, 9), record(8, 0, 2, 1, {}, 9), record(8, 0, 3, 1, {}, 9)}}},
       16, idBytes({{7, 1, 1, 1}, {7, 1, 2, 1}, {8, 0, 1, 1}, {8, 0, 2, 1}})},
      {"absent track", {{2, {record(8, 0, 1, 1, {})}}}, 64, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image;
    for (const auto& [index, records] : c.tracks) image.track(index).sectors = records;
    ASSERT_TRUE(openBytes(fixture::build(image)));
    ASSERT_TRUE(image_.selectImage(0));
    // The buffer stays at 64 bytes even where maxBytes is 400; the file of that case ends after
    // three IDs, 12 bytes.
    Read read = ids(1, c.maxBytes, 64);
    EXPECT_EQ(read.count, static_cast<std::int32_t>(c.listed.size()));
    EXPECT_EQ(read.dest, expectDest(c.listed, 64));
  }
}

TEST_F(D88ImageTest, ListSectorIdsStopsAtAHeaderCutByTheEndOfTheFile) {
  Image image;
  image.track(1).add(0, 1, 1, 1, pattern(1, 256)).add(0, 1, 2, 1, pattern(2, 256));
  // Drops the second record's data and the last byte of its header. Its four ID bytes are still in
  // the file, but the record is listed only if all 16 header bytes can be read.
  image.truncateAt = fixture::build(image).size() - 256 - 1;
  ASSERT_TRUE(openBytes(fixture::build(image)));
  ASSERT_TRUE(image_.selectImage(0));
  Read read = ids(1, 64, 64);
  EXPECT_EQ(read.count, 4);
  EXPECT_EQ(read.dest, expectDest(idBytes({{0, 1, 1, 1}}), 64));
}

// ---------------------------------------------------------------------------
// Closing

TEST_F(D88ImageTest, CloseEndsEveryRead) {
  // Closing with no file open counts as success, so callers need not keep track of whether an open
  // came before.
  EXPECT_TRUE(image_.close()) << "closing a reader that holds no file";
  Image disk = trackZeroDisk();
  disk.mediaType = 0x30;
  ASSERT_TRUE(openBytes(fixture::build({disk, disk})));
  // A selected image is needed first, as the checks after close would hold on a new reader anyway.
  // They show that the list of images and the selection are both dropped, so that a stale track
  // table cannot be used without a file.
  ASSERT_TRUE(image_.selectImage(1));
  ASSERT_EQ(sector(0, 0, 0, 1, 1, 256, 256).count, 256);
  ASSERT_EQ(image_.mediaType(), 0x30);

  EXPECT_TRUE(image_.close());
  EXPECT_EQ(image_.imageCount(), 0);
  EXPECT_EQ(image_.mediaType(), -1);
  EXPECT_EQ(sector(0, 0, 0, 1, 1, 256, 256).count, 0);
  EXPECT_EQ(run(0, 0, 0, 1, 1, 512, 512).count, 0);
  EXPECT_EQ(ids(0, 64, 64).count, 0);
  EXPECT_FALSE(image_.selectImage(0));
  EXPECT_TRUE(image_.close()) << "closing twice";

  // The reader can open a file again after it was closed.
  ASSERT_TRUE(openBytes(fixture::build(disk)));
  // The new file has one image, so neither the two offsets nor the selection from before the close
  // may come back.
  EXPECT_EQ(image_.imageCount(), 1);
  ASSERT_TRUE(image_.selectImage(0));
  EXPECT_EQ(sector(0, 0, 0, 1, 1, 256, 256).count, 256);
}

}  // namespace

namespace {

// The layout's one decoding of each header: every field read from its own
// offset, little-endian, offsets and sizes of 2^31 and above negative, and
// nothing read from the bytes that the format leaves unread.
TEST(D88Format, ImageHeaderFieldsDecodeFromTheirOffsets) {
  // Works on bytes in memory, with no file or reader involved, so a failure here points to the
  // decoding and not to the chain or the track walk.
  Image image;
  image.name = "ABCDEFGHIJKLMNOP";  // all 16 bytes, no zero
  image.mediaType = 0x20;
  // Stored unsigned and decoded as signed: 0x80000010 less 2^32 is -0x7FFFFFF0. In the same way
  // 0xFFFFFFF0 becomes -16 below.
  image.diskSize = 0x80000010u;
  // Four different bytes, stored as 78 56 34 12, so a wrong byte order or an offset that is off by
  // one gives another value. Entry 163 is the last of the table, at 0x20 + 4 * 163 = 684, and ends
  // the 688-byte header.
  image.trackOffsets[0] = 0x12345678u;
  image.trackOffsets[1] = 0xFFFFFFF0u;
  image.trackOffsets[163] = 0x000002B0u;
  Bytes raw = fixture::build(image);
  // The decoder gets a bare pointer and no length, so the caller has to see to it that a whole
  // header is there.
  ASSERT_GE(raw.size(), static_cast<std::size_t>(d88::kImageHeaderSize));
  // The name's 17th byte, the reserved bytes and the write-protect flag.
  std::fill(raw.begin() + 0x10, raw.begin() + 0x1B, 0x7E);

  d88::ImageHeader header;
  d88::decodeImageHeader(raw.data(), header);
  // The 17th byte now holds 0x7E, so the zero that ends this string must come from the decoder;
  // the field in the header supplies none.
  EXPECT_STREQ(header.diskName, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(header.mediaType, 0x20);
  EXPECT_EQ(header.diskSize, -0x7FFFFFF0);
  EXPECT_EQ(header.trackOffsets[0], 0x12345678);
  EXPECT_EQ(header.trackOffsets[1], -16);
  EXPECT_EQ(header.trackOffsets[2], 0);
  EXPECT_EQ(header.trackOffsets[163], 0x2B0);

  raw[0x05] = 0;  // a name that ends early
  // Decodes into the same struct again. The shorter name has to replace the old one completely,
  // with nothing of its tail showing behind "ABCDE".
  d88::decodeImageHeader(raw.data(), header);
  EXPECT_STREQ(header.diskName, "ABCDE");
}

TEST(D88Format, RecordHeaderFieldsDecodeFromTheirOffsets) {
  // The ID is in bytes 0 to 3, the count in 4 and 5 and the data length in 14 and 15. The nines
  // fill what the decoder leaves unread, so a field taken from the wrong place would show them.
  const std::uint8_t raw[d88::kRecordHeaderSize] = {1, 2, 3, 4, 0x34, 0x12, 9, 9, 9, 9, 9, 9, 9, 9, 0xFF, 0xFE};
  d88::RecordHeader header;
  d88::decodeRecordHeader(raw, header);
  EXPECT_EQ(header.id[0], 1);
  EXPECT_EQ(header.id[1], 2);
  EXPECT_EQ(header.id[2], 3);
  EXPECT_EQ(header.id[3], 4);
  EXPECT_EQ(header.count, 0x1234);
  // The top bit is set on purpose: the length is unsigned, 65279 here, and a signed 16-bit reading
  // would make it negative and send the walk backwards.
  EXPECT_EQ(header.dataLength, 0xFEFF);
}

}  // namespace
