// `numbrook history`: what the teacher reads out of a record of runs.
//
// The record is a RecordSource (history/record.h), for a folder every
// LOGIN.sqlite in it (history/folder_record.h). What cannot be read is
// named on the error stream in one line each, and the rest is still shown;
// the output is written as the record is read, so nothing of the class is
// held in memory but the fact grids. What is shown:
//   summary           one line a pupil of the roster (teacher/summary.h)
//   weeks             each pupil's fluent facts week by week
//   runs (default)    a table of runs, newest first, in 80 columns
//   csv               the same runs as CSV
//   answers + csv     one CSV row per answer
//   facts             each operation's 13 x 13 grid of facts, of the pupil
//                     asked for, else of the class; on a printer one page
//                     per pupil and the class on the last page; the
//                     class's counts how many pupils are in each state
//                     and ranks the weakest facts
//   a pupil's page    `pupil` and `printer` without another view: one page
//                     for the pupil or a parent (teacher/pupil_page.h)
// `pupil` picks one login or a name typed on the request screen (any
// case); `since` and `until` ("YYYY-MM-DD", days of the local calendar)
// leave out the runs that started, by the real time, before the one day or
// after the other; `as_of` leaves out those after its day. A `pupil` that
// is neither a login of the record's roster nor a name typed in any run is
// one line and the status kExitFailure, whatever the view. Times are shown in the local time zone:
// `started` in the CSVs is the real time with its offset from UTC, `clock` the clock the pupil's
// machine showed (what the request screen and the report had).
#ifndef NUMBROOK_TEACHER_COMMAND_H_
#define NUMBROOK_TEACHER_COMMAND_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "history/record.h"
#include "program/exit_status.h"
#include "teacher/facts_page.h"

namespace numbrook {

struct HistoryQuery {
  std::string folder;
  std::string pupil;
  std::string since;
  std::string until;
  bool csv = false;
  bool answers = false;
  bool facts = false;
  bool pairs = false;   // --facts: a fact and its turnaround as one
  std::string printer;  // empty: the terminal
  // The class summary (teacher/summary.h), as CSV with `csv`; the
  // progress of the last `weeks` weeks when not 0.
  bool summary = false;
  int weeks = 0;
  // "YYYY-MM-DD": every view as it stood at the end of that day; empty:
  // now.
  std::string as_of;
};

// Runs the command; the result goes to `out`, problems to `err`. Colour
// only when asked (the caller knows whether `out` is a terminal). The exit
// status: kExitSuccess, or kExitFailure when something could not be read or
// the printing failed.
// `query.folder` is the history folder read.
int RunHistoryCommand(const HistoryQuery& query, std::FILE* out, std::FILE* err, bool colour);
// The same from any record; `query.folder` is not used.
int RunHistoryCommand(const HistoryQuery& query, RecordSource& record, std::FILE* out,
                      std::FILE* err, bool colour);

// The filter of a query; false with *error set when a date is not one.
bool QueryFilter(const HistoryQuery& query, RecordFilter* filter, std::string* error);

// One cell of the CSVs: control bytes escaped (\xHH), a text that a
// spreadsheet would take for a formula led by ', quoted where it must be.
std::string CsvField(const std::string& text);

// `text` in `width` columns of a table: cut, or filled with blanks after
// it (Fit); led by blanks, never cut (Right).
std::string Fit(std::string text, std::size_t width);
std::string Right(const std::string& text, std::size_t width);

// A run's real time in the local time zone, "2026-12-23T09:15:00+01:00",
// from its started_utc; a text that is no such time is given back as it is.
std::string LocalTime(const std::string& started_utc);

// Every pupil's facts page (by login, sorted), then the class's; the
// problems met reading the record go to *problems, one line each.
std::vector<FactsPage> FactsPages(const HistoryQuery& query, RecordSource& record,
                                  std::vector<std::string>* problems);

}  // namespace numbrook

#endif  // NUMBROOK_TEACHER_COMMAND_H_
