/*
 * Reads and clears the marks on runs that a login's own history file still has to send on. Both
 * public functions build the file's path, get a handle through OpenOwn, run one statement and
 * close the handle again, so no connection outlives a call. A null handle with an ok status means
 * there is nothing to do, which callers see as plain success. The uuid that UnsentRuns puts in a
 * run's id is the key MarkSent deletes by.
 */
#include "history/outbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include "history/sqlite_loader.h"

namespace numbrook {
namespace {

// The login's own file, opened to read and write; nullptr (and nothing to
// do) when there is none, or none of a version with the mark.
HistoryStatus OpenOwn(const SqliteApi** api, const std::string& path, sqlite3** db) {
  *db = nullptr;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return {};
  }
  std::string error;
  *api = LoadSqlite(&error);
  if (*api == nullptr) return {error};
  // Without SQLITE_OPEN_CREATE, a file that vanishes after the lstat is an error here, not a new
  // empty database.
  if ((*api)->open_v2(path.c_str(), db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
      SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. The message lives in it, so it
    // is copied before the close.
    HistoryStatus status{path + ": " + (*api)->errmsg(*db)};
    (*api)->close(*db);
    *db = nullptr;
    return status;
  }
  (*api)->busy_timeout(*db, static_cast<int>(kHistoryBusy.count()));
  sqlite3_stmt* s = nullptr;
  std::int64_t version = 0;
  if ((*api)->prepare_v2(*db, "PRAGMA user_version", -1, &s, nullptr) == SQLITE_OK &&
      (*api)->step(s) == SQLITE_ROW) {
    version = (*api)->column_int64(s, 0);
  }
  (*api)->finalize(s);
  if (version < 3) {
    (*api)->close(*db);
    *db = nullptr;
  }
  return {};
}

// A NULL column reads as "". The bytes are copied because SQLite's pointer lasts only until the
// next step or finalize.
std::string ColumnText(const SqliteApi* api, sqlite3_stmt* s, int column) {
  const unsigned char* text = api->column_text(s, column);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

// Appends to *runs without clearing it. On an error the runs read so far stay there, so the status
// must be checked first.
HistoryStatus UnsentRuns(const std::string& folder, const std::string& login,
                         std::vector<KeptRun>* runs) {
  const std::string path = HistoryFile(folder, login);
  const SqliteApi* api = nullptr;
  sqlite3* db = nullptr;
  if (HistoryStatus opened = OpenOwn(&api, path, &db); !opened.ok() || db == nullptr) {
    return opened;
  }
  sqlite3_stmt* s = nullptr;
  HistoryStatus status;
  // The LEFT JOIN keeps a run that has no answers, as one row whose attempt is NULL. Ordering by
  // r.id keeps a run's rows together, which the grouping below relies on.
  if (api->prepare_v2(db,
                      "SELECT r.id, r.uuid, r.login, r.pupil, r.started, r.started_utc, r.type,"
                      " r.series, r.problems, r.attempts, r.right, r.elapsed, a.attempt, a.first,"
                      " a.operator, a.second, a.answer, a.correct, a.right, a.ms, a.after_hint"
                      " FROM unsent u JOIN runs r ON r.uuid = u.uuid"
                      " LEFT JOIN answers a ON a.run = r.id ORDER BY r.id, a.attempt",
                      -1, &s, nullptr) != SQLITE_OK) {
    status = {path + ": " + api->errmsg(db)};
  } else {
    std::int64_t current = -1;
    int rc;
    while ((rc = api->step(s)) == SQLITE_ROW) {
      // A run with three answers comes as three rows with one r.id: the first row adds the run,
      // and all three add an answer to it.
      if (api->column_int64(s, 0) != current) {
        current = api->column_int64(s, 0);
        KeptRun run;
        run.id = ColumnText(api, s, 1);
        run.login = ColumnText(api, s, 2);
        run.pupil = ColumnText(api, s, 3);
        run.started = ColumnText(api, s, 4);
        run.started_utc = ColumnText(api, s, 5);
        run.type = ColumnText(api, s, 6);
        run.series = ColumnText(api, s, 7);
        run.problems = static_cast<int>(api->column_int64(s, 8));
        run.attempts = static_cast<int>(api->column_int64(s, 9));
        run.right = static_cast<int>(api->column_int64(s, 10));
        run.elapsed = static_cast<std::int32_t>(api->column_int64(s, 11));
        runs->push_back(std::move(run));
      }
      if (api->column_text(s, 12) == nullptr) continue;  // a run without answers
      // Column 20 (after_hint) is read before 19 (ms) because the initializer follows KeptAnswer's
      // field order, not the SELECT's.
      runs->back().answers.push_back(
          {static_cast<int>(api->column_int64(s, 12)), static_cast<int>(api->column_int64(s, 13)),
           ColumnText(api, s, 14), static_cast<int>(api->column_int64(s, 15)),
           ColumnText(api, s, 16), ColumnText(api, s, 17), api->column_int64(s, 18) != 0,
           api->column_int64(s, 20) != 0, api->column_int64(s, 19)});
    }
    if (rc != SQLITE_DONE) status = {path + ": " + api->errmsg(db)};
  }
  // Finalizing comes first, since sqlite3_close refuses a connection with open statements. After a
  // failed prepare s is null, which finalize accepts.
  api->finalize(s);
  api->close(db);
  return status;
}

HistoryStatus MarkSent(const std::string& folder, const std::string& login,
                       const std::string& uuid) {
  const std::string path = HistoryFile(folder, login);
  const SqliteApi* api = nullptr;
  sqlite3* db = nullptr;
  if (HistoryStatus opened = OpenOwn(&api, path, &db); !opened.ok() || db == nullptr) {
    return opened;
  }
  sqlite3_stmt* s = nullptr;
  HistoryStatus status;
  if (api->prepare_v2(db, "DELETE FROM unsent WHERE uuid = ?", -1, &s, nullptr) != SQLITE_OK) {
    status = {path + ": " + api->errmsg(db)};
  } else {
    api->bind_text(s, 1, uuid.data(), static_cast<int>(uuid.size()), SQLITE_TRANSIENT);
    // Deleting no row also ends in SQLITE_DONE, so marking a run twice succeeds.
    if (api->step(s) != SQLITE_DONE) status = {path + ": " + api->errmsg(db)};
  }
  api->finalize(s);
  api->close(db);
  return status;
}

}  // namespace numbrook
