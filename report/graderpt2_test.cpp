/*
 * Checks the bytes GRADERPT2 sends to the printer, whole against golden files or piecewise at
 * fixed offsets. The fixture opens the answer log and sets up a run; Play feeds answers through
 * CHECKANS, so log and counts come from the real answer check, while tests about texts alone set
 * the counts directly. Tests that choose their own elapsed time set LASTTIME after the answers are
 * played. The offsets rest on fixed sizes: one carriage return, 452 bytes of header, 80 for an
 * answer line and 242 of footer at the end.
 */
#include "report/graderpt2.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drill/checkans.h"
#include "drill/nbkwkini.h"
#include "program/answer_log.h"
#include "program/globals.h"
#include "program/program_fixture.h"
#include "report/report_pictures.h"
#include "services/cells/keys.h"
#include "services/printer/print_job.h"
#include "services/printer/printer.h"
#include "testing/kit.h"
#include "values/values.h"

namespace numbrook {
namespace {

// ---- what the report must print ------------------------------------------------

// Whole reports, written out once from the report's description into
// report/testdata/ (code page 437, CR LF FF as the printer takes them).
std::string Golden(const std::string& name) {
  const std::optional<std::string> bytes =
      kit::ReadBytes(std::string(NUMBROOK_SOURCE_DIR) + "/report/testdata/" + name);
  // A file that cannot be read fails the test here by name; the empty string then lets the
  // caller's comparison go on without touching an empty optional.
  EXPECT_TRUE(bytes.has_value()) << name;
  return bytes.value_or("");
}

// Pads to the width of the field the text is stored into.
std::string Pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// ---- the fixture ------------------------------------------------------------

// A problem as the work screen poses it, and what the pupil typed.
struct Answered {
  int first;
  char op;
  int second;
  const char* typed;
  const char* remainder = "";  // the remainder text a division shows
};

class Report : public ProgramTest {
 protected:
  // The base SetUp comes first: it resets the globals, which would undo the values below, and
  // installs the devices before the log is opened on them.
  void SetUp() override {
    ProgramTest::SetUp();
    OpenLog();
    PRINTRPT = "yes";
    PUPILNAME = "Maria";
    PROBTYPE = "multiplication";
    SERIES = "7";
    HOWMANY = 20;
    RUNDATE = DayNumber(1993, 3, 14);
    STARTTIME = ClockValue(9, 4, 0, 0);
  }

  // Each answer given to the answer check itself, which judges, counts and
  // logs it; the type of problem is put back as the request screen set it.
  void Play(const std::vector<Answered>& answers) {
    // A copy, because the loop overwrites PROBTYPE for each answer.
    const std::string type(PROBTYPE.View());
    for (const Answered& a : answers) {
      // An op other than x, / or + is played as subtraction.
      PROBTYPE = a.op == 'x'   ? "multiplication"
                 : a.op == '/' ? "division"
                 : a.op == '+' ? "addition"
                               : "subtraction";
      OPERAND1 = a.first;
      OPERAND2 = a.second;
      REMAINDERTXT = a.remainder;
      PUPILANSWER = a.typed;
      CHECKANS();
    }
    PROBTYPE = type;
  }

  // `count` answers to 7 x n, all right.
  static std::vector<Answered> RightAnswers(int count) {
    static const char* kProducts[] = {"0",  "7",  "14", "21", "28", "35", "42",
                                      "49", "56", "63", "70", "77", "84"};
    std::vector<Answered> answers;
    // The second operand runs from 0 to 12 and starts over, so answer 14 is 7 x 0 again.
    for (int i = 0; i < count; ++i) answers.push_back({7, 'x', i % 13, kProducts[i % 13]});
    return answers;
  }

  std::string Printed() const { return printer.AllBytes(); }
};

// ---- the cases --------------------------------------------------------------

TEST_F(Report, TheWorkedExample) {
  std::vector<Answered> answers = RightAnswers(20);
  // Replaces 7 x 7 by a wrong answer, as 7 x 8 is 56. That leaves 19 of 20, or 95%, and 5437 /
  // 1900 gives 2.86 seconds for each right answer, so the genius line is due as well.
  answers[7] = {7, 'x', 8, "54"};
  Play(answers);
  ASSERT_EQ(ATTEMPTS, 20);
  ASSERT_EQ(RIGHTCOUNT, 19);
  LASTTIME = STARTTIME + 5437;
  GRADERPT2();
  EXPECT_EQ(Printed(), Golden("worked_example.prn"));
  EXPECT_EQ(printer.jobs.size(), 1u) << "the carriage return and the pages are one job";
  EXPECT_EQ(PAGENUMB, 1);
}

TEST_F(Report, NameAndGradeLines) {
  struct Case {
    int right;
    int howmany;
    int hundredths;  // elapsed
    std::string name;
    std::string grade;
    std::string congrats;
    std::string secs;
  };
  // The first two cases sit on either side of the 3 second limit: 5700 / 1900 is exactly 3.00 and
  // passes, 5719 / 1900 is 3.01 and loses the genius line but keeps the congratulations. With 10
  // of 30 the five characters are used up by 33.33 and the percent sign is cut off. The last case
  // needs 1000 seconds for one right answer, four digits where three fit, so asterisks fill the
  // field.
  const Case cases[] = {
      {19, 20, 5700, "MARIA, YOU ARE A 3 SECOND GENIUS!", "95%. ", "CONGRATULATIONS!", "  3.00"},
      {19, 20, 5719, "MARIA", "95%. ", "CONGRATULATIONS!", "  3.01"},
      {20, 20, 7000, "MARIA", "100%.", "CONGRATULATIONS!", "  3.50"},
      {18, 20, 3600, "MARIA", "90%. ", "", "  2.00"},
      {0, 20, 3600, "MARIA", "0%.  ", "", "  0.00"},
      {15, 40, 1500, "MARIA", "37.5%", "", "  1.00"},
      {10, 30, 1000, "MARIA", "33.33", "", "  1.00"},
      {1, 20, 100000, "MARIA", "5%.  ", "", "******"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.right) + " of " + std::to_string(c.howmany));
    // AllBytes is read after each case, so the jobs of the case before must go first.
    printer.jobs.clear();
    RIGHTCOUNT = c.right;
    HOWMANY = c.howmany;
    ATTEMPTS = c.howmany;
    LASTTIME = STARTTIME + c.hundredths;
    GRADERPT2();
    const std::string bytes = Printed();
    // Stops the test on a short report, where substr or the subtraction of 242 below would run out
    // of range.
    ASSERT_GE(bytes.size(), 1u + 452u);
    const std::string header = bytes.substr(1, 452);
    // An offset is the start of a row plus the field's column less one. The name row starts at 81,
    // after 2 + 76 bytes of title row and 3 of line ends, and NAMELINE is at column 37. The grade
    // row follows at 81 + 80 + 2 = 163.
    EXPECT_EQ(header.substr(81 + 36, 44), Pad(c.name, 44));
    EXPECT_EQ(header.substr(163 + 50, 5), c.grade);
    EXPECT_EQ(header.substr(163 + 56, 16), Pad(c.congrats, 16));
    // The footer is taken from the end, since what stands before it varies in length. Its seconds
    // row starts at 161: 2 + 76 for the rule, 3 + 78 for the totals, then 2 of line ends.
    const std::string footer = bytes.substr(bytes.size() - 242);
    EXPECT_EQ(footer.substr(161 + 10, 6), c.secs);
  }
}

TEST_F(Report, LinesForEachKindOfAnswer) {
  Play({
      {7, '/', 2, "3", "with remainder 1"},
      {7, '/', 2, "4", "with remainder 1"},
      {5, '/', 0, "UNDEF"},
      {5, '/', 0, "0"},
      // Counted wrong by the answer check, so marked wrong here too.
      {0, 'x', 5, ""},
      {12, 'x', 12, "1440"},
      {12, 'x', 12, "-0"},
  });
  GRADERPT2();
  const std::string lines = Printed().substr(1 + 452, 7 * 80);
  // Each line is 77 columns and three control bytes. The remark field starts at column 31: a right
  // answer gets one blank and its remainder text, if there is one, and a wrong answer four blanks
  // and the correction.
  const char* const kLines[] = {
      "         7   /    2   =  3     with remainder 1                              \r\n\r",
      "         7   /    2   =  4        the correct answer is 3 with remainder 1   \r\n\r",
      "         5   /    0   =  UNDEF                                               \r\n\r",
      "         5   /    0   =  0        the correct answer is undef                \r\n\r",
      "         0   x    5   =           the correct answer is 0                    \r\n\r",
      "        12   x   12   =  1440     the correct answer is 144                  \r\n\r",
      "        12   x   12   =  -0       the correct answer is 144                  \r\n\r",
  };
  for (int i = 0; i < 7; ++i) EXPECT_EQ(lines.substr(i * 80, 80), kLines[i]) << "line " << i;
}

TEST_F(Report, PagesFillerAndPageNumbers) {
  struct Case {
    int answers;
    int pages;
    int last_page_lines;
  };
  // A page holds 42 answer lines, so 42 fills one page exactly, 43 starts a second and 100 splits
  // into 42, 42 and 16. With no answers the header and footer still make one page.
  const Case cases[] = {{0, 1, 0}, {42, 1, 42}, {43, 2, 1}, {100, 3, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    // Log and counts must start empty for each case, because Play adds to both.
    EmptyAnswerLog();
    printer.jobs.clear();
    HOWMANY = std::max(c.answers, 20);
    ATTEMPTS = 0;
    RIGHTCOUNT = 0;
    Play(RightAnswers(c.answers));
    LASTTIME = STARTTIME + 100 * c.answers;
    GRADERPT2();
    EXPECT_EQ(Printed(), Golden("answers_" + std::to_string(c.answers) + ".prn"));
    // PAGENUMB still holds the previous case's count when a report starts, so this also shows that
    // numbering begins afresh.
    EXPECT_EQ(PAGENUMB, c.pages);
  }
}

TEST_F(Report, NothingAtAllWithoutAReport) {
  Play(RightAnswers(3));
  // The trailing blank must not matter: GRADERPT2 compares PRINTRPT with "no" and returns before
  // it reaches the log or the printer.
  PRINTRPT = "no ";
  GRADERPT2();
  EXPECT_TRUE(printer.jobs.empty());
  EXPECT_EQ(LoggedRecords().size(), 3u) << "the log is not touched";
}

TEST_F(Report, HeaderAndFooterTexts) {
  struct Case {
    const char* series;
    const char* type;
    int attempts;
    std::string series_line;
    std::string problems_line;
    std::string totals;
  };
  // Both cases have 12 right of 20 asked for, so the grade is 60% in each. The second attempts
  // only 12, which would give 100% if attempts were the measure.
  const Case cases[] = {
      {"all", "addition", 20, "all numbers from 0 to 12.", "20 addition problems",
       "You did 20 problems in 30 seconds and answered 12 correctly."},
      {"12", "division", 12, "the number 12.", "20 division problems",
       "You did 12 problems in 30 seconds and answered 12 correctly."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.series);
    printer.jobs.clear();
    SERIES = c.series;
    PROBTYPE = c.type;
    ATTEMPTS = c.attempts;
    RIGHTCOUNT = 12;
    LASTTIME = STARTTIME + 3000;
    GRADERPT2();
    const std::string bytes = Printed();
    const std::string header = bytes.substr(1, 452);
    EXPECT_EQ(header.substr(317 + 24, 32), Pad(c.problems_line, 32));
    EXPECT_EQ(header.substr(375 + 14, 25), Pad(c.series_line, 25));
    EXPECT_EQ(header.substr(163 + 50, 5), "60%. ") << "measured against the problems asked for";
    const std::string footer = bytes.substr(bytes.size() - 242);
    EXPECT_EQ(footer.substr(81 + 4, 74), Pad(c.totals, 74));
  }
}

TEST_F(Report, ARunThatPassesMidnight) {
  RIGHTCOUNT = 20;
  ATTEMPTS = 20;
  // LASTTIME is the smaller reading here, so a plain subtraction would go negative. The 5000
  // hundredths over 20 right answers give 2.50.
  STARTTIME = ClockValue(23, 59, 30, 0);
  LASTTIME = ClockValue(0, 0, 20, 0);  // 50 seconds later
  GRADERPT2();
  const std::string bytes = Printed();
  const std::string header = bytes.substr(1, 452);
  EXPECT_EQ(header.substr(81 + 36, 44), Pad("MARIA, YOU ARE A 3 SECOND GENIUS!", 44));
  EXPECT_EQ(header.substr(2 + 56, 7), "12:00AM");
  const std::string footer = bytes.substr(bytes.size() - 242);
  EXPECT_EQ(footer.substr(81 + 4, 74),
            Pad("You did 20 problems in 50 seconds and answered 20 correctly.", 74));
  EXPECT_EQ(footer.substr(161 + 10, 6), "  2.50");
}

// A whole run timed by the program's clock from NBKWKINI to the answer
// check of the last answer, while the clock jumps on its own part-way.
TEST_F(Report, ElapsedTimeIsTheTimeThatReallyPassed) {
  struct Case {
    const char* what;
    std::int32_t start;   // the clock when the run starts
    std::int32_t before;  // hundredths that pass, then the clock jumps
    std::int32_t jump;
    std::int32_t after;  // hundredths that pass after the jump
    const char* seconds;
    const char* per_right;
  };
  // In the summer time cases 60000 + 30000 hundredths pass, which is 900 seconds or 45.00 for each
  // of 20, and the hour's jump must not count. The last case does keep its jump: 3000 + 300 + 2000
  // is 53 seconds, or 2.65 each.
  const Case cases[] = {
      {"summer time ends: 02:00 reads 01:00", ClockValue(1, 50, 0, 0), 60000, -360000, 30000, "900",
       " 45.00"},
      {"summer time begins: 02:00 reads 03:00", ClockValue(1, 50, 0, 0), 60000, 360000, 30000,
       "900", " 45.00"},
      {"midnight, no jump", ClockValue(23, 59, 30, 0), 3000, 0, 2000, "50", "  2.50"},
      {"a clock set 3 s on: within the slack", ClockValue(9, 0, 0, 0), 3000, 300, 2000, "53",
       "  2.65"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    printer.jobs.clear();
    clock.now = c.start;
    clock.steady = 12345;
    random.script = {4, 3, 3, 1};
    random.next = 0;
    NBKWKINI();
    clock.Advance(c.before);
    // Changes the clock's reading alone and leaves steady as it was, which is what sets a jump
    // apart from time that passes.
    clock.now += c.jump;
    clock.Advance(c.after);
    // The 20th answer, right, ends the run.
    ATTEMPTS = 19;
    RIGHTCOUNT = 19;
    OPERAND1 = 7;
    OPERAND2 = 6;
    PUPILANSWER = "42";
    CHECKANS();
    // Makes sure that the answer really ended the run before its report is judged.
    ASSERT_EQ(DONEFLAG, -1);
    GRADERPT2();
    const std::string footer = Printed().substr(Printed().size() - 242);
    EXPECT_EQ(footer.substr(81 + 4, 74), Pad(std::string("You did 20 problems in ") + c.seconds +
                                                 " seconds and answered 20 correctly.",
                                             74));
    EXPECT_EQ(footer.substr(161 + 10, 6), c.per_right);
    // Without this the next case's report would list this answer too.
    EmptyAnswerLog();
  }
}

TEST_F(Report, CtrlEscEndsThePageAndOtherKeysAreSwallowed) {
  const std::vector<Answered> answers = RightAnswers(10);
  Play(answers);
  LASTTIME = STARTTIME + 1000;
  // Keys typed while printing: 'a' and Enter are swallowed after the first
  // line, Ctrl-Esc after the third ends the report there.
  screen.Keys({'a', keys::kEnter});
  GRADERPT2();
  // Without a Ctrl-Esc every line prints, the tenth too.
  EXPECT_NE(Printed().find("         7   x    9   =  63    "), std::string::npos);
  EXPECT_EQ(screen.keys_left(), 0) << "the keys were swallowed";

  printer.jobs.clear();
  // Ctrl-Esc is waiting before printing starts, yet one line still goes out, since the loop in
  // GRADERPT2 looks at the keys only after printing a line.
  screen.Key(keys::kCtrlEsc);
  GRADERPT2();
  EXPECT_EQ(Printed(), Golden("ended_after_one_line.prn"));
}

TEST_F(Report, TheLogIsLeftAsItWasFound) {
  Play(RightAnswers(5));
  // Makes a record other than the last one current, so that a report which stopped at the log's
  // end would be noticed.
  ReadAnswerByNumber(3);
  const std::int32_t before = AnswerLogCurrentRecord();
  ATTEMPTS = 5;
  GRADERPT2();
  EXPECT_EQ(AnswerLogCurrentRecord(), before);
  // The record buffer must be read again too, not just the position. LoggedRecords comes after
  // this check because it leaves NBK on the last record.
  EXPECT_EQ(NBK.TIME, 3);
  EXPECT_EQ(LoggedRecords().size(), 5u);
}

// ---- real printers ------------------------------------------------------------

TEST_F(Report, APrintCommandRunsOncePerReport) {
  // The command counts its runs and keeps what it read.
  std::unique_ptr<Printer> command =
      MakePrinter("|n=$(cat count 2>/dev/null || echo 0); echo $((n + 1)) > count; cat > out.$n");
  // The command writes count and out.0 by relative name, which works because the fixture made its
  // scratch folder the current directory. The twin is installed again before command is destroyed.
  InstallPrinter(command.get());
  Play(RightAnswers(3));
  LASTTIME = STARTTIME + 600;
  EXPECT_TRUE(GRADERPT2());
  InstallPrinter(&printer);
  EXPECT_EQ(kit::ReadFile("count"), "1\n") << "one job";
  const std::string out = kit::ReadFile("out.0");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.substr(0, 3), "\r\n\r") << "the carriage return, then the header";
  // The 80 bytes for each of three lines are followed by one of the closing band; 39 is what three
  // answers leave of a 42-line page.
  EXPECT_EQ(out.size(), 1 + 452 + 3 * 80 + 1 + 1 + 39 + 242u);
}

TEST_F(Report, KeysAreReadWhileThePrinterIsWaitedFor) {
  // A FIFO that nobody reads until the pupil is asked; Ctrl-Esc typed while
  // the program waits for it ends the report after its first line.
  const std::filesystem::path fifo = dir_ / "printer.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::unique_ptr<Printer> device = MakePrinter(fifo.string());
  device->wait().stall_limit = std::chrono::milliseconds(300);
  InstallPrinter(device.get());
  int keys_left_when_asked = -1;
  int reader = -1;
  InstallDeviceHooks({.ask =
                          [&](std::string_view, int) {
                            // Counted at the moment of asking, because the look at the keys after
                            // the first line would empty the queue anyway and prove nothing about
                            // the wait.
                            keys_left_when_asked = screen.keys_left();
                            // Without O_NONBLOCK this open would block until a writer came, and
                            // the writer is waiting for this hook to return.
                            reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
                            return DeviceChoice::kRetry;
                          },
                      .fatal = {}});
  Play(RightAnswers(10));
  LASTTIME = STARTTIME + 1000;
  screen.Keys({'a', keys::kCtrlEsc});
  EXPECT_TRUE(GRADERPT2());
  InstallPrinter(&printer);
  // The hook refers to locals of this test, so it must be gone before they are.
  InstallDeviceHooks({});
  EXPECT_EQ(keys_left_when_asked, 0) << "the keys typed were read during the wait";
  ASSERT_GE(reader, 0);
  std::string printed;
  char buffer[4096];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) printed.append(buffer, n);
  ::close(reader);
  EXPECT_EQ(printed, Golden("ended_after_one_line.prn"));
}

TEST_F(Report, AFailureNoOneWasAskedAboutLeavesTheRunUnsettled) {
  Play(RightAnswers(2));
  printer.fail_opens = 1;  // and no one to ask
  // With no ask hook the failure stays unsettled and the result is false. Below, the same failure
  // answered with kFail counts as settled, and with no report wanted the printer is not tried.
  EXPECT_FALSE(GRADERPT2());
  InstallDeviceHooks(
      {.ask = [](std::string_view, int) { return DeviceChoice::kFail; }, .fatal = {}});
  printer.fail_opens = 1;
  EXPECT_TRUE(GRADERPT2()) << "the pupil gave it up";
  InstallDeviceHooks({});
  PRINTRPT = "no";
  EXPECT_TRUE(GRADERPT2());
}

}  // namespace
}  // namespace numbrook
