// libFuzzer target: runs the whole tool on the input bytes taken as a D88
// file, once with numbered folders, once with -d, once with --utf8 and once
// with --name '*', in a scratch folder of its own that is emptied before
// every run. It aborts when an invariant breaks:
//  - the tool never hands the host a path that could leave the run folder
//    (checked on every call that opens, makes, removes or enters something),
//    and the run folder holds afterwards only numbered folders and plain
//    files in the places the mode allows;
//  - no host file exceeds 839,680 bytes (checked on every write and on the
//    final tree), and every host file belongs to a listed entry of that size;
//  - standard output is exactly a sequence of image header lines and entry
//    lines of the listing format;
//  - standard error is exactly a sequence of the messages about a damaged
//    disk and about files that replace files of the run, and the exit
//    status is 3 when there is one and 0 otherwise (the host never fails
//    here, so no message or status of a failed write may appear, except
//    that under --utf8 a name that is no Shift_JIS is refused, with status
//    2);
//  - under --utf8 names in the listing and the messages are decoded: UTF-8
//    without a control character, a listing's name column 11 columns wide;
//    every host file name is UTF-8, and is the name its column shows;
//  - the run ends where it started;
//  - --name '*' picks every entry: it says what the plain run says, lists
//    the same entries under the same header lines, less those of the images
//    without entries, and names the pattern when there is no entry at all;
//  - --json says what the plain run says and ends with its status; every
//    line of its standard output is JSON with no raw control character
//    that the schema file (doc/d88unpack-json.schema.json, read at
//    start-up) accepts, and they agree with the plain run: the same images
//    and entries with the same names and sizes, each message of the run
//    one problem in the same order, each entry written there where the
//    tree holds its file, and a summary that counts them and says how many
//    bytes follow the chain of images and how many it lacks.
// checkRun, checkPickAllRun and checkJsonRun apply these checks to each
// run, one small named helper for each, in order.
//
// Links with -Wl,--wrap for the host calls below, so that the tool's calls
// come here first. The same source linked with a plain main() instead of
// libFuzzer's (replay_main.cpp) replays a corpus in the ordinary tests.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "charset/display_width.h"
#include "charset/shift_jis.h"
#include "d88/d88_image.h"
#include "json/schema_check.h"
#include "tool/extract.h"
#include "tool/run.h"

namespace fs = std::filesystem;

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);
int __real_openat(int dir, const char* path, int flags, ...);
int __real_creat(const char* path, mode_t mode);
int __real_mkdir(const char* path, mode_t mode);
int __real_mkdirat(int dir, const char* path, mode_t mode);
int __real_unlink(const char* path);
int __real_unlinkat(int dir, const char* path, int flags);
int __real_rmdir(const char* path);
int __real_rename(const char* from, const char* to);
int __real_renameat(int fromDir, const char* from, int toDir, const char* to);
int __real_renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
int __real_symlink(const char* target, const char* path);
int __real_link(const char* from, const char* to);
int __real_chdir(const char* path);
int __real_fchdir(int fd);
int __real_close(int fd);
ssize_t __real_write(int fd, const void* data, size_t length);
}

namespace {

constexpr std::int64_t kLargestHostFile = diskfs::kExtractionBufferSize;  // 839,680 bytes
// Bytes of one run that really go to the host; later writes only extend the
// file (a hole), so that inputs which repeat 48 files of 820 clusters over
// 64 images stay quick. Sizes are checked all the same.
constexpr std::int64_t kRealBytesPerRun = 16 << 20;

[[noreturn]] void broken(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "\n*** invariant broken: %s%s%s\n", what, detail.empty() ? "" : ": ",
               detail.c_str());
  std::abort();
}

std::string scratch;     // the scratch folder, absolute
std::string runFolder;   // scratch/run: the working folder of every run
std::string inputPath;   // scratch/in.d88
int listingFd = -1;      // standard output of the run goes here
std::FILE* errorsFile = nullptr;  // and standard error here
int homeFd = -1;         // libFuzzer's working folder: corpus and artifact paths are relative to it

// State of the host calls while the tool runs.
bool toolRunning = false;
int depth = 0;  // 0: in the run folder, 1: in a numbered folder
std::map<int, std::int64_t> written;  // output files open for writing: bytes so far
std::int64_t realBytes = 0;
bool utf8Run = false;  // the run with --utf8: names decoded everywhere

// The character of well-formed UTF-8 at p and its length in bytes (0 when
// there is none).
std::size_t utf8At(const std::string& s, std::size_t p, std::uint32_t& c) {
  auto b = static_cast<unsigned char>(s[p]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || p + n > s.size()) return 0;
  c = n == 1 ? b : b & (0x7Fu >> n);
  for (std::size_t k = 1; k < n; ++k) {
    auto t = static_cast<unsigned char>(s[p + k]);
    if ((t & 0xC0) != 0x80) return 0;
    c = (c << 6) | (t & 0x3Fu);
  }
  static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

bool isControl(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// A host file name under --utf8 as the listing and the messages show it:
// each control character as "?". Empty when the name is not UTF-8.
std::string shownName(const std::string& name) {
  std::string shown;
  for (std::size_t p = 0; p < name.size();) {
    std::uint32_t c = 0;
    std::size_t n = utf8At(name, p, c);
    if (n == 0) return "";
    shown += isControl(c) ? std::string("?") : name.substr(p, n);
    p += n;
  }
  return shown;
}

// A name that can only mean an entry of the current folder.
bool plainName(const char* name) {
  return name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
         std::strchr(name, '/') == nullptr;
}

bool folderNumber(const char* name) {
  return std::strlen(name) == 3 && name[0] >= '0' && name[0] <= '9' && name[1] >= '0' &&
         name[1] <= '9' && name[2] >= '0' && name[2] <= '9';
}

// The temporary name of a numbered folder not there yet: ".NNN.XXXXXX.part",
// six of the letters a-z and 0-5. Its number in number.
bool stagingFolder(const char* name, std::string* number = nullptr) {
  std::size_t length = std::strlen(name);
  if (length != 1 + 3 + 1 + 6 + 5 || name[0] != '.' || name[4] != '.' || std::strcmp(name + 11, ".part") != 0) {
    return false;
  }
  std::string digits(name + 1, 3);
  if (!folderNumber(digits.c_str())) return false;
  for (int i = 5; i < 11; ++i) {
    char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '5'))) return false;
  }
  if (number != nullptr) *number = digits;
  return true;
}

// A file of a numbered folder's temporary folder, "STAGING/NAME", as the
// tool names it from the run folder to move it into the numbered folder
// that another run made meanwhile; also "NNN/NAME" with the number of the
// temporary folder when placed is given.
bool stagedFile(const char* path, const char* placed = nullptr) {
  const char* slash = std::strchr(path, '/');
  if (slash == nullptr || !plainName(slash + 1)) return false;
  std::string folder(path, static_cast<std::size_t>(slash - path));
  if (placed == nullptr) return stagingFolder(folder.c_str());
  std::string number;
  const char* from = std::strchr(placed, '/');
  return from != nullptr && std::strcmp(from, slash) == 0 &&
         stagingFolder(std::string(placed, static_cast<std::size_t>(from - placed)).c_str(), &number) &&
         folder == number;
}

// True when fd is the run folder, held open by the tool.
bool isRunFolder(int fd) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) return false;
  target[length] = '\0';
  return runFolder == target;
}

int checkedOpen(const char* path, int flags, mode_t mode, int (*real)(const char*, int, ...)) {
  if (!toolRunning) return real(path, flags, mode);
  bool writes = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
  if (!writes) {
    // Reading: the D88 file, and the working folder for the way back.
    if (path != inputPath && std::strcmp(path, ".") != 0) broken("read outside the input", path);
    return real(path, flags, mode);
  }
  if (!plainName(path)) broken("file opened for writing by a path", path);
  int fd = real(path, flags, mode);
  if (fd >= 0) written[fd] = 0;
  return fd;
}

int openHere(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  auto mode = static_cast<mode_t>(va_arg(args, int));
  va_end(args);
  return __real_openat(AT_FDCWD, path, flags, mode);
}

}  // namespace

extern "C" {

int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return checkedOpen(path, flags, mode, __real_open);
}

int __wrap_open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return checkedOpen(path, flags, mode, __real_open64);
}

int __wrap_openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (!toolRunning) return __real_openat(dir, path, flags, mode);
  // Relative to the current folder it is open() by another name.
  if (dir != AT_FDCWD) broken("openat relative to another folder", path);
  return checkedOpen(path, flags, mode, openHere);
}

int __wrap_creat(const char* path, mode_t mode) {
  if (toolRunning) broken("creat is not expected from the tool", path);
  return __real_creat(path, mode);
}

int __wrap_mkdir(const char* path, mode_t mode) {
  if (toolRunning && (depth != 0 || !(folderNumber(path) || stagingFolder(path)))) {
    broken("folder made outside the run", path);
  }
  return __real_mkdir(path, mode);
}

int __wrap_mkdirat(int dir, const char* path, mode_t mode) {
  if (toolRunning) broken("mkdirat is not expected from the tool", path);
  return __real_mkdirat(dir, path, mode);
}

int __wrap_unlink(const char* path) {
  if (toolRunning && !plainName(path) && !(depth == 0 && stagedFile(path))) broken("file removed by a path", path);
  return __real_unlink(path);
}

int __wrap_unlinkat(int dir, const char* path, int flags) {
  if (toolRunning) broken("unlinkat is not expected from the tool", path);
  return __real_unlinkat(dir, path, flags);
}

int __wrap_rmdir(const char* path) {
  // Only a numbered folder's temporary folder, once its files are moved.
  if (toolRunning && (depth != 0 || !stagingFolder(path))) broken("folder removed that is not the run's", path);
  return __real_rmdir(path);
}

// A file is written under a temporary name and renamed into place: both
// names lie in the current folder. A numbered folder made under a
// temporary name is renamed to its number in the run folder, which the
// tool holds open; should the number be taken, each file is moved from the
// temporary folder into the numbered one, by paths from the run folder.
bool fileRename(int fromDir, const char* from, int toDir, const char* to) {
  if (fromDir != AT_FDCWD || toDir != AT_FDCWD) return false;
  return (plainName(from) && plainName(to)) || (depth == 0 && stagedFile(to, from));
}

bool folderRename(int fromDir, const char* from, int toDir, const char* to) {
  std::string number;
  return fromDir == toDir && fromDir != AT_FDCWD && isRunFolder(fromDir) && stagingFolder(from, &number) &&
         number == to;
}

int __wrap_rename(const char* from, const char* to) {
  if (toolRunning && !fileRename(AT_FDCWD, from, AT_FDCWD, to)) broken("file renamed by a path", to);
  return __real_rename(from, to);
}

int __wrap_renameat(int fromDir, const char* from, int toDir, const char* to) {
  if (toolRunning && !fileRename(fromDir, from, toDir, to) && !folderRename(fromDir, from, toDir, to)) {
    broken("file renamed by a path", to);
  }
  return __real_renameat(fromDir, from, toDir, to);
}

int __wrap_renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  if (toolRunning && !fileRename(fromDir, from, toDir, to) && !folderRename(fromDir, from, toDir, to)) {
    broken("file renamed by a path", to);
  }
  return __real_renameat2(fromDir, from, toDir, to, flags);
}

int __wrap_symlink(const char* target, const char* path) {
  if (toolRunning) broken("symlink is not expected from the tool", path);
  return __real_symlink(target, path);
}

int __wrap_link(const char* from, const char* to) {
  if (toolRunning) broken("link is not expected from the tool", to);
  return __real_link(from, to);
}

int __wrap_chdir(const char* path) {
  if (!toolRunning) return __real_chdir(path);
  if (depth != 0 || !(folderNumber(path) || stagingFolder(path))) broken("entered a folder outside the run", path);
  int result = __real_chdir(path);
  if (result == 0) depth = 1;
  return result;
}

int __wrap_fchdir(int fd) {
  int result = __real_fchdir(fd);
  if (toolRunning && result == 0) {
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr || runFolder != here) {
      broken("went back to a folder that is not the start", here);
    }
    depth = 0;
  }
  return result;
}

int __wrap_close(int fd) {
  if (toolRunning) written.erase(fd);
  return __real_close(fd);
}

ssize_t __wrap_write(int fd, const void* data, size_t length) {
  if (!toolRunning) return __real_write(fd, data, length);
  auto it = written.find(fd);
  if (it == written.end()) {
    if (fd != 1 && fd != 2 && fd != listingFd && fd != fileno(errorsFile)) {
      broken("write to a file the tool did not create");
    }
    return __real_write(fd, data, length);
  }
  auto add = static_cast<std::int64_t>(length);
  if (it->second + add > kLargestHostFile) {
    broken("host file grows past 839,680 bytes", std::to_string(it->second + add));
  }
  if (realBytes + add <= kRealBytesPerRun) {
    ssize_t put = __real_write(fd, data, length);
    if (put > 0) {
      it->second += put;
      realBytes += put;
    }
    return put;
  }
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0 || ftruncate(fd, at + add) != 0 || lseek(fd, at + add, SEEK_SET) < 0) return -1;
  it->second += add;
  return static_cast<ssize_t>(length);
}

}  // extern "C"

namespace {

// One listed entry: the 11-byte name column and the declared size.
struct Listed {
  std::string column;
  std::int64_t size;
};

// Listing lines of one image (folder -1 with -d).
struct ListedImage {
  int folder;
  std::vector<Listed> entries;
};

bool isHex(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); }

// Reads a run of lowercase hex digits at p that must be exactly what
// "%0<width>x" writes for its value; returns the position after it or npos.
std::size_t readHex(const std::string& s, std::size_t p, int width, std::uint32_t& value) {
  std::size_t q = p;
  while (q < s.size() && isHex(s[q]) && q - p < 9) ++q;
  std::size_t digits = q - p;
  if (digits < static_cast<std::size_t>(width) || digits > 8) return std::string::npos;
  value = static_cast<std::uint32_t>(std::strtoul(s.substr(p, digits).c_str(), nullptr, 16));
  char canonical[16];
  std::snprintf(canonical, sizeof canonical, "%0*x", width, value);
  return s.compare(p, digits, canonical) == 0 ? q : std::string::npos;
}

// An entry line at p: "%-11s  %02x %02x SIZE:%04x\n" with a name of at most
// 11 bytes, its track and sector those of one first cluster and its size a
// whole number of clusters from last - first + 1. Returns the end or npos.
// Under --utf8 the name column is decoded characters without controls, 11
// columns wide (a Wide or Fullwidth character counts two): a name of at most
// 11 bytes never takes more.
std::size_t decodedColumnAt(const std::string& s, std::size_t p) {
  std::size_t q = p;
  int columns = 0;
  while (columns < 11 && q < s.size()) {
    std::uint32_t c = 0;
    std::size_t n = utf8At(s, q, c);
    if (n == 0 || c == 0 || isControl(c)) return std::string::npos;
    columns += charset::displayWidth(c);
    q += n;
  }
  return columns == 11 ? q : std::string::npos;
}

std::size_t entryLine(const std::string& s, std::size_t p, Listed* out) {
  std::size_t q = p + 11;
  if (utf8Run) {
    q = decodedColumnAt(s, p);
    if (q == std::string::npos) return std::string::npos;
  } else if (q > s.size()) {
    return std::string::npos;
  }
  std::string column = s.substr(p, q - p);
  if (column.find('\0') != std::string::npos) return std::string::npos;
  if (s.compare(q, 2, "  ") != 0) return std::string::npos;
  std::uint32_t track = 0, sector = 0, size = 0;
  q = readHex(s, q + 2, 2, track);
  if (q == std::string::npos || s.compare(q, 1, " ") != 0) return std::string::npos;
  q = readHex(s, q + 1, 2, sector);
  if (q == std::string::npos || s.compare(q, 6, " SIZE:") != 0) return std::string::npos;
  q = readHex(s, q + 6, 4, size);
  if (q == std::string::npos || s.compare(q, 1, "\n") != 0) return std::string::npos;
  if (sector < 1 || sector > 5 || 5u * track + sector - 1 > 0xFFFF) return std::string::npos;
  auto declared = static_cast<std::int64_t>(static_cast<std::int32_t>(size));
  if (declared % 1024 != 0) return std::string::npos;
  std::int64_t clusters = declared / 1024;
  std::int64_t first = 5 * static_cast<std::int64_t>(track) + sector - 1;
  // last = first + clusters - 1 must be a 16-bit cluster number.
  if (first + clusters - 1 < 0 || first + clusters - 1 > 0xFFFF) return std::string::npos;
  if (out != nullptr) *out = Listed{column, declared};
  return q + 1;
}

// Image header lines at p: "\n[%s] -> %03d\n" with a disk name of at most 16
// bytes (decoded under --utf8, up to three bytes each). Gives every end and
// the folder number for it.
void headerLines(const std::string& s, std::size_t p, std::vector<std::pair<std::size_t, int>>& ends) {
  if (s.compare(p, 2, "\n[") != 0) return;
  for (std::size_t length = 0; length <= (utf8Run ? 48u : 16u); ++length) {
    std::size_t q = p + 2 + length;
    if (q + 9 > s.size()) break;
    if (length > 0 && s[q - 1] == '\0') break;
    if (s.compare(q, 5, "] -> ") != 0 || s[q + 8] != '\n') continue;
    const char* d = s.c_str() + q + 5;
    if (d[0] < '0' || d[0] > '9' || d[1] < '0' || d[1] > '9' || d[2] < '0' || d[2] > '9') continue;
    ends.push_back({q + 9, (d[0] - '0') * 100 + (d[1] - '0') * 10 + (d[2] - '0')});
  }
}

// Checks that the listing is a sequence of header and entry lines (entry
// lines only with -d) and, when it can be read only one way, gives the
// images it lists. Disk and file names may hold any byte but zero, so a
// name can look like the rest of a line: the parse counts the readings.
bool parseListing(const std::string& s, bool subFolders, std::vector<ListedImage>& images) {
  const std::size_t n = s.size();
  // readings[p]: ways to read s from p to the end, saturated at 2.
  std::vector<int> readings(n + 1, 0);
  readings[n] = 1;
  std::vector<std::pair<std::size_t, int>> ends;
  for (std::size_t p = n; p-- > 0;) {
    int ways = 0;
    std::size_t e = entryLine(s, p, nullptr);
    if (e != std::string::npos) ways += readings[e];
    if (subFolders) {
      ends.clear();
      headerLines(s, p, ends);
      for (const auto& [end, number] : ends) ways += readings[end];
    }
    readings[p] = ways > 2 ? 2 : ways;
  }
  if (readings[0] == 0) broken("standard output is not a listing", s.substr(0, 200));
  if (readings[0] > 1) return false;
  // The one reading.
  std::size_t p = 0;
  if (!subFolders) images.push_back({-1, {}});
  while (p < n) {
    Listed entry;
    std::size_t e = entryLine(s, p, &entry);
    if (e != std::string::npos && readings[e] > 0) {
      if (images.empty()) broken("entry line before the first header line");
      images.back().entries.push_back(entry);
      p = e;
      continue;
    }
    ends.clear();
    headerLines(s, p, ends);
    bool moved = false;
    for (const auto& [end, number] : ends) {
      if (readings[end] == 0) continue;
      images.push_back({number, {}});
      p = end;
      moved = true;
      break;
    }
    if (!moved) broken("listing parse lost its way");
  }
  return true;
}

// True when the host file name can be the name of the listed column: the
// column is the name padded with blanks to 11 bytes; under --utf8 it is the
// name as shown, padded to 11 columns.
bool columnNames(const std::string& column, const std::string& hostName) {
  std::string name = utf8Run ? shownName(hostName) : hostName;
  if (name.size() > (utf8Run ? 33u : 11u) || column.compare(0, name.size(), name) != 0) return false;
  return column.find_first_not_of(' ', name.size()) == std::string::npos;
}

void checkFile(const fs::path& path, const std::string& name, const std::vector<Listed>& entries) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) broken("not a plain file", path);
  if (info.st_size <= 0 || info.st_size > kLargestHostFile) {
    broken("host file size out of range", path.string() + " " + std::to_string(info.st_size));
  }
  if (!plainName(name.c_str())) broken("host file with a name that is not plain", name);
  if (utf8Run && shownName(name).empty()) broken("host file name under --utf8 that is not UTF-8", name);
  if (entries.empty()) return;  // not known (a listing with several readings)
  for (const Listed& entry : entries) {
    std::int64_t expected = entry.size < kLargestHostFile ? entry.size : kLargestHostFile;
    if (columnNames(entry.column, name) && expected == info.st_size) return;
  }
  broken("host file that no listed entry of its size names", path);
}

// The run folder after a run: with numbered folders, only the folders the
// header lines name, each holding only files; with -d, only files.
void checkTree(bool subFolders, bool known, const std::vector<ListedImage>& images) {
  std::map<int, const ListedImage*> byFolder;
  std::vector<Listed> all;
  for (const ListedImage& image : images) {
    byFolder[image.folder] = &image;
    all.insert(all.end(), image.entries.begin(), image.entries.end());
  }
  const std::vector<Listed> unknown;
  std::set<int> seen;
  for (const auto& item : fs::directory_iterator(runFolder)) {
    std::string name = item.path().filename().string();
    if (!subFolders) {
      checkFile(item.path(), name, known ? all : unknown);
      continue;
    }
    if (item.is_symlink() || !item.is_directory() || !folderNumber(name.c_str())) {
      broken("unexpected entry in the run folder", name);
    }
    int number = std::atoi(name.c_str());
    seen.insert(number);
    if (known && byFolder.count(number) == 0) broken("folder without a header line", name);
    for (const auto& inner : fs::directory_iterator(item.path())) {
      checkFile(inner.path(), inner.path().filename().string(),
                known ? byFolder[number]->entries : unknown);
    }
  }
  if (known && subFolders) {
    int previous = -1;
    for (const ListedImage& image : images) {
      if (image.folder <= previous || image.folder > 63) broken("folder numbers out of order");
      if (seen.count(image.folder) == 0) broken("header line without its folder");
      if (image.entries.size() > 48) broken("more than 48 entries in one image");
      previous = image.folder;
    }
  }
  if (known && !subFolders && all.size() > 48 * 64) broken("more entries than 64 full directories");
}

// ---- Standard error ---------------------------------------------------------

// The length of a decimal number at p ("0" or without leading zeros), 0 if none.
std::size_t decimalAt(const std::string& s, std::size_t p) {
  std::size_t q = p;
  while (q < s.size() && q - p < 10 && s[q] >= '0' && s[q] <= '9') ++q;
  if (q == p || (s[p] == '0' && q - p > 1)) return 0;
  return q - p;
}

// Matches a pattern at p in which '#' stands for a decimal number; returns
// the end or npos.
std::size_t patternAt(const std::string& s, std::size_t p, const char* pattern) {
  for (const char* c = pattern; *c != '\0'; ++c) {
    if (*c == '#') {
      std::size_t digits = decimalAt(s, p);
      if (digits == 0) return std::string::npos;
      p += digits;
    } else {
      if (p >= s.size() || s[p] != *c) return std::string::npos;
      ++p;
    }
  }
  return p;
}

// Every end of a path at q (NNN/NAME, or NAME with -d) followed by one of
// rests.
void nameEnds(const std::string& s, std::size_t q, bool subFolders, std::initializer_list<const char*> rests,
              std::vector<std::size_t>& ends) {
  std::size_t name = q;
  if (subFolders) {
    if (name + 4 > s.size() || !folderNumber(s.substr(name, 3).c_str()) || s[name + 3] != '/') return;
    name += 4;
  }
  for (std::size_t length = 1; length <= (utf8Run ? 33u : 11u) && name + length <= s.size(); ++length) {
    if (s[name + length - 1] == '\0') break;
    for (const char* rest : rests) {
      std::size_t e = patternAt(s, name + length, rest);
      if (e != std::string::npos) ends.push_back(e);
    }
  }
}

// Every end of one message that can start at p: "d88unpack: ", one of the
// formats about a damaged disk, and a line end. Names in them are 1 to 11
// bytes of anything but zero (decoded under --utf8, up to 33), so one
// message may be read several ways. Under --utf8 a name that is no
// Shift_JIS is refused: "d88unpack: cannot write PATH: not a Shift_JIS name".
void messageEnds(const std::string& s, std::size_t p, bool subFolders, std::vector<std::size_t>& ends) {
  // The line that leads on to --help, which has no prefix of its own, and
  // the end of a run whose pattern picked nothing.
  for (const char* whole : {"Try 'd88unpack --help' for more information.\n", "d88unpack: *: no entry matches\n"}) {
    std::size_t e = patternAt(s, p, whole);
    if (e != std::string::npos) ends.push_back(e);
  }
  std::size_t q = patternAt(s, p, "d88unpack: ");
  if (q == std::string::npos) return;
  if (utf8Run) {
    std::size_t refused = patternAt(s, q, "cannot write ");
    if (refused != std::string::npos) {
      std::vector<std::size_t> named;
      nameEnds(s, refused, subFolders, {": not a Shift_JIS name\n"}, named);
      ends.insert(ends.end(), named.begin(), named.end());
      return;
    }
  }
  for (const char* whole : {": no disk image in this file\n", ": more than 64 images, the rest are not read\n"}) {
    if (s.compare(q, inputPath.size(), inputPath) != 0) break;
    std::size_t e = patternAt(s, q + inputPath.size(), whole);
    if (e != std::string::npos) ends.push_back(e);
  }
  // The header of disk size 0 that ends the chain: where image 000 to 064
  // would have started.
  if (s.compare(q, inputPath.size(), inputPath) == 0) {
    std::size_t number = patternAt(s, q + inputPath.size(), ": image ");
    if (number != std::string::npos && number + 3 <= s.size() && folderNumber(s.substr(number, 3).c_str()) &&
        std::stoi(s.substr(number, 3)) <= 64) {
      std::size_t e = patternAt(s, number + 3, " has disk size 0: no track of it can be read\n");
      if (e != std::string::npos) ends.push_back(e);
    }
  }
  std::size_t image = patternAt(s, q, "image ");
  if (image != std::string::npos && image + 3 <= s.size() && folderNumber(s.substr(image, 3).c_str())) {
    for (const char* rest : {": no directory on track 0, disk skipped\n", ": directory incomplete: # of 48 entries read\n"}) {
      std::size_t e = patternAt(s, image + 3, rest);
      if (e != std::string::npos) ends.push_back(e);
    }
  }
  nameEnds(s, q, subFolders,
           {": not extracted: last cluster # comes before first cluster #\n",
            ": not extracted: first cluster # cannot be read\n", ": not extracted: not a plain file name\n",
            ": cut to 820 clusters: the entry declares #\n", ": incomplete: # of # clusters read\n"},
           ends);
  // "PATH: replaces EARLIER from image NNN, written before in this run",
  // EARLIER a path of the same form, in the same folder as PATH.
  std::vector<std::size_t> replacing;
  nameEnds(s, q, subFolders, {": replaces "}, replacing);
  const std::size_t longest = utf8Run ? 33u : 11u;
  for (std::size_t earlier : replacing) {
    if (subFolders) {
      if (s.compare(earlier, 4, s, q, 4) != 0) continue;
      earlier += 4;
    }
    for (std::size_t other = 1; other <= longest && earlier + other <= s.size(); ++other) {
      if (s[earlier + other - 1] == '\0') break;
      std::size_t image = patternAt(s, earlier + other, " from image ");
      if (image == std::string::npos || image + 3 > s.size() || !folderNumber(s.substr(image, 3).c_str())) {
        continue;
      }
      if (subFolders && s.compare(image, 3, s, q, 3) != 0) continue;
      std::size_t e = patternAt(s, image + 3, ", written before in this run\n");
      if (e != std::string::npos) ends.push_back(e);
    }
  }
}

// Standard error must read as a sequence of messages, one way or another.
void checkErrors(const std::string& s, bool subFolders) {
  std::vector<bool> reached(s.size() + 1, false);
  reached[0] = true;
  std::vector<std::size_t> ends;
  for (std::size_t p = 0; p < s.size(); ++p) {
    if (!reached[p]) continue;
    ends.clear();
    messageEnds(s, p, subFolders, ends);
    for (std::size_t e : ends) reached[e] = true;
  }
  if (!reached[s.size()]) broken("standard error holds a line of no known message", s.substr(0, 300));
}

alignas(d88::D88Image) unsigned char imageStorage[sizeof(d88::D88Image)];

// The runs made of every input: the plain one with numbered folders, with
// -d, with --utf8, with --name '*', and with --json.
enum class RunKind { Plain, SwitchD, Utf8, PickAll, Json };

// What one run gave: its status, its standard error and standard output,
// and what the host calls saw of it; once its listing is read, and when it
// reads only one way, the images it lists.
struct RunResult {
  RunKind kind = RunKind::Plain;
  int status = 0;
  std::string errors;
  std::string listing;
  bool fileLeftOpen = false;  // a host file the tool opened was still open at the end
  bool endedInRunFolder = false;
  bool known = false;
  std::vector<ListedImage> images;

  bool subFolders() const { return kind != RunKind::SwitchD; }
};

std::string contentsOf(int fd, const char* what) {
  off_t length = lseek(fd, 0, SEEK_END);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  if (length > 0 && pread(fd, bytes.data(), bytes.size(), 0) != length) broken(what);
  return bytes;
}

// ---- The checks of one run ---------------------------------------------------

void noHostFileIsLeftOpen(const RunResult& run) {
  if (run.fileLeftOpen) broken("a host file was left open");
}

void everyMessageIsKnown(const RunResult& run) { checkErrors(run.errors, run.subFolders()); }

// Status 3 when there is a message about the disk, 2 when --utf8 refused a
// name, 1 when --name '*' picked nothing and nothing else was said, else 0.
void statusFollowsFromTheMessages(const RunResult& run) {
  const std::string& errors = run.errors;
  // Under --utf8 no message but a refusal begins "cannot write ", and no
  // decoded name holds a line end.
  bool refused = run.kind == RunKind::Utf8 && (errors.rfind("d88unpack: cannot write ", 0) == 0 ||
                                               errors.find("\nd88unpack: cannot write ") != std::string::npos);
  const std::string nothing = "d88unpack: *: no entry matches\n";
  bool pickedNothing = run.kind == RunKind::PickAll && errors.size() >= nothing.size() &&
                       errors.compare(errors.size() - nothing.size(), nothing.size(), nothing) == 0;
  bool damaged = errors.size() > (pickedNothing ? nothing.size() : 0);
  int expected = refused ? tool::kExitNotWritten
                 : damaged ? tool::kExitDamaged
                 : pickedNothing ? tool::kExitUsage : tool::kExitOk;
  if (run.status != expected) broken("exit status does not match the messages", std::to_string(run.status));
}

void theRunEndsWhereItBegan(const RunResult& run) {
  if (!run.endedInRunFolder) broken("the run did not end where it began");
}

void standardOutputIsAListing(RunResult& run) {
  run.known = parseListing(run.listing, run.subFolders(), run.images);
}

void theTreeHoldsOnlyListedFiles(const RunResult& run) { checkTree(run.subFolders(), run.known, run.images); }

// Every run's output, in this order; the --json run's listing and tree are
// checked against its objects by checkJsonRun.
void checkRun(RunResult& run) {
  noHostFileIsLeftOpen(run);
  everyMessageIsKnown(run);
  statusFollowsFromTheMessages(run);
  theRunEndsWhereItBegan(run);
  if (run.kind == RunKind::Json) return;
  standardOutputIsAListing(run);
  theTreeHoldsOnlyListedFiles(run);
}

// Runs the tool once in an empty run folder and checks what it gave.
RunResult runOnce(RunKind kind) {
  bool utf8 = kind == RunKind::Utf8;
  std::error_code ignored;
  fs::remove_all(runFolder, ignored);
  if (fs::exists(runFolder)) broken("cannot empty the run folder", runFolder);
  fs::create_directory(runFolder);
  if (chdir(runFolder.c_str()) != 0) broken("cannot enter the run folder");

  std::fflush(stdout);
  if (ftruncate(listingFd, 0) != 0 || lseek(listingFd, 0, SEEK_SET) != 0) broken("cannot reset stdout");
  std::fflush(errorsFile);
  if (ftruncate(fileno(errorsFile), 0) != 0) broken("cannot reset stderr");
  std::rewind(errorsFile);

  char program[] = "d88unpack";
  char switchD[] = "-d";
  char utf8Option[] = "--utf8";
  char pickEvery[] = "--name=*";
  char jsonOption[] = "--json";
  std::string path = inputPath;
  char* plainArgv[] = {program, path.data(), nullptr};
  char* switchArgv[] = {program, path.data(), switchD, nullptr};
  char* utf8Argv[] = {program, utf8Option, path.data(), nullptr};
  char* pickArgv[] = {program, path.data(), pickEvery, nullptr};
  char* jsonArgv[] = {program, jsonOption, path.data(), nullptr};
  char** argv = kind == RunKind::Plain ? plainArgv : kind == RunKind::SwitchD ? switchArgv
                : utf8 ? utf8Argv : kind == RunKind::Json ? jsonArgv : pickArgv;
  int argc = kind == RunKind::Plain ? 2 : 3;
  utf8Run = utf8;

  auto* image = new (imageStorage) d88::D88Image();
  depth = 0;
  written.clear();
  realBytes = 0;
  toolRunning = true;
  static tool::RunStorage storage;
  int status = tool::runExtraction(argc, argv, *image, storage, stdout, errorsFile);
  image->~D88Image();
  std::fflush(stdout);
  std::fflush(errorsFile);
  toolRunning = false;

  RunResult run;
  run.kind = kind;
  run.status = status;
  run.fileLeftOpen = !written.empty();
  run.errors = contentsOf(fileno(errorsFile), "cannot read back stderr");
  char here[4096];
  run.endedInRunFolder = getcwd(here, sizeof here) != nullptr && runFolder == here;
  run.listing = contentsOf(listingFd, "cannot read back stdout");
  checkRun(run);
  if (__real_fchdir(homeFd) != 0) broken("cannot return to the fuzzer's folder");
  return run;
}

// True when two listings list the same images with the same entries.
bool sameListing(const std::vector<ListedImage>& a, const std::vector<ListedImage>& b) {
  bool same = a.size() == b.size();
  for (std::size_t i = 0; same && i < a.size(); ++i) {
    same = a[i].folder == b[i].folder && a[i].entries.size() == b[i].entries.size();
    for (std::size_t k = 0; same && k < a[i].entries.size(); ++k) {
      same = a[i].entries[k].column == b[i].entries[k].column && a[i].entries[k].size == b[i].entries[k].size;
    }
  }
  return same;
}

// ---- The checks of the run with --name '*' ------------------------------------

std::vector<ListedImage> imagesWithEntries(const RunResult& plain) {
  std::vector<ListedImage> withEntries;
  for (const ListedImage& image : plain.images) {
    if (!image.entries.empty()) withEntries.push_back(image);
  }
  return withEntries;
}

// The plain run's messages and status, and when it lists no entry at all,
// the line that names the pattern, with status 1 where the plain run had 0.
void pickAllSaysWhatThePlainRunSays(const RunResult& plain, const RunResult& picked) {
  std::string errors = plain.errors;
  int status = plain.status;
  if (imagesWithEntries(plain).empty()) {
    errors += "d88unpack: *: no entry matches\n";
    if (status == tool::kExitOk) status = tool::kExitUsage;
  }
  if (picked.errors != errors) broken("--name '*' says other things than the plain run", picked.errors.substr(0, 300));
  if (picked.status != status) broken("--name '*' ends with another status", std::to_string(picked.status));
}

void pickAllListsThePlainRunsEntries(const RunResult& plain, const RunResult& picked) {
  if (!sameListing(imagesWithEntries(plain), picked.images)) broken("--name '*' lists other entries than the plain run");
}

// The run with --name '*' against the plain run with numbered folders, when
// both listings read only one way.
void checkPickAllRun(const RunResult& plain, const RunResult& picked) {
  if (!plain.known || !picked.known) return;
  pickAllSaysWhatThePlainRunSays(plain, picked);
  pickAllListsThePlainRunsEntries(plain, picked);
}

}  // namespace

namespace {

// A name of the disk as messages under --utf8 show it, and so the JSON
// listing's messages: decoded, "?" for what does not decode and for each
// control character.
std::string decodedShown(const std::string& bytes) {
  std::string decoded(3 * bytes.size() + 1, '\0');
  bool valid = false;
  decoded.resize(charset::decodeShiftJis(bytes.data(), bytes.size(), decoded.data(), valid));
  std::string shown;
  for (std::size_t p = 0; p < decoded.size();) {
    std::uint32_t c = 0;
    std::size_t n = utf8At(decoded, p, c);
    if (n == 0) broken("the decoder gave no UTF-8", bytes);
    shown += isControl(c) ? std::string("?") : decoded.substr(p, n);
    p += n;
  }
  return shown;
}

// The schema has made sure that digits are pairs of lowercase hexadecimal.
std::string unhex(const std::string& digits) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

const schema_check::Schema* toolSchema = nullptr;

// Where the chain of images in the input ends, as the file format has it:
// at the first header that cannot be read whole or has disk size 0, at the
// 65th, or at a start past 2^31 - 1; a disk size that leads before the
// file's start ends it where that image starts.
std::int64_t chainEnd(const std::uint8_t* data, std::size_t size) {
  std::int64_t position = 0;
  for (int count = 0; position + 0x2B0 <= static_cast<std::int64_t>(size) && count < 64; ++count) {
    const std::uint8_t* h = data + position + 0x1C;
    auto diskSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(h[0]) | static_cast<std::uint32_t>(h[1]) << 8 |
                                              static_cast<std::uint32_t>(h[2]) << 16 |
                                              static_cast<std::uint32_t>(h[3]) << 24);
    if (diskSize == 0) break;
    if (position + diskSize < 0) break;
    position += diskSize;
    if (position > 0x7FFFFFFF) break;
  }
  return position;
}

// Where a message about an entry names its path: after "cannot write " or
// at the start; a replacement names the earlier file after ": replaces ".
void putBytes(std::string& message, std::size_t at, const std::string& shown, const std::string& bytes) {
  if (message.compare(at, shown.size(), shown) != 0) broken("a problem's message does not name its entry", message);
  message.replace(at, shown.size(), bytes);
}

// ---- The checks of the run with --json ---------------------------------------

using nlohmann::json;

void jsonSaysWhatThePlainRunSays(const RunResult& plain, const RunResult& run) {
  if (run.errors != plain.errors) broken("--json says other things than the plain run", run.errors.substr(0, 300));
  if (run.status != plain.status) broken("--json ends with another status", std::to_string(run.status));
}

void everyLineIsWhole(const std::string& listing) {
  if (!listing.empty() && listing.back() != '\n') broken("a JSON line without its line end");
}

std::vector<std::string> linesOf(const std::string& listing) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; start < listing.size(); start = end + 1) {
    end = listing.find('\n', start);
    lines.push_back(listing.substr(start, end - start));
  }
  return lines;
}

// No C0 control, DEL or C1 control (as UTF-8) unescaped.
void noLineHoldsARawControl(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      auto b = static_cast<unsigned char>(line[i]);
      bool c1 = b == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
                static_cast<unsigned char>(line[i + 1]) <= 0x9F;
      if (b < 0x20 || b == 0x7F || c1) broken("a raw control character in a JSON line", line);
    }
  }
}

std::vector<json> everyLineIsJson(const std::vector<std::string>& lines) {
  std::vector<json> objects;
  for (const std::string& line : lines) {
    try {
      objects.push_back(json::parse(line));
    } catch (const json::exception& e) {
      broken("a line that is not JSON", line + " (" + e.what() + ")");
    }
  }
  return objects;
}

void everyLineFollowsTheSchema(const std::vector<std::string>& lines, const std::vector<json>& objects) {
  for (std::size_t k = 0; k < objects.size(); ++k) {
    std::string why = toolSchema->check(objects[k]);
    if (!why.empty()) broken("a JSON line that the schema refuses", lines[k] + "\n" + why);
  }
}

void endsWithTheSummary(const std::vector<json>& objects) {
  if (objects.empty() || !objects.back().contains("summary")) broken("no summary at the end");
}

void theSummaryHasTheRunsStatus(const json& summary, const RunResult& run) {
  if (summary["status"].get<int>() != run.status) broken("the summary's status is not the run's");
}

void theSummaryCountsTheBytesAroundTheChain(const json& summary, const std::uint8_t* data, std::size_t size) {
  std::int64_t end = chainEnd(data, size);
  auto length = static_cast<std::int64_t>(size);
  if (summary["trailing_bytes"] != (length > end ? length - end : 0) ||
      summary["short_bytes"] != (end > length ? end - length : 0)) {
    broken("the summary's bytes after the chain of images or missing from it are wrong", summary.dump());
  }
}

// Calls visit(object, folder) on each object before the summary, in order;
// folder is that of the last image object ("" when it has none).
template <typename Visit>
void eachObject(const std::vector<json>& objects, Visit visit) {
  std::string folder;
  for (std::size_t k = 0; k + 1 < objects.size(); ++k) {
    const json& o = objects[k];
    if (!o.contains("entry")) folder = o["folder"].is_string() ? o["folder"].get<std::string>() : "";
    visit(o, folder);
  }
}

bool isEntry(const json& o) { return o.contains("entry"); }

std::string nameOf(const json& entry) { return unhex(entry["name_bytes"].get<std::string>()); }

// Every entry follows an image object of its image whose directory was
// read; gives the images and entries as the listing would show them.
std::vector<ListedImage> everyEntryLiesInItsImage(const std::vector<json>& objects) {
  std::vector<ListedImage> listed;
  eachObject(objects, [&](const json& o, const std::string&) {
    if (!isEntry(o)) {
      if (o["directory"] != "missing") listed.push_back({o["image"].get<int>(), {}});
      return;
    }
    if (listed.empty() || listed.back().folder != o["image"].get<int>()) broken("an entry outside its image");
    std::string name = nameOf(o);
    std::string column = name.size() < 11 ? name + std::string(11 - name.size(), ' ') : name;
    listed.back().entries.push_back({column, o["size"].get<std::int64_t>()});
  });
  return listed;
}

// The track and sector are those of the first cluster, the size that of
// the clusters from first to last.
void everyEntrysPlacesAddUp(const std::vector<json>& objects) {
  eachObject(objects, [](const json& o, const std::string&) {
    if (!isEntry(o)) return;
    std::int64_t first = o["first_cluster"].get<std::int64_t>();
    if (o["track"].get<std::int64_t>() != first / 5 || o["sector"].get<std::int64_t>() != first % 5 + 1 ||
        o["size"].get<std::int64_t>() != (o["last_cluster"].get<std::int64_t>() - first + 1) * 1024) {
      broken("an entry's places do not add up", o.dump());
    }
  });
}

// An entry written has its file in the tree, of its size (cut to 820
// clusters) and of its clusters; an entry not written has no path.
void everyEntryWrittenIsInTheTree(const std::vector<json>& objects) {
  eachObject(objects, [](const json& o, const std::string& folder) {
    if (!isEntry(o)) return;
    if (!o["written"].get<bool>()) {
      if (!o["path"].is_null()) broken("a path for an entry that has no file", o.dump());
      return;
    }
    std::string path = folder + "/" + nameOf(o);
    if (!o["path"].is_null() && o["path"].get<std::string>() != path) broken("a path that is not the file's", path);
    struct stat info;
    std::int64_t size = o["size"].get<std::int64_t>();
    std::int64_t expected = size < kLargestHostFile ? size : kLargestHostFile;
    if (lstat((runFolder + "/" + path).c_str(), &info) != 0 || info.st_size != expected) {
      broken("an entry written whose file is not there", path);
    }
    std::int64_t clusters = o["clusters"].get<std::int64_t>();
    if (clusters * 1024 != expected || o["clusters_read"].get<std::int64_t>() > clusters) {
      broken("an entry's clusters are not its file's", o.dump());
    }
  });
}

// The clusters that did not arrive whole are ranges in order, apart from
// one another, among the entry's clusters from its first, and as many as
// the clusters read fall short of its clusters.
void everyEntrysMissingClustersAddUp(const std::vector<json>& objects) {
  eachObject(objects, [](const json& o, const std::string&) {
    if (!isEntry(o)) return;
    std::int64_t first = o["first_cluster"].get<std::int64_t>();
    std::int64_t clusters = o["clusters"].get<std::int64_t>();
    // The lowest cluster that the next range may start at: a range that
    // touches the one before it would be part of it.
    std::int64_t lowest = first;
    std::int64_t missing = 0;
    for (const json& range : o["missing_clusters"]) {
      std::int64_t from = range[0].get<std::int64_t>(), to = range[1].get<std::int64_t>();
      if (from < lowest || to < from || to >= first + clusters) {
        broken("an entry's missing clusters are out of order or outside it", o.dump());
      }
      missing += to - from + 1;
      lowest = to + 2;
    }
    if (missing != clusters - o["clusters_read"].get<std::int64_t>()) {
      broken("an entry's missing clusters are not those it lacks", o.dump());
    }
  });
}

// The problems of the images, the entries and the file, in their order, are
// the run's messages; an entry's problem names the entry (shown as the
// messages show it).
void theProblemsAreTheMessages(const std::vector<json>& objects, const std::string& errors) {
  std::string said;
  auto addProblems = [&](const json& list, const std::string& folder, const std::string* name) {
    for (const json& p : list) {
      std::string message = p["message"].get<std::string>();
      if (name != nullptr) {
        std::size_t at = message.rfind("cannot write ", 0) == 0 ? 13 : 0;
        std::string shown = folder + "/" + decodedShown(*name);
        putBytes(message, at, shown, folder + "/" + *name);
        if (p["kind"] == "replaces") {
          std::size_t earlier = at + folder.size() + 1 + name->size();
          if (message.compare(earlier, 11, ": replaces ") != 0) broken("a replacement names no earlier file", message);
          putBytes(message, earlier + 11, shown, folder + "/" + *name);
        }
      }
      said += "d88unpack: " + message + "\n";
    }
  };
  eachObject(objects, [&](const json& o, const std::string& folder) {
    if (!isEntry(o)) {
      addProblems(o["problems"], folder, nullptr);
      return;
    }
    std::string name = nameOf(o);
    addProblems(o["problems"], folder, &name);
  });
  addProblems(objects.back()["summary"]["file_problems"], "", nullptr);
  if (said != errors) broken("the problems are not the messages", said.substr(0, 300));
}

void theSummaryCountsWhatCameBefore(const std::vector<json>& objects) {
  std::int64_t entries = 0, written = 0, problems = 0, images = 0;
  eachObject(objects, [&](const json& o, const std::string&) {
    ++(isEntry(o) ? entries : images);
    if (isEntry(o) && o["written"].get<bool>()) ++written;
    problems += static_cast<std::int64_t>(o["problems"].size());
  });
  const json& summary = objects.back()["summary"];
  problems += static_cast<std::int64_t>(summary["file_problems"].size());
  if (summary["images"].get<std::int64_t>() != images || summary["entries"].get<std::int64_t>() != entries ||
      summary["written"].get<std::int64_t>() != written || summary["problems"].get<std::int64_t>() != problems) {
    broken("the summary does not count the objects", summary.dump());
  }
}

// The files in the tree are those of the entries written.
void theTreeHoldsOnlyTheEntriesWritten(const std::vector<json>& objects) {
  std::set<std::string> files;
  eachObject(objects, [&](const json& o, const std::string& folder) {
    if (isEntry(o) && o["written"].get<bool>()) files.insert(folder + "/" + nameOf(o));
  });
  std::size_t inTree = 0;
  for (const auto& item : fs::recursive_directory_iterator(runFolder)) inTree += item.is_regular_file() ? 1 : 0;
  if (inTree != files.size()) broken("the tree holds other files than the entries written");
}

void jsonListsWhatThePlainRunLists(const std::vector<ListedImage>& listed, const RunResult& plain) {
  if (plain.known && !sameListing(listed, plain.images)) broken("--json lists other entries than the plain run");
}

// The run with --json against the plain run with numbered folders and the
// input itself, in this order.
void checkJsonRun(const RunResult& plain, const RunResult& run, const std::uint8_t* data, std::size_t size) {
  jsonSaysWhatThePlainRunSays(plain, run);
  everyLineIsWhole(run.listing);
  const std::vector<std::string> lines = linesOf(run.listing);
  noLineHoldsARawControl(lines);
  const std::vector<json> objects = everyLineIsJson(lines);
  everyLineFollowsTheSchema(lines, objects);
  endsWithTheSummary(objects);
  const json& summary = objects.back()["summary"];
  theSummaryHasTheRunsStatus(summary, run);
  theSummaryCountsTheBytesAroundTheChain(summary, data, size);
  const std::vector<ListedImage> listed = everyEntryLiesInItsImage(objects);
  everyEntrysPlacesAddUp(objects);
  everyEntryWrittenIsInTheTree(objects);
  everyEntrysMissingClustersAddUp(objects);
  theProblemsAreTheMessages(objects, run.errors);
  theSummaryCountsWhatCameBefore(objects);
  theTreeHoldsOnlyTheEntriesWritten(objects);
  jsonListsWhatThePlainRunLists(listed, plain);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/d88unpack-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) broken("cannot make the scratch folder");
  scratch = pattern;
  runFolder = scratch + "/run";
  inputPath = scratch + "/in.d88";
  listingFd = __real_open((scratch + "/stdout").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (listingFd < 0 || dup2(listingFd, 1) < 0) broken("cannot capture stdout");
  errorsFile = std::fopen((scratch + "/stderr").c_str(), "w+");
  if (errorsFile == nullptr) broken("cannot capture stderr");
  try {
    static const schema_check::Schema schema = schema_check::Schema::fromFile(D88UNPACK_SCHEMA);
    toolSchema = &schema;
  } catch (const std::exception& e) {
    broken("cannot take the schema", e.what());
  }
  homeFd = __real_open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (homeFd < 0) broken("cannot hold on to the working folder");
  // Remove the scratch folder at exit; libFuzzer leaves by exit() when done.
  std::atexit([] {
    std::error_code ignored;
    if (chdir("/") == 0) fs::remove_all(scratch, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = __real_open(inputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) broken("cannot write the input");
  std::size_t done = 0;
  while (done < size) {
    ssize_t put = __real_write(fd, data + done, size - done);
    if (put <= 0) broken("cannot write the input");
    done += static_cast<std::size_t>(put);
  }
  __real_close(fd);
  RunResult plain = runOnce(RunKind::Plain);
  runOnce(RunKind::SwitchD);
  runOnce(RunKind::Utf8);
  checkPickAllRun(plain, runOnce(RunKind::PickAll));
  RunResult json = runOnce(RunKind::Json);
  checkJsonRun(plain, json, data, size);
  if (__real_fchdir(homeFd) != 0) broken("cannot return to the fuzzer's folder");
  return 0;
}
