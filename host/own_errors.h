// The tool's own error codes and their texts, the same on every host.
// Internal to host/; the tool sees only host.h, and the texts through
// errorText.
#pragma once

#include "host/host.h"

namespace host {

// Reasons of our own for names that Windows cannot hold as ordinary files,
// with bit 29 set like kIsInputFile. Only the Windows host gives them.
constexpr ErrorCode kOwnError = 0x20000000;
constexpr ErrorCode kReservedName = kOwnError | 1;
constexpr ErrorCode kForbiddenCharacter = kOwnError | 2;
constexpr ErrorCode kTrailingDotOrSpace = kOwnError | 3;
constexpr ErrorCode kNotShiftJis = kOwnError | 4;

// The text of one of the tool's own codes (those of host.h and those
// above), or nullptr for any other code: one of the system's, whose text
// the host asks the system for.
const char* ownErrorText(ErrorCode code);

}  // namespace host
