// End-to-end cases for hostile and damaged images: names that try to climb
// out of the output folder, entries that declare the largest size, image
// chains that loop, and track offsets, count fields and data lengths at
// their extremes.
#include "e2e/e2e_case.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace e2e {

namespace {

Bytes cut(const Bytes& bytes, std::size_t from, std::size_t length) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
}

// Sets the count field of every record of the track.
void countAll(Image& image, int track, std::uint16_t count) {
  for (fixture::Sector& s : image.track(track).sectors) s.count = count;
}

// ---- Names that try to climb out ------------------------------------------

void addClimbingNames(std::vector<Case>& cases) {
  // Every name below is listed and none is written anywhere: not in the run
  // folder, not beside it, not at the absolute path. "../../../Zq" would
  // reach two folders above the run folder from a numbered folder, and
  // three with -d. The disk name is only printed.
  const std::vector<std::string> names = {"..", "../x", "a/b", "/etc/x", "../../../Zq", "x/", "/"};
  LayoutDisk disk("../../etc");
  std::string listing;
  for (const std::string& name : names) {
    disk.entry(name, 10, 10);
    listing += line(name, 2, 1, 0x400);
  }
  const Bytes ok = text("ok");
  disk.file("OK.TXT", 11, ok).endMarker();
  listing += line("OK.TXT", 2, 2, 0x400);
  disk.cluster(10, text("would climb"));
  const std::vector<std::string> absent = {"/etc/x", "/Zq", "/tmp/Zq", "{run}/../../Zq", "{run}/../../../Zq"};

  // Each name is named as not written.
  auto refusals = [&names](const std::string& prefix) {
    std::string err;
    for (const std::string& name : names) err += says(prefix + name + ": not extracted: not a plain file name");
    return err;
  };
  Case numberedRun = makeCase("ClimbingNamesWriteNothing", built({disk.image()}), {"{in}"},
                              header("../../etc", "000") + listing, refusals("000/"), 3,
                              filesIn("000", {{"OK.TXT", padToClusters(ok)}}));
  numberedRun.beside = Tree{};
  numberedRun.absent = absent;
  cases.push_back(numberedRun);

  Case flatRun = makeCase("ClimbingNamesWriteNothingWithSwitchD", built({disk.image()}), {"{in}", "-d"},
                          listing, refusals(""), 3, filesIn("", {{"OK.TXT", padToClusters(ok)}}));
  flatRun.beside = Tree{};
  flatRun.absent = absent;
  cases.push_back(flatRun);
}

// ---- 48 entries, each declaring the largest size ---------------------------

Case largestEntries(std::string name) {
  // Clusters 0 to 65535 (SIZE:4000000) in all 48 entries, on a disk whose
  // every addressable cluster can be read (track 0 also holds 1024-byte
  // sectors 1 to 5): each of the 48 files is cut at 839,680 bytes, all of
  // them from the disk.
  const Bytes all = pattern(300, 820 * 1024);
  LayoutDisk disk("LARGEST");
  for (int k = 5; k < 820; ++k) disk.cluster(k, cut(all, 1024 * static_cast<std::size_t>(k), 1024));
  std::string listing = header("LARGEST", "000");
  std::vector<std::pair<std::string, Bytes>> files;
  std::string err;
  for (int e = 0; e < 48; ++e) {
    std::string name = "BIG" + std::to_string(e);
    disk.entry(name, 0, 0xFFFF);
    listing += line(name, 0, 1, 0x4000000);
    files.push_back({name, all});
    err += says("000/" + name + ": cut to 820 clusters: the entry declares 65536");
  }
  Image image = disk.image();
  for (int r = 1; r <= 5; ++r) {
    image.track(0).add(0, 0, static_cast<std::uint8_t>(r), 3, cut(all, 1024 * static_cast<std::size_t>(r - 1), 1024));
  }
  return makeCase(std::move(name), built({image}), {"{in}"}, listing, err, 3, filesIn("000", files));
}

// ---- Image chains that loop or leave the file ------------------------------

Image smallDisk(const std::string& name, const std::string& fileName, const Bytes& content) {
  return LayoutDisk(name).file(fileName, 5, content).endMarker().image();
}

void addChains(std::vector<Case>& cases) {
  const Bytes first = text("first disk"), second = text("second disk"), third = text("third disk");
  const std::size_t firstLength = fixture::build(smallDisk("FIRST", "A.TXT", first)).size();

  {
    // The second disk's size leads back to the start of the file: the chain
    // alternates between the two disks up to 64 images. The second disk's
    // negative size makes all of its tracks absent, so it is skipped each
    // time; the first is unpacked into every even folder.
    Image back = smallDisk("SECOND", "B.TXT", second);
    back.diskSize = static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(firstLength));
    std::string listing, err;
    Tree tree;
    for (int i = 0; i < 64; i += 2) {
      listing += header("FIRST", folderName(i)) + line("A.TXT", 1, 1, 0x400);
      err += says("image " + folderName(i + 1) + ": no directory on track 0, disk skipped");
      for (const auto& [path, node] : filesIn(folderName(i), {{"A.TXT", padToClusters(first)}})) tree[path] = node;
    }
    // The loop goes on past the 64th image.
    err += says("../in.d88: more than 64 images, the rest are not read");
    cases.push_back(makeCase("NegativeDiskSizeLoopsBackToStart",
                             built({smallDisk("FIRST", "A.TXT", first), back}), {"{in}"}, listing, err, 3, tree));
  }

  // Sizes after a good first disk that end the chain: the third disk is
  // never found. The second disk, its tracks absent, is skipped; of size 0,
  // it is not counted among the images, and said once.
  const std::string skipped = says("image 001: no directory on track 0, disk skipped");
  for (const auto& [name, size, err] : std::vector<std::tuple<std::string, std::uint32_t, std::string>>{
           {"NegativeDiskSizeBeforeFileStartEndsChain", static_cast<std::uint32_t>(0u - firstLength - 1), skipped},
           {"ZeroDiskSizeSaidOnce", 0u, says("../in.d88: image 001 has disk size 0: no track of it can be read")},
           {"LargestNegativeDiskSizeEndsChain", 0x80000000u, skipped}}) {
    Image middle = smallDisk("SECOND", "B.TXT", second);
    middle.diskSize = size;
    cases.push_back(makeCase(name,
                             built({smallDisk("FIRST", "A.TXT", first), middle, smallDisk("THIRD", "C.TXT", third)}),
                             {"{in}"}, header("FIRST", "000") + line("A.TXT", 1, 1, 0x400), err, 3,
                             filesIn("000", {{"A.TXT", padToClusters(first)}})));
  }
}

// ---- Track offsets ---------------------------------------------------------

void addTrackOffsets(std::vector<Case>& cases) {
  {
    // Offsets that are negative, at the disk size (the end of the file) or
    // past it: the files on those tracks give nothing, the walk goes on.
    const std::vector<std::pair<std::string, std::int64_t>> damaged = {
        {"MINUS16", -16}, {"MINUS1", -1}, {"MOST_NEG", -0x80000000LL}, {"AT_END", 0}, {"PAST_SIZE", 1}};
    LayoutDisk disk("OFFSETS");
    std::string listing = header("OFFSETS", "000");
    std::string err;
    int track = 2;
    for (const auto& [name, offset] : damaged) {
      disk.file(name, 5 * track, pattern(310 + static_cast<std::uint32_t>(track), 1024));
      listing += line(name, track, 1, 0x400);
      err += says("000/" + name + ": not extracted: first cluster " + std::to_string(5 * track) + " cannot be read");
      ++track;
    }
    const Bytes ok = pattern(320, 1024);
    disk.file("OK.BIN", 5 * track, ok).endMarker();
    listing += line("OK.BIN", track, 1, 0x400);
    Image image = disk.image();
    std::uint32_t size = static_cast<std::uint32_t>(fixture::build(image).size());
    track = 2;
    for (const auto& [name, offset] : damaged) {
      // 0 and 1 stand for the disk size and one past it.
      std::int64_t value = offset == 0 ? size : offset == 1 ? size + 1 : offset;
      image.trackOffsets[track++] = static_cast<std::uint32_t>(value);
    }
    cases.push_back(makeCase("TrackOffsetsOutsideTheImage", built({image}), {"{in}"}, listing, err, 3,
                             filesIn("000", {{"OK.BIN", ok}})));
  }
  {
    // A negative offset of the second image leads into the first image's
    // track 2, and that is where the second image's file is read from.
    const Bytes source = pattern(330, 2048);
    Image one = LayoutDisk("ONE").file("SOURCE.BIN", 10, source).endMarker().image();
    Image two = LayoutDisk("TWO").entry("COPY.BIN", 10, 11).endMarker().formatTracksUpTo(2).image();
    Bytes firstBytes = fixture::build(one);
    std::uint32_t target = static_cast<std::uint32_t>(trackStart(firstBytes, 0, 2));
    two.trackOffsets[2] = target - static_cast<std::uint32_t>(firstBytes.size());
    cases.push_back(makeCase("NegativeTrackOffsetReadsEarlierImage", built({one, two}), {"{in}"},
                             header("ONE", "000") + line("SOURCE.BIN", 2, 1, 0x800) + header("TWO", "001") +
                                 line("COPY.BIN", 2, 1, 0x800),
                             "", 0,
                             [&] {
                               Tree tree = filesIn("000", {{"SOURCE.BIN", source}});
                               for (const auto& [path, node] : filesIn("001", {{"COPY.BIN", source}})) {
                                 tree[path] = node;
                               }
                               return tree;
                             }()));
  }
  {
    // Disk size and a track offset of 2^31 - 1: the track lies far beyond
    // the file, and the position is computed without overflow.
    Image image = LayoutDisk("FAR").file("FAR.BIN", 10, text("far")).file("NEAR.BIN", 15, text("near")).endMarker()
                      .image();
    image.diskSize = 0x7FFFFFFF;
    image.trackOffsets[2] = 0x7FFFFFFF;
    cases.push_back(makeCase("LargestTrackOffsetIsBeyondFile", built({image}), {"{in}"},
                             header("FAR", "000") + line("FAR.BIN", 2, 1, 0x400) + line("NEAR.BIN", 3, 1, 0x400),
                             says("000/FAR.BIN: not extracted: first cluster 10 cannot be read"), 3,
                             filesIn("000", {{"NEAR.BIN", padToClusters(text("near"))}})));
  }
}

// ---- Count fields and data lengths -----------------------------------------

void addCountFields(std::vector<Case>& cases) {
  // Track 2: the first record counts 0, so nothing of the track is found.
  // Track 3: its third record counts 0, so the run stops there.
  // Tracks 4 and 5: every record counts 65535; track 4 lacks sector 3, and
  // the walk runs on into track 5, where a stray record with track 4's
  // sector 3 ID stands last. Track 6, the last one: every record counts
  // 65535 and sector 2 is nowhere; the walk ends at the end of the file.
  const Bytes zero = pattern(400, 2048), third = pattern(401, 5 * 1024), wide = pattern(402, 5 * 1024),
              stray = pattern(403, 1024), next = pattern(404, 1024), lost = pattern(405, 2 * 1024);
  LayoutDisk disk("COUNTS");
  disk.file("ZERO.BIN", 10, zero).file("THIRD.BIN", 15, third).file("WIDE.BIN", 20, wide).file("NEXT.BIN", 25, next)
      .file("LOST.BIN", 30, lost).endMarker();
  Image image = disk.image();
  image.track(2).sector(1).count = 0;
  image.track(3).sector(3).count = 0;
  image.track(4).remove(3);
  image.track(5).add(2, 0, 3, 3, stray);
  countAll(image, 4, 0xFFFF);
  countAll(image, 5, 0xFFFF);
  image.track(6).remove(2);
  countAll(image, 6, 0xFFFF);

  Bytes wideRead = cut(wide, 0, 2048);
  wideRead.insert(wideRead.end(), stray.begin(), stray.end());
  wideRead.insert(wideRead.end(), wide.begin() + 3072, wide.end());
  cases.push_back(makeCase("CountFieldsZeroAndLargest", built({image}), {"{in}"},
                           header("COUNTS", "000") + line("ZERO.BIN", 2, 1, 0x800) + line("THIRD.BIN", 3, 1, 0x1400) +
                               line("WIDE.BIN", 4, 1, 0x1400) + line("NEXT.BIN", 5, 1, 0x400) +
                               line("LOST.BIN", 6, 1, 0x800),
                           says("000/ZERO.BIN: not extracted: first cluster 10 cannot be read") +
                               says("000/THIRD.BIN: incomplete: 2 of 5 clusters read") +
                               says("000/LOST.BIN: incomplete: 1 of 2 clusters read"),
                           3,
                           filesIn("000", {{"THIRD.BIN", delivered(third, 2048, 5)},
                                            {"WIDE.BIN", wideRead},
                                            {"NEXT.BIN", next},
                                            {"LOST.BIN", delivered(lost, 1024, 2)}})));
}

void addDataLengths(std::vector<Case>& cases) {
  // Track 2: sector 2 holds no data (length 0): a run through it stops
  // there and reads on from sector 3, which also starts a file. Track 3: sector
  // 1 really holds 65535 bytes; a run takes 1024 of them and skips the rest
  // to find sector 2. Track 4, the last one: sector 1 claims 65535 bytes but
  // holds 1024, so the walk for sector 2 jumps past the end of the file.
  const Bytes stops = pattern(500, 3 * 1024), after = pattern(501, 1024), longer = pattern(502, 65535),
              second = pattern(503, 1024), liar = pattern(504, 2 * 1024);
  LayoutDisk disk("LENGTHS");
  disk.file("STOPS.BIN", 10, stops).file("AFTER.BIN", 12, after).entry("LONG.BIN", 15, 16).cluster(16, second)
      .file("LIAR.BIN", 20, liar).endMarker();
  Image image = disk.image();
  image.track(2).sector(2).data.clear();
  image.track(3).sector(1).data = longer;
  image.track(4).sector(1).dataLength = 0xFFFF;

  // STOPS.BIN's third cluster is AFTER.BIN's.
  Bytes stopsRead = withZeros(stops, 1024, 1024);
  std::copy(after.begin(), after.end(), stopsRead.begin() + 2048);
  Bytes longRead = cut(longer, 0, 1024);
  longRead.insert(longRead.end(), second.begin(), second.end());
  cases.push_back(makeCase("DataLengthsZeroAndLargest", built({image}), {"{in}"},
                           header("LENGTHS", "000") + line("STOPS.BIN", 2, 1, 0xC00) + line("AFTER.BIN", 2, 3, 0x400) +
                               line("LONG.BIN", 3, 1, 0x800) + line("LIAR.BIN", 4, 1, 0x800),
                           says("000/STOPS.BIN: incomplete: 2 of 3 clusters read") +
                               says("000/LIAR.BIN: incomplete: 1 of 2 clusters read"),
                           3,
                           filesIn("000", {{"STOPS.BIN", stopsRead},
                                            {"AFTER.BIN", after},
                                            {"LIAR.BIN", delivered(liar, 1024, 2)},
                                            {"LONG.BIN", longRead}})));
}

}  // namespace

void addHostileCases(std::vector<Case>& cases) {
  addClimbingNames(cases);
  cases.push_back(lazy("FortyEightEntriesOfLargestSize", largestEntries));
  addChains(cases);
  addTrackOffsets(cases);
  addCountFields(cases);
  addDataLengths(cases);
}

}  // namespace e2e
