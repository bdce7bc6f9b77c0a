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
//   wrong    otherwise, when the latest showing was wrong
//   slow     otherwise: right at the latest showing but not yet fast in two
//            of the last three (slower, or not shown often enough yet)
//   unseen   never shown
// A class's fact is the state most of the pupils who were shown it are in,
// a tie going to the weaker state (wrong before slow before fluent).
#ifndef NUMBROOK_HISTORY_FLUENCY_H_
#define NUMBROOK_HISTORY_FLUENCY_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace numbrook {

inline constexpr std::int64_t kFluentMs = 3000;
inline constexpr int kFactSide = 13;  // 0 to 12
inline constexpr std::string_view kOperations = "+-x/";

enum class Fluency : std::uint8_t { kUnseen, kWrong, kSlow, kFluent };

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
  int slow = 0;
  int wrong = 0;
  int unseen = 0;
};
StateCounts Count(const StateGrid& grid);

StateGrid PupilGrid(const PupilFacts& facts, int operation);

// Collects the pupils' grids into the class's, by the majority rule above.
class ClassGrid {
 public:
  void Add(const StateGrid& pupil);
  StateGrid Result() const;

 private:
  Fluency Cell(int a, int b) const;

  std::array<std::array<std::array<int, 4>, kFactSide>, kFactSide> votes_{};
};

// The letter of a state: F, S, W, or '.' for unseen.
char FluencyLetter(Fluency state);

}  // namespace numbrook

#endif  // NUMBROOK_HISTORY_FLUENCY_H_
