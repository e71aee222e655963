// Host calls for Windows: Ctrl-C, Ctrl-Break and the console's close.
#include "host/windows_internal.h"

namespace host {

namespace {

// Held while the ending signals are (holdEndingSignals), and by the handler
// from its start on.
CRITICAL_SECTION lock;
bool lockReady = false;

// Runs on a thread of its own when Ctrl-C, Ctrl-Break or the console's
// close arrives. The file being written goes; the lock is never given back,
// so the run makes no file after it, and a write to a standard stream
// under way (see holdEndingSignals) is done before it goes on. Then the next handler, in the end the
// system's, ends the process as it would have without this one.
BOOL WINAPI onControl(DWORD) {
  ::EnterCriticalSection(&lock);
  removeFileBeingWritten();
  return FALSE;
}

// How many holds are in force; the lock is taken once for all of them.
int holds = 0;
bool holding = false;

}  // namespace

void holdEndingSignals() {
  if (holds++ > 0) return;
  holding = lockReady;
  if (holding) ::EnterCriticalSection(&lock);
}

void releaseEndingSignals() {
  if (holds == 0 || --holds > 0) return;
  if (holding) ::LeaveCriticalSection(&lock);
  holding = false;
}

void removeOnInterrupt() {
  if (!lockReady) {
    ::InitializeCriticalSection(&lock);
    lockReady = true;
  }
  ::SetConsoleCtrlHandler(onControl, TRUE);
}

}  // namespace host
