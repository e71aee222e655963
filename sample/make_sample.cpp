// Writes the bundled sample: a D88 file of two disks of the tool's layout
// holding a few text and binary files.
#include <cstdio>
#include <string>

#include "fixture/d88_builder.h"

using fixture::LayoutDisk;
using fixture::pattern;
using fixture::text;

int main(int argc, char** argv) {
  // The program name is counted too, so argc must be 2: anything but one output path prints the
  // usage and exits with 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s output.d88\n", argv[0]);
    return 1;
  }
  std::string basic = "10 PRINT \"HELLO, WORLD\"\r\n20 GOTO 10\r\n";
  std::string readme =
      "SAMPLE DISK FOR D88UNPACK\r\n"
      "Two disks, a handful of files.\r\n";
  fixture::Image one = LayoutDisk("SAMPLE DISK 1")
                           .file("README.TXT", 10, text(readme))
                           .file("HELLO.BAS", 11, text(basic))
                           .file("TITLE.BIN", 12, pattern(7, 3 * 1024))
                           .endMarker()
                           .image();
  std::string memo;
  // The 60 lines come to 1251 bytes, more than one cluster of 1024, so MEMO.TXT takes clusters 10
  // and 11 and FONT.DAT can start at 13.
  for (int i = 1; i <= 60; ++i) memo += "LINE " + std::to_string(i) + " OF THE MEMO\r\n";
  // MAP.DAT lies across two tracks: at five clusters a track, 19 is the last of track 3 and 20 the
  // first of track 4.
  fixture::Image two = LayoutDisk("SAMPLE DISK 2")
                           .file("MEMO.TXT", 10, text(memo))
                           .file("FONT.DAT", 13, pattern(8, 2048))
                           .file("MAP.DAT", 19, pattern(9, 2 * 1024))
                           .endMarker()
                           .image();
  try {
    fixture::writeFile(argv[1], fixture::build({one, two}));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
