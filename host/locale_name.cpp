// The character set that a locale's name gives.
#include "host/locale_name.h"

#include <cstring>
#include <initializer_list>

namespace host {

namespace {

// True when the length bytes of name, without case, "-" and "_", spell word
// (upper case letters and digits).
bool spells(const char* name, std::size_t length, const char* word) {
  for (std::size_t i = 0; i < length; ++i) {
    char c = name[i];
    if (c == '-' || c == '_') continue;
    // Folded by hand because terminalCharset calls charsetNamed while the user's LC_CTYPE is in
    // force, which toupper would follow.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The end of word is tested by itself: a NUL byte among the counted ones would equal the
    // terminator, and word would step past its string.
    if (*word == '\0' || c != *word) return false;
    ++word;
  }
  // Letters left over mean a mere prefix: "UTF-" stops at the 8 of "UTF8" and fails.
  return *word == '\0';
}

}  // namespace

TerminalCharset charsetNamed(const char* name, std::size_t length) {
  if (length == 0) return TerminalCharset::Other;
  if (spells(name, length, "UTF8")) return TerminalCharset::Utf8;
  for (const char* word : {"SJIS", "SHIFTJIS", "CP932", "WINDOWS31J"}) {
    if (spells(name, length, word)) return TerminalCharset::ShiftJis;
  }
  return TerminalCharset::Other;
}

TerminalCharset charsetOfLocaleName(const char* name) {
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return TerminalCharset::Other;
  const char* set = dot + 1;
  // Searched from set on, so the difference below cannot be negative: "sjis@cjk" gives 4.
  const char* modifier = std::strchr(set, '@');
  std::size_t length = modifier != nullptr ? static_cast<std::size_t>(modifier - set) : std::strlen(set);
  return charsetNamed(set, length);
}

TerminalCharset charsetOfLocaleVariables(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* value : {lcAll, lcCtype, lang}) {
    // The first value set decides even when it names no character set: "C" before "en_US.UTF-8"
    // gives Other.
    if (value != nullptr && value[0] != '\0') return charsetOfLocaleName(value);
  }
  return TerminalCharset::Other;
}

}  // namespace host
