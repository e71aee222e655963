// Host faults on demand for d88unpack_faults, a test build of the tool that
// is linked with -Wl,--wrap for open, open64, openat, openat64, write,
// close, pread and pread64, so that the tool's own calls come here first.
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
//                             (TERM, INT or HUP); should that return, the
//                             write reports the half it wrote
//
// A host file is one the tool opens with O_CREAT; creates, writes and
// closes are counted over all host files of the run, from 1. ERRNO is one of
// ENOSPC, EIO, EDQUOT, EFBIG, EACCES, EPERM, EROFS, EILSEQ, EINVAL, EINTR. EINTR is reported once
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

#include <fcntl.h>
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
}

namespace {

enum class Kind { CreateFails, WriteFails, CloseFails, ReadFails, SignalAfterWrite };

struct Fault {
  Kind kind;
  std::int64_t at;  // the number of the call, or the offset for ReadFails
  int code;         // the errno to report, or the signal to raise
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

struct Name {
  const char* text;
  int value;
};

const Name kErrors[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},
                        {"EACCES", EACCES}, {"EPERM", EPERM}, {"EROFS", EROFS},   {"EILSEQ", EILSEQ},
                        {"EINVAL", EINVAL}, {"EINTR", EINTR}};
const Name kSignals[] = {{"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}};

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
    } else {
      badVariable(variable);
    }
    ++s;
    if (!nextField(s, field, sizeof field) || !number(field, fault.at)) badVariable(variable);
    if (fault.kind != Kind::ReadFails && fault.at == 0) badVariable(variable);
    if (*s == ':') {
      ++s;
      bool known = fault.kind == Kind::SignalAfterWrite
                       ? nextField(s, field, sizeof field) &&
                             named(field, kSignals, sizeof kSignals / sizeof kSignals[0], fault.code)
                       : nextField(s, field, sizeof field) &&
                             named(field, kErrors, sizeof kErrors / sizeof kErrors[0], fault.code);
      // A place that fails with EINTR would be retried for ever.
      if (!known || (fault.kind == Kind::ReadFails && fault.code == EINTR)) badVariable(variable);
    } else if (fault.kind == Kind::SignalAfterWrite) {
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
const Fault* findRead(std::int64_t offset, std::size_t length) {
  parse();
  for (int i = 0; i < faultCount; ++i) {
    const Fault& f = faults[i];
    if (f.kind == Kind::ReadFails && f.at >= offset && static_cast<std::uint64_t>(f.at - offset) < length) {
      return &f;
    }
  }
  return nullptr;
}

bool isHostFile(int fd) { return fd > 2 && fd < kMaxDescriptors && hostFile[fd]; }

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
  return opened(__real_open(path, flags, mode), flags);
}

int __wrap_open64(const char* path, int flags, ...) {
  parse();
  va_list args;
  va_start(args, flags);
  mode_t mode = modeOf(flags, args);
  va_end(args);
  if (createFails(flags)) return -1;
  return opened(__real_open64(path, flags, mode), flags);
}

int __wrap_openat(int dir, const char* path, int flags, ...) {
  parse();
  va_list args;
  va_start(args, flags);
  mode_t mode = modeOf(flags, args);
  va_end(args);
  if (createFails(flags)) return -1;
  return opened(__real_openat(dir, path, flags, mode), flags);
}

int __wrap_openat64(int dir, const char* path, int flags, ...) {
  parse();
  va_list args;
  va_start(args, flags);
  mode_t mode = modeOf(flags, args);
  va_end(args);
  if (createFails(flags)) return -1;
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
    std::raise(f->code);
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

}  // extern "C"
