// The program's shared state: every variable that outlives a procedure.
//
// The procedures take no parameters and return no values; they talk to
// each other only through these variables, addressed by name. Each gets its
// initial value once, when the program starts, and nothing resets them as
// a block: the choices made on the request screen are still there the next
// time it opens. Nothing here is saved to disk.
//
// Declared in this order, with these kinds and initial values; the record
// buffer of the answer log is global too (program/answer_log.h).
#ifndef NUMBROOK_PROGRAM_GLOBALS_H_
#define NUMBROOK_PROGRAM_GLOBALS_H_

#include <cstdint>
#include <optional>

#include "services/platform/clock.h"
#include "values/values.h"

namespace numbrook {

extern Long RUNDATE;              // 0: day number of the run, printed on the report
extern Long RUNCLOCK;             // 0: clock reading of the run
extern Short PAGENUMB;            // 0: report page counter
extern Short LINENUMB;            // 0: report line counter; also an invisible work-screen field
extern Decimal<3, 0> SERIESNUMB;  // 10: series operand of the current problem
extern Text<3> SERIES;            // "7": "0" to "12" or "all"
extern Decimal<3, 0> HOWMANY;     // 20: answers that make up a run
extern Decimal<3, 0> RANDNUMB;    // 0: random operand of the current problem
extern Long STARTTIME;            // 0: clock reading at the start of the run
extern Long LASTTIME;             // 0: clock reading at the latest answer
extern Decimal<3, 0> RIGHTCOUNT;  // 0: right answers in the run
extern Decimal<5, 0> ANSWERKEY;   // 0: expected answer of the current problem
extern Text<15> PROBTYPE;         // "multiplication"
extern Text<1> OPSYMBOL;          // blank: "+", "-", "x" or "/"
extern Text<5> PUPILANSWER;       // blank: the answer as typed
extern Decimal<3, 0> ATTEMPTS;    // 0: answers given so far, right or wrong
extern Decimal<3, 0> DONEFLAG;    // 0: -1 once ATTEMPTS reached HOWMANY
extern Text<15> PUPILNAME;        // blank
extern Text<5> HINTLABEL;         // blank: "HINT:" while a hint shows
extern Text<3> PRINTRPT;          // blank: "yes" or "no "
extern Text<5> HINTANSWER;        // blank: the correct answer after a wrong one
extern Decimal<7, 2> ORDERPICK;   // 0.00: 1 puts the series number first, 2 second
extern Long OPERAND1;             // 0
extern Long OPERAND2;             // 0
extern Decimal<5, 2> DECWORK;     // 0.00: quotient, or the typed answer's number
extern Short FIRSTREMAINDER;      // 0: remainder of a run's first division problem
extern Text<18> REMAINDERTXT;     // blank: "with remainder " and the remainder
extern Long REMAINDER;            // 0: whole quotient, then the remainder

// Not among the procedures' variables: the clock stamps (services/platform/
// clock.h) that STARTTIME and LASTTIME were last taken from, each a reading
// with the steady count read beside it. Empty until a run starts.
extern std::optional<ClockStamp> start_stamp;
extern std::optional<ClockStamp> last_stamp;

// The hundredths from STARTTIME to LASTTIME (ElapsedHundredths): a run that
// passes midnight gains a day, and when the clock jumped during the run
// (summer time ending or beginning) the steady counts give the time that
// really passed. The stamps count only while STARTTIME and LASTTIME still
// hold their readings.
std::int32_t RunElapsed();

// Test-only: every variable back to its initial value, the stamps empty. The program itself
// never does this.
void TEST_ResetGlobals();

}  // namespace numbrook

#endif  // NUMBROOK_PROGRAM_GLOBALS_H_
