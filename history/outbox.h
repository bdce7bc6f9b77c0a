// The runs a pupil's program kept in the pupil's own history file because
// the class record could not be reached (or refused them), until they are
// sent: the file's `unsent` table names them (store.h).
//
// Sending goes run by run: a run is unmarked only once the record has taken
// it, and the record keeps a run sent twice once (by its UUID), so a run is
// neither lost nor doubled, whatever stops the program in between.
#ifndef NUMBROOK_HISTORY_OUTBOX_H_
#define NUMBROOK_HISTORY_OUTBOX_H_

#include <string>
#include <vector>

#include "history/store.h"

namespace numbrook {

// The runs of the login's file in `folder` marked as unsent, oldest first,
// each with its answers; none when the file is not there.
HistoryStatus UnsentRuns(const std::string& folder, const std::string& login,
                         std::vector<KeptRun>* runs);

// Takes the mark off a run the record now holds.
HistoryStatus MarkSent(const std::string& folder, const std::string& login,
                       const std::string& uuid);

}  // namespace numbrook

#endif  // NUMBROOK_HISTORY_OUTBOX_H_
