// The printed report of the real program: a scripted pupil does a reporting
// run, and the bytes in the printer file must be the report's layout filled
// in with the answers the pupil gave; a second run appends its own report;
// a PDF printer gets one page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "acceptance/program_driver.h"

namespace numbrook::acceptance {
namespace {

constexpr int kBodyLines = 42;
constexpr std::size_t kHeaderBytes = 452;
constexpr std::size_t kFooterBytes = 242;

// Text stored in a field of width columns: left-aligned, cut or padded.
std::string Field(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// A whole number right-aligned in 3 columns.
std::string ThreeDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%3d", value);
  return text;
}

// The line a report band holds, with its fields put in at 1-based columns.
class Line {
 public:
  explicit Line(std::size_t length) : text_(length, ' ') {}
  Line& At(std::size_t column, std::string_view text) {
    text_.replace(column - 1, text.size(), text);
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// What the report is made of: the run's choices and answers, and the
// values only the clock decides, read back from the printed header and
// totals line.
struct ReportFacts {
  Request request;
  std::vector<Attempt> attempts;
  std::string time;  // as printed, 7 columns
  long elapsed = 0;  // hundredths of a second
  std::string elapsed_text;
};

int RightCount(const ReportFacts& f) {
  int right = 0;
  for (const Attempt& a : f.attempts) right += a.right ? 1 : 0;
  return right;
}

// The report's bytes, from its layout.
std::string ExpectedSample(const ReportFacts& f) {
  const std::string rule(72, '\xC4');
  const int right = RightCount(f);
  // Seconds per right answer, rounded half up at the second decimal, is
  // elapsed / right hundredths: exact in whole numbers.
  long hundredths = right == 0 ? 0 : (2 * f.elapsed + right) / (2 * right);
  bool genius = right > 0 && f.elapsed <= 300L * right && right * 100 >= 95 * kHowMany;
  std::string per_right = "******";
  if (hundredths < 100000) {
    char text[48];
    std::snprintf(text, sizeof text, "%3ld.%02ld", hundredths / 100, hundredths % 100);
    per_right = text;
  }
  // The percent of 20 is always whole.
  int percent = right * 100 / kHowMany;
  std::string name = f.request.name;
  std::string name_line = genius ? Upper(name) + ", YOU ARE A 3 SECOND GENIUS!" : Upper(name);
  std::string series_line = f.request.series == "all" ? "all numbers from 0 to 12."
                                                      : "the number " + f.request.series + ".";

  std::string out = "\r";  // the report of its own that comes first
  out += "\n\r";
  out += Line(76)
             .At(16, "Quizzlewhumpster 2.2 Performance Report")
             .At(57, f.time)
             .At(66, kRunDatePrinted)
             .text();
  out += "\n\n\r";
  out += Line(80).At(37, Field(name_line, 44)).text();
  out += "\n\r";
  out += Line(72)
             .At(37, "Your Grade is")
             .At(51, Field(std::to_string(percent) + "%.", 5))
             .At(57, Field(percent >= 95 ? "CONGRATULATIONS!" : "", 16))
             .text();
  out += "\n\n\r";
  out += "    " + rule;
  out += "\n\n\r";
  out += Line(56)
             .At(5, "You were practicing")
             .At(25, Field("20 " + f.request.type + " problems", 32))
             .text();
  out += "\n\r";
  out += Line(39).At(5, "involving").At(15, Field(series_line, 25)).text();
  out += "\n\r";
  out += std::string(20, ' ') + "Your Answers" + "\r\n\n\r";
  EXPECT_EQ(out.size(), 1 + kHeaderBytes);

  for (const Attempt& a : f.attempts) {
    std::string correct = CorrectAnswer(a.problem);
    std::string remainder = RemainderText(a.problem);
    std::string remark = Lower(a.typed) == correct
                             ? " " + remainder
                             : "    the correct answer is " + correct + " " + remainder;
    out += Line(77)
               .At(8, ThreeDigits(a.problem.first))
               .At(14, std::string(1, a.problem.op))
               .At(17, ThreeDigits(a.problem.second))
               .At(23, "=")
               .At(26, Field(a.typed, 5))
               .At(31, Field(remark, 47))
               .text();
    out += "\r\n\r";
  }
  out += "\r";  // the closing band
  out += "\r" + std::string(kBodyLines - f.attempts.size(), '\n');
  out += "\n\r";
  out += "    " + rule;
  out += "\n\n\r";
  std::string totals = "You did " + std::to_string(f.attempts.size()) + " problems in " +
                       f.elapsed_text + " seconds and answered " + std::to_string(right) +
                       " correctly.";
  out += Line(78).At(5, Field(totals, 74)).text();
  out += "\n\r";
  out += Line(76)
             .At(11, per_right)
             .At(18, "seconds were used for each correct answer.")
             .At(69, "PAGE")
             .At(74, ThreeDigits(1))
             .text();
  out += "\r\n\r\f\r";
  return out;
}

// Reads the clock's values out of one printed report that starts at
// offset; false when they do not have their shapes.
bool ReadClockValues(const std::string& printed, std::size_t offset, ReportFacts* f) {
  if (printed.size() < offset + 1 + kHeaderBytes) return false;
  f->time = printed.substr(offset + 3 + 56, 7);
  EXPECT_TRUE(std::regex_match(f->time, std::regex("( [1-9]|1[0-2]):[0-5][0-9][AP]M")))
      << "time '" << f->time << "'";
  std::smatch m;
  std::string rest = printed.substr(offset);
  if (!std::regex_search(rest, m,
                         std::regex("You did [0-9]+ problems in ([0-9]+(\\.[0-9]{1,2})?)"
                                    " seconds"))) {
    ADD_FAILURE() << "no totals line";
    return false;
  }
  f->elapsed_text = m[1];
  f->elapsed = std::lround(std::stod(f->elapsed_text) * 100);
  return true;
}

// Where two byte strings first part, for a readable failure.
std::string FirstDifference(const std::string& want, const std::string& got) {
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  if (i == want.size() && i == got.size()) return "";
  auto show = [&](const std::string& s) {
    std::string shown;
    for (std::size_t j = i; j < s.size() && j < i + 40; ++j) {
      unsigned char c = static_cast<unsigned char>(s[j]);
      char hex[8];
      std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7f ? "%c" : "<%02x>", c);
      shown += hex;
    }
    return shown;
  };
  return "at byte " + std::to_string(i) + " (of " + std::to_string(want.size()) + " wanted, " +
         std::to_string(got.size()) + " printed)\n wanted: " + show(want) +
         "\nprinted: " + show(got);
}

class ProgramReportTest : public ::testing::Test {
 protected:
  // Answers count attempts (or until left early with Esc), wrong at the
  // attempts listed; returns what was answered. The run ends back on the
  // main menu.
  std::vector<Attempt> Drill(ProgramRun& run, int count, std::vector<int> wrong_at) {
    Pupil pupil(run);
    std::vector<Attempt> attempts;
    int right = 0;
    for (int n = 1; n <= count; ++n) {
      bool wrong = std::find(wrong_at.begin(), wrong_at.end(), n) != wrong_at.end();
      attempts.push_back(pupil.Answer(wrong));
      if (attempts.back().right) ++right;
      if (n == kHowMany) break;
      std::string counted = std::to_string(n), rights = std::to_string(right);
      // A whole frame: the next problem is read from it.
      bool shown = run.WaitForFrame([&](const Screen& s) {
        return WorkScreen::Attempts(s) == counted && WorkScreen::RightAnswers(s) == rights &&
               WorkScreen::HintLabel(s) == (wrong ? "HINT:" : "") &&
               WorkScreen::Answer(s) == (wrong ? attempts.back().typed : "");
      });
      EXPECT_TRUE(shown) << "attempt " << n << "\n" << run.last().Dump();
      if (!shown) return attempts;
    }
    if (count < kHowMany) run.Key("Escape");
    EXPECT_TRUE(run.WaitFor(OnMainMenu)) << run.last().Dump();
    return attempts;
  }

  // The report expected at offset, with the clock's values read from there.
  std::string Expected(const std::string& printed, std::size_t offset, ReportFacts facts) {
    if (!ReadClockValues(printed, offset, &facts))
      return "(no report at " + std::to_string(offset) + ")";
    return ExpectedSample(facts);
  }

  TempDir dir_;
};

TEST_F(ProgramReportTest, ReportHoldsEveryAnswerAndASecondRunAppendsItsOwn) {
  ProgramRun run(dir_, 11);
  ASSERT_TRUE(run.started()) << run.error();
  ASSERT_TRUE(run.WaitFor(OnMainMenu)) << run.last().Dump();
  const std::string printer = dir_.File(ProgramRun::kPrinterFile);

  // 19 of 20 right: the grade that just earns the congratulations.
  ReportFacts first;
  first.request = {"Maria", "multiplication", "7", true};
  ASSERT_TRUE(Pupil(run).Request(first.request, 2, 7, false)) << run.last().Dump();
  first.attempts = Drill(run, kHowMany, {4});
  ASSERT_EQ(first.attempts.size(), static_cast<std::size_t>(kHowMany));
  std::optional<std::string> printed = ReadBytes(printer);
  ASSERT_TRUE(printed.has_value()) << "nothing printed";
  const std::string want_first = Expected(*printed, 0, first);
  EXPECT_EQ(FirstDifference(want_first, *printed), "");

  // Division of all numbers, left with Esc after 5 answers, 2 of them
  // wrong: the lines show the remainders and the corrections, the grade
  // is measured against the 20 asked for.
  ReportFacts second;
  second.request = {"", "division", "all", true};
  ASSERT_TRUE(Pupil(run).Request(second.request, 2, 7, true)) << run.last().Dump();
  second.request.name = "Maria";
  second.attempts = Drill(run, 5, {2, 4});
  ASSERT_EQ(second.attempts.size(), 5u);
  printed = ReadBytes(printer);
  ASSERT_TRUE(printed.has_value());
  EXPECT_EQ(FirstDifference(want_first + Expected(*printed, want_first.size(), second), *printed),
            "");

  ASSERT_TRUE(run.Key("Escape"));
  EXPECT_EQ(run.session().WaitForExit().code, 0);
}

TEST_F(ProgramReportTest, PdfPrinterGetsOnePage) {
  const std::string pdf = dir_.File("report.pdf");
  RunOptions options;
  options.printer = "pdf:" + pdf;
  ProgramRun run(dir_, 3, options);
  ASSERT_TRUE(run.started()) << run.error();
  ASSERT_TRUE(run.WaitFor(OnMainMenu)) << run.last().Dump();
  ASSERT_TRUE(Pupil(run).Request({"Lee", "addition", "all", true}, 2, 7, false))
      << run.last().Dump();
  Drill(run, kHowMany, {});
  ASSERT_TRUE(run.Key("Escape"));
  EXPECT_EQ(run.session().WaitForExit().code, 0);

  std::string command = "pdfinfo '" + pdf + "' 2>&1";
  std::string info;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) info += buffer;
    EXPECT_EQ(pclose(pipe), 0) << info;
  }
  EXPECT_TRUE(std::regex_search(info, std::regex("\nPages: +1\n"))) << info;
}

}  // namespace
}  // namespace numbrook::acceptance
