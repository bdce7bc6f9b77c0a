// Test only: the teacher's commands run into strings, for their tests, and
// a class record to run them over.
#ifndef NUMBROOK_TEACHER_COMMAND_TESTING_H_
#define NUMBROOK_TEACHER_COMMAND_TESTING_H_

#include <stdio.h>

#include <cstdio>
#include <string>
#include <vector>

#include "history/class_record.h"
#include "history/class_roster.h"
#include "teacher/command.h"
#include "testing/postgres_server.h"

namespace numbrook::command_testing {

// All that was written to `file`, read from its start; the file is closed.
inline std::string Emptied(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// What a shell command writes to its standard output ("" when it cannot
// be started).
inline std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// A command's status and what it wrote to each stream.
struct Shown {
  int status;
  std::string out;
  std::string err;
};

// `numbrook history` over the query's folder, without colour.
inline Shown Show(const HistoryQuery& query) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = RunHistoryCommand(query, out, err, false);
  return {status, Emptied(out), Emptied(err)};
}

// `numbrook history` over `record`, without colour.
inline Shown Show(const HistoryQuery& query, RecordSource& record) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = RunHistoryCommand(query, record, out, err, false);
  return {status, Emptied(out), Emptied(err)};
}

// A query built option by option: Asked(folder).Pupil("ann").Csv().
struct Asked {
  HistoryQuery q;
  explicit Asked(const std::string& folder = "") { q.folder = folder; }
  Asked& Pupil(const std::string& v) {
    q.pupil = v;
    return *this;
  }
  Asked& Since(const std::string& v) {
    q.since = v;
    return *this;
  }
  Asked& Until(const std::string& v) {
    q.until = v;
    return *this;
  }
  Asked& AsOf(const std::string& v) {
    q.as_of = v;
    return *this;
  }
  Asked& Csv() {
    q.csv = true;
    return *this;
  }
  Asked& Answers() {
    q.answers = true;
    return *this;
  }
  Asked& Facts() {
    q.facts = true;
    return *this;
  }
  Asked& Summary() {
    q.summary = true;
    return *this;
  }
  Asked& Weeks(int n) {
    q.weeks = n;
    return *this;
  }
  Asked& Printer(const std::string& v) {
    q.printer = v;
    return *this;
  }
  operator const HistoryQuery&() const { return q; }
};

// A class of the class record: its name, its teacher's login, its pupils'.
struct SchoolClass {
  std::string name;
  std::string teacher;
  std::vector<std::string> pupils;
};

// Makes the database `school` on `server` with a class record holding
// `classes`; "" when made, else what failed.
inline std::string MakeSchool(kit::PostgresServer& server,
                              const std::vector<SchoolClass>& classes) {
  if (!server.Psql("postgres", "CREATE DATABASE school")) return server.error();
  ClassRecord admin;
  HistoryStatus status = admin.Connect(server.Name("school", "postgres"));
  if (!status.text.empty()) return status.text;
  int from = 0;
  int to = 0;
  status = InitClassRecord(admin, &from, &to);
  if (!status.text.empty()) return status.text;
  std::vector<std::string> made;
  for (const SchoolClass& c : classes) {
    status = AddToClass(admin, c.name, c.teacher, c.pupils, &made);
    if (!status.text.empty()) return c.name + ": " + status.text;
  }
  return "";
}

}  // namespace numbrook::command_testing

#endif  // NUMBROOK_TEACHER_COMMAND_TESTING_H_
