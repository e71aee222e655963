// Host calls for POSIX systems: the signals that end the run.
#include "host/posix_internal.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace host {

namespace {

// The signals whose default action ends the process and that the tool
// catches to remove the file being written. KILL and STOP cannot be
// caught; PIPE and XFSZ are ignored instead, so that a closed listing and
// a file size limit become failed writes, which the run reports.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};

// The signals above as one set, for holding them.
sigset_t endingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

const sigset_t kEndingSet = endingSet();

// How many holds are in force, and an ending signal that came meanwhile.
// Only the main thread changes holds; the handler reads it. A hold costs
// no call of the system: a signal that comes while one is in force is
// noted here and takes effect at the last release.
volatile std::sig_atomic_t holds = 0;
volatile std::sig_atomic_t deferred = 0;

// Removes the file being written, then ends the process by the signal as
// it would have ended without the handler. A temporary folder that stands
// in for a numbered one is put in place, as the run would have left it.
// Every signal of the tool's is blocked meanwhile (by the handler's mask,
// or by the release that delivers a signal held back), so that a second
// one (the same or another) waits until the file is gone. A process that
// the signal's default action does not end, as PID 1 of a PID namespace (a
// container started without an init), ends all the same, with the status
// a shell gives for the signal.
[[noreturn]] void endBySignal(int signal) {
  removeFileBeingWritten();
  placeStagedFolder();
  struct sigaction byDefault;
  std::memset(&byDefault, 0, sizeof byDefault);
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal);
  ::sigprocmask(SIG_UNBLOCK, &own, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

// While a hold is in force the signal only is noted: a write that it
// interrupts is tried again, and the run ends once the hold is released.
void onEndingSignal(int signal) {
  if (holds > 0) {
    if (deferred == 0) deferred = signal;
    return;
  }
  endBySignal(signal);
}

}  // namespace

bool endingSignalsHeld() { return holds > 0; }

void holdEndingSignals() {
  holds = holds + 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void releaseEndingSignals() {
  if (holds == 0) return;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  holds = holds - 1;
  if (holds > 0) return;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // A signal that came after this point ends the run in its handler; one
  // that came before was noted and ends it here, with the signals blocked
  // as in the handler.
  int signal = deferred;
  if (signal != 0) {
    ::sigprocmask(SIG_BLOCK, &kEndingSet, nullptr);
    endBySignal(signal);
  }
}

void removeOnInterrupt() {
  // While the handler runs, every signal it handles waits.
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onEndingSignal;
  action.sa_mask = kEndingSet;
  for (int signal : kEndingSignals) {
    // A signal the caller ignores (nohup) stays ignored: the action is
    // read first, so that it is never caught even for a moment.
    struct sigaction before;
    if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
  // A listing whose reader has gone and a file past the size limit are
  // failed writes, which the run reports and goes on from.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace host
