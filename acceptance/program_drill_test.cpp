// Whole drills on the real program: a scripted pupil reads every problem
// from the work screen and answers it, some answers wrong on purpose, and
// checks after each one what the screen shows: the problem, the hint, the
// remainder and the counters. A run ends after exactly its number of
// attempts and goes back to the main menu; the request screen then shows
// the same choices again, and with no report asked for, nothing is printed.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "acceptance/program_driver.h"

namespace numbrook::acceptance {
namespace {

struct DrillCase {
  const char* name;
  const char* type;
  const char* series;
};

void PrintTo(const DrillCase& c, std::ostream* out) { *out << c.name; }

// What a problem on the screen must look like for the run's choices.
void ExpectProblemFits(const Problem& p, const DrillCase& c, const std::string& where) {
  std::string type = c.type;
  if (type == "assorted") {
    EXPECT_NE(std::string("+-x/").find(p.op), std::string::npos) << where;
  } else {
    const char op = type == "addition"         ? '+'
                    : type == "subtraction"    ? '-'
                    : type == "multiplication" ? 'x'
                                               : '/';
    EXPECT_EQ(p.op, op) << where;
  }
  EXPECT_TRUE(p.first >= 0 && p.first <= 12 && p.second >= 0 && p.second <= 12) << where;
  if (std::string(c.series) != "all") {
    int series = std::stoi(c.series);
    EXPECT_TRUE(p.first == series || p.second == series) << where;
  }
}

class ProgramDrillTest : public ::testing::TestWithParam<DrillCase> {
 protected:
  TempDir dir_;
};

TEST_P(ProgramDrillTest, PupilWorksThroughAWholeRun) {
  const DrillCase& c = GetParam();
  // A report left from before must stay as it is: this run asks for none.
  const std::string earlier_report = "an earlier report\r\n";
  WriteBytes(dir_.File(ProgramRun::kPrinterFile), earlier_report);
  ProgramRun run(dir_, 7);
  ASSERT_TRUE(run.started()) << run.error();
  ASSERT_TRUE(run.WaitForFrame(OnMainMenu)) << run.last().Dump();
  Pupil pupil(run);
  const Request request{"Ann", c.type, c.series, false};
  ASSERT_TRUE(pupil.Request(request, Pupil::Index(ProblemTypes(), "multiplication"),
                            Pupil::Index(SeriesItems(), "7"), false))
      << run.last().Dump();

  Screen first = run.last();
  EXPECT_EQ(WorkScreen::PracticeText(first), "20 " + std::string(c.type));
  EXPECT_EQ(WorkScreen::SeriesText(first), std::string(c.series) == "all"
                                               ? "all numbers from 0 to 12."
                                               : "the number " + std::string(c.series) + ".");
  EXPECT_EQ(WorkScreen::RightAnswers(first), "0");
  const std::regex clock("[01][0-9]:[0-5][0-9]:[0-5][0-9]|2[0-3]:[0-5][0-9]:[0-5][0-9]");
  EXPECT_TRUE(std::regex_match(WorkScreen::StartTime(first), clock))
      << WorkScreen::StartTime(first);
  EXPECT_TRUE(std::regex_match(WorkScreen::LastTime(first), clock)) << WorkScreen::LastTime(first);
  Problem opening = *WorkScreen::ReadProblem(first);
  if (std::string(c.series) != "all") {
    EXPECT_EQ(opening.first, std::stoi(c.series))
        << "the series comes first in a run's first problem";
  }
  if (std::string(c.type) == "assorted") {
    EXPECT_EQ(opening.op, '-') << "an assorted run opens with a subtraction";
  }

  const char* undef_spellings[] = {"undef", "UNDEF", "Undef"};
  int right = 0;
  int undefs = 0;
  int remainders = 0;
  bool last_wrong = false;
  for (int n = 1; n <= kHowMany; ++n) {
    Problem p = *WorkScreen::ReadProblem(run.last());
    std::string where = "attempt " + std::to_string(n) + ": " + ToText(p);
    ExpectProblemFits(p, c, where);
    EXPECT_EQ(WorkScreen::Remainder(run.last()), RemainderText(p)) << where;
    if (!RemainderText(p).empty()) ++remainders;
    // Attempts 3, 9 and 15 are answered wrong; a division by zero
    // also gets a 0 the first time.
    bool wrong = !last_wrong && (n % 6 == 3 || (DividesByZero(p) && undefs == 0));
    if (DividesByZero(p) && !wrong) ++undefs;
    Attempt attempt = pupil.Answer(wrong, undef_spellings[undefs % 3]);
    if (attempt.right) ++right;
    last_wrong = wrong;
    if (n == kHowMany) break;

    std::string counted = std::to_string(n);
    std::string rights = std::to_string(right);
    bool shown = run.WaitForFrame([&](const Screen& s) {
      if (WorkScreen::Attempts(s) != counted || WorkScreen::RightAnswers(s) != rights) return false;
      std::optional<Problem> now = WorkScreen::ReadProblem(s);
      if (!now || WorkScreen::Remainder(s) != RemainderText(*now)) return false;
      if (wrong) {
        return WorkScreen::HintLabel(s) == "HINT:" &&
               WorkScreen::HintAnswer(s) == CorrectAnswer(p) &&
               WorkScreen::Answer(s) == attempt.typed && *now == p;
      }
      return WorkScreen::HintLabel(s).empty() && WorkScreen::HintAnswer(s).empty() &&
             WorkScreen::Answer(s).empty();
    });
    ASSERT_TRUE(shown) << where << (wrong ? " answered wrong with " : " answered ") << attempt.typed
                       << "\n"
                       << run.last().Dump();
  }
  // The last attempt ends the run: the request screen closes after it and
  // the main menu is active again on its first item.
  ASSERT_TRUE(run.WaitForFrame([](const Screen& s) {
    return OnMainMenu(s) && s.Cell(10, 27).background == kBlue;
  })) << run.last().Dump();
  if (std::string(c.series) == "0") {
    EXPECT_GT(undefs, 0) << "the run met no division by zero";
  }
  if (std::string(c.type) == "division" && std::string(c.series) == "all") {
    EXPECT_GT(remainders, 0) << "the run met no division with a remainder";
  }

  ASSERT_TRUE(run.Key("Enter"));
  ASSERT_TRUE(run.WaitForFrame(OnRequestScreen)) << run.last().Dump();
  Screen again = run.last();
  EXPECT_EQ(RequestScreen::Name(again), "Ann");
  EXPECT_EQ(RequestScreen::Type(again), c.type);
  EXPECT_EQ(RequestScreen::Series(again), c.series);
  EXPECT_EQ(RequestScreen::Report(again), "no");
  EXPECT_EQ(RequestScreen::Count(again), "20");
  EXPECT_EQ(RequestScreen::Date(again), "01/01/95") << "the date typed for the run is today now";
  ASSERT_TRUE(run.Keys({"Escape", "Escape"}));
  ExitStatus status = run.session().WaitForExit();
  EXPECT_TRUE(status.ended);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(ReadBytes(dir_.File(ProgramRun::kPrinterFile)), earlier_report);
}

// Alt-P (ESC P, which also opens a terminal's reply string) and an answer
// typed faster than the escape delay: the Alt key types nothing, and the
// answer and its Enter count as typed.
TEST(ProgramDrillKeysTest, AnswerTypedQuicklyAfterAltPIsJudged) {
  TempDir dir;
  ProgramRun run(dir, 7);
  ASSERT_TRUE(run.started()) << run.error();
  ASSERT_TRUE(run.WaitForFrame(OnMainMenu)) << run.last().Dump();
  Pupil pupil(run);
  ASSERT_TRUE(pupil.Request({"Ann", "multiplication", "7", false},
                            Pupil::Index(ProblemTypes(), "multiplication"),
                            Pupil::Index(SeriesItems(), "7"), false))
      << run.last().Dump();
  const Problem p = *WorkScreen::ReadProblem(run.last());
  const bool right = CorrectAnswer(p) == "63";
  // One tmux call: the bytes arrive together, as when typed quickly.
  ASSERT_TRUE(run.session().SendBytes("\x1bP63\r"));
  EXPECT_TRUE(run.WaitForFrame([&](const Screen& s) {
    if (WorkScreen::Attempts(s) != "1") return false;
    if (right) return WorkScreen::RightAnswers(s) == "1";
    return WorkScreen::RightAnswers(s) == "0" && WorkScreen::Answer(s) == "63" &&
           WorkScreen::HintLabel(s) == "HINT:";
  })) << ToText(p)
      << " answered 63 after Alt-P\n"
      << run.last().Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ProgramDrillTest,
    ::testing::Values(DrillCase{"AdditionSeries7", "addition", "7"},
                      DrillCase{"SubtractionAll", "subtraction", "all"},
                      DrillCase{"MultiplicationSeries7", "multiplication", "7"},
                      DrillCase{"DivisionAll", "division", "all"},
                      DrillCase{"DivisionSeries0", "division", "0"},
                      DrillCase{"AssortedSeries7", "assorted", "7"},
                      DrillCase{"AssortedAll", "assorted", "all"}),
    [](const ::testing::TestParamInfo<DrillCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace numbrook::acceptance
