// The page's host over a fake page: files and folders in memory, the input
// read at positions, the standard streams as lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/web_io.h"

namespace {

// State of one fake page, shared by the callbacks that io() hands out. None of them captures
// anything, so each finds this object through the context pointer, and the page must stay at its
// address while the host uses it.
struct FakePage {
  std::string input;
  bool readsFail = false;
  host::ErrorCode refuse = 0;  // what fileWritten answers
  // Path and bytes of each accepted file in order of arrival. A refused file is not added, so the
  // size tells how many got through.
  std::vector<std::pair<std::string, std::string>> written;
  // Indexed by stream number, so text for stdout collects in out[1] and text for stderr in out[2].
  std::string out[3];

  static FakePage& of(void* context) { return *static_cast<FakePage*>(context); }
  host::WebIo io() {
    return host::WebIo{
        this,
        [](void* c) { return static_cast<std::int64_t>(of(c).input.size()); },
        [](void* c, std::int64_t offset, void* dest, std::int64_t length) -> std::int64_t {
          if (of(c).readsFail) return -1;
          // Copies without looking at the input's end, so the host has to cut the length to what
          // is left before it calls.
          std::memcpy(dest, of(c).input.data() + offset, static_cast<std::size_t>(length));
          return length;
        },
        [](void* c, int stream, const char* bytes, std::size_t length) { of(c).out[stream].append(bytes, length); },
        [](void* c, const char* path, const void* bytes, std::size_t length) {
          if (of(c).refuse != 0) return of(c).refuse;
          of(c).written.emplace_back(path, std::string(static_cast<const char*>(bytes), length));
          return host::ErrorCode{0};
        }};
  }
};

// Writes with tag 0 and without a callback for a file in the way; a test that watches the
// replacing calls writeWholeFile itself.
host::ErrorCode write(const char* name, const std::string& bytes, host::WriteOutcome& outcome) {
  return host::writeWholeFile(name, 0, bytes.data(), bytes.size(), outcome);
}

// Each test gets its own page and a host started on it. A test that calls startWebHost again
// begins a new run on the same page, so page.written still holds the files of the run before.
class WebHost : public ::testing::Test {
 protected:
  void SetUp() override { host::startWebHost(page.io()); }
  FakePage page;
};

TEST_F(WebHost, FilesGoToThePageUnderTheirPathFromTheStart) {
  ASSERT_EQ(host::saveStartFolder(), 0);
  ASSERT_EQ(host::makeAndEnterFolder("000"), 0);
  host::WriteOutcome outcome;
  ASSERT_EQ(write("A.TXT", "abc", outcome), 0);
  EXPECT_TRUE(outcome.writtenKnown);
  EXPECT_FALSE(outcome.replaced);
  ASSERT_EQ(host::returnToStart(), 0);
  ASSERT_EQ(write("B.TXT", "de", outcome), 0);
  ASSERT_EQ(page.written.size(), 2u);
  // The page gets one path relative to the start folder, the entered folder joined to the name by
  // a slash.
  EXPECT_EQ(page.written[0], (std::pair<std::string, std::string>{"000/A.TXT", "abc"}));
  EXPECT_EQ(page.written[1], (std::pair<std::string, std::string>{"B.TXT", "de"}));
}

TEST_F(WebHost, ALaterFileOfTheSamePathReplacesTheEarlierOneByItsIdentity) {
  host::WriteOutcome first, second;
  ASSERT_EQ(write("A.TXT", "one", first), 0);
  struct Seen {
    int calls = 0;
    host::FileId id{};
  } seen;
  ASSERT_EQ(host::writeWholeFile("A.TXT", 1, "two", 3, second,
                                 [](void* c, const host::FileId& id) {
                                   // Counted so that the test can tell one call from none or
                                   // several; the identity passed in must be the one that the
                                   // first write reported.
                                   ++static_cast<Seen*>(c)->calls;
                                   static_cast<Seen*>(c)->id = id;
                                 },
                                 &seen),
            0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.id, first.written);
  EXPECT_TRUE(second.replaced);
  EXPECT_EQ(second.inTheWay, first.written);
  // An identity belongs to the file written, not to its path: the second A.TXT gets a new one, and
  // a lookup by name then gives that one.
  EXPECT_FALSE(second.written == first.written);
  host::FileId now{};
  ASSERT_TRUE(host::fileIdOf("", "A.TXT", now));
  EXPECT_EQ(now, second.written);
}

TEST_F(WebHost, NamesAreFoundInFoldersOfTheStartAndInTheCurrentFolder) {
  ASSERT_EQ(host::saveStartFolder(), 0);
  ASSERT_EQ(host::makeAndEnterFolder("001"), 0);
  host::WriteOutcome outcome;
  ASSERT_EQ(write("X", "x", outcome), 0);
  host::FileId id{};
  EXPECT_TRUE(host::fileIdOf("", "X", id));
  // Folder names are looked up from the start folder, even though 001 is the current one; an empty
  // folder name means the current folder.
  EXPECT_TRUE(host::fileIdOf("001", "X", id));
  EXPECT_EQ(id, outcome.written);
  EXPECT_FALSE(host::fileIdOf("000", "X", id));
  EXPECT_FALSE(host::fileIdOf("", "Y", id));
}

TEST_F(WebHost, AFileAndAFolderNeverShareAPath) {
  host::WriteOutcome outcome;
  ASSERT_EQ(write("000", "file", outcome), 0);
  EXPECT_EQ(host::makeAndEnterFolder("000"), ENOTDIR);
  ASSERT_EQ(host::makeAndEnterFolder("001"), 0);
  ASSERT_EQ(host::returnToStart(), 0);
  EXPECT_EQ(write("001", "x", outcome), EISDIR);
  // Only the file 000 reached the page; the write to 001 was refused without asking it.
  EXPECT_EQ(page.written.size(), 1u);
}

TEST_F(WebHost, AFileThePageRefusesLeavesNoName) {
  page.refuse = ENOSPC;
  host::WriteOutcome outcome;
  EXPECT_EQ(write("A", "a", outcome), ENOSPC);
  page.refuse = 0;
  ASSERT_EQ(write("A", "a", outcome), 0);
  // Had the refused write left its name behind, this one would count as replacing it.
  EXPECT_FALSE(outcome.replaced);
}

TEST_F(WebHost, APathIsMadeComponentByComponentAndNeverLeavesTheStart) {
  // Worked through in turn: a is entered, the dot stays there, b is entered and left again by the
  // two dots, c is entered. The files then go to a/c.
  ASSERT_EQ(host::makeAndEnterPath("a/./b/../c/"), 0);
  host::WriteOutcome outcome;
  ASSERT_EQ(write("F", "f", outcome), 0);
  host::startWebHost(page.io());
  // The restart puts the current folder back at the start, so both steps upward have nowhere to go
  // and d is made right below it.
  ASSERT_EQ(host::makeAndEnterPath("../../d"), 0);
  ASSERT_EQ(write("G", "g", outcome), 0);
  ASSERT_EQ(page.written.size(), 2u);
  EXPECT_EQ(page.written[0].first, "a/c/F");
  EXPECT_EQ(page.written[1].first, "d/G");
}

TEST_F(WebHost, AFreshStartForgetsTheNamesOfTheRunBefore) {
  host::WriteOutcome outcome;
  ASSERT_EQ(write("A", "a", outcome), 0);
  host::startWebHost(page.io());
  ASSERT_EQ(write("A", "b", outcome), 0);
  EXPECT_FALSE(outcome.replaced);
}

TEST_F(WebHost, NamesThatAreNoPlainFileNameAreRefused) {
  host::WriteOutcome outcome;
  for (const char* name : {"", ".", "..", "a/b"}) {
    EXPECT_EQ(write(name, "x", outcome), EINVAL) << name;
    EXPECT_EQ(host::makeAndEnterFolder(name), EINVAL) << name;
  }
  EXPECT_TRUE(page.written.empty());
}

TEST_F(WebHost, TheInputIsReadInPlaceWithinItsLength) {
  page.input = "0123456789";
  host::ErrorCode error = 0;
  // The fake page ignores the name, as it has a single input. That input was set after SetUp had
  // started the host, so its length cannot be fixed at the start.
  host::FileHandle file = host::openForReading("disk.d88", 1 << 20, error);
  ASSERT_NE(file, host::kNoFile);
  EXPECT_EQ(host::fileLength(file), 10);
  char buffer[16] = {};
  // Sixteen bytes are asked for at position 6 of 10, so four are left to read; a short read at the
  // end is no error.
  EXPECT_EQ(host::readAt(file, 6, buffer, 16, error), 4);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(host::readAt(file, 10, buffer, 4, error), 0);
  EXPECT_EQ(error, 0);
  // Zero bytes come back both at the end and on failure, so only the error tells them apart: 0 at
  // position 10, EINVAL for a negative position.
  EXPECT_EQ(host::readAt(file, -1, buffer, 4, error), 0);
  EXPECT_EQ(error, EINVAL);
  page.readsFail = true;
  // The page's answer of -1 comes out as zero bytes and EIO, not as a negative count.
  EXPECT_EQ(host::readAt(file, 0, buffer, 4, error), 0);
  EXPECT_EQ(error, EIO);
  host::closeFile(file);
  EXPECT_EQ(host::fileLength(file), -1);
}

TEST_F(WebHost, StandardInputIsThePagesFileAsWell) {
  page.input = "abc";
  host::ErrorCode error = 0;
  host::FileHandle file = host::openStandardInput(1 << 20, error);
  ASSERT_NE(file, host::kNoFile);
  EXPECT_EQ(host::fileLength(file), 3);
  // Started with a default WebIo, the host has no input to give, and both ways of opening it
  // report ENOENT.
  host::startWebHost(host::WebIo{});
  EXPECT_EQ(host::openForReading("disk.d88", 1 << 20, error), host::kNoFile);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(host::openStandardInput(1 << 20, error), host::kNoFile);
  EXPECT_EQ(error, ENOENT);
}

TEST_F(WebHost, TheStandardStreamsGoToThePageAsTheyAreWritten) {
  ASSERT_EQ(host::writeWhole(stdout, "line\n", 5), 0);
  ASSERT_EQ(host::writeToTerminal(stderr, "message\n", 8), 0);
  EXPECT_EQ(page.out[1], "line\n");
  EXPECT_EQ(page.out[2], "message\n");
  EXPECT_FALSE(host::isTerminal(stdout));
}

}  // namespace
