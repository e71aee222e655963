// The reader's pace on two of the slowest inputs known (bench/worst_case):
// how many record headers it reads and how many bytes it fetches while the
// tool unpacks them. Where the pass sets out, how far each step goes and
// how much each fetch brings are choices of cost, not of results, so no
// other test notices when they change; these counters do, so that a change
// of pacing is a decision. The table of recent sectors is seeded from a
// fixed value, and the counters are then the same at every run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "d88/d88_image.h"
#include "fixture/temp_folder.h"
#include "fixture/worst_shapes.h"
#include "tool/run.h"

namespace {

struct PaceCase {
  const char* name;
  // Writes the input to path.
  void (*make)(const char* path);
  // What the unpacking run reads, pinned.
  std::int64_t headersRead;
  std::int64_t bytesFetched;
};

// Within these shares of the pinned values: room for a small change that
// does not alter the pace, none for one that does. One more walk of small
// reads 10% more headers. The bytes fetched are mostly the file's length
// times the times it is fetched, and a fetch a few KiB longer moves them by
// 0.1 to 0.2%.
constexpr double kHeaderTolerance = 0.02;
constexpr double kByteTolerance = 0.0005;

void PrintTo(const PaceCase& c, std::ostream* out) { *out << c.name; }

class PacingTest : public ::testing::TestWithParam<PaceCase> {};

TEST_P(PacingTest, CountersStayPinned) {
  const PaceCase& c = GetParam();
  fixture::TempFolder folder;
  const std::string input = (folder.path() / "input.d88").string();
  const std::string output = (folder.path() / "out").string();
  c.make(input.c_str());

  auto image = std::make_unique<d88::D88Image>();
  image->seedRecentSectors(0x5EED);
  std::FILE* listing = std::tmpfile();
  std::FILE* errors = std::tmpfile();
  ASSERT_NE(listing, nullptr);
  ASSERT_NE(errors, nullptr);
  std::string program = "d88unpack";
  std::string outputOption = "--output=" + output;
  std::string inputArgument = input;
  std::vector<char*> argv{program.data(), outputOption.data(), inputArgument.data()};
  auto storage = std::make_unique<tool::RunStorage>();
  const int status =
      tool::runExtraction(static_cast<int>(argv.size()), argv.data(), *image, *storage, listing, errors);
  std::fclose(listing);
  std::fclose(errors);
  EXPECT_EQ(status, 3);  // every file's first cluster is missing

  const std::int64_t headers = image->headersRead();
  const std::int64_t bytes = image->bytesFetched();
  EXPECT_NEAR(static_cast<double>(headers), static_cast<double>(c.headersRead),
              kHeaderTolerance * static_cast<double>(c.headersRead))
      << "record headers read";
  EXPECT_NEAR(static_cast<double>(bytes), static_cast<double>(c.bytesFetched),
              kByteTolerance * static_cast<double>(c.bytesFetched))
      << "bytes fetched";
  image->close();
}

// everypos as bench/worst_case writes it (3.1 MB, just over the reader's
// block): walks of 1,500 records through all of the file, so that reads
// soon come back for the same bytes and the pass is made whole.
void everypos(const char* path) { fixture::everyPosition(path, 0x08, 1500); }
// uniform's kind in 17 MB: 4,128 chains of 4,112 records, every walk longer
// than any track of a real disk and through all of the file.
void smallUniform(const char* path) { fixture::everyPosition(path, 0x10, 0x1010); }
// small as bench/worst_case writes it (2 MiB, inside the block): walks of
// 63,000 records that fetch nothing again, so that the pass goes on by the
// share that the walks pay for.
void small(const char* path) { fixture::writeFile(path, fixture::smallWorstCase()); }

const PaceCase kCases[] = {
    {"everypos", everypos, 3114873, 9566992},
    {"smalluniform", smallUniform, 16982595, 51189232},
    {"small", small, 640847, 2146304},
};

INSTANTIATE_TEST_SUITE_P(WorstCases, PacingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PaceCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
