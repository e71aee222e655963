// Unit tests of the JSON strings of the listing for programs: what is
// escaped, what is no UTF-8, and strings that arrive in pieces; and of a
// problem's text, which the JSON listing gives as --utf8 shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tool/json_listing.h"
#include "tool/problem.h"
#include "tool/text_line.h"

namespace {

std::string text(const tool::TextLine& line) { return std::string(line.bytes(), line.length()); }

// The contents of the JSON string of bytes, given in pieces of at most
// piece bytes (0: all at once).
std::string escaped(const std::string& bytes, std::size_t piece = 0) {
  tool::TextLine line;
  line.start(tool::NameForm::Bytes);
  tool::JsonString s(line);
  std::size_t step = piece == 0 ? bytes.size() + 1 : piece;
  for (std::size_t at = 0; at < bytes.size(); at += step) s.add(bytes.data() + at, std::min(step, bytes.size() - at));
  s.finish();
  return text(line);
}

TEST(JsonString, EscapesOnlyQuoteBackslashAndControls) {
  struct Case {
    std::string bytes;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"README.TXT", "README.TXT"},
      {"a\"b\\c/d", "a\\u0022b\\u005cc/d"},
      {std::string("\x00\x01\x1b[2J\x1f", 7), "\\u0000\\u0001\\u001b[2J\\u001f"},
      {"\x7f~", "\\u007f~"},
      // U+0080-009F, the C1 controls (an 8-bit CSI), and U+00A0 after them.
      {"\xC2\x80\xC2\x9B\xC2\x9F\xC2\xA0", "\\u0080\\u009b\\u009f\xC2\xA0"},
      {"\xE3\x82\xBD.BIN", "\xE3\x82\xBD.BIN"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      // No UTF-8: a stray trail byte, Shift_JIS, overlong forms, a
      // surrogate, past U+10FFFF, a sequence cut by the end or by ASCII.
      {"A\x80", "A?"},
      {"\x83\x5C.BIN", "?\\u005c.BIN"},
      {"\xC0\xAF\xC1\xBF", "????"},
      {"\xE0\x80\xAF", "???"},
      {"\xED\xA0\x80", "???"},
      {"\xF4\x90\x80\x80", "????"},
      {"\xE3\x82", "??"},
      {"\xE3\x82.", "??."},
      {"\xFF\xFE", "??"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escaped(c.bytes), c.json) << c.bytes;
    // In pieces of any size, the same string.
    for (std::size_t piece = 1; piece <= 4; ++piece) EXPECT_EQ(escaped(c.bytes, piece), c.json) << c.bytes;
  }
}

TEST(JsonString, AddsQuotes) {
  tool::TextLine line;
  line.start(tool::NameForm::Bytes);
  tool::addJsonString(line, "\"", 1);
  EXPECT_EQ(text(line), "\"\\u0022\"");
}

// One problem described for standard error redirected (names as bytes)
// and for the JSON listing (names as --utf8 shows them): the same text.
TEST(Describe, GivesTheMessageInTheLinesForm) {
  tool::Problem problem{tool::ProblemKind::Incomplete, 3, 5};
  problem.folder = "000";
  problem.name = "\x83\x5C\x01.BIN";
  tool::TextLine message;
  tool::TextLine json;
  message.start(tool::NameForm::Bytes);
  json.start(tool::NameForm::Decoded);
  message.add("d88unpack: ");
  tool::describe(problem, message);
  message.add("\n");
  tool::describe(problem, json);
  EXPECT_EQ(text(message), "d88unpack: 000/\x83\x5C\x01.BIN: incomplete: 3 of 5 clusters read\n");
  EXPECT_EQ(text(json), "000/\xE3\x82\xBD?.BIN: incomplete: 3 of 5 clusters read");
}

TEST(ProblemKinds, EveryKindHasItsOwnName) {
  for (int a = 0; a < tool::kProblemKinds; ++a) {
    const char* name = tool::kindInfo(static_cast<tool::ProblemKind>(a)).name;
    ASSERT_NE(name, nullptr);
    for (int b = 0; b < a; ++b) EXPECT_STRNE(name, tool::kindInfo(static_cast<tool::ProblemKind>(b)).name);
  }
}

}  // namespace
