// libFuzzer target: runs the whole tool on the input bytes taken as a D88
// file, once with numbered folders and once with -d, in a scratch folder of
// its own that is emptied before every run. It aborts when an invariant
// breaks:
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
//    here, so no message or status of a failed write may appear);
//  - the run ends where it started.
//
// Links with -Wl,--wrap for the host calls below, so that the tool's calls
// come here first.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "d88/d88_image.h"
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
int __real_symlink(const char* target, const char* path);
int __real_link(const char* from, const char* to);
int __real_chdir(const char* path);
int __real_fchdir(int fd);
int __real_close(int fd);
ssize_t __real_write(int fd, const void* data, size_t length);
}

namespace {

constexpr std::int64_t kLargestHostFile = tool::kExtractionBufferSize;  // 839,680 bytes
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

// A name that can only mean an entry of the current folder.
bool plainName(const char* name) {
  return name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
         std::strchr(name, '/') == nullptr;
}

bool folderNumber(const char* name) {
  return std::strlen(name) == 3 && name[0] >= '0' && name[0] <= '9' && name[1] >= '0' &&
         name[1] <= '9' && name[2] >= '0' && name[2] <= '9';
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
  if (toolRunning && (depth != 0 || !folderNumber(path))) broken("folder made outside the run", path);
  return __real_mkdir(path, mode);
}

int __wrap_mkdirat(int dir, const char* path, mode_t mode) {
  if (toolRunning) broken("mkdirat is not expected from the tool", path);
  return __real_mkdirat(dir, path, mode);
}

int __wrap_unlink(const char* path) {
  if (toolRunning && !plainName(path)) broken("file removed by a path", path);
  return __real_unlink(path);
}

int __wrap_unlinkat(int dir, const char* path, int flags) {
  if (toolRunning) broken("unlinkat is not expected from the tool", path);
  return __real_unlinkat(dir, path, flags);
}

int __wrap_rmdir(const char* path) {
  if (toolRunning) broken("rmdir is not expected from the tool", path);
  return __real_rmdir(path);
}

int __wrap_rename(const char* from, const char* to) {
  if (toolRunning) broken("rename is not expected from the tool", from);
  return __real_rename(from, to);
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
  if (depth != 0 || !folderNumber(path)) broken("entered a folder outside the run", path);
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
std::size_t entryLine(const std::string& s, std::size_t p, Listed* out) {
  if (p + 11 > s.size()) return std::string::npos;
  std::string column = s.substr(p, 11);
  if (column.find('\0') != std::string::npos) return std::string::npos;
  std::size_t q = p + 11;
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
// bytes. Gives every end and the folder number for it.
void headerLines(const std::string& s, std::size_t p, std::vector<std::pair<std::size_t, int>>& ends) {
  if (s.compare(p, 2, "\n[") != 0) return;
  for (std::size_t length = 0; length <= 16; ++length) {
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
// column is the name padded with blanks to 11 bytes.
bool columnNames(const std::string& column, const std::string& name) {
  if (name.size() > 11 || column.compare(0, name.size(), name) != 0) return false;
  return column.find_first_not_of(' ', name.size()) == std::string::npos;
}

void checkFile(const fs::path& path, const std::string& name, const std::vector<Listed>& entries) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) broken("not a plain file", path);
  if (info.st_size <= 0 || info.st_size > kLargestHostFile) {
    broken("host file size out of range", path.string() + " " + std::to_string(info.st_size));
  }
  if (!plainName(name.c_str())) broken("host file with a name that is not plain", name);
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

// Every end of one message that can start at p: "d88unpack: ", one of the
// formats about a damaged disk, and a line end. Names in them are 1 to 11
// bytes of anything but zero, so one message may be read several ways.
void messageEnds(const std::string& s, std::size_t p, bool subFolders, std::vector<std::size_t>& ends) {
  std::size_t q = patternAt(s, p, "d88unpack: ");
  if (q == std::string::npos) return;
  for (const char* whole : {": no disk image in this file\n", ": more than 64 images, the rest are not read\n"}) {
    if (s.compare(q, inputPath.size(), inputPath) != 0) break;
    std::size_t e = patternAt(s, q + inputPath.size(), whole);
    if (e != std::string::npos) ends.push_back(e);
  }
  std::size_t image = patternAt(s, q, "image ");
  if (image != std::string::npos && image + 3 <= s.size() && folderNumber(s.substr(image, 3).c_str())) {
    for (const char* rest : {": no directory on track 0, disk skipped\n", ": directory incomplete: # of 48 entries read\n"}) {
      std::size_t e = patternAt(s, image + 3, rest);
      if (e != std::string::npos) ends.push_back(e);
    }
  }
  std::size_t name = q;
  if (subFolders) {
    if (name + 4 > s.size() || !folderNumber(s.substr(name, 3).c_str()) || s[name + 3] != '/') return;
    name += 4;
  }
  for (std::size_t length = 1; length <= 11 && name + length <= s.size(); ++length) {
    if (s[name + length - 1] == '\0') break;
    for (const char* rest : {": not extracted: last cluster # comes before first cluster #\n",
                             ": not extracted: first cluster # cannot be read\n",
                             ": not extracted: not a plain file name\n",
                             ": cut to 820 clusters: the entry declares #\n",
                             ": incomplete: # of # clusters read\n"}) {
      std::size_t e = patternAt(s, name + length, rest);
      if (e != std::string::npos) ends.push_back(e);
    }
    // "PATH: replaces EARLIER from image NNN, written before in this run",
    // EARLIER a path of the same form, in the same folder as PATH.
    std::size_t earlier = patternAt(s, name + length, ": replaces ");
    if (earlier == std::string::npos) continue;
    if (subFolders) {
      if (s.compare(earlier, 4, s, q, 4) != 0) continue;
      earlier += 4;
    }
    for (std::size_t other = 1; other <= 11 && earlier + other <= s.size(); ++other) {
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

void runOnce(bool subFolders) {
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
  std::string path = inputPath;
  char* argv[] = {program, path.data(), switchD, nullptr};
  int argc = subFolders ? 2 : 3;

  auto* image = new (imageStorage) d88::D88Image();
  depth = 0;
  written.clear();
  realBytes = 0;
  toolRunning = true;
  int status = tool::runExtraction(argc, argv, *image, stdout, errorsFile);
  image->~D88Image();
  std::fflush(stdout);
  std::fflush(errorsFile);
  toolRunning = false;

  if (!written.empty()) broken("a host file was left open");
  off_t errorsLength = lseek(fileno(errorsFile), 0, SEEK_END);
  std::string errors(static_cast<std::size_t>(errorsLength), '\0');
  if (errorsLength > 0 && pread(fileno(errorsFile), errors.data(), errors.size(), 0) != errorsLength) {
    broken("cannot read back stderr");
  }
  checkErrors(errors, subFolders);
  int expected = errors.empty() ? tool::kExitOk : tool::kExitDamaged;
  if (status != expected) broken("exit status does not match the messages", std::to_string(status));
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr || runFolder != here) broken("the run did not end where it began");

  off_t length = lseek(listingFd, 0, SEEK_END);
  std::string listing(static_cast<std::size_t>(length), '\0');
  if (length > 0 && pread(listingFd, listing.data(), listing.size(), 0) != length) {
    broken("cannot read back stdout");
  }
  std::vector<ListedImage> images;
  bool known = parseListing(listing, subFolders, images);
  checkTree(subFolders, known, images);
  if (__real_fchdir(homeFd) != 0) broken("cannot return to the fuzzer's folder");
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
  runOnce(true);
  runOnce(false);
  return 0;
}
