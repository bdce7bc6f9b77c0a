// A class record read as a record (history/record.h), as the teacher's
// `numbrook history` reads it: what the login that connects may see of it,
// which the database decides (a teacher: the pupils of their classes; a
// pupil: their own runs; an admin: everything).
//
// The runs and the answers are one statement each, read through COPY; the
// first tries one statement a pupil, two at a time over two sessions of
// one snapshot (ClassRecord::ReadEach), or for a name typed one statement
// through a cursor: memory flat whatever the school's size, ordered by the
// real time the runs started.
// For the fact grids the server cuts each pupil's first tries to the last
// three of each fact in SQL, all that the fluency rules look at, and sends
// them fact by fact, a row a fact and a row a run since every_try_since,
// so a year of answers comes to at most one row a fact and pupil. A server
// that cannot be reached, or a reading it breaks off, is one problem line.
#ifndef NUMBROOK_HISTORY_POSTGRES_RECORD_H_
#define NUMBROOK_HISTORY_POSTGRES_RECORD_H_

#include <string>
#include <utility>
#include <vector>

#include "history/class_record.h"
#include "history/record.h"

namespace numbrook {

class PostgresRecord final : public RecordSource {
 public:
  // `name`: the class record's, as for the runs (class_record.h).
  explicit PostgresRecord(std::string name) : name_(std::move(name)) {}

  void Runs(const RecordFilter& filter, RecordSink& sink) override;
  void Answers(const RecordFilter& filter, RecordSink& sink) override;
  void FirstTries(const RecordFilter& filter, RecordSink& sink) override;
  // The pupils of the classes the login teaches (an admin: every class; a
  // pupil: itself); a login that is no teacher, or teaches no class, is a
  // problem saying which right it lacks.
  void Roster(RecordSink& sink, std::vector<std::string>* logins, std::string* scope) override;

 private:
  // The connection, made at the first reading; false (and a problem said)
  // when there is none.
  bool Connected(RecordSink& sink);
  // Whether the filter's pupil is a login the record holds runs of (else a
  // name typed); false without a pupil.
  bool PupilIsLogin(const RecordFilter& filter, RecordSink& sink);
  // The same for a COPY: its values set apart as (name, value).
  std::string CopyWhere(const RecordFilter& filter,
                        std::vector<std::pair<std::string, std::string>>* values, RecordSink& sink);
  // The WHERE clause of the filter on runs `r`, its values added to params.
  std::string Where(const RecordFilter& filter, std::vector<std::string>* params, RecordSink& sink);

  std::string name_;
  ClassRecord record_;
};

}  // namespace numbrook

#endif  // NUMBROOK_HISTORY_POSTGRES_RECORD_H_
