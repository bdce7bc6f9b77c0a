/*
 * Runs real destinations (files, FIFOs, /dev/full, shell commands) through MakePrinter and checks
 * the bytes that arrive, the questions put to the user and the error code left behind. Reports are
 * printed by a BandPrinter, on a printer of its own or on a PrintJob it shares, while a few tests
 * call Open, Write and Release themselves to see the bare PrintStatus. The ask hooks stand in for
 * the user and record into local variables by reference, so those are declared before the job or
 * report, whose destructor may still ask.
 */
#include "services/printer/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "services/platform/platform_testing.h"
#include "services/printer/bands.h"
#include "services/printer/sample_bands_testing.h"
#include "testing/kit.h"

namespace numbrook {
namespace {

namespace fs = std::filesystem;

class SinkTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so nothing is printed into a folder
  // that was not made.
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }

  // Prints the sample report of `count` answers to `printer`.
  static void PrintSample(Printer& printer, int count, const DeviceHooks& hooks = {}) {
    testing::SampleBands sample;
    // Layout() holds pointers to the sample's bands, so the sample has to outlive the report.
    BandPrinter report(sample.Layout(), sample.PAGENUMB, sample.LINENUMB, printer, hooks);
    sample.PrintAll(report, count);
    // With the default empty hooks no one is asked, and a failure shows only in the error code.
    EXPECT_EQ(report.error_code(), 0) << report.error_text();
  }

  kit::ScratchFolder scratch_{"numbrook-printer"};
  // Initialised from scratch_, which therefore has to stay declared above it.
  fs::path dir_ = scratch_.path();
};

TEST_F(SinkTest, FileIsCreatedThenAppendedToLikePaper) {
  fs::path file = dir_ / "out.prn";
  std::unique_ptr<Printer> printer = MakePrinter(file.string());
  PrintSample(*printer, 3);
  EXPECT_EQ(kit::ReadFile(file), testing::ExpectedSample(3));
  // A page holds 42 answers, so 43 cross onto a second page: the first footer has no filler, and
  // the last one, after a single answer, has 41 line feeds.
  PrintSample(*printer, 43);
  EXPECT_EQ(kit::ReadFile(file), testing::ExpectedSample(3) + testing::ExpectedSample(43));
}

TEST_F(SinkTest, DefaultIsNumbrookPrnInTheCurrentDirectory) {
  fs::path before = fs::current_path();
  // The default name is relative, so the working directory has to be dir_ when the report opens
  // the printer. It belongs to the whole process and is put back before the checks.
  fs::current_path(dir_);
  std::unique_ptr<Printer> printer = MakePrinter("");
  PrintSample(*printer, 1);
  fs::current_path(before);
  EXPECT_EQ(printer->Name(), "NUMBROOK.PRN");
  EXPECT_EQ(kit::ReadFile(dir_ / "NUMBROOK.PRN"), testing::ExpectedSample(1));
}

TEST_F(SinkTest, JobIsHeldOnlyWhileOpen) {
  // The file is opened by Open and closed by Release: between two jobs it
  // can be moved away, and the next job makes a fresh one.
  fs::path file = dir_ / "held.prn";
  std::unique_ptr<Printer> printer = MakePrinter(file.string());
  EXPECT_FALSE(fs::exists(file)) << "an idle printer touches nothing";
  PrintStatus status;
  std::unique_ptr<PrinterJob> job = printer->Open(&status);
  ASSERT_NE(job, nullptr) << status.text;
  EXPECT_TRUE(job->Write("one").ok());
  EXPECT_TRUE(job->Release().ok());
  EXPECT_FALSE(job->Write("late").ok()) << "a released job writes nothing";
  // A descriptor kept from the first job would follow the renamed file and put "two" into
  // first.prn; only a new open at the old path passes.
  fs::rename(file, dir_ / "first.prn");
  job = printer->Open(&status);
  ASSERT_NE(job, nullptr);
  EXPECT_TRUE(job->Write("two").ok());
  // No Release this time: destroying the job has to let the printer go and still leave "two" in
  // the file.
  job.reset();
  EXPECT_EQ(kit::ReadFile(dir_ / "first.prn"), "one");
  EXPECT_EQ(kit::ReadFile(file), "two");
}

TEST_F(SinkTest, PipeFeedsTheCommandAndWaitsForIt) {
  fs::path file = dir_ / "piped.prn";
  std::unique_ptr<Printer> printer = MakePrinter("|cat > '" + file.string() + "'");
  PrintSample(*printer, 43);
  // Release waited for the command, so its output is complete now.
  EXPECT_EQ(kit::ReadFile(file), testing::ExpectedSample(43));
}

TEST_F(SinkTest, PipeCommandFailuresLoseTheJob) {
  struct Case {
    const char* what;
    std::string destination;
    std::size_t bytes;  // written before release
    int write_error;    // 0: the write goes through
    int release_code;   // 0: the release succeeds
  };
  // The first command closes its input but lives on for a moment, so the write meets a broken
  // pipe. The second reads its 100 bytes, so its status 3 can only show at release. The third's
  // shell exits with 127, the status for a command not found, and the write reports that instead
  // of EPIPE.
  const Case cases[] = {
      // More than a pipe holds, after the reader has gone: EPIPE, and the
      // test program is still alive to see it.
      {"command exits early", "|exec 0<&-; sleep 0.1", 1 << 20, EPIPE, 0},
      {"command fails", "|cat >/dev/null; exit 3", 100, 0, 3},
      {"no such command", "|numbrook-no-such-command-here", 1 << 20, 127, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Printer> printer = MakePrinter(c.destination);
    PrintStatus status;
    std::unique_ptr<PrinterJob> job = printer->Open(&status);
    ASSERT_NE(job, nullptr) << c.what << ": " << status.text;
    PrintStatus written = job->Write(std::string(c.bytes, 'x'));
    EXPECT_EQ(written.code, c.write_error) << c.what << ": " << written.text;
    EXPECT_EQ(written.ok(), c.write_error == 0) << c.what;
    if (!written.ok()) {
      EXPECT_EQ(written.fault, PrintFault::kLost) << c.what;
      // The next Write or Release of a lost job would run the command again, so the job is
      // abandoned first and Release has nothing left to do.
      job->Abandon();
      EXPECT_TRUE(job->Release().ok()) << c.what << ": an abandoned job is over";
      continue;
    }
    // When the table holds, only the "command fails" row gets this far, which is why the text can
    // be compared with its status 3.
    PrintStatus released = job->Release();
    EXPECT_EQ(released.code, c.release_code) << c.what << ": " << released.text;
    EXPECT_EQ(released.fault, PrintFault::kLost) << c.what;
    EXPECT_NE(released.text.find("exit status 3"), std::string::npos) << released.text;
  }
}

// A print command that fails its first `failures` runs: each run counts
// itself in `count` and keeps what it read in out.N (N from 0).
std::string CountingCommand(const fs::path& dir, int failures) {
  const std::string d = "'" + dir.string() + "'";
  // n is the number of earlier runs, 0 while there is no count file. With failures = 2, runs 0 and
  // 1 end in a false test and exit with 1, and run 2 passes. The test comes last so that its
  // result is the shell's exit status, and cat comes before it so that a failing run has still
  // read the whole job.
  return "|n=$(cat " + d + "/count 2>/dev/null || echo 0); echo $((n + 1)) > " + d +
         "/count; cat > " + d + "/out.$n; [ $n -ge " + std::to_string(failures) + " ]";
}

TEST_F(SinkTest, RetryRunsAFailedCommandAgainWithTheWholeJob) {
  std::unique_ptr<Printer> printer = MakePrinter(CountingCommand(dir_, 2));
  std::vector<std::string> asked;
  DeviceHooks hooks;
  hooks.ask = [&](std::string_view message, int) {
    asked.emplace_back(message);
    return DeviceChoice::kRetry;
  };
  testing::SampleBands sample;
  // Both reports below print into this one job, so closing the first does not end the command; End
  // does.
  PrintJob job(*printer, hooks);
  Band cr;
  cr.Put("\r");
  std::int16_t page = 0, line = 0;
  BandPrinter lone(BandLayout{}, page, line, job);
  lone.Open();
  lone.Print(cr);
  lone.Close();
  BandPrinter report(sample.Layout(), sample.PAGENUMB, sample.LINENUMB, job);
  sample.PrintAll(report, 43);
  EXPECT_TRUE(job.End());
  EXPECT_EQ(job.error_code(), 0) << job.error_text();
  // The third run succeeds, so three runs make two questions. The assertion also guards the index
  // below.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "the print command failed: exit status 1 - Printer " + printer->Name());
  // Three runs, each given the whole job: both reports, one after the other.
  EXPECT_EQ(kit::ReadFile(dir_ / "count"), "3\n");
  for (const char* run : {"out.0", "out.1", "out.2"}) {
    EXPECT_EQ(kit::ReadFile(dir_ / run), "\r" + testing::ExpectedSample(43)) << run;
  }
}

TEST_F(SinkTest, GivingUpAFailedCommandSettlesTheJob) {
  struct Case {
    const char* what;
    DeviceChoice choice;
    bool with_ask;
    bool settled;
    int error_code;
  };
  // The error code 1 is the exit status of the command's failed test. Ignoring drops it, and with
  // no one to ask it stays and End returns false. The choice in the last row is not used, since no
  // hook is set.
  const Case cases[] = {
      {"fail", DeviceChoice::kFail, true, true, 1},
      {"ignore", DeviceChoice::kIgnore, true, true, 0},
      {"no one to ask", DeviceChoice::kFail, false, false, 1},
  };
  for (const Case& c : cases) {
    // The count file has to be gone before each row, or the command would number its runs on from
    // the row before.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    std::unique_ptr<Printer> printer = MakePrinter(CountingCommand(dir_, 5));
    DeviceHooks hooks;
    if (c.with_ask) hooks.ask = [&](std::string_view, int) { return c.choice; };
    PrintJob job(*printer, hooks);
    testing::SampleBands sample;
    BandPrinter report(sample.Layout(), sample.PAGENUMB, sample.LINENUMB, job);
    sample.PrintAll(report, 2);
    // The command fails only after its input has ended, which happens at End, so the error code is
    // read after it.
    EXPECT_EQ(job.End(), c.settled) << c.what;
    EXPECT_EQ(job.error_code(), c.error_code) << c.what;
    EXPECT_EQ(kit::ReadFile(dir_ / "count"), "1\n") << c.what << ": run once";
  }
}

// The stall limit of the tests: short, so that a wait that is given up
// shows quickly.
constexpr std::chrono::milliseconds kShortStall{300};

// No zombie is left: the test process has no child left to wait for.
bool NoChildLeft() {
  int status;
  // With WNOHANG a running child gives 0 and a zombie gives its pid; only a process with no
  // children at all gets -1 with ECHILD.
  return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

// True once process `pid` has ended (gone, or a zombie of another parent).
bool Ends(pid_t pid) {
  // Polls every 10 ms, 500 times, so it gives up after about 5 seconds.
  for (int i = 0; i < 500; ++i) {
    std::string stat = kit::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may contain ')' itself, so the last one is looked
    // for. The state letter is two places on: in "41 (sleep) Z" the parenthesis is at 9 and the Z
    // at 11. An empty read counts as a process that is gone.
    std::size_t paren = stat.rfind(')');
    if (stat.empty() || (paren != std::string::npos && stat.substr(paren + 2, 1) == "Z")) {
      return true;
    }
    ::usleep(10000);
  }
  return false;
}

TEST_F(SinkTest, PrintCommandThatNeverEndsIsPutToTheUserAndEnded) {
  // The command hands the id of what it started to the test, then waits.
  const fs::path pid_file = dir_ / "sleeper";
  // The shell and its background sleep are two processes, so ending the shell alone would leave
  // the sleep running. Neither reads its input, but the short report fits in the pipe, so the
  // stall comes at the release and not at a write.
  std::unique_ptr<Printer> printer =
      MakePrinter("|sleep 100 & echo $! > '" + pid_file.string() + "'; wait");
  printer->wait().stall_limit = kShortStall;
  int ticks = 0;
  std::vector<std::string> asked;
  DeviceHooks hooks;
  hooks.ask = [&](std::string_view message, int) {
    asked.emplace_back(message);
    // The message is stored before the size is tested, so 1 means the first question: one retry,
    // then the command is given up.
    return asked.size() == 1 ? DeviceChoice::kRetry : DeviceChoice::kFail;
  };
  PrintJob job(*printer, hooks);
  job.WhileWaiting([&] { ++ticks; });
  testing::SampleBands sample;
  BandPrinter report(sample.Layout(), sample.PAGENUMB, sample.LINENUMB, job);
  const auto start = std::chrono::steady_clock::now();
  sample.PrintAll(report, 2);
  EXPECT_TRUE(job.End());
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(asked.size(), 2u) << "asked, retried, asked again";
  EXPECT_EQ(asked[0], "the print command does not end - Printer " + printer->Name());
  EXPECT_EQ(job.error_code(), ETIMEDOUT);
  // Two waits of 300 ms each make at least 600 ms; the upper bound of 6 seconds is far below the
  // command's 100.
  EXPECT_GE(waited, 2 * kShortStall);
  EXPECT_LT(waited, 20 * kShortStall) << "the command was not given up in time";
  EXPECT_GE(ticks, 2) << "the keyboard is read while waiting";
  EXPECT_TRUE(NoChildLeft()) << "the command's shell is reaped";
  const std::string sleeper = kit::ReadFile(pid_file);
  // std::stoi throws on empty text, so a missing process id stops the test here.
  ASSERT_FALSE(sleeper.empty());
  // The sleep is the shell's child and not the test's, so waitpid cannot see it and /proc is read
  // instead.
  EXPECT_TRUE(Ends(std::stoi(sleeper))) << "what the command started is ended with it";
}

TEST_F(SinkTest, FifoThatNobodyReadsIsPutToTheUser) {
  const fs::path fifo = dir_ / "printer.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::unique_ptr<Printer> printer = MakePrinter(fifo.string());
  printer->wait().stall_limit = kShortStall;
  std::string read_back;
  int reader = -1;
  std::vector<std::string> asked;
  DeviceHooks hooks;
  // O_NONBLOCK lets the reader open with no writer there. A blocking open would hang, since the
  // writer is this same thread, waiting for the answer.
  hooks.ask = [&](std::string_view message, int) {
    asked.emplace_back(message);
    // A reader comes; the retry finds it.
    reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    return DeviceChoice::kRetry;
  };
  testing::SampleBands sample;
  BandPrinter report(sample.Layout(), sample.PAGENUMB, sample.LINENUMB, *printer, hooks);
  sample.PrintAll(report, 1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "nothing reads from it - Printer " + fifo.string());
  ASSERT_GE(reader, 0);
  char buffer[4096];
  // Nothing reads during the printing, which works because the sample fits in the FIFO's buffer.
  // The loop stops at 0 once the writer has closed, or at -1 if the FIFO is empty but still open.
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) read_back.append(buffer, n);
  ::close(reader);
  EXPECT_EQ(read_back, testing::ExpectedSample(1));
}

TEST_F(SinkTest, DeviceThatTakesNoBytesStallsTheWrite) {
  // A FIFO whose reader never reads: the pipe fills and then takes nothing.
  const fs::path fifo = dir_ / "stuck.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reader has to be there before Open, which would otherwise stall itself, as in the test
  // above.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::unique_ptr<Printer> printer = MakePrinter(fifo.string());
  printer->wait().stall_limit = kShortStall;
  PrintStatus status;
  std::unique_ptr<PrinterJob> job = printer->Open(&status);
  ASSERT_NE(job, nullptr) << status.text;
  const std::string bytes(1 << 20, 'x');
  PrintStatus written = job->Write(bytes);
  EXPECT_EQ(written.fault, PrintFault::kStalled) << written.text;
  EXPECT_GT(written.written, 0u);
  EXPECT_LT(written.written, bytes.size());
  // Read some: the retry goes on from where it stopped.
  char buffer[65536];
  std::size_t drained = 0;
  // The job still holds the writing end, so there is no end of file; the non-blocking read returns
  // -1 when the FIFO is empty and ends the loop.
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) drained += n;
  // If 65536 bytes went out at first, this sends the other 983040, still more than the FIFO holds,
  // so it makes progress and stalls again.
  PrintStatus rest = job->Write(std::string_view(bytes).substr(written.written));
  EXPECT_EQ(rest.fault, PrintFault::kStalled);
  EXPECT_GT(rest.written, 0u) << "drained " << drained;
  job->Abandon();
  ::close(reader);
}

TEST_F(SinkTest, DefaultPrinterFileIsNeverFollowedThroughALink) {
  const fs::path victim = dir_ / "victim";
  { std::ofstream(victim, std::ios::binary) << "keep me"; }
  fs::create_directory(dir_ / "work");
  const fs::path planted = dir_ / "work" / "NUMBROOK.PRN";
  fs::path before = fs::current_path();
  for (bool link : {true, false}) {
    const char* what = link ? "a link to a file" : "a FIFO";
    // Removes the link itself and not the file it points to; on the first pass there is nothing to
    // remove, which is no error.
    fs::remove(planted);
    if (link) {
      fs::create_symlink(victim, planted);
    } else {
      ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
    }
    fs::current_path(dir_ / "work");
    std::unique_ptr<Printer> printer = MakePrinter("");
    const auto [error_code, asked] = testing::PrintAnsweringFail(*printer);
    fs::current_path(before);
    ASSERT_EQ(asked.size(), 1u) << what;
    EXPECT_EQ(asked[0], std::string(link ? "a symbolic link, not followed" : "not a regular file") +
                            " - Printer NUMBROOK.PRN");
    EXPECT_NE(error_code, 0) << what;
  }
  // The messages alone would not show that nothing was written through the link; the unchanged
  // file does.
  EXPECT_EQ(kit::ReadFile(victim), "keep me");
  // Named by the user, a link is a printer like any other.
  std::unique_ptr<Printer> named = MakePrinter((dir_ / "link").string());
  fs::create_symlink(victim, dir_ / "link");
  PrintSample(*named, 1);
  EXPECT_EQ(kit::ReadFile(victim), "keep me" + testing::ExpectedSample(1));
}

// Two real pupils in a folder all of them write to: the first made
// NUMBROOK.PRN there, open to all; the second's report never goes into it.
// What the program makes there, the printer file and a PDF, only its owner
// reads.
TEST_F(SinkTest, InASharedFolderTheDefaultPrinterFileIsThePupilsOwnAlone) {
  if (!CanTakeOtherUsers()) GTEST_SKIP() << "needs root, to be two other users";
  ::chmod(dir_.c_str(), 0755);
  // Mode 01777 lets everyone create files here, while the sticky bit keeps users from removing
  // each other's. The 0755 on the folder above lets both pupils reach it.
  const fs::path shared = dir_ / "class";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  const fs::path prn = shared / "NUMBROOK.PRN";
  ASSERT_EQ(AsUser(kTestOtherPupil, kTestPupils,
                   [&] {
                     // The mode given to open is cut by the umask, so the file is made with none
                     // and fchmod then sets exactly 0666. The descriptor stays writable either
                     // way.
                     const int fd = ::open(prn.c_str(), O_WRONLY | O_CREAT, 0);
                     return fd >= 0 && ::fchmod(fd, 0666) == 0 &&
                            ::write(fd, "Bob's report\n", 13) == 13 && ::close(fd) == 0;
                   }),
            0);
  // As the pupil: the printer's box, the cause first, and nothing written.
  auto print_here = [&](std::string_view destination, std::string_view asked) {
    return AsUser(kTestPupil, kTestPupils, [&] {
      ::umask(022);
      if (::chdir(shared.c_str()) != 0) return false;
      std::unique_ptr<Printer> printer = MakePrinter(destination);
      const testing::FailedPrint failed = testing::PrintAnsweringFail(*printer);
      // An empty `asked` expects the print to succeed without a question; otherwise exactly one
      // question with that text has to come.
      return asked.empty() ? failed.asked.empty()
                           : failed.asked.size() == 1 && failed.asked[0] == asked;
    });
  };
  EXPECT_EQ(print_here("", "owned by another user - Printer NUMBROOK.PRN"), 0);
  EXPECT_EQ(kit::ReadFile(prn), "Bob's report\n");

  // With the other pupil's file out of the way, the same destination has to work and make a file
  // of the pupil's own.
  fs::remove(prn);
  ASSERT_EQ(print_here("", ""), 0);
  ASSERT_EQ(print_here("pdf:report.pdf", ""), 0);
  EXPECT_EQ(kit::ReadFile(prn), testing::ExpectedSample(1));
  for (const fs::path& made : {prn, shared / "report.pdf"}) {
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
    // Under the umask of 022 a file created with 0666 would come out as 0644, so 0600 shows that
    // the narrower mode was chosen on purpose.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << made;
    EXPECT_EQ(st.st_uid, kTestPupil) << made;
    // The folder is open to this user, so EACCES can only come from the file's own mode.
    EXPECT_EQ(AsUser(kTestOtherPupil, kTestPupils,
                     [&] { return ::open(made.c_str(), O_RDONLY) < 0 && errno == EACCES; }),
              0)
        << made << " read by another pupil";
  }
}

// The user's choices for a device that keeps failing.
struct Answers {
  explicit Answers(std::vector<DeviceChoice> choices) : script(std::move(choices)) {}
  std::vector<DeviceChoice> script;
  std::vector<std::string> asked;
  std::vector<std::string> fatal;
  // The hooks capture this object's address, so it has to stay in place and outlive every job that
  // uses them.
  DeviceHooks Hooks() {
    DeviceHooks hooks;
    hooks.ask = [this](std::string_view message, int) {
      asked.emplace_back(message);
      // The message is already stored, so the first question finds size 1 and takes script[0].
      // Past the end of the script the answer is Ignore, which keeps a device that fails every
      // time from being retried forever.
      return asked.size() <= script.size() ? script[asked.size() - 1] : DeviceChoice::kIgnore;
    };
    // Records the message and returns, so the report goes on to its Close after an abort and the
    // outcome can be checked.
    hooks.fatal = [this](std::string_view message) { fatal.emplace_back(message); };
    return hooks;
  }
};

TEST_F(SinkTest, DeviceThatIsFullPutsEveryWriteToTheUser) {
  // Opening /dev/full succeeds and each write to it fails with ENOSPC, so the questions come from
  // the band and not from the open.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* what;
    std::vector<DeviceChoice> script;  // then ignore
    std::size_t asks;
    int error_code;
    std::size_t fatal;
  };
  // The lone CR report: one write, the band.
  const Case cases[] = {
      {"fail at once", {DeviceChoice::kFail}, 1, ENOSPC, 0},
      {"retry twice, then ignore", {DeviceChoice::kRetry, DeviceChoice::kRetry}, 3, 0, 0},
      {"retry, then fail", {DeviceChoice::kRetry, DeviceChoice::kFail}, 2, ENOSPC, 0},
      {"retry, then abort", {DeviceChoice::kRetry, DeviceChoice::kAbort}, 2, ENOSPC, 1},
  };
  // With two retries scripted, the write fails three times: the third question gets the fallback
  // Ignore and the error code stays 0. An abort keeps ENOSPC and calls the fatal hook once.
  for (const Case& c : cases) {
    std::unique_ptr<Printer> printer = MakePrinter("/dev/full");
    Answers answers{c.script};
    DeviceHooks hooks = answers.Hooks();
    std::int16_t page = 0, line = 0;
    Band cr;
    cr.Put("\r");
    BandPrinter report(BandLayout{}, page, line, *printer, hooks);
    report.Open();
    report.Print(cr);
    report.Close();
    EXPECT_EQ(answers.asked.size(), c.asks) << c.what;
    EXPECT_EQ(report.error_code(), c.error_code) << c.what;
    EXPECT_EQ(answers.fatal.size(), c.fatal) << c.what;
    ASSERT_FALSE(answers.asked.empty()) << c.what;
    EXPECT_EQ(answers.asked[0], "No space left on device - Printer /dev/full") << c.what;
  }
}

TEST_F(SinkTest, UnreachableFileIsReportedAtOpen) {
  std::string missing = (dir_ / "no-such-dir" / "out.prn").string();
  std::unique_ptr<Printer> printer = MakePrinter(missing);
  Answers answers{{DeviceChoice::kFail}};
  DeviceHooks hooks = answers.Hooks();
  testing::SampleBands sample;
  BandPrinter report(sample.Layout(), sample.PAGENUMB, sample.LINENUMB, *printer, hooks);
  // After the failed open the bands go nowhere but are still laid out: two answers fill one page,
  // so PAGENUMB goes from 0 to 1.
  sample.PrintAll(report, 2);
  EXPECT_EQ(report.error_code(), ENOENT);
  ASSERT_EQ(answers.asked.size(), 1u) << "asked once, at open, not for every band";
  EXPECT_NE(answers.asked[0].find(missing), std::string::npos) << answers.asked[0];
  EXPECT_EQ(sample.PAGENUMB, 1) << "the counters still move";
}

}  // namespace
}  // namespace numbrook
