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
#include <string>
#include <vector>

#include "drill/checkans.h"
#include "drill/nbkwkini.h"
#include "program/answer_log.h"
#include "program/globals.h"
#include "program/program_fixture.h"
#include "report/report_pictures.h"
#include "services/printer/printer.h"
#include "services/printer/report.h"
#include "services/screen/keys.h"
#include "testing/kit.h"
#include "values/values.h"

namespace numbrook {
namespace {

// ---- the layout, written out from the report's description ----------------

const std::string kLine(72, '\xC4');

// `text` placed at `column` (from 1) of `line`, which must be long enough.
std::string At(std::string line, int column, const std::string& text) {
  line.replace(column - 1, text.size(), text);
  return line;
}

std::string Header(const std::string& time, const std::string& date, const std::string& name,
                   const std::string& grade, const std::string& congrats,
                   const std::string& problems, const std::string& series) {
  std::string title =
      std::string(15, ' ') + "Quizzlewhumpster 2.2 Performance Report" + std::string(22, ' ');
  title = At(At(title, 57, time), 66, date);
  std::string grade_line = std::string(36, ' ') + "Your Grade is" + std::string(23, ' ');
  grade_line = At(At(grade_line, 51, grade), 57, congrats);
  return "\n\r" + title + "\n\n\r" + At(std::string(80, ' '), 37, name) + "\n\r" + grade_line +
         "\n\n\r" + "    " + kLine + "\n\n\r" +
         At("    You were practicing" + std::string(33, ' '), 25, problems) + "\n\r" +
         At("    involving" + std::string(26, ' '), 15, series) + "\n\r" + std::string(20, ' ') +
         "Your Answers" + "\r\n\n\r";
}

std::string AnswerLine(int first, char op, int second, const std::string& answer,
                       const std::string& remark) {
  std::string line(77, ' ');
  line = At(line, 8, Digits3(first));
  line[13] = op;
  line = At(line, 17, Digits3(second));
  line[22] = '=';
  line = At(line, 26, answer);
  line = At(line, 31, remark.substr(0, 47));
  return line + "\r\n\r";
}

std::string Footer(int lines_used, const std::string& totals, const std::string& secs, int page) {
  std::string seconds_line = std::string(17, ' ') + "seconds were used for each correct answer." +
                             std::string(9, ' ') + "PAGE" + std::string(4, ' ');
  seconds_line = At(At(seconds_line, 11, secs), 74, Digits3(page));
  return "\r" + std::string(42 - lines_used, '\n') + "\n\r" + "    " + kLine + "\n\n\r" +
         At(std::string(78, ' '), 5, totals.substr(0, 74)) + "\n\r" + seconds_line + "\r\n\r\f\r";
}

// Pads to the width of the field the text is stored into.
std::string Pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// ---- the fixture ------------------------------------------------------------

struct Logged {
  int first;
  char op;
  int second;
  const char* answer;   // as typed, 5 characters at most
  const char* correct;  // the expected answer, or "undef"
  const char* remainder = "";
};

class Report : public ProgramTest {
 protected:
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

  // Writes the records as the answer check would, attempt numbers from 1.
  void Log(const std::vector<Logged>& records) {
    int time = 0;
    for (const Logged& r : records) {
      NBK.TIME = ++time;
      NBK.FIRSTNUMB = r.first;
      NBK.OPERATOR = std::string(1, r.op);
      NBK.SECONDNUMB = r.second;
      NBK.ANSWER = r.answer;
      NBK.SCRUBDANSWER = r.answer;
      if (IsNumeric(NBK.ANSWER.View())) {
        DECWORK = NBK.ANSWER;
        NBK.SCRUBDANSWER = DECWORK.AsText();
        if (NBK.SCRUBDANSWER == "-0") NBK.SCRUBDANSWER = "0";
      }
      NBK.CORRECT = r.correct;
      NBK.REMAINDEROUT = r.remainder;
      AppendAnswer();
    }
  }

  // `count` records of 7 x n, all answered right.
  static std::vector<Logged> RightAnswers(int count) {
    static const char* kProducts[] = {"0",  "7",  "14", "21", "28", "35", "42",
                                      "49", "56", "63", "70", "77", "84"};
    std::vector<Logged> records;
    for (int i = 0; i < count; ++i)
      records.push_back({7, 'x', i % 13, kProducts[i % 13], kProducts[i % 13]});
    return records;
  }

  static std::string Lines(const std::vector<Logged>& records, std::size_t from, std::size_t to) {
    std::string bytes;
    for (std::size_t i = from; i < to && i < records.size(); ++i) {
      const Logged& r = records[i];
      const bool right = std::string(r.answer) == r.correct;
      std::string remark =
          right ? " " + std::string(r.remainder)
                : "    the correct answer is " + std::string(r.correct) + " " + r.remainder;
      bytes += AnswerLine(r.first, r.op, r.second, Pad(r.answer, 5), remark);
    }
    return bytes;
  }

  std::string Printed() const { return printer.AllBytes(); }
};

// ---- the cases --------------------------------------------------------------

TEST_F(Report, TheWorkedExample) {
  std::vector<Logged> records = RightAnswers(20);
  records[7] = {7, 'x', 8, "54", "56"};
  Log(records);
  ATTEMPTS = 20;
  RIGHTCOUNT = 19;
  LASTTIME = STARTTIME + 5437;
  GRADERPT2();
  const std::string expected =
      "\r" +
      Header(" 9:04AM", "MAR 14,1993", "MARIA, YOU ARE A 3 SECOND GENIUS!", "95%. ",
             "CONGRATULATIONS!", "20 multiplication problems", "the number 7.") +
      Lines(records, 0, 20) + "\r" +
      Footer(20, "You did 20 problems in 54.37 seconds and answered 19 correctly.", "  2.86", 1);
  EXPECT_EQ(Printed(), expected);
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
    printer.jobs.clear();
    RIGHTCOUNT = c.right;
    HOWMANY = c.howmany;
    ATTEMPTS = c.howmany;
    LASTTIME = STARTTIME + c.hundredths;
    GRADERPT2();
    const std::string bytes = Printed();
    ASSERT_GE(bytes.size(), 1u + 452u);
    const std::string header = bytes.substr(1, 452);
    EXPECT_EQ(header.substr(81 + 36, 44), Pad(c.name, 44));
    EXPECT_EQ(header.substr(163 + 50, 5), c.grade);
    EXPECT_EQ(header.substr(163 + 56, 16), Pad(c.congrats, 16));
    const std::string footer = bytes.substr(bytes.size() - 242);
    EXPECT_EQ(footer.substr(161 + 10, 6), c.secs);
  }
}

TEST_F(Report, LinesForEachKindOfAnswer) {
  const std::vector<Logged> records = {
      {7, '/', 2, "3", "3", "with remainder 1"},
      {7, '/', 2, "4", "3", "with remainder 1"},
      {5, '/', 0, "UNDEF", "undef"},
      {5, '/', 0, "0", "undef"},
      // Counted wrong by the answer check, so marked wrong here too.
      {0, 'x', 5, "", "0"},
      {12, 'x', 12, "1440", "144"},
      {12, 'x', 12, "-0", "144"},
  };
  Log(records);
  ATTEMPTS = 7;
  GRADERPT2();
  const std::string bytes = Printed();
  const std::string lines = bytes.substr(1 + 452, 7 * 80);
  auto line = [&](int i) { return lines.substr(i * 80, 80); };
  EXPECT_EQ(line(0), AnswerLine(7, '/', 2, "3    ", " with remainder 1"));
  EXPECT_EQ(line(1),
            AnswerLine(7, '/', 2, "4    ", "    the correct answer is 3 with remainder 1"));
  EXPECT_EQ(line(2), AnswerLine(5, '/', 0, "UNDEF", " "));
  EXPECT_EQ(line(3), AnswerLine(5, '/', 0, "0    ", "    the correct answer is undef "));
  EXPECT_EQ(line(4), AnswerLine(0, 'x', 5, "     ", "    the correct answer is 0 "));
  EXPECT_EQ(line(5), AnswerLine(12, 'x', 12, "1440 ", "    the correct answer is 144 "));
  EXPECT_EQ(line(6), AnswerLine(12, 'x', 12, "-0   ", "    the correct answer is 144 "));
}

TEST_F(Report, PagesFillerAndPageNumbers) {
  struct Case {
    int answers;
    int pages;
    int last_page_lines;
  };
  const Case cases[] = {{0, 1, 0}, {42, 1, 42}, {43, 2, 1}, {100, 3, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    EmptyAnswerLog();
    printer.jobs.clear();
    const std::vector<Logged> records = RightAnswers(c.answers);
    Log(records);
    HOWMANY = std::max(c.answers, 20);
    ATTEMPTS = c.answers;
    RIGHTCOUNT = c.answers;
    LASTTIME = STARTTIME + 100 * c.answers;
    GRADERPT2();
    const std::string grade = c.answers == 0 ? "0%.  " : "100%.";
    const std::string name = c.answers == 0 ? "MARIA" : "MARIA, YOU ARE A 3 SECOND GENIUS!";
    const std::string header =
        Header(" 9:0" + std::to_string(4 + c.answers * 100 / 6000) + "AM", "MAR 14,1993", name,
               grade, c.answers == 0 ? "" : "CONGRATULATIONS!",
               NumberToText(HOWMANY) + " multiplication problems", "the number 7.");
    const std::string totals = "You did " + std::to_string(c.answers) + " problems in " +
                               std::to_string(c.answers) + " seconds and answered " +
                               std::to_string(c.answers) + " correctly.";
    const std::string secs = c.answers == 0 ? "  0.00" : "  1.00";
    std::string expected = "\r";
    for (int page = 1; page <= c.pages; ++page) {
      const std::size_t from = (page - 1) * 42;
      expected += header + Lines(records, from, from + 42);
      if (page == c.pages) expected += "\r";
      expected += Footer(page == c.pages ? c.last_page_lines : 42, totals, secs, page);
    }
    EXPECT_EQ(Printed(), expected);
    EXPECT_EQ(PAGENUMB, c.pages);
  }
}

TEST_F(Report, NothingAtAllWithoutAReport) {
  Log(RightAnswers(3));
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
    clock.now += c.jump;
    clock.Advance(c.after);
    // The 20th answer, right, ends the run.
    ATTEMPTS = 19;
    RIGHTCOUNT = 19;
    OPERAND1 = 7;
    OPERAND2 = 6;
    PUPILANSWER = "42";
    CHECKANS();
    ASSERT_EQ(DONEFLAG, -1);
    GRADERPT2();
    const std::string footer = Printed().substr(Printed().size() - 242);
    EXPECT_EQ(footer.substr(81 + 4, 74), Pad(std::string("You did 20 problems in ") + c.seconds +
                                                 " seconds and answered 20 correctly.",
                                             74));
    EXPECT_EQ(footer.substr(161 + 10, 6), c.per_right);
    EmptyAnswerLog();
  }
}

TEST_F(Report, CtrlEscEndsThePageAndOtherKeysAreSwallowed) {
  const std::vector<Logged> records = RightAnswers(10);
  Log(records);
  ATTEMPTS = 10;
  RIGHTCOUNT = 10;
  LASTTIME = STARTTIME + 1000;
  // Keys typed while printing: 'a' and Enter are swallowed after the first
  // line, Ctrl-Esc after the third ends the report there.
  screen.Keys({'a', keys::kEnter});
  GRADERPT2();
  // Without a Ctrl-Esc every line prints.
  EXPECT_NE(Printed().find(Lines(records, 9, 10)), std::string::npos);
  EXPECT_EQ(screen.keys_left(), 0) << "the keys were swallowed";

  printer.jobs.clear();
  screen.Key(keys::kCtrlEsc);
  GRADERPT2();
  const std::string expected =
      "\r" +
      Header(" 9:04AM", "MAR 14,1993", "MARIA", "50%. ", "", "20 multiplication problems",
             "the number 7.") +
      Lines(records, 0, 1) +
      Footer(1, "You did 10 problems in 10 seconds and answered 10 correctly.", "  1.00", 1);
  EXPECT_EQ(Printed(), expected);
}

TEST_F(Report, TheLogIsLeftAsItWasFound) {
  Log(RightAnswers(5));
  ReadAnswerByNumber(3);
  const std::int32_t before = AnswerLogCurrentRecord();
  ATTEMPTS = 5;
  GRADERPT2();
  EXPECT_EQ(AnswerLogCurrentRecord(), before);
  EXPECT_EQ(NBK.TIME, 3);
  EXPECT_EQ(LoggedRecords().size(), 5u);
}

// ---- real printers ------------------------------------------------------------

TEST_F(Report, APrintCommandRunsOncePerReport) {
  // The command counts its runs and keeps what it read.
  std::unique_ptr<Printer> command =
      MakePrinter("|n=$(cat count 2>/dev/null || echo 0); echo $((n + 1)) > count; cat > out.$n");
  InstallPrinter(command.get());
  Log(RightAnswers(3));
  ATTEMPTS = 3;
  RIGHTCOUNT = 3;
  LASTTIME = STARTTIME + 600;
  EXPECT_TRUE(GRADERPT2());
  InstallPrinter(&printer);
  EXPECT_EQ(kit::ReadFile("count"), "1\n") << "one job";
  const std::string out = kit::ReadFile("out.0");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.substr(0, 3), "\r\n\r") << "the carriage return, then the header";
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
                          [&](std::string_view) {
                            keys_left_when_asked = screen.keys_left();
                            reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
                            return DeviceChoice::kRetry;
                          },
                      .fatal = {}});
  const std::vector<Logged> records = RightAnswers(10);
  Log(records);
  ATTEMPTS = 10;
  RIGHTCOUNT = 10;
  LASTTIME = STARTTIME + 1000;
  screen.Keys({'a', keys::kCtrlEsc});
  EXPECT_TRUE(GRADERPT2());
  InstallPrinter(&printer);
  InstallDeviceHooks({});
  EXPECT_EQ(keys_left_when_asked, 0) << "the keys typed were read during the wait";
  ASSERT_GE(reader, 0);
  std::string printed;
  char buffer[4096];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) printed.append(buffer, n);
  ::close(reader);
  EXPECT_EQ(printed, "\r" +
                         Header(" 9:04AM", "MAR 14,1993", "MARIA", "50%. ", "",
                                "20 multiplication problems", "the number 7.") +
                         Lines(records, 0, 1) +
                         Footer(1, "You did 10 problems in 10 seconds and answered 10 correctly.",
                                "  1.00", 1));
}

TEST_F(Report, AFailureNoOneWasAskedAboutLeavesTheRunUnsettled) {
  Log(RightAnswers(2));
  ATTEMPTS = 2;
  printer.fail_opens = 1;  // and no one to ask
  EXPECT_FALSE(GRADERPT2());
  InstallDeviceHooks({.ask = [](std::string_view) { return DeviceChoice::kFail; }, .fatal = {}});
  printer.fail_opens = 1;
  EXPECT_TRUE(GRADERPT2()) << "the pupil gave it up";
  InstallDeviceHooks({});
  PRINTRPT = "no";
  EXPECT_TRUE(GRADERPT2());
}

}  // namespace
}  // namespace numbrook
