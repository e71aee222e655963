// Unit tests of the line builder behind the listing and every message: the
// printf conversions it stands in for, and names shown for a terminal.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tool/text_line.h"

namespace {

std::string text(const tool::TextLine& line) { return std::string(line.bytes(), line.length()); }

TEST(TextLine, NumbersAsTheirPrintfConversions) {
  struct Case {
    std::uint32_t value;
    int digits;
  };
  for (Case c : {Case{0, 2}, Case{5, 2}, Case{0xa4, 2}, Case{0x3333, 2}, Case{0x400, 4}, Case{0, 4},
                 Case{0xFFFFFC00u, 4}, Case{0x4000000, 4}}) {
    tool::TextLine line;
    line.start(tool::NameForm::Bytes);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%0*x", c.digits, static_cast<unsigned>(c.value));
    EXPECT_EQ(text(line.hex(c.value, c.digits)), expected);
  }
  for (std::int64_t value : {std::int64_t{0}, std::int64_t{7}, std::int64_t{63}, std::int64_t{65536},
                             std::int64_t{-1}, INT64_MIN, INT64_MAX}) {
    tool::TextLine line;
    line.start(tool::NameForm::Bytes);
    EXPECT_EQ(text(line.decimal(value)), std::to_string(value));
  }
  tool::TextLine line;
  line.start(tool::NameForm::Bytes);
  EXPECT_EQ(text(line.decimal(7, 3).add(" ").decimal(63, 3).add(" ").decimal(1234, 3)), "007 063 1234");
}

TEST(TextLine, NamesAreTheirBytesExceptControlBytesOnATerminal) {
  struct Case {
    const char* name;
    const char* redirected;
    const char* onTerminal;
  };
  const Case cases[] = {
      {"GAME.BIN", "GAME.BIN", "GAME.BIN"},
      {"\x1b[2J", "\x1b[2J", "?[2J"},
      {"A\x01\x1f\x20\x7e\x7f", "A\x01\x1f\x20\x7e\x7f", "A?? ~?"},
      {"\x83\x5c\x81\x40\xff", "\x83\x5c\x81\x40\xff", "\x83\x5c\x81\x40\xff"},  // bytes from 0x80 up stay
      {"\r\n\t\a", "\r\n\t\a", "????"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirected);
    tool::TextLine line;
    line.start(tool::NameForm::Bytes);
    EXPECT_EQ(text(line.name(c.name)), c.redirected);
    line.start(tool::NameForm::Printable);
    EXPECT_EQ(text(line.name(c.name)), c.onTerminal);
    line.start(tool::NameForm::Printable);
    EXPECT_EQ(text(line.paddedName(c.name, 11)).size(), std::string(c.onTerminal).size() < 11 ? 11u
                                                                                                : std::string(c.onTerminal).size());
  }
}

// Each name in the four forms: the disk's bytes, a Shift_JIS terminal, a
// terminal of another character set, and decoded (a UTF-8 terminal or
// --utf8), with the columns the decoded form takes.
TEST(TextLine, NamesInEachForm) {
  struct Case {
    const char* name;
    const char* printable;
    const char* ascii;
    const char* decoded;
    std::size_t columns;
  };
  const Case cases[] = {
      {"GAME.BIN", "GAME.BIN", "GAME.BIN", "GAME.BIN", 8},
      {"\x83\x5C.BIN", "\x83\x5C.BIN", "?\\.BIN", "ソ.BIN", 6},
      {"\xB9\xDE\xB0\xD1", "\xB9\xDE\xB0\xD1", "????", "ｹﾞｰﾑ", 4},
      {"\x1b[2J\x83", "?[2J\x83", "?[2J?", "?[2J?", 5},
      {"\x80\xA0\xFD", "\x80\xA0\xFD", "???", "???", 3},
      {"X\x9B", "X\x9B", "X?", "X?", 2},
      {"X\xC2\x9B", "X\xC2\x9B", "X??", "Xﾂ?", 3},
      {"\x83\x9F\x84\x9F\x8A\xBF", "\x83\x9F\x84\x9F\x8A\xBF", "??????", "Α─漢", 4},
      {"\x81\x40\x82\x60\x81\x8F", "\x81\x40\x82\x60\x81\x8F", "?@?`??", "\xE3\x80\x80Ａ￥", 6},
      {"\xF0\x40\x87\x40\xFA\x40", "\xF0\x40\x87\x40\xFA\x40", "?@?@?@", "\xEE\x80\x80①ⅰ", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decoded);
    tool::TextLine line;
    line.start(tool::NameForm::Bytes);
    EXPECT_EQ(text(line.name(c.name)), c.name);
    line.start(tool::NameForm::Printable);
    EXPECT_EQ(text(line.name(c.name)), c.printable);
    line.start(tool::NameForm::Ascii);
    EXPECT_EQ(text(line.name(c.name)), c.ascii);
    line.start(tool::NameForm::Decoded);
    EXPECT_EQ(text(line.name(c.name)), c.decoded);
    // Padded to 11 columns: as many blanks as the characters leave over.
    line.start(tool::NameForm::Decoded);
    EXPECT_EQ(text(line.paddedName(c.name, 11)), std::string(c.decoded) + std::string(11 - c.columns, ' '));
    line.start(tool::NameForm::Ascii);
    EXPECT_EQ(text(line.paddedName(c.name, 11)).size(), 11u);
  }
}

TEST(TextLine, LongTextIsCutAtTheCapacity) {
  tool::TextLine line;
  line.start(tool::NameForm::Bytes);
  std::string longText(tool::TextLine::kCapacity + 100, 'x');
  EXPECT_EQ(line.add(longText.c_str()).length(), tool::TextLine::kCapacity);
}

}  // namespace

namespace {

// Collects the pieces that a line sends out as it fills.
struct Pieces {
  std::vector<std::string> sent;
  static void take(void* self, const char* bytes, std::size_t length) {
    static_cast<Pieces*>(self)->sent.emplace_back(bytes, length);
  }
  std::string joined(const tool::TextLine& line) const {
    std::string all;
    for (const std::string& piece : sent) all += piece;
    return all + text(line);
  }
};

TEST(TextLine, LongTextWithASinkGoesOutInPiecesWithNothingLost) {
  // ASCII runs, Shift_JIS characters whose second byte is 0x5C or 0x40,
  // and a run longer than the storage without any byte below 0x40.
  std::string whole;
  for (int i = 0; i < 300; ++i) whole += "dir" + std::to_string(i) + "/\x83\x5c\x81\x40";
  whole += std::string(3 * tool::TextLine::kCapacity, 'x') + ": File name too long\n";
  Pieces pieces;
  tool::TextLine line;
  line.start(tool::NameForm::Bytes, Pieces::take, &pieces);
  line.add(whole.c_str());
  EXPECT_EQ(pieces.joined(line), whole);
  EXPECT_EQ(line.total(), whole.size());
  ASSERT_GE(pieces.sent.size(), 4u);
  for (const std::string& piece : pieces.sent) {
    EXPECT_LE(piece.size(), tool::TextLine::kCapacity);
    // A piece ends after a byte below 0x40 unless the storage held none.
    bool anyLow = false;
    for (unsigned char c : piece) anyLow = anyLow || c < 0x40;
    if (anyLow) {
      EXPECT_LT(static_cast<unsigned char>(piece.back()), 0x40) << piece.size();
    }
  }
}

TEST(TextLine, PaddingCountsTheBytesAlreadySent) {
  Pieces pieces;
  tool::TextLine line;
  line.start(tool::NameForm::Bytes, Pieces::take, &pieces);
  line.add(std::string(tool::TextLine::kCapacity - 3, '-').c_str()).add(" ");
  line.paddedName("NAME", 11).add("|");
  EXPECT_EQ(pieces.joined(line), std::string(tool::TextLine::kCapacity - 3, '-') + " NAME       |");
}

}  // namespace

// Texts from outside the disk (paths, arguments, TMPDIR) as each stream
// shows them: byte for byte, each byte that would steer a terminal as "?".
TEST(TextLine, GivenTextsHideOnATerminalWhatWouldSteerIt) {
  struct Case {
    std::string text;
    std::string utf8Terminal;
    std::string byteTerminal;
  };
  const Case cases[] = {
      {"in.d88", "in.d88", "in.d88"},
      {"x\x1b]0;pwned\x07.d88", "x?]0;pwned?.d88", "x?]0;pwned?.d88"},
      {"a\nb\rc\td\x7f" "e", "a?b?c?d?e", "a?b?c?d?e"},
      {std::string("\0z", 2), "?z", "?z"},
      // C1 controls: raw bytes, and in UTF-8 (both bytes).
      {"a\x9b" "31mb", "a?31mb", "a?31mb"},
      {"a\xc2\x9b" "31m", "a??31m", "a??31m"},
      {"\xc2\x80\xc2\x9f\xc2\xa0", "????\xc2\xa0", "??????"},
      // UTF-8 shows on a terminal that shows it; a continuation byte
      // 0x80-0x9F inside a character is no control.
      {"\xe3\x82\xbd\xe3\x83\x95\xc3\xa9", "\xe3\x82\xbd\xe3\x83\x95\xc3\xa9", "????????"},
      {"\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!", "????" "!"},
      // Bytes that start no character: 0x80-0x9F hidden, others left.
      {"\xe3\x82" "A", "\xe3?A", "??A"},
      {"\x83\x5c\x81\x40", "?\\?@", "?\\?@"},
      {"\xe0\x80\x9b", "\xe0??", "???"},  // overlong
      {"\xed\xa0\x80", "\xed\xa0?", "???"},  // a surrogate
      {"\xc2", "\xc2", "?"},
      {"\xff\xfe\xa0", "\xff\xfe\xa0", "???"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    tool::TextLine line;
    line.start(tool::NameForm::Decoded, nullptr, nullptr, tool::GivenForm::Bytes);
    EXPECT_EQ(text(line.given(c.text.c_str())), c.text.substr(0, std::strlen(c.text.c_str())));
    for (auto [form, expected] : {std::pair{tool::GivenForm::Utf8Terminal, c.utf8Terminal},
                                  std::pair{tool::GivenForm::ByteTerminal, c.byteTerminal}}) {
      std::string shown(c.text.size(), '\0');
      EXPECT_EQ(tool::showGivenText(form, c.text.data(), c.text.size(), shown.data(), shown.size()), c.text.size());
      EXPECT_EQ(shown, expected);
      // The line shows the text as the function does, up to its end.
      std::string upToEnd(c.text.c_str());
      if (upToEnd.size() == c.text.size()) {
        line.start(tool::NameForm::Bytes, nullptr, nullptr, form);
        EXPECT_EQ(text(line.given(c.text.c_str())), expected);
      }
    }
  }
}

// A long text goes out in pieces of whole characters: none is split, none
// changes, whatever the room.
TEST(TextLine, GivenTextsAreShownInPiecesOfWholeCharacters) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += i % 3 == 0 ? "\xe3\x82\xbd" : i % 3 == 1 ? "\xc2\x9b" : "\xf0\x9f\x98\x80";
  std::string whole(text.size(), '\0');
  ASSERT_EQ(tool::showGivenText(tool::GivenForm::Utf8Terminal, text.data(), text.size(), whole.data(), whole.size()),
            text.size());
  for (std::size_t room = 1; room <= 9; ++room) {
    std::string pieces;
    std::size_t at = 0;
    char shown[9];
    while (at < text.size()) {
      std::size_t done = tool::showGivenText(tool::GivenForm::Utf8Terminal, text.data() + at, text.size() - at,
                                             shown, room);
      if (done == 0) break;  // a character longer than the room
      pieces.append(shown, done);
      at += done;
    }
    if (room >= 4) {
      EXPECT_EQ(pieces, whole) << room;
    }
  }
  tool::TextLine line;
  std::string sent;
  line.start(tool::NameForm::Bytes,
             [](void* context, const char* bytes, std::size_t length) {
               static_cast<std::string*>(context)->append(bytes, length);
             },
             &sent, tool::GivenForm::Utf8Terminal);
  line.given(text.c_str());
  sent.append(line.bytes(), line.length());
  EXPECT_EQ(sent, whole);
}
