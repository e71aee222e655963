// Writes the slowest D88 file of at most 2 MiB known for the tool: every
// sector search walks about 78,000 records.
//
//   worst_case output.d88 [images]
//
// Shape:
//  - Image A holds one track, and all 164 entries of its track table point
//    to it. The track is a chain of records: 77,635 empty records (16-byte
//    headers with data length 0 and an ID that is never sought), then the
//    820 1024-byte sectors of clusters 0 to 819 (C, H, R of cluster k on
//    track k / 5), then the directory sectors 3 to 5 of track 0. Every
//    sector search starts again at the chain's first record and walks
//    through all the empty ones.
//  - The count fields never end a walk: a record at position j (from 0)
//    counts 65535 up to j = 65532 and 1 from there on, so that no record's
//    position plus one equals its count, also when the walk starts one
//    record earlier (image B below). A walk therefore goes on to the end of
//    the chain, far past 65,535 records.
//  - The directory has 48 entries, each naming clusters 0 to 65535: every
//    file is read through all 820 clusters and written with 839,680 bytes.
//  - Image B follows A. Its disk size is minus A's size, so the next image
//    starts at 0 again: the chain of images runs A, B, A, B, ... up to 64.
//    All of B's track offsets are minus A's size too, which leads to
//    position 0: A's header, whose disk-name bytes form a record header that
//    skips the rest of A's header and so leads into the same chain.
//
// With images 2 the file ends the chain after B (B's disk size then points
// past 2^31 - 1): 1/32 of the work, for a quick measurement.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "fixture/d88_builder.h"

namespace {

constexpr std::size_t kLimit = 2 * 1024 * 1024;
constexpr std::size_t kHeader = 0x2B0;
constexpr int kClusters = 820;
constexpr int kEntries = 48;

// Count field for the record at position j of the chain (see above).
std::uint16_t countAt(std::size_t j) { return j < 65533 ? 0xFFFF : 1; }

fixture::Bytes build(int images) {
  const std::size_t dataRecords = kClusters * (16 + 1024);
  const std::size_t directoryRecords = 3 * (16 + 256);
  const std::size_t empty = (kLimit - 2 * kHeader - dataRecords - directoryRecords) / 16;

  // A's disk name is read as a record header when B's tracks lead to
  // position 0: an ID that is never sought, count 65535, and a data length
  // of 672 bytes, which ends right at A's first track record (0x2B0).
  std::string name = {'\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', 'W', 'O',
                      'R', 'S', 'T', ' ', 'A', ' ', '\xA0', '\x02'};
  fixture::Image a;
  a.name = name;
  fixture::Track& chain = a.track(0);
  for (std::size_t j = 0; j < empty; ++j) chain.add(0xFE, 0xFE, 0xFE, 0xFE, {});
  for (int k = 0; k < kClusters; ++k) {
    int t = k / 5;
    chain.add(static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(t % 2),
              static_cast<std::uint8_t>(k % 5 + 1), 3, fixture::pattern(static_cast<std::uint32_t>(k), 1024));
  }
  fixture::Bytes directory;
  for (int e = 0; e < kEntries; ++e) {
    char entryName[8];
    std::snprintf(entryName, sizeof entryName, "W%02d", e);
    fixture::Bytes entry = fixture::directoryEntry(entryName, 0, 0xFFFF);
    directory.insert(directory.end(), entry.begin(), entry.end());
  }
  for (int r = 3; r <= 5; ++r) {
    auto from = directory.begin() + 256 * (r - 3);
    chain.add(0, 0, static_cast<std::uint8_t>(r), 1, fixture::Bytes(from, from + 256));
  }
  for (std::size_t j = 0; j < chain.sectors.size(); ++j) chain.sectors[j].count = countAt(j);
  for (int t = 1; t < 164; ++t) a.trackOffsets[t] = static_cast<std::uint32_t>(kHeader);

  std::uint32_t sizeA = static_cast<std::uint32_t>(fixture::build(a).size());
  fixture::Image b;
  b.name = "WORST CASE B";
  b.diskSize = images == 2 ? 0x7FFFFFFFu : 0u - sizeA;
  for (int t = 0; t < 164; ++t) b.trackOffsets[t] = 0u - sizeA;
  return fixture::build({a, b});
}

}  // namespace

int main(int argc, char** argv) {
  int images = argc == 3 ? std::atoi(argv[2]) : 64;
  if ((argc != 2 && argc != 3) || (images != 2 && images != 64)) {
    std::fprintf(stderr, "usage: %s output.d88 [2|64]\n", argv[0]);
    return 1;
  }
  try {
    fixture::Bytes bytes = build(images);
    if (bytes.size() > kLimit) {
      std::fprintf(stderr, "the file would have %zu bytes\n", bytes.size());
      return 1;
    }
    fixture::writeFile(argv[1], bytes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
