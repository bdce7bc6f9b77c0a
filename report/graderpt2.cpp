#include "report/graderpt2.h"

#include <cstdint>
#include <string>

#include "drill/checkans.h"
#include "program/answer_log.h"
#include "program/globals.h"
#include "program/run_figures.h"
#include "report/report_pictures.h"
#include "services/cells/keys.h"
#include "services/printer/bands.h"
#include "services/screen/screen.h"
#include "values/product.h"
#include "values/values.h"

namespace numbrook {
namespace {

constexpr int kPageLength = 42;
constexpr char kLine = '\xC4';  // ─

// The report's bands and the fields the procedure stores into.
struct Bands {
  Band header;
  Band answer;
  Band closing;
  Band footer;

  Band::FieldId REPORTTIME, REPORTDATE, NAMELINE, GRADETEXT, CONGRATS, PROBLEMSLINE, SERIESLINE;
  Band::FieldId EQUALSMARK, REMARK;
  Band::FieldId TOTALSLINE, SECSPERRIGHT;

  Bands() {
    header.Put("\n\r").Blanks(15).Put(kProductTitle).Put(" Performance Report").Blanks(22);
    REPORTTIME = header.Field(57, 7);
    REPORTDATE = header.Field(66, 11);
    header.Put("\n\n\r").Blanks(80);
    NAMELINE = header.Field(37, 44);
    header.Put("\n\r").Blanks(36).Put("Your Grade is").Blanks(23);
    GRADETEXT = header.Field(51, 5);
    CONGRATS = header.Field(57, 16);
    header.Put("\n\n\r").Blanks(4).Repeat(kLine, 72);
    header.Put("\n\n\r").Blanks(4).Put("You were practicing").Blanks(33);
    PROBLEMSLINE = header.Field(25, 32);
    header.Put("\n\r").Blanks(4).Put("involving").Blanks(26);
    SERIESLINE = header.Field(15, 25);
    header.Put("\n\r").Blanks(20).Put("Your Answers").Put("\r\n\n\r");

    answer.Blanks(77);
    answer.Fill(answer.Field(8, 3), [] { return Digits3(NBK.FIRSTNUMB); });
    answer.Fill(answer.Field(14, 1), [] { return NBK.OPERATOR.Str(); });
    answer.Fill(answer.Field(17, 3), [] { return Digits3(NBK.SECONDNUMB); });
    EQUALSMARK = answer.Field(23, 1);
    answer.Fill(answer.Field(26, 5), [] { return NBK.ANSWER.Str(); });
    REMARK = answer.Field(31, 47);
    answer.Put("\r\n\r");

    closing.Put("\r");

    footer.Put("\n\r").Blanks(4).Repeat(kLine, 72).Put("\n\n\r").Blanks(78);
    TOTALSLINE = footer.Field(5, 74);
    footer.Put("\n\r").Blanks(17).Put("seconds were used for each correct answer.").Blanks(9);
    footer.Put("PAGE").Blanks(4);
    SECSPERRIGHT = footer.Field(11, 6);
    footer.Fill(footer.Field(74, 3), [] { return Digits3(PAGENUMB); });
    footer.Put("\r\n\r\f\r");
  }
};

// Reads the next answer into the record buffer and marks its line; sets
// EOFFLAG after the last one.
void ReadNext(Bands& bands, std::int32_t& EOFFLAG) {
  if (AnswerLogAtEnd()) {
    EOFFLAG = 1;
    return;
  }
  ReadNextAnswer();
  bands.answer.Set(bands.EQUALSMARK, "=");
  // Each line is judged as the answer was counted, by the typed answer.
  if (AnswerIsRight(NBK.ANSWER.View(), NBK.CORRECT.View())) {
    bands.answer.Set(bands.REMARK, " " + Trimmed(NBK.REMAINDEROUT.View()));
  } else {
    bands.answer.Set(bands.REMARK, "    the correct answer is " +
                                       Trimmed(Lower(NBK.CORRECT.View())) + " " +
                                       Trimmed(NBK.REMAINDEROUT.View()));
  }
}

void ComputeHeaderAndFooter(Bands& bands) {
  bands.header.Set(bands.REPORTTIME, ClockTime7(LASTTIME));
  bands.header.Set(bands.REPORTDATE, CalendarDate11(RUNDATE));
  const std::int32_t elapsed = RunElapsed();
  const double seconds_per_right = SecondsPerRight(elapsed, RIGHTCOUNT);
  const double percent = GradePercent(RIGHTCOUNT, HOWMANY);
  if (seconds_per_right <= 3 && percent >= 95) {
    bands.header.Set(bands.NAMELINE,
                     Upper(Trimmed(PUPILNAME.View())) + ", YOU ARE A 3 SECOND GENIUS!");
  } else {
    bands.header.Set(bands.NAMELINE, Upper(PUPILNAME.View()));
  }
  const Text<5> GRADETEXT = GradeText(percent);
  bands.header.Set(bands.GRADETEXT, GRADETEXT.View());
  bands.header.Set(bands.CONGRATS, TextToNumber(GRADETEXT.View()) >= 95 ? "CONGRATULATIONS!" : "");
  bands.header.Set(bands.PROBLEMSLINE,
                   NumberToText(HOWMANY) + " " + Trimmed(PROBTYPE.View()) + " problems");
  if (IsNumeric(SERIES.View())) {
    bands.header.Set(bands.SERIESLINE, "the number " + Trimmed(SERIES.View()) + ".");
  } else {
    bands.header.Set(bands.SERIESLINE, "all numbers from 0 to 12.");
  }
  bands.footer.Set(bands.TOTALSLINE, "You did " + NumberToText(ATTEMPTS) + " problems in " +
                                         NumberToText(elapsed / 100.0) + " seconds and answered " +
                                         NumberToText(RIGHTCOUNT) + " correctly.");
  bands.footer.Set(bands.SECSPERRIGHT, TwoDecimals6(seconds_per_right));
}

// Swallows the keys typed while printing; true when one was Ctrl-Esc.
bool AbortRequested() {
  for (int key = KeyWaiting(); key != keys::kNone; key = KeyWaiting()) {
    if (key == keys::kCtrlEsc) return true;
  }
  return false;
}

void RestoreCurrentRecord(std::int32_t SAVEDPTR) {
  if (SAVEDPTR != 0) ReadAnswerByNumber(SAVEDPTR);
}

}  // namespace

bool GRADERPT2() {
  std::int32_t EOFFLAG = 0;
  if (PRINTRPT == "no") return true;
  const std::int32_t SAVEDPTR = AnswerLogCurrentRecord();
  ClearAnswerRecordToLowest();
  // Both reports below are one job: a print command runs once for them. The
  // keyboard is read while the printer is waited for, so a Ctrl-Esc typed
  // then still ends the report after the line being printed.
  bool abort_typed = false;
  PrintJob job;
  job.WhileWaiting([&abort_typed] { abort_typed = AbortRequested() || abort_typed; });
  {
    // The carriage goes back to column 1 first: a report of one band, that
    // one byte.
    Band carriage_return;
    carriage_return.Put("\r");
    BandPrinter lone({}, PAGENUMB, LINENUMB, job);
    lone.Open();
    lone.Print(carriage_return);
    lone.Close();
  }
  StartAnswerKeyOrder();
  Bands bands;
  ReadNext(bands, EOFFLAG);
  ComputeHeaderAndFooter(bands);
  BandPrinter report({&bands.header, &bands.footer, kPageLength}, PAGENUMB, LINENUMB, job);
  report.Open();
  while (EOFFLAG == 0) {
    report.Print(bands.answer);
    if (AbortRequested() || abort_typed) break;
    ReadNext(bands, EOFFLAG);
  }
  if (EOFFLAG != 0) {
    report.Print(bands.closing);
    // Keys typed during the last line are swallowed; a Ctrl-Esc among them
    // ends the report exactly as its end does.
    AbortRequested();
  }
  report.Close();
  const bool settled = job.End();
  RestoreCurrentRecord(SAVEDPTR);
  return settled;
}

}  // namespace numbrook
