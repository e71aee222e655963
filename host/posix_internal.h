// What the files of the POSIX host share among themselves: the state that
// more than one of them reads or writes, and a few helpers. Internal to
// host/; the tool sees only host.h.
#pragma once

#include "host/host.h"

#include <cerrno>
#include <csignal>

#include <sys/stat.h>

namespace host {

// For the handler of the signals that end the run, both safe in a signal
// handler: removes the file that writeWholeFile is writing, if any, and
// puts a temporary folder that stands in for a numbered one in place, when
// one does and the number is free.
void removeFileBeingWritten();
void placeStagedFolder();

// Under emscripten with Node's file system (NODERAWFS, the build that runs
// as "node d88unpack.js"), the calls differ from Linux in these ways, and
// the host makes up for them where marked __EMSCRIPTEN__:
// - A descriptor is known by the path it was opened by, as it was given:
//   fchdir, fstat, dup and the *at calls go by that path from the current
//   folder. The start folder is opened by its whole path (getcwd), and
//   standard input, which has no path, again as /dev/stdin.
// - A descriptor opened by a path is read at positions, which a pipe
//   refuses: piped input is marked as a stream (readAsStream).
// - pread and pwrite take only the low 32 bits of the position, as a
//   signed number: lseek and read or write stand in for them.
// - The standard streams all say they are terminals (isatty); whether one
//   is is asked of Node (isTerminalDescriptor).
// - No rename refuses to replace (renameat2 is missing): the name is looked
//   at first, as on other hosts that lack it.
// - The environment is one that emscripten makes up: the build hands it
//   the process's own (web/tool_environment.js), TMPDIR and LANG with it.
// What the platform lacks and is not made up for: names and arguments are
// UTF-8 text in Node, so bytes that are not UTF-8 do not reach the file
// system as they are; Node opens /dev/null in place of a closed standard
// stream; a folder that may be entered but not read cannot be opened;
// signals and terminals' character sets are Node's, not the POSIX host's.

// Whether the descriptor leads to a terminal (isatty, but for the above).
bool isTerminalDescriptor(int fd);

// Retries interrupted calls; every other result is the caller's to judge.
template <typename Call>
auto retry(Call call) -> decltype(call()) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// Whether the file is the D88 file being read.
bool isInput(const struct stat& info);
// Counts the inputs opened, so that what was found out about one is not
// taken for the next.
unsigned inputsOpened();

// Which names of the folder of that identity can be the D88 file being
// read: none where the folder lies on another file system, or where the
// input had one name only when it was opened and this is not the folder of
// that name; only that name (see mayBeInputName) in the folder of it; and
// any where the input had more names, or its one name's folder is not
// known (standard input, a path that ends in a link). Costs up to two
// looks at names, once per run, and none for a folder of another file
// system.
enum class InputNames { None, OwnName, Any };
InputNames inputNamesIn(const struct stat& folder);

// Whether name, in the folder of the input's one name, can lead to the
// input: it is that name but for the case of ASCII letters, or it holds a
// byte past ASCII or a "~", which a file system may take for that name by
// rules of its own. Only after inputNamesIn gave OwnName.
bool mayBeInputName(const char* name);

// Whether holdEndingSignals holds the signals that end the run now.
bool endingSignalsHeld();

// 32 bits for the letters of a temporary name, which no other process can
// foresee: from the system's random source, or where that fails from the
// clock, the process ID and a count. Never fails.
std::uint32_t temporaryNameBits();

// How many temporary names are tried when the one picked is taken.
constexpr int kTemporaryNameTries = 100;

}  // namespace host
