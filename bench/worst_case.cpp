// Writes the slowest D88 files known for the tool, one of at most 2 MiB and
// one of at most 2 GiB (sparse: about 257 MiB of it are on disk), and a
// file that holds far more records than it writes.
//
//   worst_case small output.d88
//   worst_case large output.d88
//   worst_case dense output.d88
//   worst_case firsts output.d88
//   worst_case farchain output.d88
//   worst_case scattered output.d88
//   worst_case dotdot output.d88
//   worst_case uniform output.d88
//   worst_case everypos output.d88
//   worst_case listmissing output.d88
//   worst_case listempty output.d88
//   worst_case listfull output.d88
//
// Both hold 64 images whose 48 files all name a first cluster that is not
// there, so the tool writes no file at all, only the images' folders: what it
// costs is finding out that the sectors are not there. A sector search reads
// at most 65,535 records of its track; once walks run long, the reader finds
// the outcomes of the searches of all tracks of all images in one pass over
// their records in position order, each record read once however many walks
// meet on it. The slowest inputs are then those whose tracks are as many
// walks as possible that never meet, over as many records as the file can
// hold, while each search walks long.
//
// small: after the directory, the four bytes FF FF 10 00 over and over.
// Every fourth position is then the header of a record (ID FF FF 10 00,
// never sought; count 65,535, data length 16) whose next header lies 32
// bytes on: eight chains of 65,000 records through the same bytes that
// never meet, every walk from near their start reaching the 65,535-record
// limit or the end of the file. The 163 data tracks of each image start at
// 10,432 places of the first 128 KiB spread over the eight chains, so the
// pass reads every fourth position of the file once, about 520,000 records,
// and each search made before it is done walks about 63,000 of them.
// Image 0 holds the directory track; images 1 to 63 are headers alone at the
// end of the file, whose track offsets point back (negative offsets) to the
// same directory and into the same bytes.
//
// large: regions of 4,096 bytes of 0xFF, one every 65,551 bytes through
// the file, and holes between them. Every position of a region is the header
// of a record (ID FF FF FF FF, count and data length 65,535) whose next
// header lies at the same place of the next region: 4,080 walks through the
// same regions that never meet, each as long as the file has regions
// (32,759, never 65,535). The data tracks start at 10,269 places of the
// regions spread over all of them, so the pass reads about 106 million
// records, and each walk that a search makes before the pass is done reads
// its header from the file anew, region by region. Images 1 to 63 lie in
// holes of their own, 32 MiB apart; image 0 is a header alone at offset 0
// that leads to them (it has no tracks, so it is skipped).
//
// dense: one disk, not sparse (171 MB), whose 164 tracks each hold 65,005
// records of no data ahead of their five 1024-byte sectors, every one with
// an ID of its own that no search seeks (N = 0xF0), and 48 files that each
// span all 820 clusters (40 MB written). Its walks never meet and each
// search walks the 65,005 records of its track until the pass is done, so
// it costs what its 10.7 million records cost, many times what writing its
// output does.
//
// firsts: like small (2 MiB, the same pattern), but every file holds only
// its first cluster, so that the tool writes it and reads on past each
// missing cluster. Each of the 10,432 data tracks of the 64 images starts
// at a record of its own, sector 1 of the track (1,024 bytes or more of
// data), ahead of the pattern; the other four sectors are not there, and
// their walks go on through the other tracks' first records into the
// pattern. The 48 files of an image span tracks 1 to 48, five clusters
// each: 3,072 files of 5 KiB are written, and 12,288 searches read on past
// a missing cluster.
//
// farchain: 2.1 GB, sparse (about 320 MiB on disk). Every directory entry of
// the 64 disks names a first cluster on track 1, and track 1 of every disk
// is one chain that spans 1 GiB with records 16 KiB apart (ID EE EE EE EE,
// never sought): each walk of it reads 65,535 headers, one every 16 KiB,
// and so the whole GiB from the host. The 10,368 other data tracks start
// chains of their own in a grid of 0xFF regions beyond it, as in large, so
// that the pass has much to read.
//
// scattered: 4.3 GB, sparse (about 1 GiB on disk): a run of 10,447 bytes
// of 0xFF at the start of each of 65,535 stretches of 65,551 bytes. The
// 10,432 data tracks start at 10,432 different places of the first run, so
// that their chains never meet and each reads one header in every run,
// 65,535 records: the pass reads 684 million records.
//
// dotdot: 0.9 MB, one disk of 164 formatted tracks whose 48 entries are
// all named "..", each spanning clusters 5 to 819, and 63 more disks that
// are headers alone leading to the same tracks: 3,072 entries whose name is
// refused, each of them read in full first.
//
// uniform: 106 MB of the byte 0x28, then 64 headers and a directory. At
// every position lies the header of a record (ID 28 28 28 28, count and
// data length 10,280) whose next header lies 10,296 bytes on, so each of the
// file's positions belongs to one of 10,296 chains of 10,280 records that
// never meet; the data tracks start at all of them. The pass then reads
// every position of the file as a record header, 106 million of them.
//
// everypos: uniform's kind in 3.1 MB, just over the reader's block of
// 2 MiB: 3,108,000 bytes of 0x08, so that every position is the header of a
// record (count and data length 2,056) whose next header lies 2,072 bytes
// on, and the data tracks start at all 2,072 chains, each of 1,500 records.
// Every search walks about 1,500 of them, under the 4,096 that make the
// reader set out on its pass at once.
//
// listmissing, listempty, listfull: 64 images that share one disk (images
// 1 to 63 are headers alone leading to image 0's tracks), whose 48 entries
// each span clusters 5 to 819, the whole disk after the directory, so that
// a run reads every entry on through 815 clusters. In listmissing only each
// entry's first cluster is there (sector 1 of track 1); every data track
// holds five records of no data whose IDs no search seeks (59 KB). In
// listempty the other sectors are there with those IDs but no data (59
// KB). In listfull every cluster is there (0.9 MB). They measure what a
// --list run spends on bytes that a listing never shows.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fixture/d88_builder.h"
#include "fixture/worst_shapes.h"

namespace {

using fixture::Bytes;
using fixture::directoryTrack;
using fixture::everyPosition;
using fixture::headerAt;
using fixture::headersAround;
using fixture::Piece;
using fixture::writeSparse;

constexpr std::int64_t kHeader = 0x2B0;
constexpr int kImages = 64;
constexpr int kTracks = 164;
constexpr int kEntries = 48;

// The records as they lie in a track, without the image header in front.
Bytes recordBytes(const fixture::Sector& record) {
  fixture::Image image;
  image.track(0).sectors = {record};
  Bytes bytes = fixture::build(image);
  return Bytes(bytes.begin() + kHeader, bytes.end());
}

fixture::Sector uniformRecord(std::uint8_t byte, std::size_t totalLength) {
  fixture::Sector s;
  s.c = s.h = s.r = s.n = byte;
  std::uint16_t both = static_cast<std::uint16_t>(byte | byte << 8);
  s.count = both;
  s.dataLength = both;
  s.data = Bytes(totalLength - 16, byte);
  return s;
}

Bytes firsts() {
  constexpr std::int64_t kLimit = 2 * 1024 * 1024;
  constexpr int kStarts = kImages * (kTracks - 1);
  constexpr std::int64_t kFirstRecord = 16;
  constexpr std::int64_t kData = 1024;
  const std::int64_t headersAt = kLimit - (kImages - 1) * kHeader;
  const std::uint8_t kPattern[4] = {0xFF, 0xFF, 0x10, 0x00};

  fixture::Image first;
  first.track(0).sectors = directoryTrack(5, 5);
  Bytes file = fixture::build(first);
  const std::int64_t directory = kHeader;
  // The first records of all tracks, one after another, each followed by
  // 1,024 bytes of data that are the records after it: a walk from one goes
  // on every 65th record, then into the pattern.
  const std::int64_t records = static_cast<std::int64_t>(file.size());
  const std::int64_t pattern = records + kFirstRecord * kStarts;
  file.resize(static_cast<std::size_t>(headersAt), 0);
  for (std::int64_t at = pattern; at < headersAt; ++at) file[static_cast<std::size_t>(at)] = kPattern[(at - pattern) % 4];
  std::vector<std::int64_t> starts;
  std::int64_t entering = 0;
  for (int i = 0; i < kStarts; ++i) {
    const int t = i % (kTracks - 1) + 1;
    const std::int64_t at = records + kFirstRecord * i;
    std::int64_t next = at + kFirstRecord + kData;
    // The last records lead into the pattern at places spread over it, on
    // its phase.
    if (next >= pattern) next = pattern + kData + 4 * (entering++ * 7919 % 8192);
    const std::int64_t length = next - at - kFirstRecord;
    std::uint8_t* h = file.data() + at;
    h[0] = static_cast<std::uint8_t>(t / 2);
    h[1] = static_cast<std::uint8_t>(t % 2);
    h[2] = 1;
    h[3] = 3;
    h[4] = 0xFF;  // count 65,535
    h[5] = 0xFF;
    h[14] = static_cast<std::uint8_t>(length);
    h[15] = static_cast<std::uint8_t>(length >> 8);
    starts.push_back(at);
  }
  auto startsOf = [&](int k) {
    return std::vector<std::int64_t>(starts.begin() + k * (kTracks - 1), starts.begin() + (k + 1) * (kTracks - 1));
  };
  Bytes header = headerAt(0, static_cast<std::uint32_t>(headersAt), directory, startsOf(0), "");
  std::copy(header.begin(), header.end(), file.begin());
  for (int k = 1; k < kImages; ++k) {
    std::int64_t base = static_cast<std::int64_t>(file.size());
    std::uint32_t size = k + 1 < kImages ? static_cast<std::uint32_t>(kHeader) : 0x7FFFFFFFu;
    header = headerAt(base, size, directory, startsOf(k), "");
    file.insert(file.end(), header.begin(), header.end());
  }
  return file;
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void put32(Bytes& b, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void large(const char* path) {
  constexpr std::int64_t kStep = 16 + 0xFFFF;  // 65,551 bytes
  constexpr std::int64_t kRegion = 4096;
  constexpr std::int64_t kImageSpacing = std::int64_t{32} << 20;
  constexpr std::int64_t kSize = std::int64_t{2} << 30;
  const std::int64_t regions = (kSize - kRegion) / kStep;

  std::vector<Piece> pieces;
  const Bytes region = recordBytes(uniformRecord(0xFF, kRegion));
  // Region 0 gives way to the header at offset 0.
  for (std::int64_t j = 1; j < regions; ++j) pieces.push_back({j * kStep, region});

  fixture::Image directoryImage;
  directoryImage.track(0).sectors = directoryTrack();
  const Bytes built = fixture::build(directoryImage);
  const Bytes directory(built.begin() + kHeader, built.end());
  // Image k lies in the hole after region j0(k), 16 KiB into it.
  auto regionOf = [&](int k) { return k * kImageSpacing / kStep + 1; };
  auto baseOf = [&](int k) { return regionOf(k) * kStep + 16384; };
  std::int64_t next = 0;
  for (int k = 1; k < kImages; ++k) {
    const std::int64_t base = baseOf(k);
    std::vector<std::int64_t> starts;
    for (int t = 1; t < kTracks; ++t, ++next) {
      starts.push_back((regionOf(k) + 1 + t) * kStep + next * 2654435761LL % (kRegion - 16));
    }
    std::uint32_t size = k + 1 < kImages ? static_cast<std::uint32_t>(baseOf(k + 1) - base) : 0x7FFFFFFFu;
    Bytes header = headerAt(base, size, base + kHeader, starts, "WORST " + std::to_string(k));
    header.insert(header.end(), directory.begin(), directory.end());
    pieces.push_back({base, header});
  }
  // Image 0: a header alone whose disk size leads to image 1; it has no
  // tracks, so it is skipped as a disk without a directory.
  fixture::Image lead;
  lead.name = "WORST 0";
  lead.diskSize = static_cast<std::uint32_t>(baseOf(1));
  pieces.push_back({0, fixture::build(lead)});
  writeSparse(path, pieces, regions * kStep);
}

void dense(const char* path) {
  constexpr std::uint32_t kFillers = 65005;
  constexpr int kClusters = 820;
  // The tracks one after another, each built on its own so that only one
  // track's records are described at a time.
  Bytes tracks;
  std::vector<std::int64_t> starts;
  std::uint32_t id = 0;
  for (int t = 0; t < kTracks; ++t) {
    fixture::Image one;
    fixture::Track& track = one.track(0);
    for (std::uint32_t k = 0; k < kFillers; ++k, ++id) {
      track.add(static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                static_cast<std::uint8_t>(id >> 16), 0xF0, {});
    }
    if (t == 0) {
      Bytes directory;
      for (int e = 0; e < kEntries; ++e) {
        char name[8];
        std::snprintf(name, sizeof name, "F%02d", e);
        Bytes entry = fixture::directoryEntry(name, 0, kClusters - 1);
        directory.insert(directory.end(), entry.begin(), entry.end());
      }
      for (int r = 3; r <= 5; ++r) {
        track.add(0, 0, static_cast<std::uint8_t>(r), 1,
                  Bytes(directory.begin() + 256 * (r - 3), directory.begin() + 256 * (r - 2)));
      }
    }
    for (int r = 1; r <= 5; ++r) {
      track.add(static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(t % 2),
                static_cast<std::uint8_t>(r), 3,
                fixture::pattern(static_cast<std::uint32_t>(t * 5 + r), 1024));
    }
    const Bytes built = fixture::build(one);
    starts.push_back(kHeader + static_cast<std::int64_t>(tracks.size()));
    tracks.insert(tracks.end(), built.begin() + kHeader, built.end());
  }
  const std::vector<std::int64_t> dataStarts(starts.begin() + 1, starts.end());
  const Bytes header =
      headerAt(0, static_cast<std::uint32_t>(kHeader + static_cast<std::int64_t>(tracks.size())),
               starts[0], dataStarts, "DENSE");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  out.write(reinterpret_cast<const char*>(tracks.data()), static_cast<std::streamsize>(tracks.size()));
  if (!out.good()) throw std::runtime_error(std::string("cannot write ") + path);
}

void farchain(const char* path) {
  constexpr std::int64_t kChain = std::int64_t{1} << 20;
  constexpr std::int64_t kApart = 16384;
  constexpr std::int64_t kChainRecords = 65536;
  constexpr std::int64_t kStep = 16 + 0xFFFF;
  constexpr std::int64_t kRegion = 4096;
  constexpr std::int64_t kGrid = kChain + kChainRecords * kApart + kApart;
  constexpr std::int64_t kSize = 0x7FFF0000;
  const std::int64_t regions = (kSize - kGrid) / kStep;
  std::vector<Piece> pieces;
  fixture::Sector far;
  far.c = far.h = far.r = far.n = 0xEE;
  far.count = 0xFFFF;
  far.dataLength = static_cast<std::uint16_t>(kApart - 16);
  const Bytes record = recordBytes(far);
  const Bytes header(record.begin(), record.begin() + 16);
  for (std::int64_t k = 0; k < kChainRecords; ++k) pieces.push_back({kChain + k * kApart, header});
  const Bytes region = recordBytes(uniformRecord(0xFF, kRegion));
  for (std::int64_t j = 0; j < regions; ++j) pieces.push_back({kGrid + j * kStep, region});
  // The headers in the hole after grid region 200, beyond every start.
  std::int64_t next = 0;
  headersAround(pieces, kGrid + 200 * kStep + 2 * kRegion, [&](int, int t) -> std::int64_t {
    if (t == 1) return kChain;
    const std::int64_t at = kGrid + (1 + t) * kStep + next * 2654435761LL % (kRegion - 16);
    ++next;
    return at;
  });
  writeSparse(path, pieces, kGrid + regions * kStep);
}

void scattered(const char* path) {
  constexpr std::int64_t kStep = 16 + 0xFFFF;
  constexpr std::int64_t kStarts = kImages * (kTracks - 1);  // 10,432
  constexpr std::int64_t kRun = kStarts + 15;
  constexpr std::int64_t kFirst = 128 * 1024;
  constexpr std::int64_t kMaxTrackRecords = 65535;
  std::vector<Piece> pieces;
  const Bytes run(static_cast<std::size_t>(kRun), 0xFF);
  for (std::int64_t j = 0; j < kMaxTrackRecords; ++j) pieces.push_back({kFirst + j * kStep, run});
  // The headers in the hole after the first run.
  headersAround(pieces, kFirst + kRun + 4096, [&](int k, int t) -> std::int64_t {
    return kFirst + k * (kTracks - 1) + (t - 1);
  });
  writeSparse(path, pieces, kFirst + kMaxTrackRecords * kStep);
}

// The file of one image followed by images 1 to 63, headers alone whose
// tracks are image 0's.
Bytes sharedByAll(Bytes file, const std::string& name) {
  std::vector<std::int64_t> starts;
  for (int t = 1; t < kTracks; ++t) starts.push_back(le32(file, 0x20 + 4 * t));
  const std::int64_t directory = le32(file, 0x20);
  put32(file, 0x1C, static_cast<std::uint32_t>(file.size()));
  for (int k = 1; k < kImages; ++k) {
    const std::int64_t base = static_cast<std::int64_t>(file.size());
    std::uint32_t size = k + 1 < kImages ? static_cast<std::uint32_t>(kHeader) : 0x7FFFFFFFu;
    Bytes header = headerAt(base, size, directory, starts, name + " " + std::to_string(k));
    file.insert(file.end(), header.begin(), header.end());
  }
  return file;
}

Bytes dotdot() {
  fixture::LayoutDisk disk("DOTDOT");
  for (int e = 0; e < kEntries; ++e) disk.entry("..", 5, 5 * kTracks - 1);
  disk.formatTracksUpTo(kTracks - 1);
  return sharedByAll(fixture::build(disk.image()), "DOTDOT");
}

void uniform(const char* path) { everyPosition(path, 0x28, 0x2828); }

void everypos(const char* path) { everyPosition(path, 0x08, 1500); }

// One disk whose 48 entries span clusters 5 to 819: track 0 holds the
// directory sectors 3 to 5, every data track five records, and 63 more
// images are headers alone leading to the same tracks. Cluster k is sector
// k % 5 + 1 of track k / 5; clusterThere says whether it holds its 1,024
// bytes, and otherIds whether the records of the clusters that do not
// carry the sector's ID (else they do, with no data).
Bytes sharedSpans(const std::function<bool(int)>& clusterThere, bool otherIds) {
  fixture::Image disk;
  disk.name = "SPANS";
  disk.track(0).sectors = directoryTrack(0, 5 * kTracks - 5);
  for (int t = 1; t < kTracks; ++t) {
    fixture::Track& track = disk.track(t);
    for (int r = 1; r <= 5; ++r) {
      const int k = 5 * t + r - 1;
      const auto c = static_cast<std::uint8_t>(t / 2);
      const auto h = static_cast<std::uint8_t>(t % 2);
      if (clusterThere(k)) {
        track.add(c, h, static_cast<std::uint8_t>(r), 3, fixture::pattern(static_cast<std::uint32_t>(k), 1024));
      } else {
        track.add(c, h, static_cast<std::uint8_t>(r), otherIds ? 0 : 3, {});
      }
    }
  }
  return sharedByAll(fixture::build(disk), "SPANS");
}

// listfull's disk with its sectors far apart: every record holds
// kFarData bytes of data, of which a run reads the first 1,024, and every
// track is followed by kFarPadding bytes that no walk reaches (a record
// after the five whose count fields end the walk there), so that the 6.6 MB
// file is three times the reader's block and any two sectors lie more
// than a cluster apart.
constexpr std::size_t kFarData = 6 * 1024;
constexpr std::size_t kFarPadding = 9 * 1024 + 512;

Bytes farSectors() {
  fixture::Image disk;
  disk.name = "FAR";
  disk.track(0).sectors = directoryTrack(0, 5 * kTracks - 5);
  for (int t = 1; t < kTracks; ++t) {
    fixture::Track& track = disk.track(t);
    for (int r = 1; r <= 5; ++r) {
      const int k = 5 * t + r - 1;
      Bytes data = fixture::pattern(static_cast<std::uint32_t>(k), kFarData);
      track.sectors.push_back(fixture::record(static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(t % 2),
                                              static_cast<std::uint8_t>(r), 3, std::move(data), 5));
    }
    track.sectors.push_back(fixture::record(0xEE, 0xEE, 0xEE, 0xEE, Bytes(kFarPadding - 16, 0), 5));
  }
  return sharedByAll(fixture::build(disk), "FAR");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  const char* modes[] = {"small",   "large",    "dense",       "firsts",    "farchain", "scattered",
                         "dotdot",  "uniform",  "everypos",    "listmissing", "listempty", "listfull",
                         "farsectors"};
  if (std::find(std::begin(modes), std::end(modes), mode) == std::end(modes)) {
    std::fprintf(stderr,
                 "usage: %s small|large|dense|firsts|farchain|scattered|dotdot|uniform|everypos|"
                 "listmissing|listempty|listfull|farsectors output.d88\n",
                 argv[0]);
    return 1;
  }
  try {
    if (mode == "small") {
      fixture::writeFile(argv[2], fixture::smallWorstCase());
    } else if (mode == "large") {
      large(argv[2]);
    } else if (mode == "firsts") {
      fixture::writeFile(argv[2], firsts());
    } else if (mode == "dense") {
      dense(argv[2]);
    } else if (mode == "farchain") {
      farchain(argv[2]);
    } else if (mode == "scattered") {
      scattered(argv[2]);
    } else if (mode == "dotdot") {
      fixture::writeFile(argv[2], dotdot());
    } else if (mode == "uniform") {
      uniform(argv[2]);
    } else if (mode == "everypos") {
      everypos(argv[2]);
    } else if (mode == "listmissing") {
      fixture::writeFile(argv[2], sharedSpans([](int k) { return k == 5; }, true));
    } else if (mode == "listempty") {
      fixture::writeFile(argv[2], sharedSpans([](int k) { return k == 5; }, false));
    } else if (mode == "farsectors") {
      fixture::writeFile(argv[2], farSectors());
    } else {
      fixture::writeFile(argv[2], sharedSpans([](int) { return true; }, false));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
