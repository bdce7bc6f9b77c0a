/*
 * Holds the variables the procedures share and works out a run's length from two of them and their
 * clock stamps. For tests, a table of pointers and a parallel list of start-up texts let the reset
 * put the values back. A variable left out of the table would keep its value across resets.
 */
#include "program/globals.h"

#include <string>
#include <vector>

namespace numbrook {

Long RUNDATE;
Long RUNCLOCK;
Short PAGENUMB;
Short LINENUMB;
Decimal<3, 0> SERIESNUMB = 10;
Text<3> SERIES{"7"};
Decimal<3, 0> HOWMANY = 20;
Decimal<3, 0> RANDNUMB;
Long STARTTIME;
Long LASTTIME;
Decimal<3, 0> RIGHTCOUNT;
Decimal<5, 0> ANSWERKEY;
Text<15> PROBTYPE{"multiplication"};
Text<1> OPSYMBOL;
Text<5> PUPILANSWER;
Decimal<3, 0> ATTEMPTS;
Decimal<3, 0> DONEFLAG;
Text<15> PUPILNAME;
Text<5> HINTLABEL;
Text<3> PRINTRPT;
Text<5> HINTANSWER;
Decimal<7, 2> ORDERPICK;
Long OPERAND1;
Long OPERAND2;
Decimal<5, 2> DECWORK;
Short FIRSTREMAINDER;
Text<18> REMAINDERTXT;
Long REMAINDER;

std::optional<ClockStamp> start_stamp;
std::optional<ClockStamp> last_stamp;

std::int32_t RunElapsed() {
  std::optional<std::int64_t> steady;
  // With STARTTIME 500 but a start stamp reading 400, steady stays empty and the two clock
  // readings alone decide.
  if (start_stamp && last_stamp && start_stamp->reading == STARTTIME &&
      last_stamp->reading == LASTTIME) {
    steady = last_stamp->steady - start_stamp->steady;
  }
  return ElapsedHundredths(STARTTIME, LASTTIME, steady);
}

namespace {

// Every variable above, and its initial value as stored, taken once before
// anything runs; the test-only reset stores them back.
Variable* const kAll[] = {
    &RUNDATE,     &RUNCLOCK,  &PAGENUMB, &LINENUMB,   &SERIESNUMB,     &SERIES,       &HOWMANY,
    &RANDNUMB,    &STARTTIME, &LASTTIME, &RIGHTCOUNT, &ANSWERKEY,      &PROBTYPE,     &OPSYMBOL,
    &PUPILANSWER, &ATTEMPTS,  &DONEFLAG, &PUPILNAME,  &HINTLABEL,      &PRINTRPT,     &HINTANSWER,
    &ORDERPICK,   &OPERAND1,  &OPERAND2, &DECWORK,    &FIRSTREMAINDER, &REMAINDERTXT, &REMAINDER,
};

// Dynamic initialisation within one file follows definition order, so this must stay below the
// variables to capture their initial values.
const std::vector<std::string> kInitial = [] {
  std::vector<std::string> values;
  for (const Variable* variable : kAll) values.push_back(variable->AsText());
  return values;
}();

}  // namespace

void TEST_ResetGlobals() {
  for (std::size_t i = 0; i < std::size(kAll); ++i) kAll[i]->StoreText(kInitial[i]);
  // A stamp kept with reading 0 would match the reset STARTTIME and bring in an old steady count.
  start_stamp.reset();
  last_stamp.reset();
}

}  // namespace numbrook
