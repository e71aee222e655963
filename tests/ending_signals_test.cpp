// A signal that ends the run waits while the run holds it, and takes
// effect at the last release: the child process of each case says how far
// it got through a pipe, and how it ended.
#include <gtest/gtest.h>

#include "host/host.h"

#ifndef _WIN32
#include <csignal>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Ending {
  std::string said;  // what the child wrote before it ended
  int signal;        // the signal that ended it, or 0
  int status;        // its exit status, when no signal ended it
};

// Runs steps in a child process that catches the ending signals as the
// tool does; each step may write a mark to the pipe.
template <typename Steps>
Ending inChild(Steps steps) {
  int marks[2];
  if (::pipe(marks) != 0) return Ending{"no pipe", 0, -1};
  pid_t child = ::fork();
  if (child == 0) {
    ::close(marks[0]);
    host::removeOnInterrupt();
    steps(marks[1]);
    ::_exit(0);
  }
  ::close(marks[1]);
  Ending ending{"", 0, -1};
  char c;
  while (::read(marks[0], &c, 1) == 1) ending.said += c;
  ::close(marks[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
  if (WIFEXITED(status)) ending.status = WEXITSTATUS(status);
  return ending;
}

void mark(int fd, char c) { (void)!::write(fd, &c, 1); }

TEST(EndingSignals, ASignalWhileHeldTakesEffectAtTheLastRelease) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    Ending ending = inChild([signal](int fd) {
      host::holdEndingSignals();
      host::holdEndingSignals();
      ::raise(signal);
      mark(fd, 'a');
      host::releaseEndingSignals();
      mark(fd, 'b');
      host::releaseEndingSignals();
      mark(fd, 'c');
    });
    EXPECT_EQ(ending.said, "ab") << "signal " << signal;
    EXPECT_EQ(ending.signal, signal);
  }
}

TEST(EndingSignals, ASignalWithoutAHoldEndsTheRunAtOnce) {
  Ending ending = inChild([](int fd) {
    host::holdEndingSignals();
    host::releaseEndingSignals();
    ::raise(SIGTERM);
    mark(fd, 'a');
  });
  EXPECT_EQ(ending.said, "");
  EXPECT_EQ(ending.signal, SIGTERM);
}

TEST(EndingSignals, AHoldWithoutASignalEndsNothing) {
  Ending ending = inChild([](int fd) {
    host::holdEndingSignals();
    mark(fd, 'a');
    host::releaseEndingSignals();
    host::releaseEndingSignals();  // one release too many is no hold
    ::raise(SIGTERM);
    mark(fd, 'b');
  });
  EXPECT_EQ(ending.said, "a");
  EXPECT_EQ(ending.signal, SIGTERM);
}

}  // namespace
#endif
