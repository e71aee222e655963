// Host calls for Windows: Ctrl-C, Ctrl-Break and the console's close.
#include "host/windows_internal.h"

namespace host {

namespace {

// Runs on a thread of its own when Ctrl-C, Ctrl-Break or the console's
// close arrives. The file being written goes; the lock is never given back,
// so the run makes no file after it, and a write to a standard stream
// under way (see holdEndingSignals) is done before it goes on. Then the next handler, in the end the
// system's, ends the process as it would have without this one.
BOOL WINAPI onControl(DWORD) {
  ::EnterCriticalSection(&writingLock);
  if (writingHandle != INVALID_HANDLE_VALUE) removeWhenClosed(writingHandle, writingPath);
  return FALSE;
}

// How many holds are in force; the lock is taken once for all of them.
int holds = 0;
bool holding = false;

}  // namespace

void holdEndingSignals() {
  if (holds++ > 0) return;
  holding = writingLockReady;
  if (holding) ::EnterCriticalSection(&writingLock);
}

void releaseEndingSignals() {
  if (holds == 0 || --holds > 0) return;
  if (holding) ::LeaveCriticalSection(&writingLock);
  holding = false;
}

void removeOnInterrupt() {
  if (!writingLockReady) {
    ::InitializeCriticalSection(&writingLock);
    writingLockReady = true;
  }
  ::SetConsoleCtrlHandler(onControl, TRUE);
}

}  // namespace host
