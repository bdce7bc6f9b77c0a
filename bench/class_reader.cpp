// The teacher's `numbrook history` as the benchmarks run it over a made-up
// class: the same command and reader, but every file is taken to belong to
// the user it is named after when the one who runs this owns it (the
// pupils of a benchmark are no users of the machine).
//
//   class_reader DIR --answers|--facts|--csv  > output
#include <unistd.h>

#include <cstdio>
#include <string>

#include "history/folder_record.h"
#include "teacher/command.h"

int main(int argc, char** argv) {
  using namespace numbrook;
  if (argc != 3) {
    std::fprintf(stderr, "usage: class_reader DIR --answers|--facts|--csv\n");
    return 2;
  }
  TEST_SetLoginOwner([](const std::string&) { return ::geteuid(); });
  const std::string view = argv[2];
  HistoryQuery query;
  query.folder = argv[1];
  query.csv = view != "--facts";
  query.answers = view == "--answers";
  query.facts = view == "--facts";
  return RunHistoryCommand(query, stdout, stderr, false);
}
