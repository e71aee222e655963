// Unit tests of the Shift_JIS decoder: names whose bytes show its rules,
// and, in the Windows build (under Wine off Windows), every single byte and
// every pair of bytes against Windows' own strict conversion.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ios>
#include <string>

#include "charset/display_width.h"
#include "charset/shift_jis.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace {

struct Decoded {
  std::string text;
  bool valid;
};

Decoded decode(const std::string& bytes) {
  char out[3 * 64];
  bool valid = false;
  std::size_t length = charset::decodeShiftJis(bytes.data(), bytes.size(), out, valid);
  return {std::string(out, length), valid};
}

TEST(ShiftJis, DecodesAsCodePage932) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* utf8;
    bool valid;
  };
  const Case cases[] = {
      {"ASCII", "GAME.BAS", "GAME.BAS", true},
      {"a trail byte 5C is no backslash", "\x83\x5C", "ソ", true},
      {"two kanji, the first with trail 5C", "\x95\x5C\x8E\xA6", "表示", true},
      {"a trail byte 7C is no bar", "\x83\x7C", "ポ", true},
      {"half-width katakana, one byte each", "\xB9\xDE\xB0\xD1", "ｹﾞｰﾑ", true},
      {"Greek", "\x83\x9F\x83\xBF", "Αα", true},
      {"box drawing", "\x84\x9F\x84\xA0", "─│", true},
      {"the NEC extension", "\x87\x40\x87\x54", "①Ⅰ", true},
      {"the IBM extension", "\xFA\x40\xFA\x4A", "ⅰⅠ", true},
      {"the NEC-selected IBM extension", "\xED\x40", "纊", true},
      {"the user-defined area", "\xF0\x40\xF9\xFC", "\xEE\x80\x80\xEE\x9D\x97", true},
      {"80 is U+0080", "\x80", "\xC2\x80", true},
      {"controls are kept", std::string("\x01\x1B\x7F", 3), "\x01\x1B\x7F", true},
      {"A0 is no character", "A\xA0", "A?", false},
      {"nor are FD, FE and FF", "\xFD\xFE\xFF", "???", false},
      {"a lone lead byte at the end", "AB\x83", "AB?", false},
      {"a lead byte before a byte that cannot trail", "\x83\x20X", "? X", false},
      {"the byte after a failed lead is decoded afresh", "\x88\x81\x40", "?\xE3\x80\x80", false},
      {"a lead byte of no character at all", "\x85\x40", "?@", false},
      {"a trail byte past the last one", "\x88\xFD", "??", false},
  };
  for (const Case& c : cases) {
    Decoded got = decode(c.bytes);
    EXPECT_EQ(got.text, c.utf8) << c.what;
    EXPECT_EQ(got.valid, c.valid) << c.what;
  }
}

TEST(ShiftJis, EmptyIsValid) {
  Decoded got = decode("");
  EXPECT_EQ(got.text, "");
  EXPECT_TRUE(got.valid);
}

// East Asian Width Wide and Fullwidth count two columns; Narrow, Halfwidth,
// Ambiguous (Greek, box drawing, circled digits, the private use area of
// the user-defined characters) and Neutral one.
TEST(DisplayWidth, WideAndFullwidthCountTwo) {
  struct Case {
    std::uint32_t character;
    int width;
  };
  for (Case c : {Case{'A', 1}, Case{0x80, 1}, Case{0xA7, 1}, Case{0x391, 1}, Case{0x410, 1}, Case{0x2010, 1},
                 Case{0x2160, 1}, Case{0x2460, 1}, Case{0x2500, 1}, Case{0x25A0, 1}, Case{0x3000, 2},
                 Case{0x3001, 2}, Case{0x301C, 2}, Case{0x3041, 2}, Case{0x30FB, 2}, Case{0x3231, 2},
                 Case{0x339C, 2}, Case{0x4E00, 2}, Case{0x7E8A, 2}, Case{0x9FA0, 2}, Case{0xE000, 1},
                 Case{0xE757, 1}, Case{0xF929, 2}, Case{0xFA2D, 2}, Case{0xFF01, 2}, Case{0xFF5E, 2},
                 Case{0xFF61, 1}, Case{0xFF9F, 1}, Case{0xFFE0, 2}, Case{0xFFE5, 2}}) {
    EXPECT_EQ(charset::displayWidth(c.character), c.width) << std::hex << c.character;
  }
}

#ifdef _WIN32
// What Windows' strict conversion makes of the bytes, as UTF-8; ok false
// when it refuses them.
Decoded windows(const std::string& bytes) {
  wchar_t wide[8];
  int got = ::MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), wide, 8);
  if (got <= 0) return {"", false};
  char utf8[32];
  int length = ::WideCharToMultiByte(CP_UTF8, 0, wide, got, utf8, sizeof utf8, nullptr, nullptr);
  return {std::string(utf8, static_cast<std::size_t>(length)), true};
}

// Every single byte and every pair: the same verdict, and for a valid
// sequence the same characters.
TEST(ShiftJis, EveryByteAndPairAsWindowsDecodesThem) {
  int differences = 0;
  for (int a = 0; a < 256; ++a) {
    std::string one(1, static_cast<char>(a));
    Decoded expected = windows(one);
    Decoded got = decode(one);
    EXPECT_EQ(got.valid, expected.valid) << "byte " << a;
    if (expected.valid) {
      EXPECT_EQ(got.text, expected.text) << "byte " << a;
    }
    for (int b = 0; b < 256; ++b) {
      std::string two{static_cast<char>(a), static_cast<char>(b)};
      expected = windows(two);
      got = decode(two);
      bool same = got.valid == expected.valid && (!expected.valid || got.text == expected.text);
      if (!same && ++differences <= 20) ADD_FAILURE() << "bytes " << a << " " << b;
    }
  }
  EXPECT_EQ(differences, 0);
}
#endif

}  // namespace
