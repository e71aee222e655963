// Host calls for Windows: the D88 file being read, and the copy of piped
// input.
#include "host/windows_internal.h"

#include "host/piped_input.h"

#include <cstdint>

namespace host {

namespace {

// How many inputs have been opened.
unsigned opened = 0;

// The D88 file being read, by volume serial number and file index.
bool haveInput = false;
BY_HANDLE_FILE_INFORMATION inputInfo;
// False when the system names no volume for the input (Wine, for a standard
// input that it got as a Unix descriptor): the input is then known by its
// file index, creation time and size.
bool inputVolumeKnown = true;

// Where the copy of piped input is kept: the folder GetTempPath gives, in
// Shift_JIS like every text of the tool.
char copyFolderText[3 * MAX_PATH + 4] = "";

HANDLE toHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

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

// Piped input is copied by handles.
class WindowsPipe final : public PipeCalls {
 public:
  FileHandle makeCopy(ErrorCode& error) override {
    HANDLE file = temporaryFile();
    if (file == INVALID_HANDLE_VALUE) {
      error = lastError();
      return kNoFile;
    }
    return reinterpret_cast<FileHandle>(file);
  }

  std::int64_t readStream(FileHandle stream, unsigned char* dest, std::int64_t length, ErrorCode& error) override {
    DWORD got = 0;
    if (!::ReadFile(toHandle(stream), dest, static_cast<DWORD>(length), &got, nullptr)) {
      DWORD reason = ::GetLastError();
      // The writer's end of a pipe was closed: that is its end.
      if (reason == ERROR_BROKEN_PIPE || reason == ERROR_HANDLE_EOF) return 0;
      error = lastError();
      return -1;
    }
    return got;
  }

  ErrorCode writeAt(FileHandle copy, std::int64_t offset, const unsigned char* bytes, std::int64_t length) override {
    LARGE_INTEGER at;
    at.QuadPart = offset;
    if (!::SetFilePointerEx(toHandle(copy), at, nullptr, FILE_BEGIN)) return lastError();
    ErrorCode error = 0;
    return writeAll(toHandle(copy), bytes, static_cast<std::size_t>(length), error) ? 0 : error;
  }
};

WindowsPipe pipeCalls;
PipedInput piped(pipeCalls);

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

// What follows opening the D88 file, whichever way it was opened: a file
// on a disk is remembered as the input and read in place. A pipe or a
// character device (NUL, CON, a serial port) cannot be read at positions:
// it is copied as reads ask for it. Reading CON waits for what is typed, up
// to Ctrl-Z. A copy that cannot be made is said at the first read, like one
// that cannot grow. Takes file over.
FileHandle takeInput(HANDLE file, std::int64_t spoolLimit, ErrorCode& error) {
  error = 0;
  ++opened;
  if (::GetFileType(file) == FILE_TYPE_DISK) {
    inputVolumeKnown = true;
    haveInput = ::GetFileInformationByHandle(file, &inputInfo) != 0 || identifyByFileId(file);
    return reinterpret_cast<FileHandle>(file);
  }
  piped.take(reinterpret_cast<FileHandle>(file), spoolLimit);
  return reinterpret_cast<FileHandle>(file);
}

}  // namespace

unsigned inputsOpened() { return opened; }

bool isInput(const BY_HANDLE_FILE_INFORMATION& info) {
  if (!haveInput || info.nFileIndexHigh != inputInfo.nFileIndexHigh || info.nFileIndexLow != inputInfo.nFileIndexLow) {
    return false;
  }
  if (inputVolumeKnown) return info.dwVolumeSerialNumber == inputInfo.dwVolumeSerialNumber;
  return ::CompareFileTime(&info.ftCreationTime, &inputInfo.ftCreationTime) == 0 &&
         info.nFileSizeHigh == inputInfo.nFileSizeHigh && info.nFileSizeLow == inputInfo.nFileSizeLow;
}

FileHandle openForReading(const char* path, std::int64_t spoolLimit, ErrorCode& error) {
  error = 0;
  static wchar_t widePath[kMaxWide];
  if (!decodePath(path, widePath)) {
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
  length = lengthWithinPositions(offset, length);
  HANDLE from = toHandle(file);
  if (piped.isStream(file)) {
    // The stream is read in its copy, once that holds what is asked for.
    length = piped.prepare(offset, length, error);
    from = toHandle(piped.copy());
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

std::int64_t fileLength(FileHandle file) {
  if (file == kNoFile || piped.isStream(file)) return -1;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(toHandle(file), &size)) return -1;
  return static_cast<std::int64_t>(size.QuadPart);
}

void closeFile(FileHandle file) {
  if (file == kNoFile) return;
  if (piped.isStream(file)) {
    FileHandle copy = piped.release();
    if (copy != kNoFile) ::CloseHandle(toHandle(copy));
  }
  ::CloseHandle(toHandle(file));
}

const char* copyFolder() { return copyFolderText; }

ErrorCode copyError() { return piped.copyError(); }

}  // namespace host
