#include "tool/name_pattern.h"

#include <cstdint>
#include <cstring>

namespace tool {

namespace {

// A byte that begins no valid UTF-8 character counts as this plus its value:
// apart from every character, and from every other such byte.
constexpr std::uint32_t kLoneByte = 0x110000;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Reads one unit at text (before end) and moves text past it.
std::uint32_t nextUnit(const char*& text, const char* end, PatternUnit unit) {
  auto lead = static_cast<unsigned char>(*text);
  if (unit == PatternUnit::Byte || lead < 0x80) {
    ++text;
    return lead;
  }
  // The shortest form only, no surrogates, nothing above U+10FFFF: what
  // the UTF-8 standard allows.
  std::size_t length = 0;
  std::uint32_t code = 0;
  std::uint32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    lowest = 0x10000;
  }
  if (length != 0 && static_cast<std::size_t>(end - text) >= length) {
    std::size_t k = 1;
    for (; k < length && isContinuation(static_cast<unsigned char>(text[k])); ++k) {
      code = code << 6 | (static_cast<unsigned char>(text[k]) & 0x3Fu);
    }
    if (k == length && code >= lowest && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
      text += length;
      return code;
    }
  }
  ++text;
  return kLoneByte + lead;
}

// Matches the set that starts at pattern (just after its "[") against c.
// Returns false when the set has no closing "]"; otherwise sets matched
// and moves pattern past the "]".
bool matchSet(const char*& pattern, const char* end, PatternUnit unit, std::uint32_t c, bool& matched) {
  const char* p = pattern;
  bool negated = p < end && *p == '!';
  if (negated) ++p;
  bool inSet = false;
  bool first = true;
  while (p < end && (first || *p != ']')) {
    first = false;
    std::uint32_t low = nextUnit(p, end, unit);
    std::uint32_t high = low;
    if (p + 1 < end && *p == '-' && p[1] != ']') {
      ++p;
      high = nextUnit(p, end, unit);
    }
    if (low <= c && c <= high) inSet = true;
  }
  if (p >= end) return false;
  pattern = p + 1;
  matched = inSet != negated;
  return true;
}

}  // namespace

bool isValidUtf8(const char* text) {
  const char* end = text + std::strlen(text);
  while (text < end) {
    if (nextUnit(text, end, PatternUnit::Utf8Character) >= kLoneByte) return false;
  }
  return true;
}

bool matchesPattern(const char* pattern, const char* name, std::size_t length, PatternUnit unit) {
  const char* p = pattern;
  const char* patternEnd = pattern + std::strlen(pattern);
  const char* n = name;
  const char* nameEnd = name + length;
  // The latest "*": where the pattern goes on after it, and where in the
  // name its run ends so far. On a mismatch the run takes one more unit.
  const char* afterStar = nullptr;
  const char* starEnd = nullptr;
  while (n < nameEnd) {
    if (p < patternEnd && *p == '*') {
      afterStar = ++p;
      starEnd = n;
      continue;
    }
    if (p < patternEnd) {
      const char* nextName = n;
      std::uint32_t c = nextUnit(nextName, nameEnd, unit);
      const char* nextPattern = p;
      bool matched = false;
      if (*p == '?') {
        ++nextPattern;
        matched = true;
      } else if (*p == '[') {
        ++nextPattern;
        if (!matchSet(nextPattern, patternEnd, unit, c, matched)) {
          nextPattern = p + 1;
          matched = c == '[';
        }
      } else {
        matched = nextUnit(nextPattern, patternEnd, unit) == c;
      }
      if (matched) {
        p = nextPattern;
        n = nextName;
        continue;
      }
    }
    if (afterStar == nullptr) return false;
    p = afterStar;
    nextUnit(starEnd, nameEnd, unit);
    n = starEnd;
  }
  while (p < patternEnd && *p == '*') ++p;
  return p == patternEnd;
}

}  // namespace tool
