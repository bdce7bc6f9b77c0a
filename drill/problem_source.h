// Where a run's problems come from.
//
// A run draws its problems at random from the chosen series, as it always
// has, unless a source is installed for it: then the work screen takes the
// run's first problem, and the one after each right answer, from the
// source, and tells the source of every attempt as the answer check judged
// it. The rest of the run is the drill's own and unchanged: the layout,
// the tones, the hint after a wrong answer (the problem stays until it is
// right), the remainder, undef, the counts, the answer log and what the
// history keeps. A problem may come with its answer showing, as the hint
// shows it, for the pupil to type.
//
// The operation of every problem must be the run's type (PROBTYPE): the
// answer check settles the operator from it.
#ifndef NUMBROOK_DRILL_PROBLEM_SOURCE_H_
#define NUMBROOK_DRILL_PROBLEM_SOURCE_H_

#include <cstdint>
#include <string>

namespace numbrook {

struct SourcedProblem {
  char op = 'x';  // '+', '-', 'x' or '/'
  int first = 0;
  int second = 0;
  bool with_answer = false;
};

struct SourcedAttempt {
  bool right = false;
  bool after_hint = false;  // the answer was showing
  std::int64_t ms = 0;      // as the history keeps it
};

class ProblemSource {
 public:
  virtual ~ProblemSource() = default;
  virtual SourcedProblem Next() = 0;
  virtual void Answered(const SourcedAttempt& attempt) = 0;
  // The work screen's line under "problems involving" ("the numbers 0 to
  // 10."), at most 25 characters.
  virtual std::string Focus() const = 0;
};

// nullptr: the random draw. Returns the source it replaces; the caller
// keeps the source alive while it is installed.
ProblemSource* InstallProblemSource(ProblemSource* source);
ProblemSource* InstalledProblemSource();

// The problem in the drill's globals, as the work screen shows it: the
// operands, the operator, the remainder text, and the hint when it comes
// with its answer (else none).
void ShowSourcedProblem(const SourcedProblem& problem);

}  // namespace numbrook

#endif  // NUMBROOK_DRILL_PROBLEM_SOURCE_H_
