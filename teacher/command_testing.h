// Test only: the teacher's commands run into strings, for their tests.
#ifndef NUMBROOK_TEACHER_COMMAND_TESTING_H_
#define NUMBROOK_TEACHER_COMMAND_TESTING_H_

#include <stdio.h>

#include <cstdio>
#include <string>

#include "teacher/command.h"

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

}  // namespace numbrook::command_testing

#endif  // NUMBROOK_TEACHER_COMMAND_TESTING_H_
