/*
 * Carries out one attempt on the shared globals: CHECKANS works out the key from the current
 * operands, fills the NBK record, then judges the typed answer through AnswerIsRight. A wrong
 * answer leaves the problem in place with a hint; a right one goes on to NextProblem, which
 * overwrites the operands and may replace the operator and remainder text. The record is therefore
 * filled first, and a caller that needs the judged problem afterwards has to read it from NBK.
 */
#include "drill/checkans.h"

#include <string>

#include "program/answer_log.h"
#include "program/globals.h"
#include "services/audio/speaker.h"
#include "services/platform/clock.h"
#include "services/platform/random.h"
#include "services/screen/screen.h"
#include "values/values.h"

namespace numbrook {
namespace {

struct Note {
  int frequency;
  int duration;
};

// A rising three-tone figure.
constexpr Note kRightTones[] = {{440, 10}, {880, 10}, {1760, 20}};

// A falling low buzz (110 down to 100 Hz, silent below 100) broken by short
// high clicks.
constexpr Note kWrongTones[] = {
    {2000, 1}, {110, 7}, {9000, 2}, {109, 7}, {2000, 3}, {108, 7},
    {9000, 2}, {107, 7}, {2000, 1}, {106, 7}, {9000, 1}, {105, 7},
    {2000, 2}, {100, 7}, {2000, 2}, {100, 7}, {2000, 1},
};

template <std::size_t N>
void Play(const Note (&notes)[N]) {
  for (const Note& note : notes) Tone(note.frequency, note.duration);
}

bool DivisionByZero() { return OPERAND2 == 0 && OPSYMBOL == "/"; }

// Draws the problem that follows a right answer.
void NextProblem() {
  SERIESNUMB = Random(0, 12);
  ORDERPICK = Random(1, 2);
  // A numeric SERIES replaces the number just drawn, but the draw is used up all the same: with
  // SERIES 7, a drawn 11 is dropped.
  if (IsNumeric(SERIES.View())) SERIESNUMB = SERIES;
  if (ORDERPICK == 1) {
    OPERAND1 = SERIESNUMB;
    OPERAND2 = RANDNUMB;
  } else {
    OPERAND1 = RANDNUMB;
    OPERAND2 = SERIESNUMB;
  }
  if (PROBTYPE == "assorted") OPSYMBOL = Random(1, 4);
  // An operator sign reads as 0, so with a fixed type nothing changes here.
  const double drawn = TextToNumber(OPSYMBOL.View());
  if (drawn == 1) {
    OPSYMBOL = "+";
    REMAINDERTXT = "";
  } else if (drawn == 2) {
    OPSYMBOL = "-";
    REMAINDERTXT = "";
  } else if (drawn == 3) {
    OPSYMBOL = "x";
    REMAINDERTXT = "";
  } else if (drawn == 4) {
    OPSYMBOL = "/";
  }
  if (OPSYMBOL == "/") {
    REMAINDERTXT = "";
    // 7 / 2 gives 3.5, whose whole part 3 differs, so the remainder is 7 - 3 * 2 = 1; 7 / 7 gives
    // a whole 1 and the text stays empty.
    DECWORK = Divide(OPERAND1, OPERAND2);
    REMAINDER = WholePart(DECWORK);
    if (REMAINDER != DECWORK) {
      REMAINDER = OPERAND1 - REMAINDER * OPERAND2;
      REMAINDERTXT = "with remainder " + WholeToText(REMAINDER);
    }
  }
}

}  // namespace

bool AnswerIsRight(std::string_view answer, std::string_view correct) {
  if (TextsEqual(correct, "undef")) return TextsEqual(Lower(answer), "undef");
  // A blank passes as numeric with the value 0, so TextIsTrue is what keeps an empty field from
  // being right when 0 is expected.
  return IsNumeric(answer) && TextIsTrue(answer) && TextToNumber(answer) == TextToNumber(correct);
}

void CHECKANS() {
  // An assorted run matches none of these and keeps the sign that NextProblem drew.
  if (PROBTYPE == "addition") {
    OPSYMBOL = "+";
  } else if (PROBTYPE == "subtraction") {
    OPSYMBOL = "-";
  } else if (PROBTYPE == "multiplication") {
    OPSYMBOL = "x";
  } else if (PROBTYPE == "division") {
    OPSYMBOL = "/";
  }

  if (OPSYMBOL == "-") {
    ANSWERKEY = OPERAND1 - OPERAND2;
  } else if (OPSYMBOL == "+") {
    ANSWERKEY = OPERAND1 + OPERAND2;
  } else if (OPSYMBOL == "x") {
    ANSWERKEY = OPERAND1 * OPERAND2;
  } else if (OPSYMBOL == "/") {
    // The key is the whole quotient alone: 9 / 4 expects 2.
    ANSWERKEY = WholePart(Divide(OPERAND1, OPERAND2));
  }

  ATTEMPTS = ATTEMPTS + 1;
  last_stamp = StampClock();
  LASTTIME = last_stamp->reading;
  if (ATTEMPTS < HOWMANY) {
    SelectField(1);
  } else {
    DONEFLAG = -1;
  }

  NBK.TIME = ATTEMPTS;
  NBK.FIRSTNUMB = OPERAND1;
  NBK.SECONDNUMB = OPERAND2;
  NBK.OPERATOR = OPSYMBOL;
  NBK.ANSWER = PUPILANSWER;
  NBK.SCRUBDANSWER = PUPILANSWER;
  NBK.REMAINDEROUT = REMAINDERTXT;
  // The scrubbed text is for the record only; the verdict below goes by the answer as typed.
  if (IsNumeric(PUPILANSWER.View())) {
    DECWORK = PUPILANSWER;
    NBK.SCRUBDANSWER = DECWORK.AsText();
  }
  if (NBK.SCRUBDANSWER == "-0") NBK.SCRUBDANSWER = "0";
  NBK.CORRECT = ANSWERKEY.AsText();
  if (DivisionByZero()) NBK.CORRECT = "undef";
  // A refused duplicate is simply not logged.
  if (PRINTRPT == "yes") AppendAnswer();

  if (AnswerIsRight(PUPILANSWER.View(), NBK.CORRECT.View())) {
    PUPILANSWER = "";
    HINTANSWER = "";
    RIGHTCOUNT = RIGHTCOUNT + 1;
    // Has to come before NextProblem, which uses RANDNUMB as one of the operands.
    RANDNUMB = Random(0, 12);
    Play(kRightTones);
    HINTLABEL = "";
    NextProblem();
  } else {
    HINTLABEL = "HINT:";
    HINTANSWER = ANSWERKEY.AsText();
    if (DivisionByZero()) HINTANSWER = "undef";
    Play(kWrongTones);
  }
}

}  // namespace numbrook
