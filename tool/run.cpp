#include "tool/run.h"

#include <cstdint>
#include <cstdio>

#include "host/host.h"
#include "tool/command_line.h"
#include "tool/disk_directory.h"

#ifndef D88UNPACK_VERSION
#define D88UNPACK_VERSION "unknown"
#endif

namespace tool {

namespace {

DirectoryBlock directoryBlock;
WrittenFiles writtenFiles;

// The only searches the run makes: the directory sectors 3 to 5 of track 0
// (256 bytes), and the five 1024-byte sectors of every track, cluster k
// being sector k % 5 + 1 of track k / 5 at C = track / 2, H = track % 2. A
// hostile file then costs the reader no more memory however many records
// its tracks hold.
void nameSearches(d88::D88Image& image) {
  image.forgetSoughtIds();
  for (std::int32_t r = 3; r <= 5; ++r) image.addSoughtId(0, 0, 0, r, 1);
  for (std::int32_t t = 0; t < d88::D88Image::kTrackCount; ++t) {
    for (std::int32_t r = 1; r <= 5; ++r) image.addSoughtId(t, t / 2, t % 2, r, 3);
  }
}

int unpack(const CommandLine& line, d88::D88Image& image, Report& report) {
  if (!image.open(line.path)) {
    report.openFailure(line.path, image.openError());
    return kExitUsage;
  }
  report.setInput(line.path);
  report.readFailure(image.readError());
  std::int32_t count = image.imageCount();
  if (count == 0) {
    report.message().add(line.path).add(": no disk image in this file");
    report.sendDamage();
    return report.finish();
  }

  bool writes = !line.listOnly;
  if (line.output != nullptr && writes) {
    host::ErrorCode error = host::makeAndEnterPath(line.output);
    if (error != 0) {
      report.message().add("cannot enter directory ").add(line.output).add(": ").add(host::errorText(error));
      report.sendFailure();
      return report.finish();
    }
  }
  bool subFolders = line.subFolders;
  if (subFolders && writes) {
    host::ErrorCode error = host::saveStartFolder();
    if (error != 0) {
      report.message().add("cannot hold on to the working directory: ").add(host::errorText(error));
      report.sendFailure();
      return report.finish();
    }
  }

  nameSearches(image);
  writtenFiles.clear();
  for (std::int32_t i = 0; i < count; ++i) {
    image.selectImage(i);
    bool there = readDirectoryBlock(image, directoryBlock);
    report.readFailure(image.readError());
    char number[16];
    std::snprintf(number, sizeof number, "%03d", static_cast<int>(i));
    // A disk whose directory cannot be read (blank, or formatted another
    // way) has nothing to unpack; the disks after it still do.
    if (!there) {
      report.message().add("image ").add(number).add(": no directory on track 0, disk skipped");
      report.sendDamage();
      continue;
    }

    OutputFolder folder{subFolders ? number : "", number, true, writes, &writtenFiles};
    if (subFolders) {
      if (writes) {
        host::ErrorCode error = host::makeAndEnterFolder(number);
        if (error != 0) {
          report.message().add("cannot enter directory ").add(number).add(": ").add(host::errorText(error));
          report.sendFailure();
          folder.usable = false;
        }
      }
      report.listingLine().add("\n[").name(image.diskName()).add("] -> ").add(number).add("\n");
      report.sendListingLine();
    }

    image.setSectorRange(1, 5);
    listImageDirectory(image, directoryBlock, folder, report);

    if (subFolders && writes) {
      // Back to the folder the run started in, by the handle taken at the
      // start: a numbered folder that links elsewhere cannot move the run.
      host::ErrorCode error = host::returnToStart();
      if (error != 0) {
        report.message().add("cannot return to the working directory: ").add(host::errorText(error));
        report.sendFailure();
        return report.finish();
      }
    }
  }
  if (image.moreImages()) {
    report.message().add(line.path).add(": more than 64 images, the rest are not read");
    report.sendDamage();
  }
  return report.finish();
}

}  // namespace

int runExtraction(int argc, char** argv, d88::D88Image& image, std::FILE* listing, std::FILE* errors) {
  Report report(listing, errors);
  CommandLine line = parseCommandLine(argc, argv);
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "d88unpack";
  switch (line.action) {
    case CommandLine::Action::Help:
      report.listingText(kHelpText);
      return report.finish();
    case CommandLine::Action::Version:
      report.listingText("d88unpack " D88UNPACK_VERSION "\n");
      return report.finish();
    case CommandLine::Action::BadOption:
      report.message().add(line.problem).add(line.option);
      report.sendNote();
      writeUsage(errors, program);
      return kExitUsage;
    case CommandLine::Action::Usage:
      writeUsage(errors, program);
      return kExitUsage;
    case CommandLine::Action::Unpack:
      break;
  }
  return unpack(line, image, report);
}

}  // namespace tool
