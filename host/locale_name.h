// The character set that a locale's name gives, for the terminal's
// character set where the system cannot set up the locale named (common in
// containers, which install few locales or none). Plain string rules, the
// same on every host, so that they can be tested anywhere.
#pragma once

#include <cstddef>

#include "host/host.h"

namespace host {

// The character set of a character set's name, compared without case and
// without "-" and "_": UTF8 (so "UTF-8", "utf8") is UTF-8; SJIS, SHIFTJIS,
// CP932 and WINDOWS31J (so "Shift_JIS", "Windows-31J") are Shift_JIS; any
// other name, an empty one too, is Other. length bytes of name count.
TerminalCharset charsetNamed(const char* name, std::size_t length);

// The character set that a locale's name gives: the part after the first
// "." and before the "@" of a modifier ("UTF-8" in "ja_JP.UTF-8", "sjis" in
// "ja_JP.sjis@cjk"), read by charsetNamed. A name without one ("C",
// "ja_JP") gives Other.
TerminalCharset charsetOfLocaleName(const char* name);

// The character set of the locale that decides LC_CTYPE, as setlocale
// picks it from the environment: the first of LC_ALL, LC_CTYPE and LANG that
// is set and not empty (a null pointer for one that is not set); Other when
// none is.
TerminalCharset charsetOfLocaleVariables(const char* lcAll, const char* lcCtype, const char* lang);

}  // namespace host
