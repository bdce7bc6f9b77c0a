// numbrook against devices that fail: a disk that fills up while the log
// grows, and printers that cannot be written. Each failure is put to the
// user, each choice does what it says, and no answer of the log is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "acceptance/robustness_harness.h"

namespace numbrook::acceptance {
namespace {

constexpr std::string_view kDiskFullText = "DISK FULL";

// Writes pages into `path` until the file system refuses; true when it
// ended full.
bool FillUp(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::vector<char> page(4096, 'x');
  bool full = false;
  for (;;) {
    ssize_t wrote = write(fd, page.data(), page.size());
    if (wrote < 0) {
      full = errno == ENOSPC;
      break;
    }
  }
  close(fd);
  return full;
}

// The log in a small tmpfs of its own. On tmpfs the data file takes a page
// at a time: its first page holds the header and 83 records, so with the
// disk filled after the run has started the 84th answer's append is the
// first that needs space.
class FullDiskTest : public ::testing::Test {
 protected:
  static constexpr int kRecordsInFirstPage = 83;

  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    disk_ = scratch_ / "disk";
    std::filesystem::create_directory(disk_);
    if (mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                   << "); a full disk needs root or CAP_SYS_ADMIN";
    }
    mounted_ = true;
  }
  void TearDown() override {
    session_.reset();
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
  }

  // Starts the program on the small disk, reaches the work screen of a
  // reporting run of 100, fills the disk and answers until the append
  // that finds it full; the answers typed, the last one unlogged.
  void RunUntilTheDiskIsFull(std::vector<std::string>* answers) {
    std::string error;
    session_ = StartNumbrook(disk_, {"--printer=" + (scratch_ / "report.txt")}, &error,
                             /*keep_pane_after_exit=*/true);
    ASSERT_NE(session_, nullptr) << error;
    ASSERT_TRUE(session_->WaitForText(kMainMenuText, kStartTimeout));
    ASSERT_TRUE(StartReportingRun(*session_, "Ann", 100));
    ASSERT_TRUE(FillUp(disk_ + "/filler")) << "the disk did not fill";
    for (int i = 1; i <= kRecordsInFirstPage; ++i) {
      answers->push_back(Answer(*session_, i, true));
      ASSERT_FALSE(answers->back().empty()) << "answer " << i;
      ASSERT_FALSE(ScreenShows(*session_, kDiskFullText)) << "full at answer " << i;
    }
    answers->push_back(Answer(*session_, kRecordsInFirstPage + 1, true, /*wait=*/false));
    ASSERT_TRUE(session_->WaitForText(kDiskFullText)) << "no question after the failed append";
    EXPECT_TRUE(ScreenShows(*session_, "Retry"));
    EXPECT_TRUE(ScreenShows(*session_, "Abort"));
  }

  ScratchDirectory scratch_;
  std::string disk_;
  bool mounted_ = false;
  std::unique_ptr<TmuxSession> session_;
};

TEST_F(FullDiskTest, RetryAfterFreeingSpaceGoesOnAndLosesNothing) {
  std::vector<std::string> answers;
  ASSERT_NO_FATAL_FAILURE(RunUntilTheDiskIsFull(&answers));
  // Retried while still full: asked again.
  ASSERT_TRUE(ChooseInBox(*session_, ""));
  ASSERT_TRUE(session_->WaitForText(kDiskFullText));
  EXPECT_FALSE(ScreenShows(*session_, AttemptsShown(kRecordsInFirstPage + 1)));

  std::filesystem::remove(disk_ + "/filler");
  ASSERT_TRUE(ChooseInBox(*session_, ""));
  ASSERT_TRUE(session_->WaitForText(AttemptsShown(kRecordsInFirstPage + 1)));
  EXPECT_FALSE(ScreenShows(*session_, kDiskFullText));
  answers.push_back(Answer(*session_, kRecordsInFirstPage + 2, true));
  ASSERT_FALSE(answers.back().empty());
  EXPECT_EQ(ReadLog(disk_).live_attempts, OneTo(kRecordsInFirstPage + 2));

  ASSERT_TRUE(session_->SendKey("Escape"));
  ASSERT_TRUE(session_->WaitForText(kMainMenuText));
  EXPECT_EQ(ReportedAnswers(ReadWholeFile(scratch_ / "report.txt")), answers);
}

TEST_F(FullDiskTest, AbortEndsTheProgramAndKeepsEveryAppendThatReturned) {
  std::vector<std::string> answers;
  ASSERT_NO_FATAL_FAILURE(RunUntilTheDiskIsFull(&answers));
  ASSERT_TRUE(ChooseInBox(*session_, "A"));
  ExitStatus status = session_->WaitForExit();
  ASSERT_TRUE(status.ended) << "the program did not end";
  EXPECT_EQ(status.code, 1);
  TerminalModes modes = session_->Modes();
  EXPECT_FALSE(modes.alternate_screen);
  EXPECT_TRUE(modes.cursor_visible);
  EXPECT_FALSE(modes.keypad);
  session_.reset();

  EXPECT_EQ(ReadLog(disk_).live_attempts, OneTo(kRecordsInFirstPage));
  std::filesystem::remove(disk_ + "/filler");
  std::string error;
  session_ = StartNumbrook(disk_, {"--printer=" + (scratch_ / "report.txt")}, &error);
  ASSERT_NE(session_, nullptr) << error;
  EXPECT_TRUE(session_->WaitForText(kMainMenuText, kStartTimeout)) << "the log did not open";
  EXPECT_FALSE(ScreenShows(*session_, kStopBoxText));
  LogOnDisk reopened = ReadLog(disk_);
  EXPECT_EQ(reopened.live_attempts, OneTo(kRecordsInFirstPage));
  EXPECT_TRUE(reopened.key_current);
}

// The log is emptied as a run starts, which writes a new key file: on a
// full disk that is asked about as an append is, and goes on once retried
// with room.
TEST_F(FullDiskTest, EmptyingTheLogAsTheRunStartsAsksToRetry) {
  std::string error;
  session_ = StartNumbrook(disk_, {"--printer=" + (scratch_ / "report.txt")}, &error);
  ASSERT_NE(session_, nullptr) << error;
  ASSERT_TRUE(session_->WaitForText(kMainMenuText, kStartTimeout));
  ASSERT_TRUE(FillUp(disk_ + "/filler")) << "the disk did not fill";
  ASSERT_TRUE(session_->SendKey("Enter"));
  ASSERT_TRUE(session_->WaitForText(kRequestScreenText));
  for (const char* key : {"=Ann", "Enter", "Enter", "Enter", "y", "Enter", "Enter", "Enter"}) {
    ASSERT_TRUE(*key == '=' ? session_->SendText(key + 1) : session_->SendKey(key));
  }
  ASSERT_TRUE(session_->SendKey("Enter"));  // the date: the run would start
  ASSERT_TRUE(session_->WaitForText(kDiskFullText));
  EXPECT_FALSE(ScreenShows(*session_, kWorkScreenText));
  ASSERT_TRUE(ChooseInBox(*session_, ""));
  ASSERT_TRUE(session_->WaitForText(kDiskFullText)) << "retried while full: not asked again";
  EXPECT_FALSE(ScreenShows(*session_, kWorkScreenText));
  EXPECT_FALSE(session_->WaitForExit(milliseconds(0)).ended);
  std::filesystem::remove(disk_ + "/filler");
  ASSERT_TRUE(ChooseInBox(*session_, ""));
  ASSERT_TRUE(session_->WaitForText(kWorkScreenText));
  ASSERT_FALSE(Answer(*session_, 1, true).empty());
  EXPECT_EQ(ReadLog(disk_).live_attempts, OneTo(1));
}

// A reporting run of two answers whose report goes to `printer`.
class PrinterFailureTest : public ::testing::Test {
 protected:
  void Start(const std::string& printer) {
    std::string error;
    session_ = StartNumbrook(scratch_.path(), {"--printer=" + printer}, &error,
                             /*keep_pane_after_exit=*/true);
    ASSERT_NE(session_, nullptr) << error;
    ASSERT_TRUE(session_->WaitForText(kMainMenuText, kStartTimeout));
    ASSERT_TRUE(StartReportingRun(*session_, "Ann"));
    for (int i = 1; i <= 2; ++i) {
      answers_.push_back(Answer(*session_, i, i == 1));
      ASSERT_FALSE(answers_.back().empty());
    }
    ASSERT_TRUE(session_->SendKey("Escape"));
  }

  // Answers every printer question with `letter` until the main menu is
  // back; the number of questions.
  int AnswerEveryQuestion(std::string_view letter) {
    int questions = 0;
    for (int i = 0; i < 100; ++i) {
      std::vector<std::string> rows = SettledRows(*session_);
      auto shows = [&](std::string_view text) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const std::string& row) { return row.find(text) != row.npos; });
      };
      if (!shows("Printer ")) {
        if (shows(kMainMenuText)) break;
        continue;
      }
      ++questions;
      if (!ChooseInBox(*session_, letter)) break;
    }
    return questions;
  }

  ScratchDirectory scratch_;
  std::unique_ptr<TmuxSession> session_;
  std::vector<std::string> answers_;
};

struct ChoiceCase {
  const char* letter;
  const char* what;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.what; }

class PrinterChoiceTest : public PrinterFailureTest,
                          public ::testing::WithParamInterface<ChoiceCase> {};

// Fail and Ignore both let the report run out on a printer that takes
// nothing; the run then ends as usual, its log emptied.
TEST_P(PrinterChoiceTest, ReportRunsOutAndTheRunEnds) {
  ASSERT_NO_FATAL_FAILURE(Start("/dev/full"));
  ASSERT_TRUE(session_->WaitForText("Printer /dev/full"));
  EXPECT_TRUE(ScreenShows(*session_, "Retry"));
  EXPECT_TRUE(ScreenShows(*session_, "Abort"));
  EXPECT_TRUE(ScreenShows(*session_, "Fail"));
  EXPECT_TRUE(ScreenShows(*session_, "Ignore"));
  const int questions = AnswerEveryQuestion(GetParam().letter);
  EXPECT_GE(questions, 1);
  EXPECT_LT(questions, 100) << "the questions never stopped";
  EXPECT_TRUE(session_->WaitForText(kMainMenuText)) << GetParam().what;
  EXPECT_FALSE(session_->WaitForExit(milliseconds(0)).ended);
  EXPECT_TRUE(ReadLog(scratch_.path()).live_attempts.empty());
}

INSTANTIATE_TEST_SUITE_P(Choices, PrinterChoiceTest,
                         ::testing::Values(ChoiceCase{"F", "Fail"}, ChoiceCase{"I", "Ignore"}),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) {
                           return std::string(info.param.what);
                         });

// Abort ends the program with status 1, the log closed with the run in it:
// whichever way the printer fails, with the Abort typed as its letter or
// reached with Right.
TEST_F(PrinterFailureTest, AbortEndsTheProgramWithTheRunStillInTheLog) {
  const struct {
    const char* printer;
    const char* shown;
    const char* key;
  } cases[] = {
      {"/dev/full", "Printer /dev/full", "A"},
      {"|sh -c \"cat >/dev/null; exit 3\"", "the print command failed", "Right"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printer);
    std::filesystem::remove(scratch_ / "NUMBROOK.DAT");
    std::filesystem::remove(scratch_ / "NUMBROOK.KEY");
    answers_.clear();
    ASSERT_NO_FATAL_FAILURE(Start(c.printer));
    ASSERT_TRUE(session_->WaitForText(c.shown));
    ASSERT_TRUE(c.key == std::string_view("A")
                    ? ChooseInBox(*session_, "A")
                    : session_->SendKey(c.key) && ChooseInBox(*session_, ""));
    ExitStatus status = session_->WaitForExit();
    ASSERT_TRUE(status.ended);
    EXPECT_EQ(status.code, 1);
    EXPECT_EQ(status.signal, 0);
    TerminalModes modes = session_->Modes();
    EXPECT_FALSE(modes.alternate_screen);
    EXPECT_TRUE(modes.cursor_visible);
    session_.reset();
    const LogOnDisk log = ReadLog(scratch_.path());
    EXPECT_EQ(log.live_attempts, OneTo(2));
    EXPECT_TRUE(log.key_current) << "the log was not closed";

    std::string error;
    session_ = StartNumbrook(scratch_.path(), {}, &error);
    ASSERT_NE(session_, nullptr) << error;
    EXPECT_TRUE(session_->WaitForText(kMainMenuText, kStartTimeout));
    EXPECT_FALSE(ScreenShows(*session_, kStopBoxText));
    EXPECT_EQ(ReadLog(scratch_.path()).live_attempts, OneTo(2));
    session_.reset();
  }
}

// A printer that cannot be reached until its directory appears: retry asks
// again while it is missing and prints the whole report once it is there.
TEST_F(PrinterFailureTest, RetryPrintsTheWholeReportOnceThePrinterIsThere) {
  const std::string report = scratch_ / "spool/report.txt";
  ASSERT_NO_FATAL_FAILURE(Start(report));
  ASSERT_TRUE(session_->WaitForText("Printer "));
  ASSERT_TRUE(ChooseInBox(*session_, ""));
  ASSERT_TRUE(session_->WaitForText("Printer ")) << "retry did not ask again";
  std::filesystem::create_directory(scratch_ / "spool");
  ASSERT_TRUE(ChooseInBox(*session_, ""));
  ASSERT_TRUE(session_->WaitForText(kMainMenuText));
  EXPECT_FALSE(ScreenShows(*session_, "Printer "));
  EXPECT_EQ(ReportedAnswers(ReadWholeFile(report)), answers_);
  EXPECT_TRUE(ReadLog(scratch_.path()).live_attempts.empty());
}

// A print command that fails its first two runs: each run counts itself in
// `count` and keeps what it read in out.N. Retry runs it again with the
// whole report, and the answers stay in the log until it went out.
TEST_F(PrinterFailureTest, RetryRunsAFailingCommandAgainWithTheWholeReport) {
  const std::string dir = "'" + scratch_.path() + "'";
  ASSERT_NO_FATAL_FAILURE(Start("|n=$(cat " + dir +
                                "/count 2>/dev/null || echo 0); echo $((n + 1)) > " + dir +
                                "/count; cat > " + dir + "/out.$n; [ $n -ge 2 ]"));
  for (int run = 1; run <= 2; ++run) {
    ASSERT_TRUE(session_->WaitForText("the print command failed")) << "run " << run;
    EXPECT_EQ(ReadLog(scratch_.path()).live_attempts, OneTo(2)) << "the answers wait";
    ASSERT_TRUE(ChooseInBox(*session_, ""));
  }
  ASSERT_TRUE(session_->WaitForText(kMainMenuText));
  EXPECT_FALSE(ScreenShows(*session_, "Printer "));
  EXPECT_EQ(ReadWholeFile(scratch_ / "count"), "3\n");
  const std::string last = ReadWholeFile(scratch_ / "out.2");
  EXPECT_EQ(ReadWholeFile(scratch_ / "out.0"), last) << "every run got the whole report";
  EXPECT_EQ(ReportedAnswers(last), answers_);
  EXPECT_TRUE(ReadLog(scratch_.path()).live_attempts.empty());
}

// The printer's wait is given up after ten seconds; allow a loaded machine
// more.
constexpr milliseconds kStallShown{25000};

TEST_F(PrinterFailureTest, FifoThatNobodyReadsIsPutToThePupil) {
  const std::string fifo = scratch_ / "printer.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_NO_FATAL_FAILURE(Start(fifo));
  ASSERT_TRUE(session_->WaitForText("nothing reads from it", kStallShown));
  EXPECT_TRUE(ScreenShows(*session_, "Printer " + fifo));
  EXPECT_EQ(ReadLog(scratch_.path()).live_attempts, OneTo(2));
  ASSERT_TRUE(ChooseInBox(*session_, "I"));
  ASSERT_TRUE(session_->WaitForText(kMainMenuText));
  EXPECT_FALSE(session_->WaitForExit(milliseconds(0)).ended);
  EXPECT_TRUE(ReadLog(scratch_.path()).live_attempts.empty()) << "given up";
}

TEST_F(PrinterFailureTest, CommandThatNeverEndsIsEndedWhenGivenUp) {
  const std::string sleeper = scratch_ / "sleeper";
  ASSERT_NO_FATAL_FAILURE(Start("|sleep 100 & echo $! > '" + sleeper + "'; wait"));
  ASSERT_TRUE(session_->WaitForText("the print command does not end", kStallShown));
  const std::string pid = ReadWholeFile(sleeper);
  ASSERT_FALSE(pid.empty());
  ASSERT_TRUE(ChooseInBox(*session_, "F"));
  ASSERT_TRUE(session_->WaitForText(kMainMenuText));
  EXPECT_TRUE(WaitForProcessGone(std::stoi(pid))) << "what the command started is ended";
  const int program = session_->ProgramPid();
  const std::string children = ReadWholeFile("/proc/" + std::to_string(program) + "/task/" +
                                             std::to_string(program) + "/children");
  EXPECT_EQ(children, "") << "no zombie is left";
  EXPECT_TRUE(ReadLog(scratch_.path()).live_attempts.empty());
}

}  // namespace
}  // namespace numbrook::acceptance
