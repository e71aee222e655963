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
#include "host/own_errors.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace host {

// The character set of the names on a disk.
constexpr UINT kShiftJis = 932;

// The longest path Windows handles, in UTF-16 units with the final zero; a
// command line is shorter still.
constexpr int kMaxWide = 32768;

// For the console control handler, which holds the ending signals' lock
// (see holdEndingSignals): removes the file that writeWholeFile is writing,
// if any, once its handle is closed.
void removeFileBeingWritten();

inline ErrorCode lastError() {
  DWORD error = ::GetLastError();
  return error != 0 ? static_cast<ErrorCode>(error) : static_cast<ErrorCode>(ERROR_GEN_FAILURE);
}

// Decodes a UTF-8 path from the command line into wide.
bool decodePath(const char* path, wchar_t (&wide)[kMaxWide]);

// Whether the file is the D88 file being read.
bool isInput(const BY_HANDLE_FILE_INFORMATION& info);
// Counts the inputs opened, so that what was found out about one is not
// taken for the next.
unsigned inputsOpened();

bool writeAll(HANDLE file, const unsigned char* bytes, std::size_t length, ErrorCode& error);

// 32 bits for the letters of a temporary name, which no other process can
// foresee: from the system's random source, or where that fails from the
// clock, the process ID and a count. Never fails.
std::uint32_t temporaryNameBits();

// How many temporary names are tried when the one picked is taken.
constexpr int kTemporaryNameTries = 100;

}  // namespace host
