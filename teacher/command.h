// `numbrook history`: what the teacher reads out of a history folder.
//
// Every LOGIN.sqlite of the folder is read (read-only; a file that cannot
// be read is named on the error stream in one line and the others are
// still read). What is shown:
//   runs (default)    a table of runs, newest first, in 80 columns
//   csv               the same runs as CSV
//   answers + csv     one CSV row per answer
//   facts             each operation's 13 x 13 grid of facts, of the pupil
//                     asked for, else of the class; on a printer one page
//                     per pupil and the class on the last page
// `pupil` picks one login (its file) or a name typed on the request screen
// (any case); `since` ("YYYY-MM-DD") leaves out earlier runs.
#ifndef NUMBROOK_TEACHER_COMMAND_H_
#define NUMBROOK_TEACHER_COMMAND_H_

#include <cstdio>
#include <string>
#include <vector>

#include "history/store.h"
#include "program/exit_status.h"
#include "teacher/facts_page.h"

namespace numbrook {

struct HistoryQuery {
  std::string folder;
  std::string pupil;
  std::string since;
  bool csv = false;
  bool answers = false;
  bool facts = false;
  std::string printer;  // empty: the terminal
};

// Runs the command; the result goes to `out`, problems to `err`. Colour
// only when asked (the caller knows whether `out` is a terminal). The exit
// status: kExitSuccess, or kExitFailure when something could not be read or
// the printing failed.
int RunHistoryCommand(const HistoryQuery& query, std::FILE* out, std::FILE* err, bool colour);

// The pieces, for tests and benchmarks.
std::string RunsTable(const std::vector<KeptRun>& runs);
std::string RunsCsv(const std::vector<KeptRun>& runs);
// One cell of the CSVs: control bytes escaped (\xHH), a text that a
// spreadsheet would take for a formula led by ', quoted where it must be.
std::string CsvField(const std::string& text);
std::string AnswersCsv(const std::vector<KeptRun>& runs);

// Every pupil's facts page (by login, sorted), then the class's; the
// problems met reading the folder go to *problems, one line each.
std::vector<FactsPage> FactsPages(const HistoryQuery& query, std::vector<std::string>* problems);

}  // namespace numbrook

#endif  // NUMBROOK_TEACHER_COMMAND_H_
