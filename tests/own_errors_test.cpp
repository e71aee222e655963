// Unit tests of the texts of the tool's own error codes: each has its own,
// the same whichever host gives it, and no code of the system is taken for
// one of them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/own_errors.h"

namespace {

TEST(OwnErrors, EachCodeHasItsText) {
  const std::vector<std::pair<host::ErrorCode, std::string>> table = {
      {host::kIsInputFile, "it is the D88 file being read"},
      {host::kInputIsTerminal, "standard input is a terminal"},
      {host::kNoCopy, "cannot keep a copy"},
      {host::kReservedName, "reserved device name on Windows"},
      {host::kForbiddenCharacter, "character not allowed in a Windows file name"},
      {host::kTrailingDotOrSpace, "name ends in a dot or space, which Windows drops"},
      {host::kNotShiftJis, "not a Shift_JIS name"},
  };
  std::set<std::string> seen;
  for (const auto& [code, text] : table) {
    SCOPED_TRACE(text);
    // Bit 29, as Windows wants of an application's codes.
    EXPECT_EQ(code & 0x20000000, 0x20000000);
    const char* own = host::ownErrorText(code);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(std::string(own), text);
    // The host gives the same text, in either encoding.
    EXPECT_EQ(std::string(host::errorText(code, false)), text);
    EXPECT_EQ(std::string(host::errorText(code, true)), text);
    EXPECT_TRUE(seen.insert(text).second);
  }
}

TEST(OwnErrors, CodesOfTheSystemAreNotOwn) {
  for (host::ErrorCode code : {0, 1, 2, 5, 13, 28, 0x20000000, 0x20000005, 0x200001FF}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(host::ownErrorText(code), nullptr);
    EXPECT_NE(host::errorText(code, false), nullptr);
    EXPECT_NE(host::errorText(code, true), nullptr);
  }
}

}  // namespace
