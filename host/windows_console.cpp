// Host calls for Windows: the console (standard streams, consoles, their
// character set), the texts of errors and the command line.
#include "host/windows_internal.h"

#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The C library's own splitting of the wide command line, the one that
// gives a program built for wmain its arguments: the same rules as for the
// narrow argv that main receives. Both C libraries of MinGW-w64 (msvcrt and
// the UCRT) provide it.
// Its last argument gives the C library's new-handler mode, 0 as at a
// program's start.
struct _startupinfo {
  int newmode;
};
extern "C" int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expandWildcards,
                                      _startupinfo* startInfo);

namespace host {

namespace {

// The arguments the tool sees, in UTF-8: each UTF-16 unit of the command
// line becomes at most 3 bytes, and each argument takes at least one unit
// (a blank or a quote) besides its final zero.
char argumentBytes[3 * kMaxWide + kMaxWide];
char* argumentValues[kMaxWide / 2 + 2];

// Text for the console: it is written in parts of at most kPart bytes,
// each of which decodes to at most as many UTF-16 units, and a CR more for
// each line end.
constexpr std::size_t kPart = 4096;
wchar_t decodedText[kPart];
wchar_t consoleText[2 * kPart];
// The system's texts.
wchar_t wideMessage[1024];
char messageText[4096];

// The console behind a stream, or nullptr when it is not one.
HANDLE consoleOf(std::FILE* stream) {
  int fd = ::_fileno(stream);
  if (fd < 0) return nullptr;
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

// Decodes UTF-8 text for the console into consoleText, each line end as
// CR LF. Returns the number of UTF-16 units.
int decodeForConsole(const char* text, std::size_t length) {
  if (length == 0) return 0;
  int got = ::MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), decodedText, static_cast<int>(kPart));
  int used = 0;
  for (int i = 0; i < got; ++i) {
    if (decodedText[i] == L'\n') consoleText[used++] = L'\r';
    consoleText[used++] = decodedText[i];
  }
  return used;
}

}  // namespace

const char* errorText(ErrorCode code, bool utf8) {
  if (const char* own = ownErrorText(code)) return own;
  DWORD got = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                   FORMAT_MESSAGE_MAX_WIDTH_MASK,
                               nullptr, static_cast<DWORD>(code), 0, wideMessage,
                               sizeof wideMessage / sizeof wideMessage[0], nullptr);
  int length = got == 0 ? 0
                        : ::WideCharToMultiByte(utf8 ? CP_UTF8 : kShiftJis, 0, wideMessage,
                                                static_cast<int>(got), messageText,
                                                sizeof messageText - 1, nullptr, nullptr);
  if (length <= 0) {
    std::snprintf(messageText, sizeof messageText, "error %lu", static_cast<unsigned long>(code));
    return messageText;
  }
  // The system's text in the user's language, in Shift_JIS like the disk's
  // names, or in UTF-8 where they are decoded, made one line: no line ends inside, no blanks at
  // the end.
  messageText[length] = '\0';
  for (int i = 0; i < length; ++i) {
    if (messageText[i] == '\r' || messageText[i] == '\n') messageText[i] = ' ';
  }
  while (length > 0 && messageText[length - 1] == ' ') messageText[--length] = '\0';
  return messageText;
}

Arguments commandLine(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  _startupinfo startInfo = {0};
  // No wildcard expansion: every argument is what was typed.
  if (__wgetmainargs(&count, &wide, &environment, 0, &startInfo) < 0 || wide == nullptr || count < 0 ||
      count >= static_cast<int>(sizeof argumentValues / sizeof argumentValues[0])) {
    return {argc, argv};
  }
  std::size_t used = 0;
  for (int i = 0; i < count; ++i) {
    int room = static_cast<int>(sizeof argumentBytes - used);
    int length = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argumentBytes + used, room, nullptr, nullptr);
    if (length <= 0) return {argc, argv};
    argumentValues[i] = argumentBytes + used;
    used += static_cast<std::size_t>(length);
  }
  argumentValues[count] = nullptr;
  return {count, argumentValues};
}

void guardStandardStreams() {
  // The tool's files are opened by handle and never take the place of a
  // standard stream, and a stream without a handle fails every write by
  // itself. Standard error is written at once, as the C standard intends.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

bool isTerminal(std::FILE* stream) { return consoleOf(stream) != nullptr; }

TerminalCharset terminalCharset() {
  // A console is written in UTF-16 (writeToTerminal), whatever its code
  // page: the tool gives it UTF-8.
  return TerminalCharset::Utf8;
}

bool decodesNames() { return true; }

bool refusesNameBytes(ErrorCode) { return false; }

ErrorCode writeWhole(std::FILE* stream, const char* bytes, std::size_t length) {
  // Through the C library, which turns each line end into CR LF, and out
  // of its buffer at once; the control handler waits until it is done.
  holdEndingSignals();
  ErrorCode error = 0;
  _doserrno = 0;
  errno = 0;
  if ((length > 0 && std::fwrite(bytes, 1, length, stream) != length) || std::fflush(stream) != 0) {
    error = _doserrno != 0 ? static_cast<ErrorCode>(_doserrno) : errno != 0 ? errno : ERROR_WRITE_FAULT;
    std::clearerr(stream);
  }
  releaseEndingSignals();
  return error;
}

ErrorCode writeToTerminal(std::FILE* stream, const char* bytes, std::size_t length) {
  holdEndingSignals();
  std::fflush(stream);
  HANDLE console = consoleOf(stream);
  ErrorCode error = 0;
  // Text longer than a part is cut before the first byte of a character,
  // never inside one.
  while (length > 0) {
    std::size_t part = length;
    if (part > kPart) {
      part = kPart;
      while (part > 1 && (static_cast<unsigned char>(bytes[part]) & 0xC0) == 0x80) --part;
    }
    DWORD written = 0;
    int units = console != nullptr ? decodeForConsole(bytes, part) : 0;
    if (console == nullptr || !::WriteConsoleW(console, consoleText, static_cast<DWORD>(units), &written, nullptr)) {
      if (std::fwrite(bytes, 1, part, stream) != part && error == 0) error = ERROR_WRITE_FAULT;
    }
    bytes += part;
    length -= part;
  }
  if (std::fflush(stream) != 0 && error == 0) error = ERROR_WRITE_FAULT;
  releaseEndingSignals();
  return error;
}

}  // namespace host
