// The history: every run of a pupil kept in a SQLite file of their own.
//
// One file per login, LOGIN.sqlite, in the history folder, so no pupil
// ever writes another's file. A class folder is a drop box (README.md):
// pupils may create their own file in it but neither list it nor open one
// another's files. The file is made 0640 whatever the umask, so that the
// folder's group (the teachers, through the folder's setgid bit) reads
// every file and nobody else does; it is never followed through a symbolic
// link, and a file that belongs to another user is refused.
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
//   answers(run, attempt, first, operator, second, answer, correct, right,
//           ms, after_hint)               one row per attempt
// `started` is the program's clock (what the screens showed), `started_utc`
// the real time, both ISO 8601. A run whose uuid the file already holds
// is not added again: a run sent twice is kept once. A file of an older version is brought up to
// date in place, in the same transaction as the run written; a newer, a
// foreign or a damaged file is left exactly as it was and reported.
//
// Failures are values: a status whose text is empty is success.
#ifndef NUMBROOK_HISTORY_STORE_H_
#define NUMBROOK_HISTORY_STORE_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace numbrook {

inline constexpr int kHistoryVersion = 2;
inline constexpr std::int32_t kHistoryApplicationId = 0x4E424B48;  // "NBKH"
inline constexpr const char* kHistoryExtension = ".sqlite";

struct HistoryStatus {
  std::string text;  // empty on success
  bool ok() const { return text.empty(); }
};

struct KeptAnswer {
  int attempt = 0;
  int first = 0;
  std::string op;
  int second = 0;
  std::string answer;
  std::string correct;
  bool right = false;
  bool after_hint = false;
  std::int64_t ms = 0;
};

struct KeptRun {
  std::string id;  // the run's UUID, made as it started; "" in files before it had one
  std::string login;
  std::string pupil;        // the name typed, trailing blanks left out
  std::string started;      // program's clock, "2026-12-23T09:15:00"
  std::string started_utc;  // real time, "2026-12-23T08:15:00Z"
  std::string type;
  std::string series;
  int problems = 0;
  int attempts = 0;
  int right = 0;
  std::int32_t elapsed = 0;  // hundredths of a second
  std::vector<KeptAnswer> answers;
};

// The login of the user the program runs as (getpwuid(geteuid())); empty
// when the system has no name for it.
std::string LoginName();

// LOGIN.sqlite in `folder`.
std::string HistoryFile(const std::string& folder, const std::string& login);

// How long a write waits for a file another program holds: the same pupil
// in a second terminal holds it for a few milliseconds.
inline constexpr std::chrono::milliseconds kHistoryBusy{5000};

// Adds one run, with its answers, to the login's file in `folder`
// (created when missing), waiting at most `busy` for the file. The folder
// itself is not created here.
HistoryStatus WriteRun(const std::string& folder, const KeptRun& run,
                       std::chrono::milliseconds busy = kHistoryBusy);

// Which runs a reader gives: `since` is "" or "YYYY-MM-DD", compared with
// the run's date as the program showed it; `pupil` is "" for every run of
// the file, else the name typed (any case).
struct HistoryFilter {
  std::string since;
  std::string pupil;
};

// A history file opened to read, as a teacher does: read-only, nothing
// changed, nothing created beside it.
class HistoryReader {
 public:
  HistoryReader() = default;
  HistoryReader(HistoryReader&&) noexcept;
  HistoryReader& operator=(HistoryReader&&) noexcept;
  ~HistoryReader();

  HistoryStatus Open(const std::string& path);

  // Runs newest first (by real time), without their answers.
  HistoryStatus Runs(const HistoryFilter& filter, std::vector<KeptRun>* runs);

  // Runs oldest first, each with every answer in attempt order.
  HistoryStatus Answers(const HistoryFilter& filter, std::vector<KeptRun>* runs);

  // First tries only (no hint showing), in the order they were given: what
  // the fluency of facts is judged by.
  struct FirstTry {
    char op;
    int first;
    int second;
    bool right;
    std::int64_t ms;
  };
  HistoryStatus FirstTries(const HistoryFilter& filter, std::vector<FirstTry>* tries);

 private:
  struct Handle;
  Handle* handle_ = nullptr;
  std::string path_;
  bool empty_ = false;
  std::int64_t version_ = 0;
};

}  // namespace numbrook

#endif  // NUMBROOK_HISTORY_STORE_H_
