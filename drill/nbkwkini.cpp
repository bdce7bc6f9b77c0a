/*
 * Builds a run's opening state in the globals; the second operand is drawn before any random
 * series number, so scripted draws must come in that order.
 */
#include "drill/nbkwkini.h"

#include <string>

#include "program/globals.h"
#include "services/platform/clock.h"
#include "services/platform/random.h"
#include "values/values.h"

namespace numbrook {

void NBKWKINI() {
  RANDNUMB = Random(0, 12);
  start_stamp = StampClock();
  STARTTIME = start_stamp->reading;
  last_stamp = StampClock();
  LASTTIME = last_stamp->reading;
  RIGHTCOUNT = 0;
  ATTEMPTS = 0;
  DONEFLAG = 0;
  PUPILANSWER = "";
  HINTANSWER = "";
  HINTLABEL = "";
  SERIESNUMB = SERIES;
  if (!IsNumeric(SERIES.View())) SERIESNUMB = Random(0, 12);
  OPERAND1 = SERIESNUMB;
  OPERAND2 = RANDNUMB;
  REMAINDERTXT = "";
  if (OPSYMBOL == "/") {
    // Divide rounds, so the remainder comes from whole numbers: 11 / 3 gives 3.67, whole part 3,
    // and 11 - 3 * 3 leaves 2.
    DECWORK = Divide(OPERAND1, OPERAND2);
    REMAINDER = WholePart(DECWORK);
    if (REMAINDER != DECWORK) {
      FIRSTREMAINDER = OPERAND1 - REMAINDER * OPERAND2;
      REMAINDERTXT = "with remainder " + WholeToText(FIRSTREMAINDER);
    }
  }
}

}  // namespace numbrook
