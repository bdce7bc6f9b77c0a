#include "services/term/terminal_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "services/platform/ending.h"

namespace numbrook {
namespace {

// Every signal is taken, or is one the backend leaves alone for a reason:
// it cannot be caught, it does not end the process, or (SIGXFSZ) it is
// ignored so that the writer sees the error.
TEST(TerminalSignalsTest, EverySignalThatEndsTheProcessIsTakenOnce) {
  const std::set<int> left_alone = {SIGKILL, SIGSTOP, SIGCHLD, SIGURG, SIGTTIN, SIGTTOU, SIGXFSZ};
  std::set<int> taken;
  for (const TakenSignal& signal : TakenSignals()) {
    EXPECT_TRUE(taken.insert(signal.number).second) << "taken twice: " << signal.number;
    EXPECT_EQ(left_alone.count(signal.number), 0u) << signal.number;
  }
  for (int number = 1; number <= SIGRTMAX; ++number) {
    if (number > 31 && number < SIGRTMIN) continue;  // the C library's own
    EXPECT_TRUE(taken.count(number) == 1 || left_alone.count(number) == 1)
        << "not taken: " << number << " (" << strsignal(number) << ")";
  }
  // A crash is always taken; an ending signal found ignored stays so.
  for (const TakenSignal& signal : TakenSignals()) {
    bool crash = signal.number == SIGSEGV || signal.number == SIGABRT || signal.number == SIGBUS ||
                 signal.number == SIGFPE || signal.number == SIGILL;
    if (crash) {
      EXPECT_FALSE(signal.keep_ignored) << signal.number;
    }
    if (signal.number == SIGTERM || signal.number == SIGHUP) {
      EXPECT_TRUE(signal.keep_ignored) << signal.number;
    }
  }
}

void Mark(int) {}

void (*HandlerNow(int number))(int) {
  struct sigaction action;
  sigaction(number, nullptr, &action);
  return action.sa_handler;
}

// Claimed, the ignored SIGHUP stays ignored and SIGUSR1 is the backend's;
// released, every disposition is as it was, and SIGXFSZ stays ignored.
TEST(TerminalSignalsTest, ReleaseGivesTheDispositionsBack) {
  void (*old_hup)(int) = signal(SIGHUP, SIG_IGN);
  void (*old_usr1)(int) = signal(SIGUSR1, Mark);
  void (*old_segv)(int) = HandlerNow(SIGSEGV);  // a sanitizer's, or the default
  SaveDispositions();
  ClaimTerminal("");
  EXPECT_TRUE(TerminalClaimed());
  EXPECT_EQ(HandlerNow(SIGHUP), SIG_IGN);
  EXPECT_NE(HandlerNow(SIGUSR1), Mark);
  EXPECT_NE(HandlerNow(SIGSEGV), old_segv);
  EXPECT_GE(WakeDescriptor(), 0);
  ReleaseTerminal();
  EXPECT_FALSE(TerminalClaimed());
  EXPECT_EQ(HandlerNow(SIGHUP), SIG_IGN);
  EXPECT_EQ(HandlerNow(SIGUSR1), Mark);
  EXPECT_EQ(HandlerNow(SIGSEGV), old_segv);
  EXPECT_EQ(HandlerNow(SIGXFSZ), SIG_IGN);
  EXPECT_EQ(WakeDescriptor(), -1);
  signal(SIGHUP, old_hup);
  signal(SIGUSR1, old_usr1);
}

// An ending signal writes the restore string and then ends the process as
// itself.
TEST(TerminalSignalsTest, EndingSignalWritesTheRestoreStringAndReRaises) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    SaveDispositions();
    ClaimTerminal("put back");
    raise(SIGUSR2);
    _exit(0);
  }
  close(out[1]);
  std::string written;
  char buffer[256];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) written.append(buffer, got);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGUSR2);
  EXPECT_EQ(written, "put back");
}

// While the program watches for them, SIGTERM and its like are first only
// noted, with the reader woken and the terminal left as it is; a second
// one puts the terminal back and ends the process as itself.
TEST(TerminalSignalsTest, AnEndAskedForIsNotedFirstAndASecondOneEndsAtOnce) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    WatchForEndRequests();
    SaveDispositions();
    ClaimTerminal("put back");
    raise(SIGTERM);
    pollfd woken{WakeDescriptor(), POLLIN, 0};
    if (EndRequested() == SIGTERM && poll(&woken, 1, 0) == 1) WriteToTerminal("noted, ");
    raise(SIGTERM);
    _exit(0);
  }
  close(out[1]);
  std::string written;
  char buffer[256];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) written.append(buffer, got);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(written, "noted, put back");
}

}  // namespace
}  // namespace numbrook
