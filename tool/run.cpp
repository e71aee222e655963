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

// The image's folder could not be made, entered or put in place: a problem
// of the image, said in the words of the file's own such problem.
void cannotEnter(Report& report, std::int32_t image, const char* folder, host::ErrorCode reason) {
  Problem problem{ProblemKind::CannotEnterDirectory};
  problem.image = image;
  problem.subject = folder;
  problem.reason = reason;
  report.problem(problem);
}

// A problem of the file, about subject.
Problem ofFile(ProblemKind kind, const char* subject = "", host::ErrorCode reason = 0) {
  Problem problem{kind};
  problem.subject = subject;
  problem.reason = reason;
  return problem;
}

// A numbered folder made under a temporary name keeps the names of all the
// files of one directory.
static_assert(kDirectoryEntries <= host::kMaxFilesPerFolder, "every file of a disk can be moved into its folder");

// The end of a run: each --name pattern that picked no entry is named (its
// weight makes the status 1 where nothing worse happened).
void finishSelected(const Selection& selection, Report& report) {
  for (std::size_t k = 0; k < selection.patternCount(); ++k) {
    if (selection.patternMatched(k)) continue;
    report.problem(ofFile(ProblemKind::NoEntryMatches, selection.pattern(k)));
  }
}

// What a numbered folder needs to say about its files that could not be
// moved into a folder of that number that another run made meanwhile.
struct PlacingFiles {
  Report* report;
  std::int32_t image;
  const char* number;
  RunStorage* storage;
};

// A file of the image's folder, told by its tag, its entry's slot.
void notPlaced(void* context, int tag, host::ErrorCode reason) {
  auto& placing = *static_cast<PlacingFiles*>(context);
  diskfs::DiskEntry entry;
  if (diskfs::entryAt(placing.storage->directory, tag, entry) != EntryKind::File) return;
  WrittenFile* file = placing.storage->written.findBySlot(placing.number, tag);
  if (file != nullptr) file->there = false;
  Problem problem{reason == host::kIsInputFile ? ProblemKind::IsInputFile : ProblemKind::CannotWrite};
  problem.image = placing.image;
  problem.slot = tag;
  problem.folder = placing.number;
  problem.name = entry.name;
  problem.reason = reason;
  placing.report->problem(problem);
}

void unpack(CommandLine& line, d88::D88Image& image, RunStorage& storage, Report& report, const char* program) {
  // What the command line ignores is said first.
  for (int k = 0; k < line.ignoredCount; ++k) {
    report.message().given(line.ignored[k])
        .add(": ignored: one D88 file is read per run, and -d must be the only other argument");
    report.sendNote();
  }
  bool opened = line.standardInput ? image.openStandardInput() : image.open(line.path);
  if (!opened) {
    if (image.openError() == host::kInputIsTerminal) {
      report.problem(ofFile(ProblemKind::InputIsTerminal, line.path));
      return;
    }
    report.openFailure(line.path, image.openError());
    // A path that starts with "-" may have been meant as an option; "-"
    // itself is standard input, which no option would have helped.
    if (line.path[0] == '-' && !line.standardInput) writeHelpHint(report, program);
    return;
  }
  report.setInput(line.path);
  report.fileOpened(image.chainEnd(), image.fileLength());
  report.readFailure(image.readError());
  std::int32_t count = image.imageCount();
  Selection& selection = line.selection;
  // Images that are asked for and not there: said before anything else.
  if (selection.highestImage() >= count) {
    for (std::int32_t i = count; i <= selection.highestImage(); ++i) {
      if (!selection.picksImage(i)) continue;
      Problem missing = ofFile(ProblemKind::ImageNotInFile);
      missing.first = i;
      report.problem(missing);
    }
    return;
  }
  // A header of disk size 0 that holds more than zeros is said where the
  // chain ends, after the images before it; zeros are padding, said nothing
  // of. Like the images past the 64th, it is none of those --image picks.
  bool sizeZeroSaid = image.sizeZeroHeader() == d88::D88Image::SizeZeroHeader::Content &&
                      !selection.picksSomeImages();
  if (count == 0) {
    report.problem(ofFile(sizeZeroSaid ? ProblemKind::DiskSizeZero : ProblemKind::NoDiskImage, line.path));
    finishSelected(selection, report);
    return;
  }

  bool writes = !line.listOnly;
  if (line.output != nullptr && writes) {
    host::ErrorCode error = host::makeAndEnterPath(line.output);
    if (error != 0) {
      report.problem(ofFile(ProblemKind::CannotEnterDirectory, line.output, error));
      return;
    }
  }
  bool subFolders = line.subFolders;
  if (subFolders && writes) {
    host::ErrorCode error = host::saveStartFolder();
    if (error != 0) {
      report.problem(ofFile(ProblemKind::CannotHoldWorkingDirectory, "", error));
      return;
    }
  }

  diskfs::nameSearches(image);
  storage.written.clear();
  DirectoryBlock& directoryBlock = storage.directory;
  WrittenFiles& writtenFiles = storage.written;
  for (std::int32_t i = 0; i < count; ++i) {
    // The images not picked are not read: they give no output at all.
    if (!selection.picksImage(i)) continue;
    image.selectImage(i);
    diskfs::DirectoryStatus directory = diskfs::readDirectoryBlock(image, directoryBlock);
    bool there = directory.state != diskfs::DirectoryState::Missing;
    report.readFailure(image.readError());
    char number[16];
    std::snprintf(number, sizeof number, "%03d", static_cast<int>(i));
    report.imageBegins(ImageBegins{i, image.diskName(), directory, image.lastTrack()});
    // A disk whose directory cannot be read (blank, or formatted another
    // way) has nothing to unpack; the disks after it still do.
    if (!there) {
      Problem problem{ProblemKind::NoDirectory};
      problem.image = i;
      report.problem(problem);
      report.imageEnds(false);
      continue;
    }

    // An image of which no entry is picked gets no folder and no header
    // line; what is said about its directory is still said.
    bool picked = picksSomeEntry(directoryBlock, selection);
    OutputFolder folder{subFolders ? number : "", number, true, writes, line.utf8, &writtenFiles};
    if (line.output != nullptr && !writes) folder.output = line.output;
    folder.image = i;
    if (subFolders && picked) {
      if (writes) {
        host::ErrorCode error = host::makeAndEnterFolder(number);
        if (error != 0) {
          cannotEnter(report, i, number, error);
          folder.usable = false;
        }
      }
      report.folderBegins(image.diskName(), number);
    }

    diskfs::useClusterSectors(image);
    listImageDirectory(image, directoryBlock, folder, selection, storage, report);

    if (subFolders && writes && picked) {
      // Back to the folder the run started in, by the handle taken at the
      // start: a numbered folder that links elsewhere cannot move the run.
      host::ErrorCode error = host::returnToStart();
      // A folder that was made for this image under a temporary name takes
      // its number now, whole.
      PlacingFiles placing{&report, i, number, &storage};
      host::ErrorCode placed = host::placeFolder(notPlaced, &placing);
      if (placed != 0) {
        cannotEnter(report, i, number, placed);
      }
      if (error != 0) {
        report.problem(ofFile(ProblemKind::CannotReturnToWorkingDirectory, "", error));
        return;
      }
    }
    report.imageEnds(picked);
  }
  if (sizeZeroSaid) {
    Problem sizeZero = ofFile(ProblemKind::DiskSizeZero, line.path);
    sizeZero.first = count;
    report.problem(sizeZero);
  }
  // The images past the 64th are none of those that --image picks.
  if (image.moreImages() && !selection.picksSomeImages()) {
    report.problem(ofFile(ProblemKind::TooManyImages, line.path));
  }
  finishSelected(selection, report);
}

}  // namespace

int runExtraction(int argc, char** argv, d88::D88Image& image, RunStorage& storage, std::FILE* listing,
                  std::FILE* errors) {
  Report report(listing, errors);
  CommandLine line;
  parseCommandLine(argc, argv, line);
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "d88unpack";
  switch (line.action) {
    case CommandLine::Action::Help:
      report.listingText(kHelpText);
      return report.finish();
    case CommandLine::Action::Version:
      report.listingText("d88unpack " D88UNPACK_VERSION "\n");
      return report.finish();
    case CommandLine::Action::BadOption:
      report.message().add(line.problem).given(line.option);
      report.sendNote();
      writeUsage(report, program);
      return kExitUsage;
    case CommandLine::Action::Usage:
      writeUsage(report, program);
      return kExitUsage;
    case CommandLine::Action::Unpack:
      break;
  }
  if (line.utf8) report.decodeNames();
  if (line.json) {
    storage.json.start(line.path, line.subFolders, report);
    report.renderWith(storage.json);
  }
  report.watchWith(storage.watcher);
  unpack(line, image, storage, report, program);
  return report.finishRun();
}

}  // namespace tool
