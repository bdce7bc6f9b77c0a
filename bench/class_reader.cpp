// The teacher's `numbrook history` as the benchmarks run it over a made-up
// class: the same command and reader, but every file is taken to belong to
// the user it is named after when the one who runs this owns it (the
// pupils of a benchmark are no users of the machine).
//
//   class_reader DIR --answers|--facts|--csv  > output
//   class_reader DIR --summary|--weeks YYYY-MM-DD  > output   (as of that day; 8 weeks)
#include <unistd.h>

#include <cstdio>
#include <string>

#include "history/folder_record.h"
#include "teacher/command.h"

int main(int argc, char** argv) {
  using namespace numbrook;
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr,
                 "usage: class_reader DIR --answers|--facts|--csv|--summary|--weeks [DATE]\n");
    return 2;
  }
  TEST_SetLoginOwner([](const std::string&) { return ::geteuid(); });
  const std::string view = argv[2];
  HistoryQuery query;
  query.folder = argv[1];
  query.summary = view == "--summary";
  query.weeks = view == "--weeks" ? 8 : 0;
  if (argc == 4) query.as_of = argv[3];
  query.csv = view == "--csv" || view == "--answers";
  query.answers = view == "--answers";
  query.facts = view == "--facts";
  return RunHistoryCommand(query, stdout, stderr, false);
}
