/*
 * Takes a class command from its words to a line of output and an exit status. The words are
 * split, then checked, and the record's name settled, all before a connection is opened, so a
 * mistyped command touches no database. Act then picks the work by action, and every action but
 * init first has the schema version checked. Failures travel back as a HistoryStatus and are
 * printed in one place.
 */
#include "teacher/class_command.h"

#include "history/assignment.h"
#include "history/class_record.h"
#include "history/class_roster.h"
#include "program/exit_status.h"
#include "teacher/assignments.h"
#include "values/printable.h"

namespace numbrook {
namespace {

// The words as typed. An empty string stands for "not given", so --facts= counts the same as no
// --facts at all.
struct ClassArgs {
  std::string action;
  std::string history;
  std::string teacher;
  std::string operation;  // assign's
  std::string facts;
  std::string problems;
  std::string name;
  std::vector<std::string> logins;
};

// The command line read, or the line saying what is wrong with it.
std::string ReadArgs(const std::vector<std::string>& args, ClassArgs* a) {
  for (const std::string& arg : args) {
    if (arg.starts_with("--history=")) {
      // The number is the length of the prefix with its equals sign. An option given twice keeps
      // the last value.
      a->history = arg.substr(10);
    } else if (arg.starts_with("--teacher=")) {
      a->teacher = arg.substr(10);
      // Refused here because an empty teacher later reads as none given: "remove 5A --teacher="
      // would otherwise remove the whole class.
      if (a->teacher.empty()) return "option --teacher: expected a login";
    } else if (arg.starts_with("--operation=")) {
      a->operation = arg.substr(12);
    } else if (arg.starts_with("--facts=")) {
      a->facts = arg.substr(8);
    } else if (arg.starts_with("--problems=")) {
      a->problems = arg.substr(11);
    } else if (arg.starts_with("-")) {
      // Reached after the known prefixes, so --teacher without its equals sign ends here, as does
      // a login that begins with a dash.
      return "unknown option " + arg;
    } else if (a->action.empty()) {
      // Bare words fill by position: in "add 5A ann bob" the action is add, the name 5A, and the
      // rest are logins.
      a->action = arg;
    } else if (a->name.empty()) {
      a->name = arg;
    } else {
      a->logins.push_back(arg);
    }
  }
  return "";
}

// What is wrong with the words read, or "".
std::string CheckArgs(const ClassArgs* a) {
  const bool named = a->action == "add" || a->action == "remove";
  const bool assign = a->action == "assign";
  if (!named && !assign && a->action != "init" && a->action != "list" &&
      a->action != "assignments") {
    return a->action.empty() ? "expected init, add, remove, list, assign or assignments"
                             : "unknown action " + a->action +
                                   " (init, add, remove, list, assign or assignments)";
  }
  if (named && a->name.empty()) return a->action + ": expected a class";
  // Checked before the per-action rules, so from here on only assign can carry these three
  // options.
  if (!assign && (!a->operation.empty() || !a->facts.empty() || !a->problems.empty())) {
    return a->action + ": takes no --operation, --facts or --problems";
  }
  if (assign) {
    if (a->name.empty() || !a->logins.empty()) return "assign: expected one class or login";
    if (!a->teacher.empty()) return "assign: takes no --teacher";
    // Parsed for the error text alone, so that bad words end as a usage error before any
    // connection; ActAssign parses the same words again for the values.
    Assignment ignored;
    const std::string problem = ReadAssignmentWords(a->operation, a->facts, a->problems, &ignored);
    return problem.empty() ? "" : "assign: " + problem;
  }
  // With assign already returned, this covers init, list and assignments.
  if (!named && (!a->name.empty() || !a->teacher.empty())) {
    return a->action + ": takes no class or logins";
  }
  // Only add needs somebody named: remove with no logins is valid and means the class itself.
  if (a->action == "add" && a->teacher.empty() && a->logins.empty()) {
    return "add: expected --teacher=LOGIN or pupils";
  }
  return "";
}

// No words give "-", so a class without a teacher lists as "teachers: -" and not as a gap.
std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + Printable(w);
  return text.empty() ? "-" : text;
}

// Whether the record's schema is one this program reads.
HistoryStatus CheckVersion(ClassRecord& record) {
  int version = 0;
  if (HistoryStatus status = record.SchemaVersion(&version); !status.ok()) return status;
  // Version 0 stands for a database where init has not been run.
  if (version == 0) return {"the database has no class record yet: numbrook class init"};
  // Only a newer schema is refused; an older one, from version 1 up, passes.
  if (version > ClassRecordVersion()) {
    return {"the class record's schema is version " + std::to_string(version) +
            ", newer than this numbrook knows (" + std::to_string(ClassRecordVersion()) + ")"};
  }
  return {};
}

HistoryStatus ActAssign(ClassRecord& record, const ClassArgs& a, std::FILE* out) {
  Assignment assignment;
  // The result needs no look: CheckArgs has accepted these same words.
  ReadAssignmentWords(a.operation, a.facts, a.problems, &assignment);
  // Assign reports here whether the name was taken as a class or as a pupil, which the command
  // line does not say.
  bool to_class = false;
  HistoryStatus status = Assign(record, a.name, assignment, &to_class);
  if (status.ok()) {
    std::fprintf(out, "%s %s: %s %d-%d, %d problems\n", to_class ? "class" : "pupil",
                 Printable(a.name).c_str(), assignment.operation.c_str(), assignment.low,
                 assignment.high, assignment.problems);
  }
  return status;
}

HistoryStatus Act(ClassRecord& record, const ClassArgs& a, const std::string& history,
                  std::FILE* out) {
  // Must come before CheckVersion, which refuses the very database, at version 0, that init is
  // there to fill.
  if (a.action == "init") {
    int from = 0;
    int to = 0;
    HistoryStatus status = InitClassRecord(record, &from, &to);
    if (!status.ok()) return status;
    // From 3 to 3 is up to date, from 0 to 3 is made, and from 2 to 3 is brought up. Equality is
    // tested first.
    if (from == to) {
      std::fprintf(out, "class record: schema version %d, up to date\n", to);
    } else if (from == 0) {
      std::fprintf(out, "class record: schema version %d made\n", to);
    } else {
      std::fprintf(out, "class record: schema brought from version %d to %d\n", from, to);
    }
    return status;
  }
  if (HistoryStatus status = CheckVersion(record); !status.ok()) return status;
  if (a.action == "assign") return ActAssign(record, a, out);
  if (a.action == "assignments") return ListAssignments(record, history, out);
  if (a.action == "add") {
    std::vector<std::string> made;
    HistoryStatus status = AddToClass(record, a.name, a.teacher, a.logins, &made);
    if (!status.ok()) return status;
    // Logins that already had a role are not in this list, so the line appears only when there is
    // something new to tell.
    if (!made.empty()) std::fprintf(out, "roles made: %s\n", Joined(made).c_str());
    std::fprintf(out, "%s: teacher %s; pupils added: %s\n", Printable(a.name).c_str(),
                 a.teacher.empty() ? "-" : Printable(a.teacher).c_str(), Joined(a.logins).c_str());
    return status;
  }
  if (a.action == "remove") {
    HistoryStatus status = RemoveFromClass(record, a.name, a.teacher, a.logins);
    // The same two empty fields that make RemoveFromClass drop the whole class choose the wording
    // here.
    if (status.ok() && a.teacher.empty() && a.logins.empty()) {
      std::fprintf(out, "%s: removed (its pupils' runs are kept)\n", Printable(a.name).c_str());
    } else if (status.ok()) {
      std::vector<std::string> gone = a.logins;
      // The teacher goes first, so "remove 5A --teacher=kim bob" prints "kim bob".
      if (!a.teacher.empty()) gone.insert(gone.begin(), a.teacher);
      std::fprintf(out, "%s: taken off: %s\n", Printable(a.name).c_str(), Joined(gone).c_str());
    }
    return status;
  }
  // Only list gets this far: CheckArgs let no other action through, and those above have returned.
  std::vector<ClassEntry> classes;
  HistoryStatus status = ListClasses(record, &classes);
  for (const ClassEntry& c : classes) {
    std::fprintf(out, "%s  teachers: %s  pupils (%zu): %s\n", Printable(c.name).c_str(),
                 Joined(c.teachers).c_str(), c.pupils.size(), Joined(c.pupils).c_str());
  }
  return status;
}

}  // namespace

// The raw string is printed as it stands, so its spaces and line breaks are the layout the user
// sees.
std::string ClassCommandHelp() {
  return R"(The admin's command, to keep the classes of a class record (--history or
NUMBROOK_HISTORY naming a PostgreSQL database), and the teachers', to set
their pupils' practice (assign, assignments):
  numbrook class init   make the schema, or bring an older one up to date
  numbrook class add CLASS [--teacher=LOGIN] [PUPIL]...
                        the class made where missing, the logins added to it
                        (their roles made where missing)
  numbrook class remove CLASS [--teacher=LOGIN] [PUPIL]...
                        the logins taken off the class; with none, the class
  numbrook class list   every class with its teachers and pupils
  numbrook class assign CLASS|LOGIN --operation=OP --facts=0-H --problems=N
                        what a class's pupils (or one pupil) practise: OP
                        addition, subtraction, multiplication or division,
                        the facts' numbers 0-5, 0-10 or 0-12, N problems
                        a sitting (20 thru 100); the newest applies, one made
                        for the pupil before one made for their class. A
                        teacher assigns to their own classes and pupils
  numbrook class assignments
                        each pupil with the assignment that applies to them
                        and how many of its facts they are fluent in
)";
}

int RunClassCommand(const std::vector<std::string>& args, const char* (*getenv)(const char*),
                    std::FILE* out, std::FILE* err) {
  // Help wins wherever it stands among the words, even beside ones that would be refused.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(ClassCommandHelp().c_str(), out);
      return kExitSuccess;
    }
  }
  ClassArgs a;
  std::string problem = ReadArgs(args, &a);
  if (problem.empty()) problem = CheckArgs(&a);
  if (!problem.empty()) {
    // The message can echo what was typed, such as an unknown action, hence Printable.
    std::fprintf(err, "numbrook class: %s\n", Printable(problem).c_str());
    return kExitUsage;
  }
  // The option wins over the environment; an empty --history= falls back to it as well.
  if (a.history.empty()) {
    const char* variable = getenv("NUMBROOK_HISTORY");
    if (variable != nullptr) a.history = variable;
  }
  // A plain path such as /var/lib/class stops here as a usage error, with no attempt to connect.
  if (!IsClassRecord(a.history)) {
    std::fprintf(err,
                 "numbrook class: no class record (--history=postgresql://HOST/DB, "
                 "host=... dbname=..., or service=NAME)\n");
    return kExitUsage;
  }
  ClassRecord record;
  HistoryStatus status = record.Connect(a.history);
  // Act runs only on a connected record; a failure of either step leaves through the same message
  // and kExitFailure.
  if (status.ok()) status = Act(record, a, a.history, out);
  if (!status.ok()) {
    std::fprintf(err, "numbrook class: %s\n", Printable(status.text).c_str());
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace numbrook
