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
