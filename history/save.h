// Keeping the run just played: the one call the request screen makes
// after the drill, before the answer log is emptied.
//
// Where the history goes is settled once at start (SetHistoryFolder);
// until then, and with "off", nothing is kept. A run with no answer is not
// kept, nor one twice. Writing never stops or changes the run, the report
// or the log: a failure is one line on row 25 and everything goes on as
// before. A run the program is ended in before it was kept (by a signal,
// a stop) is kept by one of the program's ending steps
// (services/platform/ending.h), as a run left early is.
#ifndef NUMBROOK_HISTORY_SAVE_H_
#define NUMBROOK_HISTORY_SAVE_H_

#include <string>

#include "history/store.h"

namespace numbrook {

// `folder` empty: keep nothing. `create_missing`: make the folder (and its
// parents, 0700) when it is not there, as for the pupil's own default
// folder; a folder named with --history is the user's to make. Adds the
// ending step that keeps a run cut short.
void SetHistoryFolder(std::string folder, bool create_missing);

// The runs go to the class record named (class_record.h); one that cannot
// be sent there is kept in the pupil's own `own_folder` (made when missing)
// marked as unsent (outbox.h), and row 25 says kKeptHereLine. Adds the
// ending step that keeps a run cut short.
void SetClassRecord(std::string name, std::string own_folder);

// What row 25 says when a run waits in the pupil's own file.
inline constexpr const char* kKeptHereLine =
    "HISTORY: the class record cannot be reached; kept here, sent later";

// Sends the runs that wait in the pupil's own file to the class record,
// each unmarked once sent, oldest first, stopping at the first that fails;
// how many were sent. Nothing when no class record is set.
int SendUnsentRuns();

// The run the globals and the capture describe, as it is kept.
KeptRun RunToKeep();

// Writes RunToKeep() when a folder is set and the run has an answer.
void SaveRunHistory();

// The line shown on the bottom row (ShowBottomLine) when the history
// could not be written.
std::string HistoryFailureLine(const HistoryStatus& status);

}  // namespace numbrook

#endif  // NUMBROOK_HISTORY_SAVE_H_
