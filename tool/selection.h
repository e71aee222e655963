// What a run is asked to pick: images by number (--image) and entries by
// name (--name). With neither, everything is picked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tool {

class Selection {
 public:
  // The most --name patterns one run takes.
  static constexpr std::size_t kMaxPatterns = 256;
  static constexpr std::int32_t kMaxImage = 63;

  // Picks image number (0 to kMaxImage).
  void pickImage(std::int32_t number) {
    images_ |= std::uint64_t{1} << number;
  }
  // Adds a pattern; false when the table is full.
  bool addPattern(const char* pattern);

  bool picksSomeImages() const { return images_ != 0; }
  bool picksImage(std::int32_t number) const {
    return images_ == 0 || (number >= 0 && number <= kMaxImage && (images_ >> number & 1) != 0);
  }
  // The highest image number picked, -1 when no --image was given.
  std::int32_t highestImage() const;

  // True when the entry of that name (its bytes on the disk, zero-ended) is
  // picked: no pattern was given, or one matches it. A pattern that is
  // valid UTF-8 matches the name decoded from Shift_JIS, by character, or
  // the name's bytes when it does not decode; any other pattern matches
  // the name's bytes. Remembers which patterns matched.
  bool picksName(const char* name);
  // The same without remembering anything.
  bool wouldPickName(const char* name) const;

  std::size_t patternCount() const { return patternCount_; }
  const char* pattern(std::size_t k) const { return patterns_[k]; }
  bool patternMatched(std::size_t k) const { return matched_[k]; }
  // True when some pattern has matched no entry so far.
  bool somePatternUnmatched() const;

 private:
  // Marks in matched (when given) every pattern that matches.
  bool matchName(const char* name, bool* matched) const;

  std::uint64_t images_ = 0;
  const char* patterns_[kMaxPatterns] = {};
  bool byCharacter_[kMaxPatterns] = {};  // the pattern is valid UTF-8
  bool matched_[kMaxPatterns] = {};
  std::size_t patternCount_ = 0;
};

}  // namespace tool
