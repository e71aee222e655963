// The tool's own wildcard patterns for names: "*" matches any run of
// characters, "?" one character, "[...]" one of a set ("a-z" a range of
// them, "[!...]" none of them; a "]" right after "[" or "[!" belongs to
// the set, and a "[" without its "]" stands for itself). Matching is
// case-sensitive and knows no escape character: "\" is the second byte of
// many Shift_JIS characters, and stands for itself.
#pragma once

#include <cstddef>

namespace tool {

// How the pattern and the name are read: by byte, or by UTF-8 character (a
// byte that begins no valid UTF-8 character is a character of its own, and
// matches only itself or "?").
enum class PatternUnit { Byte, Utf8Character };

// True when the whole of text (zero-terminated) is valid UTF-8.
bool isValidUtf8(const char* text);

// True when the whole name (length bytes) matches the whole pattern (a
// zero-terminated string).
bool matchesPattern(const char* pattern, const char* name, std::size_t length, PatternUnit unit);

}  // namespace tool
