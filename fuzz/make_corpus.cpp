// Writes the seed corpus of the fuzz target into a folder: D88 files made by
// the fixture builder, one for each kind of disk and damage the tests know.
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fixture/d88_builder.h"

using fixture::Bytes;
using fixture::Image;
using fixture::LayoutDisk;
using fixture::pattern;
using fixture::text;

namespace {

Image normalDisk(const std::string& name) {
  return LayoutDisk(name)
      .file("README.TXT", 10, text("A SMALL TEXT FILE\r\n"))
      .file("GAME.BIN", 13, pattern(1, 3000))
      .file("DATA.BIN", 19, pattern(2, 2048))
      .endMarker()
      .image();
}

// The offset of a track's first record in a built one-image D88 file.
std::size_t trackStart(const Bytes& d88, int track) {
  std::size_t at = 0x20 + 4 * static_cast<std::size_t>(track);
  return d88[at] | d88[at + 1] << 8 | d88[at + 2] << 16 | static_cast<std::size_t>(d88[at + 3]) << 24;
}

void put32(Bytes& d88, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) d88[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A record header of no data: ID, count and data length as given.
Bytes filler(std::uint8_t id, std::uint16_t count, std::uint16_t dataLength = 0) {
  Bytes h(16, 0);
  h[0] = h[1] = h[2] = h[3] = id;
  h[4] = static_cast<std::uint8_t>(count);
  h[5] = static_cast<std::uint8_t>(count >> 8);
  h[14] = static_cast<std::uint8_t>(dataLength);
  h[15] = static_cast<std::uint8_t>(dataLength >> 8);
  return h;
}

// Headers alone appended to a file, each image's 164 tracks starting where
// startOf(image, track) says (absolute positions, -1 for absent); the last
// one's disk size ends the chain of images.
void appendHeaders(Bytes& d88, int images, const std::function<std::int64_t(int, int)>& startOf) {
  for (int k = 1; k <= images; ++k) {
    Image header;
    header.name = "SHARED " + std::to_string(k);
    header.diskSize = k < images ? 0x2B0u : 0x7FFFFFFFu;
    Bytes bytes = fixture::build(header);
    const std::int64_t base = static_cast<std::int64_t>(d88.size());
    for (int t = 0; t < 164; ++t) {
      std::int64_t at = startOf(k, t);
      put32(bytes, 0x20 + 4 * static_cast<std::size_t>(t), at < 0 ? 0u : static_cast<std::uint32_t>(at - base));
    }
    d88.insert(d88.end(), bytes.begin(), bytes.end());
  }
}

// The kinds of input that cost the reader most, cut down to 64 KiB: many
// tracks of many images that lead through one chain of records, headers
// that overlap so that chains run through the same bytes without meeting,
// images whose tracks enter each other's chains shifted by a record, and as
// many walks as there are tracks, each running on to the end of the file
// (a chain of 65,535 records needs 1 MiB: here they end with the file).
void worstKinds(std::vector<std::pair<std::string, Bytes>>& out) {
  // One image whose data tracks all lie in one chain: 48 files that span
  // clusters 5 to 49, whose sectors stand among records of no data; 11 more
  // images lead into the same chain from records further on.
  {
    LayoutDisk disk("CHAIN");
    for (int e = 0; e < 48; ++e) disk.entry("F" + std::to_string(e), 5 + e % 8, 49);
    Image image = disk.image();
    auto& chain = image.track(1).sectors;
    for (int t = 1; t <= 9; ++t) {
      for (int r = 1; r <= 5; ++r) {
        for (int k = 0; k < 4; ++k) chain.push_back(fixture::record(0x77, 0x77, 0x77, 0x77, {}, 0xFFFF));
        chain.push_back(fixture::record(static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(t % 2),
                                        static_cast<std::uint8_t>(r), 3, pattern(static_cast<std::uint32_t>(t * 5 + r), 1024),
                                        0xFFFF));
      }
    }
    Bytes d88 = fixture::build(image);
    const std::int64_t first = static_cast<std::int64_t>(trackStart(d88, 1));
    // Every data track of image 0 starts at the chain's start.
    for (int t = 2; t < 164; ++t) put32(d88, 0x20 + 4 * static_cast<std::size_t>(t), static_cast<std::uint32_t>(first));
    appendHeaders(d88, 11, [&](int k, int t) -> std::int64_t {
      if (t == 0) return static_cast<std::int64_t>(trackStart(d88, 0));
      return first + 16 * ((k * 7 + t) % 4);
    });
    out.push_back({"worst-shared-chain", d88});
  }
  // FF FF 10 00 over and over: every fourth byte is a header (count 65,535,
  // data length 16) whose next header lies 32 bytes on, eight chains that
  // never meet; 16 images whose tracks start all over them.
  {
    LayoutDisk disk("OVERLAP");
    for (int e = 0; e < 48; ++e) disk.entry("F" + std::to_string(e), 5 + e, 5 + e);
    Bytes d88 = fixture::build(disk.image());
    const std::uint8_t kPattern[4] = {0xFF, 0xFF, 0x10, 0x00};
    const std::int64_t data = static_cast<std::int64_t>(d88.size());
    const std::int64_t headers = 16 * 0x2B0;
    while (static_cast<std::int64_t>(d88.size()) < 65536 - headers) d88.push_back(kPattern[(d88.size() - data) % 4]);
    for (int t = 1; t < 164; ++t) put32(d88, 0x20 + 4 * static_cast<std::size_t>(t), static_cast<std::uint32_t>(data + 4 * t));
    put32(d88, 0x1C, static_cast<std::uint32_t>(d88.size()));
    appendHeaders(d88, 15, [&](int k, int t) -> std::int64_t {
      if (t == 0) return static_cast<std::int64_t>(trackStart(d88, 0));
      return data + 4 * ((k * 163 + t) * 7919 % 8192);
    });
    out.push_back({"worst-overlapping-headers", d88});
  }
  // Two copies of one disk; the second's tracks enter the first's one
  // record later (its sectors stand behind a record of no data), so that
  // their walks meet after one record and end at different places.
  {
    LayoutDisk disk("SHIFTED");
    disk.file("A.BIN", 5, pattern(7, 6 * 1024)).file("B.BIN", 12, pattern(8, 3 * 1024)).endMarker();
    Image image = disk.image();
    for (auto& [index, track] : image.tracks) {
      if (index == 0) continue;
      track.sectors.insert(track.sectors.begin(), fixture::record(0, 0, 0, 0, {}, 2));
    }
    Bytes d88 = fixture::build(image);
    Image copy = image;
    copy.name = "SHIFTED 2";
    Bytes second = fixture::build(copy);
    const std::uint32_t size = static_cast<std::uint32_t>(d88.size());
    for (int t = 1; t < 164; ++t) {
      std::size_t at = trackStart(d88, t);
      if (at != 0) put32(second, 0x20 + 4 * static_cast<std::size_t>(t), static_cast<std::uint32_t>(at + 16 - size));
    }
    d88.insert(d88.end(), second.begin(), second.end());
    out.push_back({"worst-shifted-images", d88});
  }
  // As many walks as the file can start: 64 images (63 of them headers
  // alone) whose 10,496 tracks start at different records of one run of
  // records of no data, count 65,535, each walk running on to the end.
  {
    LayoutDisk disk("STARTS");
    for (int e = 0; e < 48; ++e) disk.entry("F" + std::to_string(e), 5 + e, 5 + 8 * e);
    Bytes d88 = fixture::build(disk.image());
    const std::int64_t data = static_cast<std::int64_t>(d88.size());
    const std::int64_t headers = 63 * 0x2B0;
    for (std::uint32_t k = 0; static_cast<std::int64_t>(d88.size()) + 16 <= 65536 - headers; ++k) {
      Bytes h = filler(static_cast<std::uint8_t>(k), 0xFFFF);
      d88.insert(d88.end(), h.begin(), h.end());
    }
    const std::int64_t records = (static_cast<std::int64_t>(d88.size()) - data) / 16;
    for (int t = 1; t < 164; ++t) put32(d88, 0x20 + 4 * static_cast<std::size_t>(t), static_cast<std::uint32_t>(data + 16 * (t % records)));
    put32(d88, 0x1C, static_cast<std::uint32_t>(d88.size()));
    appendHeaders(d88, 63, [&](int k, int t) -> std::int64_t {
      if (t == 0) return static_cast<std::int64_t>(trackStart(d88, 0));
      return data + 16 * ((k * 164 + t) % records);
    });
    out.push_back({"worst-record-limit", d88});
  }
  // Searches that settle in thousands: 64 images whose 10,496 tracks start
  // at different records of one run of records of no data that hold the
  // sectors of every track in turn, so that walks read the sectors they
  // seek, meet, and hand on what they have not found yet.
  {
    LayoutDisk disk("SETTLING");
    for (int e = 0; e < 48; ++e) disk.entry("F" + std::to_string(e), 5 + e * 17 % 815, 5 + e * 17 % 815);
    Bytes d88 = fixture::build(disk.image());
    const std::int64_t data = static_cast<std::int64_t>(d88.size());
    const std::int64_t headers = 63 * 0x2B0;
    for (std::uint32_t k = 0; static_cast<std::int64_t>(d88.size()) + 16 <= 65536 - headers; ++k) {
      const std::uint32_t t = 1 + k / 5 % 163;
      Bytes h = filler(0, 0xFFFF);
      h[0] = static_cast<std::uint8_t>(t / 2);
      h[1] = static_cast<std::uint8_t>(t % 2);
      h[2] = static_cast<std::uint8_t>(k % 5 + 1);
      h[3] = 3;
      d88.insert(d88.end(), h.begin(), h.end());
    }
    const std::int64_t records = (static_cast<std::int64_t>(d88.size()) - data) / 16;
    for (int t = 1; t < 164; ++t) put32(d88, 0x20 + 4 * static_cast<std::size_t>(t), static_cast<std::uint32_t>(data + 16 * (5 * t % records)));
    put32(d88, 0x1C, static_cast<std::uint32_t>(d88.size()));
    appendHeaders(d88, 63, [&](int k, int t) -> std::int64_t {
      if (t == 0) return static_cast<std::int64_t>(trackStart(d88, 0));
      return data + 16 * ((k * 7 + 5 * t) % records);
    });
    out.push_back({"worst-settling", d88});
  }
  // A track that holds sector 1 first and fourth, which a track of a second
  // image enters at its second record: that walk meets the first after the
  // first's search for sector 1 is settled, and finds the fourth record.
  {
    LayoutDisk disk("AGAIN");
    disk.file("A", 5, pattern(21, 1024)).file("B", 6, pattern(22, 4096)).endMarker();
    Image image = disk.image();
    auto& chain = image.track(1).sectors;
    chain.insert(chain.begin() + 3, fixture::record(0, 1, 1, 3, pattern(23, 1024)));
    for (auto& r : chain) r.count = 0xFFFF;
    Bytes d88 = fixture::build(image);
    Image second = disk.image();
    second.name = "ENTERS LATER";
    Bytes more = fixture::build(second);
    const std::uint32_t base = static_cast<std::uint32_t>(d88.size());
    put32(more, 0x20 + 4, static_cast<std::uint32_t>(trackStart(d88, 1) + 16 + 1024 - base));
    d88.insert(d88.end(), more.begin(), more.end());
    out.push_back({"settled-again", d88});
  }
  // Tracks of many records of no data, each with an ID of its own, ahead of
  // their five sectors, and files that span them all.
  {
    LayoutDisk disk("DENSE");
    for (int e = 0; e < 48; ++e) disk.entry("F" + std::to_string(e), 5, 29);
    Image image = disk.image();
    std::uint32_t id = 0;
    for (int t = 1; t <= 5; ++t) {
      auto& records = image.track(t).sectors;
      records.clear();
      for (int k = 0; k < 400; ++k, ++id) {
        records.push_back(fixture::record(static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), 0, 0xF0, {}));
      }
      for (int r = 1; r <= 5; ++r) {
        records.push_back(fixture::record(static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(t % 2),
                                          static_cast<std::uint8_t>(r), 3, pattern(static_cast<std::uint32_t>(t * 5 + r), 1024)));
      }
    }
    out.push_back({"worst-dense", fixture::build(image)});
  }
}

Bytes damaged(const std::function<void(Image&)>& damage) {
  Image disk = normalDisk("DAMAGED");
  damage(disk);
  return fixture::build(disk);
}

std::vector<std::pair<std::string, Bytes>> seeds() {
  std::vector<std::pair<std::string, Bytes>> out;
  out.push_back({"normal", fixture::build(normalDisk("NORMAL"))});
  out.push_back({"three-images", fixture::build({normalDisk("ONE"), normalDisk("TWO"), normalDisk("THREE")})});

  // Missing, short and long sectors.
  out.push_back({"missing-directory-sector", damaged([](Image& d) { d.track(0).remove(3); })});
  out.push_back({"missing-fourth-directory-sector", damaged([](Image& d) { d.track(0).remove(4); })});
  out.push_back({"missing-data-sector", damaged([](Image& d) { d.track(2).remove(4); })});
  out.push_back({"short-sector", damaged([](Image& d) { d.track(2).sector(5).data.resize(512); })});
  out.push_back({"long-sector", damaged([](Image& d) { d.track(2).sector(4).data.resize(2048, 0x55); })});
  out.push_back({"data-length-zero", damaged([](Image& d) { d.track(2).sector(4).dataLength = 0; })});
  out.push_back({"data-length-largest", damaged([](Image& d) { d.track(2).sector(1).dataLength = 0xFFFF; })});

  // Count fields.
  out.push_back({"count-zero", damaged([](Image& d) { d.track(2).sector(1).count = 0; })});
  out.push_back({"count-largest", damaged([](Image& d) {
                   for (auto& s : d.track(2).sectors) s.count = 0xFFFF;
                 })});
  out.push_back({"count-one", damaged([](Image& d) { d.track(0).sector(1).count = 1; })});

  // Track offsets: negative, past the disk size, past the file, shared.
  out.push_back({"track-offset-negative", damaged([](Image& d) { d.trackOffsets[2] = 0xFFFFFF00u; })});
  out.push_back({"track-offset-past-disk", damaged([](Image& d) { d.trackOffsets[2] = 0x7FFFFFF0u; })});
  out.push_back({"track-offset-shared", damaged([](Image& d) { d.trackOffsets[3] = 0x2B0; })});
  {
    Image disk = normalDisk("PAST END");
    Bytes d88 = fixture::build(disk);
    disk.trackOffsets[3] = static_cast<std::uint32_t>(d88.size() + 4096);
    disk.diskSize = static_cast<std::uint32_t>(d88.size() + 8192);
    out.push_back({"track-offset-past-file", fixture::build(disk)});
  }

  // Disk sizes: zero, negative, smaller than a header, past the file.
  for (const auto& [name, size] : std::vector<std::pair<std::string, std::uint32_t>>{
           {"disk-size-zero", 0}, {"disk-size-negative", 0xFFFFF000u}, {"disk-size-small", 100},
           {"disk-size-largest", 0x7FFFFFFFu}}) {
    Image first = normalDisk("FIRST");
    first.diskSize = size;
    out.push_back({name, fixture::build({first, normalDisk("SECOND")})});
  }
  // Zeros after the last image, and a header of disk size 0 after it.
  {
    Bytes d88 = fixture::build(normalDisk("PADDED"));
    d88.resize(d88.size() + 4096, 0);
    out.push_back({"padded", d88});
    Image last = normalDisk("LAST");
    last.diskSize = 0;
    out.push_back({"disk-size-zero-second", fixture::build({normalDisk("FIRST"), last})});
  }

  // A truncated file: the D88 file ends inside a sector of GAME.BIN.
  {
    Bytes d88 = fixture::build(normalDisk("CUT"));
    d88.resize(trackStart(d88, 2) + 3 * (16 + 1024) + 16 + 100);
    out.push_back({"truncated", d88});
  }

  // Names that try to leave the folder, and odd directory entries.
  out.push_back({"hostile-names",
                 fixture::build(LayoutDisk("../../etc")
                                    .entry("..", 10, 10)
                                    .entry("../x", 10, 10)
                                    .entry("a/b", 10, 10)
                                    .entry("/etc/x", 10, 10)
                                    .entry(".", 10, 10)
                                    .entry("", 10, 10)
                                    .file("OK.TXT", 10, text("ok"))
                                    .rawEntry(Bytes(16, 0xFF))
                                    .entry("BACK", 12, 10)
                                    .entry("FAR", 820, 820)
                                    .endMarker()
                                    .image())});
  // Shift_JIS names: kanji with trail bytes 5C and 7C, half-width katakana,
  // the extensions, and bytes that do not decode (a lone lead byte, A0,
  // FD-FF, 80, an 8-bit CSI).
  out.push_back({"shift-jis-names",
                 fixture::build(LayoutDisk("\x93\xFA\x96\x7B\x8C\xEA\x83\x66\x83\x42\x83\x58\x83\x4E")
                                    .file("\x83\x5C.BIN", 10, text("so"))
                                    .file("\x95\x5C\x8E\xA6\x83\x7C", 11, text("kanji"))
                                    .file("\xB9\xDE\xB0\xD1", 12, text("kana"))
                                    .file("\x87\x40\xFA\x40\xF0\x40", 13, text("extensions"))
                                    .file("END\x83", 14, text("lead"))
                                    .file("\xA0\xFD\xFE\xFF\x80", 15, text("single"))
                                    .file("X\x9B\xC2\x9B", 16, text("csi"))
                                    .file("\x8A\xBF\x8E\x9A\x95\x5C\x8E\xA6\x8A\xBF" "A", 17, text("wide"))
                                    .endMarker()
                                    .image())});
  // One name thrice on a disk: each later file replaces the one before.
  out.push_back({"same-name-thrice", fixture::build(LayoutDisk("TWINS")
                                                        .file("TWIN", 10, text("one"))
                                                        .file("TWIN", 11, text("two"))
                                                        .file("TWIN", 12, text("three"))
                                                        .endMarker()
                                                        .image())});
  {
    // 48 entries each declaring the largest size.
    LayoutDisk disk("LARGEST");
    disk.file("FIRST", 5, pattern(3, 1024));
    for (int e = 1; e < 48; ++e) disk.entry("BIG" + std::to_string(e), 5, 0xFFFF);
    out.push_back({"largest-sizes", fixture::build(disk.image())});
  }
  worstKinds(out);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 1;
  }
  try {
    for (const auto& [name, bytes] : seeds()) fixture::writeFile(std::string(argv[1]) + "/" + name + ".d88", bytes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
