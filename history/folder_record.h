// A history folder read as a record (history/record.h): every LOGIN.sqlite
// in it, each a pupil's file and each read as a stranger's (HistoryReader):
// a file is read only when its owner is the user it is named after, and
// the login of its runs is the one in its name, whatever the file says.
//
// One file is open at a time. The runs of the class come newest (or
// oldest) first by merging the files: each file gives a few runs at a time
// into a small buffer of its own (the fewer the more files there are), is
// closed, and opened again when its buffer runs dry; the answers of a run
// are read when the run's turn comes. So the memory of a reading is a few
// runs per file, whatever the year holds, and no limit on open files is
// met however many pupils there are. Each file's work is bounded as a
// whole (HistoryReader::kBudget), across all its openings.
#ifndef NUMBROOK_HISTORY_FOLDER_RECORD_H_
#define NUMBROOK_HISTORY_FOLDER_RECORD_H_

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "history/record.h"

namespace numbrook {

class FolderRecord final : public RecordSource {
 public:
  explicit FolderRecord(std::string folder) : folder_(std::move(folder)) {}

  void Runs(const RecordFilter& filter, RecordSink& sink) override;
  void Answers(const RecordFilter& filter, RecordSink& sink) override;
  void FirstTries(const RecordFilter& filter, RecordSink& sink) override;

 private:
  void Merge(const RecordFilter& filter, bool with_answers, RecordSink& sink);
  std::string folder_;
};

// Test only: who owns a login's file (the test's own uid, say), in place of
// the user of that name; nullopt: nobody. An empty function puts the
// system's users back.
void TEST_SetLoginOwner(std::function<std::optional<uid_t>(const std::string& login)> owner);

}  // namespace numbrook

#endif  // NUMBROOK_HISTORY_FOLDER_RECORD_H_
