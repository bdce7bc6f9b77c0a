/*
 * Turns timed first tries into a state for each fact, then into grids for a pupil and a class.
 * PupilFacts::Show passes a try to the FactRecord of its fact, and PupilGrid reads the states out.
 * Such a grid can be folded by Paired, totalled by Count or added to a ClassGrid, whose Result
 * takes the majority at each fact.
 */
#include "history/fluency.h"

#include <algorithm>

namespace numbrook {

// The time matters only for a right answer: a wrong one is marked wrong however quick it was.
void FactRecord::Show(bool right, std::int64_t ms) {
  const Mark mark = !right ? kWrongMark : ms <= kFluentMs ? kFast : kSlowMark;
  if (count_ < 3) {
    marks_[count_++] = mark;
  } else {
    // Drops the oldest mark and moves the others down, so the latest stays at count_ - 1.
    marks_ = {marks_[1], marks_[2], mark};
  }
}

Fluency FactRecord::State() const {
  if (count_ == 0) return Fluency::kUnseen;
  int fast = 0;
  // Stops at count_ because an unfilled slot is zero, which is kFast, and would pass for a fast
  // showing.
  for (int i = 0; i < count_; ++i) fast += marks_[i] == kFast;
  // Tested before the latest mark, so fast, fast, wrong is still fluent.
  if (fast >= 2) return Fluency::kFluent;
  switch (marks_[count_ - 1]) {
    case kWrongMark:
      return Fluency::kWrong;
    case kSlowMark:
      return Fluency::kSlow;
    case kFast:
      break;
  }
  return Fluency::kNew;
}

void PupilFacts::Show(char op, int first, int second, bool right, std::int64_t ms) {
  // The position in kOperations is the grid's index: 'x' gives 2.
  const std::size_t operation = kOperations.find(op);
  if (operation == std::string_view::npos || first < 0 || first >= kFactSide || second < 0 ||
      second >= kFactSide) {
    return;
  }
  grids_[operation][first][second].Show(right, ms);
}

// Unlike Show, this checks no bounds: operation must be 0 to 3 and both numbers 0 to 12.
Fluency PupilFacts::State(int operation, int first, int second) const {
  return grids_[operation][first][second].State();
}

StateGrid PupilGrid(const PupilFacts& facts, int operation) {
  StateGrid grid{};
  for (int a = 0; a < kFactSide; ++a) {
    for (int b = 0; b < kFactSide; ++b) grid[a][b] = facts.State(operation, a, b);
  }
  return grid;
}

StateCounts Count(const StateGrid& grid) {
  StateCounts counts;
  for (const auto& row : grid) {
    for (Fluency state : row) {
      switch (state) {
        case Fluency::kFluent:
          ++counts.fluent;
          break;
        case Fluency::kNew:
          ++counts.fresh;
          break;
        case Fluency::kSlow:
          ++counts.slow;
          break;
        case Fluency::kWrong:
          ++counts.wrong;
          break;
        case Fluency::kUnseen:
          ++counts.unseen;
          break;
      }
    }
  }
  return counts;
}

// Call once for each pupil, since a second call counts the pupil twice. Unseen is tallied too,
// though Majority passes over it.
void ClassGrid::Add(const StateGrid& pupil) {
  for (int a = 0; a < kFactSide; ++a) {
    for (int b = 0; b < kFactSide; ++b) ++votes_[a][b][static_cast<int>(pupil[a][b])];
  }
}

Fluency Majority(const StateTally& tally) {
  Fluency best = Fluency::kUnseen;
  int most = 0;
  // Weakest first, so a tie keeps the weaker state.
  for (int state = static_cast<int>(Fluency::kWrong); state < kFluencyStates; ++state) {
    // With one slow and one fluent, slow sets most to 1 and fluent, not being greater, cannot
    // replace it. A tally of only unseen pupils never gets past 0 and stays unseen.
    if (tally[state] > most) {
      most = tally[state];
      best = static_cast<Fluency>(state);
    }
  }
  return best;
}

StateGrid Paired(const StateGrid& grid) {
  StateGrid paired{};
  for (int a = 0; a < kFactSide; ++a) {
    // Starting at a keeps squares such as [3][3] and leaves [7][4] at its initial kUnseen.
    for (int b = a; b < kFactSide; ++b) {
      const Fluency one = grid[a][b];
      const Fluency other = grid[b][a];
      // kUnseen is the lowest value: take the weaker of the shown ones.
      paired[a][b] = one == Fluency::kUnseen     ? other
                     : other == Fluency::kUnseen ? one
                                                 : std::min(one, other);
    }
  }
  return paired;
}

// Worked out afresh from the votes, so more pupils may be added after a call.
StateGrid ClassGrid::Result() const {
  StateGrid grid{};
  for (int a = 0; a < kFactSide; ++a) {
    for (int b = 0; b < kFactSide; ++b) grid[a][b] = Majority(votes_[a][b]);
  }
  return grid;
}

char FluencyLetter(Fluency state) {
  switch (state) {
    case Fluency::kFluent:
      return 'F';
    case Fluency::kNew:
      return 'N';
    case Fluency::kSlow:
      return 'S';
    case Fluency::kWrong:
      return 'W';
    case Fluency::kUnseen:
      break;
  }
  return '.';
}

}  // namespace numbrook
