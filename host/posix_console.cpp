// Host calls for POSIX systems: the console (standard streams, terminals,
// their character set), the texts of errors and the command line.
#include "host/posix_internal.h"

#include "host/locale_name.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

namespace host {

Arguments commandLine(int argc, char** argv) { return {argc, argv}; }

const char* errorText(ErrorCode code) {
  if (code == kIsInputFile) return "it is the D88 file being read";
  if (code == kInputIsTerminal) return "standard input is a terminal";
  if (code == kNoCopy) return "cannot keep a copy";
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

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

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

void errorTextsInUtf8(bool) {}

bool decodesNames() { return false; }

bool refusesNameBytes(ErrorCode reason) { return reason == EILSEQ || reason == EINVAL; }

void writeToTerminal(std::FILE* stream, const char* bytes, std::size_t length) {
  std::fwrite(bytes, 1, length, stream);
}

}  // namespace host
