#include "tool/selection.h"

#include <cstring>

#include "charset/shift_jis.h"
#include "tool/name_pattern.h"

namespace tool {

namespace {

// A name on the disk has at most 11 bytes; each decodes to at most 3.
constexpr std::size_t kLongestName = 11;

// True when the pattern matches the name's bytes or its decoded name.
bool matchesEither(const char* pattern, const char* name, std::size_t length, const char* decoded,
                   std::size_t decodedLength) {
  return matchesPattern(pattern, name, length, PatternUnit::Byte) ||
         matchesPattern(pattern, decoded, decodedLength, PatternUnit::Utf8Character);
}

}  // namespace

bool Selection::addPattern(const char* pattern) {
  if (patternCount_ == kMaxPatterns) return false;
  patterns_[patternCount_] = pattern;
  matched_[patternCount_] = false;
  ++patternCount_;
  return true;
}

std::int32_t Selection::highestImage() const {
  for (std::int32_t number = kMaxImage; number >= 0; --number) {
    if ((images_ >> number & 1) != 0) return number;
  }
  return -1;
}

bool Selection::picksName(const char* name) { return matchName(name, matched_); }

bool Selection::wouldPickName(const char* name) const { return matchName(name, nullptr); }

bool Selection::matchName(const char* name, bool* matched) const {
  if (patternCount_ == 0) return true;
  std::size_t length = std::strlen(name);
  if (length > kLongestName) length = kLongestName;
  char decoded[3 * kLongestName];
  bool valid = true;
  std::size_t decodedLength = charset::decodeShiftJis(name, length, decoded, valid);
  bool picked = false;
  for (std::size_t k = 0; k < patternCount_; ++k) {
    // Past the first match, only patterns still to be marked matter.
    if (picked && (matched == nullptr || matched[k])) continue;
    if (matchesEither(patterns_[k], name, length, decoded, decodedLength)) {
      if (matched != nullptr) matched[k] = true;
      picked = true;
    }
  }
  return picked;
}

bool Selection::somePatternUnmatched() const {
  for (std::size_t k = 0; k < patternCount_; ++k) {
    if (!matched_[k]) return true;
  }
  return false;
}

}  // namespace tool
