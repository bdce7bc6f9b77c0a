// A pupil's own record of attempts, read for their next practice sitting.
//
// Every attempt of every run in LOGIN.sqlite (history/store.h), oldest run
// first (by the real time it started), each run with its real time and
// its type, each attempt with its fact, whether it was right, whether the
// answer was showing, and its time. Read-only: nothing is changed or made
// beside the file, and a file that is not there is an empty record. What
// is read is bounded (kMostRecordedAttempts, the newest kept), so a file
// grown past any real year of practice costs no more than that.
//
// The same record of a pupil whose runs go to a class record
// (class_record.h) is read from the server, as ReadClassFactRecord says.
//
// Failures are values: the status says why the file could not be read,
// and the record is then empty.
#ifndef NUMBROOK_HISTORY_FACT_RECORD_H_
#define NUMBROOK_HISTORY_FACT_RECORD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "history/class_record.h"
#include "history/store.h"

namespace numbrook {

inline constexpr int kMostRecordedAttempts = 200000;

struct RecordedAttempt {
  char op = 'x';
  int first = 0;
  int second = 0;
  bool right = false;
  bool after_hint = false;
  std::int64_t ms = 0;
};

struct RecordedRun {
  std::int64_t started_utc = 0;  // seconds since 1970
  std::string id;                // the run's UUID; empty from a file
  std::string type;              // "multiplication", ..., "practice"
  std::vector<RecordedAttempt> attempts;
};

HistoryStatus ReadFactRecord(const std::string& path, std::vector<RecordedRun>* runs);

// What `record` holds of the login it is connected as (session_user: a
// pupil reads only their own), in the same order and with the same bound.
HistoryStatus ReadFactRecord(ClassRecord& record, std::vector<RecordedRun>* runs);

// The record of a pupil whose runs go to the class record `name`: the
// server's, with the runs of the login's own file in `own_folder` that
// wait to be sent (outbox.h), each run once, in the same order and with the
// same bound. When the server cannot be reached or read, the own file's
// runs alone (those kept there while it could not be reached) and the
// status says why the server was not read; the record is then not empty
// when the file holds runs.
HistoryStatus ReadClassFactRecord(const std::string& name, const std::string& own_folder,
                                  const std::string& login, std::vector<RecordedRun>* runs);

// "2026-12-23T08:15:00Z" as seconds since 1970; -1 when it is not that.
std::int64_t UtcSeconds(const std::string& iso);

}  // namespace numbrook

#endif  // NUMBROOK_HISTORY_FACT_RECORD_H_
