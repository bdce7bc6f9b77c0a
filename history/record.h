// The record of runs as the teacher's command reads it: one interface for
// every place runs are kept (a folder of pupils' SQLite files, a database
// server), so `numbrook history` shows the same views from each.
//
// A source streams: it hands each run, answer or first try to a sink as it
// reads it and keeps nothing of the class behind it, so the memory of a
// reading does not grow with the class or the year. What it cannot read (a
// damaged file, a server that went away) is one problem line, and the rest
// still comes out. Problem lines are plain text, not yet escaped: the
// caller makes them printable.
//
// What each reading gives, in order:
//   Runs        Run for every run, newest first by the real time it started
//               (started_utc), without its answers
//   Answers     Run, then Answer for each of its answers in attempt order,
//               run after run, oldest first by real time; a run without
//               answers may be left out
//   FirstTries  per pupil, by login in byte order: Pupil, then Try for each
//               first try (an answer given without a hint showing) in the
//               order it was given, then PupilEnd. A source may leave out
//               all but the last three tries of each fact (all the fluency
//               rules of history/fluency.h look at), so a server can cut
//               them in SQL, but not those from the filter's
//               every_try_since on; the tries before every_try_since (all
//               of them, without it) may come fact by fact, each fact's in
//               the order given, and then those from it on in the order
//               given; a pupil with no try at all may be left out.
// Runs that start at the same instant come in an order of the source's own,
// the same at every reading of an unchanged record.
//
// Sources hold no lock between calls; a record that changes while it is
// read may give the new runs or not, but never a run twice.
#ifndef NUMBROOK_HISTORY_RECORD_H_
#define NUMBROOK_HISTORY_RECORD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace numbrook {

// Success, or why not: a status whose text is empty is success.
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

// Which runs a reading gives.
struct RecordFilter {
  // "": every pupil. A login the record holds runs of: that login's runs.
  // Otherwise the runs whose name typed on the request screen is this one
  // (ASCII letters in any case), whoever's login they are.
  std::string pupil;
  // Bounds on the real time a run started, in seconds since 1970-01-01
  // UTC: runs from `since` on, and before `until`. Unset: no bound.
  std::optional<std::int64_t> since;
  std::optional<std::int64_t> until;
  // FirstTries: every try of a run that started from this instant on is
  // given, and before it at least the last three of each fact (so the
  // states can be followed week by week). Unset: the last three may be all.
  std::optional<std::int64_t> every_try_since;
};

// One first try at a fact.
struct FirstTry {
  char op = '?';  // '+', '-', 'x' or '/'; anything else is ignored
  int first = 0;
  int second = 0;
  bool right = false;
  std::int64_t ms = 0;
  std::int64_t at = 0;  // the real time its run started, seconds since 1970 UTC
};

// Where a reading goes. Problem may come between any two other calls.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // One line naming what could not be read and why.
  virtual void Problem(const std::string& line) = 0;
  virtual void Run(const KeptRun& /*run*/) {}           // answers left empty
  virtual void Answer(const KeptAnswer& /*answer*/) {}  // of the last Run
  virtual void Pupil(const std::string& /*login*/) {}
  virtual void Try(const FirstTry& /*first_try*/) {}
  // `whole` false: the pupil's tries broke off (a Problem said why), so
  // what came since Pupil is not the whole of them.
  virtual void PupilEnd(bool /*whole*/) {}
};

class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual void Runs(const RecordFilter& filter, RecordSink& sink) = 0;
  virtual void Answers(const RecordFilter& filter, RecordSink& sink) = 0;
  virtual void FirstTries(const RecordFilter& filter, RecordSink& sink) = 0;
  // The pupils the record is kept for, by login in byte order, whether they
  // ran or not (a class record: the rosters of the classes the login may
  // see; a folder: the logins of its files), and what holds them, as a
  // line names it ("class 5A", "/srv/5a"). What stops the roster from being
  // read (a right the login lacks) is a Problem.
  virtual void Roster(RecordSink& sink, std::vector<std::string>* logins, std::string* scope) = 0;
};

}  // namespace numbrook

#endif  // NUMBROOK_HISTORY_RECORD_H_
