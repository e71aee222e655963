// Host faults on demand for d88unpack_faults, a test build of the tool that
// is linked with -Wl,--wrap for open, open64, openat, openat64, write,
// close, pread, pread64, read, pwrite, pwrite64, renameat2, unlink,
// fstat, fstatat, lstat, raise and getrandom, so that the tool's own calls
// come here first.
// Calls of the C library itself (the standard streams) are not affected,
// and neither is anything on descriptors 0 to 2.
//
// The faults are chosen by the environment variable D88UNPACK_FAULT, a list
// of faults separated by commas; without it the build behaves like the tool.
//
//   create-fails:N[:ERRNO]    creating the N-th host file fails with ERRNO
//                             (default EILSEQ, as a file system gives that
//                             takes only UTF-8 names), creating nothing
//   write-fails:N[:ERRNO]     the N-th write to a host file writes nothing and
//                             fails with ERRNO (default ENOSPC)
//   close-fails:N[:ERRNO]     closing the N-th host file closes it, then
//                             reports ERRNO (default EIO), as a file system
//                             does that writes back only at close
//   read-fails:OFFSET[:ERRNO] every pread whose range covers byte OFFSET of
//                             the file it reads (only the input is read that
//                             way) reads nothing and fails with ERRNO
//                             (default EIO): a place that cannot be read
//   signal-after-write:N:SIG  the N-th write to a host file writes the first
//                             half of its bytes, then the process raises SIG
//                             (TERM, INT, HUP, QUIT, ALRM, USR1, USR2,
//                             VTALRM, PROF or XCPU); should that return, the
//                             write reports the half it wrote
//   signal-at-unlink:1:SIG    the first unlink raises SIG before it removes
//                             anything: given with signal-after-write, a
//                             second signal from inside the first one's
//                             handler, which removes the file by unlink
//   stream-read-fails:OFFSET[:ERRNO]
//                             every read of piped input whose range covers
//                             byte OFFSET of the stream reads nothing and
//                             fails with ERRNO (default EIO)
//   copy-write-fails:N[:ERRNO]
//                             the N-th write to the copy of piped input (the
//                             tool's only pwrite) writes nothing and fails
//                             with ERRNO (default ENOSPC): a full TMPDIR
//   name-taken:N              just before the N-th rename that refuses to
//                             replace, another file ("made by another run")
//                             appears under the name it renames to
//   name-flickers:N:COUNT     from the N-th rename that refuses to replace
//                             on, COUNT of them find their name taken, and
//                             the name is gone again when the call returns:
//                             another run's file that came and went
//   folder-taken:N            just before the N-th rename of a folder (a
//                             numbered folder made under a temporary name,
//                             put in place), another run makes the folder
//                             under the name it renames to, holding one
//                             file of its own, OTHER.RUN
//   file-taken:N              the same, but what another run puts there is
//                             a file, "made by another run"
//   replace-fails:N[:ERRNO]   the N-th removal of an entry in a new file's
//                             way (an unlink of a name that is no temporary
//                             ".part" name) fails with ERRNO (default EACCES)
//   input-twin:1              every lstat reports the inode number of the
//                             input (from the tool's first fstat) on another
//                             device: files that only share an inode number
//                             with the input
//   pid-one:1                 a raise of a signal whose action is the
//                             default does nothing, as for PID 1 of a PID
//                             namespace (a container started without an
//                             init), which such a signal does not end
//   random-fails:1            every getrandom fails with ENOSYS, as on a
//                             kernel without the call
//   random-fixed:1            the K-th getrandom fills every byte it is
//                             asked for with the value K (from 1): a random
//                             source that another process can foresee
//   hook-after-folder:N       right after the N-th rename of a folder (a
//                             numbered folder put in place), the shell
//                             command in D88UNPACK_HOOK runs in the
//                             tool's current folder, and the tool waits for
//                             it: what another run does at that moment
//   log-names:1               every name that the tool creates a host file
//                             under, and every name it renames from, is
//                             appended as a line to the file named by
//                             D88UNPACK_LOG
//   fold-case:1               a file system that ignores case: the last
//                             part of every path given to a create, rename,
//                             lstat, fstatat or unlink is taken in upper
//                             case (ASCII letters), unless it is a temporary
//                             ".part" name, so that "ab.txt" and "AB.TXT" are
//                             one file
//
// A host file is one the tool opens with O_CREAT; creates, writes and
// closes are counted over all host files of the run, from 1; renames are
// counted by kind, from 1 (a rename of a folder is none of the renames
// that refuse to replace that name-taken and name-flickers count). ERRNO is one of ENOSPC, EIO, EDQUOT, EFBIG,
// EACCES, EPERM, EROFS, EILSEQ, EINVAL, EINTR. EINTR is reported once
// by the call it is given to, and the tool's retry is the next call; it is
// refused for read-fails, whose place fails every time.
//
// Examples: "write-fails:2" (the second write fails with ENOSPC),
// "close-fails:1:EDQUOT", "read-fails:4096", "signal-after-write:3:TERM",
// "create-fails:2:EINVAL",
// "write-fails:1,close-fails:3".
//
// A variable that cannot be parsed ends the process at start-up with status
// 125 and a line on standard error.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);
int __real_openat(int dir, const char* path, int flags, ...);
int __real_openat64(int dir, const char* path, int flags, ...);
ssize_t __real_write(int fd, const void* data, size_t length);
int __real_close(int fd);
ssize_t __real_pread(int fd, void* data, size_t length, off_t offset);
ssize_t __real_pread64(int fd, void* data, size_t length, off64_t offset);
ssize_t __real_read(int fd, void* data, size_t length);
ssize_t __real_pwrite(int fd, const void* data, size_t length, off_t offset);
ssize_t __real_pwrite64(int fd, const void* data, size_t length, off64_t offset);
int __real_renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
int __real_unlink(const char* path);
int __real_fstat(int fd, struct stat* info);
int __real_fstatat(int dir, const char* path, struct stat* info, int flags);
int __real_lstat(const char* path, struct stat* info);
int __real_raise(int signal);
ssize_t __real_getrandom(void* data, size_t length, unsigned flags);
}

namespace {

enum class Kind {
  CreateFails,
  WriteFails,
  CloseFails,
  ReadFails,
  SignalAfterWrite,
  SignalAtUnlink,
  StreamReadFails,
  CopyWriteFails,
  NameTaken,
  NameFlickers,
  FolderTaken,
  FileTaken,
  ReplaceFails,
  InputTwin,
  PidOne,
  RandomFails,
  RandomFixed,
  HookAfterFolder,
  LogNames,
  FoldCase
};

struct Fault {
  Kind kind;
  std::int64_t at;  // the number of the call, or the offset for ReadFails
  int code;         // the errno to report, the signal to raise, or a count
};

constexpr int kMaxFaults = 16;
Fault faults[kMaxFaults];
int faultCount = 0;
bool parsed = false;

// Descriptors that hold host files; a descriptor past the table is never one.
constexpr int kMaxDescriptors = 4096;
bool hostFile[kMaxDescriptors];
std::int64_t creates = 0;
std::int64_t writes = 0;
std::int64_t closes = 0;
std::int64_t streamBytes = 0;  // delivered by read so far
std::int64_t copyWrites = 0;
std::int64_t noReplaceRenames = 0;
std::int64_t folderRenames = 0;
std::int64_t replacements = 0;
std::int64_t randomCalls = 0;
bool unlinked = false;
bool haveInput = false;
struct stat inputInfo;

struct Name {
  const char* text;
  int value;
};

const Name kErrors[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},
                        {"EACCES", EACCES}, {"EPERM", EPERM}, {"EROFS", EROFS},   {"EILSEQ", EILSEQ},
                        {"EINVAL", EINVAL}, {"EINTR", EINTR}};
const Name kSignals[] = {{"TERM", SIGTERM}, {"INT", SIGINT},   {"HUP", SIGHUP},       {"QUIT", SIGQUIT},
                         {"ALRM", SIGALRM}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2},     {"VTALRM", SIGVTALRM},
                         {"PROF", SIGPROF}, {"XCPU", SIGXCPU}};

[[noreturn]] void badVariable(const char* variable) {
  const char head[] = "d88unpack_faults: cannot parse D88UNPACK_FAULT=";
  __real_write(2, head, sizeof head - 1);
  __real_write(2, variable, std::strlen(variable));
  __real_write(2, "\n", 1);
  std::_Exit(125);
}

// The part of s up to the next ':' or ',' or the end; s moves past it.
bool nextField(const char*& s, char* field, std::size_t room) {
  std::size_t n = 0;
  while (s[n] != '\0' && s[n] != ':' && s[n] != ',') ++n;
  if (n == 0 || n >= room) return false;
  std::memcpy(field, s, n);
  field[n] = '\0';
  s += n;
  return true;
}

bool number(const char* field, std::int64_t& out) {
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(field, &end, 10);
  if (errno != 0 || end == field || *end != '\0' || value < 0) return false;
  out = value;
  return true;
}

bool named(const char* field, const Name* names, std::size_t count, int& out) {
  for (std::size_t i = 0; i < count; ++i) {
    if (std::strcmp(field, names[i].text) == 0) {
      out = names[i].value;
      return true;
    }
  }
  return false;
}

void parse() {
  if (parsed) return;
  parsed = true;
  const char* variable = std::getenv("D88UNPACK_FAULT");
  if (variable == nullptr || variable[0] == '\0') return;
  const char* s = variable;
  for (;;) {
    if (faultCount == kMaxFaults) badVariable(variable);
    char field[32];
    if (!nextField(s, field, sizeof field) || *s != ':') badVariable(variable);
    Fault fault{};
    if (std::strcmp(field, "create-fails") == 0) {
      fault = {Kind::CreateFails, 0, EILSEQ};
    } else if (std::strcmp(field, "write-fails") == 0) {
      fault = {Kind::WriteFails, 0, ENOSPC};
    } else if (std::strcmp(field, "close-fails") == 0) {
      fault = {Kind::CloseFails, 0, EIO};
    } else if (std::strcmp(field, "read-fails") == 0) {
      fault = {Kind::ReadFails, 0, EIO};
    } else if (std::strcmp(field, "signal-after-write") == 0) {
      fault = {Kind::SignalAfterWrite, 0, 0};
    } else if (std::strcmp(field, "signal-at-unlink") == 0) {
      fault = {Kind::SignalAtUnlink, 0, 0};
    } else if (std::strcmp(field, "stream-read-fails") == 0) {
      fault = {Kind::StreamReadFails, 0, EIO};
    } else if (std::strcmp(field, "copy-write-fails") == 0) {
      fault = {Kind::CopyWriteFails, 0, ENOSPC};
    } else if (std::strcmp(field, "name-taken") == 0) {
      fault = {Kind::NameTaken, 0, 0};
    } else if (std::strcmp(field, "name-flickers") == 0) {
      fault = {Kind::NameFlickers, 0, 0};
    } else if (std::strcmp(field, "folder-taken") == 0) {
      fault = {Kind::FolderTaken, 0, 0};
    } else if (std::strcmp(field, "file-taken") == 0) {
      fault = {Kind::FileTaken, 0, 0};
    } else if (std::strcmp(field, "replace-fails") == 0) {
      fault = {Kind::ReplaceFails, 0, EACCES};
    } else if (std::strcmp(field, "input-twin") == 0) {
      fault = {Kind::InputTwin, 0, 0};
    } else if (std::strcmp(field, "pid-one") == 0) {
      fault = {Kind::PidOne, 0, 0};
    } else if (std::strcmp(field, "random-fails") == 0) {
      fault = {Kind::RandomFails, 0, 0};
    } else if (std::strcmp(field, "random-fixed") == 0) {
      fault = {Kind::RandomFixed, 0, 0};
    } else if (std::strcmp(field, "hook-after-folder") == 0) {
      fault = {Kind::HookAfterFolder, 0, 0};
    } else if (std::strcmp(field, "log-names") == 0) {
      fault = {Kind::LogNames, 0, 0};
    } else if (std::strcmp(field, "fold-case") == 0) {
      fault = {Kind::FoldCase, 0, 0};
    } else {
      badVariable(variable);
    }
    ++s;
    if (!nextField(s, field, sizeof field) || !number(field, fault.at)) badVariable(variable);
    bool isOffset = fault.kind == Kind::ReadFails || fault.kind == Kind::StreamReadFails;
    bool takesSignal = fault.kind == Kind::SignalAfterWrite || fault.kind == Kind::SignalAtUnlink;
    if (!isOffset && fault.at == 0) badVariable(variable);
    if (*s == ':') {
      ++s;
      std::int64_t count = 0;
      bool known = takesSignal ? nextField(s, field, sizeof field) &&
                                     named(field, kSignals, sizeof kSignals / sizeof kSignals[0], fault.code)
                   : fault.kind == Kind::NameFlickers
                       ? nextField(s, field, sizeof field) && number(field, count) && count < 1000
                       : nextField(s, field, sizeof field) &&
                             named(field, kErrors, sizeof kErrors / sizeof kErrors[0], fault.code);
      if (fault.kind == Kind::NameFlickers) fault.code = static_cast<int>(count);
      // A place that fails with EINTR would be retried for ever.
      if (!known || (isOffset && fault.code == EINTR) || fault.kind == Kind::NameTaken ||
          fault.kind == Kind::FolderTaken || fault.kind == Kind::FileTaken ||
          fault.kind == Kind::InputTwin || fault.kind == Kind::PidOne ||
          fault.kind == Kind::RandomFails || fault.kind == Kind::RandomFixed ||
          fault.kind == Kind::HookAfterFolder || fault.kind == Kind::LogNames ||
          fault.kind == Kind::FoldCase) {
        badVariable(variable);
      }
    } else if (takesSignal || fault.kind == Kind::NameFlickers) {
      badVariable(variable);
    }
    faults[faultCount++] = fault;
    if (*s == '\0') return;
    if (*s != ',') badVariable(variable);
    ++s;
  }
}

// The variable is read at start-up, so that a bad one stops every run.
const bool parsedAtStart = (parse(), true);

// The fault of this kind for call number n.
const Fault* find(Kind kind, std::int64_t n) {
  parse();
  for (int i = 0; i < faultCount; ++i) {
    if (faults[i].kind == kind && faults[i].at == n) return &faults[i];
  }
  return nullptr;
}

// The fault of a read of length bytes at offset.
const Fault* findRead(std::int64_t offset, std::size_t length, Kind kind = Kind::ReadFails) {
  parse();
  for (int i = 0; i < faultCount; ++i) {
    const Fault& f = faults[i];
    if (f.kind == kind && f.at >= offset && static_cast<std::uint64_t>(f.at - offset) < length) {
      return &f;
    }
  }
  return nullptr;
}

// The first fault of this kind, whatever its number.
const Fault* findAny(Kind kind) {
  parse();
  for (int i = 0; i < faultCount; ++i) {
    if (faults[i].kind == kind) return &faults[i];
  }
  return nullptr;
}

// Puts a file of another run under name, as that run would: whole, renamed
// into place.
void anotherRunsFile(const char* name) {
  char temporary[64];
  std::snprintf(temporary, sizeof temporary, ".other-run.%d", static_cast<int>(::getpid()));
  int fd = __real_open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return;
  const char text[] = "made by another run\n";
  ssize_t put = __real_write(fd, text, sizeof text - 1);
  __real_close(fd);
  if (put == static_cast<ssize_t>(sizeof text - 1)) ::rename(temporary, name);
}

// Makes the folder name in dir, as another run would, with a file of that
// run's in it.
void anotherRunsFolder(int dir, const char* name) {
  if (::mkdirat(dir, name, 0777) != 0) return;
  char path[64];
  std::snprintf(path, sizeof path, "%s/OTHER.RUN", name);
  int fd = __real_openat(dir, path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return;
  const char text[] = "made by another run\n";
  ssize_t put = __real_write(fd, text, sizeof text - 1);
  (void)put;
  __real_close(fd);
}

bool isHostFile(int fd) { return fd > 2 && fd < kMaxDescriptors && hostFile[fd]; }

bool isTemporaryName(const char* path) {
  std::size_t length = std::strlen(path);
  return length >= 5 && std::strcmp(path + length - 5, ".part") == 0;
}

// The path as a file system that ignores case sees it, under fold-case:
// its last part in upper case, in one of two buffers (a rename has two
// paths); otherwise the path itself.
const char* folded(const char* path) {
  static char buffers[2][4096];
  static int next = 0;
  if (findAny(Kind::FoldCase) == nullptr || isTemporaryName(path)) return path;
  std::size_t length = std::strlen(path);
  if (length >= sizeof buffers[0]) return path;
  char* out = buffers[next];
  next ^= 1;
  std::memcpy(out, path, length + 1);
  const char* slash = std::strrchr(out, '/');
  for (char* c = slash != nullptr ? out + (slash - out) + 1 : out; *c != '\0'; ++c) {
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  }
  return out;
}

// Under log-names, appends the name as a line to the file D88UNPACK_LOG.
void logName(const char* name) {
  if (findAny(Kind::LogNames) == nullptr) return;
  const char* log = std::getenv("D88UNPACK_LOG");
  if (log == nullptr || log[0] == '\0') return;
  int fd = __real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  ssize_t put = __real_write(fd, name, std::strlen(name));
  put = __real_write(fd, "\n", 1);
  (void)put;
  __real_close(fd);
}

// Under hook-after-folder, runs D88UNPACK_HOOK and waits for it.
void runHook() {
  const char* hook = std::getenv("D88UNPACK_HOOK");
  if (hook == nullptr || hook[0] == '\0') return;
  int status = std::system(hook);
  (void)status;
}

// True when the open with these flags creates a host file that is to fail;
// errno is then set.
bool createFails(int flags) {
  if ((flags & O_CREAT) == 0) return false;
  ++creates;
  const Fault* f = find(Kind::CreateFails, creates);
  if (f == nullptr) return false;
  errno = f->code;
  return true;
}

int opened(int fd, int flags) {
  if (fd > 2 && fd < kMaxDescriptors) hostFile[fd] = (flags & O_CREAT) != 0;
  return fd;
}

mode_t modeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int __wrap_open(const char* path, int flags, ...) {
  parse();
  va_list args;
  va_start(args, flags);
  mode_t mode = modeOf(flags, args);
  va_end(args);
  if (createFails(flags)) return -1;
  if ((flags & O_CREAT) != 0) {
    logName(path);
    path = folded(path);
  }
  return opened(__real_open(path, flags, mode), flags);
}

int __wrap_open64(const char* path, int flags, ...) {
  parse();
  va_list args;
  va_start(args, flags);
  mode_t mode = modeOf(flags, args);
  va_end(args);
  if (createFails(flags)) return -1;
  if ((flags & O_CREAT) != 0) {
    logName(path);
    path = folded(path);
  }
  return opened(__real_open64(path, flags, mode), flags);
}

int __wrap_openat(int dir, const char* path, int flags, ...) {
  parse();
  va_list args;
  va_start(args, flags);
  mode_t mode = modeOf(flags, args);
  va_end(args);
  if (createFails(flags)) return -1;
  if ((flags & O_CREAT) != 0) {
    logName(path);
    path = folded(path);
  }
  return opened(__real_openat(dir, path, flags, mode), flags);
}

int __wrap_openat64(int dir, const char* path, int flags, ...) {
  parse();
  va_list args;
  va_start(args, flags);
  mode_t mode = modeOf(flags, args);
  va_end(args);
  if (createFails(flags)) return -1;
  if ((flags & O_CREAT) != 0) {
    logName(path);
    path = folded(path);
  }
  return opened(__real_openat64(dir, path, flags, mode), flags);
}

ssize_t __wrap_write(int fd, const void* data, size_t length) {
  if (!isHostFile(fd)) return __real_write(fd, data, length);
  ++writes;
  if (const Fault* f = find(Kind::WriteFails, writes)) {
    errno = f->code;
    return -1;
  }
  if (const Fault* f = find(Kind::SignalAfterWrite, writes)) {
    ssize_t put = __real_write(fd, data, length / 2);
    int saved = errno;
    __real_raise(f->code);
    errno = saved;
    return put;
  }
  return __real_write(fd, data, length);
}

int __wrap_close(int fd) {
  if (!isHostFile(fd)) return __real_close(fd);
  hostFile[fd] = false;
  ++closes;
  int result = __real_close(fd);
  if (const Fault* f = find(Kind::CloseFails, closes)) {
    errno = f->code;
    return -1;
  }
  return result;
}

ssize_t __wrap_read(int fd, void* data, size_t length) {
  if (const Fault* f = findRead(streamBytes, length, Kind::StreamReadFails)) {
    errno = f->code;
    return -1;
  }
  ssize_t got = __real_read(fd, data, length);
  if (got > 0) streamBytes += got;
  return got;
}

ssize_t __wrap_pwrite(int fd, const void* data, size_t length, off_t offset) {
  if (const Fault* f = find(Kind::CopyWriteFails, ++copyWrites)) {
    errno = f->code;
    return -1;
  }
  return __real_pwrite(fd, data, length, offset);
}

ssize_t __wrap_pwrite64(int fd, const void* data, size_t length, off64_t offset) {
  if (const Fault* f = find(Kind::CopyWriteFails, ++copyWrites)) {
    errno = f->code;
    return -1;
  }
  return __real_pwrite64(fd, data, length, offset);
}

int __wrap_renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  logName(from);
  from = folded(from);
  to = folded(to);
  struct stat source;
  if (__real_fstatat(fromDir, from, &source, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(source.st_mode)) {
    ++folderRenames;
    if (find(Kind::FolderTaken, folderRenames) != nullptr) anotherRunsFolder(toDir, to);
    if (find(Kind::FileTaken, folderRenames) != nullptr) {
      int fd = __real_openat(toDir, to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd >= 0) {
        const char text[] = "made by another run\n";
        ssize_t put = __real_write(fd, text, sizeof text - 1);
        (void)put;
        __real_close(fd);
      }
    }
    int result = __real_renameat2(fromDir, from, toDir, to, flags);
    if (find(Kind::HookAfterFolder, folderRenames) != nullptr) {
      int error = errno;
      runHook();
      errno = error;
    }
    return result;
  }
  ++noReplaceRenames;
  if (find(Kind::NameTaken, noReplaceRenames) != nullptr) anotherRunsFile(to);
  const Fault* flicker = findAny(Kind::NameFlickers);
  if (flicker != nullptr && noReplaceRenames >= flicker->at && noReplaceRenames < flicker->at + flicker->code) {
    anotherRunsFile(to);
    int result = __real_renameat2(fromDir, from, toDir, to, flags);
    int error = errno;
    __real_unlink(to);
    errno = error;
    return result;
  }
  return __real_renameat2(fromDir, from, toDir, to, flags);
}

int __wrap_unlink(const char* path) {
  if (!unlinked) {
    unlinked = true;
    if (const Fault* f = findAny(Kind::SignalAtUnlink)) __real_raise(f->code);
  }
  if (!isTemporaryName(path)) {
    if (const Fault* f = find(Kind::ReplaceFails, ++replacements)) {
      errno = f->code;
      return -1;
    }
  }
  return __real_unlink(folded(path));
}

int __wrap_fstat(int fd, struct stat* info) {
  int result = __real_fstat(fd, info);
  if (result == 0 && !haveInput) {
    haveInput = true;
    inputInfo = *info;
  }
  return result;
}

int __wrap_fstatat(int dir, const char* path, struct stat* info, int flags) {
  return __real_fstatat(dir, folded(path), info, flags);
}

int __wrap_lstat(const char* path, struct stat* info) {
  int result = __real_lstat(folded(path), info);
  if (result == 0 && haveInput && findAny(Kind::InputTwin) != nullptr) {
    info->st_ino = inputInfo.st_ino;
    info->st_dev = inputInfo.st_dev ^ 1;
  }
  return result;
}

ssize_t __wrap_pread(int fd, void* data, size_t length, off_t offset) {
  if (fd > 2) {
    if (const Fault* f = findRead(offset, length)) {
      errno = f->code;
      return -1;
    }
  }
  return __real_pread(fd, data, length, offset);
}

ssize_t __wrap_pread64(int fd, void* data, size_t length, off64_t offset) {
  if (fd > 2) {
    if (const Fault* f = findRead(offset, length)) {
      errno = f->code;
      return -1;
    }
  }
  return __real_pread64(fd, data, length, offset);
}

int __wrap_raise(int signal) {
  if (findAny(Kind::PidOne) != nullptr) {
    struct sigaction action;
    if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_DFL) return 0;
  }
  return __real_raise(signal);
}

ssize_t __wrap_getrandom(void* data, size_t length, unsigned flags) {
  if (findAny(Kind::RandomFails) != nullptr) {
    errno = ENOSYS;
    return -1;
  }
  if (findAny(Kind::RandomFixed) != nullptr) {
    std::memset(data, static_cast<int>(++randomCalls & 0xFF), length);
    return static_cast<ssize_t>(length);
  }
  return __real_getrandom(data, length, flags);
}

}  // extern "C"
