#include "services/printer/printer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "services/printer/report.h"
#include "services/printer/sample_report_testing.h"

namespace numbrook {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class SinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "numbrook-printer-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Prints the sample report of `count` answers to `printer`.
  static void PrintSample(Printer& printer, int count, const DeviceHooks& hooks = {}) {
    testing::SampleReport sample;
    Report report(sample.Layout(), sample.PAGENUMB, sample.LINENUMB, printer, hooks);
    sample.PrintAll(report, count);
    EXPECT_EQ(report.error_code(), 0) << report.error_text();
  }

  fs::path dir_;
};

TEST_F(SinkTest, FileIsCreatedThenAppendedToLikePaper) {
  fs::path file = dir_ / "out.prn";
  std::unique_ptr<Printer> printer = MakePrinter(file.string());
  PrintSample(*printer, 3);
  EXPECT_EQ(Slurp(file), testing::ExpectedReport(3));
  PrintSample(*printer, 43);
  EXPECT_EQ(Slurp(file), testing::ExpectedReport(3) + testing::ExpectedReport(43));
}

TEST_F(SinkTest, DefaultIsNumbrookPrnInTheCurrentDirectory) {
  fs::path before = fs::current_path();
  fs::current_path(dir_);
  std::unique_ptr<Printer> printer = MakePrinter("");
  PrintSample(*printer, 1);
  fs::current_path(before);
  EXPECT_EQ(printer->Name(), "NUMBROOK.PRN");
  EXPECT_EQ(Slurp(dir_ / "NUMBROOK.PRN"), testing::ExpectedReport(1));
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
  fs::rename(file, dir_ / "first.prn");
  job = printer->Open(&status);
  ASSERT_NE(job, nullptr);
  EXPECT_TRUE(job->Write("two").ok());
  job.reset();
  EXPECT_EQ(Slurp(dir_ / "first.prn"), "one");
  EXPECT_EQ(Slurp(file), "two");
}

TEST_F(SinkTest, PipeFeedsTheCommandAndWaitsForIt) {
  fs::path file = dir_ / "piped.prn";
  std::unique_ptr<Printer> printer = MakePrinter("|cat > '" + file.string() + "'");
  PrintSample(*printer, 43);
  // Release waited for the command, so its output is complete now.
  EXPECT_EQ(Slurp(file), testing::ExpectedReport(43));
}

TEST_F(SinkTest, PipeCommandFailuresAreStatuses) {
  struct Case {
    const char* what;
    std::string destination;
    std::size_t bytes;  // written before release
    int write_error;    // 0: the write goes through
    int release_code;   // 0: the release succeeds
  };
  const Case cases[] = {
      // More than a pipe holds, after the reader has gone: EPIPE, and the
      // test program is still alive to see it.
      {"command exits early", "|exec 0<&-; sleep 0.1", 1 << 20, EPIPE, 0},
      {"command fails", "|cat >/dev/null; exit 3", 100, 0, 3},
      {"no such command", "|numbrook-no-such-command-here", 1 << 20, EPIPE, 127},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Printer> printer = MakePrinter(c.destination);
    PrintStatus status;
    std::unique_ptr<PrinterJob> job = printer->Open(&status);
    ASSERT_NE(job, nullptr) << c.what << ": " << status.text;
    PrintStatus written = job->Write(std::string(c.bytes, 'x'));
    EXPECT_EQ(written.code, c.write_error) << c.what << ": " << written.text;
    EXPECT_EQ(written.ok(), c.write_error == 0) << c.what;
    PrintStatus released = job->Release();
    EXPECT_EQ(released.code, c.release_code) << c.what << ": " << released.text;
    EXPECT_EQ(released.ok(), c.release_code == 0) << c.what;
    EXPECT_TRUE(job->Release().ok()) << c.what << ": released once only";
  }
}

// The user's choices for a device that keeps failing.
struct Answers {
  explicit Answers(std::vector<DeviceChoice> choices) : script(std::move(choices)) {}
  std::vector<DeviceChoice> script;
  std::vector<std::string> asked;
  std::vector<std::string> fatal;
  DeviceHooks Hooks() {
    DeviceHooks hooks;
    hooks.ask = [this](std::string_view message) {
      asked.emplace_back(message);
      return asked.size() <= script.size() ? script[asked.size() - 1] : DeviceChoice::kIgnore;
    };
    hooks.fatal = [this](std::string_view message) { fatal.emplace_back(message); };
    return hooks;
  }
};

TEST_F(SinkTest, DeviceThatIsFullPutsEveryWriteToTheUser) {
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
  for (const Case& c : cases) {
    std::unique_ptr<Printer> printer = MakePrinter("/dev/full");
    Answers answers{c.script};
    DeviceHooks hooks = answers.Hooks();
    std::int16_t page = 0, line = 0;
    Band cr;
    cr.Put("\r");
    Report report(ReportLayout{}, page, line, *printer, hooks);
    report.Open();
    report.Print(cr);
    report.Close();
    EXPECT_EQ(answers.asked.size(), c.asks) << c.what;
    EXPECT_EQ(report.error_code(), c.error_code) << c.what;
    EXPECT_EQ(answers.fatal.size(), c.fatal) << c.what;
    ASSERT_FALSE(answers.asked.empty()) << c.what;
    EXPECT_EQ(answers.asked[0], "Printer /dev/full: No space left on device") << c.what;
  }
}

TEST_F(SinkTest, UnreachableFileIsReportedAtOpen) {
  std::string missing = (dir_ / "no-such-dir" / "out.prn").string();
  std::unique_ptr<Printer> printer = MakePrinter(missing);
  Answers answers{{DeviceChoice::kFail}};
  DeviceHooks hooks = answers.Hooks();
  testing::SampleReport sample;
  Report report(sample.Layout(), sample.PAGENUMB, sample.LINENUMB, *printer, hooks);
  sample.PrintAll(report, 2);
  EXPECT_EQ(report.error_code(), ENOENT);
  ASSERT_EQ(answers.asked.size(), 1u) << "asked once, at open, not for every band";
  EXPECT_NE(answers.asked[0].find(missing), std::string::npos) << answers.asked[0];
  EXPECT_EQ(sample.PAGENUMB, 1) << "the counters still move";
}

}  // namespace
}  // namespace numbrook
