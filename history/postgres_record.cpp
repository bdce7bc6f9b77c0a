#include "history/postgres_record.h"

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
// grids read, found in the index answers_fact; with the filter's
// every_try_since, the last three before it. The login and the operator
// are compared in both collations: answers_fact holds them in the
// database's before schema version 3 and in byte order from it on, and the
// planner probes by the pair the index has and checks the other on the
// rows found (equal texts are equal bytes in either).
std::string LastTries(const RecordFilter& filter, std::vector<std::string>* params) {
  std::string sql =
      "SELECT x.\"right\", x.ms, x.started, x.run, x.attempt FROM numbrook.answers x"
      " WHERE x.login COLLATE \"C\" = p.login AND x.operator COLLATE \"C\" = f.op"
      " AND x.login = p.login AND x.operator = f.op AND x.first = f.a AND x.second = f.b"
      " AND NOT x.after_hint" +
      TimeBounds(filter, "x.started", params);
  if (filter.every_try_since) {
    sql += " AND x.started < to_timestamp(" +
           Place(params, std::to_string(*filter.every_try_since)) + "::bigint)";
  }
  return sql + " ORDER BY x.started DESC, x.run DESC, x.attempt DESC LIMIT 3";
}

// With the filter's every_try_since: every first try of login p.login from
// then on, run by run (runs_login_started, then each run's answers by their
// key), in the columns of the facts' tries; else "".
std::string EveryTrySince(const RecordFilter& filter, std::vector<std::string>* params) {
  if (!filter.every_try_since) return "";
  return " UNION ALL SELECT a.operator, a.first, a.second, a.\"right\", a.ms, r.started, r.uuid,"
         " a.attempt FROM numbrook.runs r JOIN numbrook.answers a ON a.run = r.uuid"
         " WHERE r.login = p.login AND NOT a.after_hint AND r.started >= to_timestamp(" +
         Place(params, std::to_string(*filter.every_try_since)) + "::bigint)" +
         TimeBounds(filter, "r.started", params);
}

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
  if (filter.pupil.empty() || PupilIsLogin(filter, sink)) {
    // Each login's last three first tries of each fact, found fact by fact
    // in the index answers_fact (a handful of its pages a fact, the facts
    // in the index's order), and the tries since every_try_since: the
    // logins in order, each one's tries sorted apart (a few thousand rows
    // in memory, where the class's at once went to disk), and only the
    // columns read sent.
    const std::string logins = filter.pupil.empty()
                                   ? "SELECT DISTINCT login FROM numbrook.runs"
                                   : "SELECT " + Place(&params, filter.pupil) + "::text AS login";
    sql =
        "SELECT p.login, t.op, t.a, t.b, t.\"right\", t.ms, extract(epoch FROM t.started)::bigint"
        " FROM (SELECT login FROM (" +
        logins +
        ") l ORDER BY login COLLATE \"C\") p CROSS JOIN LATERAL ("
        "SELECT f.op, f.a, f.b, x.\"right\", x.ms, x.started, x.run, x.attempt"
        " FROM (SELECT (ARRAY['+', '-', '/', 'x'])[n / 169 + 1] AS op, n / 13 % 13 AS a,"
        " n % 13 AS b FROM generate_series(0, 675) n) f CROSS JOIN LATERAL (" +
        LastTries(filter, &params) + ") x" + EveryTrySince(filter, &params) +
        ") t ORDER BY p.login COLLATE \"C\", t.started, t.run, t.attempt";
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
  HistoryStatus status = record_.Read(sql, params, [&](const RecordRow& row) {
    if (!open || row.Text(0) != login) {
      if (open) sink.PupilEnd(true);
      login = row.Text(0);
      sink.Pupil(login);
      open = true;
    }
    const std::string op = row.Text(1);
    sink.Try({op.size() == 1 ? op[0] : '?', static_cast<int>(row.Int(2)),
              static_cast<int>(row.Int(3)), row.Bool(4), row.Int(5), row.Int(6)});
    return true;
  });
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
