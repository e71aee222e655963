// Unit tests of the run's layers: the disk's file system as data (where a
// cluster lies, what an entry declares), the exit status as the weights of
// the problems said, and runs that share one RunStorage.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "d88/d88_image.h"
#include "diskfs/disk_fs.h"
#include "fixture/d88_builder.h"
#include "fixture/temp_folder.h"
#include "in_process_run.h"
#include "tool/report.h"
#include "tool/run.h"

namespace {

using tests::RunOutput;
using tests::runInProcess;

using tool::ProblemKind;

TEST(DiskFs, ClusterPlaces) {
  struct Case {
    std::int32_t cluster, track, c, h, r;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 1}, {4, 0, 0, 0, 5}, {5, 1, 0, 1, 1}, {9, 1, 0, 1, 5},
      {10, 2, 1, 0, 1}, {17, 3, 1, 1, 3}, {819, 163, 81, 1, 5}, {820, 164, 82, 0, 1},
  };
  for (const Case& k : cases) {
    diskfs::ClusterPlace at = diskfs::placeOf(k.cluster);
    EXPECT_EQ(at.track, k.track) << k.cluster;
    EXPECT_EQ(at.c, k.c) << k.cluster;
    EXPECT_EQ(at.h, k.h) << k.cluster;
    EXPECT_EQ(at.r, k.r) << k.cluster;
    // Stepping on from the cluster before gives the same place.
    if (k.cluster == 0) continue;
    diskfs::ClusterPlace before = diskfs::placeOf(k.cluster - 1);
    diskfs::stepOn(before);
    EXPECT_EQ(before.track, k.track) << k.cluster;
    EXPECT_EQ(before.c, k.c) << k.cluster;
    EXPECT_EQ(before.h, k.h) << k.cluster;
    EXPECT_EQ(before.r, k.r) << k.cluster;
  }
}

TEST(DiskFs, EntryExtents) {
  struct Case {
    std::int32_t first, last;
    bool lastBeforeFirst;
    std::int32_t declared, clusters;
    bool cut;
  };
  const Case cases[] = {
      {10, 10, false, 1, 1, false},   {10, 9, true, 0, 0, false},     {10, 3, true, 0, 0, false},
      {0, 819, false, 820, 820, false}, {0, 820, false, 821, 820, true}, {0, 0xFFFF, false, 0x10000, 820, true},
  };
  for (const Case& k : cases) {
    diskfs::DiskEntry entry{7, "A", k.first, k.last, 0, 0, (k.last - k.first + 1) * diskfs::kClusterSize};
    diskfs::EntryExtent extent = diskfs::extentOf(entry);
    EXPECT_EQ(extent.slot, 7);
    EXPECT_EQ(extent.lastBeforeFirst, k.lastBeforeFirst) << k.first << "-" << k.last;
    EXPECT_EQ(extent.declared, k.declared) << k.first << "-" << k.last;
    EXPECT_EQ(extent.clusters, k.clusters) << k.first << "-" << k.last;
    EXPECT_EQ(extent.cut, k.cut) << k.first << "-" << k.last;
  }
}

// The status that a run ends with after saying problems of these kinds,
// in this order.
int statusAfter(const std::vector<ProblemKind>& kinds) {
  std::FILE* listing = std::tmpfile();
  std::FILE* errors = std::tmpfile();
  int status = -1;
  {
    tool::Report report(listing, errors);
    for (ProblemKind kind : kinds) {
      tool::Problem problem{kind};
      problem.subject = "F";
      report.problem(problem);
    }
    status = report.finish();
  }
  std::fclose(listing);
  std::fclose(errors);
  return status;
}

TEST(ExitStatus, FollowsFromTheHeaviestKind) {
  struct Case {
    std::vector<ProblemKind> kinds;
    int status;
  };
  const std::vector<Case> cases = {
      {{}, 0},
      {{ProblemKind::NoEntryMatches}, 1},
      {{ProblemKind::Incomplete, ProblemKind::NoEntryMatches}, 3},
      {{ProblemKind::NoEntryMatches, ProblemKind::Cut}, 3},
      {{ProblemKind::Incomplete, ProblemKind::CannotWrite}, 2},
      {{ProblemKind::CannotWrite, ProblemKind::Incomplete}, 2},
      {{ProblemKind::CannotWrite, ProblemKind::NoEntryMatches}, 2},
      // The run stops at these: status 1, whatever was said before.
      {{ProblemKind::CannotRead, ProblemKind::ImageNotInFile}, 1},
      {{ProblemKind::CannotOpen}, 1},
      {{ProblemKind::InputIsTerminal}, 1},
      // Only a listing that could not be written weighs more.
      {{ProblemKind::ImageNotInFile, ProblemKind::CannotWriteListing}, 2},
      {{ProblemKind::NoDirectory}, 3},
      {{ProblemKind::CannotEnterDirectory, ProblemKind::DirectoryIncomplete}, 2},
  };
  for (const Case& c : cases) {
    std::string kinds;
    for (ProblemKind k : c.kinds) kinds += std::string(tool::kindInfo(k).name) + " ";
    EXPECT_EQ(statusAfter(c.kinds), c.status) << kinds;
  }
}

// Runs one after another in the same storage each start afresh: the files
// of an earlier run are never taken for files this run replaces, and an
// earlier run's entries and problems are no part of the next listing.
TEST(RunStorage, ASecondRunNeedsNoClearing) {
  fixture::TempFolder temp;
  fixture::LayoutDisk one("ONE");
  one.file("A.BIN", 10, fixture::pattern(1, 1024)).entry("B.BIN", 20, 21).endMarker();
  fixture::LayoutDisk two("TWO");
  two.file("A.BIN", 10, fixture::pattern(2, 2048)).endMarker();
  std::string twoImages = temp.write(fixture::build({one.image(), two.image()}));
  std::string oneImage = temp.write(fixture::build(two.image()));

  static tool::RunStorage storage;
  for (const char* mode : {"--list", "--json"}) {
    RunOutput alone = runInProcess(storage, {"--list", mode, oneImage, "-d"});
    RunOutput both = runInProcess(storage, {"--list", mode, twoImages, "-d"});
    // -d over two images of A.BIN: the second replaces the first.
    EXPECT_NE(both.errors.find("A.BIN: replaces A.BIN from image 000"), std::string::npos) << both.errors;
    RunOutput again = runInProcess(storage, {"--list", mode, oneImage, "-d"});
    EXPECT_EQ(again.status, alone.status) << mode;
    EXPECT_EQ(again.listing, alone.listing) << mode;
    EXPECT_EQ(again.errors, alone.errors) << mode;
    RunOutput bothAgain = runInProcess(storage, {"--list", mode, twoImages, "-d"});
    EXPECT_EQ(bothAgain.status, both.status) << mode;
    EXPECT_EQ(bothAgain.listing, both.listing) << mode;
    EXPECT_EQ(bothAgain.errors, both.errors) << mode;
  }
}

}  // namespace
