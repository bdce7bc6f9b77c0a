// The class record: the runs of a class, a school or a district in one
// PostgreSQL database (the schema and its rights in class_record.sql,
// built into the program and installed beside it).
//
// The record is named as libpq names a database: a URI
// ("postgresql://server/numbrook"), key=value words ("host=server
// dbname=numbrook") or a service ("service=numbrook", from
// ~/.pg_service.conf or the system's pg_service.conf). Everything else of
// libpq's applies as it always does: PGSERVICE and the other PG variables,
// ~/.pgpass, peer authentication on the local socket, TLS (sslmode and its
// certificates). A password never stands in the name: one there is
// refused, so it cannot be read off a command line, a process list or an
// error line; it belongs in ~/.pgpass.
//
// The database decides who may do what (class_record.sql): a pupil adds
// runs as the login it connected with and reads only its own, a teacher
// reads the pupils of its own classes, an admin keeps the classes. Every
// value from outside goes to the server as a parameter, never inside the
// text of a statement; a role named in a statement is quoted by libpq.
//
// Failures are values (HistoryStatus); their text says what the server
// said, never the connection string.
#ifndef NUMBROOK_HISTORY_CLASS_RECORD_H_
#define NUMBROOK_HISTORY_CLASS_RECORD_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/store.h"

namespace numbrook {

// The schema file, as built into the program; its version is the number
// of its "--- version N" steps.
std::string_view ClassRecordSchema();
int ClassRecordVersion();

// Whether a --history value names a class record rather than a folder: it
// begins with postgresql:// or postgres://, or its first word is libpq's
// key=value ("dbname=numbrook", "service=school").
bool IsClassRecord(std::string_view history);

// How long a pupil's program waits for the server to answer a connection,
// unless the connection string or PGCONNECT_TIMEOUT says otherwise: a dead
// server must not hold the pupil's screen long.
inline constexpr std::chrono::seconds kRecordConnectWait{3};

// One row of a result, read as text (libpq's text format).
class RecordRow {
 public:
  RecordRow(const void* result, int row) : result_(result), row_(row) {}
  std::string Text(int column) const;
  std::int64_t Int(int column) const;
  bool Bool(int column) const { return Text(column) == "t"; }
  bool Null(int column) const;

 private:
  const void* result_;
  int row_;
};

// A connection to a class record.
class ClassRecord {
 public:
  ClassRecord() = default;
  ClassRecord(ClassRecord&& other) noexcept;
  ClassRecord& operator=(ClassRecord&& other) noexcept;
  ClassRecord(const ClassRecord&) = delete;
  ClassRecord& operator=(const ClassRecord&) = delete;
  ~ClassRecord();

  // Connects as libpq does, waiting at most `wait` for the server (unless
  // the name or the environment sets its own connect_timeout).
  HistoryStatus Connect(const std::string& name, std::chrono::seconds wait = kRecordConnectWait);
  bool connected() const { return conn_ != nullptr; }

  // The login the server knows this connection by (session_user).
  std::string Login();

  // Adds one run and its answers as this login, in one transaction. A run
  // whose UUID the record already holds is left exactly as it is, so a run
  // sent twice is kept once.
  HistoryStatus SendRun(const KeptRun& run);

  // The schema's version in the database; 0 when it has none yet.
  HistoryStatus SchemaVersion(int* version);

  // `sql` with its parameters ($1, $2, ...), each row given to `row` as it
  // comes (libpq's single-row mode: memory stays flat whatever the size);
  // `row` returns false to stop early.
  HistoryStatus Stream(const std::string& sql, const std::vector<std::string>& params,
                       const std::function<bool(const RecordRow&)>& row);

  // As Stream, for a reading that may be long (a school's year): read
  // through a cursor in a read-only transaction of its own, `batch` rows a
  // fetch, so that memory stays flat and the rows come at the speed of the
  // server's disk. Not inside another transaction; without JIT.
  HistoryStatus Read(const std::string& sql, const std::vector<std::string>& params,
                     const std::function<bool(const RecordRow&)>& row, int batch = 10000);

  // `sql` once for each list of parameters in `each`, in that order, the
  // rows of each statement given to `row` in turn, in a read-only
  // transaction that sees one snapshot. A statement's rows come whole, so
  // each should be small (one pupil's). The statements are shared with a
  // second connection to the same record reading the same snapshot, so
  // that the server works on two at once; when the second cannot be had
  // (the server's connections used up), this one reads them all. `row`
  // returns false to stop. Not inside another transaction; without JIT.
  HistoryStatus ReadEach(const std::string& sql, const std::vector<std::vector<std::string>>& each,
                         const std::function<bool(const RecordRow&)>& row);

  // As Read, through COPY, the server's fastest way out, for the longest
  // readings (a school's answers). COPY takes no parameters: `select`
  // reads each outside value it needs as current_setting('numbrook.NAME'),
  // set from `values` (NAME, value) by set_config with the value as a
  // parameter, so no value from outside stands in the statement's text.
  // Each row's fields come as text, unescaped (a NULL as "").
  HistoryStatus Copy(const std::string& select,
                     const std::vector<std::pair<std::string, std::string>>& values,
                     const std::function<bool(const std::vector<std::string>& fields)>& row);

  // A statement without rows (or whose rows are not wanted); *changed, when
  // given, the number of rows it touched.
  HistoryStatus Exec(const std::string& sql, const std::vector<std::string>& params = {},
                     int* changed = nullptr);

  // A script of statements without parameters (the schema's steps): only
  // text written in the program, never a value from outside.
  HistoryStatus ExecScript(std::string_view script);

  // `name` as an identifier a statement can hold ("pupil 1" -> "\"pupil 1\"").
  std::string Identifier(const std::string& name);

 private:
  // A ReadEach's transaction on this connection, reading `snapshot` (one
  // exported by another; "" its own), `sql` prepared; and its end, which
  // lets the statement go.
  HistoryStatus BeginEach(const std::string& snapshot, const std::string& sql);
  void EndEach(const HistoryStatus& status);
  HistoryStatus CopyRows(const std::function<bool(const std::vector<std::string>& fields)>& row);

  struct Conn;
  Conn* conn_ = nullptr;
};

// A text of the screens (code page 437, as the fields hold it) in UTF-8,
// as the record keeps it.
std::string RecordText(std::string_view text);

}  // namespace numbrook

#endif  // NUMBROOK_HISTORY_CLASS_RECORD_H_
