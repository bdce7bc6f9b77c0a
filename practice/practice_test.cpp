#include "practice/practice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "history/save.h"
#include "history/store.h"
#include "program/program_fixture.h"
#include "services/cells/keys.h"
#include "values/values.h"

namespace numbrook {
namespace {

using keys::kCtrlEsc;
using keys::kEnter;
using keys::kLeft;

class OpeningScreen : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    OpenLog();
    random.script.assign(64, 7);
    SetPracticeDefaults();
  }

  // The grid at this point of the script.
  void Snap(Grid* grid) {
    screen.Call([this, grid] { *grid = screen.screen(); });
  }

  // A pupil on the work screen: answers `count` problems right, typing a
  // problem shown with its answer as shown, and keeps each problem seen.
  // Each answer waits behind a pause: it is typed once the program reads
  // a key, never found by a poll while a tone plays.
  void Answer(int count) {
    screen.Pause().Call([this, count] {
      if (count == 0) return;
      seen.push_back({static_cast<int>(OPERAND1.Value()), static_cast<int>(OPERAND2.Value())});
      shown_with_answer.push_back(HINTLABEL == "HINT:");
      screen.Text(WholeToText(OPERAND1.Value() * OPERAND2.Value())).Key(kEnter);
      Answer(count - 1);
    });
  }

  std::vector<std::pair<int, int>> seen;
  std::vector<bool> shown_with_answer;
};

TEST_F(OpeningScreen, ShowsTheChoicesAndWhatTheRecordHolds) {
  Grid opened;
  Snap(&opened);
  screen.Key(kCtrlEsc);
  EXPECT_FALSE(PracticeOnce({}));
  const std::string login = LoginName();
  EXPECT_EQ(RenderText(opened, 5, 24, 29), "Quizzlewhumpster 2.2 Practice");
  EXPECT_EQ(RenderText(opened, 7, 26, 10), "your name:");
  EXPECT_EQ(Trimmed(RenderText(opened, 7, 37, 15)), login.substr(0, 15))
      << "the login to begin with";
  EXPECT_EQ(Trimmed(RenderText(opened, 9, 37, 15)), "multiplication");
  EXPECT_EQ(Trimmed(RenderText(opened, 12, 50, 7)), "0 to 12");
  EXPECT_EQ(Trimmed(RenderText(opened, 15, 50, 3)), "yes");
  EXPECT_EQ(RenderText(opened, 18, 42, 3), " 30");
  EXPECT_EQ(Trimmed(RenderText(opened, 20, 15, 50)), "To start, each of the 169 facts once.");
  EXPECT_EQ(RenderText(opened, 22, 27, 25), "F1 for help, Esc to quit.");
  EXPECT_EQ(AttrAt(opened, 5, 24), kWhiteOnCyan);
}

// Two sittings on facts 0 to 5: the first places 30 of the 36 facts,
// prints the report and keeps the run as practice; the second, read back
// from the history, places the other 6 before anything else.
TEST_F(OpeningScreen, ASittingIsChosenFromTheRecordAndKeptAsPractice) {
  const std::string folder = dir_.string();
  SetHistoryFolder(folder, false);
  const PracticeSetup setup{.help_file = "", .history_folder = folder, .class_record = ""};
  screen.Key(kEnter).Key(kEnter).Keys({kLeft, kLeft, kEnter}).Key(kEnter).Key(kEnter);
  Answer(30);
  EXPECT_TRUE(PracticeOnce(setup));
  ASSERT_EQ(seen.size(), 30u);
  std::set<std::pair<int, int>> first(seen.begin(), seen.end());
  EXPECT_EQ(first.size(), 30u) << "each fact once";
  for (const auto& [a, b] : seen) EXPECT_TRUE(a <= 5 && b <= 5) << a << " x " << b;
  EXPECT_NE(printer.AllBytes().find("30 multiplication problems"), std::string::npos);

  std::vector<KeptRun> runs;
  ASSERT_TRUE(TEST_ReadHistoryFile(HistoryFile(folder, LoginName()), &runs).ok());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].type, "practice");
  EXPECT_EQ(runs[0].series, "x5");
  EXPECT_EQ(runs[0].attempts, 30);

  Grid again;
  seen.clear();
  Snap(&again);
  screen.Key(kEnter).Key(kEnter).Key(kEnter).Key(kEnter).Key(kEnter);
  Answer(30);
  EXPECT_TRUE(PracticeOnce(setup));
  SetHistoryFolder("", false);
  EXPECT_EQ(Trimmed(RenderText(again, 20, 15, 50)),
            "You know 30 of the 36 facts; 6 not asked yet.");
  ASSERT_GE(seen.size(), 6u);
  std::set<std::pair<int, int>> rest(seen.begin(), seen.begin() + 6);
  for (const auto& fact : rest)
    EXPECT_EQ(first.count(fact), 0u) << fact.first << " x " << fact.second;
  EXPECT_EQ(rest.size(), 6u);
}

}  // namespace
}  // namespace numbrook
