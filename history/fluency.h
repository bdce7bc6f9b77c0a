// Which facts a pupil knows: the fluency rules.
//
// A fact is one problem of one operation, the first number 0 to 12 and
// the second 0 to 12 (7 x 8 and 8 x 7 are two facts). Each time a fact is
// drawn is a showing, judged by its first try alone (a try after a hint is
// never a showing):
//   fast    right, within kFluentMs
//   slow    right, but slower
//   wrong   not right
// The fact, from its last three showings:
//   fluent   at least two of them fast
//   otherwise the latest showing says:
//   wrong    it was wrong
//   slow     it was right, but slower than kFluentMs
//   new      it was fast, but the only fast one of the last three: shown
//            once so far, or fast for the first time after slower or
//            wrong showings; one more fast showing makes it fluent
//   unseen   never shown
// So one showing, right within kFluentMs, is new; right but slower, slow;
// wrong, wrong. The states from the weakest: wrong, slow, new, fluent.
// A class's fact is the state most of the pupils who were shown it are in,
// a tie going to the weaker state.
#ifndef NUMBROOK_HISTORY_FLUENCY_H_
#define NUMBROOK_HISTORY_FLUENCY_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace numbrook {

inline constexpr std::int64_t kFluentMs = 3000;
inline constexpr int kFactSide = 13;  // 0 to 12
inline constexpr std::string_view kOperations = "+-x/";

// From the weakest state shown to the strongest; the values index votes.
enum class Fluency : std::uint8_t { kUnseen, kWrong, kSlow, kNew, kFluent };
inline constexpr int kFluencyStates = 5;

// The last three showings of one fact, oldest first in `marks`.
class FactRecord {
 public:
  void Show(bool right, std::int64_t ms);
  Fluency State() const;

 private:
  enum Mark : std::uint8_t { kFast, kSlowMark, kWrongMark };
  std::array<Mark, 3> marks_{};
  int count_ = 0;  // showings, counted up to 3
};

// One operation's grid of facts, [first][second].
using FactGrid = std::array<std::array<FactRecord, kFactSide>, kFactSide>;

// The four operations' grids of one pupil, in kOperations order.
class PupilFacts {
 public:
  // A first try; facts outside 0 to 12 and unknown operators are ignored.
  void Show(char op, int first, int second, bool right, std::int64_t ms);
  Fluency State(int operation, int first, int second) const;

 private:
  std::array<FactGrid, 4> grids_{};
};

// States of one operation's grid, however they were reached.
using StateGrid = std::array<std::array<Fluency, kFactSide>, kFactSide>;

struct StateCounts {
  int fluent = 0;
  int fresh = 0;  // new
  int slow = 0;
  int wrong = 0;
  int unseen = 0;
};
StateCounts Count(const StateGrid& grid);

StateGrid PupilGrid(const PupilFacts& facts, int operation);

// How many pupils are in each state at one fact, indexed by Fluency.
using StateTally = std::array<int, kFluencyStates>;

// The state most pupils who were shown the fact are in, a tie going to the
// weaker; unseen when nobody was shown it.
Fluency Majority(const StateTally& tally);

// A pupil's grid with a fact and its turnaround (4 x 7 and 7 x 4) as one,
// kept at the smaller number first ([4][7]; [7][4] is then unseen): the
// weaker of the two states, a fact not yet shown counting only when both
// are. Only for addition and multiplication, whose turnaround is the same
// sum; the caller leaves the other grids as they are.
StateGrid Paired(const StateGrid& grid);

// Collects the pupils' grids into the class's: how many pupils are in each
// state at each fact, and the state by the majority rule above.
class ClassGrid {
 public:
  void Add(const StateGrid& pupil);
  StateGrid Result() const;
  const StateTally& Tally(int a, int b) const { return votes_[a][b]; }

 private:
  std::array<std::array<StateTally, kFactSide>, kFactSide> votes_{};
};

// The letter of a state: F, N, S, W, or '.' for unseen.
char FluencyLetter(Fluency state);

}  // namespace numbrook

#endif  // NUMBROOK_HISTORY_FLUENCY_H_
