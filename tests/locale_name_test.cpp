// Unit tests of the character set that a locale's name gives, where the
// locale itself is missing: one table of names, one of the variables that
// decide which name counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/locale_name.h"

namespace {

using host::TerminalCharset;

const char* spelled(TerminalCharset charset) {
  switch (charset) {
    case TerminalCharset::Utf8:
      return "UTF-8";
    case TerminalCharset::ShiftJis:
      return "Shift_JIS";
    case TerminalCharset::Other:
      break;
  }
  return "other";
}

TEST(LocaleName, EachNameGivesItsCharacterSet) {
  const TerminalCharset utf8 = TerminalCharset::Utf8;
  const TerminalCharset sjis = TerminalCharset::ShiftJis;
  const TerminalCharset other = TerminalCharset::Other;
  const std::vector<std::pair<std::string, TerminalCharset>> table = {
      // UTF-8 however it is spelled, with or without a modifier.
      {"ja_JP.UTF-8", utf8},
      {"en_US.utf8", utf8},
      {"C.UTF-8", utf8},
      {"de_DE.UTF-8@euro", utf8},
      {"ja_JP.Utf_8", utf8},
      {"ja_JP.U-T-F-8", utf8},
      {"ja_JP.UTF8@", utf8},
      // The names of Shift_JIS and of Microsoft's form of it.
      {"ja_JP.SJIS", sjis},
      {"ja_JP.sjis", sjis},
      {"ja_JP.Shift_JIS", sjis},
      {"ja_JP.SHIFT-JIS", sjis},
      {"ja_JP.shiftjis@cjk", sjis},
      {"ja_JP.CP932", sjis},
      {"ja_JP.cp932", sjis},
      {"ja_JP.Windows-31J", sjis},
      {"ja_JP.WINDOWS_31J", sjis},
      // Any other character set, or none named: the C rules.
      {"ja_JP.eucJP", other},
      {"en_US.ISO-8859-1", other},
      {"ru_RU.KOI8-R", other},
      {"ja_JP.UTF-16", other},
      {"ja_JP.UTF", other},
      {"ja_JP.UTF-8X", other},
      {"ja_JP.SJIS2", other},
      {"ja_JP.CP9320", other},
      {"ja_JP", other},
      {"UTF-8", other},
      {"SJIS", other},
      {"C", other},
      {"POSIX", other},
      {"", other},
      {"ja_JP.", other},
      {"ja_JP.@euro", other},
      {"ja_JP@UTF-8", other},
      {"ja_JP.--__", other},
      // The character set runs from the first dot to the modifier.
      {"ja_JP.UTF-8.old", other},
      {"ja_JP.UTF-8@mod.SJIS", utf8},
  };
  for (const auto& [name, expected] : table) {
    EXPECT_STREQ(spelled(host::charsetOfLocaleName(name.c_str())), spelled(expected)) << "[" << name << "]";
  }
}

TEST(LocaleName, CharacterSetNamesAsTheSystemGivesThem) {
  // The names nl_langinfo gives for locales that are installed.
  for (const char* name : {"UTF-8", "utf8"}) {
    EXPECT_STREQ(spelled(host::charsetNamed(name, std::strlen(name))), spelled(TerminalCharset::Utf8)) << name;
  }
  for (const char* name : {"SHIFT_JIS", "SJIS", "CP932", "WINDOWS-31J"}) {
    EXPECT_STREQ(spelled(host::charsetNamed(name, std::strlen(name))), spelled(TerminalCharset::ShiftJis)) << name;
  }
  for (const char* name : {"ANSI_X3.4-1968", "ISO-8859-1", "EUC-JP", ""}) {
    EXPECT_STREQ(spelled(host::charsetNamed(name, std::strlen(name))), spelled(TerminalCharset::Other)) << name;
  }
  // Only the bytes given count.
  EXPECT_STREQ(spelled(host::charsetNamed("UTF-8 and more", 5)), spelled(TerminalCharset::Utf8));
  EXPECT_STREQ(spelled(host::charsetNamed("UTF-8", 3)), spelled(TerminalCharset::Other));
}

TEST(LocaleName, FirstVariableSetAndNotEmptyDecides) {
  struct Row {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    TerminalCharset expected;
  };
  const std::vector<Row> table = {
      {nullptr, nullptr, "ja_JP.UTF-8", TerminalCharset::Utf8},
      {"", "", "ja_JP.UTF-8", TerminalCharset::Utf8},
      {nullptr, "ja_JP.SJIS", "en_US.UTF-8", TerminalCharset::ShiftJis},
      {"", "ja_JP.SJIS", "en_US.UTF-8", TerminalCharset::ShiftJis},
      {"C", "ja_JP.SJIS", "en_US.UTF-8", TerminalCharset::Other},
      {"en_US.UTF-8", "ja_JP.SJIS", "C", TerminalCharset::Utf8},
      {"ja_JP", nullptr, "en_US.UTF-8", TerminalCharset::Other},
      {nullptr, nullptr, nullptr, TerminalCharset::Other},
      {"", "", "", TerminalCharset::Other},
  };
  for (const Row& row : table) {
    EXPECT_STREQ(spelled(host::charsetOfLocaleVariables(row.lcAll, row.lcCtype, row.lang)), spelled(row.expected))
        << "LC_ALL=" << (row.lcAll ? row.lcAll : "(unset)") << " LC_CTYPE=" << (row.lcCtype ? row.lcCtype : "(unset)")
        << " LANG=" << (row.lang ? row.lang : "(unset)");
  }
}

}  // namespace
