// numbrook ended on purpose in the middle of a run: stopped as a machine
// that shuts down stops it (SIGTERM, then SIGKILL after 5 seconds), by the
// other signals that ask a program to end, with its history held by
// another program, by a second signal while it keeps the run, and by the
// pupil's Abort in plain mode. On the full screen in tmux and in plain mode
// through a pipe, the answers given are kept as a run in the history, the
// log is closed, and the program ends as the signal (or the Abort) says.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "acceptance/robustness_harness.h"

namespace numbrook::acceptance {
namespace {

// The answer a plain-mode problem line ("7 x 8 =") asks for; empty when
// the line is none.
std::string PlainAnswer(const std::string& line) {
  static const std::regex shape("^([0-9]+) x ([0-9]+) =");
  std::smatch m;
  if (!std::regex_search(line, m, shape)) return "";
  return std::to_string(std::stoi(m[1]) * std::stoi(m[2]));
}

// From the main menu of a plain program to a reporting multiplication run
// for Ann, and `count` right answers in it.
bool PlainAnswers(PipedProgram& program, int count) {
  const std::pair<const char*, const char*> dialogue[] = {
      {"Request and Do Math Problems", ""},
      {"Your name", "Ann"},
      {"Type of problem", ""},
      {"What series", ""},
      {"Print grade report", "yes"},
      {"How many problems", "ctrl-enter"},
  };
  for (const auto& [prompt, line] : dialogue) {
    if (!program.WaitForLine(prompt, kStartTimeout) || !program.Send(line)) {
      ADD_FAILURE() << "no prompt '" << prompt << "'\n" << program.transcript();
      return false;
    }
  }
  for (int n = 1; n <= count; ++n) {
    const std::optional<std::string> problem =
        program.WaitForLine([](const std::string& line) { return !PlainAnswer(line).empty(); });
    if (!problem || !program.Send(PlainAnswer(*problem)) || !program.WaitForLine("Right.")) {
      ADD_FAILURE() << "answer " << n << "\n" << program.transcript();
      return false;
    }
  }
  return true;
}

// The runs kept, the log as it lies: `answers` given, kept and closed.
void ExpectKeptAndClosed(const std::string& directory, const std::string& history, int answers) {
  const std::vector<std::vector<std::string>> runs = HistoryRuns(history);
  ASSERT_EQ(runs.size(), 1u) << "the run was not kept";
  ASSERT_GT(runs[0].size(), kRunAttempts);
  EXPECT_EQ(runs[0][kRunPupil], "Ann");
  EXPECT_EQ(runs[0][kRunAttempts], std::to_string(answers));
  const LogOnDisk log = ReadLog(directory);
  EXPECT_EQ(log.live_attempts, OneTo(answers));
  EXPECT_TRUE(log.key_current) << "the log was not closed";
}

class EndingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(directory_.path().empty());
    ASSERT_TRUE(std::filesystem::create_directory(history_));
  }

  std::vector<std::string> Arguments() const {
    return {"--printer=" + (directory_ / "report.txt"), "--history=" + history_};
  }

  // The full screen in tmux, on the work screen after `count` answers.
  std::unique_ptr<TmuxSession> FullScreenAfter(int count) {
    std::string error;
    std::unique_ptr<TmuxSession> session =
        StartNumbrook(directory_.path(), Arguments(), &error, /*keep_pane_after_exit=*/true);
    EXPECT_NE(session, nullptr) << error;
    if (session == nullptr || !session->WaitForText(kMainMenuText, kStartTimeout) ||
        !StartReportingRun(*session, "Ann")) {
      ADD_FAILURE() << "no run";
      return nullptr;
    }
    for (int i = 1; i <= count; ++i) {
      if (Answer(*session, i, true).empty()) {
        ADD_FAILURE() << "answer " << i;
        return nullptr;
      }
    }
    return session;
  }

  ScratchDirectory directory_;
  const std::string history_ = directory_ / "history";
  const std::string history_file_ = history_ + "/" + LoginName() + ".sqlite";
};

// Plain mode through a pipe: each signal that asks for an end keeps the
// five answers given and closes the log, and the program ends by it.
TEST_F(EndingTest, PlainModeKeepsTheRunOnEverySignalThatAsksForAnEnd) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    std::filesystem::remove_all(history_);
    std::filesystem::create_directory(history_);
    PipedProgram program(directory_.path(), Arguments());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(PlainAnswers(program, 5));
    ASSERT_TRUE(program.Signal(signal_number));
    const ExitStatus status = program.WaitForExit();
    ASSERT_TRUE(status.ended) << program.transcript();
    EXPECT_EQ(status.signal, signal_number);
    ExpectKeptAndClosed(directory_.path(), history_, 5);
  }
}

// A machine that shuts down: SIGTERM, and SIGKILL for whatever still runs
// 5 seconds later. The program ends by the SIGTERM, the run kept; with its
// history held by another program the whole while (a teacher's long
// read), it gives that up instead of waiting, and still ends by the
// SIGTERM with its log closed.
TEST_F(EndingTest, AShutdownsStopEndsTheProgramBeforeTheKillWithTheRunKept) {
  for (const bool plain : {false, true}) {
    for (const bool held : {false, true}) {
      SCOPED_TRACE(std::string(plain ? "plain mode" : "full screen") +
                   (held ? ", the history held" : ""));
      std::filesystem::remove_all(history_);
      std::filesystem::create_directory(history_);
      std::unique_ptr<SqliteFileHeld> holder;
      if (held) {
        holder = std::make_unique<SqliteFileHeld>(history_file_);
        ASSERT_TRUE(holder->held());
      }
      ExitStatus status;
      if (plain) {
        PipedProgram program(directory_.path(), Arguments());
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(PlainAnswers(program, 3));
        status = StopAsSystemdDoes(program);
      } else {
        std::unique_ptr<TmuxSession> session = FullScreenAfter(3);
        ASSERT_NE(session, nullptr);
        status = StopAsSystemdDoes(*session);
        TerminalModes modes = session->Modes();
        EXPECT_FALSE(modes.alternate_screen);
        EXPECT_TRUE(modes.cursor_visible);
      }
      ASSERT_TRUE(status.ended);
      EXPECT_EQ(status.signal, SIGTERM) << "not ended by the SIGTERM";
      holder.reset();
      if (held) {
        const LogOnDisk log = ReadLog(directory_.path());
        EXPECT_EQ(log.live_attempts, OneTo(3));
        EXPECT_TRUE(log.key_current) << "the log was not closed";
      } else {
        ExpectKeptAndClosed(directory_.path(), history_, 3);
      }
    }
  }
}

// A second signal while the program waits to keep the run ends it at
// once: the terminal put back, the log left unclosed (the next start
// rebuilds its key file).
TEST_F(EndingTest, ASecondSignalWhileTheRunIsKeptEndsAtOnce) {
  SqliteFileHeld holder(history_file_);
  ASSERT_TRUE(holder.held());
  std::unique_ptr<TmuxSession> session = FullScreenAfter(2);
  ASSERT_NE(session, nullptr);
  const int pid = session->ProgramPid();
  ASSERT_TRUE(session->Signal(SIGTERM));
  const auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
  while (!HasOpen(pid, history_file_) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(2));
  }
  ASSERT_TRUE(HasOpen(pid, history_file_)) << "the program did not go to keep the run";
  ASSERT_TRUE(session->Signal(SIGTERM));
  const ExitStatus status = session->WaitForExit();
  ASSERT_TRUE(status.ended);
  EXPECT_EQ(status.signal, SIGTERM);
  TerminalModes modes = session->Modes();
  EXPECT_FALSE(modes.alternate_screen);
  EXPECT_TRUE(modes.cursor_visible);
  const LogOnDisk log = ReadLog(directory_.path());
  EXPECT_EQ(log.live_attempts, OneTo(2));
  EXPECT_FALSE(log.key_current) << "the program went on to close the log";
}

// Abort typed at the printer's question in plain mode ends the program
// with status 1, the log closed with the run still in it.
TEST_F(EndingTest, PlainModeAbortAtThePrinterEndsWithTheLogClosed) {
  PipedProgram program(directory_.path(),
                       {"--printer=|sh -c \"cat >/dev/null; exit 3\"", "--history=" + history_});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(PlainAnswers(program, 2));
  ASSERT_TRUE(program.Send("esc"));  // the run left: the report is printed
  ASSERT_TRUE(program.WaitForLine([](const std::string& line) {
    return line.find("the print command failed") != std::string::npos;
  })) << program.transcript();
  ASSERT_TRUE(program.Send("abort"));
  const ExitStatus status = program.WaitForExit();
  ASSERT_TRUE(status.ended) << program.transcript();
  EXPECT_EQ(status.code, 1) << program.transcript();
  ExpectKeptAndClosed(directory_.path(), history_, 2);
}

}  // namespace
}  // namespace numbrook::acceptance
