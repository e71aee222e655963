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
