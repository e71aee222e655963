// Writes the benchmark D88 file: 64 full disks of the tool's layout, each
// with 48 files (3,072 in all) of text and binary content in varied sizes
// that together fill most of the disk's data clusters.
//
//   make_bench output.d88 [disks]
//
// disks (default 64) makes a smaller file of the same kind, for a quick check.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "fixture/d88_builder.h"

namespace {

constexpr int kDisks = 64;
constexpr int kFilesPerDisk = 48;
// Cluster 5 is sector 1 of track 1, the first data sector; the last track
// index, 163, ends with cluster 819.
constexpr int kFirstDataCluster = 5;
constexpr int kClusterCount = 820;
constexpr int kDataClusters = kClusterCount - kFirstDataCluster;

// Small deterministic generator, so that every run writes the same file.
struct Random {
  std::uint32_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  int below(int bound) { return static_cast<int>(next() % static_cast<std::uint32_t>(bound)); }
};

const char* const kTextWords[] = {"PRINT", "GOTO", "GOSUB", "RETURN", "FOR", "NEXT", "IF",
                                  "THEN", "LOCATE", "COLOR", "DATA", "READ", "CLS", "INPUT",
                                  "SCREEN", "LINE", "CIRCLE", "PAINT", "PLAY", "BEEP"};

// Text of the given length that reads like a BASIC listing: CR LF lines of
// varied length.
fixture::Bytes textContent(Random& random, std::size_t bytes) {
  std::string s;
  int line = 10;
  while (s.size() < bytes) {
    s += std::to_string(line) + " ";
    line += 10;
    int words = 1 + random.below(8);
    for (int w = 0; w < words; ++w) {
      s += kTextWords[random.below(static_cast<int>(sizeof kTextWords / sizeof kTextWords[0]))];
      s += w + 1 < words ? " " : "";
      if (random.below(3) == 0) s += " \"" + std::to_string(random.next() % 1000) + "\"";
    }
    s += "\r\n";
  }
  s.resize(bytes);
  return fixture::text(s);
}

// Sizes in clusters of the 48 files of one disk: varied from one cluster to
// several dozen, together using most of the data area, but never all of it.
std::vector<int> clusterSizes(Random& random, int disk) {
  std::vector<int> weights(kFilesPerDisk);
  int weightSum = 0;
  for (int& w : weights) {
    // Mostly small and middling files, now and then a large one.
    w = random.below(6) == 0 ? 20 + random.below(40) : 1 + random.below(16);
    weightSum += w;
  }
  int budget = kDataClusters - 10 - disk % 16;  // 790 .. 805 of 815 clusters
  std::vector<int> sizes(kFilesPerDisk);
  int used = 0;
  for (int f = 0; f < kFilesPerDisk; ++f) {
    sizes[f] = weights[f] * budget / weightSum;
    if (sizes[f] < 1) sizes[f] = 1;
    used += sizes[f];
  }
  // Rounding down leaves a few clusters over: give them to the first files.
  for (int f = 0; used < budget; f = (f + 1) % kFilesPerDisk, ++used) ++sizes[f];
  return sizes;
}

fixture::Image disk(int index) {
  Random random{0x9E3779B9u ^ static_cast<std::uint32_t>(index * 7919 + 1)};
  char diskName[17];
  std::snprintf(diskName, sizeof diskName, "BENCH DISK %02d", index);
  fixture::LayoutDisk layout(diskName);
  static const char* const kTextKinds[] = {"BAS", "TXT", "DOC"};
  static const char* const kBinaryKinds[] = {"BIN", "DAT", "COM", "FNT"};
  std::vector<int> sizes = clusterSizes(random, index);
  int next = kFirstDataCluster;
  for (int f = 0; f < kFilesPerDisk; ++f) {
    int clusters = sizes[f];
    // Most files end inside their last cluster, as real files do.
    std::size_t bytes = static_cast<std::size_t>(clusters - 1) * 1024 + 1 +
                        static_cast<std::size_t>(random.below(1024));
    bool isText = random.below(5) < 2;
    char name[16];
    std::snprintf(name, sizeof name, "%s%02d.%s", isText ? "MEMO" : "PROG", f,
                  isText ? kTextKinds[random.below(3)] : kBinaryKinds[random.below(4)]);
    fixture::Bytes content = isText ? textContent(random, bytes)
                                    : fixture::pattern(random.next(), bytes);
    layout.file(name, next, content);
    next += clusters;
  }
  // Every track is formatted, the unused clusters at the end included.
  layout.formatTracksUpTo(kClusterCount / 5 - 1);
  return layout.image();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s output.d88 [disks]\n", argv[0]);
    return 1;
  }
  int disks = argc == 3 ? std::atoi(argv[2]) : kDisks;
  if (disks < 1 || disks > kDisks) {
    std::fprintf(stderr, "%s: disks must be 1 to %d\n", argv[0], kDisks);
    return 1;
  }
  try {
    std::vector<fixture::Image> images;
    for (int i = 0; i < disks; ++i) images.push_back(disk(i));
    fixture::writeFile(argv[1], fixture::build(images));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
