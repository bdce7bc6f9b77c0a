#include "drill/domath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drill/problem_source.h"
#include "history/capture.h"
#include "program/program_fixture.h"
#include "services/audio/audio_testing.h"
#include "services/audio/voice.h"
#include "services/cells/keys.h"
#include "services/platform/platform_testing.h"
#include "services/screen/narration.h"
#include "values/values.h"

namespace numbrook {
namespace {

using keys::kCtrlEnter;
using keys::kCtrlEsc;
using keys::kEnter;
using keys::kEsc;
using keys::kF1;
using keys::kUp;

// Screen positions of the work screen's elements (window at row 2, column 14).
constexpr int kProblemRow = 17, kAnswerColumn = 41;

class WorkScreen : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    OpenLog();
    PRINTRPT = "no ";
    HOWMANY = 20;
    SERIES = "7";
    PROBTYPE = "multiplication";
    OPSYMBOL = "x";
    clock.now = ClockValue(9, 5, 30, 0);
  }

  // The grid at this point of the script, into *grid.
  void Snap(Grid* grid) {
    screen.Call([this, grid] { *grid = screen.screen(); });
  }
};

TEST_F(WorkScreen, TheFirstProblemAsDrawn) {
  random.script = {4};  // RANDNUMB
  Grid rows;
  Snap(&rows);
  screen.Key(kEsc);
  DOMATH();
  EXPECT_EQ(RenderText(rows, 4, 14, 52), "║            Quizzlewhumpster 2.2 at Work          ║");
  EXPECT_EQ(RenderText(rows, 6, 14, 52), "║    start time: 09:05:30      time is: 09:05:30   ║");
  EXPECT_EQ(RenderText(rows, 8, 14, 52), "║   You are practicing 20 multiplication           ║");
  EXPECT_EQ(RenderText(rows, 9, 14, 52), "║   problems involving the number 7.               ║");
  EXPECT_EQ(RenderText(rows, 12, 14, 52), "║         right answers:   0   attempts:   0       ║");
  EXPECT_EQ(RenderText(rows, 17, 14, 52), "║      ║      7  x   4  =                    ║     ║");
  EXPECT_EQ(RenderText(rows, 22, 28, 25), "F1 for help, Esc to quit.");
  EXPECT_EQ(AttrAt(rows, 22, 21), 0x33) << "the hidden field";
  EXPECT_EQ(ATTEMPTS, 0) << "Esc before the first answer";
  EXPECT_FALSE(screen.ran_out());
}

TEST_F(WorkScreen, RightWrongAndRemainder) {
  // 7 x 4 answered 28 (right); the next problem draws SERIESNUMB, ORDERPICK 2,
  // then RANDNUMB for the one after: 3 x 7 answered 20 (wrong), then 21.
  random.script = {4, /*right:*/ 3, 0, 2, /*right:*/ 5, 0, 1};
  clock.script = {100, 100, ClockValue(0, 0, 20, 0), 3000, 4000};
  Grid after_right, after_wrong, after_retype;
  screen.Text("28").Key(kEnter);
  Snap(&after_right);
  screen.Text("20").Key(kEnter);
  Snap(&after_wrong);
  screen.Text("21").Key(kEnter);
  Snap(&after_retype);
  screen.Key(kEsc);
  DOMATH();
  EXPECT_EQ(RenderText(after_right, 12, 24, 34), "right answers:   1   attempts:   1");
  EXPECT_EQ(RenderText(after_right, kProblemRow, 26, 20), "  3  x   7  =       ");
  EXPECT_EQ(RenderText(after_right, 6, 54, 8), "00:00:20") << "time is: the clock of the answer";
  EXPECT_EQ(RenderText(after_wrong, 12, 24, 34), "right answers:   1   attempts:   2");
  EXPECT_EQ(RenderText(after_wrong, 16, 48, 5), "HINT:");
  EXPECT_EQ(RenderText(after_wrong, kProblemRow, 26, 28), "  3  x   7  =  20     21    ");
  EXPECT_EQ(RenderText(after_retype, 12, 24, 34), "right answers:   2   attempts:   3");
  EXPECT_EQ(RenderText(after_retype, 16, 48, 5), "     ") << "the hint goes after a right answer";
  EXPECT_EQ(RenderText(after_retype, kProblemRow, 26, 20), "  7  x   5  =       ");
}

TEST_F(WorkScreen, DivisionShowsTheRemainderUnderTheAnswer) {
  PROBTYPE = "division";
  OPSYMBOL = "/";
  random.script = {2};  // 7 / 2
  Grid rows;
  Snap(&rows);
  screen.Key(kEsc);
  DOMATH();
  EXPECT_EQ(RenderText(rows, kProblemRow, 26, 10), "  7  /   2");
  EXPECT_EQ(RenderText(rows, 18, 41, 18), "with remainder 1  ");
}

TEST_F(WorkScreen, EscUpAndHelpInTheAnswerField) {
  random.script = {4};
  Grid after_esc, after_up, before_help, after_help;
  screen.Text("2").Key(kEsc);  // restores the blank answer, stays
  Snap(&after_esc);
  screen.Text("3").Key(kUp);  // restores and cycles back to the answer field
  Snap(&after_up);
  screen.Text("27");
  Snap(&before_help);
  screen.Key(kF1).Key(kEsc);
  Snap(&after_help);
  screen.Key(kEsc).Key(kEsc);  // the first restores, the second leaves
  DOMATH();
  EXPECT_FALSE(screen.ran_out()) << "two Escs left the screen";
  EXPECT_EQ(RenderText(after_esc, kProblemRow, kAnswerColumn, 5), "     ");
  EXPECT_EQ(RenderText(after_up, kProblemRow, kAnswerColumn, 5), "     ");
  EXPECT_EQ(RenderText(before_help, kProblemRow, kAnswerColumn, 5), "27   ");
  EXPECT_EQ(after_help, before_help) << "help gives back the screen and the typed text";
  EXPECT_EQ(ATTEMPTS, 0);
}

TEST_F(WorkScreen, CtrlEscLeavesWithoutJudging) {
  random.script = {4};
  screen.Text("28").Key(kCtrlEsc);
  DOMATH();
  EXPECT_EQ(ATTEMPTS, 0);
  EXPECT_EQ(PUPILANSWER, "") << "the typed text was not taken";
  EXPECT_FALSE(screen.ran_out());
}

TEST_F(WorkScreen, TheRunEndsAfterExactlyHowManyAttempts) {
  // Every later draw is the low end: 7 x 0 after the first problem.
  random.script = {0};
  int attempts_shown = -1;
  for (int i = 0; i < 19; ++i) screen.Text("0").Key(kEnter);
  screen.Call([&] { attempts_shown = std::stoi(RenderText(screen.screen(), 12, 55, 3)); });
  screen.Text("5").Key(kEnter);  // the 20th, wrong
  DOMATH();
  EXPECT_FALSE(screen.ran_out());
  EXPECT_EQ(screen.keys_left(), 0);
  EXPECT_EQ(ATTEMPTS, 20);
  EXPECT_EQ(RIGHTCOUNT, 19);
  EXPECT_EQ(DONEFLAG, -1);
  EXPECT_EQ(attempts_shown, 19);
  EXPECT_EQ(std::stoi(RenderText(screen.screen(), 12, 55, 3)), 19)
      << "the screen is not updated for the last answer";
}

// The screen is not drawn again after the last answer, so a display that
// says things is told that the run ended, and its counts, as it leaves.
TEST_F(WorkScreen, TheRunsEndIsToldWithItsFinalCounts) {
  struct Case {
    const char* label;
    std::vector<std::string> answers;  // each typed, then Enter
    int leave;                         // the key after them, or kNone
    std::string last_line;
  };
  std::vector<std::string> twenty(19, "0");
  twenty.push_back("5");
  const Case cases[] = {
      {"left before the first answer", {}, kEsc, "Run ended. Right answers: 0, attempts: 0."},
      {"left after a right and a wrong answer",
       {"0", "1"},
       kEsc,
       "Run ended. Right answers: 1, attempts: 2."},
      {"left with Ctrl-Esc", {"0"}, kCtrlEsc, "Run ended. Right answers: 1, attempts: 1."},
      {"complete", twenty, keys::kNone, "Run ended. Right answers: 19, attempts: 20."},
  };
  RecordingNarrator narrator;
  InstallNarrator(&narrator);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    random.script = {0};  // 7 x 0, and every later draw 0
    narrator.lines.clear();
    for (const std::string& answer : c.answers) screen.Text(answer).Key(kEnter);
    if (c.leave != keys::kNone) screen.Key(c.leave);
    DOMATH();
    EXPECT_FALSE(screen.ran_out());
    EXPECT_EQ(narrator.lines.empty() ? "" : narrator.lines.back(), c.last_line);
  }
  InstallNarrator(nullptr);
}

TEST_F(WorkScreen, CtrlEnterAnswersTheRestOfTheRunWithWhatStandsInTheField) {
  PRINTRPT = "yes";
  random.script = {4};  // 7 x 4; every later draw 0: 7 x 0
  screen.Text("28").Key(kCtrlEnter);
  DOMATH();
  EXPECT_EQ(ATTEMPTS, 20);
  EXPECT_EQ(RIGHTCOUNT, 1) << "a blank answer is never right, even for 0";
  EXPECT_FALSE(screen.ran_out());
  const std::vector<NbkRecord> logged = LoggedRecords();
  ASSERT_EQ(logged.size(), 20u);
  EXPECT_EQ(logged[0].ANSWER, "28");
  EXPECT_EQ(logged[1].ANSWER, "");
  EXPECT_EQ(logged[19].ANSWER, "");
}

TEST_F(WorkScreen, AnAutoAnsweredRunIsSeenMovingAtThePaceOfItsTones) {
  random.script = {4};  // 7 x 4, then 7 x 0 answered blank: wrong every time
  std::vector<int> attempts_at_tone;
  speaker.on_tone = [&] {
    const int shown = std::stoi(RenderText(screen.screen(), 12, 55, 3));
    if (attempts_at_tone.empty() || attempts_at_tone.back() != shown) {
      attempts_at_tone.push_back(shown);
    }
  };
  screen.Text("28").Key(kCtrlEnter);
  const std::size_t frames_before = screen.presents().size();
  DOMATH();
  ASSERT_EQ(ATTEMPTS, 20);
  // Each attempt's tones sound under the counters of the attempt before it.
  std::vector<int> expected;
  for (int n = 0; n < 20; ++n) expected.push_back(n);
  EXPECT_EQ(attempts_at_tone, expected);
  // One frame for each attempt, and one before the first key.
  // A frame for each of the three keys read, then one for each attempt.
  EXPECT_EQ(screen.presents().size() - frames_before, 3u + 20u);
}

std::int64_t g_monotonic_ms = 0;

// The run is captured for its history as the pupil plays it: each attempt
// as the answer check logged and judged it, whether a hint was showing,
// and the milliseconds from the problem before the pupil to Enter.
TEST_F(WorkScreen, EachAnswerIsCapturedWithItsHintAndTime) {
  TEST_SetMonotonicClock([] { return g_monotonic_ms; });
  g_monotonic_ms = 10000;
  random.script = {4, /*right:*/ 3, 0, 2, /*right:*/ 5, 0, 1};
  screen.Call([] { g_monotonic_ms += 1500; });
  screen.Text("28").Key(kEnter);
  screen.Call([] { g_monotonic_ms += 4200; });
  screen.Text("20").Key(kEnter);
  screen.Call([] { g_monotonic_ms += 800; });
  screen.Text("21").Key(kEnter);  // the first key typed replaces the wrong answer
  screen.Key(kEsc);
  DOMATH();
  TEST_SetMonotonicClock(nullptr);
  const CapturedRun& run = CapturedRunSoFar();
  ASSERT_EQ(run.answers.size(), 3u);
  struct Want {
    int attempt, first;
    const char* op;
    int second;
    const char* answer;
    const char* correct;
    bool right, after_hint;
    std::int64_t ms;
  } const want[] = {
      {1, 7, "x", 4, "28", "28", true, false, 1500},
      {2, 3, "x", 7, "20", "21", false, false, 4200},
      {3, 3, "x", 7, "21", "21", true, true, 800},
  };
  for (int i = 0; i < 3; ++i) {
    const CapturedAnswer& got = run.answers[i];
    EXPECT_EQ(got.attempt, want[i].attempt) << i;
    EXPECT_EQ(got.first, want[i].first) << i;
    EXPECT_EQ(got.op, want[i].op) << i;
    EXPECT_EQ(got.second, want[i].second) << i;
    EXPECT_EQ(got.answer, want[i].answer) << i;
    EXPECT_EQ(got.correct, want[i].correct) << i;
    EXPECT_EQ(got.right, want[i].right) << i;
    EXPECT_EQ(got.after_hint, want[i].after_hint) << i;
    EXPECT_EQ(got.ms, want[i].ms) << i;
  }
  EXPECT_EQ(RIGHTCOUNT, 2) << "the capture judged as the answer check counted";
}

// What the pupil hears: the voice is told each new problem and hint, and
// is cut by the answer.
TEST_F(WorkScreen, EachProblemAndHintIsSaidAndCutByTheAnswer) {
  RecordingVoice voice;
  InstallVoice(&voice);
  // 7 x 4 answered 28 (right), then 3 x 7 answered 20 (wrong), then 21.
  random.script = {4, /*right:*/ 3, 0, 2, /*right:*/ 5, 0, 1};
  screen.Text("28").Key(kEnter);
  screen.Text("20").Key(kEnter);
  screen.Text("21").Key(kEnter);
  screen.Key(kEsc);
  DOMATH();
  const std::vector<std::string> want = {
      "seven times four",
      "<hush>",
      "three times seven",
      "<hush>",
      "Not yet. Three times seven is twenty-one.",
      "<hush>",
      "seven times five",
      "<hush>",  // the pupil leaves: nothing runs on past the work screen
  };
  InstallVoice(nullptr);
  EXPECT_EQ(voice.said, want);
}

TEST_F(WorkScreen, AVoiceThatCannotSpeakSaysSoOnceOnRow25) {
  class Mute final : public Voice {
   public:
    bool Say(std::string_view, std::string* error) override {
      *error = "speech needs libespeak-ng1: not found";
      return false;
    }
    void Hush() override {}
  } mute;
  InstallVoice(&mute);
  random.script = {4, 3, 0, 2};
  Grid after_first, after_second;
  Snap(&after_first);
  screen.Text("28").Key(kEnter);
  Snap(&after_second);
  screen.Key(kEsc);
  DOMATH();
  InstallVoice(nullptr);
  // On the bottom row, centred as every bottom-row message.
  EXPECT_EQ(RenderText(after_first, 25, 1, 80),
            Centred("speech needs libespeak-ng1: not found", 80));
  EXPECT_EQ(RenderText(after_second, 17, 26, 20), "  3  x   7  =       ") << "the drill goes on";
  EXPECT_EQ(ATTEMPTS, 1);
}

}  // namespace
}  // namespace numbrook

namespace numbrook {
namespace {

// A source that hands out its script and keeps what it was told.
class ScriptedSource final : public ProblemSource {
 public:
  explicit ScriptedSource(std::vector<SourcedProblem> script) : script_(std::move(script)) {}
  SourcedProblem Next() override { return script_.at(next_++); }
  void Answered(const SourcedAttempt& attempt) override { told.push_back(attempt); }
  std::string Focus() const override { return "the numbers 0 to 9."; }

  std::vector<SourcedAttempt> told;

 private:
  std::vector<SourcedProblem> script_;
  std::size_t next_ = 0;
};

// The run's problems from an installed source: the first, and each after
// a right answer; one with its answer showing as the hint shows it; a
// miss keeps the problem with its hint, as ever; the source told of every
// attempt. Division's remainder and undef as the drill shows them.
TEST_F(WorkScreen, AnInstalledSourceGivesTheProblems) {
  random.script = {4};
  ScriptedSource source({{'x', 7, 8, true}, {'x', 3, 4, false}, {'x', 9, 9, false}});
  InstallProblemSource(&source);
  RecordingNarrator narrator;
  InstallNarrator(&narrator);
  RecordingVoice voice;
  InstallVoice(&voice);
  Grid shown, after_shown, after_wrong, after_retype;
  Snap(&shown);
  screen.Text("56").Key(kEnter);
  Snap(&after_shown);
  screen.Text("11").Key(kEnter);
  Snap(&after_wrong);
  screen.Text("12").Key(kEnter);
  Snap(&after_retype);
  screen.Key(kEsc);
  DOMATH();
  InstallVoice(nullptr);
  InstallNarrator(nullptr);
  InstallProblemSource(nullptr);
  ASSERT_FALSE(voice.said.empty());
  EXPECT_EQ(voice.said[0], "Seven times eight is fifty-six. Type fifty-six.");
  EXPECT_EQ(RenderText(shown, 9, 14, 52), "║   problems involving the numbers 0 to 9.         ║");
  EXPECT_EQ(RenderText(shown, 16, 48, 5), "HINT:");
  EXPECT_EQ(RenderText(shown, kProblemRow, 26, 28), "  7  x   8  =         56    ");
  EXPECT_EQ(RenderText(after_shown, kProblemRow, 26, 28), "  3  x   4  =               ");
  EXPECT_EQ(RenderText(after_shown, 12, 24, 34), "right answers:   1   attempts:   1");
  EXPECT_EQ(RenderText(after_wrong, kProblemRow, 26, 28), "  3  x   4  =  11     12    ");
  EXPECT_EQ(RenderText(after_retype, kProblemRow, 26, 20), "  9  x   9  =       ");
  ASSERT_EQ(source.told.size(), 3u);
  EXPECT_TRUE(source.told[0].right && source.told[0].after_hint);
  EXPECT_TRUE(!source.told[1].right && !source.told[1].after_hint);
  EXPECT_TRUE(source.told[2].right && source.told[2].after_hint);
  EXPECT_NE(std::find(narrator.lines.begin(), narrator.lines.end(), "New: 7 x 8 is 56. Type 56."),
            narrator.lines.end());
  const std::vector<CapturedAnswer>& kept = CapturedRunSoFar().answers;
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].first * 100 + kept[0].second, 708);
  EXPECT_TRUE(kept[0].after_hint) << "no first try: the answer was showing";

  PROBTYPE = "division";
  OPSYMBOL = "/";
  ScriptedSource division({{'/', 9, 4, false}, {'/', 5, 0, true}});
  InstallProblemSource(&division);
  Grid remainder, undef;
  Snap(&remainder);
  screen.Text("2").Key(kEnter);
  Snap(&undef);
  screen.Key(kEsc);
  DOMATH();
  InstallProblemSource(nullptr);
  EXPECT_EQ(RenderText(remainder, 18, 41, 18), "with remainder 1  ");
  EXPECT_EQ(RenderText(undef, kProblemRow, 26, 28), "  5  /   0  =         undef ");
}

}  // namespace
}  // namespace numbrook
