// A pupil's history file of many daily runs, made quickly for a bench: the
// first run by WriteRun (which makes the file and its schema), the others
// inserted in one transaction, the same rows WriteRun would write.
#ifndef NUMBROOK_BENCH_HISTORY_FILE_H_
#define NUMBROOK_BENCH_HISTORY_FILE_H_

#include <sqlite3.h>

#include <functional>
#include <string>

#include "history/store.h"

namespace numbrook::bench {

// LOGIN.sqlite in `dir` with the runs make(0) .. make(days - 1), in that
// order; false when a run could not be written.
inline bool FillHistoryFile(const std::string& dir, const std::string& login, int days,
                            const std::function<KeptRun(int day)>& make) {
  if (!WriteRun(dir, make(0)).ok()) return false;
  sqlite3* db = nullptr;
  if (sqlite3_open(HistoryFile(dir, login).c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* r = nullptr;
  sqlite3_stmt* a = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO runs(login, pupil, started, started_utc, type, series,"
                     " problems, attempts, right, elapsed, uuid) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
                     -1, &r, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO answers VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &a, nullptr);
  bool written = r != nullptr && a != nullptr;
  for (int day = 1; day < days && written; ++day) {
    const KeptRun run = make(day);
    sqlite3_reset(r);
    const std::string* texts[] = {&run.login,       &run.pupil, &run.started,
                                  &run.started_utc, &run.type,  &run.series};
    for (int i = 0; i < 6; ++i) sqlite3_bind_text(r, i + 1, texts[i]->c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(r, 7, run.problems);
    sqlite3_bind_int(r, 8, run.attempts);
    sqlite3_bind_int(r, 9, run.right);
    sqlite3_bind_int(r, 10, run.elapsed);
    // A run made without its UUID is kept without one, as an older file's.
    if (run.id.empty()) {
      sqlite3_bind_null(r, 11);
    } else {
      sqlite3_bind_text(r, 11, run.id.c_str(), -1, SQLITE_STATIC);
    }
    written = sqlite3_step(r) == SQLITE_DONE;
    const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
    for (const KeptAnswer& x : run.answers) {
      if (!written) break;
      sqlite3_reset(a);
      sqlite3_bind_int64(a, 1, id);
      sqlite3_bind_int(a, 2, x.attempt);
      sqlite3_bind_int(a, 3, x.first);
      sqlite3_bind_text(a, 4, x.op.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(a, 5, x.second);
      sqlite3_bind_text(a, 6, x.answer.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(a, 7, x.correct.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(a, 8, x.right);
      sqlite3_bind_int64(a, 9, x.ms);
      sqlite3_bind_int(a, 10, x.after_hint);
      written = sqlite3_step(a) == SQLITE_DONE;
    }
  }
  sqlite3_finalize(r);
  sqlite3_finalize(a);
  written =
      sqlite3_exec(db, written ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK &&
      written;
  sqlite3_close(db);
  return written;
}

}  // namespace numbrook::bench

#endif  // NUMBROOK_BENCH_HISTORY_FILE_H_
