/*
 * Runs the preparation of a drill run against scripted random draws and clock readings, then reads
 * the result back from the globals. Each case first fills those globals with leftovers of an
 * earlier run, so a field that the preparation forgets to clear shows up as a failure.
 */
#include "drill/nbkwkini.h"

#include <gtest/gtest.h>

#include "program/globals.h"
#include "program/program_fixture.h"

namespace numbrook {
namespace {

using RunInitialisation = ProgramTest;

TEST_F(RunInitialisation, SetsUpTheFirstProblemFromTheSeries) {
  struct Case {
    const char* series;
    const char* op;
    std::vector<std::int32_t> draws;  // RANDNUMB, then the series number for "all"
    int operand1, operand2;
    double decwork;
    int remainder;
    const char* remainder_text;
    int first_remainder;  // -1: left as it was
  };
  // Dividing 7 by 0 expects a quotient of 0 and no remainder text, so the zero divisor passes
  // through the same path as an even division.
  const Case cases[] = {
      {"12", "x", {5}, 12, 5, 0, 0, "", -1},
      {"all", "+", {4, 9}, 9, 4, 0, 0, "", -1},
      {"7", "/", {2}, 7, 2, 3.5, 3, "with remainder 1", 1},
      {"12", "/", {4}, 12, 4, 3, 3, "", -1},
      {"7", "/", {0}, 7, 0, 0, 0, "", -1},
      {"0", "/", {5}, 0, 5, 0, 0, "", -1},
      {"11", "/", {3}, 11, 3, 3.67, 3, "with remainder 2", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.series) + " " + c.op);
    TEST_ResetGlobals();
    SERIES = c.series;
    OPSYMBOL = c.op;
    // No remainder can be -1, so finding it afterwards proves the field was not written.
    FIRSTREMAINDER = -1;
    DECWORK = 0;
    REMAINDER = 0;
    RIGHTCOUNT = 5;
    ATTEMPTS = 9;
    DONEFLAG = -1;
    PUPILANSWER = "12";
    HINTANSWER = "56";
    HINTLABEL = "HINT:";
    REMAINDERTXT = "with remainder 4";
    random.script = c.draws;
    random.next = 0;
    // Two different readings show that the start time takes the first stamp and the last time the
    // second.
    clock.script = {5000, 5001};
    NBKWKINI();
    EXPECT_EQ(random.misses, 0);
    // A numeric series must use one draw and "all" two, with none left over.
    EXPECT_EQ(random.next, c.draws.size());
    EXPECT_EQ(OPERAND1, c.operand1);
    EXPECT_EQ(OPERAND2, c.operand2);
    EXPECT_EQ(SERIESNUMB, c.operand1);
    EXPECT_EQ(RANDNUMB, c.operand2);
    EXPECT_DOUBLE_EQ(DECWORK, c.decwork);
    EXPECT_EQ(REMAINDER, c.remainder);
    EXPECT_EQ(REMAINDERTXT, c.remainder_text);
    EXPECT_EQ(FIRSTREMAINDER, c.first_remainder);
    EXPECT_EQ(STARTTIME, 5000);
    EXPECT_EQ(LASTTIME, 5001);
    EXPECT_EQ(RIGHTCOUNT, 0);
    EXPECT_EQ(ATTEMPTS, 0);
    EXPECT_EQ(DONEFLAG, 0);
    EXPECT_EQ(PUPILANSWER, "");
    EXPECT_EQ(HINTANSWER, "");
    EXPECT_EQ(HINTLABEL, "");
    EXPECT_EQ(OPSYMBOL, c.op) << "the run initialisation never changes the operator";
  }
}

}  // namespace
}  // namespace numbrook
