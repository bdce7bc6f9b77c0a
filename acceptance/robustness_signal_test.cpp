// numbrook ended from outside in the middle of a reporting run: by SIGTERM,
// by SIGHUP, by its terminal going away (the pane closed, the whole tmux
// server killed). It must leave the terminal's modes off where they can be
// read, no half-written file, and a log that opens on the next start with
// every answer the screen had counted. Ended by a signal that asks for an
// end, or by its terminal going, it keeps the answers given as a run in
// the history and closes the log first.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "acceptance/robustness_harness.h"

namespace numbrook::acceptance {
namespace {

enum class Ending { kSignal, kClosePane, kKillServer };

struct EndingCase {
  const char* what;
  Ending ending;
  int signal_number;   // for kSignal
  bool during_a_tone;  // right after an answer's Enter, else while waiting for a key
  bool keeps = true;   // the run is kept and the log closed (not by every signal)
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.what; }

class SignalTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(SignalTest, LeavesNoModesOnAndALogThatOpensWithEveryCountedAnswer) {
  const EndingCase& c = GetParam();
  rlimit core = {};
  getrlimit(RLIMIT_CORE, &core);
  core.rlim_cur = 0;  // SIGQUIT's default dumps one: not here (tmux passes the limit on)
  setrlimit(RLIMIT_CORE, &core);
  ScratchDirectory directory;
  const std::string history = directory / "history";
  ASSERT_TRUE(std::filesystem::create_directory(history));
  std::string error;
  std::unique_ptr<TmuxSession> session = StartNumbrook(
      directory.path(), {"--printer=" + (directory / "report.txt"), "--history=" + history}, &error,
      /*keep_pane_after_exit=*/c.ending == Ending::kSignal);
  ASSERT_NE(session, nullptr) << error;
  ASSERT_TRUE(session->WaitForText(kMainMenuText, kStartTimeout));
  ASSERT_TRUE(StartReportingRun(*session, "Ann"));
  ASSERT_FALSE(Answer(*session, 1, true).empty());
  ASSERT_FALSE(Answer(*session, 2, false).empty());
  int sent = 2;
  if (c.during_a_tone) {
    ASSERT_FALSE(Answer(*session, 3, true, /*wait=*/false).empty());
    sent = 3;
    std::this_thread::sleep_for(milliseconds(60));
  }
  const int shown = ShownAttempts(*session);
  const int pid = session->ProgramPid();
  ASSERT_GT(pid, 0);

  switch (c.ending) {
    case Ending::kSignal: {
      ASSERT_TRUE(session->Signal(c.signal_number));
      ExitStatus status = session->WaitForExit();
      ASSERT_TRUE(status.ended);
      EXPECT_EQ(status.signal, c.signal_number) << "the signal was not passed on";
      TerminalModes modes = session->Modes();
      EXPECT_FALSE(modes.alternate_screen);
      EXPECT_TRUE(modes.cursor_visible);
      EXPECT_FALSE(modes.keypad);
      EXPECT_FALSE(modes.cursor_keys);
      EXPECT_FALSE(modes.mouse);
      EXPECT_FALSE(modes.insert);
      break;
    }
    case Ending::kClosePane:
      ASSERT_TRUE(session->ClosePane());
      break;
    case Ending::kKillServer:
      ASSERT_EQ(RunCommand({"tmux", "-S", session->directory() + "/sock", "kill-server"}), 0);
      break;
  }
  EXPECT_TRUE(WaitForProcessGone(pid)) << "the program outlived its terminal";
  session.reset();

  // A signal ends the program where it stands. A terminal that goes away
  // reads as Ctrl-Esc until the hangup arrives, so the program may first
  // leave the run the usual way: the report lists its answers and the log
  // is emptied. Either way no counted answer is lost.
  LogOnDisk log = ReadLog(directory.path());
  const int live = static_cast<int>(log.live_attempts.size());
  const int reported =
      static_cast<int>(ReportedAnswers(ReadWholeFile(directory / "report.txt")).size());
  if (c.ending == Ending::kSignal) {
    EXPECT_EQ(reported, 0) << "a report after the signal";
    EXPECT_GE(live, shown) << "an answer the screen had counted was lost";
  } else if (live == 0) {
    EXPECT_GE(reported, shown) << "the log was emptied without a report of its answers";
  } else {
    EXPECT_GE(live, shown) << "an answer the screen had counted was lost";
  }
  EXPECT_LE(live, sent);
  EXPECT_EQ(log.live_attempts, OneTo(live));
  EXPECT_EQ(log.whole_slots, log.live_attempts.size()) << "a torn record";
  EXPECT_TRUE(log.only_zeros_after) << "a half-written record";
  EXPECT_FALSE(log.temporary_left);
  if (log.key_current) {
    EXPECT_EQ(log.key_slots, log.whole_slots);
  }
  if (c.keeps) {
    EXPECT_TRUE(log.key_current) << "the log was not closed";
    const std::vector<std::vector<std::string>> runs = HistoryRuns(history);
    ASSERT_EQ(runs.size(), 1u) << "the run was not kept";
    ASSERT_GT(runs[0].size(), kRunAttempts);
    EXPECT_EQ(runs[0][kRunPupil], "Ann");
    EXPECT_EQ(runs[0][kRunAttempts], std::to_string(std::max(live, reported)))
        << "the run kept is not the one in the log or the report";
  }

  session = StartNumbrook(directory.path(), {"--printer=" + (directory / "report.txt")}, &error);
  ASSERT_NE(session, nullptr) << error;
  EXPECT_TRUE(session->WaitForText(kMainMenuText, kStartTimeout)) << "the log did not open";
  EXPECT_FALSE(ScreenShows(*session, kStopBoxText));
  LogOnDisk reopened = ReadLog(directory.path());
  EXPECT_EQ(reopened.live_attempts, log.live_attempts);
  EXPECT_TRUE(reopened.key_current);
  EXPECT_EQ(reopened.key_entries, log.live_attempts.size());
}

// Run where hangups are ignored (under nohup, say), the program finds its
// terminal gone by itself and leaves every screen at once, even a question
// the failing printer puts; its run is reported as a run left early is.
struct IgnoredHangUpCase {
  const char* what;
  const char* printer;
  bool reported;  // the report reaches the printer
};

class IgnoredHangUpTest : public ::testing::TestWithParam<IgnoredHangUpCase> {};

void PrintTo(const IgnoredHangUpCase& c, std::ostream* out) { *out << c.what; }

TEST_P(IgnoredHangUpTest, AClosedTerminalStillEndsTheProgram) {
  const IgnoredHangUpCase& c = GetParam();
  ScratchDirectory directory;
  const std::string printer = *c.printer ? c.printer : directory / "report.txt";
  LaunchOptions options;
  options.argv = {"/bin/sh",
                  "-c",
                  "trap '' HUP; exec \"$0\" \"$@\"",
                  kNumbrookPath,
                  "--sound=silent",
                  "--printer=" + printer};
  options.directory = directory.path();
  // Under AddressSanitizer the leak check at exit stops every thread of the
  // program with ptrace; with many such runs at once that can hang past the
  // wait below, so this probe, which checks how the program ends and not
  // its memory, runs without it (the other runs keep it).
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.environment = {"ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                         (asan != nullptr && *asan ? ":" : "") + "detect_leaks=0"};
  std::string error;
  std::unique_ptr<TmuxSession> session = TmuxSession::Start(options, &error);
  ASSERT_NE(session, nullptr) << error;
  ASSERT_TRUE(session->WaitForText(kMainMenuText, kStartTimeout));
  ASSERT_TRUE(StartReportingRun(*session, "Ann"));
  std::vector<std::string> answers;
  for (int i = 1; i <= 2; ++i) {
    answers.push_back(Answer(*session, i, i == 2));
    ASSERT_FALSE(answers.back().empty());
  }
  const int pid = session->ProgramPid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(session->ClosePane());
  if (!WaitForProcessGone(pid, milliseconds(5000))) {
    ADD_FAILURE() << "the program outlived its terminal";
    kill(pid, SIGKILL);
  }
  if (c.reported) {
    EXPECT_EQ(ReportedAnswers(ReadWholeFile(printer)), answers);
  }
  session.reset();

  session = StartNumbrook(directory.path(), {}, &error);
  ASSERT_NE(session, nullptr) << error;
  EXPECT_TRUE(session->WaitForText(kMainMenuText, kStartTimeout)) << "the log did not open";
  EXPECT_FALSE(ScreenShows(*session, kStopBoxText));
}

INSTANTIATE_TEST_SUITE_P(Printers, IgnoredHangUpTest,
                         ::testing::Values(IgnoredHangUpCase{"printer file", "", true},
                                           IgnoredHangUpCase{"failing printer", "/dev/full",
                                                             false}),
                         [](const ::testing::TestParamInfo<IgnoredHangUpCase>& info) {
                           return std::string(info.param.reported ? "PrinterFile"
                                                                  : "FailingPrinter");
                         });

INSTANTIATE_TEST_SUITE_P(
    Endings, SignalTest,
    ::testing::Values(EndingCase{"SIGTERM waiting for a key", Ending::kSignal, SIGTERM, false},
                      EndingCase{"SIGTERM during a tone", Ending::kSignal, SIGTERM, true},
                      EndingCase{"SIGHUP waiting for a key", Ending::kSignal, SIGHUP, false},
                      EndingCase{"SIGHUP during a tone", Ending::kSignal, SIGHUP, true},
                      EndingCase{"SIGINT waiting for a key", Ending::kSignal, SIGINT, false},
                      EndingCase{"SIGQUIT during a tone", Ending::kSignal, SIGQUIT, true},
                      // The others end the program where it stands.
                      EndingCase{"SIGUSR1 waiting for a key", Ending::kSignal, SIGUSR1, false,
                                 false},
                      EndingCase{"SIGALRM during a tone", Ending::kSignal, SIGALRM, true, false},
                      EndingCase{"pane closed", Ending::kClosePane, 0, false},
                      EndingCase{"pane closed during a tone", Ending::kClosePane, 0, true},
                      EndingCase{"tmux server killed", Ending::kKillServer, 0, false}),
    [](const ::testing::TestParamInfo<EndingCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p != '\0'; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      }
      return name;
    });

}  // namespace
}  // namespace numbrook::acceptance
