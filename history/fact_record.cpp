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
#include <unordered_set>
#include <utility>

#include "history/outbox.h"
#include "history/sqlite_loader.h"

namespace numbrook {
namespace {

// The newest attempts, then put back in order of the runs' real time.
constexpr const char* kAttempts =
    "SELECT r.id, r.started_utc, r.type, a.operator, a.first, a.second, a.right, a.after_hint, "
    "a.ms FROM answers a JOIN runs r ON a.run = r.id "
    "ORDER BY r.started_utc DESC, r.id DESC, a.attempt DESC LIMIT ?";

// As kAttempts, of the login the server knows the connection by.
constexpr const char* kServerAttempts =
    "SELECT a.run, floor(extract(epoch FROM a.started))::bigint, r.type, a.operator, a.first,"
    " a.second, a.\"right\", a.after_hint, a.ms FROM numbrook.answers a"
    " JOIN numbrook.runs r ON r.uuid = a.run AND r.login = a.login"
    " WHERE a.login = session_user"
    " ORDER BY a.started DESC, a.run DESC, a.attempt DESC LIMIT $1::integer";

// Read newest first: the runs, and the attempts of each, back in order.
void OldestFirst(std::vector<RecordedRun>* runs) {
  std::reverse(runs->begin(), runs->end());
  for (RecordedRun& run : *runs) std::reverse(run.attempts.begin(), run.attempts.end());
}

std::string ColumnText(const SqliteApi& s, sqlite3_stmt* statement, int column) {
  const unsigned char* text = s.column_text(statement, column);
  return text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
}

}  // namespace

std::int64_t UtcSeconds(const std::string& iso) { return UtcTextSeconds(iso).value_or(-1); }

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
            {UtcSeconds(ColumnText(*s, statement, 1)), {}, ColumnText(*s, statement, 2), {}});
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
  OldestFirst(runs);
  return status;
}

HistoryStatus ReadFactRecord(ClassRecord& record, std::vector<RecordedRun>* runs) {
  runs->clear();
  HistoryStatus status = record.Read(
      kServerAttempts, {std::to_string(kMostRecordedAttempts)}, [&](const RecordRow& row) {
        if (runs->empty() || runs->back().id != row.Text(0)) {
          runs->push_back({row.Int(1), row.Text(0), row.Text(2), {}});
        }
        const std::string op = row.Text(3);
        runs->back().attempts.push_back({op.empty() ? ' ' : op[0], static_cast<int>(row.Int(4)),
                                         static_cast<int>(row.Int(5)), row.Bool(6), row.Bool(7),
                                         row.Int(8)});
        return true;
      });
  if (!status.ok()) runs->clear();
  OldestFirst(runs);
  return status;
}

HistoryStatus ReadClassFactRecord(const std::string& name, const std::string& own_folder,
                                  const std::string& login, std::vector<RecordedRun>* runs) {
  runs->clear();
  ClassRecord record;
  HistoryStatus status = record.Connect(name);
  if (status.ok()) status = ReadFactRecord(record, runs);
  if (!status.ok()) {
    // The server is not there: the runs kept here while it was not (sent
    // or not), which hold at least the last sittings on this machine.
    if (own_folder.empty()) return status;
    if (HistoryStatus own = ReadFactRecord(HistoryFile(own_folder, login), runs); !own.ok()) {
      status.text += "; " + own.text;
    }
    return status;
  }
  std::vector<KeptRun> unsent;
  if (!own_folder.empty()) {
    if (HistoryStatus own = UnsentRuns(own_folder, login, &unsent); !own.ok()) return own;
  }
  // A run the server took before its mark came off is the server's.
  std::unordered_set<std::string> held;
  for (const RecordedRun& run : *runs) held.insert(run.id);
  for (const KeptRun& kept : unsent) {
    if (kept.answers.empty() || held.count(kept.id) != 0) continue;
    RecordedRun run{UtcSeconds(kept.started_utc), kept.id, kept.type, {}};
    for (const KeptAnswer& a : kept.answers) {
      run.attempts.push_back(
          {a.op.empty() ? ' ' : a.op[0], a.first, a.second, a.right, a.after_hint, a.ms});
    }
    runs->push_back(std::move(run));
  }
  std::stable_sort(runs->begin(), runs->end(), [](const RecordedRun& a, const RecordedRun& b) {
    return a.started_utc < b.started_utc;
  });
  // The bound over both, the oldest attempts given up first.
  std::size_t total = 0;
  for (const RecordedRun& run : *runs) total += run.attempts.size();
  while (total > static_cast<std::size_t>(kMostRecordedAttempts)) {
    RecordedRun& oldest = runs->front();
    const std::size_t over = total - kMostRecordedAttempts;
    if (oldest.attempts.size() <= over) {
      total -= oldest.attempts.size();
      runs->erase(runs->begin());
    } else {
      oldest.attempts.erase(oldest.attempts.begin(),
                            oldest.attempts.begin() + static_cast<std::ptrdiff_t>(over));
      total -= over;
    }
  }
  return {};
}

}  // namespace numbrook
