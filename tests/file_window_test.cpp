// Positioned reads through the file window: every read delivers the file's
// bytes at its position, and a long track walked again and again is read
// from memory, not fetched from the file anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "d88/file_window.h"
#include "fixture/d88_builder.h"
#include "fixture/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class FileWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (folder_.path() / "window.bin").string();
    bytes_ = fixture::pattern(77, 5 * 1024 * 1024 + 123);
    fixture::writeFile(path_, bytes_);
    ASSERT_TRUE(window_.open(path_.c_str(), 1 << 30));
  }
  void TearDown() override { window_.close(); }

  // Reads length bytes at pos and checks them against the file.
  void expectRead(std::int64_t pos, std::int64_t length) {
    std::vector<std::uint8_t> got(static_cast<std::size_t>(length > 0 ? length : 1), 0xEE);
    std::int64_t n = window_.read(pos, got.data(), length);
    std::int64_t size = static_cast<std::int64_t>(bytes_.size());
    std::int64_t expected = pos < 0 || length <= 0 || pos >= size ? 0 : std::min(length, size - pos);
    ASSERT_EQ(n, expected) << "at " << pos << " length " << length;
    for (std::int64_t i = 0; i < n; ++i) {
      ASSERT_EQ(got[static_cast<std::size_t>(i)], bytes_[static_cast<std::size_t>(pos + i)])
          << "at " << pos << " + " << i;
    }
  }

  fixture::TempFolder folder_;
  std::string path_;
  fixture::Bytes bytes_;
  d88::FileWindow window_;
};

TEST_F(FileWindowTest, ReadsAnywhereDeliverTheFilesBytes) {
  const std::int64_t size = static_cast<std::int64_t>(bytes_.size());
  const std::int64_t block = d88::FileWindow::kBlockSize;
  // Starts, ends, block and fetch boundaries, the end of the file, and
  // ranges past it; in an order that jumps back and forth.
  const std::vector<std::pair<std::int64_t, std::int64_t>> reads = {
      {0, 16},          {688, 16},           {size - 10, 16},     {size, 16},
      {size + 5, 16},   {-1, 16},            {100, 0},            {4090, 20},
      {131060, 40},     {block - 8, 16},     {block + 4096, 1024}, {0, size + 100},
      {3 * block, 700}, {block / 2, block},  {size - block, block}};
  for (const auto& [pos, length] : reads) expectRead(pos, length);
  // A walk in 16-byte steps with skips, as a track walk reads its headers,
  // through more than one full block.
  for (std::int64_t pos = 1000; pos < 2 * block + 5000; pos += 16 + (pos % 7) * 100) expectRead(pos, 16);
}

TEST_F(FileWindowTest, LongTrackWalkedAgainStaysInMemory) {
  // A chain of records 2 MiB long, walked from its first header once; then
  // the file is emptied. The walks that follow must still see every byte:
  // they are served from the block, never fetched again.
  const std::int64_t start = 688, length = 2 * 1024 * 1024 - 2 * 688;
  for (std::int64_t pos = start; pos + 16 <= start + length; pos += 16) expectRead(pos, 16);
  std::error_code error;
  fs::resize_file(path_, 0, error);
  if (error) GTEST_SKIP() << "the host does not let an open file be emptied: " << error.message();
  for (int walk = 0; walk < 3; ++walk) {
    for (std::int64_t pos = start; pos + 16 <= start + length; pos += 16 * 97) expectRead(pos, 16);
    expectRead(start + length - 1024, 1024);
  }
}

}  // namespace
