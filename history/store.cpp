#include "history/store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "history/sqlite_loader.h"

namespace numbrook {
namespace {

constexpr mode_t kFileMode = 0640;

// SQLite's functions, once an entry point has loaded them.
const SqliteApi* S = nullptr;

HistoryStatus LoadedSqlite() {
  std::string error;
  S = LoadSqlite(&error);
  return {S != nullptr ? "" : error};
}

// Each step brings a file of version N-1 (index N-1) to version N.
constexpr const char* kUpgrades[] = {
    // 0 -> 1: a new file.
    "CREATE TABLE runs("
    "  id INTEGER PRIMARY KEY,"
    "  login TEXT NOT NULL, pupil TEXT NOT NULL,"
    "  started TEXT NOT NULL, started_utc TEXT NOT NULL,"
    "  type TEXT NOT NULL, series TEXT NOT NULL,"
    "  problems INTEGER NOT NULL, attempts INTEGER NOT NULL, right INTEGER NOT NULL,"
    "  elapsed INTEGER NOT NULL);"
    "CREATE TABLE answers("
    "  run INTEGER NOT NULL REFERENCES runs(id), attempt INTEGER NOT NULL,"
    "  first INTEGER NOT NULL, operator TEXT NOT NULL, second INTEGER NOT NULL,"
    "  answer TEXT NOT NULL, correct TEXT NOT NULL,"
    "  right INTEGER NOT NULL, ms INTEGER NOT NULL, after_hint INTEGER NOT NULL,"
    "  PRIMARY KEY(run, attempt)) WITHOUT ROWID;",
    // 1 -> 2: every run its UUID, so one sent twice is kept once and the
    // exports join on it. The runs kept before get one made here.
    "ALTER TABLE runs ADD COLUMN uuid TEXT;"
    "UPDATE runs SET uuid = lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) ||"
    "  '-4' || substr(lower(hex(randomblob(2))), 2) || '-' ||"
    "  substr('89ab', 1 + abs(random()) % 4, 1) || substr(lower(hex(randomblob(2))), 2) ||"
    "  '-' || lower(hex(randomblob(6)));"
    "CREATE UNIQUE INDEX runs_uuid ON runs(uuid);",
};
static_assert(std::size(kUpgrades) == kHistoryVersion);

std::string Errno(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// A statement that finalizes itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = S->prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { S->finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return rc_ == SQLITE_OK; }
  sqlite3_stmt* get() { return stmt_; }
  void Bind(int i, const std::string& text) {
    S->bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void Bind(int i, std::int64_t value) { S->bind_int64(stmt_, i, value); }
  int Step() { return S->step(stmt_); }
  void Reset() { S->reset(stmt_); }
  std::string Text(int i) {
    const unsigned char* text = S->column_text(stmt_, i);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
  }
  std::int64_t Int(int i) { return S->column_int64(stmt_, i); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_;
};

std::string DbError(sqlite3* db, const std::string& path) {
  const int code = S->errcode(db);
  if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
    return path + ": damaged, or not a numbrook history; left as it is";
  }
  return path + ": " + S->errmsg(db);
}

bool Exec(sqlite3* db, const char* sql) {
  return S->exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool PragmaInt(sqlite3* db, const char* sql, std::int64_t* value) {
  Statement s(db, sql);
  if (!s.ok() || s.Step() != SQLITE_ROW) return false;
  *value = s.Int(0);
  return true;
}

// What a file holds, read inside a transaction: its version, or a reason
// to leave it alone.
HistoryStatus CheckFile(sqlite3* db, const std::string& path, std::int64_t* version) {
  std::int64_t application = 0;
  std::int64_t tables = 0;
  if (!PragmaInt(db, "PRAGMA application_id", &application) ||
      !PragmaInt(db, "PRAGMA user_version", version) ||
      !PragmaInt(db, "SELECT count(*) FROM sqlite_schema", &tables)) {
    return {DbError(db, path)};
  }
  if (application == 0 && *version == 0 && tables == 0) return {};  // empty: new
  if (application != kHistoryApplicationId) {
    return {path + ": not a numbrook history; left as it is"};
  }
  if (*version > kHistoryVersion) {
    return {path + ": history version " + std::to_string(*version) +
            " is newer than this numbrook knows (" + std::to_string(kHistoryVersion) +
            "); left as it is"};
  }
  return {};
}

HistoryStatus Upgrade(sqlite3* db, const std::string& path, std::int64_t version) {
  for (std::int64_t v = version; v < kHistoryVersion; ++v) {
    if (!Exec(db, kUpgrades[v])) return {DbError(db, path)};
  }
  if (version == kHistoryVersion) return {};
  const std::string marks = "PRAGMA application_id = " + std::to_string(kHistoryApplicationId) +
                            "; PRAGMA user_version = " + std::to_string(kHistoryVersion) + ";";
  if (!Exec(db, marks.c_str())) return {DbError(db, path)};
  return {};
}

HistoryStatus Insert(sqlite3* db, const std::string& path, const KeptRun& run) {
  Statement r(db,
              "INSERT OR IGNORE INTO runs(login, pupil, started, started_utc, type, series,"
              " problems, attempts, right, elapsed, uuid) VALUES(?,?,?,?,?,?,?,?,?,?,?)");
  if (!r.ok()) return {DbError(db, path)};
  r.Bind(1, run.login);
  r.Bind(2, run.pupil);
  r.Bind(3, run.started);
  r.Bind(4, run.started_utc);
  r.Bind(5, run.type);
  r.Bind(6, run.series);
  r.Bind(7, run.problems);
  r.Bind(8, run.attempts);
  r.Bind(9, run.right);
  r.Bind(10, run.elapsed);
  if (!run.id.empty()) r.Bind(11, run.id);  // else NULL: a run without an id is never a repeat
  if (r.Step() != SQLITE_DONE) return {DbError(db, path)};
  if (S->changes(db) == 0) return {};  // kept before: its answers are there
  const std::int64_t id = S->last_insert_rowid(db);
  Statement a(db,
              "INSERT INTO answers(run, attempt, first, operator, second, answer, correct,"
              " right, ms, after_hint) VALUES(?,?,?,?,?,?,?,?,?,?)");
  if (!a.ok()) return {DbError(db, path)};
  for (const KeptAnswer& answer : run.answers) {
    a.Reset();
    a.Bind(1, id);
    a.Bind(2, answer.attempt);
    a.Bind(3, answer.first);
    a.Bind(4, answer.op);
    a.Bind(5, answer.second);
    a.Bind(6, answer.answer);
    a.Bind(7, answer.correct);
    a.Bind(8, answer.right ? 1 : 0);
    a.Bind(9, answer.ms);
    a.Bind(10, answer.after_hint ? 1 : 0);
    if (a.Step() != SQLITE_DONE) return {DbError(db, path)};
  }
  return {};
}

// Opens (creating) the file itself first: never through a link, only a
// regular file of this user, mode 0640 whatever the umask.
HistoryStatus PrepareFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  const bool created = fd >= 0;
  if (!created && errno == EEXIST) {
    fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd < 0) {
    if (errno == ELOOP) return {path + ": a symbolic link; left as it is"};
    return {Errno(path, errno)};
  }
  struct stat st {};
  HistoryStatus status;
  // Different failures that are reported alike (fstat, chmod).
  if (::fstat(fd, &st) != 0) {  // NOLINT(bugprone-branch-clone)
    status = {Errno(path, errno)};
  } else if (!S_ISREG(st.st_mode)) {
    status = {path + ": not a regular file; left as it is"};
  } else if (st.st_uid != ::geteuid()) {
    status = {path + ": belongs to another user; left as it is"};
  } else if (created && ::fchmod(fd, kFileMode) != 0) {
    status = {Errno(path, errno)};
  }
  ::close(fd);
  if (created && !status.ok()) ::unlink(path.c_str());
  return status;
}

std::string FilterClause(const HistoryFilter& filter) {
  std::string where = " WHERE 1";
  if (!filter.since.empty()) where += " AND substr(r.started, 1, 10) >= ?1";
  if (!filter.pupil.empty()) where += " AND r.pupil = ?2 COLLATE NOCASE";
  return where;
}

void BindFilter(Statement& s, const HistoryFilter& filter) {
  if (!filter.since.empty()) s.Bind(1, filter.since);
  if (!filter.pupil.empty()) s.Bind(2, filter.pupil);
}

KeptRun RunFromRow(Statement& s) {
  KeptRun run;
  run.id = s.Text(10);
  run.login = s.Text(0);
  run.pupil = s.Text(1);
  run.started = s.Text(2);
  run.started_utc = s.Text(3);
  run.type = s.Text(4);
  run.series = s.Text(5);
  run.problems = static_cast<int>(s.Int(6));
  run.attempts = static_cast<int>(s.Int(7));
  run.right = static_cast<int>(s.Int(8));
  run.elapsed = static_cast<std::int32_t>(s.Int(9));
  return run;
}

// The columns RunFromRow reads; a file of version 1 has no uuid yet.
std::string RunColumns(std::int64_t version) {
  return std::string(
             "r.login, r.pupil, r.started, r.started_utc, r.type, r.series, r.problems,"
             " r.attempts, r.right, r.elapsed, ") +
         (version >= 2 ? "r.uuid" : "''");
}

}  // namespace

std::string LoginName() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "";
}

std::string HistoryFile(const std::string& folder, const std::string& login) {
  return folder + "/" + login + kHistoryExtension;
}

HistoryStatus WriteRun(const std::string& folder, const KeptRun& run,
                       std::chrono::milliseconds busy) {
  if (run.login.empty() || run.login.find('/') != std::string::npos || run.login[0] == '.') {
    return {"no login name to keep the history under"};
  }
  if (HistoryStatus loaded = LoadedSqlite(); !loaded.ok()) return loaded;
  const std::string path = HistoryFile(folder, run.login);
  if (HistoryStatus prepared = PrepareFile(path); !prepared.ok()) return prepared;
  sqlite3* db = nullptr;
  if (S->open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
      SQLITE_OK) {
    HistoryStatus status{DbError(db, path)};
    S->close(db);
    return status;
  }
  S->busy_timeout(db, static_cast<int>(busy.count()));
  HistoryStatus status;
  std::int64_t version = 0;
  // The default rollback journal, deleted at commit: of the rollback
  // modes it syncs least (four syncs a run), and leaves nothing beside the
  // file between runs.
  if (!Exec(db, "PRAGMA journal_mode = DELETE") || !Exec(db, "BEGIN IMMEDIATE")) {
    status = {DbError(db, path)};
  } else {
    status = CheckFile(db, path, &version);
    if (status.ok()) status = Upgrade(db, path, version);
    if (status.ok()) status = Insert(db, path, run);
    if (status.ok() && !Exec(db, "COMMIT")) status = {DbError(db, path)};
    if (!status.ok()) Exec(db, "ROLLBACK");
  }
  S->close(db);
  return status;
}

struct HistoryReader::Handle {
  sqlite3* db = nullptr;
};

HistoryReader::HistoryReader(HistoryReader&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      empty_(other.empty_),
      version_(other.version_) {}

HistoryReader& HistoryReader::operator=(HistoryReader&& other) noexcept {
  std::swap(handle_, other.handle_);
  std::swap(path_, other.path_);
  std::swap(empty_, other.empty_);
  std::swap(version_, other.version_);
  return *this;
}

HistoryReader::~HistoryReader() {
  if (handle_ != nullptr) S->close(handle_->db);
  delete handle_;
}

HistoryStatus HistoryReader::Open(const std::string& path) {
  path_ = path;
  if (HistoryStatus loaded = LoadedSqlite(); !loaded.ok()) return loaded;
  handle_ = new Handle;
  if (S->open_v2(path.c_str(), &handle_->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW,
                 nullptr) != SQLITE_OK) {
    return {DbError(handle_->db, path)};
  }
  S->busy_timeout(handle_->db, static_cast<int>(kHistoryBusy.count()));  // as long as a write
  std::int64_t version = 0;
  if (!Exec(handle_->db, "BEGIN")) return {DbError(handle_->db, path)};
  HistoryStatus status = CheckFile(handle_->db, path, &version);
  Exec(handle_->db, "COMMIT");
  if (!status.ok()) return status;
  // A file made for a run whose first write failed: nothing in it yet.
  // One of version 1 is read as it is (its runs without their ids) until
  // the pupil's next run brings it up to date.
  empty_ = version == 0;
  version_ = version;
  return {};
}

HistoryStatus HistoryReader::Runs(const HistoryFilter& filter, std::vector<KeptRun>* runs) {
  if (empty_) return {};
  const std::string sql = "SELECT " + RunColumns(version_) + " FROM runs r" + FilterClause(filter) +
                          " ORDER BY r.started_utc DESC, r.id DESC";
  Statement s(handle_->db, sql.c_str());
  if (!s.ok()) return {DbError(handle_->db, path_)};
  BindFilter(s, filter);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) runs->push_back(RunFromRow(s));
  if (rc != SQLITE_DONE) return {DbError(handle_->db, path_)};
  return {};
}

HistoryStatus HistoryReader::Answers(const HistoryFilter& filter, std::vector<KeptRun>* runs) {
  if (empty_) return {};
  const std::string sql =
      "SELECT " + RunColumns(version_) +
      ", r.id, a.attempt, a.first, a.operator, a.second, a.answer, a.correct,"
      " a.right, a.ms, a.after_hint FROM runs r JOIN answers a ON a.run = r.id" +
      FilterClause(filter) + " ORDER BY r.id, a.attempt";
  Statement s(handle_->db, sql.c_str());
  if (!s.ok()) return {DbError(handle_->db, path_)};
  BindFilter(s, filter);
  std::int64_t current = -1;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    if (s.Int(11) != current) {
      current = s.Int(11);
      runs->push_back(RunFromRow(s));
    }
    KeptAnswer answer;
    answer.attempt = static_cast<int>(s.Int(12));
    answer.first = static_cast<int>(s.Int(13));
    answer.op = s.Text(14);
    answer.second = static_cast<int>(s.Int(15));
    answer.answer = s.Text(16);
    answer.correct = s.Text(17);
    answer.right = s.Int(18) != 0;
    answer.ms = s.Int(19);
    answer.after_hint = s.Int(20) != 0;
    runs->back().answers.push_back(std::move(answer));
  }
  if (rc != SQLITE_DONE) return {DbError(handle_->db, path_)};
  return {};
}

HistoryStatus HistoryReader::FirstTries(const HistoryFilter& filter, std::vector<FirstTry>* tries) {
  if (empty_) return {};
  const std::string sql =
      "SELECT a.operator, a.first, a.second, a.right, a.ms FROM runs r"
      " JOIN answers a ON a.run = r.id" +
      FilterClause(filter) + " AND a.after_hint = 0 ORDER BY r.id, a.attempt";
  Statement s(handle_->db, sql.c_str());
  if (!s.ok()) return {DbError(handle_->db, path_)};
  BindFilter(s, filter);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    const unsigned char* op = S->column_text(s.get(), 0);
    tries->push_back({op != nullptr ? static_cast<char>(op[0]) : '?', static_cast<int>(s.Int(1)),
                      static_cast<int>(s.Int(2)), s.Int(3) != 0, s.Int(4)});
  }
  if (rc != SQLITE_DONE) return {DbError(handle_->db, path_)};
  return {};
}

}  // namespace numbrook
