// The choice of a practice sitting's problems from the pupil's record.
//
// Pure: no screen, no file, no clock. The same record, request and seed
// give the same problems for the same answers, so a sitting can be
// replayed in a test or in the learner simulation (bench/practice_sim).
//
// A fact is one problem of the chosen operation, both numbers in the
// chosen range (7 x 8 and 8 x 7 are two facts). The record is every
// attempt of the pupil's earlier runs, oldest first; an attempt made with
// the answer showing (a hint, or a new fact shown) is not a first try and
// judges nothing. "Fast" is right within FastMs(): 3 s, or the pupil's
// median time on their best-known facts plus 2 s when that is larger.
//
// From the record, each fact is
//   unseen   never asked;
//   new      asked, but not right and fast since it was last missed;
//   known    right and fast since then, with a review step: due again
//            kReviewDays[step] days (of the real time, whole UTC days)
//            after the day it last went up a step; a fast right answer on
//            or after that day takes it a step further, a miss makes it
//            new again.
//
// A sitting is, in this order of precedence, problem by problem:
//   1. placement: while facts of the range are unseen, each of them once,
//      in a random order (no answer shown, no rehearsal);
//   2. the last practice sitting's new facts, once each: how many of them
//      are still right and fast sets this sitting's new-fact limit K
//      (one more when all of them are, one fewer when fewer than half
//      are, between 2 and 6; 3 before any);
//   3. a fact in rehearsal whose turn has come (earliest first);
//   4. a new fact, up to K in the sitting: shown with its answer, then
//      asked at once, then again after 1, 2, 4 and 8 other problems (known
//      facts where there are enough: 8 known to 1 unknown at the widest);
//      the next new fact waits until the one before has been asked after
//      2, and until at least 3 known problems (fewer when the pupil knows
//      fewer facts) came since it;
//   5. a known fact: those due for review first, then the others in a
//      shuffled round, never the problem just asked.
// A first try missed in the sitting sends its fact into rehearsal: asked
// again after 1 problem, then 2, 4 and 8.
#ifndef NUMBROOK_PRACTICE_PLAN_H_
#define NUMBROOK_PRACTICE_PLAN_H_

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace numbrook {

inline constexpr std::int64_t kPracticeFastMs = 3000;     // fast at most, unless slower typing
inline constexpr std::int64_t kTypingAllowanceMs = 2000;  // over the best-known facts' median
inline constexpr std::array<int, 5> kReviewDays = {1, 3, 7, 14, 30};
inline constexpr std::array<int, 5> kRehearsalGaps = {0, 1, 2, 4, 8};
inline constexpr int kFirstNewFactLimit = 3;
inline constexpr int kFewestNewFacts = 2;
inline constexpr int kMostNewFacts = 6;
inline constexpr int kKnownBeforeNewFact = 3;
inline constexpr std::int64_t kSecondsPerDay = 86400;

struct Fact {
  char op = 'x';  // '+', '-', 'x' or '/'
  int first = 0;
  int second = 0;
  bool operator==(const Fact&) const = default;
};

// One attempt as the record keeps it.
struct PastTry {
  Fact fact;
  bool right = false;
  bool after_hint = false;  // the answer was showing: no first try
  std::int64_t ms = 0;
};

// One earlier run: when it started (real time, seconds since 1970),
// whether it was a practice sitting, and its attempts in order.
struct PastSitting {
  std::int64_t started_utc = 0;
  bool practice = false;
  std::vector<PastTry> tries;
};

struct PracticeRequest {
  char op = 'x';
  int low = 0;  // both numbers of a fact from low to high
  int high = 12;
  std::uint32_t seed = 0;
  std::int64_t now_utc = 0;  // the sitting's real time
};

struct ChosenProblem {
  Fact fact;
  bool with_answer = false;  // a new fact, shown with its answer to type
};

class PracticePlan {
 public:
  PracticePlan(const std::vector<PastSitting>& record, const PracticeRequest& request);

  // The next problem. Called for the first problem and after every right
  // answer (a missed problem stays on the screen until it is right).
  ChosenProblem Next();

  // Every attempt at the problem Next gave last, as the drill judged it.
  void Answered(bool right, bool after_hint, std::int64_t ms);

  std::int64_t FastMs() const { return fast_ms_; }
  // K: final once the last sitting's new facts have been asked again.
  int NewFactLimit() const { return new_fact_limit_; }
  int UnseenFacts() const { return static_cast<int>(placement_.size() - placed_); }
  int KnownFacts() const;

 private:
  enum class State : std::uint8_t { kUnseen, kNew, kKnown };
  struct FactState {
    State state = State::kUnseen;
    int step = 0;               // review step of a known fact
    std::int64_t step_day = 0;  // the day it last went up a step
  };
  struct Rehearsal {
    int fact = 0;   // index
    int rung = 0;   // index into kRehearsalGaps of the next ask
    int due = 0;    // the position it is asked at
    int order = 0;  // when it entered, for ties
  };

  int Index(const Fact& fact) const;
  Fact FactAt(int index) const;
  void ReadRecord(const std::vector<PastSitting>& record);
  void ReadFastMs(const std::vector<PastSitting>& record);
  // Brings the facts' states up to the end of one earlier sitting; returns
  // the facts it showed new, and counts in *kept those of `last_new` whose
  // first try in it was right and fast.
  std::vector<int> ReplaySitting(const PastSitting& sitting, const std::vector<int>& last_new,
                                 int* kept);
  static void Show(FactState& f, bool right, bool fast, std::int64_t day);
  void ScheduleAfter(int index, int rung);
  std::optional<Rehearsal> DueRehearsal();
  bool MayIntroduce() const;
  std::optional<int> KnownFiller();
  void SettleLimit();
  int Draw(int bound);

  PracticeRequest request_;
  int side_ = 13;
  std::vector<FactState> facts_;
  std::int64_t fast_ms_ = kPracticeFastMs;
  std::int64_t today_ = 0;
  std::mt19937 random_;

  std::vector<int> placement_;
  std::size_t placed_ = 0;
  std::vector<int> checks_;  // the last sitting's new facts, to ask again
  std::size_t checked_ = 0;
  int checks_kept_ = 0;
  int previous_limit_ = kFirstNewFactLimit;
  bool met_in_sitting_ = false;  // the sitting replayed last had a fact of the range
  int new_fact_limit_ = kFirstNewFactLimit;
  std::vector<int> new_facts_;  // candidates, in the order they are taken
  std::size_t introduced_ = 0;
  std::vector<int> reviews_;  // known facts due, in the order they are asked
  std::size_t reviewed_ = 0;
  std::vector<int> round_;  // the known facts' shuffled round
  std::size_t round_at_ = 0;
  std::vector<Rehearsal> rehearsing_;
  int known_since_new_ = 0;
  int entered_ = 0;

  int position_ = 0;      // problems given so far
  int current_ = -1;      // the fact of the problem on the screen
  int current_rung_ = 0;  // of a rehearsal on the screen
  bool current_first_try_ = true;
  enum class Kind : std::uint8_t { kPlacement, kCheck, kRehearsal, kShown, kKnown, kOther };
  Kind current_kind_ = Kind::kOther;
};

}  // namespace numbrook

#endif  // NUMBROOK_PRACTICE_PLAN_H_
