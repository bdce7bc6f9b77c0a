#include "services/platform/ending.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace numbrook {
namespace {

std::string g_ran;

TEST(Ending, StepsRunOnceInTheOrderTheyWereAdded) {
  TEST_ForgetEnding();
  g_ran.clear();
  AddEndingStep([] { g_ran += "history "; });
  AddEndingStep([] {
    g_ran += "log ";
    RunEndingSteps();  // a step that ends the program itself (a fatal stop)
  });
  RunEndingSteps();
  RunEndingSteps();
  EXPECT_EQ(g_ran, "history log ");
  TEST_ForgetEnding();
}

TEST(Ending, OnlyTheFourSignalsAskForAnEnd) {
  for (int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) EXPECT_TRUE(AsksForEnd(number)) << number;
  for (int number : {SIGUSR1, SIGALRM, SIGPIPE, SIGSEGV, SIGKILL, SIGTSTP}) {
    EXPECT_FALSE(AsksForEnd(number)) << number;
  }
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return fd >= 0 && poll(&p, 1, 0) == 1;
}

// In the child: says on standard error what a signal left noted.
void Say(const char* what) {
  std::fprintf(stderr, "%s: noted %d, woken %d\n", what, EndRequested(),
               Readable(EndRequestDescriptor()) ? 1 : 0);
}

// A signal while the program watches is only noted and wakes the waiters;
// the program then ends by it. One found ignored stays ignored, and before
// the program watches nothing is noted.
TEST(EndingDeathTest, ARequestIsNotedAndThenEndsTheProgramAsItsSignal) {
  EXPECT_EXIT(
      {
        std::fprintf(stderr, "before watching: %d\n", NoteEndRequest(SIGTERM) ? 1 : 0);
        signal(SIGHUP, SIG_IGN);
        WatchForEndRequests();
        TakeEndSignals();
        raise(SIGHUP);
        Say("ignored");
        raise(SIGTERM);
        Say("asked");
        EndBySignal(EndRequested());
      },
      ::testing::KilledBySignal(SIGTERM),
      "before watching: 0\nignored: noted 0, woken 0\nasked: noted " + std::to_string(SIGTERM) +
          ", woken 1\n");
}

TEST(EndingDeathTest, ASecondRequestEndsAtOnce) {
  EXPECT_EXIT(
      {
        WatchForEndRequests();
        TakeEndSignals();
        raise(SIGTERM);
        raise(SIGINT);
        std::fputs("still running\n", stderr);
        _exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "^$");
}

// A program that never comes to carry the request out is ended by the
// grace's thread, by the signal that asked.
TEST(EndingDeathTest, TheGraceEndsAProgramHeldUpElsewhere) {
  EXPECT_EXIT(
      {
        WatchForEndRequests();
        TakeEndSignals();
        raise(SIGHUP);
        for (;;) pause();
      },
      ::testing::KilledBySignal(SIGHUP), "");
}

}  // namespace
}  // namespace numbrook
