#include "history/class_record.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "history/class_record_sql.h"
#include "history/postgres_loader.h"
#include "services/cells/cp437.h"

namespace numbrook {
namespace {

// libpq's functions, once a connection has loaded them.
const PostgresApi* P = nullptr;

constexpr std::string_view kStepMark = "\n--- version ";

constexpr int CountSteps(std::string_view schema) {
  int steps = 0;
  for (std::size_t at = schema.find(kStepMark); at != std::string_view::npos;
       at = schema.find(kStepMark, at + 1)) {
    ++steps;
  }
  return steps;
}

constexpr int kSchemaVersion = CountSteps(kClassRecordSql);
static_assert(kSchemaVersion >= 1);

// The first line of a message from libpq or the server, without its end.
std::string FirstLine(const char* message) {
  std::string text = message != nullptr ? message : "";
  const std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text.empty() ? "the server gave no reason" : text;
}

// A result that clears itself.
using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;
Result Own(PGresult* result) {
  return Result(result, [](PGresult* r) { P->clear(r); });
}

// Notices (a NOTICE from the server, a warning) would be written on the
// error stream, over the pupil's screen: they are left out.
void DropNotice(void*, const char*) {}

// Whether libpq's reading of `name` holds a password: refused, so that no
// password is ever handed around on a command line or shown.
HistoryStatus CheckName(const std::string& name) {
  char* error = nullptr;
  PQconninfoOption* options = P->conninfo_parse(name.c_str(), &error);
  if (options == nullptr) {
    HistoryStatus status{"the class record's name: " + FirstLine(error)};
    P->freemem(error);
    return status;
  }
  bool password = false;
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    password = password ||
               (std::string_view(o->keyword) == "password" && o->val != nullptr && *o->val != 0);
  }
  P->conninfo_free(options);
  if (password) {
    return {"a password in the class record's name is refused: keep it in ~/.pgpass"};
  }
  return {};
}

std::vector<const char*> Values(const std::vector<std::string>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const std::string& p : params) values.push_back(p.c_str());
  return values;
}

}  // namespace

std::string_view ClassRecordSchema() { return kClassRecordSql; }
int ClassRecordVersion() { return kSchemaVersion; }

bool IsClassRecord(std::string_view history) {
  if (history.starts_with("postgresql://") || history.starts_with("postgres://")) return true;
  const std::size_t equals = history.find('=');
  if (equals == 0 || equals == std::string_view::npos) return false;
  const std::string_view key = history.substr(0, equals);
  return key.find_first_not_of("abcdefghijklmnopqrstuvwxyz_ ") == std::string_view::npos &&
         key.find_first_not_of(' ') != std::string_view::npos;
}

std::string RecordText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += cp437::ToUtf8(byte);
    }
  }
  return out;
}

std::string RecordRow::Text(int column) const {
  const auto* result = static_cast<const PGresult*>(result_);
  return std::string(P->getvalue(result, row_, column),
                     static_cast<std::size_t>(P->getlength(result, row_, column)));
}

std::int64_t RecordRow::Int(int column) const {
  return std::strtoll(P->getvalue(static_cast<const PGresult*>(result_), row_, column), nullptr,
                      10);
}

bool RecordRow::Null(int column) const {
  return P->getisnull(static_cast<const PGresult*>(result_), row_, column) != 0;
}

struct ClassRecord::Conn {
  PGconn* pg = nullptr;
  // What Connect was given, for a second connection to the same record.
  std::string name;
  std::chrono::seconds wait;
};

ClassRecord::ClassRecord(ClassRecord&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)) {}

ClassRecord& ClassRecord::operator=(ClassRecord&& other) noexcept {
  std::swap(conn_, other.conn_);
  return *this;
}

ClassRecord::~ClassRecord() {
  if (conn_ != nullptr) P->finish(conn_->pg);
  delete conn_;
}

HistoryStatus ClassRecord::Connect(const std::string& name, std::chrono::seconds wait) {
  std::string error;
  P = LoadPostgres(&error);
  if (P == nullptr) return {error};
  if (HistoryStatus checked = CheckName(name); !checked.ok()) return checked;
  // Processed in order, the name last: what it says wins over these.
  const std::string timeout = std::to_string(wait.count());
  std::vector<const char*> keywords = {"fallback_application_name"};
  std::vector<const char*> values = {"numbrook"};
  if (std::getenv("PGCONNECT_TIMEOUT") == nullptr) {
    keywords.push_back("connect_timeout");
    values.push_back(timeout.c_str());
  }
  keywords.push_back("dbname");
  values.push_back(name.c_str());
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* pg = P->connectdb_params(keywords.data(), values.data(), /*expand_dbname=*/1);
  if (pg == nullptr) return {"the class record: out of memory"};
  if (P->status(pg) != CONNECTION_OK) {
    HistoryStatus status{"the class record: " + FirstLine(P->error_message(pg))};
    P->finish(pg);
    return status;
  }
  P->set_notice_processor(pg, DropNotice, nullptr);
  conn_ = new Conn{pg, name, wait};
  return {};
}

HistoryStatus ClassRecord::Exec(const std::string& sql, const std::vector<std::string>& params,
                                int* changed) {
  if (conn_ == nullptr) return {"the class record: not connected"};
  const std::vector<const char*> values = Values(params);
  Result result = Own(P->exec_params(conn_->pg, sql.c_str(), static_cast<int>(values.size()),
                                     nullptr, values.data(), nullptr, nullptr, 0));
  const ExecStatusType status = P->result_status(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return {"the class record: " + FirstLine(result ? P->result_error_message(result.get())
                                                    : P->error_message(conn_->pg))};
  }
  if (changed != nullptr) *changed = std::atoi(P->cmd_tuples(result.get()));
  return {};
}

HistoryStatus ClassRecord::ExecScript(std::string_view script) {
  if (conn_ == nullptr) return {"the class record: not connected"};
  const std::string text(script);
  Result result = Own(P->exec(conn_->pg, text.c_str()));
  if (P->result_status(result.get()) != PGRES_COMMAND_OK &&
      P->result_status(result.get()) != PGRES_TUPLES_OK) {
    return {"the class record: " + FirstLine(result ? P->result_error_message(result.get())
                                                    : P->error_message(conn_->pg))};
  }
  return {};
}

HistoryStatus ClassRecord::Stream(const std::string& sql, const std::vector<std::string>& params,
                                  const std::function<bool(const RecordRow&)>& row) {
  if (conn_ == nullptr) return {"the class record: not connected"};
  const std::vector<const char*> values = Values(params);
  if (P->send_query_params(conn_->pg, sql.c_str(), static_cast<int>(values.size()), nullptr,
                           values.data(), nullptr, nullptr, 0) != 1 ||
      P->set_single_row_mode(conn_->pg) != 1) {
    return {"the class record: " + FirstLine(P->error_message(conn_->pg))};
  }
  HistoryStatus status;
  bool wanted = true;
  // Every result is read to the end, also after a stop, so the connection
  // is ready for the next statement.
  while (PGresult* raw = P->get_result(conn_->pg)) {
    Result result = Own(raw);
    const ExecStatusType state = P->result_status(raw);
    if (state == PGRES_SINGLE_TUPLE) {
      if (wanted && status.ok()) wanted = row(RecordRow(raw, 0));
    } else if (state != PGRES_TUPLES_OK && state != PGRES_COMMAND_OK && status.ok()) {
      status = {"the class record: " + FirstLine(P->result_error_message(raw))};
    }
  }
  return status;
}

HistoryStatus ClassRecord::Read(const std::string& sql, const std::vector<std::string>& params,
                                const std::function<bool(const RecordRow&)>& row, int batch) {
  if (conn_ == nullptr) return {"the class record: not connected"};
  HistoryStatus status = Exec("BEGIN READ ONLY");
  // The readings by cursor are many small index probes, which the planner
  // costs as one large query: compiled by JIT they took 250 ms longer than
  // they run (a pupil's grid 290 ms against 47 ms).
  if (status.ok()) status = Exec("SET LOCAL jit = off");
  if (status.ok()) status = Exec("DECLARE numbrook_reading NO SCROLL CURSOR FOR " + sql, params);
  const std::string fetch = "FETCH " + std::to_string(batch) + " FROM numbrook_reading";
  for (bool more = status.ok(); more;) {
    Result result = Own(P->exec(conn_->pg, fetch.c_str()));
    if (P->result_status(result.get()) != PGRES_TUPLES_OK) {
      status = {"the class record: " + FirstLine(result ? P->result_error_message(result.get())
                                                        : P->error_message(conn_->pg))};
      break;
    }
    const int rows = P->ntuples(result.get());
    for (int i = 0; i < rows && more; ++i) more = row(RecordRow(result.get(), i));
    more = more && rows == batch;
  }
  // Read-only: the end of the transaction changes nothing either way.
  Exec(status.ok() ? "COMMIT" : "ROLLBACK");
  return status;
}

namespace {

// Whether `id` is what pg_export_snapshot gives ("00000003-0000001B-1"),
// so that it can stand in SET TRANSACTION SNAPSHOT's text.
bool IsSnapshotId(const std::string& id) {
  return !id.empty() && id.size() < 64 &&
         id.find_first_not_of("0123456789ABCDEFabcdef-") == std::string::npos;
}

// The statement of a ReadEach, as each connection has it prepared.
constexpr const char* kEachStatement = "numbrook_each";

}  // namespace

HistoryStatus ClassRecord::BeginEach(const std::string& snapshot, const std::string& sql) {
  HistoryStatus status = Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  if (status.ok() && !snapshot.empty()) {
    status = Exec("SET TRANSACTION SNAPSHOT '" + snapshot + "'");
  }
  // Many small index probes, which JIT would compile longer than they run
  // (as in Read).
  if (status.ok()) status = Exec("SET LOCAL jit = off");
  // Planned once, that plan kept for every list (a class's pupil's
  // statement took 2 ms to plan, 17 ms to run).
  if (status.ok()) status = Exec("SET LOCAL plan_cache_mode = force_generic_plan");
  if (status.ok()) {
    Result result = Own(P->prepare(conn_->pg, kEachStatement, sql.c_str(), 0, nullptr));
    if (P->result_status(result.get()) != PGRES_COMMAND_OK) {
      status = {"the class record: " + FirstLine(result ? P->result_error_message(result.get())
                                                        : P->error_message(conn_->pg))};
    }
  }
  if (!status.ok()) EndEach(status);
  return status;
}

void ClassRecord::EndEach(const HistoryStatus& status) {
  // A prepared statement outlives its transaction: let go in it while it
  // is whole (so in the server's same session behind a pool too).
  const std::string let_go = std::string("DEALLOCATE ") + kEachStatement;
  if (status.ok()) Exec(let_go);
  // Read-only: the end of the transaction changes nothing either way.
  Exec(status.ok() ? "COMMIT" : "ROLLBACK");
  if (!status.ok()) Exec(let_go);
}

HistoryStatus ClassRecord::ReadEach(const std::string& sql,
                                    const std::vector<std::vector<std::string>>& each,
                                    const std::function<bool(const RecordRow&)>& row) {
  if (conn_ == nullptr) return {"the class record: not connected"};
  if (each.empty()) return {};
  HistoryStatus status = BeginEach("", sql);
  if (!status.ok()) return status;
  std::string snapshot;
  if (each.size() > 1) {
    status = Stream("SELECT pg_export_snapshot()", {}, [&](const RecordRow& r) {
      snapshot = r.Text(0);
      return true;
    });
  }
  std::vector<PGconn*> conns = {conn_->pg};
  std::size_t sent = 0;
  auto send = [&](PGconn* pg) {
    const std::vector<const char*> values = Values(each[sent]);
    if (P->send_query_prepared(pg, kEachStatement, static_cast<int>(values.size()), values.data(),
                               nullptr, nullptr, 0) != 1) {
      status = {"the class record: " + FirstLine(P->error_message(pg))};
      return;
    }
    ++sent;
  };
  // The first statement runs while the second connection is made.
  if (status.ok()) send(conns[0]);
  ClassRecord twin;
  if (status.ok() && IsSnapshotId(snapshot) && twin.Connect(conn_->name, conn_->wait).ok() &&
      twin.BeginEach(snapshot, sql).ok()) {
    conns.push_back(twin.conn_->pg);
    send(conns[1]);
  }
  // Statement i is on connection i % conns.size(): once its result is in,
  // the next statement goes to the same connection before its rows are
  // given, so the server is never idle while they are.
  bool wanted = true;
  for (std::size_t i = 0; i < sent; ++i) {
    PGconn* pg = conns[i % conns.size()];
    Result rows = Own(nullptr);
    while (PGresult* raw = P->get_result(pg)) {
      Result result = Own(raw);
      if (P->result_status(raw) == PGRES_TUPLES_OK) {
        rows = std::move(result);
      } else if (status.ok()) {
        status = {"the class record: " + FirstLine(P->result_error_message(raw))};
      }
    }
    if (status.ok() && wanted && sent < each.size()) send(pg);
    const int count = rows ? P->ntuples(rows.get()) : 0;
    for (int r = 0; r < count && wanted && status.ok(); ++r) wanted = row(RecordRow(rows.get(), r));
  }
  if (conns.size() > 1) twin.EndEach({});
  EndEach(status);
  return status;
}

namespace {

// The byte a backslash escapes in COPY's text format, the escape at
// data[*i] (\t, \n, \\, octal \NNN, ...), *i left on its last byte; -1
// for \N, a NULL, which adds nothing.
int Unescaped(const char* data, int size, int* i) {
  const char e = data[*i];
  static constexpr std::string_view kFrom = "btnvfr", kTo = "\b\t\n\v\f\r";
  if (const std::size_t at = kFrom.find(e); at != std::string_view::npos) return kTo[at];
  if (e == 'N') return -1;
  if (e < '0' || e > '7') return static_cast<unsigned char>(e);
  int value = e - '0';
  for (int k = 0; k < 2 && *i + 1 < size && data[*i + 1] >= '0' && data[*i + 1] <= '7'; ++k) {
    value = value * 8 + (data[++*i] - '0');
  }
  return value & 0xFF;
}

// One row of COPY's text format into its fields: a tab between fields, the
// line's end after the last, a backslash before an escaped byte.
void CopyFields(const char* data, int size, std::vector<std::string>* fields) {
  // The strings of the row before are filled again: no allocation a row.
  std::size_t n = 0;
  auto field = [&]() -> std::string& {
    if (fields->size() <= n) fields->resize(n + 1);
    return (*fields)[n];
  };
  field().clear();
  for (int i = 0; i < size && data[i] != '\n'; ++i) {
    if (data[i] == '\t') {
      ++n;
      field().clear();
    } else if (data[i] != '\\' || i + 1 == size) {
      field() += data[i];
    } else {
      ++i;
      const int byte = Unescaped(data, size, &i);
      if (byte >= 0) field() += static_cast<char>(byte);
    }
  }
  fields->resize(n + 1);
}

}  // namespace

// Reads the rows of a COPY begun to the end, also once `row` has had
// enough, so that the session is ready for the next statement.
HistoryStatus ClassRecord::CopyRows(
    const std::function<bool(const std::vector<std::string>& fields)>& row) {
  HistoryStatus status;
  std::vector<std::string> fields;
  bool wanted = true;
  char* line = nullptr;
  int size;
  while ((size = P->get_copy_data(conn_->pg, &line, 0)) > 0) {
    if (wanted) {
      CopyFields(line, size, &fields);
      wanted = row(fields);
    }
    P->freemem(line);
  }
  while (PGresult* raw = P->get_result(conn_->pg)) {
    Result ended = Own(raw);
    if (P->result_status(raw) != PGRES_COMMAND_OK && status.ok()) {
      status = {"the class record: " + FirstLine(P->result_error_message(raw))};
    }
  }
  return status;
}

HistoryStatus ClassRecord::Copy(
    const std::string& select, const std::vector<std::pair<std::string, std::string>>& values,
    const std::function<bool(const std::vector<std::string>& fields)>& row) {
  if (conn_ == nullptr) return {"the class record: not connected"};
  HistoryStatus status = Exec("BEGIN READ ONLY");
  for (const auto& [name, value] : values) {
    if (status.ok()) status = Exec("SELECT set_config($1, $2, true)", {"numbrook." + name, value});
  }
  if (status.ok()) {
    const std::string copy = "COPY (" + select + ") TO STDOUT";
    Result started = Own(P->exec(conn_->pg, copy.c_str()));
    status = P->result_status(started.get()) == PGRES_COPY_OUT
                 ? CopyRows(row)
                 : HistoryStatus{"the class record: " +
                                 FirstLine(started ? P->result_error_message(started.get())
                                                   : P->error_message(conn_->pg))};
  }
  Exec(status.ok() ? "COMMIT" : "ROLLBACK");
  return status;
}

std::string ClassRecord::Identifier(const std::string& name) {
  if (conn_ == nullptr) return {};
  char* quoted = P->escape_identifier(conn_->pg, name.data(), name.size());
  if (quoted == nullptr) return {};
  std::string text = quoted;
  P->freemem(quoted);
  return text;
}

std::string ClassRecord::Login() {
  std::string login;
  Stream("SELECT session_user", {}, [&](const RecordRow& r) {
    login = r.Text(0);
    return true;
  });
  return login;
}

HistoryStatus ClassRecord::SchemaVersion(int* version) {
  *version = 0;
  bool present = false;
  HistoryStatus status = Stream("SELECT to_regclass('numbrook.schema_version') IS NOT NULL", {},
                                [&](const RecordRow& r) {
                                  present = r.Bool(0);
                                  return true;
                                });
  if (!status.ok() || !present) return status;
  return Stream("SELECT coalesce(max(version), 0) FROM numbrook.schema_version", {},
                [&](const RecordRow& r) {
                  *version = static_cast<int>(r.Int(0));
                  return true;
                });
}

namespace {

// At most this many answers a statement (eleven parameters each: libpq
// takes 65535 parameters).
constexpr std::size_t kAnswersPerStatement = 1000;

HistoryStatus SendAnswers(ClassRecord& record, const KeptRun& run) {
  for (std::size_t from = 0; from < run.answers.size(); from += kAnswersPerStatement) {
    const std::size_t to = std::min(run.answers.size(), from + kAnswersPerStatement);
    std::string sql =
        "INSERT INTO numbrook.answers(run, started, attempt, first, operator, second, answer,"
        " correct, \"right\", ms, after_hint) VALUES ";
    std::vector<std::string> params;
    params.reserve((to - from) * 11);
    for (std::size_t i = from; i < to; ++i) {
      const KeptAnswer& a = run.answers[i];
      static constexpr const char* kTypes[] = {"uuid",    "timestamptz", "integer", "integer",
                                               "text",    "integer",     "text",    "text",
                                               "boolean", "bigint",      "boolean"};
      std::string values[] = {run.id,
                              run.started_utc,
                              std::to_string(a.attempt),
                              std::to_string(a.first),
                              RecordText(a.op),
                              std::to_string(a.second),
                              RecordText(a.answer),
                              RecordText(a.correct),
                              a.right ? "true" : "false",
                              std::to_string(a.ms),
                              a.after_hint ? "true" : "false"};
      static_assert(std::size(values) == std::size(kTypes));
      // Only the places ($n) are written into the text; the values go apart.
      sql += i > from ? ",(" : "(";
      for (std::size_t k = 0; k < std::size(kTypes); ++k) {
        sql += (k > 0 ? ",$" : "$") + std::to_string(params.size() + 1) + "::" + kTypes[k];
        params.push_back(std::move(values[k]));
      }
      sql += ")";
    }
    sql += " ON CONFLICT DO NOTHING";
    if (HistoryStatus sent = record.Exec(sql, params); !sent.ok()) return sent;
  }
  return {};
}

}  // namespace

HistoryStatus ClassRecord::SendRun(const KeptRun& run) {
  if (run.id.empty()) return {"the class record: a run without its id"};
  if (HistoryStatus begun = Exec("BEGIN"); !begun.ok()) return begun;
  int added = 0;
  HistoryStatus status = Exec(
      "INSERT INTO numbrook.runs(uuid, pupil, started, clock, type, series, problems,"
      " attempts, \"right\", elapsed) VALUES ($1::uuid, $2, $3::timestamptz, $4, $5, $6,"
      " $7::integer, $8::integer, $9::integer, $10::integer) ON CONFLICT (uuid) DO NOTHING",
      {run.id, RecordText(run.pupil), run.started_utc, run.started, RecordText(run.type),
       RecordText(run.series), std::to_string(run.problems), std::to_string(run.attempts),
       std::to_string(run.right), std::to_string(run.elapsed)},
      &added);
  // Kept before: its answers came with it.
  if (status.ok() && added == 1) status = SendAnswers(*this, run);
  if (status.ok()) status = Exec("COMMIT");
  if (!status.ok()) Exec("ROLLBACK");
  return status;
}

}  // namespace numbrook
