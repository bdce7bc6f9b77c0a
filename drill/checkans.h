// CHECKANS: one attempt at the problem on the work screen.
//
// Settles the operator and the expected answer, counts the attempt, stamps
// the time, ends the run after HOWMANY attempts, fills the answer log record
// (appending it only when a report was asked for), judges the typed answer,
// plays the right or wrong tones, and either shows the hint (the same
// problem stays) or clears the answer and draws the next problem.
#ifndef NUMBROOK_DRILL_CHECKANS_H_
#define NUMBROOK_DRILL_CHECKANS_H_

#include <string_view>

namespace numbrook {

void CHECKANS();

// The judging rule on its own, shared with the printed report so that an
// answer line is marked exactly as the answer was counted: numeric, not
// blank and equal in value; for a division by zero ("undef" expected) the
// answer lower-cased equal to "undef".
bool AnswerIsRight(std::string_view answer, std::string_view correct);

}  // namespace numbrook

#endif  // NUMBROOK_DRILL_CHECKANS_H_
