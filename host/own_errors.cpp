// The texts of the tool's own error codes.
#include "host/own_errors.h"

namespace host {

// Matches a code to a string literal, which lives for the whole run, so a caller never frees it.
const char* ownErrorText(ErrorCode code) {
  switch (code) {
    case kIsInputFile:
      return "it is the D88 file being read";
    case kInputIsTerminal:
      return "standard input is a terminal";
    case kNoCopy:
      return "cannot keep a copy";
    case kReservedName:
      return "reserved device name on Windows";
    case kForbiddenCharacter:
      return "character not allowed in a Windows file name";
    case kTrailingDotOrSpace:
      return "name ends in a dot or space, which Windows drops";
    case kNotShiftJis:
      return "not a Shift_JIS name";
    // A null result sends errorText on to std::strerror, so an own code without a case here would
    // get the system's wording.
    default:
      return nullptr;
  }
}

}  // namespace host
