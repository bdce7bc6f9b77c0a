#include "history/store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <string_view>
#include <utility>

#include "history/guarded_vfs.h"
#include "history/sqlite_loader.h"
#include "program/globals.h"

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
    // 2 -> 3: the runs kept here while the class record could not be
    // reached, until they are sent (outbox.h).
    "CREATE TABLE unsent(uuid TEXT PRIMARY KEY) WITHOUT ROWID;",
};
static_assert(std::size(kUpgrades) == kHistoryVersion);

// The schema each version leaves, as SQLite keeps it in sqlite_schema (by
// name): a file read must hold exactly this, so that what the reader
// queries is this program's own tables and nothing a pupil put in their
// place (a view, a trigger, an index on an expression).
struct SchemaObject {
  std::string_view type;
  std::string_view name;
  std::string_view sql;
};
constexpr std::string_view kRunsSql =
    "CREATE TABLE runs(  id INTEGER PRIMARY KEY,  login TEXT NOT NULL, pupil TEXT NOT NULL,"
    "  started TEXT NOT NULL, started_utc TEXT NOT NULL,  type TEXT NOT NULL, series TEXT NOT"
    " NULL,  problems INTEGER NOT NULL, attempts INTEGER NOT NULL, right INTEGER NOT NULL,"
    "  elapsed INTEGER NOT NULL)";
constexpr std::string_view kRunsWithUuidSql =
    "CREATE TABLE runs(  id INTEGER PRIMARY KEY,  login TEXT NOT NULL, pupil TEXT NOT NULL,"
    "  started TEXT NOT NULL, started_utc TEXT NOT NULL,  type TEXT NOT NULL, series TEXT NOT"
    " NULL,  problems INTEGER NOT NULL, attempts INTEGER NOT NULL, right INTEGER NOT NULL,"
    "  elapsed INTEGER NOT NULL, uuid TEXT)";
constexpr std::string_view kAnswersSql =
    "CREATE TABLE answers(  run INTEGER NOT NULL REFERENCES runs(id), attempt INTEGER NOT NULL,"
    "  first INTEGER NOT NULL, operator TEXT NOT NULL, second INTEGER NOT NULL,  answer TEXT NOT"
    " NULL, correct TEXT NOT NULL,  right INTEGER NOT NULL, ms INTEGER NOT NULL, after_hint"
    " INTEGER NOT NULL,  PRIMARY KEY(run, attempt)) WITHOUT ROWID";
constexpr SchemaObject kSchemaV1[] = {{"table", "answers", kAnswersSql},
                                      {"table", "runs", kRunsSql}};
constexpr SchemaObject kSchemaV2[] = {
    {"table", "answers", kAnswersSql},
    {"table", "runs", kRunsWithUuidSql},
    {"index", "runs_uuid", "CREATE UNIQUE INDEX runs_uuid ON runs(uuid)"}};
constexpr SchemaObject kSchemaV3[] = {
    {"table", "answers", kAnswersSql},
    {"table", "runs", kRunsWithUuidSql},
    {"index", "runs_uuid", "CREATE UNIQUE INDEX runs_uuid ON runs(uuid)"},
    {"table", "unsent", "CREATE TABLE unsent(uuid TEXT PRIMARY KEY) WITHOUT ROWID"}};
const std::span<const SchemaObject> kSchemas[] = {{}, kSchemaV1, kSchemaV2, kSchemaV3};
static_assert(std::size(kSchemas) == kHistoryVersion + 1);

// The longest text each field of a run or an answer holds: what its
// field on the screens takes. A longer one was not written by numbrook.
template <typename T>
struct Width;
template <int N>
struct Width<Text<N>> {
  static constexpr int kBytes = N;
};
constexpr int kIsoBytes = 20;     // "2026-12-23T08:15:00Z"
constexpr int kUuidBytes = 36;    // "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b"
constexpr int kLoginBytes = 255;  // a file name's length
constexpr int kCorrectBytes = 5;  // a product up to 144, or "undef"
// The longest value SQLite hands a reader at all (the longest schema text
// fits), so a huge one stops at the first row rather than in memory.
constexpr int kLongestValue = 1024;
// The memory SQLite may take in the teacher's command, whatever the files.
constexpr sqlite3_int64 kReaderHeap = 8 << 20;

std::string Errno(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// A statement that finalizes itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = S->prepare_v2(db, sql, -1, &stmt_, nullptr); }
  // One prepared before and kept by its owner, who finalizes it.
  explicit Statement(sqlite3_stmt* kept) : stmt_(kept), rc_(SQLITE_OK), owned_(false) {}
  ~Statement() {
    if (owned_) S->finalize(stmt_);
  }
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
  // The text of column i when it is at most `width` bytes; longer, it
  // marks the row (TooLong) and gives "".
  std::string Text(int i, int width) {
    const unsigned char* text = S->column_text(stmt_, i);
    const int bytes = S->column_bytes(stmt_, i);
    if (bytes > width) {
      too_long_ = true;
      return "";
    }
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text), bytes) : "";
  }
  bool TooLong() const { return too_long_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_;
  bool owned_ = true;
  bool too_long_ = false;
};

constexpr const char* kDamaged = ": damaged, or not a numbrook history; left as it is";

std::string DbError(sqlite3* db, const std::string& path) {
  const int code = S->errcode(db);
  if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_TOOBIG ||
      code == SQLITE_NOMEM) {
    return path + kDamaged;
  }
  if (code == SQLITE_INTERRUPT) return path + ": took too long to read; left as it is";
  if (S->extended_errcode(db) == SQLITE_READONLY_ROLLBACK) {
    return path + ": a run was cut off as it was written; read after its owner's next run";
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

HistoryStatus Insert(sqlite3* db, const std::string& path, const KeptRun& run, bool unsent) {
  if (unsent) {
    Statement u(db, "INSERT OR IGNORE INTO unsent(uuid) VALUES(?)");
    if (!u.ok()) return {DbError(db, path)};
    u.Bind(1, run.id);
    if (u.Step() != SQLITE_DONE) return {DbError(db, path)};
  }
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

// The folder is the user's own and nobody else writes in it; a link to it
// of the user's own is followed. *real is the folder with no link left.
HistoryStatus OwnFolder(const std::string& folder, std::string* real) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return {Errno(folder, errno)};
  if (S_ISLNK(st.st_mode) && st.st_uid != ::geteuid()) {
    return {folder + ": a link of another user's; kept nowhere"};
  }
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) == nullptr || ::stat(resolved, &st) != 0) {
    return {Errno(folder, errno)};
  }
  if (!S_ISDIR(st.st_mode)) return {folder + ": not a folder"};
  if (st.st_uid != ::geteuid()) return {folder + ": another user's folder; kept nowhere"};
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return {folder + ": other users can write in it; kept nowhere"};
  }
  *real = resolved;
  return {};
}

// What a journal beside a file must be: absent, or a regular file of
// `owner`; "" when it is, else why not.
std::string ForeignJournal(const std::string& path, uid_t owner) {
  struct stat st {};
  if (::lstat((path + "-journal").c_str(), &st) != 0) return errno == ENOENT ? "" : "unreadable";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != owner) return "another user's";
  return "";
}

HistoryStatus JournalRefused(const std::string& path, const std::string& why) {
  return {path + ": the journal beside it is " + why + "; left as it is"};
}

std::string RunFilter(const RunSelection& selection) {
  std::string where = " WHERE 1";
  if (!selection.name.empty()) where += " AND r.pupil = ?1 COLLATE NOCASE";
  if (!selection.since.empty()) where += " AND r.started_utc >= ?2";
  if (!selection.until.empty()) where += " AND r.started_utc < ?3";
  return where;
}

void BindSelection(Statement& s, const RunSelection& selection) {
  if (!selection.name.empty()) s.Bind(1, selection.name);
  if (!selection.since.empty()) s.Bind(2, selection.since);
  if (!selection.until.empty()) s.Bind(3, selection.until);
}

// The columns RunFromRow reads; a file of version 1 has no uuid yet.
std::string RunColumns(std::int64_t version) {
  return std::string(
             "r.login, r.pupil, r.started, r.started_utc, r.type, r.series, r.problems,"
             " r.attempts, r.right, r.elapsed, ") +
         (version >= 2 ? "r.uuid" : "''") + ", r.id";
}

KeptRun RunFromRow(Statement& s) {
  KeptRun run;
  run.login = s.Text(0, kLoginBytes);
  run.pupil = s.Text(1, Width<decltype(PUPILNAME)>::kBytes);
  run.started = s.Text(2, kIsoBytes);
  run.started_utc = s.Text(3, kIsoBytes);
  run.type = s.Text(4, Width<decltype(PROBTYPE)>::kBytes);
  run.series = s.Text(5, Width<decltype(SERIES)>::kBytes);
  run.problems = static_cast<int>(s.Int(6));
  run.attempts = static_cast<int>(s.Int(7));
  run.right = static_cast<int>(s.Int(8));
  run.elapsed = static_cast<std::int32_t>(s.Int(9));
  run.id = s.Text(10, kUuidBytes);
  return run;
}

// The schema of a file of `version` is exactly the program's own.
bool OwnSchema(sqlite3* db, std::int64_t version) {
  Statement s(db, "SELECT type, name, sql FROM sqlite_schema ORDER BY name");
  if (!s.ok()) return false;
  for (const SchemaObject& want : kSchemas[version]) {
    if (s.Step() != SQLITE_ROW) return false;
    if (s.Text(0, kLongestValue) != want.type || s.Text(1, kLongestValue) != want.name ||
        s.Text(2, kLongestValue) != want.sql) {
      return false;
    }
  }
  return s.Step() == SQLITE_DONE;
}

// No run's text is longer than its field, whichever reading follows (a
// view that shows no name still leaves out a file with a forged one).
bool ShortTexts(sqlite3* db) {
  const std::string sql =
      "SELECT 1 FROM runs WHERE length(CAST(login AS BLOB)) > " + std::to_string(kLoginBytes) +
      " OR length(CAST(pupil AS BLOB)) > " + std::to_string(Width<decltype(PUPILNAME)>::kBytes) +
      " OR length(CAST(started AS BLOB)) > " + std::to_string(kIsoBytes) +
      " OR length(CAST(started_utc AS BLOB)) > " + std::to_string(kIsoBytes) +
      " OR length(CAST(type AS BLOB)) > " + std::to_string(Width<decltype(PROBTYPE)>::kBytes) +
      " OR length(CAST(series AS BLOB)) > " + std::to_string(Width<decltype(SERIES)>::kBytes) +
      " LIMIT 1";
  Statement s(db, sql.c_str());
  return s.ok() && s.Step() == SQLITE_DONE;
}

int Interrupt(void* deadline) {
  return std::chrono::steady_clock::now() >
         *static_cast<std::chrono::steady_clock::time_point*>(deadline);
}

}  // namespace

std::string LoginName() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "";
}

std::string HistoryFile(const std::string& folder, const std::string& login) {
  return folder + "/" + login + kHistoryExtension;
}

std::string UtcText(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  ::gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::optional<std::int64_t> UtcTextSeconds(const std::string& text) {
  std::tm parts{};
  char z = 0;
  if (text.size() != 20 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon,
                  &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &z) != 7 ||
      z != 'Z') {
    return std::nullopt;
  }
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return static_cast<std::int64_t>(::timegm(&parts));
}

HistoryStatus WriteRun(const std::string& folder, const KeptRun& run,
                       std::chrono::milliseconds busy, bool unsent) {
  if (run.login.empty() || run.login.find('/') != std::string::npos || run.login[0] == '.') {
    return {"no login name to keep the history under"};
  }
  if (HistoryStatus loaded = LoadedSqlite(); !loaded.ok()) return loaded;
  std::string real_folder;
  if (HistoryStatus own = OwnFolder(folder, &real_folder); !own.ok()) return own;
  const std::string path = HistoryFile(folder, run.login);  // as the user named it
  if (const std::string why = ForeignJournal(path, ::geteuid()); !why.empty()) {
    return JournalRefused(path, why);
  }
  if (HistoryStatus prepared = PrepareFile(path); !prepared.ok()) return prepared;
  // No link is left in the folder's path, so none is followed; nobody else
  // writes in the folder, so the file and its journal stay as checked.
  const std::string real_path = HistoryFile(real_folder, run.login);
  sqlite3* db = nullptr;
  if (S->open_v2(real_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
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
    if (status.ok()) status = Insert(db, path, run, unsent && !run.id.empty());
    if (status.ok() && !Exec(db, "COMMIT")) status = {DbError(db, path)};
    if (!status.ok()) Exec(db, "ROLLBACK");
  }
  S->close(db);
  return status;
}

struct HistoryReader::Handle {
  sqlite3* db = nullptr;
  sqlite3_stmt* answers = nullptr;  // prepared once an opening, for every run
  std::chrono::steady_clock::time_point opened;
  std::chrono::steady_clock::time_point deadline;  // the progress handler's
};

HistoryReader::HistoryReader(std::chrono::milliseconds budget) : left_(budget) {}

HistoryReader::~HistoryReader() { Close(); }

void HistoryReader::Close() {
  if (handle_ == nullptr) return;
  S->finalize(handle_->answers);
  Exec(handle_->db, "COMMIT");
  // A reading that failed may still hold statements: they close it when
  // they are finalized.
  S->close_v2(handle_->db);
  left_ -= std::chrono::steady_clock::now() - handle_->opened;
  delete handle_;
  handle_ = nullptr;
}

HistoryStatus HistoryReader::Failed(const std::string& text) {
  Close();
  return {text};
}

HistoryStatus HistoryReader::Open(const std::string& path, uid_t owner) {
  Close();
  path_ = path;
  if (HistoryStatus loaded = LoadedSqlite(); !loaded.ok()) return loaded;
  if (!RegisterGuardedVfs(*S)) return {path + ": this SQLite has no unix VFS"};
  static const bool limited = S->hard_heap_limit64(kReaderHeap) >= 0;
  (void)limited;
  if (left_ <= std::chrono::nanoseconds::zero()) {
    return {path + ": took too long to read; left as it is"};
  }
  if (const std::string why = ForeignJournal(path, owner); !why.empty()) {
    return JournalRefused(path, why);
  }
  handle_ = new Handle;
  handle_->opened = std::chrono::steady_clock::now();
  handle_->deadline = handle_->opened + left_;
  ExpectOwner(owner);
  if (S->open_v2(path.c_str(), &handle_->db, SQLITE_OPEN_READONLY, kGuardedVfs) != SQLITE_OK) {
    const GuardRefusal& refusal = LastRefusal();
    if (!refusal.reason.empty()) {
      return Failed(path + (refusal.journal ? ": the journal beside it is " : ": ") +
                    refusal.reason + "; left as it is");
    }
    return Failed(DbError(handle_->db, path));
  }
  sqlite3* db = handle_->db;
  S->db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  S->db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  S->db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  S->db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  S->limit(db, SQLITE_LIMIT_LENGTH, kLongestValue);
  S->limit(db, SQLITE_LIMIT_ATTACHED, 0);
  S->progress_handler(db, 1000, Interrupt, &handle_->deadline);
  S->busy_timeout(db, static_cast<int>(std::min<std::chrono::nanoseconds>(kHistoryBusy, left_) /
                                       std::chrono::milliseconds(1)));
  if (!Exec(db, "PRAGMA cache_size = -256; PRAGMA temp_store = MEMORY") || !Exec(db, "BEGIN")) {
    return Failed(DbError(db, path));
  }
  // One read transaction from here to Close: what is read is what was
  // checked.
  std::int64_t version = 0;
  HistoryStatus status = CheckFile(db, path, &version);
  if (!status.ok()) return Failed(status.text);
  if (!OwnSchema(db, version) || (!runs_checked_ && version > 0 && !ShortTexts(db))) {
    const int code = S->errcode(db);
    return Failed(code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW
                      ? path + kDamaged
                      : DbError(db, path));
  }
  runs_checked_ = true;
  version_ = version;
  return {};
}

HistoryStatus HistoryReader::Runs(
    const RunSelection& selection, bool newest_first, const std::optional<Position>& after,
    int limit, const std::function<void(const KeptRun&, const Position&)>& each) {
  if (handle_ == nullptr) return {path_ + ": not open"};
  if (version_ == 0) return {};  // made for a run whose first write failed: nothing in it yet
  std::string sql = "SELECT " + RunColumns(version_) + " FROM runs r" + RunFilter(selection);
  if (after)
    sql += newest_first ? " AND (r.started_utc, r.id) < (?4, ?5)"
                        : " AND (r.started_utc, r.id) > (?4, ?5)";
  sql += newest_first ? " ORDER BY r.started_utc DESC, r.id DESC" : " ORDER BY r.started_utc, r.id";
  sql += " LIMIT ?6";
  Statement s(handle_->db, sql.c_str());
  if (!s.ok()) return Failed(DbError(handle_->db, path_));
  BindSelection(s, selection);
  if (after) {
    s.Bind(4, after->started_utc);
    s.Bind(5, after->row);
  }
  s.Bind(6, static_cast<std::int64_t>(limit));
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    const KeptRun run = RunFromRow(s);
    if (s.TooLong()) return Failed(path_ + kDamaged);
    each(run, Position{run.started_utc, s.Int(11)});
  }
  if (rc != SQLITE_DONE) return Failed(DbError(handle_->db, path_));
  return {};
}

HistoryStatus HistoryReader::Answers(std::int64_t row,
                                     const std::function<void(const KeptAnswer&)>& each) {
  if (handle_ == nullptr) return {path_ + ": not open"};
  if (version_ == 0) return {};
  if (handle_->answers == nullptr &&
      S->prepare_v2(handle_->db,
                    "SELECT attempt, first, operator, second, answer, correct, right, ms,"
                    " after_hint FROM answers WHERE run = ?1 ORDER BY attempt",
                    -1, &handle_->answers, nullptr) != SQLITE_OK) {
    return Failed(DbError(handle_->db, path_));
  }
  Statement s(handle_->answers);
  s.Reset();
  s.Bind(1, row);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    KeptAnswer answer;
    answer.attempt = static_cast<int>(s.Int(0));
    answer.first = static_cast<int>(s.Int(1));
    answer.op = s.Text(2, Width<decltype(OPSYMBOL)>::kBytes);
    answer.second = static_cast<int>(s.Int(3));
    answer.answer = s.Text(4, Width<decltype(PUPILANSWER)>::kBytes);
    answer.correct = s.Text(5, kCorrectBytes);
    answer.right = s.Int(6) != 0;
    answer.ms = s.Int(7);
    answer.after_hint = s.Int(8) != 0;
    if (s.TooLong()) return Failed(path_ + kDamaged);
    each(answer);
  }
  if (rc != SQLITE_DONE) return Failed(DbError(handle_->db, path_));
  return {};
}

HistoryStatus HistoryReader::FirstTries(const RunSelection& selection,
                                        const std::function<void(const FirstTry&)>& each) {
  if (handle_ == nullptr) return {path_ + ": not open"};
  if (version_ == 0) return {};
  // Run by run, each run's tries by its key: nothing sorted but the runs.
  const std::string sql = "SELECT r.id, r.started_utc FROM runs r" + RunFilter(selection) +
                          " ORDER BY r.started_utc, r.id";
  Statement runs(handle_->db, sql.c_str());
  Statement tries(handle_->db,
                  "SELECT operator, first, second, right, ms FROM answers"
                  " WHERE run = ?1 AND after_hint = 0 ORDER BY attempt");
  if (!runs.ok() || !tries.ok()) return Failed(DbError(handle_->db, path_));
  BindSelection(runs, selection);
  int rc;
  while ((rc = runs.Step()) == SQLITE_ROW) {
    tries.Reset();
    tries.Bind(1, runs.Int(0));
    const std::int64_t at = UtcTextSeconds(runs.Text(1, kIsoBytes)).value_or(0);
    if (runs.TooLong()) return Failed(path_ + kDamaged);
    int t;
    while ((t = tries.Step()) == SQLITE_ROW) {
      const std::string op = tries.Text(0, Width<decltype(OPSYMBOL)>::kBytes);
      if (tries.TooLong()) return Failed(path_ + kDamaged);
      each({op.empty() ? '?' : op[0], static_cast<int>(tries.Int(1)),
            static_cast<int>(tries.Int(2)), tries.Int(3) != 0, tries.Int(4), at});
    }
    if (t != SQLITE_DONE) return Failed(DbError(handle_->db, path_));
  }
  if (rc != SQLITE_DONE) return Failed(DbError(handle_->db, path_));
  return {};
}

HistoryStatus TEST_ReadHistoryFile(const std::string& path, std::vector<KeptRun>* runs) {
  HistoryReader reader;
  HistoryStatus status = reader.Open(path, ::geteuid());
  std::vector<std::int64_t> rows;
  if (status.ok()) {
    status = reader.Runs({}, false, std::nullopt, -1, [&](const KeptRun& run, const auto& at) {
      runs->push_back(run);
      rows.push_back(at.row);
    });
  }
  for (std::size_t i = 0; status.ok() && i < rows.size(); ++i) {
    status = reader.Answers(rows[i], [&](const KeptAnswer& a) { (*runs)[i].answers.push_back(a); });
  }
  return status;
}

}  // namespace numbrook
