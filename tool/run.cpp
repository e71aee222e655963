#include "tool/run.h"

#include <cstdint>
#include <cstring>

#include "host/host.h"
#include "tool/disk_directory.h"

namespace tool {

namespace {

std::uint8_t directoryBlock[kDirectoryBlockSize];

// "ファイルをオープンできません." in Shift_JIS, the encoding in which the
// tool holds its one Japanese message.
const char kOpenFailure[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76"
    "\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\n";

void writeUsage(const char* program) {
  std::fprintf(stderr, "Usage: %s [d88file]\n", program);
  std::fputs("       -d : not make sub directory\n", stderr);
}

}  // namespace

int runExtraction(int argc, char** argv, d88::D88Image& image) {
  int arguments = argc - 1;
  if (arguments < 1 || arguments > 3) {
    writeUsage(argc > 0 && argv[0] != nullptr ? argv[0] : "d88unpack");
    return kExitUsage;
  }
  bool subFolders = !(arguments == 2 && std::strcmp(argv[2], "-d") == 0);

  if (!image.open(argv[1])) {
    std::fputs(kOpenFailure, stderr);
    return kExitUsage;
  }
  if (subFolders) {
    host::ErrorCode error = host::saveStartFolder();
    if (error != 0) {
      std::fprintf(stderr, "d88unpack: cannot hold on to the working directory: %s\n",
                   host::errorText(error));
      return kExitNotWritten;
    }
  }

  std::int32_t failures = 0;
  std::int32_t count = image.imageCount();
  for (std::int32_t i = 0; i < count; ++i) {
    image.selectImage(i);
    image.setSectorRange(1, 16);
    std::int32_t got = image.readRun(0, 0, 0, 3, 1, directoryBlock, kDirectoryBlockSize);
    // A disk whose directory cannot be read (blank, or formatted another
    // way) has nothing to unpack; the disks after it still do.
    if (got == 0) continue;

    char folderName[16];
    std::snprintf(folderName, sizeof folderName, "%03d", static_cast<int>(i));
    OutputFolder folder{"", true, stderr};
    if (subFolders) {
      folder.name = folderName;
      host::ErrorCode error = host::makeAndEnterFolder(folderName);
      if (error != 0) {
        std::fprintf(stderr, "d88unpack: cannot enter directory %s: %s\n", folderName,
                     host::errorText(error));
        folder.usable = false;
        ++failures;
      }
      std::fprintf(stdout, "\n[%s] -> %s\n", image.diskName(), folderName);
    }

    image.setSectorRange(1, 5);
    failures += listImageDirectory(image, directoryBlock, got, folder, stdout);

    if (subFolders) {
      // Back to the folder the run started in, by the handle taken at the
      // start: a numbered folder that links elsewhere cannot move the run.
      host::ErrorCode error = host::returnToStart();
      if (error != 0) {
        std::fprintf(stderr, "d88unpack: cannot return to the working directory: %s\n",
                     host::errorText(error));
        return kExitNotWritten;
      }
    }
  }
  return failures > 0 ? kExitNotWritten : kExitOk;
}

}  // namespace tool
