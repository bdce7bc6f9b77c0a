/*
 * Checks the words of an assignment, stores it for a class or a login, and finds which one applies
 * to a pupil. ReadAssignmentWords fills the Assignment that Assign inserts. AssignmentFor and
 * PupilAssignments both run the query built by Applying and turn its rows into values with
 * FromRow, so its column order and the indexes used here must change together. No state is kept
 * between calls.
 */
#include "history/assignment.h"

#include <charconv>

namespace numbrook {
namespace {

// The whole text must be read: "30" gives 30, while "30x" stops at the x and is refused, though
// *value may have changed by then.
bool Number(const std::string& text, int* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, *value);
  return error == std::errc() && at == end;
}

// The newest assignment applying to each login seen, one made for the login
// before one made for a class; with `one`, to the login $1 only.
std::string Applying(bool one) {
  // A pupil in two classes has a row for each, and the NULL-class rows bring in assignments made
  // for the login itself. DISTINCT ON keeps a login's first row, so the ORDER BY decides: false
  // sorts before true, putting an assignment before none and a login's before a class's.
  return std::string(
             "SELECT DISTINCT ON (p.login COLLATE \"C\") p.login, a.operation, a.low, a.high, "
             "a.problems"
             " FROM (SELECT login, class FROM numbrook.pupils UNION ALL"
             "       SELECT login, NULL FROM numbrook.assignments WHERE login IS NOT NULL) p"
             " LEFT JOIN numbrook.assignments a ON a.login = p.login AND p.class IS NULL"
             "   OR a.class = p.class") +
         (one ? " WHERE p.login = $1" : "") +
         " ORDER BY p.login COLLATE \"C\", a.id IS NULL, a.login IS NULL, a.assigned DESC,"
         " a.id DESC";
}

std::optional<Assignment> FromRow(const RecordRow& r) {
  // The LEFT JOIN leaves the operation NULL when nothing applies.
  if (r.Null(1)) return std::nullopt;
  return Assignment{r.Text(1), static_cast<int>(r.Int(2)), static_cast<int>(r.Int(3)),
                    static_cast<int>(r.Int(4))};
}

}  // namespace

std::string ReadAssignmentWords(const std::string& operation, const std::string& facts,
                                const std::string& problems, Assignment* assignment) {
  static constexpr const char* kNames[] = {"addition", "subtraction", "multiplication", "division"};
  bool named = false;
  for (const char* name : kNames) named = named || operation == name;
  if (!named) return "--operation: addition, subtraction, multiplication or division";
  // The ranges the practice screen offers.
  int high = 0;
  if (facts != "0-5" && facts != "0-10" && facts != "0-12") return "--facts: 0-5, 0-10 or 0-12";
  // "0-12" from its third character gives 12; the check above lets through no text that fails
  // here.
  Number(facts.substr(2), &high);
  int count = 0;
  if (!Number(problems, &count) || count < 20 || count > 100) {
    return "--problems: 20 thru 100";
  }
  *assignment = {operation, 0, high, count};
  return "";
}

HistoryStatus Assign(ClassRecord& record, const std::string& to, const Assignment& assignment,
                     bool* to_class) {
  *to_class = false;
  HistoryStatus status =
      record.Stream("SELECT 1 FROM numbrook.classes WHERE name = $1", {to}, [&](const RecordRow&) {
        *to_class = true;
        return true;
      });
  if (!status.ok()) return status;
  // Only one of two fixed column names is joined into the statement; `to` itself travels as $1.
  return record.Exec(std::string("INSERT INTO numbrook.assignments(") +
                         (*to_class ? "class" : "login") +
                         ", operation, low, high, problems)"
                         " VALUES ($1, $2, $3::integer, $4::integer, $5::integer)",
                     {to, assignment.operation, std::to_string(assignment.low),
                      std::to_string(assignment.high), std::to_string(assignment.problems)});
}

HistoryStatus AssignmentFor(ClassRecord& record, const std::string& login,
                            std::optional<Assignment>* assignment) {
  assignment->reset();
  return record.Stream(Applying(true), {login}, [&](const RecordRow& r) {
    *assignment = FromRow(r);
    return false;
  });
}

HistoryStatus PupilAssignments(ClassRecord& record, std::vector<PupilAssignment>* pupils) {
  return record.Stream(Applying(false), {}, [&](const RecordRow& r) {
    // Rows are added after whatever the vector already holds.
    pupils->push_back({r.Text(0), FromRow(r)});
    return true;
  });
}

}  // namespace numbrook
