#include "history/postgres_record.h"

#include <array>
#include <cstdlib>

namespace numbrook {
namespace {

// The columns RecordRun reads, of runs `r`.
constexpr const char* kRunColumns =
    "r.uuid, r.login, r.pupil, r.clock,"
    " to_char(r.started AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), r.type, r.series,"
    " r.problems, r.attempts, r.\"right\", r.elapsed";
constexpr std::size_t kRunColumnCount = 11;

// The fields of a row that COPY gave.
class CopyRow {
 public:
  explicit CopyRow(const std::vector<std::string>& fields) : fields_(fields) {}
  const std::string& Text(std::size_t i) const { return fields_[i]; }
  std::int64_t Int(std::size_t i) const { return std::strtoll(Text(i).c_str(), nullptr, 10); }
  bool Bool(std::size_t i) const { return Text(i) == "t"; }
  std::size_t size() const { return fields_.size(); }

 private:
  const std::vector<std::string>& fields_;
};

KeptRun RecordRun(const CopyRow& row) {
  KeptRun run;
  run.id = row.Text(0);
  run.login = row.Text(1);
  run.pupil = row.Text(2);
  run.started = row.Text(3);
  run.started_utc = row.Text(4);
  run.type = row.Text(5);
  run.series = row.Text(6);
  run.problems = static_cast<int>(row.Int(7));
  run.attempts = static_cast<int>(row.Int(8));
  run.right = static_cast<int>(row.Int(9));
  run.elapsed = static_cast<std::int32_t>(row.Int(10));
  return run;
}

// ASCII letters in any case, as the request screen's names compare.
constexpr const char* kFold =
    "translate(%s, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')";

std::string Fold(const std::string& what) {
  std::string text = kFold;
  text.replace(text.find("%s"), 2, what);
  return text;
}

std::string Place(std::vector<std::string>* params, std::string value) {
  params->push_back(std::move(value));
  return "$" + std::to_string(params->size());
}

}  // namespace

bool PostgresRecord::Connected(RecordSink& sink) {
  if (record_.connected()) return true;
  HistoryStatus status = record_.Connect(name_);
  if (!status.ok()) {
    sink.Problem(status.text);
    return false;
  }
  return true;
}

bool PostgresRecord::PupilIsLogin(const RecordFilter& filter, RecordSink& sink) {
  if (filter.pupil.empty()) return false;
  bool login = false;
  HistoryStatus status =
      record_.Stream("SELECT EXISTS (SELECT 1 FROM numbrook.runs WHERE login = $1)", {filter.pupil},
                     [&](const RecordRow& r) {
                       login = r.Bool(0);
                       return true;
                     });
  if (!status.ok()) sink.Problem(status.text);
  return login;
}

// The bounds of the filter on the time a run started, `column`.
std::string TimeBounds(const RecordFilter& filter, const std::string& column,
                       std::vector<std::string>* params) {
  std::string where;
  if (filter.since) {
    where += " AND " + column + " >= to_timestamp(" + Place(params, std::to_string(*filter.since)) +
             "::bigint)";
  }
  if (filter.until) {
    where += " AND " + column + " < to_timestamp(" + Place(params, std::to_string(*filter.until)) +
             "::bigint)";
  }
  return where;
}

// " OR column >= the filter's every_try_since", or "" without it.
std::string EveryTry(const RecordFilter& filter, const std::string& column,
                     std::vector<std::string>* params) {
  if (!filter.every_try_since) return "";
  return " OR " + column + " >= to_timestamp(" +
         Place(params, std::to_string(*filter.every_try_since)) + "::bigint)";
}

// One pupil's and fact's last three tries (p.login, f.op, f.a, f.b) the
// grids read, found in the index answers_fact, as one text, latest first:
// "r1200@1767225600 w3100@1767139200" (right or wrong, the milliseconds,
// the run's start); with the filter's every_try_since, the last three
// before it. The login and the operator are compared in both collations:
// answers_fact holds them in the database's before schema version 3 and in
// byte order from it on, and the planner probes by the pair the index has
// and checks the other on the rows found (equal texts are equal bytes in
// either).
std::string LastTries(const RecordFilter& filter, std::vector<std::string>* params) {
  std::string sql =
      "array_to_string(ARRAY(SELECT CASE WHEN x.\"right\" THEN 'r' ELSE 'w' END || x.ms || '@'"
      " || extract(epoch FROM x.started)::bigint FROM numbrook.answers x"
      " WHERE x.login COLLATE \"C\" = p.login AND x.operator COLLATE \"C\" = f.op"
      " AND x.login = p.login AND x.operator = f.op AND x.first = f.a AND x.second = f.b"
      " AND NOT x.after_hint" +
      TimeBounds(filter, "x.started", params);
  if (filter.every_try_since) {
    sql += " AND x.started < to_timestamp(" +
           Place(params, std::to_string(*filter.every_try_since)) + "::bigint)";
  }
  return sql + " ORDER BY x.started DESC, x.run DESC, x.attempt DESC LIMIT 3), ' ')";
}

// With the filter's every_try_since: each run of login p.login from then
// on (runs_login_started), its first tries as one text in the order given
// (its answers by their key): "x7:8r1200 +3:4w900" (the operator, or ? for
// one of the record's own, the numbers, right or wrong, the milliseconds);
// else "".
std::string EveryTrySince(const RecordFilter& filter, std::vector<std::string>* params) {
  if (!filter.every_try_since) return "";
  return " UNION ALL SELECT 1, r.started, r.uuid, NULL, NULL, NULL,"
         " extract(epoch FROM r.started)::bigint, array_to_string(ARRAY(SELECT"
         " CASE a.operator WHEN '+' THEN '+' WHEN '-' THEN '-' WHEN 'x' THEN 'x' WHEN '/' THEN '/'"
         " ELSE '?' END || a.first || ':' || a.second"
         " || CASE WHEN a.\"right\" THEN 'r' ELSE 'w' END || a.ms FROM numbrook.answers a"
         " WHERE a.run = r.uuid AND NOT a.after_hint ORDER BY a.attempt), ' ')"
         " FROM numbrook.runs r WHERE r.login = p.login AND r.started >= to_timestamp(" +
         Place(params, std::to_string(*filter.every_try_since)) + "::bigint)" +
         TimeBounds(filter, "r.started", params);
}

// Every statement of a pupil's tries (FirstTries) with the login as $1,
// its rows the facts in the index's order, then the runs in theirs.
std::string PupilTries(const RecordFilter& filter, std::vector<std::string>* params) {
  params->emplace_back();
  return "SELECT p.login, t.op, t.a, t.b, t.at, t.tries FROM (SELECT $1::text AS login) p"
         " CROSS JOIN LATERAL ("
         "SELECT 0 AS part, NULL::timestamptz AS started, NULL::uuid AS run, f.op, f.a, f.b,"
         " NULL::bigint AS at, x.tries"
         " FROM (SELECT (ARRAY['+', '-', '/', 'x'])[n / 169 + 1] AS op, n / 13 % 13 AS a,"
         " n % 13 AS b FROM generate_series(0, 675) n) f CROSS JOIN LATERAL (SELECT " +
         LastTries(filter, params) + " AS tries) x" + EveryTrySince(filter, params) +
         ") t ORDER BY t.part, t.started, t.run";
}

// The logins with runs the connection may read, in byte order.
HistoryStatus ClassLogins(ClassRecord& record, std::vector<std::string>* logins) {
  return record.Stream("SELECT DISTINCT login COLLATE \"C\" FROM numbrook.runs ORDER BY 1", {},
                       [&](const RecordRow& r) {
                         logins->push_back(r.Text(0));
                         return true;
                       });
}

namespace {

// The tries of one text of LastTries, oldest first.
void GiveFactTries(const std::string& text, char op, int first, int second, RecordSink& sink) {
  std::array<FirstTry, 3> tries{};
  std::size_t count = 0;
  for (const char* at = text.c_str(); *at != '\0' && count < tries.size();) {
    FirstTry& t = tries[count];
    t = {op, first, second, *at == 'r', 0, 0};
    char* end = nullptr;
    t.ms = std::strtoll(at + 1, &end, 10);
    if (*end != '@') break;
    t.at = std::strtoll(end + 1, &end, 10);
    ++count;
    at = *end == ' ' ? end + 1 : end;
  }
  while (count > 0) sink.Try(tries[--count]);
}

// The tries of one text of EveryTrySince, of a run that started at `at`.
void GiveRunTries(const std::string& text, std::int64_t at, RecordSink& sink) {
  for (const char* p = text.c_str(); *p != '\0';) {
    FirstTry t{*p, 0, 0, false, 0, at};
    char* end = nullptr;
    t.first = static_cast<int>(std::strtol(p + 1, &end, 10));
    if (*end != ':') return;
    t.second = static_cast<int>(std::strtol(end + 1, &end, 10));
    if (*end != 'r' && *end != 'w') return;
    t.right = *end == 'r';
    t.ms = std::strtoll(end + 1, &end, 10);
    sink.Try(t);
    p = *end == ' ' ? end + 1 : end;
  }
}

}  // namespace

std::string PostgresRecord::Where(const RecordFilter& filter, std::vector<std::string>* params,
                                  RecordSink& sink) {
  std::string where = " WHERE true";
  if (!filter.pupil.empty()) {
    where += PupilIsLogin(filter, sink)
                 ? " AND r.login = " + Place(params, filter.pupil)
                 : " AND " + Fold("r.pupil") + " = " + Fold(Place(params, filter.pupil));
  }
  return where + TimeBounds(filter, "r.started", params);
}

// The filter as the COPY of a reading reads it: the values set apart
// (ClassRecord::Copy), the text naming them only.
std::string PostgresRecord::CopyWhere(const RecordFilter& filter,
                                      std::vector<std::pair<std::string, std::string>>* values,
                                      RecordSink& sink) {
  std::string where = " WHERE true";
  if (!filter.pupil.empty()) {
    values->emplace_back("pupil", filter.pupil);
    where += PupilIsLogin(filter, sink)
                 ? " AND r.login = current_setting('numbrook.pupil')"
                 : " AND " + Fold("r.pupil") + " = " + Fold("current_setting('numbrook.pupil')");
  }
  if (filter.since) {
    values->emplace_back("since", std::to_string(*filter.since));
    where += " AND r.started >= to_timestamp(current_setting('numbrook.since')::bigint)";
  }
  if (filter.until) {
    values->emplace_back("until", std::to_string(*filter.until));
    where += " AND r.started < to_timestamp(current_setting('numbrook.until')::bigint)";
  }
  return where;
}

void PostgresRecord::Runs(const RecordFilter& filter, RecordSink& sink) {
  if (!Connected(sink)) return;
  std::vector<std::pair<std::string, std::string>> values;
  const std::string sql = std::string("SELECT ") + kRunColumns + " FROM numbrook.runs r" +
                          CopyWhere(filter, &values, sink) +
                          " ORDER BY r.started DESC, r.uuid DESC";
  HistoryStatus status = record_.Copy(sql, values, [&](const std::vector<std::string>& fields) {
    const CopyRow row(fields);
    if (row.size() == kRunColumnCount) sink.Run(RecordRun(row));
    return true;
  });
  if (!status.ok()) sink.Problem(status.text);
}

void PostgresRecord::Answers(const RecordFilter& filter, RecordSink& sink) {
  if (!Connected(sink)) return;
  std::vector<std::pair<std::string, std::string>> values;
  const std::string sql =
      std::string("SELECT ") + kRunColumns +
      ", a.attempt, a.first, a.operator, a.second, a.answer, a.correct, a.\"right\", a.ms,"
      " a.after_hint FROM numbrook.runs r JOIN numbrook.answers a ON a.run = r.uuid" +
      CopyWhere(filter, &values, sink) + " ORDER BY r.started, r.uuid, a.attempt";
  std::string current;
  HistoryStatus status = record_.Copy(sql, values, [&](const std::vector<std::string>& fields) {
    const CopyRow row(fields);
    if (row.size() != kRunColumnCount + 9) return true;
    if (row.Text(0) != current) {
      current = row.Text(0);
      sink.Run(RecordRun(row));
    }
    KeptAnswer answer;
    answer.attempt = static_cast<int>(row.Int(kRunColumnCount));
    answer.first = static_cast<int>(row.Int(kRunColumnCount + 1));
    answer.op = row.Text(kRunColumnCount + 2);
    answer.second = static_cast<int>(row.Int(kRunColumnCount + 3));
    answer.answer = row.Text(kRunColumnCount + 4);
    answer.correct = row.Text(kRunColumnCount + 5);
    answer.right = row.Bool(kRunColumnCount + 6);
    answer.ms = row.Int(kRunColumnCount + 7);
    answer.after_hint = row.Bool(kRunColumnCount + 8);
    sink.Answer(answer);
    return true;
  });
  if (!status.ok()) sink.Problem(status.text);
}

void PostgresRecord::FirstTries(const RecordFilter& filter, RecordSink& sink) {
  if (!Connected(sink)) return;
  std::vector<std::string> params;
  std::string sql;
  bool packed = false;
  std::vector<std::vector<std::string>> each;
  if (filter.pupil.empty() || PupilIsLogin(filter, sink)) {
    // Each login's last three first tries of each fact, probed fact by fact
    // in answers_fact's order, then its runs since every_try_since: a row a
    // fact and a run, its tries in one text (a class's year is 20,000 rows,
    // not 200,000 sorted on disk), one statement a login, two at a time.
    std::vector<std::string> logins;
    if (!filter.pupil.empty()) {
      logins.push_back(filter.pupil);
    } else if (const HistoryStatus listed = ClassLogins(record_, &logins); !listed.ok()) {
      sink.Problem(listed.text);
      return;
    }
    sql = PupilTries(filter, &params);
    for (const std::string& login : logins) {
      each.push_back(params);
      each.back()[0] = login;
    }
    packed = true;
  } else {
    // The runs of a name typed: few, cut by a window over them.
    sql =
        "SELECT login, operator, first, second, \"right\", ms, extract(epoch FROM started)::bigint"
        " FROM ("
        " SELECT a.login, a.operator, a.first, a.second, a.\"right\", a.ms, a.started, a.run,"
        "  a.attempt, row_number() OVER (PARTITION BY a.login, a.operator, a.first, a.second"
        "  ORDER BY a.started DESC, a.run DESC, a.attempt DESC) AS back"
        " FROM numbrook.runs r JOIN numbrook.answers a ON a.run = r.uuid" +
        Where(filter, &params, sink) +
        " AND NOT a.after_hint) t"
        " WHERE back <= 3" +
        EveryTry(filter, "started", &params) +
        " ORDER BY login COLLATE \"C\", started, run, attempt";
  }
  std::string login;
  bool open = false;
  auto give = [&](const RecordRow& row) {
    if (!open || row.Text(0) != login) {
      if (open) sink.PupilEnd(true);
      login = row.Text(0);
      sink.Pupil(login);
      open = true;
    }
    const std::string op = row.Text(1);
    if (!packed) {
      sink.Try({op.size() == 1 ? op[0] : '?', static_cast<int>(row.Int(2)),
                static_cast<int>(row.Int(3)), row.Bool(4), row.Int(5), row.Int(6)});
    } else if (row.Null(4)) {
      GiveFactTries(row.Text(5), op.size() == 1 ? op[0] : '?', static_cast<int>(row.Int(2)),
                    static_cast<int>(row.Int(3)), sink);
    } else {
      GiveRunTries(row.Text(5), row.Int(4), sink);
    }
    return true;
  };
  const HistoryStatus status =
      packed ? record_.ReadEach(sql, each, give) : record_.Read(sql, params, give);
  if (!status.ok()) sink.Problem(status.text);
  if (open) sink.PupilEnd(status.ok());
}

void PostgresRecord::Roster(RecordSink& sink, std::vector<std::string>* logins,
                            std::string* scope) {
  if (!Connected(sink)) return;
  const std::string login = record_.Login();
  bool teacher = false;
  bool admin = false;
  bool pupil = false;
  HistoryStatus status = record_.Stream(
      "SELECT pg_has_role(session_user, 'numbrook_teacher', 'USAGE'),"
      " pg_has_role(session_user, 'numbrook_admin', 'USAGE'),"
      " pg_has_role(session_user, 'numbrook_pupil', 'USAGE')",
      {}, [&](const RecordRow& r) {
        teacher = r.Bool(0);
        admin = r.Bool(1);
        pupil = r.Bool(2);
        return true;
      });
  if (!status.ok()) {
    sink.Problem(status.text);
    return;
  }
  if (!teacher && !admin) {
    if (pupil) {
      *logins = {login};
      *scope = "the record of " + login;
      return;
    }
    sink.Problem(login +
                 " may not read the class record: the role is not a member of "
                 "numbrook_teacher (the admin adds it: numbrook class add CLASS --teacher=" +
                 login + ")");
    return;
  }
  std::vector<std::string> classes;
  status = record_.Stream("SELECT name FROM numbrook.classes ORDER BY name COLLATE \"C\"", {},
                          [&](const RecordRow& r) {
                            classes.push_back(r.Text(0));
                            return true;
                          });
  if (status.ok()) {
    status = record_.Stream("SELECT DISTINCT login COLLATE \"C\" FROM numbrook.pupils ORDER BY 1",
                            {}, [&](const RecordRow& r) {
                              logins->push_back(r.Text(0));
                              return true;
                            });
  }
  if (!status.ok()) {
    sink.Problem(status.text);
    return;
  }
  if (classes.empty()) {
    sink.Problem(login + " teaches no class: there is no row of " + login +
                 " in numbrook.teachers (the admin adds it: numbrook class add CLASS --teacher=" +
                 login + ")");
    return;
  }
  *scope = classes.size() == 1 ? "class " : "classes ";
  for (std::size_t i = 0; i < classes.size(); ++i) *scope += (i ? ", " : "") + classes[i];
}

}  // namespace numbrook
