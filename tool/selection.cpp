#include "tool/selection.h"

#include <cstring>

#include "charset/shift_jis.h"
#include "tool/name_pattern.h"

namespace tool {

namespace {

// A name on the disk has at most 11 bytes; each decodes to at most 3.
constexpr std::size_t kLongestName = 11;

}  // namespace

bool Selection::addPattern(const char* pattern) {
  if (patternCount_ == kMaxPatterns) return false;
  patterns_[patternCount_] = pattern;
  byCharacter_[patternCount_] = isValidUtf8(pattern);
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
    // A UTF-8 pattern is read as characters, and so is the name, decoded;
    // a name that does not decode, and any pattern that is not UTF-8 (typed
    // on a Shift_JIS terminal), go by the bytes.
    bool matches = byCharacter_[k] && valid
                       ? matchesPattern(patterns_[k], decoded, decodedLength, PatternUnit::Utf8Character)
                       : matchesPattern(patterns_[k], name, length, PatternUnit::Byte);
    if (matches) {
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
