// Host calls for Windows.
//
// Names from the disk reach the file system as the tool's bytes, through the
// "A" calls: Windows reads them in the ANSI code page (932, Shift_JIS, on the
// machines of this tool's users), so a Shift_JIS name becomes the file name
// it spells. Every test of a name looks at the characters Windows will see,
// never at single bytes: in code page 932 the second byte of a double-byte
// character may be 0x5C ("\") or 0x7C ("|"), and such a character is neither
// a separator nor a forbidden character.
#include "host/host.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace host {

namespace {

// Reasons of our own for names that Windows cannot hold as ordinary files.
// Bit 29 marks an error code as defined by an application, so these never
// meet a code of the system.
constexpr ErrorCode kOwnError = 0x20000000;
constexpr ErrorCode kReservedName = kOwnError | 1;
constexpr ErrorCode kForbiddenCharacter = kOwnError | 2;
constexpr ErrorCode kTrailingDotOrSpace = kOwnError | 3;

// The longest path Windows handles, in UTF-16 units with the final zero.
constexpr int kMaxWide = 32768;

// The folder the run started in, by full path, and a handle on it that keeps
// it from being renamed or removed while the run is elsewhere. The path is
// held in UTF-16 so that a start folder whose name the ANSI code page cannot
// spell is found again all the same.
wchar_t startPath[kMaxWide];
bool haveStartPath = false;
HANDLE startGuard = INVALID_HANDLE_VALUE;

// A name decoded as Windows decodes it, for the tests below.
wchar_t decodedName[kMaxWide];

char messageText[512];

HANDLE toHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

ErrorCode lastError() {
  DWORD error = ::GetLastError();
  return error != 0 ? static_cast<ErrorCode>(error) : static_cast<ErrorCode>(ERROR_GEN_FAILURE);
}

// Decodes name from the ANSI code page into decodedName; returns the number
// of characters, or -1 when the name is too long for any path of the host.
int decode(const char* name) {
  int length = ::MultiByteToWideChar(CP_ACP, 0, name, -1, decodedName, kMaxWide);
  return length > 0 ? length - 1 : -1;
}

wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool sameLetters(const wchar_t* text, int length, const wchar_t* word) {
  int i = 0;
  for (; i < length && word[i] != L'\0'; ++i) {
    if (upper(text[i]) != word[i]) return false;
  }
  return i == length && word[i] == L'\0';
}

// True when the part of the name before its first dot, without the blanks at
// its end, names a device: Windows opens the device for such a name ("CON",
// "nul.txt", "COM1 .bin"), whatever the folder holds.
bool isDeviceName(const wchar_t* name, int length) {
  int base = 0;
  while (base < length && name[base] != L'.') ++base;
  while (base > 0 && name[base - 1] == L' ') --base;
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* device : kDevices) {
    if (sameLetters(name, base, device)) return true;
  }
  if (base == 4 && (sameLetters(name, 3, L"COM") || sameLetters(name, 3, L"LPT"))) {
    wchar_t digit = name[3];
    // Superscript one, two and three count as digits here too.
    return (digit >= L'0' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 ||
           digit == 0x00B3;
  }
  return false;
}

// 0 when Windows can hold name as an ordinary file of that very name in the
// current folder, otherwise the reason why not.
ErrorCode refusal(const char* name) {
  int length = decode(name);
  if (length < 0) return ERROR_FILENAME_EXCED_RANGE;
  for (int i = 0; i < length; ++i) {
    wchar_t c = decodedName[i];
    if (c < 0x20 || c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'?' || c == L'*') {
      return kForbiddenCharacter;
    }
  }
  if (isDeviceName(decodedName, length)) return kReservedName;
  // Windows silently drops dots and blanks at the end of a name: "A." would
  // become "A" and overwrite a file of that name.
  if (length > 0 && (decodedName[length - 1] == L'.' || decodedName[length - 1] == L' ')) {
    return kTrailingDotOrSpace;
  }
  return 0;
}

}  // namespace

FileHandle openForReading(const char* path) {
  HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kNoFile;
  // Only a file on a disk can be read at positions; a device such as CON
  // would wait for the keyboard instead.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(file);
}

std::int64_t readAt(FileHandle file, std::int64_t offset, void* dest, std::int64_t length) {
  if (file == kNoFile || offset < 0 || length < 0) return -1;
  constexpr std::int64_t kLargest = INT64_MAX;
  if (length > kLargest - offset) length = kLargest - offset;
  auto* out = static_cast<unsigned char*>(dest);
  std::int64_t done = 0;
  while (done < length) {
    std::int64_t at = offset + done;
    std::int64_t want = length - done;
    if (want > (1 << 30)) want = 1 << 30;
    // The position goes with every read, so no call depends on where an
    // earlier one left the file pointer.
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(at) & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(at) >> 32);
    DWORD got = 0;
    if (!::ReadFile(toHandle(file), out + done, static_cast<DWORD>(want), &got, &position)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return done > 0 ? done : -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void closeFile(FileHandle file) {
  if (file != kNoFile) ::CloseHandle(toHandle(file));
}

ErrorCode writeWholeFile(const char* name, const void* data, std::size_t length) {
  // A name Windows would turn into a device or into another name is never
  // opened: "CON" would write the file to the console and report success.
  ErrorCode refused = refusal(name);
  if (refused != 0) return refused;
  HANDLE file = ::CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastError();
  const auto* in = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  ErrorCode error = 0;
  while (done < length) {
    std::size_t want = length - done;
    if (want > (1u << 30)) want = 1u << 30;
    DWORD put = 0;
    if (!::WriteFile(file, in + done, static_cast<DWORD>(want), &put, nullptr)) {
      error = lastError();
      break;
    }
    if (put == 0) {
      error = ERROR_WRITE_FAULT;
      break;
    }
    done += put;
  }
  if (!::CloseHandle(file) && error == 0) error = lastError();
  if (error != 0) ::DeleteFileA(name);
  return error;
}

ErrorCode saveStartFolder() {
  DWORD length = ::GetCurrentDirectoryW(kMaxWide, startPath);
  if (length == 0) return lastError();
  if (length >= static_cast<DWORD>(kMaxWide)) return ERROR_FILENAME_EXCED_RANGE;
  haveStartPath = true;
  if (startGuard != INVALID_HANDLE_VALUE) ::CloseHandle(startGuard);
  // Without FILE_SHARE_DELETE nobody can rename the folder away under the
  // saved path. Should the handle not be granted, the path alone serves.
  startGuard = ::CreateFileW(startPath, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return 0;
}

ErrorCode returnToStart() {
  if (!haveStartPath) return ERROR_INVALID_HANDLE;
  return ::SetCurrentDirectoryW(startPath) ? 0 : lastError();
}

ErrorCode makeAndEnterFolder(const char* name) {
  if (!::CreateDirectoryA(name, nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return lastError();
  }
  return ::SetCurrentDirectoryA(name) ? 0 : lastError();
}

bool isPlainFileName(const char* name) {
  if (name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  int length = decode(name);
  if (length < 0) return false;
  for (int i = 0; i < length; ++i) {
    wchar_t c = decodedName[i];
    if (c == L'/' || c == L'\\' || c == L':') return false;
  }
  return true;
}

const char* errorText(ErrorCode code) {
  switch (code) {
    case kReservedName:
      return "reserved device name on Windows";
    case kForbiddenCharacter:
      return "character not allowed in a Windows file name";
    case kTrailingDotOrSpace:
      return "name ends in a dot or space, which Windows drops";
    default:
      break;
  }
  DWORD got = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                   FORMAT_MESSAGE_MAX_WIDTH_MASK,
                               nullptr, static_cast<DWORD>(code), 0, messageText,
                               sizeof messageText, nullptr);
  if (got == 0) {
    std::snprintf(messageText, sizeof messageText, "error %lu", static_cast<unsigned long>(code));
    return messageText;
  }
  // The system's text in the user's language and code page, made one line:
  // no line ends inside, no blanks at the end.
  std::size_t length = std::strlen(messageText);
  for (std::size_t i = 0; i < length; ++i) {
    if (messageText[i] == '\r' || messageText[i] == '\n') messageText[i] = ' ';
  }
  while (length > 0 && messageText[length - 1] == ' ') messageText[--length] = '\0';
  return messageText;
}

}  // namespace host
