// Host calls for Windows: the names of files and folders, the files
// written and their temporary names, putting them in place, their
// identities, and the working folder.
#include "host/windows_internal.h"

#include <cstring>
#include <cwchar>

namespace host {

bool decodePath(const char* path, wchar_t (&wide)[kMaxWide]) {
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, kMaxWide) > 0;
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

namespace {

// Marks the file for removal when its last handle is closed; by its name
// when the handle cannot do that.
void removeWhenClosed(HANDLE file, const wchar_t* path) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
    ::DeleteFileW(path);
  }
}

// The file that writeWholeFile is writing, as the console control handler
// needs to know it: the handle from its create on, and the name it has
// now. The handle is set and cleared only while the ending signals are held
// (holdEndingSignals), so that the handler and the run never act on it at
// the same time.
class FileBeingWritten {
 public:
  void named(const wchar_t* path) { path_ = path; }
  void created(HANDLE file) { handle_ = file; }
  void finished() { handle_ = INVALID_HANDLE_VALUE; }
  const wchar_t* path() const { return path_; }

  // Removes the file, if any, once its handle is closed. For the handler,
  // which holds the ending signals' lock.
  void removeOnSignal() const {
    if (handle_ != INVALID_HANDLE_VALUE) removeWhenClosed(handle_, path_);
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  const wchar_t* path_ = L"";
};

FileBeingWritten writing;

// The folder the run started in, by full path, and a handle on it that keeps
// it from being renamed or removed while the run is elsewhere.
wchar_t startPath[kMaxWide];
bool haveStartPath = false;
HANDLE startGuard = INVALID_HANDLE_VALUE;

// A name from a disk, decoded.
wchar_t decodedName[kMaxWide];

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

// Creates the file of that name anew, for writing and for renaming or
// removing it again, and shows it to the control handler.
HANDLE createNew(const wchar_t* path) {
  holdEndingSignals();
  // Shared for deletion, so that the file can be renamed and removed by
  // its name too while this handle is open.
  HANDLE file = ::CreateFileW(path, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD error = ::GetLastError();
  writing.created(file);
  releaseEndingSignals();
  ::SetLastError(error);
  return file;
}

FileId idOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileId{info.dwVolumeSerialNumber,
                static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// What the entry at path itself is (a link as itself, not what it leads
// to); false when it cannot be looked at.
bool entryInfo(const wchar_t* path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE entry = ::CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                               nullptr);
  if (entry == INVALID_HANDLE_VALUE) return false;
  bool known = ::GetFileInformationByHandle(entry, &info) != 0;
  ::CloseHandle(entry);
  return known;
}

// 0 when the entry of the name in decodedName, which exists, may be
// replaced: it is neither a folder nor the input. A link counts as itself,
// not as what it leads to, and an entry that cannot be looked at (a link
// that leads nowhere) may be replaced too. known tells whether id holds the
// entry's identity.
ErrorCode mayReplace(FileId& id, bool& known) {
  BY_HANDLE_FILE_INFORMATION info;
  known = entryInfo(decodedName, info);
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

// Creates the file under a new temporary name for the name in decodedName,
// which holds length characters.
HANDLE createTemporary(int length) {
  if (length + 16 > kMaxWide) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  static const wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz012345";
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    // Six random letters: no other process can foresee the name and take
    // it first, another run picks other names, and a name left behind by a
    // run that was ended is passed over.
    std::uint32_t value = temporaryNameBits();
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

}  // namespace

ErrorCode writeWholeFile(const char* name, int, const void* data, std::size_t length, WriteOutcome& outcome,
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
  writing.named(temporaryName);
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
        if (error == 0 && knownInTheWay && beforeReplacing != nullptr) beforeReplacing(context, outcome.inTheWay);
        if (error == 0 && !::MoveFileExW(temporaryName, decodedName, MOVEFILE_REPLACE_EXISTING)) {
          error = lastError();
        }
        // What was in the way is gone only now.
        if (error == 0) outcome.replaced = knownInTheWay;
      }
    }
    if (error == 0) writing.named(decodedName);
  }
  holdEndingSignals();
  if (error != 0) removeWhenClosed(file, writing.path());
  if (!::CloseHandle(file) && error == 0) {
    error = lastError();
    ::DeleteFileW(decodedName);
  }
  writing.finished();
  releaseEndingSignals();
  return error;
}

// writeWholeFile gives the identity of every file it writes, from the
// handle it holds; this tells what a name leads to now. It may be asked in
// the middle of writeWholeFile, so it has a path of its own.
bool fileIdOf(const char* folder, const char* name, FileId& id) {
  static wchar_t path[kMaxWide];
  int at = 0;
  if (folder[0] != '\0') {
    if (!haveStartPath) return false;
    int start = static_cast<int>(std::wcslen(startPath));
    if (start + 3 > kMaxWide) return false;
    std::wmemcpy(path, startPath, static_cast<std::size_t>(start));
    at = start;
    if (at > 0 && path[at - 1] != L'\\') path[at++] = L'\\';
    // The folder decoded once, with room left for the separator after it
    // and at least the end of a name.
    int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, folder, -1, path + at, kMaxWide - at - 1);
    if (length <= 0) return false;
    at += length - 1;
    path[at++] = L'\\';
  }
  if (::MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, name, -1, path + at, kMaxWide - at) <= 0) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!entryInfo(path, info)) return false;
  id = idOf(info);
  return true;
}

namespace {

// The folder that isInputIn looked at last, and whether it is there; the
// path of a name in it.
wchar_t lookedFolder[kMaxWide];
unsigned lookedFor = 0;  // inputsOpened when it was looked at; 0 for never
bool lookedThere = false;
wchar_t lookPath[kMaxWide];

// Whether a path that ends in c needs no separator before a name in it: a
// separator, or a drive's mark ("C:" is the drive's current folder).
bool endsFolder(wchar_t c) { return c == L'\\' || c == L'/' || c == L':'; }

}  // namespace

bool isInputIn(const char* output, const char* number, const char* name) {
  // output is UTF-8 from the command line, number plain digits.
  static wchar_t folder[kMaxWide];
  int at = 0;
  if (output[0] != '\0') {
    int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, output, -1, folder, kMaxWide);
    if (length <= 0) return false;
    at = length - 1;
  }
  if (number[0] != '\0') {
    if (at > 0 && !endsFolder(folder[at - 1])) folder[at++] = L'\\';
    for (const char* c = number; *c != '\0'; ++c) {
      if (at + 2 >= kMaxWide) return false;
      folder[at++] = static_cast<wchar_t>(static_cast<unsigned char>(*c));
    }
  }
  if (at == 0) folder[at++] = L'.';
  folder[at] = L'\0';
  if (lookedFor != inputsOpened() || std::wcscmp(folder, lookedFolder) != 0) {
    std::wmemcpy(lookedFolder, folder, static_cast<std::size_t>(at) + 1);
    lookedFor = inputsOpened();
    DWORD attributes = ::GetFileAttributesW(folder);
    lookedThere = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  if (!lookedThere) return false;
  // The name as writeWholeFile decodes it.
  std::wmemcpy(lookPath, folder, static_cast<std::size_t>(at));
  int end = at;
  if (!endsFolder(lookPath[end - 1])) lookPath[end++] = L'\\';
  if (::MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, name, -1, lookPath + end, kMaxWide - end) <= 0) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  return entryInfo(lookPath, info) && isInput(info);
}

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
  static wchar_t widePath[kMaxWide];
  if (!decodePath(path, widePath)) return ERROR_INVALID_NAME;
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

void removeFileBeingWritten() { writing.removeOnSignal(); }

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

}  // namespace host
