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
// Failures are values: the status says why the file could not be read,
// and the record is then empty.
#ifndef NUMBROOK_HISTORY_FACT_RECORD_H_
#define NUMBROOK_HISTORY_FACT_RECORD_H_

#include <cstdint>
#include <string>
#include <vector>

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
  std::string type;              // "multiplication", ..., "practice"
  std::vector<RecordedAttempt> attempts;
};

HistoryStatus ReadFactRecord(const std::string& path, std::vector<RecordedRun>* runs);

// "2026-12-23T08:15:00Z" as seconds since 1970; -1 when it is not that.
std::int64_t UtcSeconds(const std::string& iso);

}  // namespace numbrook

#endif  // NUMBROOK_HISTORY_FACT_RECORD_H_
