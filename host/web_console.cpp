// Host calls for the page: the standard streams, which go to the page's side
// as whole lines, the texts of errors and the command line. The page has no
// terminal and no signals: a run ends when it is done.
#include "host/web_internal.h"

#include "host/own_errors.h"

#include <cstring>

namespace host {

Arguments commandLine(int argc, char** argv) { return {argc, argv}; }

const char* errorText(ErrorCode code, bool) {
  if (const char* own = ownErrorText(code)) return own;
  return std::strerror(code);
}

void guardStandardStreams() {}

bool isTerminal(std::FILE*) { return false; }

TerminalCharset terminalCharset() { return TerminalCharset::Utf8; }

ErrorCode writeToTerminal(std::FILE* stream, const char* bytes, std::size_t length) {
  return writeWhole(stream, bytes, length);
}

ErrorCode writeWhole(std::FILE* stream, const char* bytes, std::size_t length) {
  std::fflush(stream);
  const WebIo& io = webIo();
  if (io.output != nullptr && length > 0) io.output(io.context, stream == stderr ? 2 : 1, bytes, length);
  return 0;
}

void holdEndingSignals() {}
void releaseEndingSignals() {}
void removeOnInterrupt() {}

}  // namespace host
