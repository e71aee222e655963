// The tool's only contact with the host: files, folders and error texts.
// Everything POSIX- or Windows-specific lives behind these calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// A file opened for reading, or kNoFile.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

// Error codes are the host's own (errno on POSIX, GetLastError codes on
// Windows, plus a few of the tool's for names Windows cannot hold); 0 means
// success.
using ErrorCode = int;

// Opens an existing file for binary reading; kNoFile when that fails.
FileHandle openForReading(const char* path);

// Reads up to length bytes at the absolute position offset. Returns the
// number of bytes delivered (short at the end of the file), or -1 on error.
// A negative offset is an error.
std::int64_t readAt(FileHandle file, std::int64_t offset, void* dest, std::int64_t length);

void closeFile(FileHandle file);

// Creates (or truncates) the file name in the current folder and writes
// length bytes into it. On any failure the incomplete file is removed and
// the host's error code is returned.
ErrorCode writeWholeFile(const char* name, const void* data, std::size_t length);

// Remembers the current folder so that returnToStart() can come back to it
// whatever the run enters in between.
ErrorCode saveStartFolder();
ErrorCode returnToStart();

// Creates the folder name in the current folder (one that exists already is
// used as it is) and makes it the current folder.
ErrorCode makeAndEnterFolder(const char* name);

// True when name can only mean a file in the current folder: not empty,
// not "." or "..", and free of the host's path separators and drive marks.
bool isPlainFileName(const char* name);

// The host's text for an error code, one line without a line end.
const char* errorText(ErrorCode code);

}  // namespace host
