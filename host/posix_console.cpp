// Host calls for POSIX systems: the console (standard streams, terminals,
// their character set), the texts of errors and the command line.
#include "host/posix_internal.h"

#include "host/locale_name.h"
#include "host/own_errors.h"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace host {

bool isTerminalDescriptor(int fd) {
#ifdef __EMSCRIPTEN__
  // Node's descriptor behind emscripten's, asked of Node itself. (The
  // script's arguments are named $0 and on.)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdollar-in-identifier-extension"
  return EM_ASM_INT({
    try {
      return require('tty').isatty(FS.getStream($0).nfd) ? 1 : 0;
    } catch (e) {
      return 0;
    }
  }, fd) == 1;
#pragma clang diagnostic pop
#else
  return ::isatty(fd) == 1;
#endif
}

Arguments commandLine(int argc, char** argv) { return {argc, argv}; }

const char* errorText(ErrorCode code, bool) {
  if (const char* own = ownErrorText(code)) return own;
  return std::strerror(code);
}

void guardStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Opened read-only, the descriptor takes the closed one's number (the
    // lowest free one) and refuses every write with EBADF, as a closed one.
    int held = ::open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);
  }
}

bool isTerminal(std::FILE* stream) { return isTerminalDescriptor(::fileno(stream)); }

TerminalCharset terminalCharset() {
  // The tool itself runs in the C locale: look at the user's character set
  // and go back.
  TerminalCharset charset = TerminalCharset::Other;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* set = ::nl_langinfo(CODESET);
    if (set != nullptr) charset = charsetNamed(set, std::strlen(set));
  } else {
    // A locale that is named but not installed still says by its name
    // which character set the terminal takes, as in many containers, where
    // LANG=en_US.UTF-8 names a locale that is not there.
    charset = charsetOfLocaleVariables(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  }
  std::setlocale(LC_CTYPE, "C");
  return charset;
}

bool decodesNames() { return false; }

bool refusesNameBytes(ErrorCode reason) { return reason == EILSEQ || reason == EINVAL; }

ErrorCode writeToTerminal(std::FILE* stream, const char* bytes, std::size_t length) {
  return writeWhole(stream, bytes, length);
}

namespace {

// Waits until fd takes more bytes; 0, or the reason why it cannot.
ErrorCode waitForRoom(int fd) {
  struct pollfd ready = {fd, POLLOUT, 0};
  return ::poll(&ready, 1, -1) < 0 && errno != EINTR ? errno : 0;
}

// Writes length bytes to fd, on after a write that takes only some of them.
ErrorCode writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t put = ::write(fd, bytes, length);
    if (put > 0) {
      bytes += put;
      length -= static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor that another process left non-blocking.
      if (ErrorCode error = waitForRoom(fd)) return error;
    } else {
      return put < 0 ? errno : EIO;
    }
  }
  return 0;
}

// What a descriptor leads to, as writeWhole needs to know it: a pipe (or
// socket), which takes a piece of up to PIPE_BUF bytes whole or not at
// all, and whether a write to it may have to wait (a pipe or a terminal).
struct Sink {
  bool pipe;
  bool waits;
};

Sink sinkOf(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return Sink{false, false};
  bool pipe = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  return Sink{pipe, pipe || (S_ISCHR(info.st_mode) && isTerminalDescriptor(fd))};
}

// The standard streams are looked at once, at their first write: what
// they lead to does not change during the run.
Sink standardSink(int fd) {
  static Sink sinks[3];
  static bool known[3] = {};
  if (fd < 0 || fd > 2) return sinkOf(fd);
  if (!known[fd]) {
    sinks[fd] = sinkOf(fd);
    known[fd] = true;
  }
  return sinks[fd];
}

}  // namespace

ErrorCode writeWhole(std::FILE* stream, const char* bytes, std::size_t length) {
  // What the stream's own buffer holds goes first, as it did before.
  errno = 0;
  if (std::fflush(stream) != 0) return errno != 0 ? errno : EIO;
  int fd = ::fileno(stream);
  // Into a pipe the text goes in pieces that end at a line end, each of at
  // most PIPE_BUF bytes where the line allows, which a pipe takes whole or
  // not at all. The run waits for room with the signals free, before a
  // piece that starts a line: a signal then ends it with nothing of the
  // piece written, even when nobody reads the pipe. Only the write itself,
  // and the rest of a piece that a write took only some of, hold them.
  Sink sink = standardSink(fd);
  bool pipe = sink.pipe;
  bool waits = sink.waits;
  ErrorCode error = 0;
  while (error == 0 && length > 0) {
    std::size_t piece = length;
    if (pipe && piece > PIPE_BUF) {
      std::size_t end = PIPE_BUF;
      while (end > 0 && bytes[end - 1] != '\n') --end;
      if (end > 0) piece = end;
    }
    if (waits && !endingSignalsHeld()) error = waitForRoom(fd);
    if (error != 0) break;
    holdEndingSignals();
    error = writeAll(fd, bytes, piece);
    releaseEndingSignals();
    bytes += piece;
    length -= piece;
  }
  return error;
}

}  // namespace host
