// The lp and lp:QUEUE printers against a real cupsd of the test's own
// (testing/cups_server.h), whose queues print into PDF files.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "services/printer/bands.h"
#include "services/printer/cups_loader.h"
#include "services/printer/print_job.h"
#include "services/printer/printer.h"
#include "services/printer/sample_bands_testing.h"
#include "services/printer/sinks.h"
#include "testing/cups_server.h"
#include "testing/kit.h"

namespace numbrook {
namespace {

namespace fs = std::filesystem;
using Job = kit::CupsServer::Job;

// The numbers of IPP_JSTATE_HELD, IPP_JSTATE_CANCELED and IPP_JSTATE_COMPLETED, as plain ints so
// that they compare with what States() gathers.
constexpr int kHeld = 4;
constexpr int kCanceled = 7;
constexpr int kCompleted = 9;

// Runs pdftotext through the shell and reads its standard output, which the lone "-" selects. The
// quotes let the path hold spaces, but not a single quote. When the tool cannot run, the text is
// empty, so the caller's search for a line fails.
std::string TextOf(const fs::path& pdf) {
  std::string command = "pdftotext -layout '" + pdf.string() + "' -";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Keeps the order of the job list. The retry test counts on the older job coming first.
std::vector<int> States(const std::vector<Job>& jobs) {
  std::vector<int> states;
  for (const Job& job : jobs) states.push_back(job.state);
  return states;
}

// gtest builds a new fixture for each test, so each has a server of its own and starts with no
// queues or jobs from another.
class CupsPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Asked before the assertion below, which would turn the skip into a failure when error()
    // holds the reason root is needed.
    if (server_.needs_root()) GTEST_SKIP() << server_.error();
    ASSERT_TRUE(server_.error().empty()) << server_.error();
  }

  // The sample report of `answers` answers in one job, the failures put to
  // `ask`, `tick` run while the printer is waited for.
  static int PrintReport(Printer& printer, int answers,
                         std::function<DeviceChoice(std::string_view)> ask,
                         std::function<void()> tick = {}) {
    DeviceHooks hooks;
    // Holds `ask` by reference, which is enough because the job ends before this function returns.
    hooks.ask = [&](std::string_view message, int) { return ask(message); };
    PrintJob job(printer, hooks);
    job.WhileWaiting(std::move(tick));
    testing::SampleBands sample;
    {
      // The carriage returned first, in the same job, as reports do.
      Band carriage_return;
      carriage_return.Put("\r");
      BandPrinter lone({}, sample.PAGENUMB, sample.LINENUMB, job);
      lone.Open();
      lone.Print(carriage_return);
      lone.Close();
      BandPrinter report(sample.Layout(), sample.PAGENUMB, sample.LINENUMB, job);
      sample.PrintAll(report, answers);
    }
    // CupsJob::Write only gathers bytes, so trouble with CUPS shows when the job is released, not
    // while the bands print. The error code is therefore read last.
    job.End();
    return job.error_code();
  }

  // The report's lines, looked for in what the queue printed.
  void ExpectReportIn(const fs::path& pdf, const std::string& what) {
    const std::string text = TextOf(pdf);
    for (const char* line :
         {"Quizzlewhumpster 2.2 Performance Report", "MARIA, YOU ARE A 3 SECOND GENIUS!",
          "20 multiplication problems", "the number 7.", "Your Answers",
          "You did 20 problems in 54.37 seconds and answered 19 correctly."}) {
      EXPECT_NE(text.find(line), std::string::npos) << what << ": " << line << " in\n" << text;
    }
    // The spaces are matched loosely because -layout pads the columns. A second page needs a long
    // report: the tests that come here print 43 answers, not 1.
    EXPECT_TRUE(std::regex_search(text, std::regex("PAGE +2"))) << what << ":\n" << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("7 +x +4 += +28"))) << what << ":\n" << text;
  }

  kit::CupsServer server_;
};

// "lp" must find the default queue through CUPS, while "lp:class5" names its own. Each report has
// to land in its queue as one completed job and leave the other queue as it was.
TEST_F(CupsPrinterTest, AReportIsOneJobWhosePdfReadsAsTheReport) {
  ASSERT_TRUE(server_.AddQueue("front", /*make_default=*/true)) << server_.error();
  ASSERT_TRUE(server_.AddQueue("class5")) << server_.error();
  struct Case {
    const char* destination;
    const char* queue;  // the one that prints it
    const char* other;  // the one that does not
  };
  for (const Case& c : {Case{"lp", "front", "class5"}, Case{"lp:class5", "class5", "front"}}) {
    // Counted before printing because the rounds share the server: class5 has 0 jobs in the first
    // round, but front already has 1 in the second.
    const std::size_t others = server_.Jobs(c.other).size();
    std::unique_ptr<Printer> printer = MakePrinter(c.destination);
    EXPECT_EQ(printer->Name(), c.destination);
    std::vector<std::string> asked;
    const int code = PrintReport(*printer, 43, [&](std::string_view message) {
      asked.emplace_back(message);
      // Failing ends the print at the first unexpected question, where a retry could go round
      // again.
      return DeviceChoice::kFail;
    });
    EXPECT_EQ(code, 0) << c.destination;
    // gtest evaluates the streamed operands only when the check fails, so front() is never called
    // on an empty vector.
    EXPECT_TRUE(asked.empty()) << c.destination << ": " << asked.front();
    // A result of 0 does not prove the job printed: Follow leaves a job still queued at the stall
    // limit to CUPS and reports success.
    ASSERT_TRUE(server_.WaitUntilSettled(c.queue)) << server_.Log();
    EXPECT_EQ(States(server_.Jobs(c.queue)), std::vector<int>{kCompleted}) << c.destination;
    ExpectReportIn(server_.Output(c.queue), c.destination);
    EXPECT_EQ(server_.Jobs(c.other).size(), others) << c.destination;
    fs::remove(server_.Output(c.queue));
  }
  // A job that prints nothing is no job at all.
  std::unique_ptr<Printer> printer = MakePrinter("lp:class5");
  {
    std::int16_t page = 0, line = 0;
    Band carriage_return;
    carriage_return.Put("\r");
    BandPrinter lone({}, page, line, *printer, {});
    lone.Open();
    lone.Print(carriage_return);
    lone.Close();
    EXPECT_EQ(lone.error_code(), 0);
  }
  // The one job is the report of the loop's second round; the lone carriage return has no ink, so
  // Release sent nothing.
  EXPECT_EQ(server_.Jobs("class5").size(), 1u);
}

// Once the job is printed, asking for its state gets "not found", which AskJob takes as completed.
// Taken as a failure, it would put a question to the user and show up in `asked`.
TEST(CupsPrinterWithoutHistoryTest, AJobTheServerForgetsOncePrintedIsPrintedOnce) {
  // Built here and not by the fixture, whose server takes no extra setting, so the checks of SetUp
  // are repeated.
  kit::CupsServer server("PreserveJobHistory No");
  if (server.needs_root()) GTEST_SKIP() << server.error();
  ASSERT_TRUE(server.error().empty()) << server.error();
  ASSERT_TRUE(server.AddQueue("class5")) << server.error();
  std::unique_ptr<Printer> printer = MakePrinter("lp:class5");
  const auto [code, asked] = testing::PrintAnsweringFail(*printer, 1);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(asked.empty()) << asked.front();
  ASSERT_TRUE(server.WaitUntilSettled("class5")) << server.Log();
  EXPECT_NE(TextOf(server.Output("class5")).find("MARIA, YOU ARE A 3 SECOND GENIUS!"),
            std::string::npos);
}

// In both cases the first job ends cancelled and is lost, so the retry must send a second one. On
// the stopped queue the printer cancels it itself, after Look finds the job pending and the queue
// stopped. The held job is merely followed until the tick cancels it at the server.
TEST_F(CupsPrinterTest, AJobThatCannotPrintAsksAndRetrySendsANewJob) {
  struct Case {
    const char* queue;
    std::function<bool()> before;  // sets the fault up
    std::function<void()> tick;    // runs while the job is followed
    std::function<bool()> mend;    // what the user does before Retry
    const char* message;           // what the box says first
  };
  bool cancelled = false;
  const Case cases[] = {
      {"stopped",
       [&] { return server_.Disable("stopped"); },
       {},
       [&] { return server_.Enable("stopped"); },
       "the CUPS queue stopped is stopped"},
      {"cancelled", [&] { return server_.HoldNewJobs("cancelled", true); },
       [&] {
         // Someone cancels the held job at the server.
         for (const Job& job : server_.Jobs("cancelled")) {
           // The tick runs many times. The flag stops it after one successful cancel, so the
           // retry's job is left alone, and a cancel that failed is tried again on the next tick.
           if (!cancelled && job.state == kHeld) cancelled = server_.Cancel("cancelled", job.id);
         }
       },
       [&] { return server_.HoldNewJobs("cancelled", false); }, "the job was cancelled in CUPS"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(server_.AddQueue(c.queue)) << server_.error();
    ASSERT_TRUE(c.before()) << c.queue << ": " << server_.error();
    std::unique_ptr<Printer> printer = MakePrinter(std::string("lp:") + c.queue);
    // A loaded machine must not end the following of a job early.
    printer->wait().stall_limit = std::chrono::seconds(60);
    std::vector<std::string> asked;
    const int code = PrintReport(
        *printer, 43,
        [&](std::string_view message) {
          asked.emplace_back(message);
          // The fault is mended before kRetry is returned, so the new job meets a working queue
          // and the question is asked only once.
          EXPECT_TRUE(c.mend()) << c.queue << ": " << server_.error();
          return DeviceChoice::kRetry;
        },
        c.tick);
    EXPECT_EQ(code, 0) << c.queue;
    ASSERT_EQ(asked.size(), 1u) << c.queue;
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the cause.
    EXPECT_EQ(asked[0].rfind(c.message, 0), 0u) << c.queue << ": " << asked[0];
    EXPECT_NE(asked[0].find(std::string("Printer lp:") + c.queue), std::string::npos) << asked[0];
    ASSERT_TRUE(server_.WaitUntilSettled(c.queue)) << server_.Log();
    // The 7 is the job given up and the 9 the one the retry sent. A retry that followed the old
    // job would leave a single entry.
    EXPECT_EQ(States(server_.Jobs(c.queue)), (std::vector<int>{kCanceled, kCompleted})) << c.queue;
    ExpectReportIn(server_.Output(c.queue), c.queue);
  }
}

// Each case fails before cupsCreateJob: at the connect, at the queue's state, at the default
// queue's name, and at loading the library.
TEST_F(CupsPrinterTest, ANoServerOrNoQueueAsksWithTheCauseFirst) {
  ASSERT_TRUE(server_.AddQueue("class5")) << server_.error();
  // A path on which nothing listens, so the connect itself fails.
  const std::string nowhere = (server_.folder() / "nobody.sock").string();
  struct Case {
    const char* what;
    std::string server;  // CUPS_SERVER
    std::unique_ptr<Printer> printer;
    int code;
    std::string message;  // what the box starts with
  };
  Case cases[] = {
      {"no server", nowhere, MakePrinter("lp:class5"), ECONNREFUSED,
       "no CUPS server answers at " + nowhere},
      {"no such queue", server_.socket(), MakePrinter("lp:class9"), ENOENT,
       "CUPS has no queue class9"},
      {"no default queue", server_.socket(), MakePrinter("lp"), EIO, "CUPS has no default printer"},
      {"no libcups", server_.socket(), sinks::MakeCupsPrinter("class5", "libnumbrook-absent.so.2"),
       ELIBACC, "printing through CUPS needs libcups2: libnumbrook-absent.so.2"},
  };
  for (Case& c : cases) {
    // Done before each print, since Connection::Open asks cupsServer() anew every time.
    kit::CupsServer::PointClientsAt(c.server);
    const auto [code, asked] = testing::PrintAnsweringFail(*c.printer, 1);
    EXPECT_EQ(code, c.code) << c.what;
    ASSERT_EQ(asked.size(), 1u) << c.what;
    // Only the start is compared, because CUPS's or the dynamic loader's own words can follow it.
    EXPECT_EQ(asked[0].rfind(c.message, 0), 0u) << c.what << ": " << asked[0];
  }
  EXPECT_TRUE(server_.Jobs("class5").empty()) << "no job went anywhere";
}

// The connect succeeds, but the question about the queue's state is never answered. OnTimeout then
// runs the tick until the deadline and sets timed_out_, which Failure turns into ETIMEDOUT.
TEST_F(CupsPrinterTest, AServerThatNeverAnswersIsPutToTheUserAfterTheStallLimit) {
  // A socket that takes connections and never says a word.
  kit::ScratchFolder scratch("numbrook-mute");
  ASSERT_TRUE(scratch.ok());
  const std::string mute = scratch / "mute.sock";
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the array, so the zeroed last byte still ends the path.
  std::strncpy(address.sun_path, mute.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes connections into the backlog without an accept, so clients connect and
  // then wait.
  ASSERT_EQ(::listen(listener, 8), 0);
  kit::CupsServer::PointClientsAt(mute);

  std::unique_ptr<Printer> printer = MakePrinter("lp:class5");
  // libcups waits up to a second of its own for a server's first word.
  printer->wait().stall_limit = std::chrono::seconds(2);
  // Of the 2 seconds, libcups may spend up to 1 without a tick, which leaves about 1 second in
  // which this must rise.
  int ticks = 0;
  std::vector<std::string> asked;
  const int code = PrintReport(
      *printer, 1,
      [&](std::string_view message) {
        asked.emplace_back(message);
        return DeviceChoice::kFail;
      },
      [&] { ++ticks; });
  ::close(listener);
  // ETIMEDOUT and not EIO: Failure looks at timed_out_ before it uses CUPS's last error.
  EXPECT_EQ(code, ETIMEDOUT);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].rfind("CUPS does not answer", 0), 0u) << asked[0];
  EXPECT_GT(ticks, 0) << "the keyboard is read while CUPS is waited for";
}

}  // namespace
}  // namespace numbrook
