/*
 * Defines the program-wide variables and their starting values; they live as long as the process,
 * so a value stays until something assigns it again.
 */
#include "shell/globals.h"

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

// Assigns each variable above by name, so a new one needs a line here too, or its value carries
// over from one test to the next. The four with initializers repeat those values.
void TEST_ResetGlobals() {
  RUNDATE = 0;
  RUNCLOCK = 0;
  PAGENUMB = 0;
  LINENUMB = 0;
  SERIESNUMB = 10;
  SERIES = "7";
  HOWMANY = 20;
  RANDNUMB = 0;
  STARTTIME = 0;
  LASTTIME = 0;
  RIGHTCOUNT = 0;
  ANSWERKEY = 0;
  PROBTYPE = "multiplication";
  OPSYMBOL = "";
  PUPILANSWER = "";
  ATTEMPTS = 0;
  DONEFLAG = 0;
  PUPILNAME = "";
  HINTLABEL = "";
  PRINTRPT = "";
  HINTANSWER = "";
  ORDERPICK = 0;
  OPERAND1 = 0;
  OPERAND2 = 0;
  DECWORK = 0;
  FIRSTREMAINDER = 0;
  REMAINDERTXT = "";
  REMAINDER = 0;
}

}  // namespace numbrook
