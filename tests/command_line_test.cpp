// Unit tests of the command line: one table of command lines, each with
// what it asks for (the action, the D88 file, the switch, the options, the
// arguments left out, the images and patterns picked), and a table of the
// tool's wildcard patterns.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tool/command_line.h"
#include "tool/name_pattern.h"
#include "tool/selection.h"

namespace {

using Action = tool::CommandLine::Action;

// One row of the table. The rows are positional aggregates, so a row may stop early and leave the
// later fields at their defaults, and moving a field here changes the meaning of the rows below.
// Rows for Usage, Help and Version have only their action compared.
struct Parsed {
  std::vector<std::string> args;  // after the program name
  Action action;
  std::string path = "";          // for Unpack
  // The rows turn this off where "-d" is the one argument left besides the path and the options.
  // With a further argument, as in "a.d88 -d x", both are expected among the ignored ones and this
  // stays true.
  bool subFolders = true;
  bool listOnly = false;
  // Stands for a null output in the parsed line. An empty folder name cannot be expected here, and
  // the table has "--output=" as a bad option.
  std::string output = "";        // "" for none
  std::vector<std::string> ignored = {};
  // In rising order and without repeats, because the test collects them by asking for each number
  // from 0 to 63. The row that gives 0, 63 and 7 therefore expects 0, 7, 63.
  std::vector<int> images = {};
  // In the order of the command line. An empty pattern, from "--name=", counts as one.
  std::vector<std::string> patterns = {};
  std::string problem = "";       // for BadOption: the line without "d88unpack: "
};

// Names the failing row in the trace. The brackets show where each argument ends and make an empty
// one visible: "a.d88", "-d" gives " [a.d88] [-d]".
std::string describe(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += " [" + a + "]";
  return s;
}

TEST(CommandLine, EachLineAsksForWhatItSays) {
  // The whole expected text for each rejected number, so the value that was typed must not appear
  // after it.
  const std::string badImage = "option --image takes a number from 0 to 63";
  // Some rows turn on what an option swallows. In "--output --help" the second word is the folder,
  // so no path is left and the result is Usage; in "--image --help a.d88" it is taken as the
  // number and refused. 4294967299 is 2^32 + 3, which would pass as image 3 if it were cut to 32
  // bits, while the long run of zeros before 63 must not count as too large.
  const std::vector<Parsed> table = {
      // The plain rules.
      {{}, Action::Usage},
      {{"a.d88"}, Action::Unpack, "a.d88"},
      {{"a.d88", "-d"}, Action::Unpack, "a.d88", false},
      {{"a.d88", "-D"}, Action::Unpack, "a.d88", true, false, "", {"-D"}},
      {{"a.d88", "b.d88"}, Action::Unpack, "a.d88", true, false, "", {"b.d88"}},
      {{"a.d88", "b.d88", "c.d88"}, Action::Unpack, "a.d88", true, false, "", {"b.d88", "c.d88"}},
      {{"a.d88", "-d", "x"}, Action::Unpack, "a.d88", true, false, "", {"-d", "x"}},
      {{"a", "b", "c", "d"}, Action::Usage},
      {{"-d", "a.d88"}, Action::Unpack, "-d", true, false, "", {"a.d88"}},
      {{"-h"}, Action::Unpack, "-h"},
      {{"-"}, Action::Unpack, "-"},
      {{"./-"}, Action::Unpack, "./-"},
      // Options before and after the path.
      {{"--list", "a.d88"}, Action::Unpack, "a.d88", true, true},
      {{"a.d88", "--list"}, Action::Unpack, "a.d88", true, true},
      {{"a.d88", "-d", "--list"}, Action::Unpack, "a.d88", false, true},
      {{"a.d88", "--list", "-d"}, Action::Unpack, "a.d88", false, true},
      {{"a.d88", "--output", "out"}, Action::Unpack, "a.d88", true, false, "out"},
      {{"--output=out", "a.d88", "-d"}, Action::Unpack, "a.d88", false, false, "out"},
      {{"--output", "one", "a.d88", "--output=two"}, Action::Unpack, "a.d88", true, false, "two"},
      {{"--output", "--x", "a.d88"}, Action::Unpack, "a.d88", true, false, "--x"},
      {{"--output", "-d", "a.d88"}, Action::Unpack, "a.d88", true, false, "-d"},
      {{"a.d88", "--output", "--"}, Action::Unpack, "a.d88", true, false, "--"},
      {{"a.d88", "--output", "--", "-d"}, Action::Unpack, "a.d88", false, false, "--"},
      {{"a", "b", "--list", "c"}, Action::Unpack, "a", true, true, "", {"b", "c"}},
      {{"a", "b", "c", "--list", "d"}, Action::Usage},
      // "--" in every place.
      {{"--"}, Action::Usage},
      {{"--", "a.d88"}, Action::Unpack, "a.d88"},
      {{"a.d88", "--"}, Action::Unpack, "a.d88"},
      {{"a.d88", "--", "-d"}, Action::Unpack, "a.d88", false},
      {{"a.d88", "-d", "--"}, Action::Unpack, "a.d88", false},
      {{"--", "--list"}, Action::Unpack, "--list"},
      {{"--", "a.d88", "--list"}, Action::Unpack, "a.d88", true, false, "", {"--list"}},
      {{"--", "--"}, Action::Unpack, "--"},
      {{"--", "-"}, Action::Unpack, "-"},
      {{"--list", "--", "a.d88", "--help"}, Action::Unpack, "a.d88", true, true, "", {"--help"}},
      // The first of --help, --version or a bad option decides.
      {{"--help"}, Action::Help},
      {{"a.d88", "--help"}, Action::Help},
      {{"a", "b", "c", "d", "--help"}, Action::Help},
      {{"--help", "--bogus"}, Action::Help},
      {{"--bogus", "--help"}, Action::BadOption, "", true, false, "", {}, {}, {}, "unknown option --bogus"},
      {{"a.d88", "--version", "--help"}, Action::Version},
      {{"a.d88", "--helpx"}, Action::BadOption, "", true, false, "", {}, {}, {}, "unknown option --helpx"},
      {{"--outputs=dir", "a.d88"}, Action::BadOption, "", true, false, "", {}, {}, {}, "unknown option --outputs=dir"},
      {{"--list=1", "a.d88"}, Action::BadOption, "", true, false, "", {}, {}, {}, "unknown option --list=1"},
      {{"a.d88", "--output"}, Action::BadOption, "", true, false, "", {}, {}, {}, "option --output needs a folder"},
      {{"--output=", "a.d88"}, Action::BadOption, "", true, false, "", {}, {}, {}, "option --output needs a folder"},
      {{"--output", "--help"}, Action::Usage},
      // --image.
      {{"--image=3", "a.d88"}, Action::Unpack, "a.d88", true, false, "", {}, {3}},
      {{"a.d88", "--image", "003"}, Action::Unpack, "a.d88", true, false, "", {}, {3}},
      {{"--image=0", "a.d88", "--image=63", "--image", "7"}, Action::Unpack, "a.d88", true, false, "", {}, {0, 7, 63}},
      {{"--image", "00000000000000000000063", "a.d88"}, Action::Unpack, "a.d88", true, false, "", {}, {63}},
      {{"--image=64", "a.d88"}, Action::BadOption, "", true, false, "", {}, {}, {}, badImage},
      {{"--image=4294967299", "a.d88"}, Action::BadOption, "", true, false, "", {}, {}, {}, badImage},
      {{"--image=-0", "a.d88"}, Action::BadOption, "", true, false, "", {}, {}, {}, badImage},
      {{"--image=", "a.d88"}, Action::BadOption, "", true, false, "", {}, {}, {}, badImage},
      {{"--image", "a.d88"}, Action::BadOption, "", true, false, "", {}, {}, {}, badImage},
      {{"a.d88", "--image"}, Action::BadOption, "", true, false, "", {}, {}, {}, badImage},
      {{"--image", "--help", "a.d88"}, Action::BadOption, "", true, false, "", {}, {}, {}, badImage},
      {{"--image=1", "--help"}, Action::Help},
      // --name.
      {{"--name=*.BAS", "a.d88"}, Action::Unpack, "a.d88", true, false, "", {}, {}, {"*.BAS"}},
      {{"a.d88", "--name", "--x", "--name=", "-d"}, Action::Unpack, "a.d88", false, false, "", {}, {}, {"--x", ""}},
      {{"--name", "-", "a.d88"}, Action::Unpack, "a.d88", true, false, "", {}, {}, {"-"}},
      {{"a.d88", "--name"}, Action::BadOption, "", true, false, "", {}, {}, {}, "option --name needs a pattern"},
      {{"--names=x", "a.d88"}, Action::BadOption, "", true, false, "", {}, {}, {}, "unknown option --names=x"},
  };
  for (const Parsed& p : table) {
    SCOPED_TRACE(describe(p.args));
    // Owns the characters that argv points to. It is filled completely before the first pointer is
    // taken, since growing it later could move the strings and leave argv dangling.
    std::vector<std::string> storage = {"d88unpack"};
    storage.insert(storage.end(), p.args.begin(), p.args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    // Ends the array with a null as main's argv does. The count passed below comes from storage,
    // so the null is not counted as an argument.
    argv.push_back(nullptr);
    // A new object for each row, so no option or pattern of an earlier row can show up in this
    // one.
    tool::CommandLine line;
    tool::parseCommandLine(static_cast<int>(storage.size()), argv.data(), line);
    // Stops the whole test on a mismatch, because the checks below read fields that belong to the
    // expected action.
    ASSERT_EQ(line.action, p.action);
    if (p.action == Action::BadOption) {
      // Joins the two parts before comparing, so the table need not know where the message ends
      // and the argument named in it begins. "unknown option --bogus" is one such joined text.
      EXPECT_EQ(std::string(line.problem) + line.option, p.problem);
      continue;
    }
    if (p.action != Action::Unpack) continue;
    EXPECT_EQ(line.path, p.path);
    // Standard input goes with the path "-" alone, also when it follows "--". The row with "./-"
    // has to come out as an ordinary file.
    EXPECT_EQ(line.standardInput, p.path == "-");
    EXPECT_EQ(line.subFolders, p.subFolders);
    EXPECT_EQ(line.listOnly, p.listOnly);
    EXPECT_EQ(line.output == nullptr ? "" : std::string(line.output), p.output);
    // The line above turns null into "", so this check is what tells a missing output from an
    // empty string.
    EXPECT_EQ(line.output == nullptr, p.output.empty());
    std::vector<std::string> ignored(line.ignored, line.ignored + line.ignoredCount);
    EXPECT_EQ(ignored, p.ignored);
    std::vector<int> images;
    for (int i = 0; i <= 63; ++i) {
      // picksSomeImages is asked first, so that a line without --image gives an empty list here
      // whatever picksImage answers in that case.
      if (line.selection.picksSomeImages() && line.selection.picksImage(i)) images.push_back(i);
    }
    EXPECT_EQ(images, p.images);
    std::vector<std::string> patterns;
    for (std::size_t k = 0; k < line.selection.patternCount(); ++k) patterns.push_back(line.selection.pattern(k));
    EXPECT_EQ(patterns, p.patterns);
  }
}

// Parses one array twice with different counts: first with as many patterns as fit, then with one
// more.
TEST(CommandLine, TakesAsManyPatternsAsItHasRoomFor) {
  std::vector<std::string> storage = {"d88unpack", "a.d88"};
  // The bound is inclusive, which makes one option more than the limit. With room for 256, the
  // names run from P0 to P256.
  for (std::size_t k = 0; k <= tool::Selection::kMaxPatterns; ++k) storage.push_back("--name=P" + std::to_string(k));
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  tool::CommandLine line;
  // Leaves the last argument out of the count. The array has no null at its end here and a further
  // option follows the counted ones, so the parser has to stop by the count.
  tool::parseCommandLine(static_cast<int>(argv.size()) - 1, argv.data(), line);
  ASSERT_EQ(line.action, Action::Unpack);
  EXPECT_EQ(line.selection.patternCount(), tool::Selection::kMaxPatterns);
  // Reuses the line that already holds a full set of patterns, so this call also has to replace
  // the earlier action.
  tool::parseCommandLine(static_cast<int>(argv.size()), argv.data(), line);
  ASSERT_EQ(line.action, Action::BadOption);
  // The limit is written out in the message, so a change of kMaxPatterns needs a change of this
  // text too.
  EXPECT_STREQ(line.problem, "option --name is given more than 256 times");
}

// ---- Patterns -----------------------------------------------------------------

struct Match {
  std::string pattern;
  std::string name;
  // Expected when "?", a set or a star works on single bytes.
  bool byByte;
  // Expected when they work on whole UTF-8 characters. For plain ASCII names the two answers
  // agree.
  bool byCharacter;
};

TEST(NamePattern, MatchesAsTheTableSays) {
  const std::vector<Match> table = {
      {"", "", true, true},
      {"", "A", false, false},
      {"A", "A", true, true},
      {"A", "a", false, false},  // case-sensitive
      {"*", "", true, true},
      {"*", "ANY.BIN", true, true},
      {"**", "X", true, true},
      {"*.BAS", "GAME.BAS", true, true},
      {"*.BAS", "GAME.BASX", false, false},
      {"*A*A*", "ABA", true, true},
      {"*A*A*", "AB", false, false},
      {"A*B*C", "AXBXXBXC", true, true},
      {"?", "", false, false},
      {"?", "A", true, true},
      {"??", "A", false, false},
      {"?.TXT", "A.TXT", true, true},
      {"[A-C]", "B", true, true},
      {"[A-C]", "D", false, false},
      {"[!A-C]", "D", true, true},
      {"[!A-C]", "B", false, false},
      {"[AC]", "C", true, true},
      {"[]A]", "]", true, true},
      {"[!]A]", "]", false, false},
      {"[!]A]", "B", true, true},
      {"[A-]", "-", true, true},
      {"[-A]", "-", true, true},
      {"[", "[", true, true},
      {"[A", "[A", true, true},
      {"[*", "[XYZ", true, true},
      {"!", "!", true, true},
      {"\\", "\\", true, true},    // no escape character
      {"\\*", "\\X", true, true},
      {"\\*", "*", false, false},
      {"*\\*", "\x83\x5C.BIN", true, true},  // ソ.BIN: its second byte is "\"
      // One character of UTF-8 is one unit read by character, several by byte.
      {"?", "\xE3\x82\xBD", false, true},             // ソ
      {"???", "\xE3\x82\xBD", true, false},
      {"?.BIN", "\xE3\x82\xBD.BIN", false, true},
      {"[\xE3\x82\xB5-\xE3\x82\xBF]", "\xE3\x82\xBD", false, true},  // [サ-タ] and ソ
      {"[!\xE3\x82\xB5-\xE3\x82\xBF]", "\xE3\x82\xBD", false, false},
      {"[\xE3\x82\xB5-\xE3\x82\xBF]*", "\xE3\x82\xBD", true, true},   // by byte: E3 is in the set
      {"\xE3\x82\xBD*", "\xE3\x82\xBD.BIN", true, true},
      // A "*" gives up one character at a time: ソA is two characters, and
      // the pattern needs three.
      {"*?[!A]A", "\xE3\x82\xBD" "A", true, false},
      {"*?[!A]A", "A\xE3\x82\xBD" "A", true, true},
      // Bytes that begin no UTF-8 character are characters of their own.
      {"?", "\x83", true, true},
      {"??", "\x83\x5C", true, true},
      {"[\x80-\x90]*", "\x83\x5C", true, true},
      {"\xE3?", "\xE3\x82\xBD", false, false},
      {"\xE3*", "\xE3\x82\xBD", true, false},
      {"\xC0\x80", "\xC0\x80", true, true},  // an overlong form is two bytes
      {"?", "\xC0\x80", false, false},
      {"?", "\xED\xA0\x80", false, false},   // a surrogate is no character
      {"?", "\xF0\x9F\x98\x80", false, true},  // U+1F600
  };
  for (const Match& m : table) {
    SCOPED_TRACE("pattern [" + m.pattern + "] name [" + m.name + "]");
    EXPECT_EQ(tool::matchesPattern(m.pattern.c_str(), m.name.data(), m.name.size(), tool::PatternUnit::Byte),
              m.byByte);
    EXPECT_EQ(tool::matchesPattern(m.pattern.c_str(), m.name.data(), m.name.size(),
                                   tool::PatternUnit::Utf8Character),
              m.byCharacter);
  }
}

// A pattern that is UTF-8 goes by the characters of the name decoded from
// Shift_JIS, or by the bytes of a name that does not decode; any other
// pattern goes by the bytes.
TEST(Selection, PicksByCharacterOrByByteAsThePatternIs) {
  struct Pick {
    // The Japanese patterns are UTF-8 as this source is, while those written with \x escapes are
    // Shift_JIS bytes that form no valid UTF-8.
    std::string pattern;
    std::string name;  // its bytes on the disk
    bool picked;
  };
  // The second byte of both this name and the next is 5C, the code of "\" in ASCII. Read by
  // character it belongs to the letter, so the pattern "*\\*" must not pick either name.
  const std::string so = "\x83\x5C.BIN";               // ソ.BIN
  const std::string hyoji = "\x95\x5C\x8E\xA6.TXT";  // 表示.TXT
  // Half-width letters of one byte each. They lie outside the full-width range of "[ア-ン]", and
  // their first byte, B9, lies above the byte range 80 to 90.
  const std::string game = "\xB9\xDE\xB0\xD1";         // ｹﾞｰﾑ
  const std::vector<Pick> table = {
      {"[!ソ]*", so, false},
      {"[!ソ]*", hyoji, true},
      {"[!ソ]*", "GAME.BAS", true},
      {"[ア-ン]*", so, true},
      {"[ア-ン]*", game, false},
      {"*\\*", so, false},
      {"*\\*", hyoji, false},
      {"*\\*", "A\\B", true},
      {"?.BIN", so, true},
      {"??.TXT", hyoji, true},
      {"ｹﾞ*", game, true},
      // Shift_JIS bytes, as typed on a Shift_JIS terminal.
      {"\x83\x5C*", so, true},
      {"[!\x83]*", so, false},
      {"[\x80-\x90]*", game, false},
      // A name that does not decode goes by its bytes: "\x83 " is a lead byte
      // before a byte that cannot trail, which decodes to "?".
      {"[?]*", "\x83 X", false},
      {"? X", "\x83 X", true},
      {"A?", "A\xFD", true},
  };
  for (const Pick& p : table) {
    SCOPED_TRACE("pattern [" + p.pattern + "] name [" + p.name + "]");
    // New for each row, so the pattern added next has index 0 and no match is remembered from the
    // row before.
    tool::Selection selection;
    ASSERT_TRUE(selection.addPattern(p.pattern.c_str()));
    // Asked before picksName, so its answer cannot lean on anything that call records.
    EXPECT_EQ(selection.wouldPickName(p.name.c_str()), p.picked);
    EXPECT_EQ(selection.picksName(p.name.c_str()), p.picked);
    // Takes no name, so it can only report on names asked about earlier and has to come after the
    // calls above.
    EXPECT_EQ(selection.patternMatched(0), p.picked);
  }
}

TEST(NamePattern, LongPatternsOfStarsStayQuick) {
  // Backtracking goes back to the latest "*" only: a pattern of many stars
  // against a name that almost matches costs length times pattern.
  std::string pattern;
  // Makes a pattern of 4001 characters that asks for 2000 times "A" and a final "B". The name has
  // eleven "A" and no "B", so the answer is no, and length times pattern is about 44,000 steps.
  for (int k = 0; k < 2000; ++k) pattern += "*A";
  pattern += "B";
  std::string name(11, 'A');
  EXPECT_FALSE(tool::matchesPattern(pattern.c_str(), name.data(), name.size(), tool::PatternUnit::Byte));
}

}  // namespace
