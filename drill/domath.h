// DOMATH: one practice run on the work screen.
//
// Opens the work screen, prepares the run (NBKWKINI), then shows the
// problem, takes an answer and hands it to CHECKANS, until the run has
// HOWMANY attempts or the pupil leaves with Esc or Ctrl-Esc. Shows no
// summary; the request screen prints the report next.
#ifndef NUMBROOK_DRILL_DOMATH_H_
#define NUMBROOK_DRILL_DOMATH_H_

namespace numbrook {

void DOMATH();

}  // namespace numbrook

#endif  // NUMBROOK_DRILL_DOMATH_H_
