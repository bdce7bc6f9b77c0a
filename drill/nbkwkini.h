// NBKWKINI: prepares the global variables for a drill run.
//
// Zeroes the counters, stamps the start time, clears the answer and hint
// texts and sets up the run's first problem from the chosen series (the
// series number always first). Shows nothing. Called when the main menu
// opens and when the work screen opens; later problems are drawn by the
// answer check.
#ifndef NUMBROOK_DRILL_NBKWKINI_H_
#define NUMBROOK_DRILL_NBKWKINI_H_

namespace numbrook {

void NBKWKINI();

}  // namespace numbrook

#endif  // NUMBROOK_DRILL_NBKWKINI_H_
