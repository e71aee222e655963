// Host calls for Windows.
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
#include "host/host.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <io.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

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

// The folder the run started in, by full path, and a handle on it that keeps
// it from being renamed or removed while the run is elsewhere.
wchar_t startPath[kMaxWide];
bool haveStartPath = false;
HANDLE startGuard = INVALID_HANDLE_VALUE;

// A path from the command line, and a name from a disk, decoded.
wchar_t widePath[kMaxWide];
wchar_t decodedName[kMaxWide];

// The D88 file being read, by volume serial number and file index.
bool haveInput = false;
BY_HANDLE_FILE_INFORMATION inputInfo;
// False when the system names no volume for the input (Wine, for a standard
// input that it got as a Unix descriptor): the input is then known by its
// file index, creation time and size.
bool inputVolumeKnown = true;

// Piped input: what has arrived of it is kept in a temporary file, copied
// only as far as reads have asked for, through this buffer.
unsigned char spoolBuffer[64 * 1024];
struct Stream {
  HANDLE source = INVALID_HANDLE_VALUE;  // the pipe or character device
  HANDLE copy = INVALID_HANDLE_VALUE;    // what has arrived of it
  std::int64_t copied = 0;
  std::int64_t limit = 0;  // no read of the reader ever reaches further
  bool ended = false;
  ErrorCode failure = 0;   // why copying stopped, when it failed
};
Stream stream;
// Where the copy is kept (the folder GetTempPath gives, in Shift_JIS like
// every text of the tool), and why it could not be made or grown.
char copyFolderText[3 * MAX_PATH + 4] = "";
ErrorCode copyReason = 0;

// The file writeWholeFile is writing, for the console control handler: the
// handle from its create on, guarded so that the handler and the run never
// act on it at the same time.
CRITICAL_SECTION writingLock;
bool writingLockReady = false;
HANDLE writingHandle = INVALID_HANDLE_VALUE;
const wchar_t* writingPath = L"";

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
bool utf8Texts = false;

HANDLE toHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

ErrorCode lastError() {
  DWORD error = ::GetLastError();
  return error != 0 ? static_cast<ErrorCode>(error) : static_cast<ErrorCode>(ERROR_GEN_FAILURE);
}

// Decodes a UTF-8 path from the command line into widePath.
bool decodePath(const char* path) {
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, widePath, kMaxWide) > 0;
}

// Decodes a name from a disk from Shift_JIS into decodedName. Returns the
// number of characters, -1 when the name is too long for any path of the
// host, and -2 when strict is set and the name holds bytes that Shift_JIS
// does not define. Without strict such bytes become stand-in characters, so
// that the name's other characters can still be judged.
int decodeName(const char* name, bool strict) {
  int length = ::MultiByteToWideChar(kShiftJis, strict ? MB_ERR_INVALID_CHARS : 0, name, -1, decodedName, kMaxWide);
  if (length > 0) return length - 1;
  return strict && ::GetLastError() == ERROR_NO_UNICODE_TRANSLATION ? -2 : -1;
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

bool isInput(const BY_HANDLE_FILE_INFORMATION& info) {
  if (!haveInput || info.nFileIndexHigh != inputInfo.nFileIndexHigh || info.nFileIndexLow != inputInfo.nFileIndexLow) {
    return false;
  }
  if (inputVolumeKnown) return info.dwVolumeSerialNumber == inputInfo.dwVolumeSerialNumber;
  return ::CompareFileTime(&info.ftCreationTime, &inputInfo.ftCreationTime) == 0 &&
         info.nFileSizeHigh == inputInfo.nFileSizeHigh && info.nFileSizeLow == inputInfo.nFileSizeLow;
}

// A new temporary file that the system removes when it is closed, the
// latest when the process ends.
HANDLE temporaryFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return INVALID_HANDLE_VALUE;
  // The folder as the message names it, without the separator at its end.
  DWORD shown = length > 1 && folder[length - 1] == L'\\' && folder[length - 2] != L':' ? length - 1 : length;
  int bytes = ::WideCharToMultiByte(kShiftJis, 0, folder, static_cast<int>(shown), copyFolderText,
                                    sizeof copyFolderText - 1, nullptr, nullptr);
  copyFolderText[bytes > 0 ? bytes : 0] = '\0';
  // Makes an empty file of a new name, which is then opened for good.
  if (::GetTempFileNameW(folder, L"d88", 0, name) == 0) return INVALID_HANDLE_VALUE;
  HANDLE file = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    ::DeleteFileW(name);
    ::SetLastError(error);
  }
  return file;
}

bool writeAll(HANDLE file, const unsigned char* bytes, std::size_t length, ErrorCode& error) {
  std::size_t done = 0;
  while (done < length) {
    std::size_t want = length - done;
    if (want > (1u << 30)) want = 1u << 30;
    DWORD put = 0;
    if (!::WriteFile(file, bytes + done, static_cast<DWORD>(want), &put, nullptr)) {
      error = lastError();
      return false;
    }
    if (put == 0) {
      error = ERROR_WRITE_FAULT;
      return false;
    }
    done += put;
  }
  return true;
}

// The copy is kept from here on no further: the bytes not copied count as
// absent, and reads of them fail with kNoCopy.
void copyFailed(ErrorCode reason) {
  copyReason = reason;
  stream.failure = kNoCopy;
}

// Copies from the stream until the copy holds the first want bytes (no
// more than reads have asked for), the stream ends or a read of it fails.
void copyUpTo(std::int64_t want) {
  if (want > stream.limit) want = stream.limit;
  while (stream.copied < want && !stream.ended && stream.failure == 0) {
    std::int64_t room = want - stream.copied;
    if (room > static_cast<std::int64_t>(sizeof spoolBuffer)) room = sizeof spoolBuffer;
    DWORD got = 0;
    if (!::ReadFile(stream.source, spoolBuffer, static_cast<DWORD>(room), &got, nullptr)) {
      DWORD reason = ::GetLastError();
      // The writer's end of a pipe was closed: that is its end.
      if (reason == ERROR_BROKEN_PIPE || reason == ERROR_HANDLE_EOF) {
        stream.ended = true;
      } else {
        stream.failure = lastError();
      }
      break;
    }
    if (got == 0) {
      stream.ended = true;
      break;
    }
    // The copy is only ever appended to, and read at positions.
    LARGE_INTEGER end;
    end.QuadPart = stream.copied;
    ErrorCode error = 0;
    if (!::SetFilePointerEx(stream.copy, end, nullptr, FILE_BEGIN)) {
      copyFailed(lastError());
      return;
    }
    if (!writeAll(stream.copy, spoolBuffer, got, error)) {
      copyFailed(error);
      return;
    }
    stream.copied += got;
  }
}

// Where GetFileInformationByHandle fails on a file (Wine, for a standard
// input redirected from a file): the input's identity from the newer
// queries, which may name no volume.
bool identifyByFileId(HANDLE file) {
  FILE_ID_INFO id;
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id) ||
      !::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
    return false;
  }
  // A file index is the low 64 bits of the file ID.
  std::uint64_t index = 0;
  for (int k = 7; k >= 0; --k) index = index << 8 | id.FileId.Identifier[k];
  inputInfo = BY_HANDLE_FILE_INFORMATION{};
  inputInfo.dwVolumeSerialNumber = static_cast<DWORD>(id.VolumeSerialNumber);
  inputInfo.nFileIndexHigh = static_cast<DWORD>(index >> 32);
  inputInfo.nFileIndexLow = static_cast<DWORD>(index & 0xFFFFFFFFu);
  inputInfo.ftCreationTime.dwLowDateTime = basic.CreationTime.LowPart;
  inputInfo.ftCreationTime.dwHighDateTime = static_cast<DWORD>(basic.CreationTime.HighPart);
  inputInfo.nFileSizeLow = standard.EndOfFile.LowPart;
  inputInfo.nFileSizeHigh = static_cast<DWORD>(standard.EndOfFile.HighPart);
  inputVolumeKnown = id.VolumeSerialNumber != 0;
  return true;
}

// Creates the file of that name anew, for writing and for renaming or
// removing it again, and shows it to the control handler.
HANDLE createNew(const wchar_t* path) {
  if (writingLockReady) ::EnterCriticalSection(&writingLock);
  // Shared for deletion, so that the file can be renamed and removed by
  // its name too while this handle is open.
  HANDLE file = ::CreateFileW(path, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD error = ::GetLastError();
  writingHandle = file;
  if (writingLockReady) ::LeaveCriticalSection(&writingLock);
  ::SetLastError(error);
  return file;
}

// Marks the file for removal when its last handle is closed; by its name
// when the handle cannot do that.
void removeWhenClosed(HANDLE file, const wchar_t* path) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
    ::DeleteFileW(path);
  }
}

FileId idOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileId{info.dwVolumeSerialNumber,
                static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// 0 when the entry of the name in decodedName, which exists, may be
// replaced: it is neither a folder nor the input. A link counts as itself,
// not as what it leads to, and an entry that cannot be looked at (a link
// that leads nowhere) may be replaced too. known tells whether id holds the
// entry's identity.
ErrorCode mayReplace(FileId& id, bool& known) {
  known = false;
  HANDLE entry = ::CreateFileW(decodedName, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                               nullptr);
  if (entry == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  known = ::GetFileInformationByHandle(entry, &info) != 0;
  ::CloseHandle(entry);
  if (!known) return 0;
  id = idOf(info);
  bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // What creating the file over a folder has always said.
  if (folder && !link) return ERROR_ACCESS_DENIED;
  if (isInput(info)) return kIsInputFile;
  return 0;
}

// The temporary name of the file being written, beside its own name:
// "." NAME "." 6 letters ".part", longer than any entry's name can be.
wchar_t temporaryName[kMaxWide + 16];
unsigned temporaryCount = 0;

// Creates the file under a new temporary name for the name in decodedName,
// which holds length characters.
HANDLE createTemporary(int length) {
  if (length + 16 > kMaxWide) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  static const wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz012345";
  for (int attempt = 0; attempt < 64; ++attempt) {
    // Six letters from the process number and a count: another run picks
    // other names, and a name left behind by a run that was ended is
    // passed over.
    std::uint32_t value = static_cast<std::uint32_t>(::GetCurrentProcessId()) * 2654435761u + 40503u * temporaryCount++;
    temporaryName[0] = L'.';
    std::wmemcpy(temporaryName + 1, decodedName, static_cast<std::size_t>(length));
    int at = length + 1;
    temporaryName[at++] = L'.';
    for (int i = 0; i < 6; ++i) {
      temporaryName[at++] = kLetters[value & 31];
      value >>= 5;
    }
    std::wmemcpy(temporaryName + at, L".part", 6);
    HANDLE file = createNew(temporaryName);
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// Runs on a thread of its own when Ctrl-C, Ctrl-Break or the console's
// close arrives. The file being written goes; the lock is never given back,
// so the run makes no file after it. Then the next handler, in the end the
// system's, ends the process as it would have without this one.
BOOL WINAPI onControl(DWORD) {
  ::EnterCriticalSection(&writingLock);
  if (writingHandle != INVALID_HANDLE_VALUE) removeWhenClosed(writingHandle, writingPath);
  return FALSE;
}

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

// What follows opening the D88 file, whichever way it was opened: a file
// on a disk is remembered as the input and read in place. A pipe or a
// character device (NUL, CON, a serial port) cannot be read at positions:
// it is copied as reads ask for it. Reading CON waits for what is typed, up
// to Ctrl-Z. A copy that cannot be made is said at the first read, like one
// that cannot grow. Takes file over.
FileHandle takeInput(HANDLE file, std::int64_t spoolLimit, ErrorCode& error) {
  error = 0;
  if (::GetFileType(file) == FILE_TYPE_DISK) {
    inputVolumeKnown = true;
    haveInput = ::GetFileInformationByHandle(file, &inputInfo) != 0 || identifyByFileId(file);
    return reinterpret_cast<FileHandle>(file);
  }
  stream = Stream{};
  stream.source = file;
  stream.limit = spoolLimit;
  copyReason = 0;
  stream.copy = temporaryFile();
  if (stream.copy == INVALID_HANDLE_VALUE) copyFailed(lastError());
  return reinterpret_cast<FileHandle>(file);
}

}  // namespace

FileHandle openForReading(const char* path, std::int64_t spoolLimit, ErrorCode& error) {
  error = 0;
  if (!decodePath(path)) {
    error = ERROR_INVALID_NAME;
    return kNoFile;
  }
  // Not shared for deletion: no name of the input can be removed while the
  // run reads it.
  HANDLE file = ::CreateFileW(widePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = lastError();
    return kNoFile;
  }
  return takeInput(file, spoolLimit, error);
}

FileHandle openStandardInput(std::int64_t spoolLimit, ErrorCode& error) {
  error = 0;
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) {
    error = input == nullptr ? static_cast<ErrorCode>(ERROR_INVALID_HANDLE) : lastError();
    return kNoFile;
  }
  DWORD mode = 0;
  if (::GetConsoleMode(input, &mode)) {
    error = kInputIsTerminal;
    return kNoFile;
  }
  // A handle of its own, which the run may close when it is done.
  HANDLE file = INVALID_HANDLE_VALUE;
  if (!::DuplicateHandle(::GetCurrentProcess(), input, ::GetCurrentProcess(), &file, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    error = lastError();
    return kNoFile;
  }
  return takeInput(file, spoolLimit, error);
}

std::int64_t readAt(FileHandle file, std::int64_t offset, void* dest, std::int64_t length,
                    ErrorCode& error) {
  error = 0;
  if (file == kNoFile || offset < 0 || length < 0) {
    error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  constexpr std::int64_t kLargest = INT64_MAX;
  if (length > kLargest - offset) length = kLargest - offset;
  HANDLE from = toHandle(file);
  if (from == stream.source) {
    // The stream itself cannot be read at positions: its copy is, once it
    // holds what is asked for.
    std::int64_t end = length > stream.limit - offset ? stream.limit : offset + length;
    if (offset < stream.limit) copyUpTo(end);
    from = stream.copy;
    std::int64_t available = stream.copied > offset ? stream.copied - offset : 0;
    if (available < length && offset < stream.limit) error = stream.failure;
    if (available < length) length = available;
  }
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
    if (!::ReadFile(from, out + done, static_cast<DWORD>(want), &got, &position)) {
      if (::GetLastError() != ERROR_HANDLE_EOF) error = lastError();
      break;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void closeFile(FileHandle file) {
  if (file == kNoFile) return;
  if (toHandle(file) == stream.source) {
    if (stream.copy != INVALID_HANDLE_VALUE) ::CloseHandle(stream.copy);
    stream = Stream{};
  }
  ::CloseHandle(toHandle(file));
}

const char* copyFolder() { return copyFolderText; }

ErrorCode copyError() { return copyReason; }

ErrorCode writeWholeFile(const char* name, const void* data, std::size_t length, WriteOutcome& outcome,
                         BeforeReplacing beforeReplacing, void* context) {
  outcome = WriteOutcome{};
  // A name Windows would turn into a device or into another name is never
  // opened: "CON" would write the file to the console and report success.
  // This also leaves the name decoded in decodedName.
  ErrorCode refused = checkFileName(name);
  if (refused != 0) return refused;
  // The file is written under a temporary name beside its own and renamed
  // into place once it is whole: whenever the run ends, the name holds
  // either what was there or the whole file.
  writingPath = temporaryName;
  HANDLE file = createTemporary(static_cast<int>(std::wcslen(decodedName)));
  if (file == INVALID_HANDLE_VALUE) return lastError();
  ErrorCode error = 0;
  // Which file this is, for telling later whether a name in the way is one
  // of this run's files; the rename keeps it.
  BY_HANDLE_FILE_INFORMATION created;
  if (::GetFileInformationByHandle(file, &created)) {
    outcome.written = idOf(created);
    outcome.writtenKnown = true;
  } else {
    error = lastError();
  }
  if (error == 0) writeAll(file, static_cast<const unsigned char*>(data), length, error);
  if (error == 0) {
    // The common case, a name not there yet, costs this one rename, which
    // refuses to replace.
    bool moved = ::MoveFileExW(temporaryName, decodedName, 0) != 0;
    if (!moved) {
      DWORD reason = ::GetLastError();
      if (reason != ERROR_FILE_EXISTS && reason != ERROR_ALREADY_EXISTS) {
        error = lastError();
      } else {
        // Something is in the way. The rename replaces the entry itself: a
        // link goes, never what it leads to, and a hard link leaves the
        // other names' file as it was.
        bool knownInTheWay = false;
        error = mayReplace(outcome.inTheWay, knownInTheWay);
        if (error == 0 && beforeReplacing != nullptr) beforeReplacing(context);
        if (error == 0 && !::MoveFileExW(temporaryName, decodedName, MOVEFILE_REPLACE_EXISTING)) {
          error = lastError();
        }
        // What was in the way is gone only now.
        if (error == 0) outcome.replaced = knownInTheWay;
      }
    }
    if (error == 0) writingPath = decodedName;
  }
  if (writingLockReady) ::EnterCriticalSection(&writingLock);
  if (error != 0) removeWhenClosed(file, writingPath);
  if (!::CloseHandle(file) && error == 0) {
    error = lastError();
    ::DeleteFileW(decodedName);
  }
  writingHandle = INVALID_HANDLE_VALUE;
  if (writingLockReady) ::LeaveCriticalSection(&writingLock);
  return error;
}

// writeWholeFile gives the identity of every file it writes, from the
// handle it holds.
bool fileIdOf(const char*, const char*, FileId&) { return false; }

ErrorCode checkFileName(const char* name) {
  int length = decodeName(name, true);
  if (length == -2) return kNotShiftJis;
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
  if (decodeName(name, true) < 0) return ERROR_INVALID_NAME;
  if (!::CreateDirectoryW(decodedName, nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return lastError();
  }
  return ::SetCurrentDirectoryW(decodedName) ? 0 : lastError();
}

// Every file is put in place under its own name as it is written: no
// folder stands in for another.
ErrorCode placeFolder(NotPlaced, void*) { return 0; }

ErrorCode makeAndEnterPath(const char* path) {
  if (!decodePath(path)) return ERROR_INVALID_NAME;
  // Every parent first, then the folder itself; what exists already is used.
  // A prefix that is no folder to make (a drive "C:", a share's server)
  // fails harmlessly: only when the folder cannot be entered in the end
  // does the deepest failure say why.
  ErrorCode deepest = 0;
  std::size_t length = std::wcslen(widePath);
  auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  for (std::size_t i = 1; i <= length; ++i) {
    if (i < length && !separator(widePath[i])) continue;
    if (separator(widePath[i - 1]) || widePath[i - 1] == L':') continue;
    wchar_t kept = widePath[i];
    widePath[i] = L'\0';
    if (!::CreateDirectoryW(widePath, nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) deepest = lastError();
    widePath[i] = kept;
  }
  if (::SetCurrentDirectoryW(widePath)) return 0;
  return deepest != 0 ? deepest : lastError();
}

bool isPlainFileName(const char* name) {
  if (name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  // Bytes Shift_JIS does not define are refused when the file is written;
  // here they only must not hide a real separator.
  int length = decodeName(name, false);
  if (length < 0) return false;
  for (int i = 0; i < length; ++i) {
    wchar_t c = decodedName[i];
    if (c == L'/' || c == L'\\' || c == L':') return false;
  }
  return true;
}

const char* errorText(ErrorCode code) {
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
    default:
      break;
  }
  DWORD got = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                   FORMAT_MESSAGE_MAX_WIDTH_MASK,
                               nullptr, static_cast<DWORD>(code), 0, wideMessage,
                               sizeof wideMessage / sizeof wideMessage[0], nullptr);
  int length = got == 0 ? 0
                        : ::WideCharToMultiByte(utf8Texts ? CP_UTF8 : kShiftJis, 0, wideMessage,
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

void errorTextsInUtf8(bool utf8) { utf8Texts = utf8; }

bool decodesNames() { return true; }

bool refusesNameBytes(ErrorCode) { return false; }

void writeToTerminal(std::FILE* stream, const char* bytes, std::size_t length) {
  std::fflush(stream);
  HANDLE console = consoleOf(stream);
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
      std::fwrite(bytes, 1, part, stream);
    }
    bytes += part;
    length -= part;
  }
}

void removeOnInterrupt() {
  if (!writingLockReady) {
    ::InitializeCriticalSection(&writingLock);
    writingLockReady = true;
  }
  ::SetConsoleCtrlHandler(onControl, TRUE);
}

}  // namespace host
