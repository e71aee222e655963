// Writes the D88 files that the browser test opens in the page, into a
// folder:
//
//   make_web_fixtures FOLDER SAMPLE.d88     the small files (below)
//   make_web_fixtures --large FILE.d88      a file of more than 100 MB
//
// sample.d88    the bundled sample, copied as it is
// damaged.d88   two disks: clusters that did not arrive whole, refused
//               names, a shared cluster, a cut entry, an incomplete
//               directory, and a name in both disks (a -d run replaces it)
// hostile.d88   names and disk names that are markup, quotes, control
//               bytes and bytes that do not decode as Shift_JIS
// notd88.d88    text, no D88 file
// empty.d88     no byte at all
// toobig.d88    64 disks of 48 entries that each name clusters 5 to 819,
//               of which only track 1 is there: 614 KB that make 2.56 GB
//               of files
// and two files whose names are markup, which the page shows and the
// tool's messages hold: the hostile disks again, and text again.
//
// The large file holds 64 disks whose every data track carries, beside its
// five sectors of clusters, five more 1024-byte sectors that nothing names.
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture/d88_builder.h"

using fixture::Bytes;
using fixture::Image;
using fixture::LayoutDisk;
using fixture::pattern;
using fixture::text;

namespace {

Bytes readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Disk 0, of the entries' own problems (cluster k lies on track k / 5,
// sector k % 5 + 1):
//   GAP     5..7   cluster 6 gone               incomplete, missing 6
//   OK.TXT  8      whole                        cluster 8 shared with DUP
//   DUP     8..9   whole
//   BACK    12..11 last before first            no file
//   LONG    20..24 clusters 21, 23 and 24 gone  missing 21 and 23-24
//   a/b     30..31 not a plain name             no file: unread
//   ..      33     not a plain name             no file: unread
//   GONE    40..41 first cluster gone           no file: unread
// Disk 1, whose directory sector 4 is gone and which has no end marker:
//   C.TXT   5      whole
//   OK.TXT  6      whole, other bytes than disk 0's
//   BIG     10..900 cut to the 810 clusters up to 819
Image damagedDisk() {
  Image image = LayoutDisk("DAMAGED DISK")
                    .entry("GAP", 5, 7)
                    .file("OK.TXT", 8, text("THE FIRST DISK'S OK.TXT\r\n"))
                    .entry("DUP", 8, 9)
                    .entry("BACK", 12, 11)
                    .entry("LONG", 20, 24)
                    .entry("a/b", 30, 31)
                    .entry("..", 33, 33)
                    .entry("GONE", 40, 41)
                    .cluster(5, pattern(1, 1024))
                    .cluster(7, pattern(2, 1024))
                    .cluster(9, pattern(3, 1024))
                    .cluster(20, pattern(4, 1024))
                    .cluster(22, pattern(5, 1024))
                    .cluster(41, pattern(6, 1024))
                    .endMarker()
                    .formatTracksUpTo(9)
                    .image();
  image.track(1).remove(2);  // cluster 6
  image.track(4).remove(2);  // cluster 21
  image.track(4).remove(4);  // cluster 23
  image.track(4).remove(5);  // cluster 24
  image.track(8).remove(1);  // cluster 40
  return image;
}

Image cutDirectoryDisk() {
  Image image = LayoutDisk("CUT DIRECTORY")
                    .file("C.TXT", 5, pattern(7, 700))
                    .file("OK.TXT", 6, text("THE SECOND DISK'S OK.TXT\r\n"))
                    .entry("BIG", 10, 900)
                    .formatTracksUpTo(163)
                    .image();
  image.track(0).remove(4);
  return image;
}

// Markup that would run a script or make an element if a page made HTML of
// it (the test page defines p(), which sets a flag), quotes, control bytes
// and bytes that do not decode. Names hold 12 bytes, disk names 16.
std::vector<Image> hostileDisks() {
  std::vector<Image> disks;
  disks.push_back(LayoutDisk("<svg onload=p()>")
                      .file("<img src=x>", 5, text("img\r\n"))
                      .file("\"'&<>;`", 6, text("quotes\r\n"))
                      .file("\"><script>", 7, text("script\r\n"))
                      .file("&lt;b&gt;", 8, text("entity\r\n"))
                      .file("<i>X</i>", 9, text("slash\r\n"))
                      .endMarker()
                      .image());
  disks.push_back(LayoutDisk("<img src=x>&amp;")
                      .file("\x01\x1b[31mRED\x7f", 5, text("controls\r\n"))
                      .file("\x81\x20" "BAD.TXT", 6, text("does not decode\r\n"))
                      .file("\x83\x5C.BIN", 7, text("so\r\n"))
                      .endMarker()
                      .image());
  disks.push_back(LayoutDisk("\x1b[2J\x07\x01\x81\x20\xfd\xfe\xff").file("PLAIN.TXT", 5, text("plain\r\n")).endMarker().image());
  return disks;
}

std::vector<Image> tooBigDisks() {
  std::vector<Image> disks;
  for (int d = 0; d < 64; ++d) {
    char name[17];
    std::snprintf(name, sizeof name, "TOO BIG %02d", d);
    LayoutDisk disk(name);
    for (int e = 0; e < 48; ++e) {
      char entry[13];
      std::snprintf(entry, sizeof entry, "ALL%02d.BIN", e);
      disk.entry(entry, 5, 819);
    }
    disks.push_back(disk.formatTracksUpTo(1).image());
  }
  return disks;
}

// 64 disks of 8 files each, every data track formatted, with five sectors
// 6 to 10 after the five of the clusters on every data track.
Bytes largeFile() {
  std::vector<Image> disks;
  for (int d = 0; d < 64; ++d) {
    char name[17];
    std::snprintf(name, sizeof name, "LARGE DISK %02d", d);
    LayoutDisk disk(name);
    for (int f = 0; f < 8; ++f) {
      char file[13];
      std::snprintf(file, sizeof file, "PART%02d.BIN", f);
      disk.file(file, 5 + 100 * f, pattern(static_cast<std::uint32_t>(d * 8 + f), 1024 * (1 + f * 12) - 100));
    }
    Image image = disk.endMarker().formatTracksUpTo(163).image();
    for (int t = 1; t <= 163; ++t) {
      for (int r = 6; r <= 10; ++r) {
        image.track(t).add(static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(t % 2),
                           static_cast<std::uint8_t>(r), 3, pattern(static_cast<std::uint32_t>(t * 16 + r), 1024));
      }
    }
    disks.push_back(std::move(image));
  }
  return fixture::build(disks);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "--large") == 0) {
      fixture::writeFile(argv[2], largeFile());
      return 0;
    }
    if (argc != 3) {
      std::fprintf(stderr, "usage: %s FOLDER SAMPLE.d88 | %s --large FILE.d88\n", argv[0], argv[0]);
      return 1;
    }
    const std::string folder = argv[1];
    fixture::writeFile(folder + "/sample.d88", readWhole(argv[2]));
    fixture::writeFile(folder + "/damaged.d88", fixture::build({damagedDisk(), cutDirectoryDisk()}));
    fixture::writeFile(folder + "/hostile.d88", fixture::build(hostileDisks()));
    fixture::writeFile(folder + "/notd88.d88",
                       text("This is a text file, no D88 file: it holds no disk image.\n"));
    fixture::writeFile(folder + "/empty.d88", Bytes());
    fixture::writeFile(folder + "/toobig.d88", fixture::build(tooBigDisks()));
    fixture::writeFile(folder + "/<img src=x onerror=window.__pwned=1>.d88", fixture::build(hostileDisks()));
    fixture::writeFile(folder + "/\"><img src=x onerror=window.__pwned=1>.d88", text("no D88 file\n"));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
