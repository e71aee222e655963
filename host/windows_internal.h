// What the files of the Windows host share among themselves: the state
// that more than one of them reads or writes, and a few helpers. Internal
// to host/; the tool sees only host.h.
//
// Every call to the system is a wide-character ("W") call. A name from a
// disk is decoded from code page 932 (Shift_JIS) explicitly, whatever the
// ANSI code page of the machine: the disk's character set does not change
// with the PC it is read on, and the ANSI calls would spell the same bytes
// differently on an English Windows (code page 1252) or one set to UTF-8.
// A path from the command line arrives in UTF-8 (see commandLine) and is
// decoded as such.
//
// Every test of a name looks at the decoded characters, never at single
// bytes: in Shift_JIS the second byte of a double-byte character may be 0x5C
// ("\") or 0x7C ("|"), and such a character is neither a separator nor a
// forbidden character.
#pragma once

#include "host/host.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace host {


// Reasons of our own for names that Windows cannot hold as ordinary files,
// with bit 29 set like kIsInputFile.
constexpr ErrorCode kOwnError = 0x20000000;
constexpr ErrorCode kReservedName = kOwnError | 1;
constexpr ErrorCode kForbiddenCharacter = kOwnError | 2;
constexpr ErrorCode kTrailingDotOrSpace = kOwnError | 3;
constexpr ErrorCode kNotShiftJis = kOwnError | 4;

// The character set of the names on a disk.
constexpr UINT kShiftJis = 932;

// The longest path Windows handles, in UTF-16 units with the final zero; a
// command line is shorter still.
constexpr int kMaxWide = 32768;

// A path from the command line, decoded.
extern wchar_t widePath[kMaxWide];

// The file writeWholeFile is writing, for the console control handler: the
// handle from its create on, guarded so that the handler and the run never
// act on it at the same time.
extern CRITICAL_SECTION writingLock;
extern bool writingLockReady;
extern HANDLE writingHandle;
extern const wchar_t* writingPath;

inline ErrorCode lastError() {
  DWORD error = ::GetLastError();
  return error != 0 ? static_cast<ErrorCode>(error) : static_cast<ErrorCode>(ERROR_GEN_FAILURE);
}

// Decodes a UTF-8 path from the command line into widePath.
bool decodePath(const char* path);

// Whether the file is the D88 file being read.
bool isInput(const BY_HANDLE_FILE_INFORMATION& info);
// Counts the inputs opened, so that what was found out about one is not
// taken for the next.
extern unsigned inputsOpened;

bool writeAll(HANDLE file, const unsigned char* bytes, std::size_t length, ErrorCode& error);

// Marks the file for removal when its last handle is closed; by its name
// when the handle cannot do that.
void removeWhenClosed(HANDLE file, const wchar_t* path);

// 32 bits for the letters of a temporary name, which no other process can
// foresee: from the system's random source, or where that fails from the
// clock, the process ID and a count. Never fails.
std::uint32_t temporaryNameBits();

// How many temporary names are tried when the one picked is taken.
constexpr int kTemporaryNameTries = 100;

}  // namespace host
