/*
 * Changes and reads the class tables of a class record over one database connection. Each
 * operation that writes runs as a body inside one transaction, so a failure at any step undoes the
 * steps before it and reaches the caller as a status. Setting up the schema applies the missing
 * steps of the schema text in order; it has to have succeeded before the other operations find
 * their tables. Adding people makes their database roles first and then the rows that tie them to
 * a class, while removal deletes only rows. Listing is a single query folded into entries as its
 * rows arrive.
 */
#include "history/class_roster.h"

namespace numbrook {
namespace {

// Any two programs initialising one database at once take turns.
constexpr const char* kInitLock = "SELECT pg_advisory_xact_lock(hashtext('numbrook class init'))";

// The steps of the schema file after `version`, each with its own text.
std::vector<std::string_view> StepsAfter(int version) {
  // The mark begins with a newline, so it matches only at the start of a line, and text before the
  // first mark belongs to no step.
  constexpr std::string_view kMark = "\n--- version ";
  const std::string_view schema = ClassRecordSchema();
  std::vector<std::string_view> steps;
  std::size_t at = schema.find(kMark);
  // Steps are numbered by their position, not by the number written after the mark, so they must
  // stay in order with none left out. With three marks and version 1, step 1 is skipped and steps
  // 2 and 3 are returned.
  for (int step = 1; at != std::string_view::npos; ++step) {
    const std::size_t next = schema.find(kMark, at + 1);
    // For the last step `next` is npos; the huge count that results is cut by substr to the end of
    // the text.
    if (step > version) steps.push_back(schema.substr(at, next - at));
    at = next;
  }
  return steps;
}

// Must not be called inside an open transaction: PostgreSQL does not nest BEGIN, so the inner
// COMMIT would end the outer work too.
HistoryStatus InTransaction(ClassRecord& record, const std::function<HistoryStatus()>& body) {
  if (HistoryStatus begun = record.Exec("BEGIN"); !begun.ok()) return begun;
  HistoryStatus status = body();
  if (status.ok()) status = record.Exec("COMMIT");
  // Also reached when COMMIT itself fails. The result of ROLLBACK is dropped so that the caller
  // sees the first error.
  if (!status.ok()) record.Exec("ROLLBACK");
  return status;
}

// The login's role, made when missing, a member of `group`.
HistoryStatus EnsureRole(ClassRecord& record, const std::string& login, const char* group,
                         std::vector<std::string>* made) {
  if (login.empty()) return {"a login cannot be empty"};
  bool exists = false;
  HistoryStatus status = record.Stream("SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = $1",
                                       {login}, [&](const RecordRow&) {
                                         exists = true;
                                         return true;
                                       });
  if (!status.ok()) return status;
  // CREATE ROLE and GRANT take no bound parameters, so the name goes into the statement text and
  // must pass through Identifier first.
  const std::string role = record.Identifier(login);
  if (role.empty()) return {"the class record: the login " + login + " cannot be named"};
  if (!exists) {
    if (status = record.Exec("CREATE ROLE " + role + " LOGIN"); !status.ok()) return status;
    // Noted before the commit, so *made counts only when the whole call succeeds; a rollback takes
    // the role away but not this entry.
    made->push_back(login);
  }
  return record.Exec("GRANT " + std::string(group) + " TO " + role);
}

}  // namespace

HistoryStatus InitClassRecord(ClassRecord& record, int* from, int* to) {
  *from = *to = 0;
  return InTransaction(record, [&]() -> HistoryStatus {
    // Taken before the version is read: a second program waits here until the first one's
    // transaction ends, then reads the version that one left.
    if (HistoryStatus locked = record.Exec(kInitLock); !locked.ok()) return locked;
    if (HistoryStatus read = record.SchemaVersion(from); !read.ok()) return read;
    const int known = ClassRecordVersion();
    if (*from > known) {
      return {"the class record's schema is version " + std::to_string(*from) +
              ", newer than this numbrook knows (" + std::to_string(known) +
              "); left as it is: use a newer numbrook"};
    }
    // From 0 every step runs; when the version is already the known one, none does.
    for (std::string_view step : StepsAfter(*from)) {
      if (HistoryStatus ran = record.ExecScript(step); !ran.ok()) return ran;
    }
    *to = known;
    // Delete then insert keeps a single version row, whatever was there before.
    if (HistoryStatus cleared = record.Exec("DELETE FROM numbrook.schema_version"); !cleared.ok()) {
      return cleared;
    }
    return record.Exec("INSERT INTO numbrook.schema_version(version) VALUES ($1::integer)",
                       {std::to_string(known)});
  });
}

HistoryStatus AddToClass(ClassRecord& record, const std::string& name, const std::string& teacher,
                         const std::vector<std::string>& pupils, std::vector<std::string>* made) {
  return InTransaction(record, [&]() -> HistoryStatus {
    HistoryStatus status = record.Exec(
        "INSERT INTO numbrook.classes(name) VALUES ($1) ON CONFLICT DO NOTHING", {name});
    if (status.ok() && !teacher.empty()) {
      status = EnsureRole(record, teacher, "numbrook_teacher", made);
      if (status.ok()) {
        status = record.Exec(
            "INSERT INTO numbrook.teachers(class, login) VALUES ($1, $2) ON CONFLICT DO NOTHING",
            {name, teacher});
      }
    }
    // The first failure ends the loop and rolls back everything. A pupil named twice is harmless:
    // the second pass finds the role made by the first, and the insert does nothing.
    for (const std::string& pupil : pupils) {
      if (!status.ok()) break;
      status = EnsureRole(record, pupil, "numbrook_pupil", made);
      if (status.ok()) {
        status = record.Exec(
            "INSERT INTO numbrook.pupils(class, login) VALUES ($1, $2) ON CONFLICT DO NOTHING",
            {name, pupil});
      }
    }
    return status;
  });
}

HistoryStatus RemoveFromClass(ClassRecord& record, const std::string& name,
                              const std::string& teacher, const std::vector<std::string>& pupils) {
  return InTransaction(record, [&]() -> HistoryStatus {
    int changed = 0;
    if (teacher.empty() && pupils.empty()) {
      HistoryStatus status =
          record.Exec("DELETE FROM numbrook.classes WHERE name = $1", {name}, &changed);
      if (status.ok() && changed == 0) status = {"no class " + name};
      return status;
    }
    // The table name is joined into the text because it cannot be a parameter; only the two
    // literals below are passed. No row deleted counts as a failure, so a login listed twice
    // refuses the whole call.
    auto take_off = [&](const char* table, const std::string& login) -> HistoryStatus {
      HistoryStatus status = record.Exec(
          "DELETE FROM numbrook." + std::string(table) + " WHERE class = $1 AND login = $2",
          {name, login}, &changed);
      if (status.ok() && changed == 0) status = {login + " is not in class " + name};
      return status;
    };
    if (!teacher.empty()) {
      if (HistoryStatus s = take_off("teachers", teacher); !s.ok()) return s;
    }
    for (const std::string& pupil : pupils) {
      if (HistoryStatus s = take_off("pupils", pupil); !s.ok()) return s;
    }
    return {};
  });
}

HistoryStatus ListClasses(ClassRecord& record, std::vector<ClassEntry>* classes) {
  return record.Stream(
      "SELECT name, 'c', '' FROM numbrook.classes"
      " UNION ALL SELECT class, 'p', login FROM numbrook.pupils"
      " UNION ALL SELECT class, 't', login FROM numbrook.teachers ORDER BY 1, 2, 3",
      {}, [&](const RecordRow& r) {
        const std::string kind = r.Text(1);
        // The sort puts 'c' before 'p' and 't', so a class's own row opens its entry before its
        // members arrive: (4a, c), (4a, p, ann), (4a, t, kim) become one entry. A member row whose
        // class has no entry open is passed over.
        if (kind == "c") {
          classes->push_back({r.Text(0), {}, {}});
        } else if (!classes->empty() && classes->back().name == r.Text(0)) {
          (kind == "t" ? classes->back().teachers : classes->back().pupils).push_back(r.Text(2));
        }
        return true;
      });
}

}  // namespace numbrook
