// The history: every run of a pupil kept in a SQLite file of their own.
//
// One file per login, LOGIN.sqlite, in the pupil's own history folder,
// where only they write: a folder that other users may write in (its group
// or others have the write bit, or it is not the user's own) is refused,
// since anyone who can write beside the file could plant its journal or
// put a file in its place. The folder may be reached through a symbolic
// link of the user's own; the file itself is never a link, and one that
// belongs to another user is refused, as is a journal beside it that is not
// the user's own regular file. The file is made 0640 whatever the umask.
//
// The database keeps a rollback journal, not a write-ahead log: a teacher
// who may only read the files must be able to open them, and a reader of
// a WAL database needs to write its -shm file beside it. A run goes in as
// one transaction: all of it or nothing.
//
// The schema (version kHistoryVersion, in PRAGMA user_version; the file is
// marked as this program's by PRAGMA application_id):
//   runs(id, login, pupil, started, started_utc, type, series, problems,
//        attempts, right, elapsed, uuid)  elapsed in hundredths of a second
//                                         uuid: the run's own id (unique)
//   unsent(uuid)                          runs not yet sent to the class
//                                         record (outbox.h)
//   answers(run, attempt, first, operator, second, answer, correct, right,
//           ms, after_hint)               one row per attempt
// `started` is the program's clock (what the screens showed), `started_utc`
// the real time, both ISO 8601. A run whose uuid the file already holds
// is not added again: a run sent twice is kept once. A file of an older
// version is brought up to date in place, in the same transaction as the run written; a newer, a
// foreign or a damaged file is left exactly as it was and reported.
//
// Failures are values: a status whose text is empty is success.
#ifndef NUMBROOK_HISTORY_STORE_H_
#define NUMBROOK_HISTORY_STORE_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "history/record.h"

namespace numbrook {

inline constexpr int kHistoryVersion = 3;
inline constexpr std::int32_t kHistoryApplicationId = 0x4E424B48;  // "NBKH"
inline constexpr const char* kHistoryExtension = ".sqlite";

// The login of the user the program runs as (getpwuid(geteuid())); empty
// when the system has no name for it.
std::string LoginName();

// LOGIN.sqlite in `folder`.
std::string HistoryFile(const std::string& folder, const std::string& login);

// The real time `seconds` after the epoch as the runs keep it in
// started_utc: "2026-12-23T08:15:00Z".
std::string UtcText(std::int64_t seconds);
// The other way: the seconds of such a text; nothing when it is no such time.
std::optional<std::int64_t> UtcTextSeconds(const std::string& text);

// How long a write waits for a file another program holds: the same pupil
// in a second terminal holds it for a few milliseconds.
inline constexpr std::chrono::milliseconds kHistoryBusy{5000};

// Adds one run, with its answers, to the login's file in `folder`
// (created when missing), waiting at most `busy` for the file. The folder
// itself is not created here. `unsent`: the run is marked as not yet sent
// to the class record (outbox.h), in the same transaction.
HistoryStatus WriteRun(const std::string& folder, const KeptRun& run,
                       std::chrono::milliseconds busy = kHistoryBusy, bool unsent = false);

// Which runs of one file a reading gives: `name` "" or the name typed (ASCII
// letters in any case); the bounds compare with started_utc as text, so
// they are "YYYY-MM-DDTHH:MM:SSZ" ("" for none): from `since` on, before
// `until`.
struct RunSelection {
  std::string name;
  std::string since;
  std::string until;
};

// A history file opened to read, as a teacher reads another user's file:
// nothing in it is trusted. It is opened through the guarded VFS
// (guarded_vfs.h: never blocking, never through a link in its own place, a
// regular file of `owner`, a journal beside it of the same owner), in
// SQLite's defensive mode with the schema untrusted, views and triggers
// off; only this program's own tables, exactly as it makes them, are read
// (anything else in the schema is a damaged file); every text is at most
// as long as the field it was typed into, and the whole work on the file
// is bounded by the reader's `budget`, counted across every Open of it: when it
// runs out the reading stops with "took too long". The reader holds one
// file open at most, between Open and Close; a reading that fails leaves it
// closed.
class HistoryReader {
 public:
  // The work one file may take, in all.
  static constexpr std::chrono::milliseconds kBudget{4000};

  explicit HistoryReader(std::chrono::milliseconds budget = kBudget);
  HistoryReader(const HistoryReader&) = delete;
  HistoryReader& operator=(const HistoryReader&) = delete;
  ~HistoryReader();

  HistoryStatus Open(const std::string& path, uid_t owner);
  void Close();

  // Where a reading of the runs stands: the last run given.
  struct Position {
    std::string started_utc;
    std::int64_t row = 0;
  };
  // Up to `limit` runs after `after` (none: from the first), by real time,
  // oldest first or newest first, without their answers; `each` gets the
  // run (its login as stored) and its position.
  HistoryStatus Runs(const RunSelection& selection, bool newest_first,
                     const std::optional<Position>& after, int limit,
                     const std::function<void(const KeptRun&, const Position&)>& each);
  // The answers of the run at `row`, in attempt order.
  HistoryStatus Answers(std::int64_t row, const std::function<void(const KeptAnswer&)>& each);
  // Every first try of the selected runs, oldest run first, in attempt order.
  HistoryStatus FirstTries(const RunSelection& selection,
                           const std::function<void(const FirstTry&)>& each);

 private:
  struct Handle;
  HistoryStatus Failed(const std::string& text);
  Handle* handle_ = nullptr;
  std::string path_;
  std::int64_t version_ = 0;
  bool runs_checked_ = false;  // every run's texts found short enough, at the first Open
  std::chrono::nanoseconds left_{0};
};

// Test only: every run and answer of the file at `path`, oldest first, read
// as its owner reads it.
HistoryStatus TEST_ReadHistoryFile(const std::string& path, std::vector<KeptRun>* runs);

}  // namespace numbrook

#endif  // NUMBROOK_HISTORY_STORE_H_
