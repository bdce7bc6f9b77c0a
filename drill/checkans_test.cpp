/*
 * Drives CHECKANS through the program's globals and checks what one attempt leaves behind: counts,
 * tones, hint, log record and next problem. The fixture supplies a recording speaker, a settable
 * clock and a scripted random source, so each outcome can be compared exactly. Tests open a
 * screen, set the globals (often through Attempt), run the check, then read the globals, NBK and
 * the logged records. The random script has to follow the order in which the code draws: RANDNUMB,
 * SERIESNUMB, ORDERPICK and, for assorted problems, the operator.
 */
#include "drill/checkans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/answer_log.h"
#include "program/globals.h"
#include "program/program_fixture.h"
#include "services/screen/screen.h"

namespace numbrook {
namespace {

using Played = RecordingSpeaker::Played;

// Both figures are written out again here, not shared with the code, so a change to a tone there
// has to be repeated in these lists. They are compared whole, which also catches an extra or
// misplaced note.
const std::vector<Played> kRight = {{440, 10}, {880, 10}, {1760, 20}};
const std::vector<Played> kWrong = {{2000, 1}, {110, 7}, {9000, 2}, {109, 7}, {2000, 3}, {108, 7},
                                    {9000, 2}, {107, 7}, {2000, 1}, {106, 7}, {9000, 1}, {105, 7},
                                    {2000, 2}, {100, 7}, {2000, 2}, {100, 7}, {2000, 1}};

// A screen for the answer check to select its field on.
constexpr FieldDesc kOneField[] = {{FieldKind::kPlaceholder, 1, 1, {}, nullptr, {}}};
// One field is enough: CHECKANS selects field 1 while attempts remain.
const ScreenDesc kScreen = {.rows = 3,
                            .columns = 10,
                            .top = 1,
                            .left = 1,
                            .colour = 0x3F,
                            .help = "",
                            .boxes = {},
                            .texts = {},
                            .elements = {},
                            .fields = kOneField};

class AnswerCheck : public ProgramTest {
 protected:
  // The base set-up runs first, then the log is opened and reporting turned on so that attempts
  // get recorded. A HOWMANY of 20 lets the twenty cases of the first test run before DONEFLAG is
  // set.
  void SetUp() override {
    ProgramTest::SetUp();
    OpenLog();
    PRINTRPT = "yes";
    HOWMANY = 20;
  }

  // One attempt at `op1 op op2` with `answer` typed; the next problem draws
  // RANDNUMB 3, SERIESNUMB 3, ORDERPICK 1.
  void Attempt(int op1, const char* op, int op2, const char* answer) {
    OPERAND1 = op1;
    OPERAND2 = op2;
    OPSYMBOL = op;
    const std::string sign = op;
    // PROBTYPE has to agree with the sign, because CHECKANS sets OPSYMBOL again from a fixed type
    // before it computes the key.
    PROBTYPE = sign == "+"   ? "addition"
               : sign == "-" ? "subtraction"
               : sign == "x" ? "multiplication"
                             : "division";
    PUPILANSWER = answer;
    // Three draws suffice since a fixed type draws no operator. The script is rewound for each
    // attempt because a right answer uses it up and a wrong one draws nothing.
    random.script = {3, 3, 1};
    random.next = 0;
    CHECKANS();
  }
};

TEST_F(AnswerCheck, JudgesLogsAndSounds) {
  struct Case {
    int op1;
    const char* op;
    int op2;
    const char* typed;
    bool right;
    const char* scrubbed;
    const char* correct;
    const char* hint;  // HINTANSWER after a wrong answer
  };
  // Several rows have a scrubbed text equal to the key and are still wrong, since the verdict goes
  // by the typed text: 1440 is logged as 144 but judged as 1440, and a blank is logged as 0 but is
  // no answer.
  const Case cases[] = {
      {7, "-", 9, "-2", true, "-2", "-2", ""},
      {7, "-", 9, "2", false, "2", "-2", "-2"},
      {0, "x", 5, "     ", false, "0", "0", "0"},
      {9, "/", 4, "2", true, "2", "2", ""},
      {8, "/", 4, "2", true, "2", "2", ""},
      {5, "/", 0, "UnDeF", true, "UnDeF", "undef", ""},
      {5, "/", 0, "0", false, "0", "undef", "undef"},
      {0, "/", 5, "0", true, "0", "0", ""},
      {3, "x", 0, "-0", true, "0", "0", ""},
      // Judged by the value typed, logged by the value stored: a negative zero.
      {3, "x", 0, "-.001", false, "0", "0", "0"},
      {12, "x", 1, " 12", true, "12", "12", ""},
      {12, "x", 1, "12 ", true, "12", "12", ""},
      {12, "+", 0, "+12", true, "12", "12", ""},
      {12, "+", 0, "12.", true, "12", "12", ""},
      {12, "+", 0, "1.2e1", true, "12", "12", ""},
      {12, "+", 0, "12ab", false, "12ab", "12", "12"},
      {12, "+", 0, "1 2", false, "1 2", "12", "12"},
      {7, "x", 1, "007", true, "7", "7", ""},
      {12, "x", 12, "1440", false, "144", "144", "144"},
      {7, "x", 8, "54", false, "54", "56", "56"},
  };
  // The globals carry over from case to case, so ATTEMPTS and the record's TIME must follow this
  // running count.
  int attempt = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.op1) + c.op + std::to_string(c.op2) + " typed '" + c.typed + "'");
    ScreenScope scope = OpenScreen(kScreen);
    speaker.played.clear();
    const double right_before = RIGHTCOUNT;
    Attempt(c.op1, c.op, c.op2, c.typed);
    ++attempt;
    EXPECT_EQ(ATTEMPTS, attempt);
    EXPECT_EQ(RIGHTCOUNT, right_before + (c.right ? 1 : 0));
    EXPECT_EQ(speaker.played, c.right ? kRight : kWrong);
    EXPECT_EQ(NBK.TIME, attempt);
    // After a right answer the operands already belong to the next problem, so the judged one is
    // checked in the record.
    EXPECT_EQ(NBK.FIRSTNUMB, c.op1);
    EXPECT_EQ(NBK.SECONDNUMB, c.op2);
    EXPECT_EQ(NBK.OPERATOR, c.op);
    EXPECT_EQ(NBK.ANSWER, c.typed);
    EXPECT_EQ(NBK.SCRUBDANSWER, c.scrubbed);
    EXPECT_EQ(NBK.CORRECT, c.correct);
    if (c.right) {
      EXPECT_EQ(PUPILANSWER, "");
      EXPECT_EQ(HINTLABEL, "");
      EXPECT_EQ(HINTANSWER, "");
    } else {
      EXPECT_EQ(PUPILANSWER, c.typed) << "the wrong answer stays in the field";
      EXPECT_EQ(HINTLABEL, "HINT:");
      EXPECT_EQ(HINTANSWER, c.hint);
      EXPECT_EQ(OPERAND1, c.op1) << "the same problem stays";
      EXPECT_EQ(OPERAND2, c.op2);
    }
  }
  // Every attempt is in the log, in attempt order, as it was filled in.
  const std::vector<NbkRecord> logged = LoggedRecords();
  // Stops the test on a missing or extra record, as the loop below uses the same index for both
  // lists.
  ASSERT_EQ(logged.size(), std::size(cases));
  for (std::size_t i = 0; i < logged.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(logged[i].TIME, static_cast<double>(i + 1));
    EXPECT_EQ(logged[i].ANSWER, cases[i].typed);
    EXPECT_EQ(logged[i].SCRUBDANSWER, cases[i].scrubbed);
    EXPECT_EQ(logged[i].CORRECT, cases[i].correct);
  }
}

TEST_F(AnswerCheck, RemainderTextIsLoggedWithTheProblem) {
  ScreenScope scope = OpenScreen(kScreen);
  // Set by hand because CHECKANS writes this text only while drawing a following problem. The
  // right answer then has it cleared for the new problem, so finding it in NBK shows that the
  // record was filled earlier.
  REMAINDERTXT = "with remainder 1";
  Attempt(9, "/", 4, "2");
  EXPECT_EQ(NBK.REMAINDEROUT, "with remainder 1");
  const std::vector<NbkRecord> logged = LoggedRecords();
  ASSERT_EQ(logged.size(), 1u);
  // Read back from the log, the 16 characters come with three trailing blanks, which comparing
  // through View() makes visible.
  EXPECT_EQ(logged[0].REMAINDEROUT.View(), "with remainder 1   ");
}

// Each try adds a record and raises ATTEMPTS, but only 42 raises RIGHTCOUNT. The third record must
// still show 7 and 6, although the right answer has drawn a new problem by then.
TEST_F(AnswerCheck, WrongTwiceThenRightGivesThreeRecordsOfOneProblem) {
  ScreenScope scope = OpenScreen(kScreen);
  PROBTYPE = "multiplication";
  Attempt(7, "x", 6, "41");
  Attempt(7, "x", 6, "43");
  Attempt(7, "x", 6, "42");
  EXPECT_EQ(RIGHTCOUNT, 1);
  EXPECT_EQ(ATTEMPTS, 3);
  const std::vector<NbkRecord> logged = LoggedRecords();
  ASSERT_EQ(logged.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(logged[i].TIME, i + 1);
    EXPECT_EQ(logged[i].FIRSTNUMB, 7);
    EXPECT_EQ(logged[i].SECONDNUMB, 6);
  }
}

TEST_F(AnswerCheck, NothingIsLoggedWithoutAReport) {
  ScreenScope scope = OpenScreen(kScreen);
  PRINTRPT = "no ";
  Attempt(7, "x", 6, "42");
  // 7 x 3 is 21, so this attempt is wrong and the hint must appear even though nothing is logged.
  Attempt(7, "x", 3, "20");
  EXPECT_EQ(RIGHTCOUNT, 1);
  EXPECT_EQ(ATTEMPTS, 2);
  EXPECT_EQ(HINTLABEL, "HINT:");
  EXPECT_TRUE(LoggedRecords().empty());
}

TEST_F(AnswerCheck, TheLastAttemptEndsTheRunRightOrWrong) {
  ScreenScope scope = OpenScreen(kScreen);
  // The first attempt makes 19, still below HOWMANY, and leaves DONEFLAG alone; the second makes
  // 20 and sets it, although 5 is wrong for 2 x 3.
  ATTEMPTS = 18;
  Attempt(2, "x", 2, "4");
  EXPECT_EQ(DONEFLAG, 0);
  Attempt(2, "x", 3, "5");
  EXPECT_EQ(ATTEMPTS, 20);
  EXPECT_EQ(DONEFLAG, -1);
}

TEST_F(AnswerCheck, LastTimeIsTheClockOfTheAnswer) {
  ScreenScope scope = OpenScreen(kScreen);
  // The clock is read as the attempt is counted, before any tone plays.
  clock.now = 4321000;
  Attempt(2, "x", 2, "4");
  EXPECT_EQ(LASTTIME, 4321000);
}

TEST_F(AnswerCheck, NextProblemFollowsTheSeriesAndTheOrderPick) {
  ScreenScope scope = OpenScreen(kScreen);
  struct Case {
    const char* series;
    const char* type;
    std::vector<std::int32_t> draws;  // RANDNUMB, SERIESNUMB, ORDERPICK[, operator]
    int op1, op2;
    const char* op;
    const char* remainder_text;
  };
  // In the first row RANDNUMB is 4, the drawn 11 gives way to series 7, and order 1 puts the
  // series number first: 7 x 4. Order 2 swaps them. With series "all" the 11 is kept. In the last
  // row the fourth draw picks division, and 10 / 3 leaves 10 - 3 * 3 = 1.
  const Case cases[] = {
      {"7", "multiplication", {4, 11, 1}, 7, 4, "x", ""},
      {"7", "multiplication", {4, 11, 2}, 4, 7, "x", ""},
      {"all", "addition", {4, 11, 1}, 11, 4, "+", ""},
      {"all", "addition", {4, 11, 2}, 4, 11, "+", ""},
      {"7", "division", {2, 0, 1}, 7, 2, "/", "with remainder 1"},
      {"7", "division", {7, 0, 1}, 7, 7, "/", ""},
      {"3", "assorted", {9, 0, 2, 1}, 9, 3, "+", ""},
      {"3", "assorted", {9, 0, 2, 2}, 9, 3, "-", ""},
      {"3", "assorted", {9, 0, 2, 3}, 9, 3, "x", ""},
      {"3", "assorted", {9, 0, 2, 4}, 9, 3, "/", ""},
      {"3", "assorted", {10, 0, 2, 4}, 10, 3, "/", "with remainder 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.series) + " " + c.type + " " + std::to_string(c.draws[0]));
    SERIES = c.series;
    PROBTYPE = c.type;
    // A fixed type other than division never had a remainder to clear.
    REMAINDERTXT = PROBTYPE == "division" || PROBTYPE == "assorted" ? "with remainder 5" : "";
    OPERAND1 = 2;
    OPERAND2 = 1;
    OPSYMBOL = "x";
    // 2 x 1, 2 / 1 and (assorted keeps the operator) 2 x 1 are 2; 2 + 1 is 3.
    PUPILANSWER = PROBTYPE == "addition" ? "3" : "2";
    random.script = c.draws;
    random.next = 0;
    ATTEMPTS = 0;
    CHECKANS();
    // A wrong answer draws no problem, so the checks below would mean nothing; hence the assertion
    // that ends the test.
    ASSERT_EQ(HINTLABEL, "") << "the answer was meant to be right";
    EXPECT_EQ(random.misses, 0);
    // The whole script must be used: three draws for a fixed type, four for an assorted one.
    EXPECT_EQ(random.next, c.draws.size());
    EXPECT_EQ(OPERAND1, c.op1);
    EXPECT_EQ(OPERAND2, c.op2);
    EXPECT_EQ(OPSYMBOL, c.op);
    EXPECT_EQ(REMAINDERTXT, c.remainder_text);
  }
}

TEST_F(AnswerCheck, TheReportJudgesByTheSameRule) {
  struct Case {
    const char* answer;
    const char* correct;
    bool right;
  };
  // With "undef" expected the comparison is by text, so 0 fails and the case of the letters does
  // not matter; otherwise it is by value, so -0 matches 0 and a leading blank is harmless.
  const Case cases[] = {
      {"     ", "0", false},    {"1440", "144", false}, {"144", "144", true},  {"-0", "0", true},
      {"UNDEF", "undef", true}, {"0", "undef", false},  {"12ab", "12", false}, {" 12", "12", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnswerIsRight(c.answer, c.correct), c.right) << c.answer << " for " << c.correct;
  }
}

}  // namespace
}  // namespace numbrook
