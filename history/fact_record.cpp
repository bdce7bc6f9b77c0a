#include "history/fact_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "history/sqlite_loader.h"

namespace numbrook {
namespace {

// The newest attempts, then put back in order of the runs' real time.
constexpr const char* kAttempts =
    "SELECT r.id, r.started_utc, r.type, a.operator, a.first, a.second, a.right, a.after_hint, "
    "a.ms FROM answers a JOIN runs r ON a.run = r.id "
    "ORDER BY r.started_utc DESC, r.id DESC, a.attempt DESC LIMIT ?";

std::string ColumnText(const SqliteApi& s, sqlite3_stmt* statement, int column) {
  const unsigned char* text = s.column_text(statement, column);
  return text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
}

}  // namespace

std::int64_t UtcSeconds(const std::string& iso) {
  std::tm parts{};
  char zone = 0;
  if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon,
                  &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zone) != 7 ||
      zone != 'Z') {
    return -1;
  }
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return static_cast<std::int64_t>(::timegm(&parts));
}

HistoryStatus ReadFactRecord(const std::string& path, std::vector<RecordedRun>* runs) {
  runs->clear();
  // A file that is not there: no record yet. Checked without following a
  // link or waiting on a FIFO, as the store opens its files.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return {path + ": " + std::strerror(errno)};
  }
  ::close(fd);
  // The folder may be reached through a link of the pupil's own (as the
  // store writes through it); SQLite is given its path with none left, so
  // that refusing a link anywhere still refuses one in the file's place.
  const std::size_t slash = path.rfind('/');
  std::string real = path;
  if (slash != std::string::npos) {
    char folder[PATH_MAX];
    const std::string given = slash == 0 ? "/" : path.substr(0, slash);
    if (::realpath(given.c_str(), folder) == nullptr) return {path + ": " + std::strerror(errno)};
    real = std::string(folder) + path.substr(slash);
  }
  std::string error;
  const SqliteApi* s = LoadSqlite(&error);
  if (s == nullptr) return {error};
  sqlite3* db = nullptr;
  HistoryStatus status;
  sqlite3_stmt* statement = nullptr;
  if (s->open_v2(real.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) !=
          SQLITE_OK ||
      s->prepare_v2(db, kAttempts, -1, &statement, nullptr) != SQLITE_OK) {
    status = {path + ": " + (db == nullptr ? "cannot be opened" : s->errmsg(db))};
  } else {
    s->busy_timeout(db, static_cast<int>(kHistoryBusy.count()));
    s->bind_int64(statement, 1, kMostRecordedAttempts);
    std::int64_t run_id = -1;
    int step = SQLITE_ROW;
    while ((step = s->step(statement)) == SQLITE_ROW) {
      if (s->column_int64(statement, 0) != run_id || runs->empty()) {
        run_id = s->column_int64(statement, 0);
        runs->push_back(
            {UtcSeconds(ColumnText(*s, statement, 1)), ColumnText(*s, statement, 2), {}});
      }
      const std::string op = ColumnText(*s, statement, 3);
      runs->back().attempts.push_back(
          {op.empty() ? ' ' : op[0], static_cast<int>(s->column_int64(statement, 4)),
           static_cast<int>(s->column_int64(statement, 5)), s->column_int64(statement, 6) != 0,
           s->column_int64(statement, 7) != 0, s->column_int64(statement, 8)});
    }
    if (step != SQLITE_DONE) {
      status = {path + ": " + s->errmsg(db)};
      runs->clear();
    }
  }
  s->finalize(statement);
  s->close(db);
  // Read newest first: the runs, and the attempts of each, back in order.
  std::reverse(runs->begin(), runs->end());
  for (RecordedRun& run : *runs) std::reverse(run.attempts.begin(), run.attempts.end());
  return status;
}

}  // namespace numbrook
