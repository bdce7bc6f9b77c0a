// `numbrook practice` on the real program in tmux: the opening screen, a
// whole sitting on the work screen read and answered by a scripted pupil
// (one answer wrong, its hint, the answer typed), the report printed, the
// run kept in the history as practice, and the next opening screen telling
// what the record now holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "acceptance/program_driver.h"

namespace numbrook::acceptance {
namespace {

bool OnPracticeScreen(const Screen& s) {
  return s.Text(5, 24, 29) == "Quizzlewhumpster 2.2 Practice";
}

std::string RecordLine(const Screen& s) { return s.Trimmed(20, 15, 50); }

std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST(ProgramPractice, AWholeSittingInTmuxIsReportedAndKeptAsPractice) {
  TempDir dir;
  const std::string history = dir.File("history");
  ASSERT_EQ(mkdir(history.c_str(), 0700), 0);
  RunOptions options;
  options.command = "practice";
  options.extra_args = {"--history=" + history};
  ProgramRun run(dir, 11, options);
  ASSERT_TRUE(run.started()) << run.error();
  ASSERT_TRUE(run.WaitForFrame([](const Screen& s) {
    return OnPracticeScreen(s) && RecordLine(s) == "To start, each of the 169 facts once.";
  })) << run.last().Dump();
  // The name as it stands, multiplication, facts 0 to 5, a report, 30.
  run.Key("Enter");
  run.Key("Enter");
  run.Keys({"Left", "Left", "Enter"});
  run.Key("Enter");
  run.Key("Enter");
  ASSERT_TRUE(run.WaitForFrame([](const Screen& s) {
    return OnWorkScreen(s) && WorkScreen::PracticeText(s) == "30 multiplication" &&
           WorkScreen::SeriesText(s) == "the numbers 0 to 5." &&
           WorkScreen::ReadProblem(s).has_value();
  })) << run.last().Dump();

  Pupil pupil(run);
  std::set<std::pair<int, int>> asked;
  int right = 0;
  for (int n = 1; n <= 30; ++n) {
    const Problem problem = *WorkScreen::ReadProblem(run.last());
    EXPECT_EQ(problem.op, 'x');
    EXPECT_TRUE(problem.first <= 5 && problem.second <= 5) << ToText(problem);
    EXPECT_EQ(WorkScreen::HintLabel(run.last()), "") << "a placement shows no answer";
    EXPECT_TRUE(asked.insert({problem.first, problem.second}).second)
        << "twice: " << ToText(problem);
    const bool wrong = n == 4;
    pupil.Answer(wrong);
    right += !wrong;
    if (n == 30) break;
    const std::string attempts = std::to_string(n);
    ASSERT_TRUE(run.WaitForFrame([&](const Screen& s) {
      return WorkScreen::Attempts(s) == attempts && WorkScreen::ReadProblem(s).has_value() &&
             (!wrong || WorkScreen::HintAnswer(s) == CorrectAnswer(problem));
    })) << run.last().Dump();
    if (!wrong) continue;
    run.TypeThen(CorrectAnswer(problem), "Enter");  // the hint, typed
    ++right;
    ++n;
    const std::string counted = std::to_string(n);
    ASSERT_TRUE(run.WaitForFrame([&](const Screen& s) {
      return WorkScreen::Attempts(s) == counted && WorkScreen::HintLabel(s).empty() &&
             WorkScreen::ReadProblem(s).has_value();
    })) << run.last().Dump();
  }
  // 29 facts asked, one of them missed: the record knows 28 (fewer if an
  // answer took the pupil more than 3 s), 7 unasked.
  const std::regex after("You know ([0-9]+) of the 36 facts; 7 not asked yet\\.");
  std::string told;
  std::smatch known;
  ASSERT_TRUE(run.WaitForFrame([&](const Screen& s) {
    told = RecordLine(s);
    return OnPracticeScreen(s) && std::regex_match(told, known, after);
  })) << run.last().Dump();
  EXPECT_LE(std::stoi(known[1]), 28);
  run.Key("Escape");
  EXPECT_EQ(run.session().WaitForExit().code, 0) << run.last().Dump();

  const std::optional<std::string> report = ReadBytes(dir.File(ProgramRun::kPrinterFile));
  ASSERT_TRUE(report.has_value()) << "nothing printed";
  EXPECT_NE(report->find("You were practicing 30 multiplication problems"), std::string::npos)
      << *report;
  EXPECT_NE(report->find("the correct answer is"), std::string::npos);

  const std::string csv =
      CommandOutput(std::string(kNumbrookPath) + " history --csv --history=" + history);
  std::istringstream lines(csv);
  std::string header, line;
  std::getline(lines, header);
  std::getline(lines, line);
  EXPECT_NE(line.find(",practice,x5,30,30," + std::to_string(right) + ","), std::string::npos)
      << csv;
}

}  // namespace
}  // namespace numbrook::acceptance
